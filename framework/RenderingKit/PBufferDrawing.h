#pragma once

#include "framework/RenderingKit/PBufferWindow.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>

// Drawing primitives on a PBufferWindow. Colours are plain ARGB (alpha in the
// top byte); resolve colour tokens first (p_resolve_color). Every primitive
// clips to the window: no input, however large, non-finite or inverted, makes
// it touch a pixel outside 0 <= x < width, 0 <= y < height.
//
// Modes: 0 writes opaquely (the colour's alpha is not used for blending);
// 1 blends the colour over the pixels by its alpha ("source over"). Other
// values act as 0.
//
// Threads: the caller's; no shared state.

inline constexpr int kDrawModeOpaque = 0;
inline constexpr int kDrawModeBlend = 1;

// One line segment from (x1, y1) to (x2, y2), in pixels.
struct line_def {
    float x1;
    float y1;
    float x2;
    float y2;
};

// Fills the pixels whose top-left corner lies in the (half-open) rectangle:
// columns ceil(left) to ceil(right) - 1, rows likewise, clipped to the window.
// Mode 0 stores the colour as it is, alpha included. A null window, an
// invalid rectangle or NaN edges fill nothing.
void p_bufferfill_rectangle(PBufferWindow* window, PRect const& rect, int mode,
                            std::uint32_t color);

// Draws the segments as one anti-aliased curve of the given width: a pixel's
// coverage is width / 2 + 0.5 minus the distance from its centre to the
// nearest segment, clamped to 0..1, so a joint of two segments is not blended
// twice. The segments are expected in x order (each starting where the last
// ended) but any order draws correctly. Segments with a non-finite coordinate
// are skipped; a width below 0 or NaN counts as 0 (a hairline of half a
// pixel's reach on either side). Mode 0 takes the colour as opaque and mixes
// by coverage; mode 1 mixes by coverage times the colour's alpha.
void RenderCurveWithAntialiasing_XOrdered(PBufferWindow* window, TArray<line_def> const& segments,
                                          float width, std::uint32_t color, int mode);
