// Breakpoint curves: segment shapes, point search and editing, seeded random
// offsets, mutation and the 'Mcrv' record.

#include "engine/shaping/MultiSegmentCurve.h"
#include "engine/partials/LookupTables.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace
{

// The path starts from the source directory that the build defines, so the tests do not depend on
// the directory they are run from.
std::string CurveFixturePath(const char* name)
{
    return std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/curve/" + name;
}

// Opened in binary mode so that no byte is translated as a line ending. A file that cannot be
// opened gives an empty vector instead of an error, which is why the round-trip test asserts that
// there are bytes.
std::vector<uint8_t> ReadFixture(const char* name)
{
    std::ifstream in(CurveFixturePath(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A curve point without its highlight flag, which MakeCurve sets to false, so that test curves can
// be written as short rows.
struct P {
    float x, y, z;
    CurveType type;
};

// Adds to the point list directly and not through AddPoint, so the points keep the order given,
// even with equal or falling x. Tests that need such curves rely on this.
MultiSegmentCurve MakeCurve(std::initializer_list<P> points)
{
    MultiSegmentCurve curve;
    for (const P& p : points)
        curve.points.AddItem(CurvePoint{p.x, p.y, p.z, p.type, false});
    return curve;
}

// Just the x positions, in list order, for comparing the order after an edit.
std::vector<float> Xs(const MultiSegmentCurve& curve)
{
    std::vector<float> out;
    for (const CurvePoint& p : curve.points)
        out.push_back(p.x);
    return out;
}

// Copies the generated offsets, so the result stays as it was when the curve is changed or
// regenerated later.
std::vector<float> Values(const MultiSegmentCurve& curve)
{
    return {curve.random_values.begin(), curve.random_values.end()};
}

// The record as bytes. After writing, the buffer's position is the length of the record, and the
// bytes are copied out before the buffer goes away.
std::vector<uint8_t> Flat(const MultiSegmentCurve& curve)
{
    PBuffer buffer;
    EXPECT_EQ(curve.Flatten(buffer), 0);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

// Everything a curve holds, to tell whether a failed read left it alone.
struct Snapshot {
    // Covers the points and the random settings, but the record has no place for the highlight
    // flags or for the generated values.
    std::vector<uint8_t> record;
    // Kept separately because the record holds the seed and not the values made from it; a failed
    // read that regenerated them would go unnoticed otherwise.
    std::vector<float> values;
    float onePerDensity;
    // Compares the members one by one; the floats are plain values here, as a NaN would make a
    // snapshot unequal to itself.
    bool operator==(const Snapshot&) const = default;
};

Snapshot Snap(const MultiSegmentCurve& curve)
{
    return {Flat(curve), Values(curve), curve.one_per_density};
}

// xoroshiro128+ and its float draw, written from the generator's definition.
struct ModelGenerator {
    // The whole state is these two words. With both at 0 each step leaves them at 0, and the
    // generator gives nothing but zeros.
    uint64_t s0;
    uint64_t s1;
    uint64_t Next64()
    {
        // The output is the sum of the old state, so it has to be taken before the state moves on.
        const uint64_t result = s0 + s1;
        // Saved first because both new words depend on the old pair, and the next line overwrites
        // s0.
        const uint64_t t = s1 ^ s0;
        s0 = std::rotl(s0, 24) ^ t ^ (t << 16);
        s1 = std::rotl(t, 37);
        return result;
    }
    // Takes the upper half of the 64-bit result; each call uses up one full step of the generator.
    uint32_t Next32() { return static_cast<uint32_t>(Next64() >> 32); }
    float NextFloat()
    {
        // Keeps 31 of the upper 32 bits and divides by 2^31, so 0x40000000 gives 0.5. The division
        // is done in double; the largest draws can still round to 1 when they are narrowed to
        // float.
        const uint32_t bits31 = static_cast<uint32_t>(Next64() >> 32) & 0x7FFFFFFFu;
        return static_cast<float>(static_cast<double>(bits31) / 2147483648.0);
    }
    // One draw for each call, even when low equals high, so the number of calls decides which draw
    // comes next.
    float Between(float low, float high) { return low + NextFloat() * (high - low); }
};

// Copies the global generator's present state, so the model gives the draws that the tested code
// is about to make. It has to be taken right before the tested call: any other draw in between
// would shift the sequence.
ModelGenerator GlobalModel()
{
    rnd_context state{0, 0};
    rnd_getseed_global(&state);
    return {state.s0, state.s1};
}

// Builds the tables once for the whole suite and not before each test, since the tests just need
// them to be there.
class MultiSegmentCurveTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { p_build_lookup_tables(); }
};

// --- Shapes -------------------------------------------------------------------

TEST_F(MultiSegmentCurveTest, SegmentShapesMatchIndependentTable)
{
    // Each row holds a name, the segment's type and curvature, its two end points, one x and the
    // expected value.
    std::ifstream in(CurveFixturePath("segment_values.txt"));
    ASSERT_TRUE(in.good());
    int rows = 0;
    std::string name;
    int type = 0;
    float z, x0, y0, x1, y1, x;
    double expected;
    // Reading stops at the end of the file or at the first field that does not parse.
    while (in >> name >> type >> z >> x0 >> y0 >> x1 >> y1 >> x >> expected) {
        SCOPED_TRACE(name);
        // The type and curvature of the first point shape the segment; the second point supplies
        // its end and has fixed values for both.
        MultiSegmentCurve curve = MakeCurve(
            {{x0, y0, z, static_cast<CurveType>(type)}, {x1, y1, 1.0f, CurveExponential}});
        EXPECT_NEAR(curve.GetValue(x), expected, 2e-6);
        // The segment is named by its index here, so GetValue's search is left out and both routes
        // have to agree.
        EXPECT_NEAR(curve.InterpolateCurve(0, x), expected, 2e-6);
        rows++;
    }
    // Without this, an empty file or one that stops parsing early would let the test pass with few
    // or no rows checked.
    EXPECT_GT(rows, 100);
}

TEST_F(MultiSegmentCurveTest, StraightSegmentsAreExactlyLinear)
{
    // With curvature 1 both exponential shapes are the straight line, bit
    // for bit, so a linear curve gives exact values.
    for (CurveType type : {CurveExponential, CurveExponentialConnected}) {
        // With both axes running from 0 to 1, position and value need no scaling, so the result
        // can be compared exactly with t.
        MultiSegmentCurve curve = MakeCurve({{0, 0, 1, type}, {1, 1, 1, CurveExponential}});
        for (float t : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f})
            EXPECT_EQ(curve.GetValue(t), t) << type << " at " << t;
    }
}

TEST_F(MultiSegmentCurveTest, StaticShapesCoverTheUnitRange)
{
    struct Case {
        const char* name;
        float got;
        float expected;
    };
    // The calls run while this array is filled. A negative t counts as 0 for the exponential;
    // raising -0.5 to the power 2 would give 0.25 instead. The sinc is 0 for anything outside
    // -1..1, and NaN and infinity have to take that way out before a table index is formed from
    // them.
    const Case cases[] = {
        {"exponential 0", MultiSegmentCurve::CalculateExponentialCurvePoint(0, 3), 0},
        {"exponential 1", MultiSegmentCurve::CalculateExponentialCurvePoint(1, 3), 1},
        {"exponential negative t", MultiSegmentCurve::CalculateExponentialCurvePoint(-0.5f, 2), 0},
        {"exponential 0.5^3", MultiSegmentCurve::CalculateExponentialCurvePoint(0.5f, 3), 0.125f},
        {"connected 0", MultiSegmentCurve::CalculateExponentialConnectedCurvePoint(0, 3), 0},
        {"connected 1", MultiSegmentCurve::CalculateExponentialConnectedCurvePoint(1, 3), 1},
        {"connected 0.5", MultiSegmentCurve::CalculateExponentialConnectedCurvePoint(0.5f, 3),
         0.5f},
        // t is not clamped: 1 - 0.5 x (2 - 3)^2 = 0.5.
        {"connected 1.5", MultiSegmentCurve::CalculateExponentialConnectedCurvePoint(1.5f, 2),
         0.5f},
        {"sinc rise at 1", MultiSegmentCurve::CalculateSincCurvePoint(1), 1},
        {"sinc fall at 0", MultiSegmentCurve::CalculateSincDownCurvePoint(0), 1},
        {"sinc centre", MultiSegmentCurve::CalculateSinc(0), 1},
        {"sinc beyond 1", MultiSegmentCurve::CalculateSinc(1.0001f), 0},
        {"sinc below -1", MultiSegmentCurve::CalculateSinc(-1.5f), 0},
        {"sinc NaN", MultiSegmentCurve::CalculateSinc(std::numeric_limits<float>::quiet_NaN()), 0},
        {"sinc infinity", MultiSegmentCurve::CalculateSinc(std::numeric_limits<float>::infinity()),
         0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.got, c.expected, 1e-6) << c.name;
    // The sinc flanks end near 0 (the table's edge entry).
    EXPECT_NEAR(MultiSegmentCurve::CalculateSincCurvePoint(0), 0.0f, 1e-3);
    // A wider tolerance than above, since the table's outermost entry is close to 0 but not equal
    // to it.
    EXPECT_NEAR(MultiSegmentCurve::CalculateSincDownCurvePoint(1), 0.0f, 1e-3);
}

// --- Search and evaluation edges ------------------------------------------------

TEST_F(MultiSegmentCurveTest, LocatesTheSegmentHoldingX)
{
    struct Case {
        const char* name;
        std::vector<float> xs;
        float x;
        int index;
        bool inside;
    };
    // An x outside the curve, before as well as after it, gives the last index with inside false,
    // so callers treat both alike. NaN fails the comparisons and ends there too. With two points
    // at x = 10, index 2 is chosen, because segment 1 has no width to interpolate over.
    const Case cases[] = {
        {"empty", {}, 1, -1, false},
        {"single", {5}, 5, 0, false},
        {"single before", {5}, 1, 0, false},
        {"before first", {0, 10, 20}, -1, 2, false},
        {"at first", {0, 10, 20}, 0, 0, true},
        {"inside first", {0, 10, 20}, 9.5f, 0, true},
        {"at inner point", {0, 10, 20}, 10, 1, true},
        {"at last", {0, 10, 20}, 20, 2, false},
        {"after last", {0, 10, 20}, 25, 2, false},
        {"NaN", {0, 10, 20}, std::numeric_limits<float>::quiet_NaN(), 2, false},
        {"equal x skips the empty segment", {0, 10, 10, 20}, 10, 2, true},
    };
    for (const Case& c : cases) {
        MultiSegmentCurve curve;
        for (float x : c.xs)
            curve.points.AddItem(CurvePoint{x, x, 1, CurveExponential, false});
        // Starts as the opposite of the expected answer, so a search that forgets to write it is
        // caught.
        bool inside = !c.inside;
        EXPECT_EQ(curve.LocateCurvePointIndex(c.x, inside), c.index) << c.name;
        EXPECT_EQ(inside, c.inside) << c.name;
        EXPECT_EQ(curve.LocateIndex(c.x, inside), c.index) << c.name;
        // The pointer has to lead into the curve's own list and not to a copy, and is null where
        // the index is -1.
        const CurvePoint* point = curve.LocateCurvePoint(c.x, inside);
        if (c.index < 0)
            EXPECT_EQ(point, nullptr) << c.name;
        else
            EXPECT_EQ(point, curve.points.Data() + c.index) << c.name;
    }
}

TEST_F(MultiSegmentCurveTest, ValuesOutsideSegmentsAndAtPoints)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // No points gives 0; a single point gives its y for any x, and its type has no effect as there
    // is no segment to shape.
    EXPECT_EQ(MultiSegmentCurve().GetValue(3), 0.0f);
    EXPECT_EQ(MakeCurve({{5, 0.7f, 1, CurveSinc}}).GetValue(-100), 0.7f);

    // Brickwall from 10 to 20 gives the next point's y (0.9) inside it.
    const MultiSegmentCurve curve = MakeCurve({{0, 0.1f, 1, CurveExponential},
                                               {10, 0.5f, 1, CurveBrickwall},
                                               {20, 0.9f, 1, CurveExponential},
                                               {20, 0.3f, 1, CurveExponential}});
    struct Case {
        const char* name;
        float x;
        float expected;
    };
    // An x equal to an inner point belongs to the segment starting there, so x = 10 gives the
    // brickwall's 0.9 and not that point's own 0.5. Everything outside, NaN included, takes the y
    // of the last point, 0.3, even in front of the first one.
    const Case cases[] = {
        {"before the first point: last y", -5, 0.3f},
        {"at the first point", 0, 0.1f},
        {"at an inner point: its segment's start", 10, 0.9f},
        {"inside the brickwall", 15, 0.9f},
        {"at the doubled last x", 20, 0.3f},
        {"after the last point", 1e30f, 0.3f},
        {"NaN", nan, 0.3f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(curve.GetValue(c.x), c.expected) << c.name;

    // The zero-width segment between the two points at 20, the last point
    // and indices without a point.
    EXPECT_EQ(curve.InterpolateCurve(2, 20), 0.9f);
    // The last point has no next one to interpolate towards, so its own y is returned, while an
    // index without a point gives 0.
    EXPECT_EQ(curve.InterpolateCurve(3, 25), 0.3f);
    EXPECT_EQ(curve.InterpolateCurve(4, 25), 0.0f);
    EXPECT_EQ(curve.InterpolateCurve(-1, 5), 0.0f);
    EXPECT_EQ(MultiSegmentCurve().InterpolateCurve(0, 5), 0.0f);
}

// --- Editing --------------------------------------------------------------------

TEST_F(MultiSegmentCurveTest, AddPointKeepsXOrder)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> xs;
        float x;
        int index;
    };
    // A new point goes behind existing ones with the same x, so points added at one position keep
    // the order in which they were added. NaN has no place in the order and goes to the end.
    const Case cases[] = {
        {"empty", {}, 3, 0},
        {"single, below", {5}, 4, 0},
        {"single, equal goes after", {5}, 5, 1},
        {"single, above", {5}, 6, 1},
        {"below the first", {0, 10, 20}, -1, 0},
        {"equal to the first", {0, 10, 20}, 0, 1},
        {"inside", {0, 10, 20}, 15, 2},
        {"equal to an inner point", {0, 10, 20}, 10, 2},
        {"equal to the last", {0, 10, 20}, 20, 3},
        {"after the last", {0, 10, 20}, 25, 3},
        {"NaN is appended", {0, 10, 20}, nan, 3},
    };
    for (const Case& c : cases) {
        MultiSegmentCurve curve;
        for (float x : c.xs)
            curve.points.AddItem(CurvePoint{x, 0, 1, CurveExponential, false});
        const int index = curve.AddPoint(c.x, 0.25f, 0.5f, CurveSincDown, true);
        // Asserted before the index is used on the list below.
        ASSERT_EQ(index, c.index) << c.name;
        ASSERT_EQ(curve.points.CountItems(), static_cast<int>(c.xs.size()) + 1);
        const CurvePoint& p = curve.points.Data()[index];
        EXPECT_TRUE(p.y == 0.25f && p.z == 0.5f && p.type == CurveSincDown && p.highlighted)
            << c.name;
        // Taking the new point out again has to leave the old positions in their old order. This
        // also removes the NaN, which would never compare equal.
        std::vector<float> rest = Xs(curve);
        rest.erase(rest.begin() + index);
        EXPECT_EQ(rest, c.xs) << c.name;
    }
}

// The first point stays whatever is asked, the last goes just when allowLast is true, and inner
// points can be removed either way. Indices outside the list are ignored.
TEST_F(MultiSegmentCurveTest, RemovePointNeverEmptiesTheCurve)
{
    struct Case {
        const char* name;
        int n;
        bool allowLast;
        std::vector<float> left;
    };
    const Case cases[] = {
        {"first", 0, true, {0, 10, 20}},        {"negative", -1, true, {0, 10, 20}},
        {"past the end", 3, true, {0, 10, 20}}, {"last, not allowed", 2, false, {0, 10, 20}},
        {"last, allowed", 2, true, {0, 10}},    {"inner", 1, false, {0, 20}},
    };
    for (const Case& c : cases) {
        MultiSegmentCurve curve = MakeCurve({{0, 0, 1, CurveExponential},
                                             {10, 0, 1, CurveExponential},
                                             {20, 0, 1, CurveExponential}});
        curve.RemovePoint(c.n, c.allowLast);
        EXPECT_EQ(Xs(curve), c.left) << c.name;
    }
    MultiSegmentCurve single = MakeCurve({{0, 0, 1, CurveExponential}});
    // The single point is first and last at once; being first protects it even with allowLast set.
    single.RemovePoint(0, true);
    EXPECT_EQ(single.points.CountItems(), 1);
}

TEST_F(MultiSegmentCurveTest, ResetToLeavesOnePointAndStopsRandomization)
{
    MultiSegmentCurve curve =
        MakeCurve({{0, 0, 1, CurveExponential}, {10, 1, 1, CurveExponential}});
    // The offsets are prepared and then switched on by the flag, so that the reset has something
    // to stop.
    curve.SetupRandomValues(4, 1, 2, 1, 1.0f, 0.0f);
    curve.randomized = true;
    curve.ResetTo(3, 0.4f, 2, CurveExponentialConnected);
    ASSERT_EQ(curve.points.CountItems(), 1);
    const CurvePoint& p = curve.points.Data()[0];
    EXPECT_TRUE(p.x == 3 && p.y == 0.4f && p.z == 2 && p.type == CurveExponentialConnected &&
                !p.highlighted);
    EXPECT_FALSE(curve.randomized);
    // An x far past the point gives exactly its y, so no random offset is added any more.
    EXPECT_EQ(curve.GetValue(100), 0.4f);
}

TEST_F(MultiSegmentCurveTest, CopiesAreDeep)
{
    MultiSegmentCurve curve = MakeCurve(
        {{0, 0, 1, CurveExponential}, {10, 1, 2, CurveSinc}, {20, 0, 1, CurveExponential}});
    curve.SetupRandomValues(8, 11, 22, 3, 0.5f, 0.25f);
    curve.randomized = true;
    MultiSegmentCurve copy(curve);
    MultiSegmentCurve assigned;
    assigned = curve;
    // Equal content but different storage is asked of both the copy constructor and the
    // assignment.
    for (const MultiSegmentCurve* c : {&copy, &assigned}) {
        EXPECT_EQ(Snap(*c), Snap(curve));
        EXPECT_NE(c->points.Data(), curve.points.Data());
        EXPECT_NE(c->random_values.Data(), curve.random_values.Data());
    }
    // Writing through the copy must not reach the source; shared lists would pass the content
    // check above and fail here.
    copy.points.Data()[1].y = 7;
    copy.random_values.Data()[0] = 7;
    EXPECT_EQ(curve.points.Data()[1].y, 1.0f);
    EXPECT_NE(curve.random_values.Data()[0], 7.0f);
}

// --- Random offsets -------------------------------------------------------------

std::vector<float> ExpectedRandomValues()
{
    // Values are separated by white space. A missing file gives an empty list, so callers compare
    // the size before the values.
    std::ifstream in(CurveFixturePath("random_values.txt"));
    std::vector<float> out;
    float v;
    while (in >> v)
        out.push_back(v);
    return out;
}

TEST_F(MultiSegmentCurveTest, SeededRandomValuesMatchIndependentGenerator)
{
    const std::vector<float> expected = ExpectedRandomValues();
    ASSERT_EQ(expected.size(), 21u);
    MultiSegmentCurve curve;
    // In order: the number of values, the two seed words, the density 500, the amount 0.5 and the
    // damping 0.7.
    curve.SetupRandomValues(21, 0x123456789ABCDEF0ull, 0x0FEDCBA987654321ull, 500, 0.5f, 0.7f);
    const std::vector<float> got = Values(curve);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); k++)
        EXPECT_NEAR(got[k], expected[k], 1e-6 * expected[k] + 1e-9) << k;

    // Damping 0.7 shrinks the values along x; none exceeds the amount.
    for (float v : got)
        EXPECT_TRUE(v >= 0.0f && v <= 0.5f);

    // The same seed regenerates the same values, bit for bit.
    MultiSegmentCurve again;
    // A second curve is used, so nothing but the arguments can carry the sequence over. Records
    // rely on this, as they store the seed and not the values.
    again.SetupRandomValues(21, 0x123456789ABCDEF0ull, 0x0FEDCBA987654321ull, 500, 0.5f, 0.7f);
    EXPECT_EQ(Values(again), got);
}

// Value k belongs to x = k x density, with straight lines between. At x = 750 and density 500 the
// position is 1.5, halfway between values 1 and 2.
TEST_F(MultiSegmentCurveTest, RandomOffsetInterpolatesBetweenDensitySteps)
{
    MultiSegmentCurve curve =
        MakeCurve({{0, 0.25f, 1, CurveBrickwallDown}, {100000, 0.25f, 1, CurveExponential}});
    // Both points have y = 0.25, so anything above that in a result is the offset. The 21 values
    // reach to x = 20 x 500 = 10000; beyond that the last one is held.
    curve.SetupRandomValues(21, 5, 6, 500, 1.0f, 0.0f);
    curve.randomized = true;
    const std::vector<float> r = Values(curve);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float x;
        float offset;
    };
    const Case cases[] = {
        {"at 0: the first value", 0, r[0]},
        {"x = 750: mean of values 1 and 2", 750, 0.5f * (r[1] + r[2])},
        {"x = 1000: value 2", 1000, r[2]},
        {"last step", 10000, r[20]},
        {"past the last step", 12345, r[20]},
        {"far past it", 1e30f, r[20]},
        {"negative x adds nothing", -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(curve.GetValue(c.x), 0.25f + c.offset, 1e-6) << c.name;
    // NaN has no position among the steps. The curve gives its y and no offset is added.
    EXPECT_EQ(curve.GetValue(nan), 0.25f);

    curve.randomized = false;
    // The flag alone turns the offsets off; the values stay in place.
    EXPECT_EQ(curve.GetValue(750), 0.25f);
}

TEST_F(MultiSegmentCurveTest, DegenerateRandomizationAddsNothing)
{
    struct Case {
        const char* name;
        int count;
        int density;
    };
    // Density 0 would divide by zero, count 0 leaves no value to read.
    const Case cases[] = {
        {"no values", 0, 10},
        {"negative count", -5, 10},
        {"density 0", 8, 0},
    };
    for (const Case& c : cases) {
        MultiSegmentCurve curve = MakeCurve({{0, 0.5f, 1, CurveExponential}});
        curve.SetupRandomValues(c.count, 1, 2, c.density, 1.0f, 0.0f);
        curve.randomized = true;
        // The comparison is exact: the offset has to be 0, not merely small, for x at, between,
        // before and far beyond the steps.
        for (float x : {0.0f, 0.5f, 3.0f, -2.0f, 1e30f})
            EXPECT_EQ(curve.GetValue(x), 0.5f) << c.name << " at " << x;
    }
    MultiSegmentCurve curve;
    // SetDensity keeps the reciprocal next to the density so that evaluation can multiply. For
    // density 0 it stores 0, as a division would give infinity. Writing the density field directly
    // would leave the two out of step.
    curve.SetDensity(0);
    EXPECT_EQ(curve.density, 0);
    EXPECT_EQ(curve.one_per_density, 0.0f);
    curve.SetDensity(4);
    EXPECT_EQ(curve.one_per_density, 0.25f);
}

TEST_F(MultiSegmentCurveTest, EnableRandomizationReusesOrRenewsTheSeed)
{
    const std::vector<uint8_t> bytes = ReadFixture("random.mcrv");
    std::vector<uint8_t> copy = bytes;
    // The buffer works on the bytes of the vector, so the vector has to outlive it.
    PBuffer buffer(copy.data(), static_cast<int>(copy.size()));
    MultiSegmentCurve curve;
    ASSERT_EQ(curve.Unflatten(buffer), 0);
    const std::vector<float> stored = Values(curve);
    ASSERT_EQ(stored.size(), 21u);

    // Switching off keeps the values; back on without a new seed brings the
    // stored ones back exactly, even after they were overwritten.
    curve.EnableRandomization(false, false);
    EXPECT_FALSE(curve.randomized);
    EXPECT_EQ(Values(curve), stored);
    // Damages one value to prove that the next call generates the list again from the stored seed
    // instead of just setting the flag.
    curve.random_values.Data()[3] = 99;
    curve.EnableRandomization(true, false);
    EXPECT_TRUE(curve.randomized);
    EXPECT_EQ(Values(curve), stored);

    // A new seed: two 32-bit draws of the global generator XOR 0xAAAAAAAA.
    ModelGenerator model = GlobalModel();
    // The two draws are separate statements because their order decides which seed word gets
    // which. Both operands have 32 bits, so the upper half of each 64-bit seed word is 0.
    const uint64_t seed1 = model.Next32() ^ 0xAAAAAAAAu;
    const uint64_t seed2 = model.Next32() ^ 0xAAAAAAAAu;
    curve.EnableRandomization(true, true);
    EXPECT_EQ(curve.random_seed.s0, seed1);
    EXPECT_EQ(curve.random_seed.s1, seed2);
    EXPECT_NE(Values(curve), stored);
    // A new seed changes the values but keeps their number and the density.
    EXPECT_EQ(curve.random_values.CountItems(), 21);
    EXPECT_EQ(curve.density, 500);

    // An all-zero seed is never reused.
    MultiSegmentCurve fresh;
    // Just the count is set. Starting the generator from an all-zero state would give zeros for
    // ever, so a seed has to be drawn even though no new one was asked for.
    fresh.random_count = 3;
    fresh.EnableRandomization(true, false);
    EXPECT_TRUE(fresh.random_seed.s0 != 0 || fresh.random_seed.s1 != 0);
    EXPECT_EQ(fresh.random_values.CountItems(), 3);
}

// The requested count is stored as given, while the list it leads to is limited, so a large number
// in a record cannot ask for billions of values.
TEST_F(MultiSegmentCurveTest, HugeRandomCountIsCapped)
{
    MultiSegmentCurve curve = MakeCurve({{0, 0, 1, CurveExponential}});
    curve.SetupRandomValues(0x7FFFFFFF, 1, 2, 1, 1.0f, 0.0f);
    EXPECT_EQ(curve.random_count, 0x7FFFFFFF);
    EXPECT_EQ(curve.random_values.CountItems(), MultiSegmentCurve::kMaxRandomValues);
    curve.randomized = true;
    // The point's y is 0, so the result is the offset itself. At density 1, x = 3e9 is past the
    // list and beyond int, and has to end at the last value.
    EXPECT_EQ(curve.GetValue(3e9f),
              curve.random_values.Data()[MultiSegmentCurve::kMaxRandomValues - 1]);
}

TEST_F(MultiSegmentCurveTest, EvaluationAllocatesNothing)
{
    MultiSegmentCurve curve;
    // One point for each type from 0 to 7, spaced 10 apart, so the sweep below passes through a
    // segment of each type that has a following point.
    for (int type = 0; type <= 7; type++)
        curve.AddPoint(static_cast<float>(type) * 10, 0.1f * type, 1.5f,
                       static_cast<CurveType>(type), false);
    curve.SetupRandomValues(20, 3, 4, 5, 0.2f, 0.5f);
    curve.randomized = true;
    // Opened after the points and random values are in place, since building those does allocate.
    test_support::AllocationScope scope;
    float sum = 0;
    // Starts before the first point and runs past the last one at x = 70, so both outside cases
    // are counted too.
    for (float x = -5; x < 90; x += 0.37f)
        sum += curve.GetValue(x);
    sum += curve.GetValue(std::numeric_limits<float>::quiet_NaN());
    sum += MultiSegmentCurve::CalculateSincCurvePoint(0.3f) +
           MultiSegmentCurve::CalculateExponentialConnectedCurvePoint(0.3f, 2);
    EXPECT_EQ(scope.Count(), 0u);
    // Storing to a volatile makes the sum an observable result, which keeps the compiler from
    // dropping the evaluations.
    volatile float sink = sum;
    (void)sink;
}

// --- Mutation -------------------------------------------------------------------

TEST_F(MultiSegmentCurveTest, MutateDrawsPointByPointInOrder)
{
    MultiSegmentCurve curve = MakeCurve({{0, 0.5f, 0.5f, CurveExponential},
                                         {10, 0.8f, 0.6f, CurveExponential},
                                         {20, 0.3f, 0.4f, CurveExponential}});
    const float m = 0.5f;
    // Predicted with a model of the global generator: y, z of the first
    // point, then y, x (not for the last point) and z of each following one.
    ModelGenerator g = GlobalModel();
    // The value may move by s either way and takes exactly one draw. For y = 0.5 and m = 0.5 the
    // half-width is 0.5 x 0.5 x 0.5 = 0.125, so the result lies in 0.375 to 0.625.
    auto around = [&](float v, float s) { return g.Between(v - s, v + s); };
    auto y = [&](float v) { return std::min(std::max(around(v, 0.5f * v * m), 0.0f), 1.0f); };
    auto z = [&](float v) { return std::min(std::max(around(v, 0.5f * v * m), 0.0f), 1.0f); };
    // Declarators are initialised from left to right, so y is drawn before z. The order of these
    // lines is the expected order of draws and must not be changed.
    const float y0 = y(0.5f), z0 = z(0.5f);
    const float y1 = y(0.8f);
    // The half-width comes from the distance between the neighbours: 0.5 x 20 x 0.5 = 5, which
    // gives 5 to 15. The limits 0 and 20 are the neighbours' x, so the point cannot pass either of
    // them.
    const float x1 = std::min(std::max(around(10, 0.5f * (20 - 0) * m), 0.0f), 20.0f);
    const float z1 = z(0.6f);
    // No x is drawn for the last point; a draw too many would shift its z.
    const float y2 = y(0.3f), z2 = z(0.4f);

    curve.Mutate(m, 7, true);
    const CurvePoint* p = curve.points.Data();
    EXPECT_FLOAT_EQ(p[0].y, y0);
    EXPECT_FLOAT_EQ(p[0].z, z0);
    EXPECT_FLOAT_EQ(p[1].y, y1);
    EXPECT_FLOAT_EQ(p[1].x, x1);
    EXPECT_FLOAT_EQ(p[1].z, z1);
    EXPECT_FLOAT_EQ(p[2].y, y2);
    EXPECT_FLOAT_EQ(p[2].z, z2);
    // The first and last x fix the extent of the curve and are left exactly alone.
    EXPECT_EQ(p[0].x, 0.0f);
    EXPECT_EQ(p[2].x, 20.0f);
}

TEST_F(MultiSegmentCurveTest, MutateKeepsOrderEndsAndLimits)
{
    // The draws come from the global generator and differ from round to round, so this checks
    // limits over many outcomes instead of exact values.
    for (int round = 0; round < 200; round++) {
        MultiSegmentCurve curve;
        // Positions 0, 1, 4, 9, 16 and 25: uneven gaps make the allowed movement differ from point
        // to point.
        for (int i = 0; i < 6; i++)
            curve.AddPoint(static_cast<float>(i * i), 0.9f, 0.9f, CurveExponential, false);
        // Strength 2 gives y and z of 0.9 a half-width of 0.9, so draws range up to 1.8 and the
        // limits are really reached. The last argument alternates: when true, y is held at 1 as
        // well as at 0.
        curve.Mutate(2.0f, 7, round % 2 == 0);
        const CurvePoint* p = curve.points.Data();
        ASSERT_EQ(p[0].x, 0.0f);
        ASSERT_EQ(p[5].x, 25.0f);
        for (int i = 0; i < 6; i++) {
            if (i > 0) {
                ASSERT_LE(p[i - 1].x, p[i].x);
            }
            ASSERT_GE(p[i].y, 0.0f);
            if (round % 2 == 0) {
                ASSERT_LE(p[i].y, 1.0f);
            }
            ASSERT_TRUE(p[i].z >= 0.0f && p[i].z <= 1.0f);
        }
    }
    // Nothing to vary: no draws, no change.
    MultiSegmentCurve empty;
    // Taken before the call and compared after it: an unchanged state shows that an empty curve
    // uses up no draws, so later results do not depend on it.
    ModelGenerator before = GlobalModel();
    empty.Mutate(1.0f, 7, true);
    EXPECT_EQ(empty.points.CountItems(), 0);
    EXPECT_EQ(GlobalModel().s0, before.s0);
}

// --- Record ---------------------------------------------------------------------

TEST_F(MultiSegmentCurveTest, RecordsRoundTripByteForByte)
{
    for (const char* name : {"plain.mcrv", "random.mcrv", "peak.mcrv"}) {
        const std::vector<uint8_t> bytes = ReadFixture(name);
        ASSERT_FALSE(bytes.empty()) << name;
        std::vector<uint8_t> copy = bytes;
        PBuffer buffer(copy.data(), static_cast<int>(copy.size()));
        MultiSegmentCurve curve;
        // Reading has to replace this point; adding to it would make the written record longer
        // than the one read.
        curve.AddPoint(1, 2, 3, CurveSinc, true);
        ASSERT_EQ(curve.Unflatten(buffer), 0) << name;
        // The whole record has to be consumed and nothing more, since further data may follow it
        // in a buffer.
        EXPECT_EQ(buffer.Position(), static_cast<int>(bytes.size())) << name;
        EXPECT_EQ(Flat(curve), bytes) << name;
        // Highlighting is not part of the record, so points that were read start without it.
        for (const CurvePoint& p : curve.points)
            EXPECT_FALSE(p.highlighted);
    }
}

TEST_F(MultiSegmentCurveTest, RecordFieldsMatchTheirLayout)
{
    std::vector<uint8_t> plain = ReadFixture("plain.mcrv");
    PBuffer buffer(plain.data(), static_cast<int>(plain.size()));
    MultiSegmentCurve curve;
    ASSERT_EQ(curve.Unflatten(buffer), 0);
    ASSERT_EQ(curve.points.CountItems(), 4);
    const CurvePoint& p = curve.points.Data()[2];
    EXPECT_TRUE(p.x == 250.5f && p.y == 0.25f && p.z == 0.5f && p.type == CurveExponentialDown);
    // An unknown type number is kept as stored and not refused or replaced; otherwise the record
    // could not be written back unchanged.
    EXPECT_EQ(static_cast<int32_t>(curve.points.Data()[3].type), 42);
    EXPECT_FALSE(curve.randomized);

    std::vector<uint8_t> random = ReadFixture("random.mcrv");
    PBuffer buffer2(random.data(), static_cast<int>(random.size()));
    // The same curve is read into a second time, so all that the plain record left behind has to
    // be replaced.
    ASSERT_EQ(curve.Unflatten(buffer2), 0);
    EXPECT_TRUE(curve.randomized);
    EXPECT_EQ(curve.random_count, 21);
    EXPECT_EQ(curve.density, 500);
    EXPECT_FLOAT_EQ(curve.one_per_density, 1.0f / 500);
    EXPECT_EQ(curve.random_amount, 0.5f);
    EXPECT_EQ(curve.random_damping, 0.7f);
    EXPECT_EQ(curve.random_seed.s0, 0x123456789ABCDEF0ull);
    EXPECT_EQ(curve.random_seed.s1, 0x0FEDCBA987654321ull);
    // The values are not in the record: reading generates them from the seed, count, density,
    // amount and damping.
    const std::vector<float> expected = ExpectedRandomValues();
    const std::vector<float> got = Values(curve);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); k++)
        EXPECT_NEAR(got[k], expected[k], 1e-6 * expected[k] + 1e-9) << k;

    // Written from a curve built by calls, the record matches the fixture.
    MultiSegmentCurve built;
    // The first point is highlighted on purpose: the bytes still have to match, which shows that
    // the flag is not written.
    built.AddPoint(0, 0, 1, CurveExponential, true);
    built.AddPoint(10000, 1, 1, CurveExponential, false);
    built.SetupRandomValues(21, 0x123456789ABCDEF0ull, 0x0FEDCBA987654321ull, 500, 0.5f, 0.7f);
    built.randomized = true;
    EXPECT_EQ(Flat(built), random);
}

