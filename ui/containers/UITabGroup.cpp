/*
 * Draws a strip of tabs above a set of pages and shows one page at a time in the space below. Each
 * tab record holds a title, an optional page, a shape (the tab's display list) and an image
 * rendered from that shape. Changes to a tab's look drop its shape; CreateAndUpdateTabsLocked then
 * rebuilds, places and renders what is absent, and Render merely copies the finished images.
 * fSelection links the parts: it decides which page is shown, measured and laid out, and which tab
 * gets the selected look. A click goes from MouseDown through a pixel test to Select, which swaps
 * the pages, measures again and calls the hooks.
 */
#include "ui/containers/UITabGroup.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PDirectRenderer.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PFontStyle.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/RenderingKit/PText2.h"
#include "ui/colour/UIColorManager.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// Colour-table entries holding the shading levels of the two tab kinds.
constexpr std::uint32_t kTabUnselectedShadingToken = 0xEE0000;
constexpr std::uint32_t kTabSelectedShadingToken = 0xEF0000;
// A tab's advance is its width less this, so neighbours share 4 pixels: a 60 wide tab moves the
// next one on by 56.
constexpr int kTabOverlap = 4;
// Bounds the exchange of layout passes in RecalculateElements, so a page that never settles cannot
// hold up the layout forever.
constexpr int kTabLayoutRetries = 10;

// Falls back from the title to the element's name and then to an empty string. The result comes
// from malloc, so it must be released with std::free; it is null only when the allocation fails.
char* TabCopyTitle(const char* title, const UIElement* element)
{
    const char* source = title;
    if (source == nullptr && element != nullptr)
        source = element->Name();
    if (source == nullptr)
        source = "";
    const std::size_t length = std::strlen(source);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr)
        std::memcpy(copy, source, length + 1);
    return copy;
}

// A level the table does not hold (the token comes back unresolved) is the
// default.
int TabShadingLevel(std::uint32_t token, int fallback)
{
    UIColorManager* colors = UIColorManager::Default();
    if (colors == nullptr)
        return fallback;
    const std::uint32_t value = colors->GetRGBColor(token);
    if (value == token)
        return fallback;
    // Only the lowest byte counts as the level. Values above 3 are passed on as they are, and
    // TabShadedTop treats them as no shading.
    return int(value & 0xFF);
}

// Lays white over the fill, with an alpha that grows by 0x20 per level: level 2 gives the overlay
// 0x40FFFFFF. Outside 1 to 3 the fill comes back unchanged, so both colours of the tab are the
// same.
std::uint32_t TabShadedTop(std::uint32_t fill, int level)
{
    if (level < 1 || level > 3)
        return fill;
    return OverlayColor(fill, (std::uint32_t(0x20 * level) << 24) | 0x00FFFFFFu);
}

// A page that is neither a child of another element nor shown by a window
// (the group did not adopt it, since it was in a window when added) belongs
// to nobody else, so the group releases it.
bool TabOwnsLoosePage(const tab_info* tab)
{
    return tab->element != nullptr && tab->element->Parent() == nullptr &&
           tab->element->ElementWindow() == nullptr;
}

// outSize counts the terminator: with 8, at most 7 characters are copied and a zero follows. A
// null or empty buffer is left alone, so callers may leave the title out.
void TabCopyOut(const char* title, char* out, int outSize)
{
    if (out == nullptr || outSize <= 0)
        return;
    const std::size_t length = std::min(std::strlen(title), std::size_t(outSize - 1));
    std::memcpy(out, title, length);
    out[length] = '\0';
}

} // namespace

