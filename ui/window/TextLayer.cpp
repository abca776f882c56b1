/*
 * Shows a small text on a rounded background as a window layer and keeps its size and position in
 * step with the text. The constructor builds the tree, measures it, shifts the point by the anchor
 * and hands the tree to the window. Later changes first check that the layer still exists, since
 * the window may have deleted the tree.
 */
#include "ui/window/TextLayer.h"

#include "ui/containers/UIRoundedBackground.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <cmath>

namespace
{

// Topmost, passes closing clicks on, ignores the pointer.
constexpr std::uint32_t kTextLayerFlags = UIWindowBase::LAYER_TOPMOST |
                                          UIWindowBase::LAYER_PASS_CLOSING_CLICK |
                                          UIWindowBase::LAYER_IGNORES_MOUSE;

} // namespace

TextLayer::TextLayer(UIWindowBase* window, PPoint point, const char* text, std::uint32_t background,
                     PFont* font, std::uint32_t textColor, TextLayerLayout anchor, int cornerRadius,
                     std::uint32_t edgeColor, int edgeStyle, int margin)
    : fWindow(window), fAnchor(anchor)
{
    fBackground = new UIRoundedBackground(background, 0);
    fBackground->fCornerRadius = cornerRadius;
    fBackground->fEdgeColor = edgeColor;
    fBackground->fEdgeStyle = edgeStyle;
    fBackground->SetGroupKind(UI_GROUP_VERTICAL);
    const float m = float(margin);
    fBackground->SetInsideMargins(m, m, m + 2, m);
    fText = new UIString(text, font, textColor != 0 ? textColor : 0xFF000000, true);
    fBackground->AddElement(fText, -1, true);
    // Sizing comes before Anchored, which needs the final width and height.
    SizeBackground();
    const PRect frame = fBackground->Frame();
    point = Anchored(point, frame.Width(), frame.Height());
    if (fWindow != nullptr)
        fLayer = fWindow->AddLayer(fBackground, point, 1.0f, kTextLayerFlags, 0, false,
                                   fWindow->CurrentLayerGroup(), 0);
    if (fLayer == 0) {
        // Refused: the tree is still ours.
        delete fBackground;
        // With both pointers null and fLayer 0, IsLayerValid fails and later calls never reach the
        // deleted tree.
        fBackground = nullptr;
        fText = nullptr;
    }
}

TextLayer::~TextLayer()
{
    if (fWindow != nullptr && fLayer != 0)
        fWindow->RemoveLayer(fLayer, true, true);
}

void TextLayer::SizeBackground()
{
    // The order matters: the bottom-up pass yields the preferred size, the frame takes it, and the
    // top-down pass lays out the text within that frame.
    fBackground->CalculateLayoutBottomToTop();
    float w = 0, h = 0;
    fBackground->GetPreferredSize(&w, &h);
    fBackground->ResizeTo(w, h, true);
    fBackground->CalculateLayoutTopToBottom(fBackground->Frame().Width(),
                                            fBackground->Frame().Height());
}

// Turns the anchor point into the top left corner. For a 101 by 20 background at (200, 100),
// bottom centre gives x = 200 - 50 = 150 and y = 80; the floor keeps whole coordinates whole.
PPoint TextLayer::Anchored(PPoint point, float width, float height) const
{
    if (fAnchor == TEXT_LAYER_TOP_CENTER || fAnchor == TEXT_LAYER_BOTTOM_CENTER)
        point.x -= std::floor(width * 0.5f);
    if (fAnchor == TEXT_LAYER_BOTTOM_CENTER)
        point.y -= height;
    return point;
}

bool TextLayer::IsLayerValid()
{
    return fWindow != nullptr && fLayer != 0 && fWindow->IsLayerValid(fLayer);
}

void TextLayer::SetText(const char* text, std::uint32_t background, std::uint32_t textColor)
{
    if (fWindow == nullptr)
        return;
    const bool locked = fWindow->LockViewHierarchy();
    if (IsLayerValid()) {
        fText->SetText(text, true);
        if (background != 0 && background != fBackground->FillColor()) {
            fBackground->SetFillColor(background);
            fBackground->Invalidate(false);
        }
        if (textColor != 0)
            fText->SetColor(textColor);
        // New text may need another size, so the tree is laid out again before the layer takes its
        // frame. Anchored is not run here; SetPos applies the anchor to the new size.
        SizeBackground();
        fWindow->ResizeLayer(fLayer, fBackground->Frame().Width(), fBackground->Frame().Height());
    }
    // Only a lock obtained above is given back.
    if (locked)
        fWindow->UnlockViewHierarchy();
}

void TextLayer::SetTextColor(std::uint32_t color)
{
    if (color != 0 && IsLayerValid())
        fText->SetColor(color);
}

void TextLayer::SetPos(PPoint point)
{
    if (!IsLayerValid())
        return;
    float w = 0, h = 0;
    fBackground->GetPreferredSize(&w, &h);
    fWindow->MoveLayer(fLayer, Anchored(point, w, h));
}
