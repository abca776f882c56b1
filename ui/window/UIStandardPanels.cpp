// The window's ready-made panels: the titled background and the movable
// panel built on it, the speech-bubble modal beside an anchor, the same
// centred over a veil, and the one-line text entry.
//
// Every panel closes by removing its own layer, found by its root element
// at the moment of closing: a panel never keeps a layer record, which the
// window frees with the layer.

#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/containers/UIRoundedBackground.h"
#include "ui/elements/UIElement.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/window/UIWindowBase.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace
{

constexpr std::uint32_t kPanelBackgroundToken = 0xF00000;
constexpr std::uint32_t kPanelTextToken = 0xF30000;
constexpr std::uint32_t kPanelEdgeColorEntry = 0x3B0000;
constexpr std::uint32_t kPanelEdgeWidthEntry = 0x3C0000;
constexpr std::uint32_t kPanelRadiusEntry = 0x3D0000;
constexpr std::uint32_t kPanelHoverToken = 0xA30000;
// The icon code of the close and remove buttons.
constexpr unsigned int kPanelCloseIcon = 0x636C6561; // 'clea'

// Both modal forms start from these flags and OR in the optional ones when they add the layer, so
// a flag put here applies to the anchored and the centred panel alike.
constexpr std::uint32_t kPanelModalFlags =
    UIWindowBase::LAYER_MODAL | UIWindowBase::LAYER_RAISE_ON_CLICK |
    UIWindowBase::LAYER_ABOVE_NORMAL | UIWindowBase::LAYER_BUBBLE; // 0x1504
// The starting flags of the movable panel; its close button adds the outside-click flag on top.
constexpr std::uint32_t kPanelMovableFlags = UIWindowBase::LAYER_MOVABLE |
                                             UIWindowBase::LAYER_RESIZABLE |
                                             UIWindowBase::LAYER_RAISE_ON_CLICK; // 0x160
constexpr float kPanelArrowSize = 12;
// Both the end value of the veil's fade-in and the start value of its fade-out, so the two stay
// matched when this number changes.
constexpr float kPanelVeilOpacity = 0.4f;
// Microseconds, the unit of the window's animation clock: the veil takes half a second to appear
// and a quarter of a second to go.
constexpr unsigned long long kPanelVeilFadeIn = 500000;
constexpr unsigned long long kPanelVeilFadeOut = 250000;

// Resolved colours and sizes; without a colour manager (tools, early start)
// the look of the standard dark theme.
std::uint32_t PanelColour(std::uint32_t token, std::uint32_t fallback)
{
    // The manager is tested at each call, so the answer holds only for the moment of the call: a
    // panel built before the manager exists keeps the fallback numbers it was given.
    return ui_color_manager != nullptr ? ui_color_manager->GetRGBColor(token) : fallback;
}

// A size entry as an int; a table with a hostile value gives a sane one.
int PanelSize(std::uint32_t entry, int fallback, int limit)
{
    // Size entries share the table with the colours and come back as unsigned 32-bit numbers, so
    // they are read through the same lookup.
    const std::uint32_t value = PanelColour(entry, std::uint32_t(fallback));
    // The comparison is unsigned, so a value that would be negative as an int counts as huge and
    // is replaced. With fallback 6 and limit 1000, an entry of 1000 is kept, while 1001 and
    // 0xFFFFFFFF both give 6. Zero passes.
    return value > std::uint32_t(limit) ? fallback : int(value);
}

float PanelTextWidth(const char* text, PFont* font)
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr || text == nullptr)
        return 0;
    std::int32_t width = 0, height = 0;
    engine->GetTextExtents(text, std::int32_t(std::strlen(text)), font, &width, &height);
    return float(width);
}

// The system title font, one reference (null without a font engine).
PFont* PanelTitleFont()
{
    // The caller has to release the font it gets here, and must be ready for null.
    PFontEngine* engine = PFontEngine::Default();
    return engine != nullptr ? engine->GetSystemTitleFont() : nullptr;
}