// Returns a new display list that the caller must delete; for tabs that is DropShape. A width or
// height of 0 or less asks for the natural size, measured from the title, while a positive one is
// used as given. CreateAndUpdateTabsLocked uses both forms to bring the tabs to a common height.
PDirectRenderer* setup_default_tab_renderer(UITabGroup* group, const char* title, float* advance,
                                            float width, float height, int selected, tab_info* tab)
{
    std::uint32_t tabColor = 0, selectedColor = 0, textColor = 0, selectedText = 0;
    int unselectedLevel = 1, selectedLevel = 2;
    group->GetTabColors(&tabColor, &selectedColor, &textColor, &selectedText, &unselectedLevel,
                        &selectedLevel, nullptr);
    // A tab's own colours replace just the selected pair, so they show while the tab is selected
    // and the group's colours apply otherwise.
    if (tab != nullptr && tab->customColors) {
        selectedColor = UIColorManager::ResolveWithDefault(tab->customFill);
        selectedText = UIColorManager::ResolveWithDefault(tab->customTextColor);
    }
    const std::uint32_t fill = selected != 0 ? selectedColor : tabColor;
    const std::uint32_t text = selected != 0 ? selectedText : textColor;
    const std::uint32_t top = TabShadedTop(fill, selected != 0 ? selectedLevel : unselectedLevel);

    // The frame is a placeholder: the real size depends on the text, which can be measured only
    // once it is in the list.
    auto* list = new PDirectRenderer(PRect(0, 0, -1, -1));
    list->AddTab(0, PDirectRenderer::kAnchorLeft, 0, PDirectRenderer::kAnchorLeft, 0,
                 PDirectRenderer::kAnchorRight, 0, PDirectRenderer::kAnchorRight, top, fill, 11, 0);
    PFontEngine* engine = PFontEngine::Default();
    PFont* font = engine != nullptr ? engine->GetFont("system", kFontMedium, 0, 0) : nullptr;
    list->AddText(0, PDirectRenderer::kAnchorCenter, -1, PDirectRenderer::kAnchorCenter, text,
                  title, font, 1);
    if (font != nullptr)
        font->Release();

    // These stay 0 when the list yields no text object, and the tab is then as large as its
    // padding.
    int textWidth = 0, textHeight = 0;
    if (auto* measured =
            static_cast<PText2*>(list->GetRendererObject(PDirectRenderer::kItemText, 0)))
        measured->GetTransformedExtents(&textWidth, &textHeight);
    // Compact tabs lose 4 units of padding on each side and keep 1 above and below instead of 3: a
    // text 14 high gives a tab of 16 rather than 20.
    const bool compact = (group->TabFlags() & UITabGroup::kTabsCompact) != 0;
    const float vertical = compact ? 1 : 3;
    const float horizontal = PFontEngine::Unit(0.66f) - (compact ? 4 : 0);
    const float w = width > 0 ? width : float(textWidth) + 2 * horizontal + 8;
    const float h = height > 0 ? height : float(textHeight) + 2 * vertical;
    // Taken from the final width, so a tab widened to match the others also moves its successor
    // further along.
    if (advance != nullptr)
        *advance = w - kTabOverlap;
    list->SetFrameRectangle(PRect(0, 0, w, h));
    return list;
}

// The 1 by 1 frame stands for "not laid out yet"; InWindowAndWide tests for a width above 1 to
// tell the difference.
UITabGroup::UITabGroup(std::int32_t tabFlags)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS, 1,
                kNoLimit, 1, kNoLimit, 0, 0),
      fTabFlags(tabFlags), fTabRenderer(setup_default_tab_renderer)
{
    SetGroupKind(kTabGroupKind);
}

// Adopted pages still have this group as their parent here, because the base destructor runs after
// this body. The loose-page test therefore passes over them and nothing is deleted twice.
UITabGroup::~UITabGroup()
{
    if (fTabFont != nullptr)
        fTabFont->Release();
    for (auto& tab : fTabs) {
        DropImage(tab.get());
        DropShape(tab.get());
        std::free(tab->title);
        // Children go with the element; a page the group never adopted would
        // otherwise be lost.
        if (TabOwnsLoosePage(tab.get()))
            delete tab->element;
    }
}

// A null shape is the mark for "build again": CreateAndUpdateTabsLocked looks for it. The old
// image stays until BuildShape drops it, but drawing and hit testing skip a tab without a shape in
// the meantime.
void UITabGroup::DropShape(tab_info* tab)
{
    delete tab->shape;
    tab->shape = nullptr;
}

void UITabGroup::DropImage(tab_info* tab)
{
    if (tab->image != nullptr && !tab->ownsImagePixels) {
        // Pixels someone else owns must survive the image record.
        tab->image->pixels = nullptr;
        tab->image->owns_pixels = false;
    }
    delete tab->image;
    tab->image = nullptr;
    // Back to the default, so whoever sets the next image has to state again that its pixels
    // belong to the tab.
    tab->ownsImagePixels = false;
}

// Frees what can be built again and keeps titles, pages and the selection. The next layout pass
// restores the shapes and images.
void UITabGroup::CleanUpTabs()
{
    for (auto& tab : fTabs) {
        DropImage(tab.get());
        DropShape(tab.get());
    }
}

// False until the group is in a window and has been given a real width. AddTab and ChangeTabColor
// then skip the layout, and a later pass picks up their change.
bool UITabGroup::InWindowAndWide() const
{
    return ElementWindow() != nullptr && Frame().Width() > 1;
}

void UITabGroup::RedrawGroup()
{
    Invalidate();
}

// Null for an index out of range, which lets callers pass fSelection unchecked: it is 0 even when
// no tab is left and -1 for a moment inside RemoveTab.
const tab_info* UITabGroup::TabAt(int index) const
{
    if (index < 0 || index >= CountTabs())
        return nullptr;
    return fTabs[std::size_t(index)].get();
}

void UITabGroup::AddTab(const char* title, UIElement* element, int index, TabHook tabHook)
{
    auto tab = std::make_unique<tab_info>();
    // The title is copied before the page is touched, so when the copy fails the page has not been
    // adopted and remains the caller's.
    tab->title = TabCopyTitle(title, element);
    if (tab->title == nullptr)
        return;
    tab->element = element;
    tab->tabHook = tabHook;
    // The page must not already belong to another parent: the group would
    // then hide and lay out an element it does not own.
    if (element != nullptr && element->ElementWindow() == nullptr && element->Parent() == nullptr)
        AddElement(element);
    // A negative index or one past the end appends; an index equal to the count does the same by
    // itself.
    if (index < 0 || index > CountTabs())
        index = CountTabs();
    fTabs.insert(fTabs.begin() + index, std::move(tab));
    if (InWindowAndWide())
        RecalculateElements(Frame());
}