// Reads `bytes` into a curve that already holds something; a refused record
// must leave the curve and the position as they were, an accepted one must
// write back exactly the bytes it consumed (its randomisation flag, read as
// non-zero, written as 0 or 1).
void CheckHostile(const std::vector<uint8_t>& bytes, const std::string& what, bool mustFail)
{
    MultiSegmentCurve curve = MakeCurve({{1, 2, 3, CurveSinc}, {4, 5, 6, CurveBrickwall}});
    // Random values are part of the earlier content, so a refused read that had already changed
    // the settings or the values is noticed.
    curve.SetupRandomValues(3, 7, 8, 9, 0.5f, 0.5f);
    curve.randomized = true;
    const Snapshot before = Snap(curve);
    std::vector<uint8_t> copy = bytes;
    PBuffer buffer(copy.data(), static_cast<int>(copy.size()));
    const int status = curve.Unflatten(buffer);
    // When mustFail is false either outcome is accepted, and the checks below depend on which one
    // it was.
    if (mustFail) {
        ASSERT_EQ(status, -1) << what;
    }
    if (status != 0) {
        ASSERT_EQ(status, -1) << what;
        // The position goes back to the start, so a caller can try the same bytes as something
        // else.
        ASSERT_EQ(buffer.Position(), 0) << what;
        ASSERT_TRUE(Snap(curve) == before) << what;
        return;
    }
    std::vector<uint8_t> consumed(bytes.begin(), bytes.begin() + buffer.Position());
    // The header takes 12 bytes (tag, version, point count) and each point 16 (x, y, z, type), so
    // the flag of a curve with 2 points begins at byte 44.
    const size_t flag = 12 + 16 * static_cast<size_t>(curve.points.CountItems());
    // The flag is four bytes long and counts as set when any of them is not 0. Writing gives a
    // plain 0 or 1, so the expected bytes are brought to that form before comparing.
    const bool on = consumed[flag] | consumed[flag + 1] | consumed[flag + 2] | consumed[flag + 3];
    consumed[flag] = on ? 1 : 0;
    consumed[flag + 1] = consumed[flag + 2] = consumed[flag + 3] = 0;
    ASSERT_EQ(Flat(curve), consumed) << what;
    // Evaluating after this has to work for whatever was accepted; its value is ignored.
    ASSERT_LE(curve.random_values.CountItems(), MultiSegmentCurve::kMaxRandomValues) << what;
    (void)curve.GetValue(0.5f);
}

