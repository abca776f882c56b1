/*
 * Holds the larger operations of a float rectangle: conversion of sizes to int, fitting, limiting
 * and moving in place, union, intersection, equality and distance to a point. Much of it tests
 * IsValid first, because negative sizes or NaN edges would otherwise give results that look
 * usable. CenterInAndZoomToFit builds on CenterIn and ZoomFromCenterBy, and the int conversions
 * share TruncateToInt.
 */
#include "framework/UtilityKit/PRect.h"

#include "framework/UtilityKit/PString.h"

#include <climits>
#include <cmath>
#include <utility>

namespace
{

// float -> int is undefined outside the int range, and frames can come from
// stored records.
int TruncateToInt(double value)
{
    // NaN compares false with both limits below, so without this test it would reach the cast.
    if (std::isnan(value))
        return 0;
    // The comparison is made in double, which holds INT_MAX exactly; as a float it would round up
    // to 2^31.
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

int PRect::IntegerWidth() const
{
    return TruncateToInt(Width());
}

int PRect::IntegerHeight() const
{
    return TruncateToInt(Height());
}

int PRect::CountPixels() const
{
    // An invalid rectangle has no pixels; without this check its negative
    // sizes would multiply into a positive or negative pixel count.
    if (!IsValid())
        return 0;
    // Each side is rounded up before multiplying, so 10.2 x 4.5 counts as 11 x 5 = 55. The product
    // is formed in double, where it cannot overflow as an int would.
    return TruncateToInt(std::ceil(double(Width())) * std::ceil(double(Height())));
}

PString PRect::Dump() const
{
    return PString();
}

PRect& PRect::Normalize()
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    return *this;
}

PRect& PRect::CenterIn(const PRect& other)
{
    // The size is taken before the edges are overwritten. A width of 10 centred in 0..25 gets left
    // = floor(7.5) = 7 and right = 17.
    const float width = Width();
    const float height = Height();
    left = other.left + std::floor((other.Width() - width) * 0.5f);
    top = other.top + std::floor((other.Height() - height) * 0.5f);
    right = left + width;
    bottom = top + height;
    return *this;
}

PRect& PRect::CenterInAndZoomToFit(const PRect& other)
{
    CenterIn(other);
    const float width = Width();
    const float height = Height();
    // An empty rectangle has no aspect ratio to keep; scaling it would divide
    // by zero and fill the edges with infinities.
    if (!(width > 0.0f && height > 0.0f && other.Height() > 0.0f))
        return *this;
    // The smaller of the two scale factors is chosen, so neither side overshoots. For 100 x 50 in
    // 50 x 50, the ratio 1 is below 2, so the factor is 50 / 100 and the result is 50 x 25.
    const float factor = other.Width() / other.Height() < width / height ? other.Width() / width
                                                                         : other.Height() / height;
    return ZoomFromCenterBy(factor);
}

PRect& PRect::ZoomFromCenterBy(float factor)
{
    // The exact centre is used here, not MidX and MidY, whose rounding down would make the edges
    // move by unequal amounts.
    const float cx = (left + right) * 0.5f;
    const float cy = (top + bottom) * 0.5f;
    left = cx + (left - cx) * factor;
    right = cx + (right - cx) * factor;
    top = cy + (top - cy) * factor;
    bottom = cy + (bottom - cy) * factor;
    return *this;
}

PRect& PRect::Round()
{
    // Rounding outward could turn an invalid rectangle into a valid one: left 0.5 and right 0.2
    // would become 0 and 1.
    if (!IsValid())
        return *this;
    left = std::floor(left);
    top = std::floor(top);
    right = std::ceil(right);
    bottom = std::ceil(bottom);
    return *this;
}

PRect& PRect::LimitMinMax(const PRect& limits)
{
    if (!IsValid())
        return *this;
    const float minWidth = limits.left;
    const float maxWidth = limits.top;
    const float minHeight = limits.right;
    const float maxHeight = limits.bottom;
    if (Width() < minWidth)
        right = left + minWidth;
    if (Height() < minHeight)
        bottom = top + minHeight;
    // Width() is computed afresh after the minimum was applied: with minimum 50 and maximum 30, a
    // width of 40 grows to 50 and then ends at 30.
    if (Width() > maxWidth)
        right = left + maxWidth;
    if (Height() > maxHeight)
        bottom = top + maxHeight;
    return *this;
}

PRect& PRect::MoveInsideOf(const PRect& bounds)
{
    // The right edge is handled before the left, so the left wins when both cannot fit. In bounds
    // 0..100, a span 50..200 first moves to -50..100 and then to 0..150.
    if (right > bounds.right)
        OffsetBy(bounds.right - right, 0.0f);
    if (left < bounds.left)
        OffsetBy(bounds.left - left, 0.0f);
    if (bottom > bounds.bottom)
        OffsetBy(0.0f, bounds.bottom - bottom);
    if (top < bounds.top)
        OffsetBy(0.0f, bounds.top - top);
    return *this;
}

PRect PRect::operator|(const PRect& other) const
{
    // An invalid side is not skipped, so a union gathered from a default PRect stays invalid;
    // start from a valid rectangle.
    if (!IsValid() || !other.IsValid())
        return PRect();
    return PRect(std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                 std::max(bottom, other.bottom));
}

PRect PRect::operator|(const PPoint& p) const
{
    // Unlike the union of rectangles, this can gather points starting from a default PRect.
    if (!IsValid())
        return PRect(p);
    return PRect(std::min(left, p.x), std::min(top, p.y), std::max(right, p.x),
                 std::max(bottom, p.y));
}

PRect PRect::operator&(const PRect& other) const
{
    if (!IsValid() || !other.IsValid())
        return PRect();
    if (!(right > other.left && left < other.right && bottom > other.top && top < other.bottom))
        return PRect();
    return PRect(std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                 std::min(bottom, other.bottom));
}

bool PRect::operator==(const PRect& other) const
{
    // Validity is compared before the edges, because a rectangle with NaN edges would otherwise
    // differ even from itself.
    const bool valid = IsValid();
    if (valid != other.IsValid())
        return false;
    if (!valid)
        return true;
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
}

PPoint& PRect::Limit(PPoint& p) const
{
    // The upper bounds are applied last, so if left > right, an ordinary x ends at right.
    if (p.x < left)
        p.x = left;
    if (p.y < top)
        p.y = top;
    if (p.x > right)
        p.x = right;
    if (p.y > bottom)
        p.y = bottom;
    return p;
}

float PRect::Distance(PPoint p) const
{
    // A point on the right or bottom edge is not contained, but the cases below still give 0 when
    // it lies along that edge.
    if (Contains(p))
        return 0.0f;
    // Outside to the left or right: the corner when the point is also above
    // or below, otherwise the horizontal gap.
    if (p.x < left || p.x >= right) {
        const float edgeX = p.x < left ? left : right;
        if (p.y < top)
            return p.Distance(PPoint(edgeX, top));
        if (p.y >= bottom)
            return p.Distance(PPoint(edgeX, bottom));
        return std::fabs(p.x - edgeX);
    }
    // Here x lies within the span and Contains has failed, so for ordinary numbers the point is
    // straight above or below and the vertical gap is the distance.
    if (p.y < top)
        return top - p.y;
    return p.y - bottom;
}