UIString* MakePanelTitle(const char* title)
{
    PFont* font = PanelTitleFont();
    // The colour goes in as a token, not as a resolved number, unlike the bubble's fill and edge.
    auto* string = new UIString(title, font, kPanelTextToken, false);
    if (font != nullptr)
        font->Release(); // the string's text holds its own
    return string;
}

void SetPanelAlignment(UIElement* element, float ortho)
{
    // SetSizeLimits takes the weight and the cross-axis value in one call, so the current weight
    // is read first and handed back; otherwise setting the alignment would overwrite it.
    float weight = 0;
    element->GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &weight, nullptr);
    element->SetSizeLimits(-1, -1, -1, -1, weight, ortho);
}

// Enlarges the preferred size, never shrinks it, and treats each axis alone. A minimum of 0 or
// less means none: a preferred 180 by 90 with minimums 200 and -1 becomes 200 by 90. It works on
// the result of a bottom-up layout, so it has to be called again after each new one, as both modal
// forms do.
void RaisePanelToMinimum(UIElement* element, float minWidth, float minHeight)
{
    float width = 0, height = 0;
    element->GetPreferredSize(&width, &height);
    if (minWidth > 0 && minWidth > width)
        width = minWidth;
    if (minHeight > 0 && minHeight > height)
        height = minHeight;
    element->SetPreferredSize(width, height);
}

} // namespace

// --- titled background and movable panel ----------------------------------------------