// Picks the next selection before erasing, in terms of the indexes that hold afterwards. With four
// tabs, removing the selected tab 1 gives 1 (the old tab 2), removing the selected tab 3 gives 2,
// and removing tab 0 while 2 is selected gives 1, the same tab as before. Removing a tab behind
// the selection, or the only tab, leaves next at -1.
void UITabGroup::RemoveTab(int index)
{
    if (index < 0 || index >= CountTabs())
        return;
    int next = -1;
    if (index == fSelection)
        next = index < CountTabs() - 1 ? index : index - 1;
    else if (index < fSelection)
        next = fSelection - 1;
    tab_info* tab = fTabs[std::size_t(index)].get();
    // A page that another parent took over stays with it: deleting it here
    // would leave that parent with a dangling child.
    if (tab->element != nullptr) {
        if (tab->element->Parent() == this) {
            // Takes back this group's own Hide, so that the page does not leave with it still in
            // force.
            if (tab->pageHidden)
                tab->element->Show();
            RemoveElement(tab->element, false);
        } else if (TabOwnsLoosePage(tab)) {
            delete tab->element;
        }
    }
    DropImage(tab);
    DropShape(tab);
    std::free(tab->title);
    fTabs.erase(fTabs.begin() + index);
    if (next >= 0) {
        // The selection index no longer names the removed tab's successor's
        // old place: make sure the new one is shown even if its index equals
        // the old selection.
        fSelection = -1;
        Select(std::max(next, 0), true);
    } else if (fSelection >= CountTabs()) {
        // Reached when the only tab went: the selection rests at 0, where TabAt finds nothing and
        // no page is laid out.
        fSelection = std::max(CountTabs() - 1, 0);
    }
    RecalculateElements(Frame());
    RedrawGroup();
}

// The layout at the end is needed because hidden tabs are left out of the placing, so this tab may
// have no shape or an outdated position. If it is itself the selection it is no longer hidden when
// the test below runs, and no Select follows.
void UITabGroup::ShowTab(int index)
{
    if (index < 0 || index >= CountTabs())
        return;
    fTabs[std::size_t(index)]->hidden = false;
    // A selection left on a hidden tab (every tab was hidden) moves to the
    // first one shown again.
    if (const tab_info* chosen = TabAt(fSelection); chosen != nullptr && chosen->hidden)
        Select(index, false);
    RecalculateElements(Frame());
}

// With tab 1 already hidden, hiding the selected tab 2 of four picks 3, or 0 when 3 is hidden as
// well. If no shown tab is left, the selection stays where it is and its page stays visible, until
// ShowTab moves the selection.
void UITabGroup::HideTab(int index)
{
    if (index < 0 || index >= CountTabs())
        return;
    fTabs[std::size_t(index)]->hidden = true;
    if (index == fSelection) {
        // Keep a shown tab selected: the next shown one, else the one before.
        int replacement = -1;
        for (int i = index + 1; i < CountTabs() && replacement < 0; i++)
            if (!fTabs[std::size_t(i)]->hidden)
                replacement = i;
        for (int i = index - 1; i >= 0 && replacement < 0; i--)
            if (!fTabs[std::size_t(i)]->hidden)
                replacement = i;
        if (replacement >= 0)
            Select(replacement, false);
    }
    RecalculateElements(Frame());
}

void UITabGroup::ChangeTabTitle(int index, const char* title)
{
    if (index < 0 || index >= CountTabs())
        return;
    tab_info* tab = fTabs[std::size_t(index)].get();
    // Copied before the old title is freed: a failed allocation keeps the old one, and the caller
    // may pass a pointer into the current title. A null title takes the page's name.
    char* copy = TabCopyTitle(title, tab->element);
    if (copy == nullptr)
        return;
    std::free(tab->title);
    tab->title = copy;
    DropShape(tab);
    RecalculateElements(Frame());
}

// Works only while the group is in a window and its lock is granted; otherwise the old page stays.
// Passing the current page changes nothing, which also keeps it from being removed and added
// again.
void UITabGroup::ChangeTabElement(int index, UIElement* element)
{
    if (index < 0 || index >= CountTabs() || ElementWindow() == nullptr)
        return;
    UIViewLock lock(ElementWindow());
    if (!lock.IsLocked())
        return;
    tab_info* tab = fTabs[std::size_t(index)].get();
    if (tab->element == element)
        return;
    if (tab->element != nullptr && tab->element->Parent() == this) {
        if (tab->pageHidden)
            tab->element->Show();
        RemoveElement(tab->element, false);
    } else if (TabOwnsLoosePage(tab)) {
        delete tab->element;
    }
    tab->element = element;
    // The flag described the old page, and the group has not hidden the new one. The layout below
    // hides it when its tab is not the selected one.
    tab->pageHidden = false;
    if (element != nullptr && element->Parent() == nullptr)
        AddElement(element);
    RecalculateElements(Frame());
}

