#pragma once

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>

// The anti-aliased curve of the LFO-shape icons, on a PBufferWindow in its
// drawing coordinates, within its clipping rectangle. Colours are plain ARGB
// (resolve colour tokens first, p_resolve_color): no input, however large,
// non-finite or inverted, makes it touch a pixel outside the clipping
// rectangle.
//
// Threads: the caller's; no shared state.

// One line segment from (x1, y1) to (x2, y2), in pixels.
struct line_def {
    float x1;
    float y1;
    float x2;
    float y2;
};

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
