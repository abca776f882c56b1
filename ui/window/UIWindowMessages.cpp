// Animated messages, feedback bubbles, the feedback entries and their status
// element, and highlights: notices drawn as layers over a window's content
// and animated through the window's layer animations.

#include "framework/KernelKit/PLock.h"
#include "framework/KernelKit/PTime.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/colour/UIColor.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBackground.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/containers/UIProgressBar.h"
#include "ui/containers/UIRoundedBackground.h"
#include "ui/elements/UIElement.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace
{

// Colours here carry alpha in the top byte, so this edge is half-opaque white and the gloss below
// it a quarter-opaque white.
constexpr std::uint32_t kMessageEdgeColor = 0x80FFFFFF;
constexpr std::uint32_t kMessageGlossColor = 0x40FFFFFF;
constexpr std::uint32_t kMessageTextDefault = 0xFFFFFFFF;
// Opaque black is not 0, which matters because a text colour of 0 means "use the default" and
// would come out white.
constexpr std::uint32_t kMessageBlackText = 0xFF000000;
// Both display times are added to MessageClockNow(), so they have to stay in the units of that
// clock.
constexpr std::uint32_t kMessageShortTime = 3000000;
constexpr std::uint32_t kMessageLongTime = 6000000;
// Texts of more bytes than this (both lines together) stay the long time.
constexpr std::size_t kMessageShortTextBytes = 100;
// Radius and margin are non-zero on purpose: PrepareAnimatedMessageElement replaces a 0 with a
// size derived from UIElement::Unit.
constexpr int kErrorRadius = 8;
constexpr int kErrorMargin = 10;
// A key that goes through Resolve like a colour, but whose result BuildFeedbackElement uses as a
// plain integer radius.
constexpr std::uint32_t kFeedbackBubbleRadiusEntry = 0x3D0000;
constexpr std::uint32_t kFeedbackProgressColor = 0xF10000;
constexpr std::uint32_t kHighlightDefault = 0xFF00FF00;
constexpr float kHighlightOpacity = 0.5f;
// At 50000 per byte the minimum covers texts of up to 60 bytes; beyond that the time grows with
// the length.
constexpr std::int64_t kMinimumReadingTime = 3000000;
constexpr std::int64_t kReadingTimePerByte = 50000;

// The address marks the root of a feedback bubble (its user data 2), so that
// SetFeedbackLayerText never takes another layer's user data for its label.
const char kFeedbackBubbleMark = 'F';

std::uint32_t Resolve(std::uint32_t color)
{
    return UIColorManager::ResolveWithDefault(color);
}

// The element of `tree` at that address, found by comparing addresses only:
// user data may point anywhere, and only an element found in the tree is
// used as one.
UIElement* FindInTree(UIElement* tree, const void* address)
{
    // A null address must not match, as it stands for a line that was not recorded. The search is
    // depth first, and the root itself counts as a match.
    if (tree == nullptr || address == nullptr)
        return nullptr;
    if (tree == address)
        return tree;
    for (int i = 0; i < tree->CountChildren(); i++)
        if (UIElement* found = FindInTree(tree->ChildAt(i), address))
            return found;
    return nullptr;
}

// The font comes with a reference that the caller has to give up; NewMessageLine does that.
// Without a font engine the result is null, which NewMessageLine accepts.
PFont* MessageFont(const char* name, PFontStyle style, float size)
{
    PFontEngine* engine = PFontEngine::Default();
    return engine != nullptr ? engine->GetFont(name, style, size, 0) : nullptr;
}

// Takes over the caller's reference to the font, so the caller must not use or release the font
// after this call.
UIString* NewMessageLine(const char* text, PFont* font, std::uint32_t color)
{
    auto* line = new UIString(text, font, color, true);
    // The label holds its own reference.
    if (font != nullptr)
        font->Release();
    return line;
}

} // namespace