// The colours are stored unresolved; the default renderer resolves them each time it builds the
// shape.
void UITabGroup::ChangeTabColor(int index, std::uint32_t fill, std::uint32_t textColor)
{
    if (index < 0 || index >= CountTabs())
        return;
    tab_info* tab = fTabs[std::size_t(index)].get();
    tab->customColors = true;
    tab->customFill = fill;
    tab->customTextColor = textColor;
    DropShape(tab);
    if (InWindowAndWide())
        RecalculateElements(Frame());
}

UIElement* UITabGroup::TabElement(int index) const
{
    const tab_info* tab = TabAt(index);
    return tab != nullptr ? tab->element : nullptr;
}

// Compares exactly, including case, and searches hidden tabs too. Among equal titles the lowest
// index wins.
int UITabGroup::FindTab(const char* title) const
{
    if (title == nullptr)
        return -1;
    for (int i = 0; i < CountTabs(); i++)
        if (std::strcmp(fTabs[std::size_t(i)]->title, title) == 0)
            return i;
    return -1;
}

// Goes by the page's name, not the tab's title; tabs without a page or with an unnamed page are
// passed over.
int UITabGroup::FindTabByElementName(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (int i = 0; i < CountTabs(); i++) {
        const UIElement* page = fTabs[std::size_t(i)]->element;
        if (page != nullptr && page->Name() != nullptr && std::strcmp(page->Name(), name) == 0)
            return i;
    }
    return -1;
}

void UITabGroup::StoreTabElementFrame(int index, float width, float height)
{
    if (index >= 0 && index < CountTabs()) {
        fTabs[std::size_t(index)]->storedPageWidth = width;
        fTabs[std::size_t(index)]->storedPageHeight = height;
    }
    // With a shared page size the value goes to all tabs, even when the index is out of range.
    if ((fTabFlags & kTabsSharedPageSize) != 0) {
        for (auto& tab : fTabs) {
            tab->storedPageWidth = width;
            tab->storedPageHeight = height;
        }
    }
}

// An unknown title becomes index -1, which stores nothing unless the page size is shared.
void UITabGroup::StoreTabElementFrame(const char* title, float width, float height)
{
    StoreTabElementFrame(FindTab(title), width, height);
}

// True means that the tab exists, not that a size was stored: without one, width and height keep
// the caller's values, so set them beforehand.
bool UITabGroup::GetTabElementFrame(int index, float* width, float* height, char* title,
                                    int titleSize) const
{
    const tab_info* tab = TabAt(index);
    if (tab == nullptr)
        return false;
    TabCopyOut(tab->title, title, titleSize);
    if (tab->storedPageWidth > 0 && tab->storedPageHeight > 0) {
        if (width != nullptr)
            *width = tab->storedPageWidth;
        if (height != nullptr)
            *height = tab->storedPageHeight;
    }
    return true;
}

// Reports the page's live frame, where GetTabElementFrame gives the remembered size. For a tab
// without a page it still returns true and leaves width and height untouched.
bool UITabGroup::GetTabElementCurrentFrame(int index, float* width, float* height, char* title,
                                           int titleSize) const
{
    const tab_info* tab = TabAt(index);
    if (tab == nullptr)
        return false;
    TabCopyOut(tab->title, title, titleSize);
    if (tab->element != nullptr) {
        if (width != nullptr)
            *width = tab->element->Frame().Width();
        if (height != nullptr)
            *height = tab->element->Frame().Height();
    }
    return true;
}

void UITabGroup::SetTabFlags(std::int32_t flags)
{
    fTabFlags = flags;
    RedrawGroup();
}

void UITabGroup::SetSeparatorColor(std::uint32_t color)
{
    fSeparatorColor = color;
    RedrawGroup();
}

// No shape is dropped here: Render compares the resolved colours with those it last used and
// rebuilds the tabs when they differ.
void UITabGroup::SetTabColors(std::uint32_t tabColor, std::uint32_t selectedTabColor)
{
    fTabColor = tabColor;
    fSelectedTabColor = selectedTabColor;
}

void UITabGroup::SetTabTextColors(std::uint32_t textColor, std::uint32_t selectedTextColor,
                                  PFont* font)
{
    fTextColor = textColor;
    fSelectedTextColor = selectedTextColor;
    if (font != nullptr) {
        // The new reference is taken before the old one is released, so passing the font already
        // in use cannot free it in between. A null font keeps the present one.
        PFont* kept = font->Acquire();
        if (fTabFont != nullptr)
            fTabFont->Release();
        fTabFont = kept;
    }
}

// Outputs passed as null are skipped. Colours are resolved on each call, so they follow the
// current theme. The font is handed out without a new reference and may be null; the caller must
// not release it.
void UITabGroup::GetTabColors(std::uint32_t* tabColor, std::uint32_t* selectedTabColor,
                              std::uint32_t* textColor, std::uint32_t* selectedTextColor,
                              int* unselectedShading, int* selectedShading, PFont** font) const
{
    if (tabColor != nullptr)
        *tabColor = UIColorManager::ResolveWithDefault(fTabColor);
    if (selectedTabColor != nullptr)
        *selectedTabColor = UIColorManager::ResolveWithDefault(fSelectedTabColor);
    if (textColor != nullptr)
        *textColor = UIColorManager::ResolveWithDefault(fTextColor);
    if (selectedTextColor != nullptr)
        *selectedTextColor = UIColorManager::ResolveWithDefault(fSelectedTextColor);
    if (unselectedShading != nullptr)
        *unselectedShading = TabShadingLevel(kTabUnselectedShadingToken, 1);
    if (selectedShading != nullptr)
        *selectedShading = TabShadingLevel(kTabSelectedShadingToken, 2);
    if (font != nullptr)
        *font = fTabFont;
}

