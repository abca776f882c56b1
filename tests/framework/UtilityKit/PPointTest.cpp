/*
 * Checks the rounding, arithmetic and comparison of PPoint, and the distance from a point to a
 * line segment. The segment cases form a table that is run through the member function, the static
 * function and the Vec2 overload, so the three must agree on both the distance and the nearest
 * point.
 */
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PString.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST(PPointTest, RoundingRules)
{
    // Scaling rounds each coordinate down, not toward zero: -1.2 becomes -2, and 1.5 * 3 = 4.5
    // becomes 4.
    EXPECT_EQ(PPoint(2.6f, -1.2f) * 1.0f, PPoint(2, -2));
    EXPECT_EQ(PPoint(1.5f, 2.0f) * 3.0f, PPoint(4, 6));
    const PPoint half(2.5f, -2.5f);
    // Halves go upward here, so 2.5 gives 3 and -2.5 gives -2. Round below goes down instead and
    // changes the point itself.
    EXPECT_EQ(half.RoundToNearest(), PPoint(3, -2));
    EXPECT_EQ(half, PPoint(2.5f, -2.5f)); // unchanged
    PPoint p(2.5f, -2.5f);
    EXPECT_EQ(p.Round(), PPoint(2, -3));
    EXPECT_EQ(p, PPoint(2, -3));
}

TEST(PPointTest, ArithmeticAndComparison)
{
    PPoint p(1, 2);
    p += PPoint(3, 4);
    EXPECT_EQ(p, PPoint(4, 6));
    p -= PPoint(1, 1);
    EXPECT_EQ(p - PPoint(3, 5), PPoint(0, 0));
    EXPECT_EQ(p + PPoint(1, 1), PPoint(4, 6));
    // NaN is unequal even to itself, so two points built alike still differ.
    EXPECT_TRUE(PPoint(NAN, 0) != PPoint(NAN, 0));
    EXPECT_FLOAT_EQ(PPoint(0, 0).Distance(PPoint(3, 4)), 5.0f);
    EXPECT_TRUE(PPoint().Dump().IsEmpty());
}

// Segment (x1, y1)-(x2, y2), point, expected distance and nearest point.
struct SegmentCase {
    const char* name;
    float x1, y1, x2, y2, px, py;
    float distance, nearestX, nearestY;
};

class PPointSegmentTest : public testing::TestWithParam<SegmentCase>
{
};

TEST_P(PPointSegmentTest, AllThreeFormsAgree)
{
    const SegmentCase& c = GetParam();
    // No case expects -99, so an output that was not written shows up.
    float nx = -99;
    float ny = -99;
    EXPECT_NEAR(PPoint(c.px, c.py).DistanceFromLineSegment(c.x1, c.y1, c.x2, c.y2, &nx, &ny),
                c.distance, 1e-4f);
    EXPECT_FLOAT_EQ(nx, c.nearestX);
    EXPECT_FLOAT_EQ(ny, c.nearestY);

    // The nearest point is optional: null outputs must not change the distance.
    EXPECT_NEAR(PPoint::DistanceFromLineSegmentToPoint(c.x1, c.y1, c.x2, c.y2, c.px, c.py, nullptr,
                                                       nullptr),
                c.distance, 1e-4f);

    Vec2 nearest{-99, -99};
    EXPECT_NEAR(DistanceFromLineSegmentToPoint(Vec2{c.x1, c.y1}, Vec2{c.x2, c.y2}, Vec2{c.px, c.py},
                                               &nearest),
                c.distance, 1e-4f);
    EXPECT_FLOAT_EQ(nearest.x, c.nearestX);
    EXPECT_FLOAT_EQ(nearest.y, c.nearestY);
    EXPECT_NEAR(DistanceFromLineSegmentToPoint(Vec2{c.x1, c.y1}, Vec2{c.x2, c.y2}, Vec2{c.px, c.py},
                                               nullptr),
                c.distance, 1e-4f);
}

// Beyond an end the nearest point is that end: (-3, 4) is sqrt(9 + 16) = 5 from (0, 0). A segment
// of zero length acts as a single point, giving sqrt(50).
INSTANTIATE_TEST_SUITE_P(
    Segments, PPointSegmentTest,
    testing::Values(SegmentCase{"Perpendicular", 0, 0, 10, 0, 5, 5, 5, 5, 0},
                    SegmentCase{"ZeroLength", 0, 0, 0, 0, 5, 5, 7.0710678f, 0, 0},
                    SegmentCase{"BeforeStart", 0, 0, 10, 0, -3, 4, 5, 0, 0},
                    SegmentCase{"PastEnd", 0, 0, 10, 0, 13, -4, 5, 10, 0},
                    SegmentCase{"Diagonal", 0, 0, 4, 4, 0, 4, 2.8284271f, 2, 2}),
    [](const testing::TestParamInfo<SegmentCase>& test) { return std::string(test.param.name); });

} // namespace