// Gives the time a text stays up when the caller names none. A text of 100 bytes gets 5000000, one
// of 20 bytes would get 1000000 and is raised to 3000000. Bytes are counted, not characters, so
// multi-byte text stays longer.
std::int64_t GuessReadingTime(const char* text)
{
    if (text == nullptr)
        return kMinimumReadingTime;
    const auto bytes = static_cast<std::int64_t>(std::strlen(text));
    return std::max(bytes * kReadingTimePerByte, kMinimumReadingTime);
}

// --- animated messages ----------------------------------------------------------------

UIRoundedBackground*
UIWindowBase::PrepareAnimatedMessageElement(std::uint32_t background, int radius, int margin,
                                            const char* text1, float size1, std::uint32_t color1,
                                            const char* text2, float size2, std::uint32_t color2,
                                            std::uint32_t* displayTime)
{
    // Set before the first return, so the caller gets a defined time even when there is no box.
    if (displayTime != nullptr)
        *displayTime = kMessageShortTime;
    // The first line is required: without it no box is built, and AddAnimatedMessageV2 returns 0.
    // The second line is optional.
    if (text1 == nullptr)
        return nullptr;
    // From here on 0 means "not given" for background, radius, margin and both colours. A caller
    // therefore cannot ask for square corners or no margin by passing 0.
    if (background == 0)
        background = kInfoMessageBackground;
    if (radius == 0)
        radius = int(UIElement::Unit(0.66f));
    if (margin == 0)
        margin = int(UIElement::Unit(1.3f));
    if (color1 == 0)
        color1 = kMessageTextDefault;
    if (color2 == 0)
        color2 = kMessageTextDefault;
    PFontEngine* engine = PFontEngine::Default();
    // With the fallback height of 12, the first line is set at 16 and the second at 12 unless the
    // caller gives sizes.
    const float systemHeight = engine != nullptr ? float(engine->GetSystemFontHeight()) : 12;

    // The gloss needs the colour itself, so a token is resolved here.
    const std::uint32_t base = Resolve(background);
    auto* box = new UIRoundedBackground(OverlayColor(base, kMessageGlossColor), base, true);
    box->fCornerRadius = radius;
    box->fEdgeColor = kMessageEdgeColor;
    box->fEdgeStyle = 2;
    box->SetGroupKind(UI_GROUP_VERTICAL);
    box->SetInsideMargins(float(margin), float(margin), float(margin), float(margin));

    PFont* font1 = MessageFont("systemmedium", kFontMedium, size1 > 0 ? size1 : systemHeight + 4);
    UIString* line1 = NewMessageLine(text1, font1, color1);
    box->AddElement(line1);
    // Remembers the label inside the box so that MessageLine can find it later. The box owns the
    // label as its child; the user data is just a pointer to it.
    box->SetUserData(line1);
    std::size_t bytes = std::strlen(text1);

    if (text2 != nullptr) {
        // A given size takes the "system" font in bold style, while the default size takes
        // "systembold". Both paths end with a reference that NewMessageLine releases.
        PFont* font2 = size2 > 0 ? MessageFont("system", kFontBold, size2)
                                 : MessageFont("systembold", kFontBold, systemHeight);
        UIString* line2 = NewMessageLine(text2, font2, color2);
        box->SetUserData2(line2);
        auto* group = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 1, 0.5f);
        group->SetSizeLimits(1, UIElement::kNoLimit, 1, UIElement::kNoLimit, 1, 0.5f);
        group->AddElement(line2);
        box->AddElement(group);
        bytes += std::strlen(text2);
    }

    // The order matters: the bottom-up pass works out the preferred size, the box is resized to
    // it, and the top-down pass then places the children in the frame the box really got. The
    // caller needs that final frame to centre the box.
    box->CalculateLayoutBottomToTop();
    float width = 0, height = 0;
    box->GetPreferredSize(&width, &height);
    box->ResizeTo(width, height, false);
    box->CalculateLayoutTopToBottom(box->Frame().Width(), box->Frame().Height());
    // The limit is inclusive: lines of 60 and 40 bytes stay the short time, one byte more gives
    // the long time.
    if (displayTime != nullptr)
        *displayTime = bytes > kMessageShortTextBytes ? kMessageLongTime : kMessageShortTime;
    return box;
}

