#pragma once

// The walk shared by the anti-aliased lines (PLineDrawing.cpp), open to its
// tests so they can see how many positions a line is walked over. Not for
// other callers.

#include "framework/UtilityKit/PBufferWindow.h"

namespace p_line_drawing_private
{

// Pixels a band may reach from the line's minor coordinate (two above, three
// below at width 5, plus the row of the floor) or from an end's major
// coordinate (rounding to the nearest column).
inline constexpr double kLineReach = 4.0;

// One line set up for walking along its major axis (x when |dy| <= |dx|,
// else y), from the end with the smaller major coordinate. Positions are
// whole major coordinates; the minor coordinate at position m is
// yend + gradient x (m - xend), computed afresh at every position rather
// than summed, so a walk may start anywhere along the line.
struct LineWalk {
    bool steep = false; // y is the major axis
    double gradient = 0;
    double xend = 0; // first end: major position, minor coordinate, weight
    double yend = 0;
    double xgap = 0;
    double xend2 = 0; // second end
    double yend2 = 0;
    double xgap2 = 0;
    bool drawFirst = false; // the end can touch the clipping rectangle
    bool drawSecond = false;
    // The positions strictly between the ends that can touch the clipping
    // rectangle; none when bodyFirst > bodyLast. Never more than the
    // clipping rectangle's major extent + 2 x kLineReach + 3 (the rounding of
    // fractional edges).
    long long bodyFirst = 0;
    long long bodyLast = -1;
};

// False when the line draws nothing: a coordinate not finite, both ends
// beyond the same edge of the clipping rectangle grown by kLineReach, or a
// clipping rectangle that is empty or beyond +-2^24.
bool PlanLineWalk(const PBufferWindow& buffer, float x1, float y1, float x2, float y2,
                  LineWalk* walk);

} // namespace p_line_drawing_private
