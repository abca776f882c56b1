#pragma once

#include "framework/UtilityKit/PBufferWindow.h"

#include <cstdint>

// Anti-aliased discs, rings and disc-shaped alpha masks on a PBufferWindow,
// in its drawing coordinates: the rounded corners of rounded rectangles and
// bubbles, rings with colour gradients, image corners cut to a disc, shaded
// balls and angular sweeps. Colours are plain 0xAARRGGBB (resolve colour
// tokens first); drawing modes are those of PBufferFill.h.
//
// A pixel is judged by its centre (column + 0.5, row + 0.5): d is its
// distance from the circle's centre in single precision, and the coverage of
// a fraction k is trunc(k x 255), 0 for k <= 0 and 255 for k >= 1, so the
// edge fades linearly over one pixel.
//
// No input, however large, non-finite or negative, makes these write outside
// the clipping rectangle, and the pixel loops never reach beyond it: a huge
// radius costs no more than the clipping rectangle's pixels. A NaN centre or
// radius draws no circle.
//
// Threads: the caller's; no shared state.

// Gradient kinds of render_filled_circle_with_options: the position of a
// pixel along which the colour runs from colour 1 (at g1 and before) to
// colour 2 (at g2 and after).
inline constexpr int kCircleGradientNone = 0;
inline constexpr int kCircleGradientVertical = 1;     // py
inline constexpr int kCircleGradientHorizontal = 2;   // px
inline constexpr int kCircleGradientDiagonal = 3;     // py + px
inline constexpr int kCircleGradientAntiDiagonal = 4; // px - py

// The bounds of the circle are the pixels from floor(c - radius - 1) up to,
// not including, floor(c + radius + 1) on each axis, within the frame, and
// within the clipping rectangle when clipToClippingRectangle is set (without
// it each pixel is still clipped, so the result is the same but for pixels
// that a fractional clipping rectangle covers only partly).
//
// ringWidth >= 0 draws a ring of that width inside the radius: its outer edge
// fades over [radius - 0.5, radius + 0.5], its inner edge over
// [radius - ringWidth - 0.5, radius - ringWidth + 0.5]. Ring pixels take the
// main colour with their coverage times its alpha (gradient kind 0), the
// gradient colour with their coverage times colour 1's alpha (kinds 1 to 4),
// or the main colour with the bare coverage as alpha (any other kind), drawn
// in `mode`. Pixels outside the ring are cleared to 0 in every mode but 1;
// pixels of the hole are cleared to 0 when clearInside is set. In mode 0
// without clearInside the inner fade is blended (not written) so the hole
// keeps what was under it.
//
// ringWidth < 0 (or NaN) draws a filled disc, ignoring the gradient and
// clearInside: mode 1 blends the colour with the edge coverage times its
// alpha; mode 0 writes its red, green and blue with the coverage as alpha and
// writes 0 around the disc; any other mode fills with black of the coverage
// as alpha in that mode (mode 2 sets an image's alpha to the disc, mode 3
// multiplies it, so an image corner takes the shape of the disc).
//
// Gradient positions that coincide or are inverted (g2 <= g1), or that are
// not finite, make a step at g1: colour 1 before it, colour 2 from it on.
void render_filled_circle_with_options(PBufferWindow* buffer, bool clipToClippingRectangle,
                                       float cx, float cy, float radius, float ringWidth,
                                       std::uint32_t colour, int mode, int gradientKind, float g1,
                                       std::uint32_t colour1, float g2, std::uint32_t colour2,
                                       bool clearInside);

// A disc blended in the colours already in the buffer, so that a rounded
// corner matches the fill drawn before it: each row takes the red, green and
// blue of the pixel at (cx, top of the row), or at (cx - 1, top of the row)
// when side is negative, with alpha 255 inside and the edge coverage at the
// rim. Only the sign of side matters. Same bounds as the disc above.
void render_filled_circle_with_options_copy_colours(PBufferWindow* buffer,
                                                    bool clipToClippingRectangle, float cx,
                                                    float cy, float radius, float side);

// A plain or shaded ball blended in the colour's red, green and blue (its
// alpha is ignored). The sample points are (cx - radius - 1 + i,
// cy - radius - 1 + j) while below (cx + radius + 1, cy + radius + 1), each
// drawn into the pixel that contains it; the rim fades as
// 255 - coverage of (d - (radius - 0.5)). Shading lightens towards a
// highlight at (cx - 0.3 radius, cy - 0.3 radius) and darkens beyond one
// radius from it. A non-finite centre or radius draws nothing.
void render_filled_circle(PBufferWindow* buffer, float cx, float cy, float radius,
                          std::uint32_t colour, bool shaded);

// Writes every pixel of the frame (or of the clipping rectangle when the flag
// is set; either way only inside the clipping rectangle): pixels whose angle
// around (cx, cy) (atan2 of the centre's offset in [0, 2 pi), growing
// clockwise on screen) lies in [endAngle - span, endAngle), or in that
// interval shifted by 2 pi, get each channel of colour plus t times its
// slope, clamped to 0..255, with t = endAngle - angle in [0, 2 pi); all
// others get otherColour. A span of 0 or less, a NaN angle or a NaN centre
// puts no pixel in the sweep.
void render_filled_circle_make_transparent_between_angles(
    PBufferWindow* buffer, bool clipToClippingRectangle, float cx, float cy, float span,
    float endAngle, std::uint32_t colour, std::uint32_t otherColour, float redSlope,
    float greenSlope, float blueSlope, float alphaSlope);