// Supplies the start time for animations that begin later. It takes the animation lock itself and
// has released it on return, so callers go on to AnimateLayer without holding it.
unsigned long long UIWindowBase::MessageClockNow()
{
    AutoLock guard(&fAnimationLock);
    if (guard.IsLocked())
        return AnimationNow();
    // Used when the lock could not be taken. A negative time is raised to 0 first, since the cast
    // to unsigned would turn it into a huge start time.
    return static_cast<unsigned long long>(std::max<std::int64_t>(p_system_time(), 0));
}

// Builds the box, adds it as a fully transparent layer in the middle of the window, and lets
// animations do the rest. Returns the layer id for SetInfoMessageLine1, SetInfoMessageLine2 and
// RemoveMessage, or 0 when nothing was added.
layer_id UIWindowBase::AddAnimatedMessageV2(std::uint32_t background, int radius, int margin,
                                            const char* text1, float size1, std::uint32_t color1,
                                            const char* text2, float size2, std::uint32_t color2,
                                            bool autoClose)
{
    std::uint32_t displayTime = 0;
    UIRoundedBackground* box = PrepareAnimatedMessageElement(
        background, radius, margin, text1, size1, color1, text2, size2, color2, &displayTime);
    if (box == nullptr)
        return 0;
    const PRect bounds = Bounds();
    const PRect frame = box->Frame();
    // Rounded down to whole coordinates: a box 301 wide in a window 800 wide goes to 249, not
    // 249.5. A box larger than the window gets a negative position and sticks out evenly on both
    // sides.
    const PPoint at(std::floor(0.5f * (bounds.Width() - frame.Width())),
                    std::floor(0.5f * (bounds.Height() - frame.Height())));
    const layer_id id = AddLayer(box, at, 0, kMessageLayerFlags, 0, false, CurrentLayerGroup(), 0);
    if (id == 0) {
        delete box; // refused: still ours
        return 0;
    }
    // Read once, so that both animations are timed from the same moment.
    const unsigned long long start = MessageClockNow();
    AnimateLayer(id, start, kMessageFadeIn, true, 0, kMessageOpacity, false, false, PRect(),
                 PRect(), false, false, false);
    // The fade-out is queued right away, to start once the fade-in and the display time are over.
    // Without autoClose the message stays at kMessageOpacity until something else, such as
    // RemoveMessage, fades it.
    if (autoClose)
        AnimateLayer(id, start + kMessageFadeIn + displayTime, kMessageFadeOut, true,
                     kMessageOpacity, 0, false, false, PRect(), PRect(), true, true, false);
    return id;
}

void UIWindowBase::AddAnimatedErrorMessageV2(const char* text)
{
    (void)AddAnimatedMessageV2(kErrorMessageBackground, kErrorRadius, kErrorMargin, text, 0,
                               kMessageBlackText, nullptr, 0, 0, true);
}

void UIWindowBase::AddAnimatedErrorMessageV2(const PString& text)
{
    AddAnimatedErrorMessageV2(text.String());
}

layer_id UIWindowBase::AddAnimatedInfoMessageV2(const char* text, const char* text2, bool autoClose)
{
    return AddAnimatedMessageV2(kInfoMessageBackground, 0, 0, text, 0, 0, text2, 0, 0, autoClose);
}

layer_id UIWindowBase::AddAnimatedInfoMessageV2(const PString& text)
{
    return AddAnimatedInfoMessageV2(text.String(), nullptr, true);
}

void UIWindowBase::AddAnimatedErrorMessageV2(UIWindowBase* window, const char* text)
{
    if (window != nullptr)
        window->AddAnimatedErrorMessageV2(text);
}