// Null brings back the default renderer, which BuildShape puts in. Existing shapes came from the
// old renderer, so they go; the next layout pass builds new ones.
void UITabGroup::SetTabRenderer(TabRenderer renderer)
{
    fTabRenderer = renderer;
    for (auto& tab : fTabs)
        DropShape(tab.get());
}

// Drops the image along with the shape, because CreateAndUpdateTabsLocked renders only where no
// image exists and would otherwise keep the old look. The renderer also writes the tab's advance.
// fSelection must already be up to date, as it decides the selected look.
void UITabGroup::BuildShape(tab_info* tab, int index, float width, float height)
{
    DropShape(tab);
    DropImage(tab);
    TabRenderer renderer = fTabRenderer != nullptr ? fTabRenderer : setup_default_tab_renderer;
    tab->shape =
        renderer(this, tab->title, &tab->advance, width, height, index == fSelection ? 1 : 0, tab);
}

// pageHidden records what the group last asked for, so Hide and Show are called in turn and never
// twice in a row. Code that hides pages without this method would break that pairing.
void UITabGroup::SetPageHidden(tab_info* tab, bool hidden)
{
    if (tab->element == nullptr || tab->pageHidden == hidden)
        return;
    tab->pageHidden = hidden;
    if (hidden)
        tab->element->Hide();
    else
        tab->element->Show();
}

// Takes the lock for callers outside a layout; RecalculateElements and Render go straight to the
// locked form.
void UITabGroup::CreateAndUpdateTabs(PRect rect)
{
    UIViewLock lock(ElementWindow());
    CreateAndUpdateTabsLocked(rect);
}

// Works in three passes: build absent shapes and find the largest sizes, rebuild the tabs that
// fall short of them, then place the tabs in rows. fRowCount and fTabHeight come out of this, and
// their product is the strip height used by layout and drawing.
void UITabGroup::CreateAndUpdateTabsLocked(PRect rect)
{
    fRowCount = 1;
    if (fTabs.empty()) {
        fTabHeight = 0;
        return;
    }
    float tallest = 0, widest = 0;
    for (int i = 0; i < CountTabs(); i++) {
        tab_info* tab = fTabs[std::size_t(i)].get();
        if (tab->hidden)
            continue;
        if (tab->shape == nullptr)
            BuildShape(tab, i, 0, 0);
        if (tab->shape == nullptr)
            continue;
        const PRect frame = tab->shape->FrameRectangle();
        tallest = std::max(tallest, frame.Height());
        widest = std::max(widest, frame.Width());
    }
    fTabHeight = tallest;
    const bool equalWidth = (fTabFlags & kTabsEqualWidth) != 0;
    for (int i = 0; i < CountTabs(); i++) {
        tab_info* tab = fTabs[std::size_t(i)].get();
        if (tab->hidden || tab->shape == nullptr)
            continue;
        const PRect frame = tab->shape->FrameRectangle();
        // Tabs already large enough keep their shape and image. With heights 18 and 22 the first
        // is rebuilt at 22; with equal widths, one of 40 beside one of 70 is rebuilt at 70.
        // Otherwise a width of 0 keeps the natural width.
        if (frame.Height() < tallest || (equalWidth && frame.Width() < widest))
            BuildShape(tab, i, equalWidth ? widest : 0, tallest);
    }

    float x = 0, y = 0;
    bool first = true;
    for (int i = 0; i < CountTabs(); i++) {
        tab_info* tab = fTabs[std::size_t(i)].get();
        // Done before hidden tabs are skipped, so after each pass the pages match fSelection even
        // for tabs that are not drawn.
        SetPageHidden(tab, i != fSelection);
        if (tab->shape == nullptr || tab->hidden)
            continue;
        const float width = tab->shape->FrameRectangle().Width();
        // In a width of 200, tabs 80 wide with an advance of 76 start at 0 and 76; the third would
        // reach 152 + 80 = 232 and starts a second row. The first tab is exempt, or one wider than
        // the group would leave an empty row above it.
        if (!first && (fTabFlags & kTabsWrap) != 0 && x + width > rect.Width()) {
            fRowCount++;
            y += tallest;
            x = 0;
        }
        first = false;
        // Relative to the group's corner. Drawing and hit testing add the frame's position, so
        // moving the group needs no new images.
        const PRect place(x, y, x + width, y + tallest);
        tab->shape->SetFrameRectangle(place);
        if (tab->image == nullptr) {
            auto* image = new PBufferWindow;
            // If the buffer cannot be set up the image stays null: the tab keeps its place in the
            // row but is neither drawn nor clickable, and the next pass tries again.
            if (image->SetTo(place, 4) == 0) {
                tab->image = image;
                tab->ownsImagePixels = true;
                tab->shape->Render(tab->image);
            } else {
                delete image;
            }
        }
        x += tab->advance;
    }
}

