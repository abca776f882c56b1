/*
 * Checks a lookup table for shaping curves in two parts: the numbers it gives back and the icon it
 * draws. Each table is filled by a setter or by GenerateLinearTable, then examined through its
 * size, its flags, its entries and what GetValue returns for a position t. The linear flag decides
 * the path of a lookup: when set, GetValue gives t itself and the entries are ignored. The icon
 * tests draw into a canvas with guard areas around its pixels and compare the pixels with
 * coordinates worked out by hand.
 */
#include "engine/shaping/FunctionTable.h"

#include "engine/partials/LookupTables.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace
{

using test_support::GuardedCanvas;

using test_support::kInf;
using test_support::kNaN;
// The strongest curvatures: exp(+-2.5).
const double kSteep = std::exp(2.5);
// About 0.082, against about 12.18 for the steep exponent. At t = 0.5 they give about 0.945 and
// 0.0002, so a swapped or unclamped exponent shows up clearly.
const double kShallow = std::exp(-2.5);

// SetLinear switches to the straight line by flag and size alone and does not touch the entries
// that an earlier setter left.
TEST(FunctionTable, LinearFormIsTheStraightLine)
{
    FunctionTable table;
    // Steep entries are put in first so that the two paths differ: reading them at t = 0.25 would
    // give entry 2, about 5e-8, where the straight line gives 0.25.
    table.SetExponential(8, 1.0f);
    table.SetLinear(4096);
    EXPECT_TRUE(table.linear);
    EXPECT_TRUE(table.unipolar);
    EXPECT_EQ(table.size, 4096);
    EXPECT_EQ(table.values.CountItems(), 9); // the entries are left alone
    EXPECT_EQ(table.GetValue(0.25f), 0.25f);
    EXPECT_EQ(table.GetValue(0.0f), 0.0f);
    EXPECT_EQ(table.GetValue(1.0f), 1.0f);
    // NaN has to be caught on the linear path too; handing t straight back would return NaN.
    EXPECT_EQ(table.GetValue(kNaN), 0.0f);
}

// SetExponential(4096, shape) at positions whose index i = t x 4096 is exact:
// entry i = (i / 4096)^p, p = exp(clamp(5 shape - 2.5, -2.5, 2.5)).
TEST(FunctionTable, ExponentialEntriesFollowTheShapeExponent)
{
    // With 4096 steps, t = 0.5 is entry 2048 and t = 0.25 is entry 1024, so rounding to an entry
    // adds no error. Shape 0.7 gives 5 x 0.7 - 2.5 = 1, hence the exponent e. Shapes 3 and
    // infinity both stop at 2.5 and share one expected value; a NaN shape has to end up at
    // exponent 1.
    const struct {
        const char* name;
        float shape;
        float t;
        double expected;
    } cases[] = {
        {"half shape is straight", 0.5f, 0.25f, 0.25},
        {"half shape at 3/4", 0.5f, 0.75f, 0.75},
        {"full shape", 1.0f, 0.5f, std::pow(0.5, kSteep)},
        {"beyond full shape is clamped", 3.0f, 0.5f, std::pow(0.5, kSteep)},
        {"infinite shape is clamped", kInf, 0.5f, std::pow(0.5, kSteep)},
        {"zero shape", 0.0f, 0.5f, std::pow(0.5, kShallow)},
        {"negative shape is clamped", -2.0f, 0.25f, std::pow(0.25, kShallow)},
        {"shape 0.7: exponent e", 0.7f, 0.5f, std::pow(0.5, std::exp(1.0))},
        {"NaN shape counts as straight", kNaN, 0.25f, 0.25},
        {"at 0", 1.0f, 0.0f, 0.0},
    };
    for (const auto& c : cases) {
        FunctionTable table;
        table.SetExponential(4096, c.shape);
        EXPECT_FALSE(table.linear) << c.name;
        EXPECT_TRUE(table.unipolar) << c.name;
        // The size counts steps, not entries: both ends of the range have an entry, hence one
        // more.
        EXPECT_EQ(table.values.CountItems(), 4097) << c.name;
        // The absolute part carries the steep cases, whose expected value is about 0.0002, and the
        // relative part covers single-precision rounding of the larger ones.
        EXPECT_NEAR(table.GetValue(c.t), c.expected, 1e-6 + 1e-5 * c.expected) << c.name;
        // The last entry is exactly 1, whatever the shape.
        EXPECT_EQ(table.values[4096], 1.0f) << c.name;
        EXPECT_EQ(table.GetValue(1.0f), 1.0f) << c.name;
    }
}

// Two power curves are joined at the middle, so that the upper half is the lower one turned by
// half a circle: f(1 - t) = 1 - f(t).
TEST(FunctionTable, ConnectedEntriesAreSymmetricAboutTheMiddle)
{
    FunctionTable table;
    // Exponent e: 0.5 (2t)^e below the middle, 1 - 0.5 (2 - 2t)^e above.
    table.SetExponentialConnected(4096, 0.7f);
    // At t = 0.25 the base is 2t = 0.5, so this is 0.5 x 0.5^e, about 0.076; the mirrored position
    // 0.75 has to give about 0.924.
    const double quarter = 0.5 * std::pow(0.5, std::exp(1.0));
    EXPECT_NEAR(table.GetValue(0.25f), quarter, 1e-6);
    EXPECT_NEAR(table.GetValue(0.5f), 0.5, 1e-6);
    EXPECT_NEAR(table.GetValue(0.75f), 1.0 - quarter, 1e-6);
    EXPECT_EQ(table.GetValue(1.0f), 1.0f);
    EXPECT_TRUE(table.unipolar);
    EXPECT_FALSE(table.linear);
}

// With 4 steps the index is t x 4 rounded: 0.12 gives 0.48 and entry 0, 0.13 gives 0.52 and entry
// 1, 0.874 gives 3.496 and entry 3, 0.876 gives 3.504 and entry 4. Clamping has to come before the
// conversion to an integer, because converting 1e30 or an infinity to int has no defined result in
// C++.
TEST(FunctionTable, LookupRoundsToTheNearestEntryAndClamps)
{
    FunctionTable table;
    table.SetExponential(4, 0.5f); // entries 0, 0.25, 0.5, 0.75, 1
    const struct {
        float t;
        float expected;
    } cases[] = {
        {0.12f, 0.0f},  {0.13f, 0.25f}, {0.5f, 0.5f}, {0.874f, 0.75f},
        {0.876f, 1.0f}, {-5.0f, 0.0f},  {7.0f, 1.0f}, {1e30f, 1.0f},
        {-kInf, 0.0f},  {kInf, 1.0f},   {kNaN, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.GetValue(c.t), c.expected) << c.t;
}

// Sizes from callers are brought into 0..kMaxSize by the setters. A table of size 0 still holds
// one entry, so a lookup has something to read.
TEST(FunctionTable, DegenerateSizesGiveUsableTables)
{
    // A table without entries answers like a straight line even though its linear flag is off.
    FunctionTable empty;
    // A sound's table before its shape is generated: no entries, not linear.
    EXPECT_EQ(empty.GetValue(0.3f), 0.3f);

    FunctionTable table;
    // With no steps the single entry is both first and last. The rule that the last entry is 1
    // wins, so even t = 0 gives 1.
    table.SetExponential(0, 1.0f);
    EXPECT_EQ(table.values.CountItems(), 1);
    EXPECT_EQ(table.GetValue(0.0f), 1.0f);

    // A negative size counts as 0. The table is reused on purpose: each setter has to replace the
    // size and the entries of the one before.
    table.SetExponentialConnected(-7, 0.2f);
    EXPECT_EQ(table.size, 0);
    EXPECT_EQ(table.values.CountItems(), 1);
    EXPECT_EQ(table.GetValue(0.5f), 1.0f);

    table.SetSine(0);
    EXPECT_EQ(table.values.CountItems(), 1);
    EXPECT_EQ(table.GetValue(0.5f), 0.0f); // sin(0), not 0 / 0

    // The linear form stores no entries of its own but clamps its size as well.
    table.SetLinear(-3);
    EXPECT_EQ(table.size, 0);

    // The cap has to be applied before one is added for the last entry, since INT_MAX + 1
    // overflows.
    table.SetExponential(INT_MAX, 0.5f);
    EXPECT_EQ(table.size, FunctionTable::kMaxSize);
    EXPECT_EQ(table.values.CountItems(), FunctionTable::kMaxSize + 1);
}

// Entry i is sin(2 pi i / 8), so the eight steps cover one full period and the ninth entry repeats
// the first. The values go below zero, which is why the table is not unipolar.
TEST(FunctionTable, SineTableIsOnePeriod)
{
    FunctionTable table;
    table.SetSine(8);
    EXPECT_FALSE(table.unipolar);
    EXPECT_FALSE(table.linear);
    const double expected[] = {0,  std::sqrt(0.5),  1, std::sqrt(0.5), 0, -std::sqrt(0.5),
                               -1, -std::sqrt(0.5), 0};
    ASSERT_EQ(table.values.CountItems(), 9);
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(table.values[i], expected[i], 1e-7) << i;
    // Compared exactly, unlike the entries above: a sine computed at 2 pi comes out tiny but not
    // zero, and the period has to close without a step.
    EXPECT_EQ(table.values[8], table.values[0]);
}

// GenerateLinearTable takes its input from the fields start, end and size instead of arguments.
// Entry i is start + (end - start) x i / size, here 2 + 2 x 1 / 4 = 2.5 for entry 1.
TEST(FunctionTable, GeneratedLinearTableEndsAtEnd)
{
    FunctionTable table;
    table.start = 2.0f;
    table.end = 4.0f;
    table.size = 4;
    // Set beforehand to see it cleared: with the flag left on, GetValue would return t and the new
    // entries would go unread.
    table.linear = true;
    table.GenerateLinearTable();
    EXPECT_FALSE(table.linear);
    const float expected[] = {2.0f, 2.5f, 3.0f, 3.5f, 4.0f};
    ASSERT_EQ(table.values.CountItems(), 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(table.values[i], expected[i]) << i;
    // 4 and not 1, so the value comes from the entries.
    EXPECT_EQ(table.GetValue(1.0f), 4.0f);

    // A negative size leaves a single entry, and it holds end, not start.
    table.size = -9;
    table.GenerateLinearTable();
    EXPECT_EQ(table.values.CountItems(), 1);
    EXPECT_EQ(table.GetValue(0.0f), 4.0f);
}

TEST(FunctionTable, LookupAndRebuildingInPlaceAllocateNothing)
{
    // Built ahead of the counted section, along with the first full-size table, so that their
    // set-up is not counted.
    p_build_lookup_tables();
    FunctionTable table;
    table.SetExponential(4096, 0.8f);
    // Counts allocations from here on. The rest of the test has to stay within the room for 4097
    // entries that the table already has.
    test_support::AllocationScope scope;
    float sum = 0.0f;
    for (float t = -0.5f; t <= 1.5f; t += 0.001f)
        sum += table.GetValue(t);
    // A table that already has the room is rebuilt in its own storage.
    table.SetExponentialConnected(4096, 0.3f);
    // Shrinking to 101 entries must reuse the storage too, as must the change to the linear form
    // that follows.
    table.SetExponential(100, 0.9f);
    table.SetLinear(4096);
    for (float t = 0.0f; t <= 1.0f; t += 0.01f)
        sum += table.GetValue(t);
    // Read before Dump, which returns a string and lies outside what is being measured.
    EXPECT_EQ(scope.Count(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
    EXPECT_TRUE(table.Dump().IsEmpty());
}

// --- Icons ----------------------------------------------------------------

constexpr std::uint32_t kBackground = 0xFF000000u;
// Pure green on black: red and blue are 0 in both colours, so the green channel alone tells how
// strongly the curve covers a pixel.
constexpr std::uint32_t kForeground = 0xFF00FF00u;

// Gives 0xFF for the foreground, 0 for the background and something between where an edge is
// blended.
std::uint32_t Green(std::uint32_t pixel)
{
    return (pixel >> 8) & 0xFF;
}

// The icon of a 128 x 128 frame at the window's origin: k = (128 - 6) >> 1 =
// 61, n = (126 >> 2) x 4 + 1 = 125 points, point x (1..125) at t = (x - 1) /
// 124. A unipolar table puts v at y = 2k + 3 - 2k v = 125 - 122 v.
TEST(FunctionTableIcon, LinearShapeIsADiagonalInsideTheMargins)
{
    FunctionTable table;
    table.SetLinear(4096);
    // The start colour is neither of the two drawing colours, so a pixel that the background fill
    // missed fails the comparison with kBackground.
    GuardedCanvas canvas(128, 128, 0xFF123456u);
    PBufferWindow view = canvas.View();
    table.RenderIcon(&view, PRect(0, 0, 128, 128), kBackground, kForeground);
    EXPECT_TRUE(canvas.GuardsIntact());
    for (int px = 0; px < 128; px++) {
        // The curve's height at this column's centre, clamped to its ends.
        const double x = std::clamp(px + 0.5, 1.0, 125.0);
        // The height runs from 125 at x = 1 to 3 at x = 125; halfway, at x = 63, it is 125 - 61 =
        // 64.
        const double curveY = 125.0 - 122.0 * (x - 1.0) / 124.0;
        for (int py = 0; py < 128; py++) {
            const std::uint32_t pixel = canvas.At(px, py);
            // The curve ends at x = 125. Columns 126 and 127, with centres at 126.5 and 127.5,
            // therefore have to be plain background.
            const bool beyondEnds = px + 0.5 < 0.0 || px + 0.5 > 126.0;
            // Pixels whose centre is less than 2 away vertically may be blended to any degree and
            // are not judged here; all others have to be untouched background.
            if (beyondEnds || std::fabs(py + 0.5 - curveY) >= 2.0) {
                ASSERT_EQ(pixel, kBackground) << px << "," << py;
            }
        }
        // The columns at both ends are left out because the line stops there and covers them just
        // in part.
        if (px >= 2 && px <= 123) {
            // Some pixel of the column lies within half a pixel of the curve.
            const int nearest = int(std::floor(curveY));
            EXPECT_GE(Green(canvas.At(px, nearest)), 0x40u) << px;
        }
    }
    // Start and end points: (1, 125) and (125, 3), inside the 3-pixel margins.
    EXPECT_GT(Green(canvas.At(1, 124)) + Green(canvas.At(1, 125)), 0x80u);
    // The end point lies on the border between rows 2 and 3, so its coverage is shared by two
    // pixels and their sum is tested.
    EXPECT_GT(Green(canvas.At(124, 2)) + Green(canvas.At(124, 3)), 0x80u);
    for (int px = 0; px < 128; px++) {
        EXPECT_EQ(canvas.At(px, 0), kBackground) << px;
        EXPECT_EQ(canvas.At(px, 127), kBackground) << px;
    }
}

// A table that is not unipolar has its zero line at half height and uses half the scale, so that
// -1 and 1 both fit between the margins.
TEST(FunctionTableIcon, BipolarShapeIsDrawnAroundTheMiddle)
{
    FunctionTable table;
    table.SetSine(64);
    GuardedCanvas canvas(128, 128, 0);
    PBufferWindow view = canvas.View();
    table.RenderIcon(&view, PRect(0, 0, 128, 128), kBackground, kForeground);
    // y = k + 3 - k v = 64 - 61 v: v = 1 at t = 1/4 (point 32, y 3), v = -1
    // at t = 3/4 (point 94, y 125), v = 0 at the start (point 1, y 64).
    EXPECT_GT(Green(canvas.At(31, 2)) + Green(canvas.At(31, 3)), 0x80u);
    // Point 94 is at t = 93 / 124 = 3/4. Its x is the right edge of pixel column 93, and y = 125
    // is the border between rows 124 and 125.
    EXPECT_GT(Green(canvas.At(93, 124)) + Green(canvas.At(93, 125)), 0x80u);
    EXPECT_GT(Green(canvas.At(1, 63)) + Green(canvas.At(1, 64)), 0x80u);
    // The opposite side of each extreme has to be empty, which a curve drawn upside down would not
    // satisfy.
    EXPECT_EQ(canvas.At(31, 125), kBackground);
    EXPECT_EQ(canvas.At(93, 3), kBackground);
    EXPECT_TRUE(canvas.GuardsIntact());
}

// Turns the background token into opaque blue and any other value into opaque red, so the two
// roles can be told apart in the picture.
std::uint32_t IconTokenResolver(std::uint32_t token)
{
    return token == 0x00010000u ? 0xFF0000FFu : 0xFFFF0000u;
}

TEST(FunctionTableIcon, ColourTokensAreResolved)
{
    FunctionTable table;
    table.SetLinear(16);
    GuardedCanvas canvas(32, 32, 0);
    PBufferWindow view = canvas.View();
    // The resolver is shared state outside the table. The previous one is kept and put back
    // straight after drawing, before the checks, so that later tests see the setting they started
    // with.
    const PColorResolverFunction before = p_set_color_resolver(&IconTokenResolver);
    table.RenderIcon(&view, PRect(0, 0, 32, 32), 0x00010000u, 0x00020000u);
    p_set_color_resolver(before);
    // The curve ends at x = 29 in this 32-pixel frame, so this pixel shows the resolved background
    // alone.
    EXPECT_EQ(canvas.At(30, 30), 0xFF0000FFu);
    // Along the diagonal from (1, 29) to (29, 3) the foreground is red.
    EXPECT_GT((canvas.At(15, 15) >> 16) & 0xFF, 0x40u);
}

// The shape is laid out for the whole frame and then cut at the window, so a frame may start at
// negative coordinates or be far larger than the 64 x 64 canvas.
TEST(FunctionTableIcon, FramesOverTheEdgesAreClipped)
{
    const struct {
        const char* name;
        PRect frame;
    } cases[] = {
        {"over the top-left corner", PRect(-60, -60, 68, 68)},
        {"over the bottom-right corner", PRect(40, 40, 168, 168)},
        {"taller than the window", PRect(10, -500, 50, 500)},
        {"wider than the window", PRect(-500, 10, 500, 50)},
    };
    for (const auto& c : cases) {
        FunctionTable table;
        table.SetSine(4096);
        GuardedCanvas canvas(64, 64, 0);
        PBufferWindow view = canvas.View();
        table.RenderIcon(&view, c.frame, kBackground, kForeground);
        EXPECT_TRUE(canvas.GuardsIntact()) << c.name;
        // The frame's visible part is drawn: background and some curve.
        int curve = 0;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                curve += Green(canvas.At(x, y)) > 0x40 ? 1 : 0;
        EXPECT_GT(curve, 0) << c.name;
        // The window started transparent; the fill made every covered pixel
        // opaque, the curve only mixes green in.
        const int cornerX = std::clamp(int(c.frame.left), 0, 63);
        // The frame's top-left corner, moved into the window: (0, 0), (40, 40), (10, 0) and (0,
        // 10) for the four cases.
        const int cornerY = std::clamp(int(c.frame.top), 0, 63);
        // The mask keeps alpha and blue and drops green, so the check holds whether or not the
        // curve passes through the corner pixel.
        EXPECT_EQ(canvas.At(cornerX, cornerY) & 0xFF0000FFu, kBackground) << c.name;
    }
}

TEST(FunctionTableIcon, HostileFramesNeverWriteOutsideTheWindow)
{
    // Cases with fillsWindow cover the whole canvas and have to repaint it; for the others it is
    // enough that the guards survive. Near 1e9 neighbouring floats are 64 apart, so adding 128
    // still gives two distinct edges. 3e9 is above INT_MAX and has to be limited before it becomes
    // an int.
    const struct {
        const char* name;
        PRect frame;
        bool fillsWindow;
    } cases[] = {
        {"NaN left", PRect(kNaN, 0, 20, 20), false},
        {"NaN bottom", PRect(0, 0, 20, kNaN), false},
        {"infinite", PRect(-kInf, -kInf, kInf, kInf), true},
        {"huge", PRect(-1e9f, -1e9f, 1e9f, 1e9f), true},
        {"huge offset", PRect(1e9f, 1e9f, 1e9f + 128, 1e9f + 128), false},
        {"inverted", PRect(30, 30, 0, 0), false},
        {"too narrow for two points", PRect(0, 0, 5, 40), false},
        {"flat", PRect(0, 10, 40, 12), false},
        {"empty", PRect(8, 8, 8, 8), false},
        {"beyond int range", PRect(-3e9f, 0, 3e9f, 3e9f), true},
    };
    for (const auto& c : cases) {
        // Both kinds of table are tried, because they place their zero line and scale differently.
        for (bool unipolar : {true, false}) {
            FunctionTable table;
            if (unipolar)
                table.SetExponential(4096, 0.3f);
            else
                table.SetSine(4096);
            GuardedCanvas canvas(48, 40, 0xFF123456u);
            PBufferWindow view = canvas.View();
            table.RenderIcon(&view, c.frame, kBackground, kForeground);
            EXPECT_TRUE(canvas.GuardsIntact()) << c.name;
            if (c.fillsWindow) {
                // A count of 1920 means that no pixel kept the start colour. Background and curve
                // both have red and blue at 0, so a painted pixel cannot match it by chance.
                EXPECT_EQ(canvas.CountChanged(0xFF123456u), 48 * 40) << c.name;
            }
        }
    }
    FunctionTable table;
    // No window, and below it a default-built one: the calls have to return without drawing, which
    // shows in the test getting past them.
    table.RenderIcon(nullptr, PRect(0, 0, 10, 10), kBackground, kForeground);
    PBufferWindow empty;
    table.RenderIcon(&empty, PRect(0, 0, 10, 10), kBackground, kForeground);
}

} // namespace
