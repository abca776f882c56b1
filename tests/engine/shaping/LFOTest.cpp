/*
 * Tests the low-frequency oscillator shapes in two groups, values over a period and the lists
 * behind the menus. GetValue takes a shape and a phase, and the cases show the phase reduced to
 * its fractional part before the shape is evaluated; WrapPhase is checked for that reduction on
 * its own. The value tests share a fixture that builds the lookup tables first. The list tests
 * need no tables and compare ids, names, icon codes and labels with one hand-written menu.
 */
#include "engine/shaping/LFO.h"

#include "engine/partials/LookupTables.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace
{

// The expected sines are computed in double precision, so their own error is far below the 1e-6
// tolerance.
constexpr double kPi = std::numbers::pi;
using test_support::kInf;
using test_support::kNaN;
// The random-sine tables scale by the f32 value 0.33.
const double kThird = double(0.33f);

// A four-character code, first character in the top byte.
unsigned int Code(const char (&text)[5])
{
    // For "!sin" the bytes 21, 73, 69 and 6E give 0x2173696E. The parameter is a reference to an
    // array of five, so a literal of another length does not compile.
    return (unsigned(text[0]) << 24) | (unsigned(text[1]) << 16) | (unsigned(text[2]) << 8) |
           unsigned(text[3]);
}

// The sine-based shapes read prebuilt tables, so a value test that left out this fixture could run
// before they are filled.
class LFOTest : public ::testing::Test
{
protected:
    // Runs before each test of the fixture, so any of them can be run alone or in any order.
    void SetUp() override { p_build_lookup_tables(); }
};

// One phase and the value expected there. The expected value is a double, so that formulas can be
// written out without rounding them to single precision first.
struct ShapeCase {
    const char* name;
    LFOShape shape;
    float phase;
    double expected;
};

// Over one period, at the period's edges and turning points; phases outside
// 0..1 read the point of their fractional part (x - floor(x)). Expected
// values are worked by hand; table shapes from their defining formula at the
// truncated index int(p x 16384).
const std::vector<ShapeCase>& ShapeCases()
{
    // Random sine 1 adds sines at 1, 3 and 6 times the base rate: at phase 1/8 that is 0.33 x
    // (0.707 + 0.707 - 1), about 0.137. Random sine 2 uses the rates 1, 2 and 4. The squared and
    // square-root shapes work on the size of the sine and put its sign back, so 5/8 gives -0.5 for
    // the square. The triangle reaches 0.5, not 1.
    static const std::vector<ShapeCase> cases = {
        {"sine 0", kLFOSine, 0.0f, 0.0},
        {"sine truncates the index", kLFOSine, 0.9f / 16384.0f, 0.0},
        {"sine 1/8", kLFOSine, 0.125f, std::sin(kPi / 4)},
        {"sine 1/4", kLFOSine, 0.25f, 1.0},
        {"sine 1/2", kLFOSine, 0.5f, 0.0},
        {"sine 3/4", kLFOSine, 0.75f, -1.0},
        {"sine last entry", kLFOSine, 0.99999f, std::sin(2 * kPi * 16383 / 16384)},
        {"sine -1/4 wraps to 3/4", kLFOSine, -0.25f, -1.0},
        {"sine 5/4 wraps to 1/4", kLFOSine, 1.25f, 1.0},
        {"sine -7.75 wraps to 1/4", kLFOSine, -7.75f, 1.0},

        {"square 0", kLFOSquare, 0.0f, 1.0},
        {"square just below 1/2", kLFOSquare, 0.49999f, 1.0},
        {"square 1/2", kLFOSquare, 0.5f, -1.0},
        {"square just below 1", kLFOSquare, 0.99999f, -1.0},
        {"square -1/4 wraps to 3/4", kLFOSquare, -0.25f, -1.0},
        {"square -3/4 wraps to 1/4", kLFOSquare, -0.75f, 1.0},
        // 1 - 1e-9 rounds to 1 in single precision: the period's start.
        {"square tiny negative phase", kLFOSquare, -1e-9f, 1.0},

        {"saw up 0", kLFOSawUp, 0.0f, -1.0},
        {"saw up 1/4", kLFOSawUp, 0.25f, -0.5},
        {"saw up 1/2", kLFOSawUp, 0.5f, 0.0},
        {"saw up 3/4", kLFOSawUp, 0.75f, 0.5},
        {"saw up -1/4", kLFOSawUp, -0.25f, 0.5},
        {"saw up 2.5", kLFOSawUp, 2.5f, 0.0},

        {"saw down 0", kLFOSawDown, 0.0f, 1.0},
        {"saw down 1/4", kLFOSawDown, 0.25f, 0.5},
        {"saw down 3/4", kLFOSawDown, 0.75f, -0.5},
        {"saw down -1/4", kLFOSawDown, -0.25f, -0.5},

        {"triangle 0", kLFOTriangle, 0.0f, 0.0},
        {"triangle 1/8", kLFOTriangle, 0.125f, 0.25},
        {"triangle 1/4 peak", kLFOTriangle, 0.25f, 0.5},
        {"triangle 3/8", kLFOTriangle, 0.375f, 0.25},
        {"triangle 1/2", kLFOTriangle, 0.5f, 0.0},
        {"triangle 3/4 trough", kLFOTriangle, 0.75f, -0.5},
        {"triangle 7/8", kLFOTriangle, 0.875f, -0.25},
        {"triangle -1/8 wraps to 7/8", kLFOTriangle, -0.125f, -0.25},
        {"triangle -3/4 wraps to 1/4", kLFOTriangle, -0.75f, 0.5},

        {"random sine 1 at 1/8", kLFORandomSine1, 0.125f,
         kThird * (std::sin(kPi / 4) + std::sin(3 * kPi / 4) + std::sin(3 * kPi / 2))},
        {"random sine 1 at 1/4", kLFORandomSine1, 0.25f, kThird * (1.0 - 1.0 + 0.0)},
        {"random sine 1 at -7/8", kLFORandomSine1, -0.875f,
         kThird * (std::sin(kPi / 4) + std::sin(3 * kPi / 4) + std::sin(3 * kPi / 2))},
        {"random sine 2 at 1/8", kLFORandomSine2, 0.125f, kThird * (std::sin(kPi / 4) + 1.0 + 0.0)},
        {"random sine 2 at 3/8", kLFORandomSine2, 0.375f,
         kThird * (std::sin(3 * kPi / 4) + std::sin(3 * kPi / 2) + std::sin(3 * kPi))},

        {"sine squared 1/8", kLFOSineSquared, 0.125f, 0.5},
        {"sine squared 1/4", kLFOSineSquared, 0.25f, 1.0},
        {"sine squared 5/8 keeps the sign", kLFOSineSquared, 0.625f, -0.5},
        {"sine cube 1/8", kLFOSineCube, 0.125f, std::pow(std::sin(kPi / 4), 3)},
        {"sine cube 3/4", kLFOSineCube, 0.75f, -1.0},
        {"square root sine 1/8", kLFOSquareRootSine, 0.125f, std::sqrt(std::sin(kPi / 4))},
        {"square root sine 5/8", kLFOSquareRootSine, 0.625f, -std::sqrt(std::sin(kPi / 4))},
        {"square root sine 1/4", kLFOSquareRootSine, 0.25f, 1.0},

        {"not a shape: 10", LFOShape(10), 0.3f, 0.0},
        {"not a shape: -1", LFOShape(-1), 0.3f, 0.0},
        {"not a shape: INT_MIN", LFOShape(INT_MIN), 0.3f, 0.0},
    };
    // The list is a static local: it is built on the first call and stays alive, so returning a
    // reference is valid.
    return cases;
}

TEST_F(LFOTest, ShapesOverOnePeriod)
{
    for (const ShapeCase& c : ShapeCases())
        EXPECT_NEAR(LFO::GetValue(c.shape, c.phase), c.expected, 1e-6) << c.name;
}

// For an infinite phase x - floor(x) is NaN, so these inputs need a case of their own; they are
// treated as phase 0.
TEST_F(LFOTest, BrokenPhasesRestartThePeriod)
{
    // What the period's start gives for each shape, by hand.
    const struct {
        LFOShape shape;
        float atStart;
    } shapes[] = {
        {kLFOSine, 0}, {kLFOSquare, 1}, {kLFOSawUp, -1}, {kLFOSawDown, 1}, {kLFOTriangle, 0}};
    for (const auto& s : shapes) {
        // The comparison is exact, since the start values 0, 1 and -1 have no rounding in them.
        for (float phase : {kNaN, kInf, -kInf}) {
            EXPECT_EQ(LFO::GetValue(s.shape, phase), s.atStart) << int(s.shape) << " at " << phase;
        }
    }
}

// The result has to lie in 0 up to but not including 1. Large phases such as 1e9 are whole numbers
// in single precision, so their fraction is 0, and -3.5 gives -3.5 + 4 = 0.5.
TEST_F(LFOTest, WrapPhaseKeepsTheFractionalPartInUnitRange)
{
    const struct {
        float phase;
        float expected;
    } cases[] = {
        {0.0f, 0.0f},  {0.999f, 0.999f}, {1.0f, 0.0f},   {1.25f, 0.25f}, {-0.25f, 0.75f},
        {-3.5f, 0.5f}, {-1.0f, 0.0f},    {-1e-9f, 0.0f}, {1e9f, 0.0f},   {-1e9f, 0.0f},
        {kNaN, 0.0f},  {kInf, 0.0f},     {-kInf, 0.0f},  {-0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const float wrapped = LFO::WrapPhase(c.phase);
        // This comparison allows a few units in the last place, so the range is checked separately
        // below.
        EXPECT_FLOAT_EQ(wrapped, c.expected) << c.phase;
        EXPECT_GE(wrapped, 0.0f) << c.phase;
        // The upper bound is strict because a phase of 1 would give table index 16384, one past
        // the last entry, 16383. NaN fails both range checks as well.
        EXPECT_LT(wrapped, 1.0f) << c.phase;
    }
}

// The range -1 to 10 goes one past the ten shapes at each end, so the answer for an unknown shape
// is covered too.
TEST_F(LFOTest, EvaluationAllocatesNothing)
{
    // Opened after the fixture has built the tables, so just the evaluation is counted.
    test_support::AllocationScope scope;
    float sum = 0.0f;
    for (int shape = -1; shape <= 10; shape++) {
        for (float phase = -2.0f; phase < 2.0f; phase += 0.01f)
            sum += LFO::GetValue(LFOShape(shape), phase);
        sum += LFO::WrapPhase(float(shape) * 0.3f);
    }
    EXPECT_EQ(scope.Count(), 0u);
    // Besides catching NaN and infinity, this uses the sum, so the loops have a visible result.
    EXPECT_TRUE(std::isfinite(sum));
}

// One row of the menu. The icon is kept as readable text of exactly four characters and is turned
// into a number by IconOf.
struct MenuEntry {
    LFOShape id;
    const char* name;
    const char* icon;
};

// The menu order, names and icon codes, as the menus show them.
const MenuEntry kMenu[] = {
    {kLFOSine, "Sine", "!sin"},
    {kLFOTriangle, "Triangle", "!tri"},
    {kLFOSawUp, "Saw Up", "!sau"},
    {kLFOSawDown, "Saw Down", "!sad"},
    {kLFOSquare, "Square", "!sqr"},
    {kLFOSineSquared, "Sine Squared", "!si2"},
    {kLFOSineCube, "Sine Cube", "!si3"},
    {kLFOSquareRootSine, "Square Root Sine", "!siR"},
    {kLFORandomSine1, "Random Sine 1", "!rnd"},
    {kLFORandomSine2, "Random Sine 2", "!rnd"},
};

// Code accepts nothing but an array of five characters, so the text is copied into one. The array
// starts zeroed, and the four copied characters leave its last byte as the terminator.
unsigned int IconOf(const MenuEntry& entry)
{
    char text[5] = {};
    std::copy(entry.icon, entry.icon + 4, text);
    return Code(text);
}

// Ids, names and graphics are three parallel lists: position i has to describe the same shape in
// each, in GetNthLFO and in ForEach. Changing the order of one means changing all of them.
TEST(LFOList, ListsFollowTheMenuOrder)
{
    // The counts are asserted first, because the loop below indexes the lists and the visited
    // shapes up to 9.
    ASSERT_EQ(LFO::lfo_ids.CountItems(), 10);
    ASSERT_EQ(LFO::lfo_names.CountItems(), 10);
    ASSERT_EQ(LFO::lfo_graphics.CountItems(), 10);
    std::vector<LFOShape> visited;
    // Collected before comparing, so that both the number of visits and their order are checked.
    LFO::ForEach([&](LFOShape shape) { visited.push_back(shape); });
    ASSERT_EQ(visited.size(), 10u);
    for (int i = 0; i < 10; i++) {
        const MenuEntry& e = kMenu[i];
        EXPECT_EQ(LFO::lfo_ids[i], e.id) << i;
        EXPECT_STREQ(LFO::lfo_names[i], e.name) << i;
        EXPECT_EQ(LFO::lfo_graphics[i], IconOf(e)) << i;
        EXPECT_EQ(visited[size_t(i)], e.id) << i;
        EXPECT_EQ(LFO::GetNthLFO(i), e.id) << i;
        EXPECT_EQ(std::string(LFO::GetName(e.id).String()), e.name) << i;
        EXPECT_EQ(LFO::GetSVGGraphics(e.id), IconOf(e)) << i;
        // The label joins the icon code and the name; the first row gives "['!sin':1.5] Sine".
        EXPECT_EQ(std::string(LFO::GetMenuLabel(e.id).String()),
                  std::string("['") + e.icon + "':1.5] " + e.name)
            << i;
    }
}

// The two kinds of lookup fall back to opposite ends of the menu: a position outside the list
// gives the first shape, an unknown shape is described like the last one.
TEST(LFOList, NumbersOutsideTheListFallBack)
{
    EXPECT_EQ(LFO::GetNthLFO(1), kLFOTriangle);
    // 10 is the first position past the end and -1 the last one before the start; the int limits
    // catch arithmetic that would overflow.
    for (int n : {-1, 10, 12, INT_MIN, INT_MAX})
        EXPECT_EQ(LFO::GetNthLFO(n), kLFOSine) << n;
    // Here the numbers stand for shape values, not menu positions, so 10 is again just past the
    // valid ones.
    for (int id : {42, 10, -1, INT_MIN}) {
        EXPECT_EQ(std::string(LFO::GetName(LFOShape(id)).String()), "Random Sine 2") << id;
        EXPECT_EQ(LFO::GetSVGGraphics(LFOShape(id)), Code("!rnd")) << id;
        EXPECT_EQ(std::string(LFO::GetMenuLabel(LFOShape(id)).String()),
                  "['!rnd':1.5] Random Sine 2")
            << id;
    }
    // A shape's value is not its menu position: value 7 is Sine Squared, which is sixth in the
    // menu, while position 7 holds Square Root Sine.
    EXPECT_EQ(std::string(LFO::GetMenuLabel(LFOShape(7)).String()), "['!si2':1.5] Sine Squared");
    // Two shapes share an icon, so an icon code cannot be turned back into a shape.
    EXPECT_EQ(LFO::GetSVGGraphics(kLFORandomSine1), LFO::GetSVGGraphics(kLFORandomSine2));
}

} // namespace
