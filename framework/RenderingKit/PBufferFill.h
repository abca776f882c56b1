#pragma once

#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PRect.h"

#include <cstdint>

// The basic filled primitives: rectangles, frames, hatches and plots, in a
// buffer's drawing coordinates. Colours are plain 0xAARRGGBB (resolve colour
// tokens first); nothing is drawn outside the buffer's clipping rectangle,
// whatever the coordinates (huge, infinite, NaN or inverted ones included).
//
// Drawing modes: 0 writes the colour, alpha included; 1 blends it by its own
// alpha; 2 replaces only the alpha byte; 3 scales only the alpha byte by the
// colour's alpha; any other value draws nothing. The plots and the hatch know
// only modes 0 and 1.
//
// Threads: the caller's; no shared state.

inline constexpr int kDrawModeOpaque = 0;
inline constexpr int kDrawModeBlend = 1;
inline constexpr int kDrawModeAlphaOnly = 2;
inline constexpr int kDrawModeMultiplyAlpha = 3;

// Fills every pixel that r covers even partly (low edges rounded down, high
// edges up), within the clipping rectangle. Returns the touched rectangle in
// whole pixels, (0, 0, -1, -1) when nothing was touched; a mode that draws
// nothing still returns what it would have touched.
PRect p_bufferfill_rectangle(PBufferWindow* buffer, PRect r, int mode, std::uint32_t color);
// The one-pixel frame just inside r: top row, left and right columns between
// them, bottom row. A frame one pixel high or wide gets that row or column
// twice, which shows in mode 1.
void p_bufferfill_border(PBufferWindow* buffer, PRect r, int mode, std::uint32_t color);
// Diagonal stripes running from bottom-left to top-right over r: every eighth
// diagonal, or with `dense` three adjacent diagonals of every sixteen. The
// pattern is anchored at r's top-left corner, so a clipped repaint continues
// the stripes of the whole rectangle. Modes 0 and 1.
void p_bufferfill_hatch(PBufferWindow* buffer, PRect r, int mode, std::uint32_t color, bool dense);
// The pixel containing (x, y) when the clipping rectangle holds the point.
// Modes 0 and 1.
void p_plot(PBufferWindow* buffer, float x, float y, int mode, std::uint32_t color);
// Spreads a point over the pixels containing (x, floor(y)) and
// (x, floor(y) + 1): the colour's red, green and blue with alpha
// 255 - a and a, a = trunc(fraction of y x 255); the colour's own alpha is
// not used. Each pixel is clipped on its own. Modes 0 and 1.
void p_plot_antialias_y(PBufferWindow* buffer, float x, float y, int mode, std::uint32_t color);
// The same across (floor(x), y) and (floor(x) + 1, y) by the fraction of x.
void p_plot_antialias_x(PBufferWindow* buffer, float x, float y, int mode, std::uint32_t color);
// Scales the alpha byte of n pixels by the colour's alpha A:
// floor(alpha x A / 256); the colour bytes stay. Null pixels or n <= 0 do
// nothing. Note the order: pixels, colour, count.
void p_fill_scanline_multiply_alpha_only(std::uint32_t* pixels, std::uint32_t color, int n);
