#pragma once

#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"

#include <cstdint>

// Line primitives on a PBufferWindow, in its drawing coordinates (the pixel
// in column i covers i <= x < i + 1). Colours are plain 0xAARRGGBB (resolve
// colour tokens first). Nothing is drawn outside the buffer's clipping
// rectangle, whatever the coordinates: a line with a NaN or infinite
// coordinate draws nothing, and a line reaching far outside the clipping
// rectangle is walked only where it can touch it, so the work is bounded by
// the clipping rectangle, not by the line's length.
//
// The anti-aliased lines draw each pixel as a 1 x 1 rectangle fill
// (p_bufferfill_rectangle) in the caller's drawing mode, with the colour's
// red, green and blue and alpha trunc(coverage x 255); the colour's own alpha
// is not used. In mode 1 the coverage is the blend weight; in mode 0 it is
// written into the alpha channel.
//
// Threads: the caller's; no shared state.

// One-pixel line by Xiaolin Wu's method: each major position (x of a line at
// most 45 degrees steep, else y) spreads over the two pixels next to the
// line's minor coordinate; the two ends are weighted by how far the end
// reaches into its pixel.
void draw_antialiased_line(PBufferWindow* buffer, float x1, float y1, float x2, float y2,
                           std::uint32_t color, int mode);

// The same walk widened into a band of `width` pixels along the minor axis:
// a partly covered pixel on each side and width - 1 opaque ones between. The
// band runs from the minor coordinate - floor(width / 2) to that + width.
// Widths below 1 act as 1 and above 5 as 5. A segment one column wide
// (x2 - x1 exactly 1, |y2 - y1| <= 1), the segment of every sampled curve, is
// drawn as one column of at most three rectangles around the mean of y1 and
// y2, on the same rows as the band of a longer line. A segment of zero
// length (other than that one column) draws nothing.
void draw_antialiased_line_width(PBufferWindow* buffer, float x1, float y1, float x2, float y2,
                                 std::uint32_t color, int width, int mode);

// Clips the segment p1-p2 to r taken as closed (points on an edge are
// inside). False, with the points unchanged, when no part of the segment lies
// in r, r is inverted or a coordinate is not finite; otherwise true with p1
// and p2 moved onto the part inside r, keeping their order. A segment whose
// ends are within 1/4096 of each other, or whose x (or y) differ by no more
// than that, is treated as a point (or a vertical or horizontal segment at
// p1's x or y).
bool p_clip_line_against_rectangle(PRect r, PPoint* p1, PPoint* p2);

// Hard-edged one-pixel line from a to b: the pixels containing the ends (on
// 22.10 fixed point coordinates, truncated) and Bresenham's line between
// them, one pixel per column along a line at most 45 degrees steep (per row
// along a steeper one), in the row (column) nearest the straight line
// joining the two end pixels, a tie going to the larger. Both end pixels are
// always part of it, and a line and its reverse are the same. Only pixels
// within the buffer, its clipping rectangle and r, each taking the pixels it
// reaches into, are set; which pixels make the line does not depend on any
// of them, so drawing through any clipping rectangle sets exactly the whole
// line's pixels inside it, and the work is bounded by the buffer, not by
// the line's length. Ends beyond +-2^24 are first brought within it along
// the line. A non-finite r or coordinate draws nothing. Mode 0 writes the
// colour; mode 1 overlays it (colour channels (c x A + d x (256 - A)) >> 8,
// the pixel's alpha kept); other modes draw nothing.
void p_stroke_line(PBufferWindow& buffer, PRect r, PPoint a, PPoint b, int mode,
                   std::uint32_t color);
