#pragma once

#include "ui/elements/UIElement.h"

#include <cstdint>

class PBufferWindow;

// The side of a bubble that carries its arrow; any other value draws no
// arrow and insets nothing.
enum UISide : std::int32_t {
    UI_SIDE_LEFT = 0,
    UI_SIDE_TOP = 1,
    UI_SIDE_RIGHT = 2,
    UI_SIDE_BOTTOM = 3,
};

// UIBubbleLayer: a rounded panel with a triangular arrow on one side, the
// background of pop-up layers that point at something. The panel body is the
// frame less the arrow size on the arrow's side; the arrow reaches from the
// body's edge to the tip (ArrowOffset) and covers the body's edge where it
// joins. The layer code places the bubble so that the tip lies on its
// target, and slides the arrow along its side when it shifts the layer.
//
// The public settings have no setters: owners write them right after
// construction. Threads: as every element, under the window's view lock.
class UIBubbleLayer : public UIElement
{
public:
    UIBubbleLayer(PRect frame, const char* name, std::uint32_t color, int style);
    UIBubbleLayer(const char* name, std::uint32_t color, int style);
    UIBubbleLayer(std::uint32_t color, int style);
    // A gradient from `color1` (top or left) to `color2`.
    UIBubbleLayer(std::uint32_t color1, std::uint32_t color2, bool vertical, int style);
    ~UIBubbleLayer() override;

    std::uint32_t FillColor() const { return fFillColor; }
    void SetFillColor(std::uint32_t color) { fFillColor = color; }
    std::uint32_t SecondColor() const { return fSecondColor; }
    int Mode() const { return fMode; }

    // As UIRoundedBackground::DoSendMessageForClicks.
    UIFlags DoSendMessageForClicks(std::uint32_t code);

    // Stores the arrow's side, its place along the side (0 to 1) and how far
    // it reaches out; nothing is redrawn.
    void SetArrowPosition(UISide side, float offset, float size);
    UISide ArrowSide() const { return fArrowSide; }
    float ArrowOffsetFraction() const { return fArrowOffset; }
    float ArrowSize() const { return fArrowSize; }
    // The tip relative to the frame's left top; (0, 0) without an arrow.
    PPoint ArrowOffset() const;
    // Moves the tip by `dx` along a top or bottom side (`dy` along a left or
    // right side), the place held to the free length between the corners;
    // other sides are left alone.
    void SetArrowOffsetH(float dx);
    void SetArrowOffsetV(float dy);

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;

    int fCornerRadius = 6;
    // Plain ARGB, never a token.
    std::uint32_t fEdgeColor = 0xFF444444;
    int fEdgeWidth = 1;
    // 1 a plain edge in the edge colour, 2 a bevel, any other value none.
    int fEdgeStyle = 0;
    bool fResizeHandle = false;

private:
    // The new place for a tip at `position` along a side of `length`.
    float OffsetForTip(float position, float length) const;

    int fStyle;
    int fMode = 0;
    std::uint32_t fFillColor;
    std::uint32_t fSecondColor = 0;
    std::uint32_t fClickMessage = 0;
    UISide fArrowSide = UI_SIDE_TOP;
    float fArrowOffset = 0;
    float fArrowSize = 0;
};
