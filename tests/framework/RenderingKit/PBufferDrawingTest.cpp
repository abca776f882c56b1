/*
 * Checks two things: which pixels the antialiased curve renderer changes, and which colour values
 * go through the installed colour resolver. The curve tests draw segments through a PBufferWindow
 * onto a black GuardedCanvas, then read the canvas back and ask whether its guards are intact. At
 * width 1.0 the expected coverage is 1 minus the distance from a pixel's centre to the line, so a
 * centre on the line is fully painted and one a whole pixel away is untouched. The resolver is
 * shared state, so its test puts the former function back when it is done.
 */
#include "framework/RenderingKit/PBufferDrawing.h"
#include "framework/RenderingKit/PColorResolver.h"

#include "tests/support/ColourConstants.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{

using test_support::GuardedCanvas;

using test_support::kBlack;
// Fully opaque, so blending at coverage 1 must give exactly this value and the tests can compare
// for equality.
constexpr std::uint32_t kGreen = 0xFF00FF00u;
// Black mixed half-way with green: 255 x 0.5 rounded.
constexpr std::uint32_t kHalfGreen = 0xFF008000u;
using test_support::kInf;
using test_support::kNaN;

TEST(AntialiasedCurve, NullAndEmptyBuffersAreIgnored)
{
    PBufferWindow empty;
    TArray<line_def> segments;
    segments.AddItem(line_def{0, 0, 10, 10});
    // There is no canvas to compare here; the test passes when both calls return.
    RenderCurveWithAntialiasing_XOrdered(nullptr, segments, 1.0f, kGreen, 1);
    RenderCurveWithAntialiasing_XOrdered(&empty, segments, 1.0f, kGreen, 1);
}

// Lets a test write its segments as a braced list and copies them, in order, into the TArray the
// renderer takes. Nothing is joined or sorted: each entry carries both of its own end points.
TArray<line_def> Polyline(std::vector<line_def> const& lines)
{
    TArray<line_def> result;
    for (line_def const& line : lines)
        result.AddItem(line);
    return result;
}