TEST_F(MultiSegmentCurveTest, TruncatedRecordsFailAndLeaveTheCurve)
{
    // Each shorter length is tried, from no bytes at all to one byte less than the record, so that
    // a missing check on any single field shows up.
    for (const char* name : {"plain.mcrv", "random.mcrv", "peak.mcrv"}) {
        const std::vector<uint8_t> bytes = ReadFixture(name);
        for (size_t cut = 0; cut < bytes.size(); cut++)
            CheckHostile({bytes.begin(), bytes.begin() + cut},
                         std::string(name) + " cut at " + std::to_string(cut), true);
    }
}

TEST_F(MultiSegmentCurveTest, DamagedRecordsFailCleanlyOrReadBack)
{
    for (const char* name : {"plain.mcrv", "random.mcrv", "peak.mcrv"}) {
        const std::vector<uint8_t> bytes = ReadFixture(name);
        for (size_t at = 0; at < bytes.size(); at++) {
            // Inverts a whole byte, its highest bit or its lowest bit: large changes, sign changes
            // and off-by-one changes of the field it belongs to.
            for (uint8_t flip : {0xFF, 0x80, 0x01}) {
                // A fresh copy for each change, so that one damaged byte is tested at a time.
                std::vector<uint8_t> damaged = bytes;
                damaged[at] ^= flip;
                // Tag and version bytes must always be refused.
                CheckHostile(damaged,
                             std::string(name) + " byte " + std::to_string(at) + " ^ " +
                                 std::to_string(flip),
                             at < 8);
            }
        }
    }
}