UIRoundedBackground*
UIWindowBase::PrepareBackgroundWithTitle(bool closeWindow, UIElement* content, const char* title,
                                         bool closeButton, bool resizeHandle, bool dragsWindow,
                                         std::uint32_t colour1, std::uint32_t colour2, int radius,
                                         std::uint32_t edgeColour, int edgeWidth)
{
    // A second colour of 0 selects the flat fill, so 0 cannot serve as the end colour of a
    // gradient.
    UIRoundedBackground* background = colour2 == 0
                                          ? new UIRoundedBackground(colour1, 0)
                                          : new UIRoundedBackground(colour1, colour2, true);
    background->fCornerRadius = radius;
    background->SetMinimumViewDistance(0);
    background->SetInsideMargins(1, 0, 1, 0);
    background->fEdgeColor = edgeColour;
    background->fEdgeStyle = 1;
    background->fEdgeWidth = float(edgeWidth);
    background->SetGroupKind(UI_GROUP_VERTICAL);
    background->fResizeHandle = resizeHandle;
    // The drag needs the mouse-down events as well; the flag is ORed in so that the flags the
    // background already has survive.
    if (dragsWindow) {
        background->fWindowDrag = true;
        background->SetFlags(background->Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    }

    const bool hasTitle = title != nullptr && title[0] != '\0';
    // The bar is made for either part, so a panel without a title still gets one to hold its close
    // button. The button goes in first, ahead of the title.
    if (hasTitle || closeButton) {
        auto* bar = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
        bar->AddLayoutRule_NoResize();
        if (closeButton) {
            PFont* font = PanelTitleFont();
            // Stands in for the title font's height when there is no font.
            std::int32_t fontHeight = 12;
            if (font != nullptr) {
                fontHeight = font->GetHeight(nullptr, nullptr, nullptr);
                font->Release();
            }
            // The button scales with the title font and is rounded down to whole units: a height
            // of 12 gives 9.6, so 9, and the hover background below then gets 4, half of that cut
            // to an int.
            const int size = int(std::floor(0.8f * float(fontHeight)));
            auto* close = new UIButton("X", 0u);
            close->MakeToolButton(kPanelCloseIcon, kPanelCloseIcon, true, "Close", size, 1.2f, 0,
                                  0);
            close->MakeHoverBackground(kPanelHoverToken, int(0.5f * float(size)), false);
            SetPanelAlignment(close, 0.5f);
            // Looked up at the press: the button knows its tree, not its
            // layer, and the layer may have been renumbered by nothing but
            // its removal.
            close->SetChangeFunction([closeWindow](UIButton* button) {
                UIWindowBase* window = button->Window();
                if (window == nullptr)
                    return;
                // A panel that stands for the whole window asks it to quit by a message, so the
                // closing is not carried out inside the button's own callback. The layer lookup
                // below is for panels that are one layer among others.
                if (closeWindow) {
                    window->PostMessage(PLooper::kQuitRequest, nullptr);
                    return;
                }
                // Zero means no layer. It stays zero when the lock is refused or the button is in
                // no layer, and then nothing is removed. The lock covers only the lookup and is
                // given back before the removal.
                layer_id id = 0;
                if (window->LockViewHierarchy()) {
                    id = window->LayerForElement(button);
                    window->UnlockViewHierarchy();
                }
                // The button goes with the layer: nothing of it is touched
                // after this call.
                if (id != 0)
                    window->RemoveLayer(id, true, true);
            });
            bar->AddElement(close);
        }
        if (hasTitle)
            bar->AddElement(MakePanelTitle(title));
        background->AddElement(bar);
    }
    if (content != nullptr)
        background->AddElement(content);

    // The order matters: the bottom-up pass works out the preferred size from the children, the
    // frame takes that size, and the top-down pass then hands the frame's space back to the
    // children.
    background->CalculateLayoutBottomToTop();
    float width = 0, height = 0;
    background->GetPreferredSize(&width, &height);
    background->ResizeTo(width, height, false);
    background->CalculateLayoutTopToBottom(background->Frame().Width(),
                                           background->Frame().Height());
    return background;
}

// Returns the new layer's id, or 0 when the window refuses it. The content belongs to the panel
// from the call on, so after a 0 the caller must not use or delete it.
layer_id UIWindowBase::OpenStandardMovableLayer(PPoint position, UIElement* content,
                                                const char* title, bool closeButton,
                                                bool resizeHandle, std::uint32_t colour1,
                                                std::uint32_t colour2, int radius,
                                                std::uint32_t edgeColour, int edgeWidth)
{
    // Always a gradient; the titled background's flat fill is for colour2 0.
    UIRoundedBackground* background =
        PrepareBackgroundWithTitle(false, content, title, closeButton, resizeHandle, false, colour1,
                                   colour2 != 0 ? colour2 : colour1, radius, edgeColour, edgeWidth);
    background->MoveTo(position, false);
    background->CalculateLayoutTopToBottom(background->Frame().Width(),
                                           background->Frame().Height());
    // The close button also decides the outside click: a panel opened without one does not close
    // that way either.
    const std::uint32_t flags =
        kPanelMovableFlags | (closeButton ? LAYER_CLOSE_ON_OUTSIDE_CLICK : 0u);
    const layer_id id =
        AddLayer(background, position, 1.0f, flags, 0, false, CurrentLayerGroup(), 0);
    if (id == 0) {
        delete background; // refused: the content goes with it
        return 0;
    }
    Invalidate();
    return id;
}

// --- modal panels -------------------------------------------------------------------------

namespace
{

// The parts of a modal panel before it is placed.
struct StandardModalPanel {
    // Set in both forms. The buttons keep this pointer to find their layer again.
    UIElement* root = nullptr; // the bubble, or the content itself
    // Null for a bare panel; otherwise the same object as the root, kept with its own type for the
    // arrow and margin calls.
    UIBubbleLayer* bubble = nullptr;
};

// Removes the layer whose root is `root`, with notification. Only compares
// the pointer: the caller is an element of that tree, so it is alive.
void RemoveStandardPanelOf(UIWindowBase* window, UIElement* root)
{
    if (window == nullptr)
        return;
    // Stays 0 when the lock is refused or no layer has this root any more, which turns the call
    // into a no-op.
    layer_id id = 0;
    if (window->LockViewHierarchy()) {
        id = window->FindLayerByRootElement(root);
        window->UnlockViewHierarchy();
    }
    if (id != 0)
        window->RemoveLayer(id, true, true);
}

// Steps 1 to 3 of both modal forms: the bubble (unless `bare`), its title,
// the content, the button row; the first bottom-up layout and the minimum
// sizes.
StandardModalPanel BuildStandardModal(UIElement* content, const char* title,
                                      UIWindowBase::ModalButtons buttons, std::uint32_t edgeColour,
                                      std::function<void()> onOK, bool tightTitle, bool resizable,
                                      float minWidth, float minHeight, bool bare)
{
    StandardModalPanel panel;
    UIElement* inner = nullptr;
    // Bare needs a content to act as the root; without one the bubble is built even if bare was
    // asked for.
    if (bare && content != nullptr) {
        panel.root = content;
        inner = content;
    } else {
        auto* bubble = new UIBubbleLayer(PanelColour(kPanelBackgroundToken, 0xFF2E2E2E), 0);
        bubble->fCornerRadius = PanelSize(kPanelRadiusEntry, 6, 1000);
        bubble->fEdgeStyle = 1;
        // 0 means the standard edge, and 1 is the centred form's sign for a bare panel, so neither
        // is looked up as a colour. Any other value is both the token and its own fallback:
        // without a colour manager it is used directly as the colour.
        bubble->fEdgeColor = edgeColour != 0 && edgeColour != 1
                                 ? PanelColour(edgeColour, edgeColour)
                                 : PanelColour(kPanelEdgeColorEntry, 0xFF5A5A5A);
        bubble->fEdgeWidth = PanelSize(kPanelEdgeWidthEntry, 1, 100);
        bubble->SetGroupKind(UI_GROUP_VERTICAL);
        bubble->fResizeHandle = resizable;
        panel.root = bubble;
        panel.bubble = bubble;
        inner = bubble;
        // With a title the content moves into a group of its own below it; without one it becomes
        // a direct child of the bubble.
        if (title != nullptr && title[0] != '\0') {
            bubble->AddElement(MakePanelTitle(title));
            if (tightTitle)
                bubble->SetMinimumViewDistance(0);
            inner = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
            bubble->AddElement(inner);
        }
        if (content != nullptr)
            inner->AddElement(content);
    }

    if ((buttons & (UIWindowBase::MODAL_OK | UIWindowBase::MODAL_CANCEL)) != 0) {
        auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
        row->AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 2000, 1, 1, 1, 0));
        PFontEngine* engine = PFontEngine::Default();
        PFont* font = engine != nullptr ? engine->GetSystemFont() : nullptr;
        // One width for both buttons, measured from the longer label with padding on each side, so
        // that OK and Cancel come out equal. Without a font engine it is 0.
        const float buttonWidth = PanelTextWidth("____Cancel____", font);
        if (font != nullptr)
            font->Release();
        // The button callbacks run long after this function has returned, so they capture a copy
        // of the pointer and not the local panel record.
        UIElement* root = panel.root;
        if ((buttons & UIWindowBase::MODAL_CANCEL) != 0) {
            auto* cancel = new UIButton("Cancel", 0u);
            // The width first: the button's own no-resize rules would
            // freeze its measured width before it.
            cancel->ClearLayoutRules();
            cancel->AddLayoutRule(UI_SET_PREFW, buttonWidth);
            cancel->AddLayoutRule_NoResize();
            // Cancel only removes the panel; the OK callback is not run.
            cancel->SetChangeFunction(
                [root](UIButton* button) { RemoveStandardPanelOf(button->Window(), root); });
            row->AddElement(cancel);
        }
        // The callback is moved into this button, so a panel opened without MODAL_OK never calls
        // it.
        if ((buttons & UIWindowBase::MODAL_OK) != 0) {
            auto* ok = new UIButton("OK", 0u);
            // The width first: the button's own no-resize rules would
            // freeze its measured width before it.
            ok->ClearLayoutRules();
            ok->AddLayoutRule(UI_SET_PREFW, buttonWidth);
            ok->AddLayoutRule_NoResize();
            // An empty OK callback only closes the panel.
            ok->SetChangeFunction([root, onOK = std::move(onOK)](UIButton* button) {
                // Read before the callback runs, so the button need not be asked for its window
                // afterwards. The callback comes before the removal, while the panel's elements
                // still exist and their values can be read.
                UIWindowBase* window = button->Window();
                if (onOK)
                    onOK();
                RemoveStandardPanelOf(window, root);
            });
            row->AddElement(ok);
            // The root's user data now refers to the OK button. For a bare panel the root is the
            // caller's content, so user data set on it beforehand is replaced.
            panel.root->SetUserData(ok);
        }
        // Under the content: the bubble's last children, or the bare
        // content's.
        inner = panel.root;
        // With a title, `inner` was the content's group; going back to the root puts this gap and
        // the row beside that group instead of inside it. The order is then title, content, gap,
        // buttons.
        inner->AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 1, 2, 2, -2, 0));
        inner->AddElement(row);
    }

    // Has to follow the last AddElement, since the preferred size that is raised next comes from
    // the children present now.
    panel.root->CalculateLayoutBottomToTop();
    RaisePanelToMinimum(panel.root, minWidth, minHeight);
    panel.root->SetContext(nullptr);
    return panel;
}

} // namespace

