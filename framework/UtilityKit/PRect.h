#pragma once

#include "framework/UtilityKit/PPoint.h"

#include <algorithm>
#include <cmath>

class PString;

// PRect: a rectangle of 32-bit float edges: element frames, clip rectangles,
// window frames. Half-open: a point is inside when left <= x < right and
// top <= y < bottom, and width = right - left (no +1).
//
// A rectangle is valid when right >= left and bottom >= top. The invalid
// rectangle (0, 0, -1, -1) is the "nothing" value: default construction gives
// it, and unions and intersections without a result return it. Edges holding
// NaN make a rectangle invalid.
//
// Operations named as verbs (OffsetBy, InsetBy, ...) change the rectangle and
// return it; the others return a new rectangle.
class PRect
{
public:
    float left;
    float top;
    float right;
    float bottom;

    constexpr PRect() : left(0.0f), top(0.0f), right(-1.0f), bottom(-1.0f) {}
    constexpr PRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    // The rectangle spanned by two corners, normalised.
    PRect(PPoint a, PPoint b)
        : left(std::min(a.x, b.x)), top(std::min(a.y, b.y)), right(std::max(a.x, b.x)),
          bottom(std::max(a.y, b.y))
    {
    }
    // The zero-size rectangle at the point.
    constexpr explicit PRect(const PPoint& p) : left(p.x), top(p.y), right(p.x), bottom(p.y) {}
    PRect& operator=(const PPoint& p)
    {
        *this = PRect(p);
        return *this;
    }

    PPoint LeftTop() const { return PPoint(left, top); }
    PPoint RightTop() const { return PPoint(right, top); }
    PPoint LeftBottom() const { return PPoint(left, bottom); }
    PPoint RightBottom() const { return PPoint(right, bottom); }
    PPoint TopCenter() const { return PPoint(MidX(), top); }
    PPoint BottomCenter() const { return PPoint(MidX(), bottom); }
    PPoint LeftCenter() const { return PPoint(left, MidY()); }
    PPoint RightCenter() const { return PPoint(right, MidY()); }
    PPoint Center() const { return PPoint(MidX(), MidY()); }

    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    PPoint Size() const { return PPoint(Width(), Height()); }
    // Truncated toward zero; values beyond the int range are clamped and NaN
    // gives 0, as the conversion would otherwise be undefined.
    int IntegerWidth() const;
    int IntegerHeight() const;
    // ceil(width) x ceil(height); 0 for an invalid rectangle, clamped to the
    // int range.
    int CountPixels() const;

    bool IsValid() const { return right >= left && bottom >= top; }
    bool IsValidAndNotEmpty() const { return right > left && bottom > top; }
    bool Contains(PPoint p) const
    {
        return left <= p.x && p.x < right && top <= p.y && p.y < bottom;
    }
    bool operator/(const PPoint& p) const { return Contains(p); }
    bool ContainsY(float y) const { return top <= y && y < bottom; }

    PString Dump() const;

    PRect& Normalize();
    PRect& OffsetTo(PPoint p) { return OffsetTo(p.x, p.y); }
    PRect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }
    PRect& OffsetBy(PPoint delta) { return OffsetBy(delta.x, delta.y); }
    PRect& OffsetBy(float dx, float dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    PRect& OffsetLeftBy(float amount)
    {
        left += amount;
        return *this;
    }
    PRect& ExtendToRightBy(float amount)
    {
        right += amount;
        return *this;
    }
    // Negative amounts enlarge.
    PRect& InsetBy(float dx, float dy)
    {
        left += dx;
        top += dy;
        right -= dx;
        bottom -= dy;
        return *this;
    }
    PRect& InsetBy(PPoint delta) { return InsetBy(delta.x, delta.y); }
    // Keeps the size; the offset inside `other` is rounded down.
    PRect& CenterIn(const PRect& other);
    // Centres, then scales about the centre so that the rectangle fills
    // `other` in one dimension and fits in the other, keeping its aspect
    // ratio. An empty rectangle is only centred.
    PRect& CenterInAndZoomToFit(const PRect& other);
    PRect& ZoomFromCenterBy(float factor);
    // Valid rectangles: left and top down, right and bottom up.
    PRect& Round();
    // `limits` holds (minimum width, maximum width, minimum height, maximum
    // height) in its (left, top, right, bottom). Minimums apply first, so a
    // maximum wins over a larger minimum. Invalid rectangles are unchanged.
    PRect& LimitMinMax(const PRect& limits);
    // Shifts without resizing; a rectangle larger than `bounds` ends aligned
    // with their left and top.
    PRect& MoveInsideOf(const PRect& bounds);

    PRect InsetByTmp(float dx, float dy) const { return PRect(*this).InsetBy(dx, dy); }
    PRect RightEdge(float w) const { return PRect(right - w, top, right, bottom); }
    PRect SetWidth(float w) const { return PRect(left, top, left + w, bottom); }
    PRect TopEdge(float h) const { return PRect(left, top, right, top + h); }
    PRect BottomEdge(float h) const { return PRect(left, bottom - h, right, bottom); }
    PRect UpperHalf() const { return PRect(left, top, right, MidY()); }
    PRect LowerHalf() const { return PRect(left, MidY(), right, bottom); }
    PRect SetLeftTo(float value) const { return PRect(value, top, right, bottom); }
    PRect SetTopTo(float value) const { return PRect(left, value, right, bottom); }
    PRect SetRightTo(float value) const { return PRect(left, top, value, bottom); }
    PRect SetBottomTo(float value) const { return PRect(left, top, right, value); }

    PRect operator+(const PPoint& delta) const { return PRect(*this).OffsetBy(delta); }
    // Union; the invalid rectangle when either side is invalid.
    PRect operator|(const PRect& other) const;
    // Extends to cover the point; an invalid rectangle becomes the point.
    PRect operator|(const PPoint& p) const;
    // Intersection when both are valid and overlap with a positive area
    // (touching edges do not); the invalid rectangle otherwise.
    PRect operator&(const PRect& other) const;
    // Valid rectangles compare by edges; all invalid rectangles are equal.
    bool operator==(const PRect& other) const;
    bool operator!=(const PRect& other) const { return !(*this == other); }

    // Clamps `p` in place into [left, right] x [top, bottom] (lower bounds
    // first, both inclusive) and returns it.
    PPoint& Limit(PPoint& p) const;
    // 0 inside; otherwise the distance to the nearest edge or corner.
    float Distance(PPoint p) const;

private:
    float MidX() const { return std::floor((left + right) * 0.5f); }
    float MidY() const { return std::floor((top + bottom) * 0.5f); }
};
