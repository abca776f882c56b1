#pragma once

#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>

class PBufferWindow;

// UIRoundedBackground: a container background with rounded corners, a flat
// or gradient fill, an optional plain edge or bevel, a click message, a press
// callback, a resize grip and a window-frame mode (presses move the window,
// or resize it from the lower right corner).
//
// The corners are cut in the alpha channel: pixels outside the rounding get
// alpha 0, so the shape shows where the buffer is composited with its alpha
// (layers). The public settings have no setters: owners write them right
// after construction.
//
// Threads: as every element, under the window's view-hierarchy lock. Presses
// arrive on the window's input thread, where the window-frame loops block
// until the button is released.
class UIRoundedBackground : public UIElement
{
public:
    // Flat fill: `style` is the fill mode of p_bufferfill_rectangle.
    UIRoundedBackground(std::uint32_t color, int style);
    // A gradient from `color1` (top or left) to `color2` (bottom or right).
    UIRoundedBackground(std::uint32_t color1, std::uint32_t color2, bool vertical);
    ~UIRoundedBackground() override;

    std::uint32_t FillColor() const { return fFillColor; }
    void SetFillColor(std::uint32_t color) { fFillColor = color; }
    std::uint32_t SecondColor() const { return fSecondColor; }
    void SetSecondColor(std::uint32_t color) { fSecondColor = color; }
    // 0 flat, 1 vertical gradient, any other value horizontal gradient.
    int Mode() const { return fMode; }

    // Posts `code` to the window's looper, addressed to the element's
    // context, on every press (0: none); sets or clears
    // UI_REQUIRES_MOUSE_DOWN_EVENTS to match and returns the new flags.
    UIFlags DoSendMessageForClicks(std::uint32_t code);

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;

    int fCornerRadius = 6;
    // Plain ARGB, never a token.
    std::uint32_t fEdgeColor = 0xFF444444;
    float fEdgeWidth = 1;
    // 1 a plain edge in the edge colour, 2 a bevel, any other value none.
    int fEdgeStyle = 0;
    bool fResizeHandle = false;
    bool fWindowDrag = false;
    // Window pixels made fully transparent after painting, when valid.
    PRect fHole{0, 0, -1, -1};
    // Called first on every press with the point and the button mask.
    std::function<void(PPoint, int)> fPressCallback;

private:
    int fStyle;
    int fMode = 0;
    std::uint32_t fFillColor;
    std::uint32_t fSecondColor = 0;
    std::uint32_t fClickMessage = 0;
};

// The rounded body that the rounded background and the bubble layer share:
// fills `rect` (flat in `style`'s fill mode when `mode` is 0, else a gradient
// from `color1` to `color2`, vertical for mode 1, horizontal otherwise),
// cuts the corners of radius `radius` in the alpha channel and draws the
// edge: style 1 a plain edge of `edgeWidth` in `edgeColor` (blended), style
// 2 a bevel of `bevelWidth` in `light` (top, left) and `dark` (bottom,
// right). Colours are plain ARGB. The buffer's clipping rectangle is the same
// after the call.
void ui_render_rounded_body(PBufferWindow* buffer, PRect rect, int radius, int mode, int style,
                            std::uint32_t color1, std::uint32_t color2, int edgeStyle,
                            std::uint32_t edgeColor, float edgeWidth, float bevelWidth,
                            std::uint32_t light, std::uint32_t dark);