// The short form without buttons, edge colour or callback. Its parameters come in a different
// order from the full form's, so the arguments must be matched by name when either list changes.
layer_id UIWindowBase::OpenStandardModalLayer(PRect anchor, UISide side, UIElement* content,
                                              bool closeOnOutsideClick, float minWidth,
                                              float minHeight, float* widthOut, float* heightOut,
                                              const char* title, bool tightTitle, bool keepBelow,
                                              bool resizable)
{
    return OpenStandardModalLayer(anchor, side, content, title, MODAL_NO_BUTTONS, 0, nullptr,
                                  closeOnOutsideClick, tightTitle, keepBelow, resizable, minWidth,
                                  minHeight, widthOut, heightOut);
}

// Builds the bubble, picks a side, lays it out again with that side's margins, shifts it into the
// window and adds it as a layer. Returns 0 on refusal, and the content is then already deleted.
layer_id UIWindowBase::OpenStandardModalLayer(PRect anchor, UISide side, UIElement* content,
                                              const char* title, ModalButtons buttons,
                                              std::uint32_t edgeColour, std::function<void()> onOK,
                                              bool closeOnOutsideClick, bool tightTitle,
                                              bool keepBelow, bool resizable, float minWidth,
                                              float minHeight, float* widthOut, float* heightOut)
{
    StandardModalPanel panel =
        BuildStandardModal(content, title, buttons, edgeColour, std::move(onOK), tightTitle,
                           resizable, minWidth, minHeight, false);
    UIBubbleLayer* bubble = panel.bubble;
    const bool hasTitle = title != nullptr && title[0] != '\0';
    const PRect bounds = Bounds();
    const float boundsWidth = bounds.Width();
    const float boundsHeight = bounds.Height();

    float width = 0, height = 0;
    // A first measure, taken before the side's margins are known. It serves only to choose the
    // side; the final size is worked out again below.
    bubble->GetPreferredSize(&width, &height);
    PPoint a = bubble->ArrowOffset();
    // The low values are the sides: 0 right of the anchor, 1 below, 2 left, 3 above. Bit 0x10 asks
    // for the arrow in the middle, so 0x11 means below with a centred arrow. A negative value
    // means centred on the anchor, without an arrow.
    const int requested = std::int32_t(side);
    const bool middle = requested >= 0 && (requested & 0x10) != 0;
    int s = requested < 0 ? -1 : (requested & ~0x10);
    if (s > 3)
        s = -1; // not a side: centred, as -1
    // Each point is the middle of one anchor edge, where the arrow's tip will go, rounded down to
    // whole units: an anchor from 10 to 25 has its centre at 17, not 17.5.
    const PPoint rightCentre(anchor.right, std::floor((anchor.top + anchor.bottom) / 2));
    const PPoint leftCentre(anchor.left, rightCentre.y);
    const PPoint bottomCentre(std::floor((anchor.left + anchor.right) / 2), anchor.bottom);
    const PPoint topCentre(bottomCentre.x, anchor.top);
    // One flip only; the new side is not tested again.
    switch (s) {
    case 0:
        // For example, with the tip at 700, no arrow offset, a width of 150 and a window 800 wide,
        // the right edge would reach 850, so the bubble goes to the left of the anchor.
        if (rightCentre.x - a.x + width > boundsWidth)
            s = 2;
        break;
    case 1:
        // With keepBelow the side is fixed, and a bubble that is too tall is shortened further
        // down instead of moved above the anchor.
        if (!keepBelow && bottomCentre.y - a.y + height > boundsHeight)
            s = 3;
        break;
    case 2:
        if (leftCentre.x - a.x - width < 0)
            s = 0;
        break;
    case 3:
        if (topCentre.y - a.y - height < 0)
            s = 1;
        break;
    default:
        break;
    }

    PPoint point;
    // The margin grows on the edge that faces the anchor, where the arrow sits: 26 beside the
    // anchor, 16 above or below it. The other edges keep 10, except the top of a titled bubble
    // beside the anchor, which gets 2.
    float left = 10, top = 10, right = 10, bottom = 10;
    switch (s) {
    case 1:
        point = bottomCentre;
        top = 16;
        break;
    case 0:
        point = rightCentre;
        left = 26;
        top = hasTitle ? 2 : 10;
        break;
    case 2:
        point = leftCentre;
        right = 26;
        top = hasTitle ? 2 : 10;
        break;
    case 3:
        point = topCentre;
        bottom = 16;
        break;
    default:
        point = PPoint((anchor.left + anchor.right) / 2, (anchor.top + anchor.bottom) / 2);
        break;
    }
    // A centred bubble gets arrow size 0, so the side value of -1 has no arrow to place.
    bubble->SetArrowPosition(UISide(s), s >= 0 && middle ? 0.5f : 0.0f,
                             s >= 0 ? kPanelArrowSize : 0);
    bubble->SetInsideMargins(left, top, right, bottom);
    // The new margins change the preferred size, so both the layout and the minimums have to be
    // applied again before the size is read.
    bubble->CalculateLayoutBottomToTop();
    RaisePanelToMinimum(bubble, minWidth, minHeight);
    bubble->GetPreferredSize(&width, &height);
    // The tip's offset depends on the frame: size it first.
    bubble->ResizeTo(width, height, false);
    a = bubble->ArrowOffset();

    // Cuts off just the part below the window. With the tip at 500, no arrow offset, a height of
    // 200 and a window 600 high, the overhang is 100 and the height becomes 100. This comes after
    // the minimums, so the result may be lower than minHeight.
    if (s == 1 && keepBelow && point.y - a.y + height > boundsHeight) {
        height -= point.y - a.y + height - boundsHeight;
        bubble->SetPreferredSize(width, height);
        bubble->ResizeTo(width, height, false);
        a = bubble->ArrowOffset();
    }
    // Without an arrow the point is the middle of the bubble; half the size is taken off to turn
    // it into the top left corner.
    if (s < 0)
        point = point - PPoint(std::floor(0.5f * width), std::floor(0.5f * height));

    float v = 0;
    if (point.y < 0) {
        v = -point.y;
        point.y = 0;
    }
    float h = point.x < 0 ? -point.x : 0;
    // A negative h stands for a shift to the left. With the point at 780, an arrow offset of 20, a
    // width of 100 and a window 800 wide, the right edge would be at 860: h becomes -60, and the
    // arrow is offset by 60 below.
    if (point.x - a.x + width > boundsWidth)
        h -= point.x - a.x + width - boundsWidth;
    if (point.y - a.y + height > boundsHeight)
        v -= point.y - a.y + height - boundsHeight;

    bubble->ResizeTo(width, height, false);
    bubble->SetArrowOffsetH(-h);
    bubble->SetArrowOffsetV(-v);
    // The two calls above moved the tip within the bubble. Only with the new offset does
    // subtracting it from the point keep the tip on the anchor while the body shifts.
    a = bubble->ArrowOffset();
    const PPoint origin = point - a;
    bubble->MoveTo(origin, false);
    bubble->CalculateLayoutTopToBottom(width, height);

    const std::uint32_t flags =
        kPanelModalFlags | (closeOnOutsideClick ? LAYER_CLOSE_ON_OUTSIDE_CLICK : 0u) |
        (resizable ? LAYER_RESIZABLE : 0u) | (keepBelow ? LAYER_BUBBLE_FIT_HEIGHT : 0u);
    const layer_id id = AddLayer(bubble, origin, 1.0f, flags, 0, false, CurrentLayerGroup(), 0);
    if (id == 0) {
        delete bubble;
        return 0;
    }
    // The size callback is stored in the layer's record, so this can only follow a successful
    // AddLayer.
    InstallPanelSizeOutputs(id, widthOut, heightOut);
    Invalidate();
    return id;
}