// Brings the strip up to date first, because its height fixes where the page starts. In a 300 by
// 200 area with two rows of 20, the page is placed 40 down and gets 300 by 160. Just the selected
// page is laid out; the others get their turn when they are selected.
void UITabGroup::RecalculateElements(PRect rect)
{
    UIViewLock lock(ElementWindow());
    CreateAndUpdateTabsLocked(rect);
    UIElement* page = TabElement(fSelection);
    if (page != nullptr) {
        const float strip = float(fRowCount) * fTabHeight;
        const PPoint place(rect.left, rect.top + strip);
        const float width = rect.Width();
        const float height = std::max(rect.Height() - strip, 0.0f);
        page->MoveTo(place, false);
        if (page->GroupKind() != UI_GROUP_NONE) {
            bool fired = page->CalculateLayoutTopToBottom(width, height);
            // A true result asks for another round: the page is measured again and offered the
            // space clamped to its new limits, so a minimum width of 320 in a space of 300 is laid
            // out at 320. The inner std::max is needed because std::clamp is undefined when the
            // upper bound lies below the lower.
            for (int retry = 0; fired && retry < kTabLayoutRetries; retry++) {
                page->CalculateLayoutBottomToTop();
                float minW = 0, maxW = 0, minH = 0, maxH = 0, weight = 0, ortho = 0;
                page->GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
                fired = page->CalculateLayoutTopToBottom(
                    std::clamp(width, minW, std::max(minW, maxW)),
                    std::clamp(height, minH, std::max(minH, maxH)));
            }
            page->MoveTo(place, false);
        }
        page->ResizeTo(width, height, false);
    }
    RedrawGroup();
}

// A negative index is ignored and one past the end means the last tab. Without force, choosing the
// current tab does nothing; RemoveTab forces it because indexes have shifted. In a window, the
// whole change runs under the lock with updates disabled, hooks included; without a window it runs
// unlocked.
void UITabGroup::Select(int index, bool force)
{
    if (index < 0)
        return;
    index = CountTabs() < 2 ? 0 : std::min(index, CountTabs() - 1);
    UIWindowBase* window = Window();
    std::unique_ptr<AutoLockAndDisableUpdates> lock;
    if (window != nullptr) {
        lock = std::make_unique<AutoLockAndDisableUpdates>(window, true);
        if (!lock->IsLocked())
            return;
    }
    if (!force && index == fSelection)
        return;
    // pageHidden, not fSelection, decides who is notified, so a page already visible gets no
    // selected hook and a tab without a page gets none at all. Hooks run in index order: going
    // from tab 2 to tab 0, the selected call comes before the deselected one. fSelection still
    // holds the old value during them, and tab is used afterwards, so a hook must not remove that
    // tab.
    for (int i = 0; i < CountTabs(); i++) {
        tab_info* tab = fTabs[std::size_t(i)].get();
        if (tab->element == nullptr)
            continue;
        if (i == index) {
            if (!tab->pageHidden)
                continue;
            if (tab->tabHook != nullptr)
                tab->tabHook(this, i, kTabSelected);
            SetPageHidden(tab, false);
            DropShape(tab);
        } else if (!tab->pageHidden) {
            if (tab->tabHook != nullptr)
                tab->tabHook(this, i, kTabDeselected);
            // Remembers the size before the page goes. With a shared page size this reaches the
            // new tab too, and the measuring below then prefers it.
            StoreTabElementFrame(i, tab->element->Frame().Width(), tab->element->Frame().Height());
            SetPageHidden(tab, true);
            DropShape(tab);
        }
    }
    // The previously selected tab loses its selected look even when it has
    // no page to hide.
    if (const tab_info* old = TabAt(fSelection); old != nullptr && fSelection != index)
        DropShape(fTabs[std::size_t(fSelection)].get());
    // Empty when the group has no tabs. After RemoveTab has set fSelection to -1, the comparison
    // holds for any index and the new tab gets its selected look.
    if (tab_info* now = index < CountTabs() ? fTabs[std::size_t(index)].get() : nullptr)
        if (fSelection != index)
            DropShape(now);
    // Must come before the measuring and layout below, which both look up the page and the
    // selected look through fSelection.
    fSelection = index;
    CalculateLayoutBottomToTop();
    if ((fTabFlags & kTabsResizeOnSelect) != 0) {
        // Here the group takes on its preferred size, strip included, and passes that size on to
        // the window's layout. In the other branch the page is fitted into the present frame.
        if (ElementWindow() != nullptr) {
            RecalculateElements(PRect(Frame().left, Frame().top, Frame().left + fPreferredWidth,
                                      Frame().top + fPreferredHeight));
            InvalidateLayout(UI_LAYOUT_GIVEN_SIZE, PPoint(fPreferredWidth, fPreferredHeight));
        }
        RedrawGroup();
    } else if (ElementWindow() != nullptr) {
        RecalculateElements(Frame());
    }
    // Comes last, so the hook sees the new selection and a finished layout. It also fires after a
    // forced selection of the same index.
    if (fHook != nullptr)
        fHook(this, fSelection);
}