void UIWindowBase::AddAnimatedErrorMessageV2(UIWindowBase* window, const PString& text)
{
    if (window != nullptr)
        window->AddAnimatedErrorMessageV2(text);
}

layer_id UIWindowBase::AddAnimatedInfoMessageV2(UIWindowBase* window, const char* text,
                                                const char* text2, bool autoClose)
{
    return window != nullptr ? window->AddAnimatedInfoMessageV2(text, text2, autoClose) : 0;
}

layer_id UIWindowBase::AddAnimatedInfoMessageV2(UIWindowBase* window, const PString& text)
{
    return window != nullptr ? window->AddAnimatedInfoMessageV2(text) : 0;
}

// Callers hold the view hierarchy lock, as the returned label belongs to the layer's tree. An
// unknown id, a layer with another kind of root, or user data that points to no label in the tree
// all give null.
UIString* UIWindowBase::MessageLine(layer_id id, bool second)
{
    layer_info* layer = LayerByID(id);
    auto* box = layer != nullptr ? dynamic_cast<UIRoundedBackground*>(layer->root) : nullptr;
    if (box == nullptr)
        return nullptr;
    return dynamic_cast<UIString*>(FindInTree(box, second ? box->UserData2() : box->UserData()));
}

void UIWindowBase::SetInfoMessageLine1(layer_id id, const char* text)
{
    // The null test comes before the lock attempt, so this return has nothing to unlock. A null
    // text leaves the line as it is; an empty one clears it.
    if (text == nullptr || !LockViewHierarchy())
        return;
    if (UIString* line = MessageLine(id, false))
        line->SetText(text, true);
    UnlockViewHierarchy();
}

void UIWindowBase::SetInfoMessageLine2(layer_id id, const char* text)
{
    if (text == nullptr || !LockViewHierarchy())
        return;
    if (UIString* line = MessageLine(id, true))
        line->SetText(text, true);
    UnlockViewHierarchy();
}

void UIWindowBase::RemoveMessage(layer_id id)
{
    // AnimateLayer finds no layer for 0 or a gone id.
    if (id == 0)
        return;
    // This overload takes no start time. The fade begins at kMessageOpacity, the value at which
    // the fade-in of AddAnimatedMessageV2 ends, so a fully shown message does not jump.
    AnimateLayer(id, kMessageFadeOut, true, kMessageOpacity, 0, false, false, PRect(), PRect(),
                 true, true, false);
}

// --- feedback bubbles ------------------------------------------------------------------

const char* UIWindowBase::FeedbackKindPrefix(int kind)
{
    // Kind 2 and unknown kinds get no prefix. FeedbackKindColor has to be kept in step, though it
    // gives kind 0 the default colour while kind 0 does have a prefix here.
    switch (kind) {
    case 0:
        return "['chck']";
    case 1:
        return "['warn']";
    case 3:
        return "[*2]['AI!!'][/*]\n";
    default:
        return "";
    }
}

std::uint32_t UIWindowBase::FeedbackKindColor(int kind)
{
    switch (kind) {
    case 1:
        return 0xFFFF6060;
    case 3:
        return 0xFF00A055;
    default:
        return 0xFF2BA9FF;
    }
}

