/*
 * Pins down the geometry of PRect, whose edges are floats: validity, containment, union and
 * intersection, equality, rounding and distance. Operations that return a rectangle mostly run
 * through one table of lambdas with expected edges, and the remaining tests cover queries and
 * operators. Results are compared edge by edge through ExpectEdges, since equality cannot tell one
 * invalid rectangle from another.
 */
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

// Edge-wise equality: PRect's own operator== treats all invalid rectangles
// as equal, which would hide wrong edges.
static void ExpectEdges(const PRect& r, float left, float top, float right, float bottom)
{
    EXPECT_FLOAT_EQ(r.left, left);
    EXPECT_FLOAT_EQ(r.top, top);
    EXPECT_FLOAT_EQ(r.right, right);
    EXPECT_FLOAT_EQ(r.bottom, bottom);
}

namespace
{

const PRect kNone(0, 0, -1, -1);

TEST(PRectTest, DefaultIsTheInvalidRectangle)
{
    // Width is the plain difference -1 - 0 = -1, but CountPixels must not multiply two negative
    // sizes into 1, so an invalid rectangle counts 0.
    const PRect r;
    ExpectEdges(r, 0, 0, -1, -1);
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ(r.Width(), -1.0f);
    EXPECT_FALSE(r.Contains(PPoint(0, 0)));
    EXPECT_EQ(r.CountPixels(), 0);
    EXPECT_TRUE(r.Dump().IsEmpty());
}

TEST(PRectTest, ContainsIsHalfOpen)
{
    const PRect r(0, 0, 10, 10);
    struct Case {
        float x, y;
        bool inside;
    };
    // The left and top edges belong to the rectangle, the right and bottom ones do not. NAN
    // compares false with everything, so it is outside only if the test asks for "within" rather
    // than for "not beyond".
    for (Case c : {Case{0, 0, true}, Case{9.5f, 9.5f, true}, Case{10, 5, false}, Case{5, 10, false},
                   Case{-0.01f, 5, false}, Case{NAN, 5, false}}) {
        EXPECT_EQ(r.Contains(PPoint(c.x, c.y)), c.inside) << c.x << "," << c.y;
        EXPECT_EQ(r / PPoint(c.x, c.y), c.inside);
    }
    EXPECT_TRUE(r.ContainsY(0));
    EXPECT_FALSE(r.ContainsY(10));
}

TEST(PRectTest, LimitClampsInclusively)
{
    const PRect r(0, 0, 10, 10);
    PPoint p(12, -3);
    // The point is changed in place: 12 becomes 10 and -3 becomes 0. The result may lie on the
    // right or bottom edge, where Contains is false.
    r.Limit(p);
    EXPECT_EQ(p, PPoint(10, 0));
}

TEST(PRectTest, UnionAndIntersectionReturnNothingWithoutResult)
{
    const PRect a(0, 0, 10, 10);
    // An invalid operand makes the whole union invalid; the valid one is not returned in its
    // place.
    ExpectEdges(a | PRect(), 0, 0, -1, -1);
    ExpectEdges(PRect() | a, 0, 0, -1, -1);
    ExpectEdges(a | PRect(5, -5, 20, 8), 0, -5, 20, 10);

    ExpectEdges(a & PRect(10, 0, 20, 10), 0, 0, -1, -1); // touching only
    ExpectEdges(a & PRect(5, 5, 20, 20), 5, 5, 10, 10);
    ExpectEdges(a & PRect(), 0, 0, -1, -1);

    // Joining a point differs from joining a rectangle: an invalid rectangle becomes the zero-size
    // rectangle at that point.
    ExpectEdges(PRect() | PPoint(3, 4), 3, 4, 3, 4);
    ExpectEdges(a | PPoint(-2, 15), -2, 0, 10, 15);
}

TEST(PRectTest, EqualityTreatsAllInvalidRectanglesAlike)
{
    EXPECT_TRUE(PRect(5, 5, 1, 1) == kNone);
    // A rectangle of zero size is still valid, so it differs from kNone.
    EXPECT_FALSE(PRect(0, 0, 0, 0) == kNone);
    EXPECT_TRUE(PRect(1, 2, 3, 4) == PRect(1, 2, 3, 4));
    EXPECT_TRUE(PRect(1, 2, 3, 4) != PRect(1, 2, 3, 5));
}

// Operations with a hand-computed result: name, operation, expected edges.
struct RectCase {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. The operation runs
    // inside the test, not while the table is built.
    PRect (*apply)();
    PRect expected;
};

class PRectResultTest : public testing::TestWithParam<RectCase>
{
};

TEST_P(PRectResultTest, GivesExpectedEdges)
{
    const RectCase& c = GetParam();
    const PRect r = c.apply();
    ExpectEdges(r, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom);
}

// CenterIn rounds down: (10 - 3) / 2 = 3.5 gives 3. CenterInAndZoomToFit takes the smaller scale:
// 20 by 10 in 100 by 100 grows by 5 to 100 by 50, leaving 25 above and below; a zero width gives
// no scale, so that case is only centred. MoveInsideOf keeps the size, so a rectangle that is too
// large is aligned left and top and sticks out at the other side. LimitMinMax reads its argument
// as left = minimum width, top = maximum width, right = minimum height, bottom = maximum height;
// with minimum 30 and maximum 20 the width becomes 20.
const RectCase kRectCases[] = {
    {"CenterIn", [] { return PRect(0, 0, 3, 3).CenterIn(PRect(0, 0, 10, 10)); }, {3, 3, 6, 6}},
    {"CenterInAndZoomToFitWide",
     [] { return PRect(0, 0, 20, 10).CenterInAndZoomToFit(PRect(0, 0, 100, 100)); },
     {0, 25, 100, 75}},
    {"CenterInAndZoomToFitTall",
     [] { return PRect(0, 0, 10, 20).CenterInAndZoomToFit(PRect(0, 0, 100, 100)); },
     {25, 0, 75, 100}},
    {"CenterInAndZoomToFitEmptyOnlyCentres",
     [] { return PRect(0, 0, 0, 4).CenterInAndZoomToFit(PRect(0, 0, 10, 10)); },
     {5, 3, 5, 7}},
    {"RoundOutward", [] { return PRect(0.2f, 0.7f, 5.1f, 5.9f).Round(); }, {0, 0, 6, 6}},
    {"RoundLeavesInvalid",
     [] { return PRect(0.5f, 0.5f, 0.2f, 0.2f).Round(); },
     {0.5f, 0.5f, 0.2f, 0.2f}},
    {"LowerHalf", [] { return PRect(0, 10, 4, 110).LowerHalf(); }, {0, 60, 4, 110}},
    {"UpperHalf", [] { return PRect(0, 10, 4, 110).UpperHalf(); }, {0, 10, 4, 60}},
    {"MoveInsideOfLeft",
     [] { return PRect(90, 0, 110, 10).MoveInsideOf(PRect(0, 0, 100, 100)); },
     {80, 0, 100, 10}},
    {"MoveInsideOfTooLarge",
     [] { return PRect(-5, -10, 195, 30).MoveInsideOf(PRect(0, 0, 100, 100)); },
     {0, 0, 200, 40}},
    {"Normalize", [] { return PRect(5, 6, 1, 2).Normalize(); }, {1, 2, 5, 6}},
    {"SpannedByCorners", [] { return PRect(PPoint(5, 1), PPoint(2, 7)); }, {2, 1, 5, 7}},
    {"OffsetTo", [] { return PRect(1, 2, 4, 6).OffsetTo(10, 20); }, {10, 20, 13, 24}},
    {"InsetByNegativeEnlarges", [] { return PRect(0, 0, 10, 10).InsetBy(-1, 2); }, {-1, 2, 11, 8}},
    {"ZoomFromCenter",
     [] { return PRect(0, 0, 10, 4).ZoomFromCenterBy(0.5f); },
     {2.5f, 1, 7.5f, 3}},
    {"LimitMinMaxRaisesMinimum",
     [] { return PRect(0, 0, 5, 50).LimitMinMax(PRect(10, 100, 20, 40)); },
     {0, 0, 10, 40}},
    {"LimitMinMaxMaximumWins",
     [] { return PRect(0, 0, 5, 5).LimitMinMax(PRect(30, 20, 0, 100)); },
     {0, 0, 20, 5}},
    {"RightEdge", [] { return PRect(0, 0, 10, 10).RightEdge(3); }, {7, 0, 10, 10}},
    {"BottomEdge", [] { return PRect(0, 0, 10, 10).BottomEdge(3); }, {0, 7, 10, 10}},
    {"MovedByPoint", [] { return PRect(0, 0, 1, 1) + PPoint(2, 3); }, {2, 3, 3, 4}},
};

// The case name becomes part of the test name, so names in the table must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Operations, PRectResultTest, testing::ValuesIn(kRectCases),
                         [](const testing::TestParamInfo<RectCase>& test) {
                             return std::string(test.param.name);
                         });

