#pragma once

#include "ui/elements/UIElement.h"

#include <cstdint>

class UIWindowBase;

// UIBackground: a rectangle in one colour (token or ARGB), a two-colour
// gradient, or a colour with a one-pixel line along its bottom edge;
// optionally hatched, and optionally carrying the grip with which the user
// resizes (or, as a window frame, also moves) the window it fills. It is an
// ordinary container: its children lay out and draw themselves.
//
// The hatch colour and the two flags are public fields written right after
// construction. A user that turns the resize corner on also adds
// UI_REQUIRES_MOUSE_DOWN_EVENTS, so that presses reach the background.
//
// Threads: Render under the window's view-hierarchy lock on the rendering
// thread; MouseDown on the window's input thread, where the resize and move
// loops hold that thread until the button is released.
class UIBackground : public UIElement
{
public:
    // Modes: what is painted.
    static constexpr int kModeFlat = 0;
    static constexpr int kModeVerticalGradient = 1;
    static constexpr int kModeHorizontalGradient = 2;
    static constexpr int kModeBottomLine = 3;
    // The second colour that asks for a bottom line derived from the main one.
    static constexpr std::uint32_t kDerivedLineColor = 1;
    // The side of the square in the lower right corner that resizes.
    static constexpr float kCornerSize = 16;

    // Flat; `style` is the fill mode of p_bufferfill_rectangle (0 write,
    // 1 blend, 2 alpha only, 3 scale alpha).
    UIBackground(unsigned int color, int style);
    // A gradient top to bottom (vertical) or left to right.
    UIBackground(unsigned int color1, unsigned int color2, bool vertical);
    ~UIBackground() override;

    // Mode 3 with `color` as the line's colour; returns this background.
    UIBackground* SetBottomLineColor(unsigned int color);

    int Style() const { return fStyle; }
    int Mode() const { return fMode; }
    std::uint32_t Color() const { return fColor; }
    std::uint32_t SecondColor() const { return fSecondColor; }

    // The colour of the bottom line derived from a resolved main colour: its
    // hue at saturation 150 and value 255, green capped at 230, its alpha.
    static std::uint32_t DerivedLineColor(std::uint32_t mainColor);

    // Whether a press at `point` (window pixels) resizes the window.
    bool IsInResizeCorner(PPoint point) const;

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;

    // Sets the mouse cursor shape (0 arrow, 3 resize all, 6 hand) for the
    // loops; UICursor::SetTo unless replaced. Tests replace it to observe.
    using CursorSetter = void (*)(int shape, UIWindowBase* window);
    static void SetCursorSetter(CursorSetter setter);

    std::uint32_t fHatchColor = 0; // plain ARGB; 0 no hatching
    bool fWindowFrame = false;
    bool fResizeCorner = false;

private:
    void ResizeLoop(UIWindowBase* window, PPoint press);
    void MoveLoop(UIWindowBase* window, PPoint press);

    int fStyle;
    int fMode;
    std::uint32_t fColor;
    std::uint32_t fSecondColor;
};