void UITabGroup::CalculateLayoutBottomToTop()
{
    // Measured before the tabs were ever placed (added outside a window), the
    // strip would count as 0 pixels high.
    if (!fTabs.empty() && fTabHeight <= 0)
        CreateAndUpdateTabs(Frame());
    // Only the selected page is measured, so limits change with the selection. The sums are there
    // because the helper fills them; a group showing one page needs just the largest and smallest
    // values. Without a page the smallest maxima are set to 0, or kNoLimit would pass for a real
    // limit.
    float largestMinW = 0, largestMinH = 0, largestMaxW = 0, largestMaxH = 0, largestPrefW = 0,
          largestPrefH = 0, sumMinW = 0, sumMinH = 0, sumMaxW = 0, sumMaxH = 0, sumPrefW = 0,
          sumPrefH = 0, sumWeights = 0, smallestMaxW = kNoLimit, smallestMaxH = kNoLimit;
    UIElement* page = TabElement(fSelection);
    if (page != nullptr)
        CalculateChildAndCollectMinMaxSizes(page, true, largestMinW, largestMinH, largestMaxW,
                                            largestMaxH, largestPrefW, largestPrefH, sumMinW,
                                            sumMinH, sumMaxW, sumMaxH, sumPrefW, sumPrefH,
                                            sumWeights, smallestMaxW, smallestMaxH);
    else
        smallestMaxW = smallestMaxH = 0;
    if ((fTabFlags & kTabsSharedPageSize) == 0 || page == nullptr) {
        fMinWidth = largestMinW;
        fMinHeight = largestMinH;
        fMaxWidth = (fFlags & UI_MAXIMUM_WIDTH_IS_MINIMUM_OF_MAXWS) != 0
                        ? std::max(smallestMaxW, largestMinW)
                        : largestMaxW;
        fMaxHeight = (fFlags & UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS) != 0
                         ? std::max(smallestMaxH, largestMinH)
                         : largestMaxH;
        fPreferredWidth = largestPrefW;
        fPreferredHeight = largestPrefH;
    } else {
        float minW = 0, maxW = 0, minH = 0, maxH = 0, weight = 0, ortho = 0;
        page->GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
        float prefW = 0, prefH = 0;
        page->GetPreferredSize(&prefW, &prefH);
        fMinWidth = largestMinW;
        fMaxWidth = largestMaxW;
        fMinHeight = minH;
        fMaxHeight = maxH;
        fPreferredWidth = std::max(prefW, largestMinW);
        fPreferredHeight = prefH;
        // Not null, since the page was found through the same index.
        const tab_info* tab = TabAt(fSelection);
        if (tab->storedPageWidth > 0 && tab->storedPageHeight > 0) {
            fPreferredWidth = tab->storedPageWidth;
            fPreferredHeight = tab->storedPageHeight;
        }
    }
    // Sizes up to here are those of the page alone. With a stored page of 400 by 300 and a strip
    // of 24, the preferred size becomes 400 by 324. RecalculateElements takes the same strip off
    // again.
    const float strip = float(fRowCount) * fTabHeight;
    fMinHeight += strip;
    fMaxHeight += strip;
    fPreferredHeight += strip;
    ApplyLayoutPostProcessing();
}

// Keeps the corner and takes the offered size. False asks for no further round, because
// RecalculateElements has already repeated the page's layout as needed.
bool UITabGroup::CalculateLayoutTopToBottom(float width, float height)
{
    RecalculateElements(
        PRect(Frame().left, Frame().top, Frame().left + width, Frame().top + height));
    return false;
}

// The shapes were measured with the old font size. They are rebuilt before the base class is
// called, so that fTabHeight is already right when it runs.
void UITabGroup::FontSizeChanged()
{
    for (auto& tab : fTabs)
        DropShape(tab.get());
    CreateAndUpdateTabs(Frame());
    UIElement::FontSizeChanged();
}