// Opens a help layer with the kind's prefix and colour, then marks its root so that the text can
// be changed later. Returns the layer id, or 0 if the help layer was refused.
layer_id UIWindowBase::OpenStandardFeedbackLayer(PPoint point, UISide side, const PString& text,
                                                 int kind, bool autoClose, std::int64_t duration)
{
    PString shown(FeedbackKindPrefix(kind));
    shown += text;
    const layer_id id =
        OpenStandardHelpLayer(point, side, shown, nullptr, FeedbackKindColor(kind), nullptr);
    if (id == 0)
        return 0;
    if (LockViewHierarchy()) {
        // Remembers the label that the help bubble made, for
        // SetFeedbackLayerText.
        layer_info* layer = LayerByID(id);
        UIElement* root = layer != nullptr ? layer->root : nullptr;
        // Follows the first child at each level and takes the first label on that path; siblings
        // are not searched. If there is none, the root stays unmarked and SetFeedbackLayerText
        // leaves the bubble alone.
        for (UIElement* element = root; element != nullptr;
             element = element->CountChildren() > 0 ? element->ChildAt(0) : nullptr) {
            if (auto* label = dynamic_cast<UIString*>(element)) {
                root->SetUserData(label);
                // The cast only fits the user data's type. The mark is compared by address and not
                // written through.
                root->SetUserData2(const_cast<char*>(&kFeedbackBubbleMark));
                break;
            }
        }
        UnlockViewHierarchy();
    }
    if (autoClose) {
        // A duration of 0 or less means "guess". The guess uses the caller's text and not the
        // shown one, so the prefix adds no reading time.
        if (duration <= 0)
            duration = GuessReadingTime(text.String());
        AnimateLayer(id, MessageClockNow() + static_cast<unsigned long long>(duration),
                     kFeedbackFadeOut, true, 1.0f, 0, false, false, PRect(), PRect(), true, true,
                     false);
    }
    return id;
}

// Replaces the whole label text, including the prefix that OpenStandardFeedbackLayer put in front,
// so a caller who wants to keep the prefix has to pass it again.
void UIWindowBase::SetFeedbackLayerText(layer_id id, const char* text)
{
    if (text == nullptr || !LockViewHierarchy())
        return;
    layer_info* layer = LayerByID(id);
    auto* bubble = layer != nullptr ? dynamic_cast<UIBubbleLayer*>(layer->root) : nullptr;
    UIString* label = nullptr;
    // The mark is tested before the other user data is looked at, and that pointer is still
    // searched for in the tree, so a label that has gone is not touched.
    if (bubble != nullptr && bubble->UserData2() == &kFeedbackBubbleMark)
        label = dynamic_cast<UIString*>(FindInTree(bubble, bubble->UserData()));
    if (label != nullptr) {
        // Must be copied before the text changes, since both the centring and the repaint need the
        // old frame.
        const PRect before = bubble->Frame();
        label->SetText(text, true);
        // Sized at once, so that the new width is known for the centring.
        bubble->CalculateLayoutBottomToTop();
        float width = 0, height = 0;
        bubble->GetPreferredSize(&width, &height);
        bubble->ResizeTo(width, height, false);
        bubble->CalculateLayoutTopToBottom(bubble->Frame().Width(), bubble->Frame().Height());
        // Keeps the horizontal centre and the top edge. A bubble at 100 that grows from 200 to 260
        // wide moves to 100 + floor(-30) = 70, so its centre stays at 200.
        const float x = before.left + std::floor(0.5f * (before.Width() - bubble->Frame().Width()));
        MoveLayer(layer, PPoint(x, before.top));
        // The union covers the old and the new place, so that a bubble that shrank leaves no
        // remains behind.
        Invalidate(before | bubble->Frame(), 0, nullptr);
    }
    UnlockViewHierarchy();
}

// --- feedback entries ------------------------------------------------------------------

void UIWindowBase::SetFeedbackHandler(std::function<void(UIWindowBase*)> handler)
{
    // The handler shares its mutex with the entry list. An empty function is allowed and switches
    // the notices off.
    std::lock_guard<std::mutex> guard(fFeedbackMutex);
    fFeedbackHandler = std::move(handler);
}

void UIWindowBase::CallFeedbackHandler()
{
    // A copy, so that another thread may replace the handler while this one runs.
    std::function<void(UIWindowBase*)> handler;
    {
        std::lock_guard<std::mutex> guard(fFeedbackMutex);
        handler = fFeedbackHandler;
    }
    // Outside the lock: the handler builds from the entries and may change
    // them.
    if (handler)
        handler(this);
}

