#pragma once

#include <cmath>

class PString;

// Argument type of the free segment-distance function.
struct Vec2 {
    float x;
    float y;
};

// PPoint: a coordinate pair of 32-bit floats (element positions, curve points,
// pixel positions). A plain value; the fields are public like the edges of
// PRect.
class PPoint
{
public:
    float x;
    float y;

    constexpr PPoint() : x(0.0f), y(0.0f) {}
    constexpr PPoint(float px, float py) : x(px), y(py) {}

    // Rounds both coordinates down, in place.
    PPoint& Round()
    {
        x = std::floor(x);
        y = std::floor(y);
        return *this;
    }
    // Halves round up: (2.5, -2.5) gives (3, -2).
    PPoint RoundToNearest() const { return PPoint(std::floor(x + 0.5f), std::floor(y + 0.5f)); }

    PPoint operator+(const PPoint& other) const { return PPoint(x + other.x, y + other.y); }
    PPoint operator-(const PPoint& other) const { return PPoint(x - other.x, y - other.y); }
    PPoint& operator+=(const PPoint& other)
    {
        x += other.x;
        y += other.y;
        return *this;
    }
    PPoint& operator-=(const PPoint& other)
    {
        x -= other.x;
        y -= other.y;
        return *this;
    }
    // The products rounded down, so a scaled point stays on the pixel grid.
    PPoint operator*(float factor) const
    {
        return PPoint(std::floor(x * factor), std::floor(y * factor));
    }
    bool operator==(const PPoint& other) const { return x == other.x && y == other.y; }
    bool operator!=(const PPoint& other) const { return !(*this == other); }

    float Distance(PPoint other) const;
    // Distance from this point to the segment (x1, y1)-(x2, y2); the nearest
    // point of the segment goes to (nearestX, nearestY) when they are set.
    float DistanceFromLineSegment(float x1, float y1, float x2, float y2, float* nearestX,
                                  float* nearestY) const;
    static float DistanceFromLineSegmentToPoint(float x1, float y1, float x2, float y2, float px,
                                                float py, float* nearestX, float* nearestY);

    PString Dump() const;
};

// Distance from p to the segment a-b; the nearest point of the segment goes
// to `nearest` when it is set.
float DistanceFromLineSegmentToPoint(Vec2 a, Vec2 b, Vec2 p, Vec2* nearest);