// Paints the strip, not the pages. The two no-strip flags stop the painting only; the layout still
// sets the strip's height aside.
void UITabGroup::Render(PBufferWindow* buffer)
{
    if ((fTabFlags & (kTabsNoStrip1 | kTabsNoStrip2)) != 0 || buffer == nullptr)
        return;
    const PRect frame = Frame();
    const float stripHeight = float(fRowCount) * fTabHeight;
    const PRect strip(frame.left, frame.top, frame.right, frame.top + stripHeight);
    const PRect clip = buffer->ClippingRectangle();
    // Edges that merely touch do not overlap: a strip ending at 24 is skipped for a clip starting
    // at 24.
    if (!(strip.right > clip.left && strip.left < clip.right && strip.bottom > clip.top &&
          strip.top < clip.bottom))
        return;

    // A theme change shows as a different resolved colour or shading. All
    // four colours count: a theme that restyles only the selected tab or the
    // titles must not leave the old look cached.
    std::uint32_t tabColor = 0, selectedColor = 0, textColor = 0, selectedText = 0;
    int unselected = 0, selected = 0;
    GetTabColors(&tabColor, &selectedColor, &textColor, &selectedText, &unselected, &selected,
                 nullptr);
    if (std::int32_t(tabColor) != fLastTabColor || unselected != fLastUnselectedShading ||
        selected != fLastSelectedShading || selectedColor != fLastSelectedTabColor ||
        textColor != fLastTextColor || selectedText != fLastSelectedTextColor) {
        for (auto& tab : fTabs)
            DropShape(tab.get());
        CreateAndUpdateTabsLocked(frame);
        // Remembered so that the next Render finds no difference; otherwise the tabs would be
        // rebuilt at every paint.
        fLastTabColor = std::int32_t(tabColor);
        fLastUnselectedShading = unselected;
        fLastSelectedShading = selected;
        fLastSelectedTabColor = selectedColor;
        fLastTextColor = textColor;
        fLastSelectedTextColor = selectedText;
    }
    if (fBackground != 0)
        p_bufferfill_rectangle(
            buffer,
            PRect(frame.left, frame.top, frame.right, frame.top + float(fRowCount) * fTabHeight),
            kDrawModeOpaque, UIColorManager::ResolveWithDefault(fBackground));
    const tab_info* chosen = TabAt(fSelection);
    auto place = [&](const tab_info* tab) {
        const PRect at = tab->shape->FrameRectangle();
        const PRect target(frame.left + at.left, frame.top + at.top,
                           frame.left + at.left + float(tab->image->width),
                           frame.top + at.top + float(tab->image->height));
        p_copy_image_fast(*buffer, *tab->image, target, kCopyModeBlend);
    };
    // Painted in index order, so each tab covers the last 4 pixels of the one before it. The
    // selected tab waits until after the separator.
    for (const auto& tab : fTabs) {
        if (tab.get() == chosen || tab->shape == nullptr || tab->image == nullptr || tab->hidden)
            continue;
        place(tab.get());
    }
    // The separator fills the strip's bottom pixel row: with the top at 10 and one row of 24 it
    // runs from 33 to 34. The selected tab is drawn over it, so the line is interrupted there and
    // the tab seems to join its page.
    const float lineY = frame.top + float(fRowCount) * fTabHeight - 1;
    p_bufferfill_rectangle(buffer, PRect(frame.left, lineY, frame.right, lineY + 1), kDrawModeBlend,
                           fSeparatorColor);
    if (chosen != nullptr && chosen->shape != nullptr && chosen->image != nullptr &&
        !chosen->hidden)
        place(chosen);
}

bool UITabGroup::OnTabImage(const tab_info* tab, PPoint point) const
{
    if (tab->shape == nullptr || tab->image == nullptr || tab->hidden)
        return false;
    const PRect at = tab->shape->FrameRectangle();
    // Rounded down, so that points just left of or above the image miss it.
    const int x = int(std::floor(point.x - Frame().left - at.left));
    const int y = int(std::floor(point.y - Frame().top - at.top));
    if (x < 0 || y < 0 || x >= tab->image->width || y >= tab->image->height)
        return false;
    // Above 0x00FFFFFF means that the alpha byte is not 0. Fully transparent pixels, such as those
    // beside a rounded corner, let the click through to a tab underneath.
    return tab->image->GetPixel(x, y) > 0x00FFFFFFu;
}

// Searches from the last tab to the first, the reverse of the painting order, so that where two
// overlap the upper one is found. The selected tab gets no preference here; MouseDown tests it
// beforehand.
int UITabGroup::TabUnder(PPoint point) const
{
    for (int i = CountTabs() - 1; i >= 0; i--)
        if (OnTabImage(fTabs[std::size_t(i)].get(), point))
            return i;
    return -1;
}

// Lists the same rectangles that Render copies to, transparent corners included, and leaves out
// tabs that Render would skip.
void UITabGroup::ListTargets(std::vector<UITarget>& targets)
{
    const PRect frame = Frame();
    for (const auto& tab : fTabs) {
        if (tab->shape == nullptr || tab->image == nullptr || tab->hidden)
            continue;
        const PRect at = tab->shape->FrameRectangle();
        UITarget target;
        target.kind = "tab";
        target.rect = PRect(frame.left + at.left, frame.top + at.top,
                            frame.left + at.left + float(tab->image->width),
                            frame.top + at.top + float(tab->image->height));
        target.text = tab->title;
        targets.push_back(std::move(target));
    }
}

bool UITabGroup::WasClickOnTab(PPoint point)
{
    // Refused when the lock is reserved for another thread, which then holds
    // the tree still for us.
    UIViewLock lock(ElementWindow());
    return TabUnder(point) >= 0;
}

void UITabGroup::MouseDown(PPoint point, int, int, int)
{
    UIViewLock lock(ElementWindow());
    // In a window, a click is dropped when the lock is refused, since the tabs could change during
    // the search.
    if (ElementWindow() != nullptr && !lock.IsLocked())
        return;
    // The selected tab lies on top of both neighbours, so it is tested first. Otherwise a click on
    // its right edge would find the next tab, which has the higher index, and switch to it.
    if (const tab_info* chosen = TabAt(fSelection); chosen != nullptr && OnTabImage(chosen, point))
        return;
    const int hit = TabUnder(point);
    if (hit >= 0)
        Select(hit, false);
}