// The list owns the entry. The pointer returned is a handle for UpdateFeedbackEntry and
// RemoveFeedbackEntry, and it should not be dereferenced by the caller, as any removal may free
// it, even one made by the handler before this method returns.
UIWindowBase::FeedbackEntry* UIWindowBase::AddFeedbackEntry(const char* text, bool withProgress,
                                                            bool secondFlag, bool shown)
{
    auto* entry = new FeedbackEntry;
    // The entry is filled in before it is listed, so other threads do not see a half-made one. A
    // null text becomes an empty one.
    entry->text = PString(text != nullptr ? text : "");
    entry->shown = shown;
    entry->secondFlag = secondFlag;
    entry->withProgress = withProgress;
    {
        std::lock_guard<std::mutex> guard(fFeedbackMutex);
        fFeedbackEntries.AddItem(entry);
    }
    CallFeedbackHandler();
    return entry;
}

void UIWindowBase::UpdateFeedbackEntry(FeedbackEntry* entry, const char* text, float progress)
{
    {
        std::lock_guard<std::mutex> guard(fFeedbackMutex);
        // The handle is only compared until it is found in the list.
        if (entry == nullptr || !fFeedbackEntries.HasItem(entry))
            return;
        // A null text keeps the present one, so a caller can update the progress alone.
        if (text != nullptr)
            entry->text = PString(text);
        if (entry->withProgress) {
            // A negative progress drops the bar for good: withProgress is not set again here, so
            // after -1 a later 0.5 is ignored. Entries made without progress ignore the value from
            // the start.
            if (progress < 0) {
                entry->withProgress = false;
                entry->progress = -1;
            } else {
                entry->progress = progress;
            }
        }
    }
    CallFeedbackHandler();
}

// Removes the entry together with all that were added after it: with A, B, C and D listed,
// removing B leaves A. Null empties the whole list, and an unknown handle changes nothing and does
// not call the handler.
void UIWindowBase::RemoveFeedbackEntry(FeedbackEntry* entry)
{
    {
        std::lock_guard<std::mutex> guard(fFeedbackMutex);
        int index = 0;
        if (entry != nullptr) {
            index = fFeedbackEntries.IndexOf(entry);
            if (index < 0)
                return;
        }
        // The owning list deletes what it removes.
        while (fFeedbackEntries.CountItems() > index)
            fFeedbackEntries.RemoveItem(fFeedbackEntries.CountItems() - 1);
    }
    CallFeedbackHandler();
}

int UIWindowBase::CountFeedbackEntries()
{
    std::lock_guard<std::mutex> guard(fFeedbackMutex);
    return fFeedbackEntries.CountItems();
}

// Builds the bubble and writes the new string and bar into the given entries. Those pointers do
// not own anything: the elements belong to the bubble and go with it.
UIBubbleLayer* UIWindowBase::BuildFeedbackElement(std::vector<FeedbackEntry>& entries, bool info)
{
    // This also holds for an empty list, so no entries means no bubble.
    if (std::none_of(entries.begin(), entries.end(),
                     [](const FeedbackEntry& entry) { return entry.shown; }))
        return nullptr;
    const std::uint32_t color = Resolve(kInfoMessageBackground);
    auto* bubble = new UIBubbleLayer(OverlayColor(color, kMessageGlossColor), color, true, 0);
    bubble->fEdgeColor = color;
    bubble->fEdgeWidth = 1;
    bubble->fEdgeStyle = 1;
    bubble->SetGroupKind(UI_GROUP_VERTICAL);
    bubble->fResizeHandle = false;
    bubble->fCornerRadius =
        info ? int(UIElement::Unit(0.66f)) : int(Resolve(kFeedbackBubbleRadiusEntry));
    const float margin = UIElement::Unit(info ? 1.0f : 0.5f);
    bubble->SetInsideMargins(margin, margin, margin, margin);
    // Chosen from the resolved background, so the text stays readable when the colour scheme
    // changes.
    const std::uint32_t textColor = GetAutoColorForBackground(color);
    for (FeedbackEntry& entry : entries) {
        entry.string = new UIString(entry.text.String(), nullptr, textColor, false);
        bubble->AddElement(entry.string);
        // Cleared first, since the copied entry may still point to the bar of an earlier bubble.
        entry.bar = nullptr;
        if (entry.withProgress) {
            entry.bar = new UIProgressBar(kFeedbackProgressColor);
            entry.bar->SetProgress(entry.progress);
            bubble->AddElement(entry.bar);
        }
    }
    bubble->CalculateLayoutBottomToTop();
    // The info form is given its full size and layout here. The other form leaves with its
    // bottom-up pass done, and its user has to size it.
    if (info) {
        float width = 0, height = 0;
        bubble->GetPreferredSize(&width, &height);
        bubble->ResizeTo(width, height, false);
        bubble->CalculateLayoutTopToBottom(width, height);
    }
    return bubble;
}

