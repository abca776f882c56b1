/*
 * Collects the gallery's pages and supplies what they are built from and report through. Static
 * entries in the page files fill one shared list before main, and the program takes a sorted copy
 * of it. A page's builder then nests new elements from the inside out: samples under captions,
 * rows or columns of them, sections, and the page column as the root. Reports from widgets and
 * menus pass through one logging switch, which is off at the start.
 */
#include "tools/Gallery/Gallery.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/colour/UIColorManager.h"
#include "ui/widgets/UIMenuLayer.h"
#include "ui/widgets/UIMenuPresenter.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace
{

// Colour tokens of the table: the window background and the label colour.
constexpr std::uint32_t kWindowBackground = 0xF00000;
constexpr std::uint32_t kTitleColor = 0xFF0000;
constexpr std::uint32_t kCaptionColor = 0xFF0000 | 0x300 | 0x70; // label colour, alpha 0x70

// The list is a local static, made by the first call. Entries in other files register during
// static initialisation, whose order across files is not fixed, so a plain global could be used
// before it was constructed.
std::vector<GalleryPage>& Registry()
{
    static std::vector<GalleryPage> pages;
    return pages;
}

// Atomic because reports may read it on one thread while another sets it.
std::atomic<bool> sLogging{false};

// The page's root: fills its frame with the window background of the
// current theme, so that every theme shows its own ground.
class GalleryBackground : public UIElement
{
public:
    GalleryBackground() : UIElement(UI_GROUP_VERTICAL, "page", 1, 0)
    {
        SetFlags(Flags() | UI_WILL_DRAW);
    }
    void Render(PBufferWindow* buffer) override
    {
        // Looked up at every draw, so a changed theme shows at the next one. Without a colour
        // manager a dark grey stands in. The fill below forces the alpha to 0xFF, so the ground is
        // opaque whatever alpha the entry has.
        const std::uint32_t color = ui_color_manager != nullptr
                                        ? ui_color_manager->GetRGBColor(kWindowBackground)
                                        : 0xFF1F1F1Fu;
        // The whole window: the page may be laid out narrower than it.
        p_bufferfill_rectangle(buffer, buffer->ClippingRectangle(), kDrawModeOpaque,
                               color | 0xFF000000u);
    }
};

// The caller owns the returned reference and has to release it; Text does so. Null when there is
// no font engine.
PFont* HeadingFont(float size)
{
    PFontEngine* engine = PFontEngine::Default();
    return engine != nullptr ? engine->GetFont("systembold", 0, size, 0) : nullptr;
}

// Takes over the caller's reference to the font, so each call needs a font fetched for it, and the
// caller must not use that pointer afterwards.
UIElement* Text(const char* text, PFont* font, std::uint32_t color)
{
    auto* label = new UIString(text, font, color, false);
    if (font != nullptr)
        font->Release(); // the label's text holds its own reference
    return label;
}

UIElement* SpacedGroup(UIGroupKind kind, std::initializer_list<UIElement*> children)
{
    auto* group = new UIElement(kind, nullptr, 0, 0);
    group->SetMinimumViewDistance(UIElement::Unit(0.75f));
    for (UIElement* child : children)
        group->AddElement(child);
    return group;
}

} // namespace

// Name and title are kept as pointers, not copied, so they have to live as long as the registry;
// string literals do.
GalleryPageEntry::GalleryPageEntry(const char* name, const char* title, GalleryPageBuilder build,
                                   int order)
{
    Registry().push_back(GalleryPage{name, title, build, order});
}

// Sorts a copy and leaves the registry in the order of registration, which can vary with how the
// program is linked. Equal keys fall back to the name, so the listing does not depend on that
// order: fields (70) comes before filepanel (140).
std::vector<GalleryPage> GalleryPages()
{
    std::vector<GalleryPage> pages = Registry();
    std::sort(pages.begin(), pages.end(), [](const GalleryPage& a, const GalleryPage& b) {
        return a.order != b.order ? a.order < b.order : std::strcmp(a.name, b.name) < 0;
    });
    return pages;
}

void SetGalleryLogging(bool on)
{
    sLogging = on;
}

// The element must not be null. One that is not in a window yet counts as having no gesture.
bool GalleryGestureRuns(const UIElement* element)
{
    const UIWindowBase* window = element->Window();
    return window != nullptr && window->TrackingDepth() > 0;
}