// Opens two layers, the veil and then the panel, and returns the panel's id. Closing the panel
// also starts the veil's fade-out, so the caller has one id to look after.
layer_id UIWindowBase::OpenStandardModalLayer2(UIElement* content, const char* title,
                                               ModalButtons buttons, std::uint32_t edgeColour,
                                               std::function<void()> onOK, bool closeOnOutsideClick,
                                               bool tightTitle, bool keepBelow, bool resizable,
                                               float minWidth, float minHeight, float* widthOut,
                                               float* heightOut)
{
    // An edge colour of 1 asks for the content alone, without bubble or title.
    const bool bare = edgeColour == 1 && content != nullptr;
    StandardModalPanel panel =
        BuildStandardModal(content, bare ? nullptr : title, buttons, edgeColour, std::move(onOK),
                           tightTitle, resizable, minWidth, minHeight, bare);
    UIElement* root = panel.root;
    // The bubble points at nothing here, so its four margins are equal. They change the preferred
    // size, hence the second layout and the second pass over the minimums.
    if (panel.bubble != nullptr) {
        panel.bubble->SetInsideMargins(10, 10, 10, 10);
        root->CalculateLayoutBottomToTop();
        RaisePanelToMinimum(root, minWidth, minHeight);
    }
    float width = 0, height = 0;
    root->GetPreferredSize(&width, &height);
    const PRect bounds = Bounds();
    const PPoint centre((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
    const PPoint point = centre - PPoint(std::floor(0.5f * width), std::floor(0.5f * height));
    root->ResizeTo(width, height, false);
    // The bubble's arrow stays as built (top edge, no size): its offset is
    // the corner radius. A bare panel has no arrow and sits on the centre.
    const PPoint a = panel.bubble != nullptr ? panel.bubble->ArrowOffset() : PPoint(0, 0);
    const PPoint origin = point - a;
    root->MoveTo(origin, false);
    root->CalculateLayoutTopToBottom(width, height);

    // Read once, so that the veil and the panel are sure to land in the same group.
    const unsigned int group = CurrentLayerGroup();
    // The veil comes first because the panel's AddLayer needs its id as the related layer. It has
    // no root element and starts at opacity 0, so the fade-in begins from nothing.
    const layer_id veil = AddLayer(nullptr, PPoint(0, 0), 0, LAYER_DIM_VEIL, 0, false, group, 0);
    if (veil == 0) {
        delete root;
        return 0;
    }
    AnimateLayer(veil, kPanelVeilFadeIn, true, 0, kPanelVeilOpacity, false, false, bounds, bounds,
                 false, false, false);
    if (LockViewHierarchy()) {
        // The lock was free between adding the veil and this point, so the record is looked up by
        // id again and may be gone.
        if (layer_info* layer = LayerByID(veil); layer != nullptr) {
            // Whatever id arrives (the panel's, or the veil's own at a
            // removal of everything): the veil fades and goes.
            layer->closeCallback = [this, veil, bounds](layer_id) {
                // Closing during the fade-in does not jump to full strength: the new fade merges
                // into the running one and starts from the current opacity. After 250000 of the
                // 500000 microseconds that is about 0.2, which then falls to 0, and the veil is
                // removed at the end.
                AnimateLayer(veil, kPanelVeilFadeOut, true, kPanelVeilOpacity, 0, false, false,
                             bounds, bounds, true, true, false);
            };
        }
        UnlockViewHierarchy();
    }
    // The notify flag works together with the veil's id passed to AddLayer: it makes the panel's
    // removal reach the veil's close callback.
    const std::uint32_t flags = kPanelModalFlags | LAYER_NOTIFY_RELATED_ON_CLOSE |
                                (closeOnOutsideClick ? LAYER_CLOSE_ON_OUTSIDE_CLICK : 0u) |
                                (resizable ? LAYER_RESIZABLE : 0u) |
                                (keepBelow ? LAYER_BUBBLE_FIT_HEIGHT : 0u);
    const layer_id id = AddLayer(root, origin, 1.0f, flags, 0, false, group, veil);
    // The veil has to go as well, or the window would stay dimmed with no panel left to close.
    if (id == 0) {
        delete root;
        RemoveLayer(veil, true, false);
        return 0;
    }
    InstallPanelSizeOutputs(id, widthOut, heightOut);
    Invalidate();
    return id;
}

void UIWindowBase::InstallPanelSizeOutputs(layer_id id, float* widthOut, float* heightOut)
{
    // The lock is tried only when there is an output to fill. If it is refused, the panel stays
    // open but the outputs are not written.
    if ((widthOut == nullptr && heightOut == nullptr) || !LockViewHierarchy())
        return;
    if (layer_info* layer = LayerByID(id); layer != nullptr) {
        // The two pointers are kept as they are and written at later size changes too, so the
        // caller's variables must live as long as the layer.
        layer->sizeCallback = [this, widthOut, heightOut](layer_id layerID) {
            const layer_info* sized = LayerByID(layerID);
            if (sized == nullptr || sized->root == nullptr)
                return;
            if (widthOut != nullptr)
                *widthOut = sized->root->Frame().Width();
            if (heightOut != nullptr)
                *heightOut = sized->root->Frame().Height();
        };
        // Reports the opening size at once, so the outputs need not wait for the first resize. It
        // is done under the same lock as the installation.
        NotifyLayerSize(layer);
    }
    UnlockViewHierarchy();
}

// --- text entry ------------------------------------------------------------------------------

layer_id UIWindowBase::OpenStandardModalTextEditingLayer2(const char* title, const char* text,
                                                          float width, PRect anchor, UISide side,
                                                          std::function<void(PString)> onDone)
{
    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    group->SetSizeLimits(100, 3000, 15, 1500, 0, 0);
    // A width of 0 or less selects the default width of ten units.
    auto* field = new UITextControl(width > 0 ? width : UIElement::Unit(10), nullptr, 0, 0x6E3);
    field->SetText(text != nullptr ? text : "");
    // Closes the panel that holds the field (the topmost modal one, unless
    // another opened above it meanwhile, which Enter here must not close).
    field->OnEnter([](UITextControl* control) {
        // Taken from the control at the time of the key press, because the field is created before
        // it belongs to a window.
        UIWindowBase* window = control->Window();
        if (window == nullptr)
            return;
        layer_id id = 0;
        if (window->LockViewHierarchy()) {
            id = window->LayerForElement(control);
            window->UnlockViewHierarchy();
        }
        if (id != 0)
            window->RemoveLayer(id, true, true);
    });
    group->AddElement(field);
    // Without a usable anchor the whole window takes its place, so a centred panel ends up in the
    // middle of it.
    if (!anchor.IsValid())
        anchor = Bounds();
    // There are no buttons: the panel closes by Enter or by a click outside. The minimums of -1
    // leave its size to the field and the title.
    const layer_id id =
        OpenStandardModalLayer(anchor, side, group, title, MODAL_NO_BUTTONS, 0, nullptr, true,
                               false, false, false, -1, -1, nullptr, nullptr);
    // After a refusal the group and its field are already deleted, so `field` must not be captured
    // or used beyond this point.
    if (id == 0 || !onDone)
        return id;
    if (LockViewHierarchy()) {
        if (layer_info* layer = LayerByID(id); layer != nullptr) {
            // The removal calls this once, before it deletes the elements.
            layer->closeCallback = [field, onDone = std::move(onDone)](layer_id) {
                // This hangs on the removal and not on Enter, so a click outside the panel also
                // delivers the text as it stands. The callback gets no sign of which of the two
                // closed the panel.
                onDone(field->String());
            };
        }
        UnlockViewHierarchy();
    }
    return id;
}