// Works in three steps: copy the list under the lock, build without it, then take the lock again
// to hand the new elements to the entries. When nothing is built, the entries keep their old
// pointers.
UIBubbleLayer* UIWindowBase::BuildFeedbackFromList(bool info)
{
    // Built from a copy: the strings measure text under the font engine's
    // locks, which the entry lock must never wait for.
    std::vector<FeedbackEntry> copies;
    // Runs parallel to the copies, index by index. After the lock is released these pointers may
    // dangle, so they are compared with the list before use.
    std::vector<FeedbackEntry*> originals;
    {
        std::lock_guard<std::mutex> guard(fFeedbackMutex);
        for (int i = 0; i < fFeedbackEntries.CountItems(); i++) {
            originals.push_back(fFeedbackEntries.ItemAt(i));
            copies.push_back(*originals.back());
        }
    }
    UIBubbleLayer* built = BuildFeedbackElement(copies, info);
    if (built == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(fFeedbackMutex);
    for (std::size_t i = 0; i < originals.size(); i++) {
        // An entry removed meanwhile is freed: only those still listed learn
        // of their elements.
        if (fFeedbackEntries.HasItem(originals[i])) {
            // Both forms write to the same two fields, so an entry points into whichever bubble
            // was built last.
            originals[i]->string = copies[i].string;
            originals[i]->bar = copies[i].bar;
        }
    }
    return built;
}

UIBubbleLayer* UIWindowBase::BuildFeedbackBubble()
{
    return BuildFeedbackFromList(false);
}

UIBubbleLayer* UIWindowBase::BuildFeedbackInfo()
{
    return BuildFeedbackFromList(true);
}

// --- highlights ---------------------------------------------------------------------------

void UIWindowBase::HighlightArea(PRect area, std::uint32_t color)
{
    // An area that is not a finite, non-empty rectangle has nothing to show.
    if (!area.IsValidAndNotEmpty() || !std::isfinite(area.Width()) ||
        !std::isfinite(area.Height()) || !std::isfinite(area.left) || !std::isfinite(area.top))
        return;
    // A colour of 0 means the default, so a fully transparent black cannot be asked for.
    auto* highlight = new UIBackground(color != 0 ? color : kHighlightDefault, 0);
    highlight->ResizeTo(area.Width(), area.Height(), false);
    const layer_id id =
        AddLayer(highlight, area.LeftTop(), kHighlightOpacity, kMessageLayerFlags, 0, false, 0, 0);
    // A refused layer has not taken the element over, so it is freed here, as in
    // AddAnimatedMessageV2.
    if (id == 0) {
        delete highlight;
        return;
    }
    // The layer was added at kHighlightOpacity and the fade starts from that same value, so the
    // highlight appears at once and then fades without a jump.
    AnimateLayer(id, kHighlightFade, true, kHighlightOpacity, 0, false, false, PRect(), PRect(),
                 true, true, false);
}