// The text is cut at 511 characters, but the newline is added afterwards, so even a cut report
// ends its line. A null element is printed as a question mark.
void GalleryReport(const char* element, const char* format, ...)
{
    if (!sLogging)
        return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // One write per line: reports come from several threads.
    std::string line =
        std::string("report: ") + (element != nullptr ? element : "?") + " " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Standard output is usually buffered in blocks when it goes to a pipe; without the flush a
    // driver could wait for a report still held here.
    std::fflush(stdout);
}

// Registers three entries, or five with effects. Does nothing when there is no colour manager.
void RegisterGalleryPanelColors(bool effects)
{
    UIColorManager* colors = UIColorManager::Default();
    if (colors == nullptr)
        return;
    colors->RegisterRGBColor(0x020000, 0xFF2D2D2D, "Synth Background");
    colors->RegisterRGBColor(0x040000, 0xFF000000, "Synth Header");
    if (effects)
        colors->RegisterRGBColor(0x050000, 0xFF000000, "Effect Header");
    colors->RegisterRGBColor(0x090000, 0xFFFF0000, "Synth Header Stripe");
    if (effects)
        colors->RegisterRGBColor(0x0A0000, 0xFF5591FF, "Effect Header Stripe");
}

UIElement* GalleryPageColumn(const char* title)
{
    auto* page = new GalleryBackground;
    const float margin = UIElement::Unit(1);
    page->SetInsideMargins(margin, margin, margin, margin);
    page->SetMinimumViewDistance(UIElement::Unit(1));
    page->AddElement(Text(title, HeadingFont(18), kTitleColor));
    return page;
}

// Headings step down with the nesting: 18 for the page, 12 here, and 9 for the captions under
// samples.
UIElement* GallerySection(const char* title, UIElement* content)
{
    auto* section = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    section->SetMinimumViewDistance(UIElement::Unit(0.35f));
    section->AddElement(Text(title, HeadingFont(12), kTitleColor));
    section->AddElement(content);
    return section;
}

UIElement* GalleryRow(std::initializer_list<UIElement*> children)
{
    return SpacedGroup(UI_GROUP_HORIZONTAL, children);
}

UIElement* GalleryColumn(std::initializer_list<UIElement*> children)
{
    return SpacedGroup(UI_GROUP_VERTICAL, children);
}

UIElement* GalleryRow()
{
    return SpacedGroup(UI_GROUP_HORIZONTAL, {});
}

UIElement* GalleryColumn()
{
    return SpacedGroup(UI_GROUP_VERTICAL, {});
}

// The sample is added first because a vertical group stacks its children in that order, which puts
// the caption below.
UIElement* GalleryCaptioned(const char* caption, UIElement* sample)
{
    PFontEngine* engine = PFontEngine::Default();
    PFont* font = engine != nullptr ? engine->GetFont("system", 0, 9, 0) : nullptr;
    auto* column = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    column->SetMinimumViewDistance(2);
    column->AddElement(sample);
    column->AddElement(Text(caption, font, kCaptionColor));
    return column;
}

// Width and height are each passed as both minimum and maximum, with zero weights, so layout keeps
// the canvas at the size asked for.
GalleryCanvas::GalleryCanvas(float width, float height, Painter painter)
    : UIElement(PRect(0, 0, width, height), nullptr, UI_WILL_DRAW, width, width, height, height, 0,
                0),
      fPainter(std::move(painter))
{
}

void GalleryCanvas::Render(PBufferWindow* buffer)
{
    // Calling an empty std::function throws, so a canvas without a painter draws nothing instead.
    // The frame is read at each draw and so follows the layout.
    if (fPainter != nullptr)
        fPainter(buffer, Frame());
}

namespace
{

class GalleryMenuPresenter : public UIMenuPresenter
{
public:
    std::vector<int> Present(UIWindowBase* window, PPoint point,
                             const std::vector<UIMenuEntry>& entries) override
    {
        auto session = UIMenuLayerPresenter::Open(window, point, entries);
        // The report has to come between opening and waiting: the next call returns only once the
        // menu is done, too late for a driver that waits to send keys. If no session was opened,
        // nothing is reported.
        if (session)
            GalleryReport("menu", "shown");
        return UIMenuLayerPresenter::WaitAndClose(session);
    }
};

} // namespace

void GalleryUseDrawnMenus()
{
    UISetMenuPresenter(std::make_shared<GalleryMenuPresenter>());
}