TEST_F(MultiSegmentCurveTest, HostileCountsAreRefusedOrCapped)
{
    // Builds a record of 64 bytes with room for one point, whatever count is written, so the count
    // can contradict the size.
    auto record = [](int32_t points, int32_t randomCount, int32_t densityValue) {
        std::vector<uint8_t> out;
        auto word = [&](uint32_t v) {
            // Lowest byte first: the tag 0x4D637276 is stored as 76 72 63 4D.
            for (int k = 0; k < 4; k++)
                out.push_back(static_cast<uint8_t>(v >> (8 * k)));
        };
        word(0x4D637276);
        word(1);
        word(static_cast<uint32_t>(points));
        word(0); // one point's worth of bytes, whatever the count says
        word(0);
        word(std::bit_cast<uint32_t>(1.0f));
        word(0);
        // The randomisation flag is on, so the count and density that follow take part in
        // evaluation.
        word(1);
        word(static_cast<uint32_t>(randomCount));
        word(static_cast<uint32_t>(densityValue));
        word(std::bit_cast<uint32_t>(1.0f));
        word(0);
        // The seed's four words; a single one that is not 0 is enough to avoid the all-zero seed.
        for (int k = 0; k < 4; k++)
            word(k == 0 ? 77 : 0);
        return out;
    };
    // 0x7FFFFFFF points of 16 bytes overflow a 32-bit size, so the count has to be compared with
    // the bytes left in a way that does not wrap.
    CheckHostile(record(0x7FFFFFFF, 4, 1), "huge point count", true);
    CheckHostile(record(-1, 4, 1), "negative point count", true);
    // Two points would need 80 bytes where 64 are present, although the second point alone could
    // still be read from the bytes after the first.
    CheckHostile(record(2, 4, 1), "count one past the bytes", true);
    // Unusual random settings are accepted, unlike a wrong point count: they take no extra bytes
    // in the record and are limited when the values are made.
    CheckHostile(record(1, 0x7FFFFFFF, 1), "huge random count", false);
    CheckHostile(record(1, -3, 1), "negative random count", false);
    CheckHostile(record(1, 4, 0), "density 0", false);

    std::vector<uint8_t> bytes = record(1, 4, 0);
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    MultiSegmentCurve curve;
    ASSERT_EQ(curve.Unflatten(buffer), 0);
    // Density 0 still produces the four values; it is the evaluation that adds nothing, so the
    // point's y of 0 comes back.
    EXPECT_EQ(curve.random_values.CountItems(), 4);
    EXPECT_EQ(curve.GetValue(2.0f), 0.0f);
}