TEST(AntialiasedCurve, LineThroughPixelCentresCoversOneRow)
{
    GuardedCanvas canvas(12, 20, kBlack);
    PBufferWindow view = canvas.View();
    // Row 10's centres lie at y = 10.5; the line ends on pixel 8's left edge.
    RenderCurveWithAntialiasing_XOrdered(&view, Polyline({{2, 10.5f, 8, 10.5f}}), 1.0f, kGreen, 1);
    // The centres of columns 2 to 7 lie at x = 2.5 to 7.5, between the ends and exactly on the
    // line, so their distance is 0.
    for (int x = 2; x < 8; x++)
        EXPECT_EQ(canvas.At(x, 10), kGreen) << x;
    // Centres half a pixel beyond either end: coverage 0.5.
    EXPECT_EQ(canvas.At(1, 10), kHalfGreen);
    EXPECT_EQ(canvas.At(8, 10), kHalfGreen);
    // One pixel above and below: coverage 0.
    for (int x = 0; x < 12; x++) {
        EXPECT_EQ(canvas.At(x, 9), kBlack) << x;
        EXPECT_EQ(canvas.At(x, 11), kBlack) << x;
    }
    // Six full pixels and the two half-covered ones at the ends; any further pixel would raise the
    // count.
    EXPECT_EQ(canvas.CountChanged(kBlack), 8);
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(AntialiasedCurve, JointsAreNotBlendedTwice)
{
    GuardedCanvas canvas(12, 20, kBlack);
    PBufferWindow view = canvas.View();
    // On the boundary between rows 9 and 10 every centre is half a pixel off
    // the line, also at the joint where two segments overlap.
    RenderCurveWithAntialiasing_XOrdered(&view, Polyline({{2, 10, 5, 10}, {5, 10, 8, 10}}), 1.0f,
                                         kGreen, 1);
    // Centre (4.5, 9.5) is 0.5 from the first segment but also 0.71 from the start of the second,
    // which alone would give it coverage 0.29. Blending both would leave it brighter than
    // kHalfGreen, so the equality holds only if each pixel is painted once.
    for (int x = 2; x < 8; x++) {
        EXPECT_EQ(canvas.At(x, 9), kHalfGreen) << x;
        EXPECT_EQ(canvas.At(x, 10), kHalfGreen) << x;
    }
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(AntialiasedCurve, DiagonalStaysNearTheLine)
{
    GuardedCanvas canvas(32, 32, kBlack);
    PBufferWindow view = canvas.View();
    RenderCurveWithAntialiasing_XOrdered(&view, Polyline({{0.5f, 0.5f, 31.5f, 31.5f}}), 1.0f,
                                         kGreen, 1);
    // The line runs from the centre of pixel (0, 0) to that of (31, 31), so it meets every centre
    // with x equal to y. At a difference of 2 the distance is 1.41, beyond the reach of one pixel.
    // Pixels with a difference of 1 are deliberately not compared.
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            // Neighbouring centres lie 1 / sqrt(2) from the line: coverage
            // 1 - 0.7071 = 0.29 at most; farther ones none.
            if (x == y) {
                EXPECT_EQ(canvas.At(x, y), kGreen) << x;
            } else if (std::abs(x - y) >= 2) {
                EXPECT_EQ(canvas.At(x, y), kBlack) << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(AntialiasedCurve, BlendModeUsesTheColoursAlpha)
{
    GuardedCanvas canvas(8, 8, kBlack);
    PBufferWindow view = canvas.View();
    // Each line runs through the centres of its own row, and rows one pixel away get coverage 0,
    // so the lines in rows 5 and 6 do not disturb each other. Alpha 0x80 is 128 / 255, which turns
    // green 255 into 128, the same value as half coverage.
    RenderCurveWithAntialiasing_XOrdered(&view, Polyline({{0, 2.5f, 8, 2.5f}}), 1.0f, 0x8000FF00u,
                                         1);
    RenderCurveWithAntialiasing_XOrdered(&view, Polyline({{0, 5.5f, 8, 5.5f}}), 1.0f, 0x0000FF00u,
                                         1);
    RenderCurveWithAntialiasing_XOrdered(&view, Polyline({{0, 6.5f, 8, 6.5f}}), 1.0f, 0x0000FF00u,
                                         0);
    EXPECT_EQ(canvas.At(4, 2), kHalfGreen);
    EXPECT_EQ(canvas.At(4, 5), kBlack);
    EXPECT_EQ(canvas.At(4, 6), kGreen); // mode 0: opaque whatever the alpha
}

TEST(AntialiasedCurve, HostileInputNeverWritesOutsideTheWindow)
{
    struct Case {
        const char* name;
        std::vector<line_def> lines;
        float width;
        int minChanged; // pixels of the 16 x 12 view that must change
        int maxChanged;
    };
    // Equal bounds pin an exact count: the huge horizontal line must fill the 16 pixels of row 5,
    // the vertical one the 12 pixels of column 3. Wide bounds such as 0 to 192 leave the count
    // open, so those rows mainly exercise the guards. A NaN or negative width still has to paint
    // one full row, as a line of width 1.0 would.
    const Case cases[] = {
        {"NaN coordinates", {{kNaN, 1, 5, 5}, {1, 1, 5, kNaN}}, 1.0f, 0, 0},
        {"infinite coordinates", {{-kInf, 5.5f, kInf, 5.5f}}, 1.0f, 0, 0},
        {"huge horizontal across", {{-1e30f, 5.5f, 1e30f, 5.5f}}, 1.0f, 16, 16},
        {"huge vertical across", {{3.5f, -1e30f, 3.5f, 1e30f}}, 1.0f, 12, 12},
        {"huge diagonal", {{-1e30f, -1e30f, 1e30f, 1e30f}}, 1.0f, 0, 16 * 12},
        {"far outside", {{-500, -500, -400, -300}, {900, 900, 1000, 1000}}, 1.0f, 0, 0},
        {"along the edges",
         {{0, 0, 16, 0}, {16, 0, 16, 12}, {16, 12, 0, 12}, {0, 12, 0, 0}},
         1.0f,
         4,
         16 * 12},
        {"huge width", {{8, 6, 9, 6}}, 1e30f, 16 * 12, 16 * 12},
        {"infinite width", {{8, 6, 9, 6}}, kInf, 16 * 12, 16 * 12},
        {"NaN width", {{0, 5.5f, 16, 5.5f}}, kNaN, 16, 16},
        {"negative width", {{0, 5.5f, 16, 5.5f}}, -4.0f, 16, 16},
        {"zero-length segment", {{3.5f, 3.5f, 3.5f, 3.5f}}, 1.0f, 1, 1},
        {"out of x order", {{14, 2, 15, 3}, {-3, 11, 2, 10}, {6, 20, 9, -9}}, 2.0f, 10, 16 * 12},
        {"no segments", {}, 1.0f, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh canvas for each case, so that the count covers this case's pixels alone.
        GuardedCanvas canvas(16, 12, kBlack);
        PBufferWindow view = canvas.View();
        RenderCurveWithAntialiasing_XOrdered(&view, Polyline(c.lines), c.width, kGreen, 1);
        EXPECT_TRUE(canvas.GuardsIntact()) << c.name;
        const int changed = canvas.CountChanged(kBlack);
        EXPECT_GE(changed, c.minChanged) << c.name;
        EXPECT_LE(changed, c.maxChanged) << c.name;
    }
}

TEST(AntialiasedCurve, DrawsIntoOnePixelBuffers)
{
    GuardedCanvas canvas(1, 1, kBlack);
    PBufferWindow view = canvas.View();
    // Both ends lie far outside the buffer, yet the line passes through its only centre, (0.5,
    // 0.5), so that pixel must be fully green.
    RenderCurveWithAntialiasing_XOrdered(&view, Polyline({{-10, 0.5f, 10, 0.5f}}), 1.0f, kGreen, 1);
    EXPECT_EQ(canvas.At(0, 0), kGreen);
    EXPECT_TRUE(canvas.GuardsIntact());
}

// Gives one token its own colour and everything else opaque white, so the result shows both that
// the resolver ran and which value it received.
std::uint32_t TestResolver(std::uint32_t token)
{
    return token == 0x00010000u ? 0xFF0000FFu : 0xFFFFFFFFu;
}

// Fails the test as soon as it is called; the 0 is there only because a resolver must return a
// colour.
std::uint32_t CountingResolver(std::uint32_t)
{
    ADD_FAILURE() << "plain colours must not reach the resolver";
    return 0;
}

TEST(PColorResolver, TokensGoThroughTheInstalledResolverOnly)
{
    // A token has a clear top byte and at least one bit set in bits 16 to 23; the two accepted
    // values have 0x01 and 0xFF there.
    EXPECT_TRUE(p_is_color_token(0x00010000u));
    EXPECT_TRUE(p_is_color_token(0x00FF00FFu));
    EXPECT_FALSE(p_is_color_token(0x0000FFFFu)); // bits 16 to 23 clear: plain
    EXPECT_FALSE(p_is_color_token(0xFF010000u)); // top byte set: plain
    EXPECT_FALSE(p_is_color_token(0u));

    // Installing a function hands back the one it replaces, which is kept for the end of the test.
    // With no resolver installed, a token comes back unchanged.
    const PColorResolverFunction before = p_set_color_resolver(nullptr);
    EXPECT_EQ(p_resolve_color(0x00010000u), 0x00010000u);
    EXPECT_EQ(p_resolve_color(0xFF123456u), 0xFF123456u);

    // The null result confirms that the call above really had removed the resolver.
    EXPECT_EQ(p_set_color_resolver(&TestResolver), nullptr);
    EXPECT_EQ(p_resolve_color(0x00010000u), 0xFF0000FFu);
    EXPECT_EQ(p_resolve_color(0x00020000u), 0xFFFFFFFFu);

    p_set_color_resolver(&CountingResolver);
    EXPECT_EQ(p_resolve_color(0xFF123456u), 0xFF123456u);
    EXPECT_EQ(p_resolve_color(0x0000FFFFu), 0x0000FFFFu);
    // Without this, CountingResolver would stay installed and fail later tests in the same process
    // that resolve a token.
    p_set_color_resolver(before);
}

} // namespace
