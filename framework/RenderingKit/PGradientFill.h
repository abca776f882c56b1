#pragma once

#include "framework/RenderingKit/PColorSpace.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"

#include <cstdint>

// Linear colour gradients: the two-point gradient of backgrounds, sliders,
// bubbles and buttons, the one-pixel colour bars of the timelines, a
// horizontal alpha ramp of one colour, horizontal and vertical gradients in
// HCL (polar Oklab), and a vertical ramp that fades the alpha already drawn.
// Colours are plain 0xAARRGGBB (resolve colour tokens first).
//
// Colour channels step in 16.16 fixed point: a channel v is held as
// v x 65536 and steps by (target - start) x 65536 divided by a whole number
// of pixels (truncating); the channel drawn is the whole part. Steps are
// counted in whole pixels from the pixel holding the gradient's start, so a
// clipped repaint draws the same pixels as the whole gradient, and every
// channel stays between its two end values.
//
// Nothing is drawn outside the buffer's clipping rectangle, whatever the
// coordinates. Functions returning a rectangle return the touched one in
// whole pixels, (0, 0, -1, -1) when nothing was drawn: for an empty,
// inverted or NaN rectangle, one outside the clipping rectangle, or gradient
// points that are not finite.
//
// Threads: the caller's; no shared state.

// The gradient from c1 at p1 to c2 at p2 over r. Points with equal x (p1 ==
// p2 among them) go to the vertical gradient, else points with equal y to the
// horizontal one. Otherwise each pixel centre gets t, its projection on p1 ->
// p2 (0 at p1, 1 at p2), and red, green and blue c1 + ((trunc(t x 65536) x
// (c2 - c1)) >> 16), clamped to c1 before p1 and c2 beyond p2. With c1's
// alpha below 255 that colour is overlaid by c1's alpha on the pixel, whose
// alpha stays (OverlayColor); otherwise it is written opaque. c2's alpha
// plays no part there.
PRect p_fill_gradient_rectangle_all_channels(PBufferWindow& buffer, PRect r, PPoint p1,
                                             std::uint32_t c1, PPoint p2, std::uint32_t c2);
// Along y only (the points' x are ignored), all four channels, from the upper
// point's colour to the lower point's. Rows above the pixel row holding the
// upper point take its colour; then one 16.16 step per row over
// n = trunc(distance of the points) steps (10 when they are less than a pixel
// apart; points of equal y count as one pixel apart); rows from the one
// holding the lower point on take its colour. Blends when c1's alpha is
// below 255, else writes (p_bufferfill_rectangle modes 1 and 0).
PRect p_fill_vertical_gradient_rectangle_all_channels(PBufferWindow& buffer, PRect r, PPoint p1,
                                                      std::uint32_t c1, PPoint p2,
                                                      std::uint32_t c2);
// The same along x, column by column.
PRect p_fill_horizontal_gradient_rectangle_all_channels(PBufferWindow& buffer, PRect r, PPoint p1,
                                                        std::uint32_t c1, PPoint p2,
                                                        std::uint32_t c2);

// One opaque row (x1, y, x2, y + 1): red, green and blue run from c1 at x1 in
// steps of (c2 - c1) / (trunc(x2) - trunc(x1)); the colours' alphas play no
// part. A row within one whole step (trunc(x2) == trunc(x1)) is c1 all along.
void draw_gradient_hline(PBufferWindow& buffer, float x1, float x2, float y, std::uint32_t c1,
                         std::uint32_t c2);
// One row of one colour whose alpha a runs from the low byte of alpha1 to
// that of alpha2, stepped as in draw_gradient_hline. Mode 1 mixes each colour
// channel as ((256 - a) x d + a x c) >> 8 and makes the pixel opaque; any
// other mode writes the colour with alpha a.
void draw_gradient_hline_with_alpha(PBufferWindow& buffer, float x1, float x2, float y,
                                    std::uint32_t color, std::uint32_t alpha1, std::uint32_t alpha2,
                                    int mode);
// draw_gradient_hline_with_alpha over every touched row of r, from r's left
// and right edges rounded to the nearest whole pixel.
PRect p_bufferfill_hgradient_rectangle(PBufferWindow& buffer, PRect r, int mode,
                                       std::uint32_t color, unsigned short alpha1,
                                       unsigned short alpha2);
// HCL gradients, written (not blended): all four components run linearly
// (the hue as a plain number, without wrapping) from c1 at r's first pixel
// column (row) by (c2 - c1) / r's width (height) per pixel.
PRect p_bufferfill_hgradient_rectangle(PBufferWindow& buffer, PRect r, ui_hcl_color c1,
                                       ui_hcl_color c2);
PRect p_bufferfill_vgradient_rectangle(PBufferWindow& buffer, PRect r, ui_hcl_color c1,
                                       ui_hcl_color c2);
// Scales the alpha of r's pixels by f / 256, f running in 16.16 steps of
// trunc(((alpha2 & 255) - (alpha1 & 255)) x 65536 / r's height) per row from
// the low byte of alpha1 at r's first row, and kept between the two; colours
// stay. Alike alphas of 255 still fade an opaque pixel to 254.
PRect p_bufferfill_vgradient_rectangle_alphaonly(PBufferWindow& buffer, PRect r,
                                                 unsigned short alpha1, unsigned short alpha2);
