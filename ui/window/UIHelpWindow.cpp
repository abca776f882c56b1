/*
 * Builds a help bubble as a window layer, fades it in, and later moves or closes it through the
 * layer's id. The constructor chooses colours, fills and measures the bubble, fits it into the
 * window's bounds and hands it to the window, which owns the tree once it accepts the layer. A
 * zero id means there is no bubble, and both later operations check for it first.
 */
#include "ui/window/UIHelpWindow.h"

#include "framework/RenderingKit/PColorSpace.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIRoundedBackground.h"
#include "ui/elements/UIElement.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

namespace
{

// Kept inside the window: pushed back from the right and bottom edges, and
// never left of or above it (a bubble larger than the window hangs out on
// the right and bottom).
PPoint PlaceInside(PPoint position, float width, float height, const PRect& bounds)
{
    if (position.x + width > bounds.Width())
        position.x = bounds.Width() - width;
    if (position.y + height > bounds.Height())
        position.y = bounds.Height() - height;
    // Must follow the right and bottom corrections, which can go negative: a bubble 500 wide in a
    // window 400 wide gets x = -100 above, then 0 here.
    if (position.x < 0)
        position.x = 0;
    if (position.y < 0)
        position.y = 0;
    return position;
}

constexpr std::uint32_t kBackgroundEntry = 0xFD0000; // its alpha is the bubble's opacity
constexpr std::uint32_t kTextEntry = 0xFE0000;
constexpr std::uint32_t kEdgeColor = 0x80FFFFFF;
constexpr int kCornerRadius = 6;
constexpr int kBevelEdge = 2;
// Hit-testing skips a layer that ignores the mouse, so presses and hovering reach whatever lies
// under the bubble.
constexpr std::uint32_t kLayerFlags = UIWindowBase::LAYER_IGNORES_MOUSE |
                                      UIWindowBase::LAYER_PASS_CLOSING_CLICK |
                                      UIWindowBase::LAYER_ABOVE_NORMAL;

} // namespace

UIHelpWindow::UIHelpWindow(UIWindowBase* window, PPoint position, const char* text,
                           UIElement* content)
    : fWindow(window)
{
    if (fWindow == nullptr)
        return;
    std::uint32_t background = kDefaultBackground;
    std::uint32_t textColor = kDefaultText;
    float opacity = 1;
    if (ui_color_manager != nullptr) {
        const std::uint32_t entry = ui_color_manager->GetRGBColor(kBackgroundEntry);
        // The entry's alpha goes to the layer's opacity instead, so the fill is made opaque to
        // keep it from being applied twice. An alpha of 0xCC gives 204 / 255 = 0.8.
        background = entry | 0xFF000000u;
        opacity = float(entry >> 24) / 255.0f;
        textColor = ui_color_manager->GetRGBColor(kTextEntry);
    }

    // Slightly lighter at the top than at the bottom.
    auto* bubble = new UIRoundedBackground(OverlayColor(background, 0x20FFFFFF), background, true);
    bubble->fCornerRadius = kCornerRadius;
    bubble->fEdgeColor = kEdgeColor;
    bubble->fEdgeStyle = kBevelEdge;
    bubble->SetGroupKind(UI_GROUP_VERTICAL);
    if (text != nullptr && text[0] != '\0') {
        bubble->AddElement(new UIString(text, nullptr, textColor, true));
        const float margin = UIElement::Unit(0.8f);
        // Only the text gets margins; a content element is added without them.
        bubble->SetInsideMargins(margin, margin, margin, margin);
    } else if (content != nullptr && content->Parent() == nullptr) {
        // Content that already has a parent is left alone, and the bubble then stays empty.
        fTookContent = bubble->AddElement(content) != nullptr;
    }

    // Sizes are gathered from the children up before the preferred size is read; the second pass
    // then lays the children out in the size actually given.
    bubble->CalculateLayoutBottomToTop();
    float width = 0, height = 0;
    bubble->GetPreferredSize(&width, &height);
    bubble->ResizeTo(width, height, false);
    bubble->CalculateLayoutTopToBottom(bubble->Frame().Width(), bubble->Frame().Height());
    width = bubble->Frame().Width();
    height = bubble->Frame().Height();

    position = PlaceInside(position, width, height, fWindow->Bounds());
    fPosition = position;

    fLayer = fWindow->AddLayer(bubble, position, 0, kLayerFlags, 0, false,
                               fWindow->CurrentLayerGroup(), 0);
    if (fLayer == 0) {
        delete bubble; // the window refused it, and with it the content
        return;
    }
    PRect frame;
    if (fWindow->LockViewHierarchy()) {
        UIElement* root = fWindow->LayerInfo(fLayer, nullptr, nullptr, nullptr, nullptr);
        if (root != nullptr)
            frame = root->Frame();
        fWindow->UnlockViewHierarchy();
    }
    // The same frame is passed twice, so only the opacity changes, from 0 to the bubble's own.
    fWindow->AnimateLayer(fLayer, kFadeTime, true, 0, opacity, false, false, frame, frame, false,
                          false, true);
}

void UIHelpWindow::Quit(bool immediately)
{
    if (fLayer == 0 || fWindow == nullptr)
        return;
    const layer_id layer = fLayer;
    // Cleared before the removal, which can run a close callback, so a repeated Quit finds nothing
    // to close.
    fLayer = 0;
    if (immediately) {
        fWindow->RemoveLayer(layer, true, true);
        return;
    }
    if (!fWindow->LockViewHierarchy())
        return;
    float opacity = 0;
    // Starting from the current opacity avoids a jump when the bubble is closed halfway through
    // its fade in.
    UIElement* root = fWindow->LayerInfo(layer, nullptr, &opacity, nullptr, nullptr);
    if (root != nullptr) {
        const PRect frame = root->Frame();
        fWindow->AnimateLayer(layer, kFadeTime, true, opacity, 0, false, false, frame, frame, true,
                              true, true);
    }
    fWindow->UnlockViewHierarchy();
}

bool UIHelpWindow::KeepInsideWindow()
{
    if (fLayer == 0 || fWindow == nullptr)
        return true;
    UIElement* root = fWindow->LayerInfo(fLayer, nullptr, nullptr, nullptr, nullptr);
    if (root == nullptr)
        return true;
    const PRect frame = root->Frame();
    const PRect bounds = fWindow->Bounds();
    if (frame.Width() > bounds.Width() || frame.Height() > bounds.Height())
        return false;
    // Starts from the present corner, not the wished one: a bubble 100 wide at x = 300 moves to
    // 250 when the window shrinks to 350, and stays there if it widens again.
    fPosition = PlaceInside(frame.LeftTop(), frame.Width(), frame.Height(), bounds);
    fWindow->MoveLayer(fLayer, fPosition);
    return true;
}
