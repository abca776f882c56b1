#pragma once

#include "ui/elements/UIElement.h"

#include <cstdint>

// UIRoundedBackground: the plain container behind bubbles, panels and
// floating texts. Its owners write the settings below directly after
// construction. This is the toolkit's minimal form: it fills its frame with
// the fill colour; corners, edges, gradients, the resize handle and window
// dragging belong to the container library that draws them.
//
// Threads: as every element, under the window's view-hierarchy lock.
class UIRoundedBackground : public UIElement
{
public:
    // `style` is the fill mode (0 writes the colour, 1 blends it).
    UIRoundedBackground(std::uint32_t color, int style);

    std::uint32_t FillColor() const { return fFillColor; }
    void SetFillColor(std::uint32_t color) { fFillColor = color; }

    void Render(PBufferWindow* buffer) override;

    int fCornerRadius = 6;
    std::uint32_t fEdgeColor = 0xFF444444;
    int fEdgeWidth = 1;
    // 0 none, 1 a plain line in the edge colour, 2 a bevel.
    int fEdgeStyle = 1;
    bool fResizeHandle = false;
    bool fWindowDrag = false;

private:
    std::uint32_t fFillColor;
    int fStyle;
};