// The reader is GetValue with a remembered segment: for every curve and any
// order of x it gives GetValue's bits, out-of-order points and random
// offsets included.
TEST_F(MultiSegmentCurveTest, ReaderGivesGetValuesBitsInAnyOrder)
{
    // Adds the points as listed, so a case can have them out of order. Rows that give x and y
    // alone leave the other fields at CurvePoint's defaults.
    auto curve = [](std::initializer_list<CurvePoint> points) {
        MultiSegmentCurve c;
        for (CurvePoint const& p : points)
            c.points.AddItem(p);
        return c;
    };
    struct Case {
        const char* name;
        MultiSegmentCurve curve;
    };
    // The cases aim at what a remembered segment can get wrong: no segment at all, segments
    // without width, and falling x, where more than one segment can hold the same x.
    std::vector<Case> cases = {
        {"Empty", MultiSegmentCurve()},
        {"OnePoint", curve({{3.0f, 0.4f, 1.0f, CurveExponential}})},
        {"Straight", curve({{0.0f, 1.0f, 1.0f, CurveExponential}, {10.0f, 0.0f}, {40.0f, 0.5f}})},
        {"EveryShape", curve({{1.0f, 0.1f, 2.0f, CurveExponential},
                              {2.0f, 0.9f, 0.5f, CurveExponentialConnected},
                              {3.0f, 0.2f, 1.0f, CurveSinc},
                              {4.0f, 0.7f, 1.0f, CurveBrickwall},
                              {5.0f, 0.3f, 1.0f, CurveSincDown},
                              {6.0f, 0.8f, 1.0f, CurveBrickwallDown},
                              {7.0f, 0.6f, 3.0f, CurveExponentialDown},
                              {8.0f, 0.0f}})},
        {"RepeatedX",
         curve({{1.0f, 0.2f}, {2.0f, 0.5f}, {2.0f, 0.9f}, {2.0f, 0.1f}, {5.0f, 1.0f}})},
        {"OutOfOrder", curve({{1.0f, 0.2f}, {6.0f, 0.5f}, {3.0f, 0.9f}, {8.0f, 0.1f}})},
        // Only straight and flat segments: read four x at a time.
        {"StraightAndFlat", curve({{1.0f, 0.1f, 1.0f, CurveExponential},
                                   {2.0f, 0.9f, 1.0f, CurveExponentialConnected},
                                   {3.0f, 0.2f, 1.0f, CurveBrickwall},
                                   {4.0f, 0.7f, 1.0f, CurveBrickwallDown},
                                   {4.0f, 0.4f, 1.0f, CurveExponential},
                                   {9.0f, 0.8f}})},
    };
    MultiSegmentCurve many; // more points than are counted
    for (int i = 0; i < 20; i++)
        many.points.AddItem(CurvePoint{2.0f * static_cast<float>(i),
                                       static_cast<float>((i * 7) % 5) * 0.2f, 1.0f,
                                       CurveExponential});
    cases.push_back({"ManyPoints", many});
    MultiSegmentCurve randomised = curve({{0.0f, 0.5f}, {30.0f, 0.2f}});
    // Twenty values at density 2 reach to x = 38, so the positions below fall both between the
    // steps and after the last one.
    randomised.SetupRandomValues(20, 11, 12, 2, 0.3f, 0.5f);
    randomised.randomized = true;
    cases.push_back({"Randomised", randomised});

    // One list serves all curves. Rising x favours the remembered segment, falling and scattered x
    // make it wrong, and the special values at the end follow directly on ordinary ones.
    std::vector<float> xs;
    for (int i = -20; i <= 500; i++)
        xs.push_back(0.1f * static_cast<float>(i)); // rising, through every point
    for (int i = 500; i >= -20; i -= 7)
        xs.push_back(0.1f * static_cast<float>(i)); // falling
    // A local generator with a fixed seed gives the same positions on each run and leaves the
    // global one alone. They spread over -5 to 55.
    rnd_context generator{5, 6};
    for (int i = 0; i < 300; i++)
        xs.push_back(60.0f * rndflt_local(&generator) - 5.0f); // scattered
    for (float x :
         {1.0f, 2.0f, 8.0f, 0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 3.5f})
        xs.push_back(x);

    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // One reader goes through the whole list, so each answer is given with the segment left
        // over from the x before it.
        MultiSegmentCurveReader reader(c.curve);
        for (float x : xs) {
            const float expected = c.curve.GetValue(x);
            const float got = reader.GetValue(x);
            // NaN is compared by kind, as its bits may differ; everything else is compared by
            // bits, which also tells 0 from -0.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(got)) << "x = " << x;
            else
                EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected))
                    << "x = " << x << ": " << got << " against " << expected;
        }
        // The block form, in runs of 8 and of odd lengths (a remainder
        // after the four-wide steps), gives the same bits.
        for (int run : {8, 5, 3}) {
            // A new reader for each run length, so no remembered segment carries over. 8 is two
            // steps of four, 5 is one step and one left over, and 3 is a remainder alone.
            MultiSegmentCurveReader blocks(c.curve);
            std::vector<float> got(xs.size());
            // The last block is cut to what is left: the 905 positions in runs of 8 end with a
            // block of one.
            for (size_t i = 0; i < xs.size(); i += size_t(run))
                blocks.GetValues(xs.data() + i, got.data() + i,
                                 static_cast<int>(std::min(size_t(run), xs.size() - i)));
            // Compared with GetValue again and not with the single reader, so the block form is
            // held to the same reference.
            for (size_t i = 0; i < xs.size(); i++) {
                const float expected = c.curve.GetValue(xs[i]);
                if (std::isnan(expected))
                    EXPECT_TRUE(std::isnan(got[i])) << "run " << run << ", x = " << xs[i];
                else
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i]),
                              std::bit_cast<std::uint32_t>(expected))
                        << "run " << run << ", x = " << xs[i];
            }
        }
    }
}

} // namespace