TEST(PRectTest, CentresAreRoundedDown)
{
    const PRect r(0, 0, 5, 7);
    EXPECT_EQ(r.Center(), PPoint(2, 3));
    EXPECT_EQ(r.TopCenter(), PPoint(2, 0));
    EXPECT_EQ(r.RightCenter(), PPoint(5, 3));
    // The exact centre is -1.5; rounding down gives -2, where truncation would give -1.
    EXPECT_EQ(PRect(-3, -3, 0, 0).Center(), PPoint(-2, -2));
}

TEST(PRectTest, IntegerSizesTruncateAndStayInRange)
{
    EXPECT_EQ(PRect(0, 0, 2.9f, -0.5f).IntegerWidth(), 2);
    EXPECT_EQ(PRect(0, 0, 2.9f, -0.5f).IntegerHeight(), 0);
    // Partly covered pixels count: 2.5 by 3.2 gives 3 by 4 = 12, while truncated sizes would give
    // 6.
    EXPECT_EQ(PRect(0, 0, 2.5f, 3.2f).CountPixels(), 12);
    EXPECT_EQ(PRect(0, 0, -5, 3).CountPixels(), 0);
    // Converting a float beyond the int range is undefined in C++, so sizes are held at INT_MAX
    // and NAN gives 0. The pixel count needs the same limit, as 1e6 times 1e6 is 1e12.
    EXPECT_EQ(PRect(0, 0, 1e20f, 1).IntegerWidth(), INT_MAX);
    EXPECT_EQ(PRect(0, 0, 1e6f, 1e6f).CountPixels(), INT_MAX);
    EXPECT_EQ(PRect(0, 0, NAN, 1).IntegerWidth(), 0);
}

TEST(PRectTest, DistanceToNearestEdgeOrCorner)
{
    const PRect r(0, 0, 10, 10);
    struct Case {
        float x, y, distance;
    };
    // Beside an edge only one axis counts; past a corner both do, as in (-3, -4), where the root
    // of 9 + 16 gives 5. Inside the distance is 0.
    for (Case c : {Case{5, 5, 0}, Case{-3, 5, 3}, Case{13, 5, 3}, Case{5, -2, 2}, Case{5, 14, 4},
                   Case{-3, -4, 5}, Case{13, 14, 5}, Case{-3, 14, 5}}) {
        EXPECT_FLOAT_EQ(r.Distance(PPoint(c.x, c.y)), c.distance) << c.x << "," << c.y;
    }
}

} // namespace
