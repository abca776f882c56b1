#include "framework/UtilityKit/PPoint.h"

#include "framework/UtilityKit/PString.h"

#include <cmath>

namespace
{

// Nearest point of segment a-b to p, all in single precision: t is the
// projection of p onto the segment as a fraction of its length, clamped to
// the end points. A segment of zero length is its start point.
float SegmentDistance(float ax, float ay, float bx, float by, float px, float py, float& nearestX,
                      float& nearestY)
{
    const float dx = bx - ax;
    const float dy = by - ay;
    const float lengthSquared = dx * dx + dy * dy;
    if (lengthSquared == 0.0f) {
        nearestX = ax;
        nearestY = ay;
    } else {
        const float t = ((px - ax) * dx + (py - ay) * dy) / lengthSquared;
        if (t < 0.0f) {
            nearestX = ax;
            nearestY = ay;
        } else if (t > 1.0f) {
            nearestX = bx;
            nearestY = by;
        } else {
            nearestX = ax + t * dx;
            nearestY = ay + t * dy;
        }
    }
    const float ex = px - nearestX;
    const float ey = py - nearestY;
    return std::sqrt(ex * ex + ey * ey);
}

} // namespace

float PPoint::Distance(PPoint other) const
{
    const float dx = x - other.x;
    const float dy = y - other.y;
    return std::sqrt(dx * dx + dy * dy);
}

float PPoint::DistanceFromLineSegment(float x1, float y1, float x2, float y2, float* nearestX,
                                      float* nearestY) const
{
    return DistanceFromLineSegmentToPoint(x1, y1, x2, y2, x, y, nearestX, nearestY);
}

float PPoint::DistanceFromLineSegmentToPoint(float x1, float y1, float x2, float y2, float px,
                                             float py, float* nearestX, float* nearestY)
{
    float nx;
    float ny;
    const float distance = SegmentDistance(x1, y1, x2, y2, px, py, nx, ny);
    if (nearestX != nullptr)
        *nearestX = nx;
    if (nearestY != nullptr)
        *nearestY = ny;
    return distance;
}

float DistanceFromLineSegmentToPoint(Vec2 a, Vec2 b, Vec2 p, Vec2* nearest)
{
    float nx;
    float ny;
    const float distance = SegmentDistance(a.x, a.y, b.x, b.y, p.x, p.y, nx, ny);
    if (nearest != nullptr)
        *nearest = Vec2{nx, ny};
    return distance;
}

PString PPoint::Dump() const
{
    return PString();
}
