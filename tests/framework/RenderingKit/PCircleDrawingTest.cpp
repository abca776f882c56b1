#include "framework/RenderingKit/PCircleDrawing.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "tests/support/BlendByHand.h"
#include "tests/support/ColourConstants.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{

using test_support::GuardedCanvas;

using test_support::kBlack;
constexpr std::uint32_t kImage = 0xFFAABBCCu;
using test_support::kInf;
using test_support::kNaN;
constexpr float kPi = 3.14159265f;

using test_support::BlendByHand;

// Disc coverage of a pixel centre at distance d: trunc((r + 0.5 - d) x 255)
// limited to 0..255, 255 within r - 0.5.
std::uint32_t DiscCoverageByHand(float d, float r)
{
    if (d <= r - 0.5f)
        return 255;
    const float k = r + 0.5f - d;
    return k <= 0.0f ? 0 : k >= 1.0f ? 255 : std::uint32_t(k * 255.0f);
}

float CentreDistance(int x, int y, float cx, float cy)
{
    const float dx = float(x) + 0.5f - cx;
    const float dy = float(y) + 0.5f - cy;
    return std::sqrt(dx * dx + dy * dy);
}

// A pattern of colours and alphas (for canvases up to 40 x 40), so that
// every blend shows and the copying variant has rows to copy.
std::uint32_t Pattern(int x, int y)
{
    return std::uint32_t(0x40 + 4 * x) << 24 | std::uint32_t(y * 6) << 16 |
           std::uint32_t(x * 6) << 8 | std::uint32_t((x + y) * 3);
}

void FillPattern(GuardedCanvas& canvas, int width, int height)
{
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            canvas.At(x, y) = Pattern(x, y);
}

// A circle of radius 2 centred on pixel (10, 10): its pixels by squared
// offset. The loops visit columns and rows floor(10.5 - 3) = 7 up to, not
// including, floor(10.5 + 3) = 13, so offsets -3 to 2.
struct RadiusTwoExpectation {
    std::uint32_t inner;     // offsets with d^2 0, 1, 2 (d <= 1.5)
    std::uint32_t edge2;     // d = 2: coverage trunc(0.5 x 255) = 127
    std::uint32_t edgeRoot5; // d = sqrt 5: trunc(0.263932 x 255) = 67
    std::uint32_t outside;   // in the bounds, d >= sqrt 8
    std::uint32_t beyond;    // outside the bounds
};

void ExpectRadiusTwo(GuardedCanvas& canvas, const RadiusTwoExpectation& e, const std::string& name)
{
    EXPECT_TRUE(canvas.GuardsIntact()) << name;
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++) {
            const int dx = x - 10;
            const int dy = y - 10;
            const int d2 = dx * dx + dy * dy;
            const bool inBounds = dx >= -3 && dx <= 2 && dy >= -3 && dy <= 2;
            const std::uint32_t expected = !inBounds ? e.beyond
                                           : d2 <= 2 ? e.inner
                                           : d2 == 4 ? e.edge2
                                           : d2 == 5 ? e.edgeRoot5
                                                     : e.outside;
            ASSERT_EQ(canvas.At(x, y), expected) << name << " at " << x << "," << y;
        }
}

TEST(CircleDisc, RadiusTwoAtAPixelCentreInEveryMode)
{
    struct Case {
        const char* name;
        int mode;
        std::uint32_t colour;
        std::uint32_t background;
        RadiusTwoExpectation expected;
    };
    const Case cases[] = {
        // Edge alphas floor(127 x 255 / 256) = 126 and floor(67 x 255 / 256)
        // = 66; red floor(255 x A / 256).
        {"blend opaque",
         1,
         0xFFFF0000u,
         kBlack,
         {0xFFFE0000u, 0xFF7D0000u, 0xFF410000u, kBlack, kBlack}},
        // Alphas 128, floor(127 x 128 / 256) = 63, floor(67 x 128 / 256) = 33.
        {"blend half",
         1,
         0x80FF0000u,
         kBlack,
         {0xFF7F0000u, 0xFF3E0000u, 0xFF200000u, kBlack, kBlack}},
        // Written with the coverage as alpha; 0 around the disc.
        {"opaque", 0, 0x12345678u, kBlack, {0xFF345678u, 0x7F345678u, 0x43345678u, 0, kBlack}},
        {"alpha only",
         2,
         0x12345678u,
         kImage,
         {kImage, 0x7FAABBCCu, 0x43AABBCCu, 0x00AABBCCu, kImage}},
        // floor(255 x 255 / 256) = 254, floor(255 x 127 / 256) = 126,
        // floor(255 x 67 / 256) = 66.
        {"multiply alpha",
         3,
         0x12345678u,
         kImage,
         {0xFEAABBCCu, 0x7EAABBCCu, 0x42AABBCCu, 0x00AABBCCu, kImage}},
        {"unknown mode", 7, 0xFFFFFFFFu, kImage, {kImage, kImage, kImage, kImage, kImage}},
    };
    for (const Case& c : cases) {
        for (const bool clipFlag : {false, true}) {
            GuardedCanvas canvas(24, 24, c.background);
            PBufferWindow view = canvas.View();
            render_filled_circle_with_options(&view, clipFlag, 10.5f, 10.5f, 2.0f, -1.0f, c.colour,
                                              c.mode, 0, 0, 0, 0, 0, false);
            ExpectRadiusTwo(canvas, c.expected, std::string(c.name) + (clipFlag ? " clip" : ""));
        }
    }
}

TEST(CircleDisc, EveryModeFollowsThePerPixelRuleForManyCentres)
{
    // Fractional centres and radii from a fixed sequence, each pixel worked
    // out alone from the rule: bounds floor(c - r - 1) to floor(c + r + 1),
    // inside d <= r - 0.5, covered d <= r + 0.5.
    constexpr std::uint32_t kColour = 0xA0E04010u;
    std::uint32_t seed = 12345;
    const auto next = [&seed](float scale) {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xFFFFu) / 65536.0f * scale;
    };
    for (int round = 0; round < 40; round++) {
        const float cx = 4 + next(32);
        const float cy = 4 + next(32);
        const float r = next(14);
        for (const int mode : {0, 1, 2, 3}) {
            GuardedCanvas canvas(40, 40, 0);
            FillPattern(canvas, 40, 40);
            PBufferWindow view = canvas.View();
            render_filled_circle_with_options(&view, true, cx, cy, r, -1, kColour, mode, 0, 0, 0, 0,
                                              0, false);
            EXPECT_TRUE(canvas.GuardsIntact());
            const float left = std::floor(cx - r - 1.0f);
            const float right = std::floor(cx + r + 1.0f);
            const float top = std::floor(cy - r - 1.0f);
            const float bottom = std::floor(cy + r + 1.0f);
            for (int y = 0; y < 40; y++)
                for (int x = 0; x < 40; x++) {
                    const std::uint32_t before = Pattern(x, y);
                    const bool inBox = x >= left && x < right && y >= top && y < bottom;
                    const float d = CentreDistance(x, y, cx, cy);
                    const bool covered = d <= r + 0.5f;
                    const std::uint32_t k = covered ? DiscCoverageByHand(d, r) : 0;
                    std::uint32_t expected = before;
                    if (mode == 1 && inBox && covered)
                        expected = BlendByHand(before, (kColour & 0xFFFFFFu) |
                                                           (d <= r - 0.5f ? 0xA0u : k * 0xA0u / 256)
                                                               << 24);
                    else if (mode == 0 && inBox)
                        expected = covered ? (kColour & 0xFFFFFFu) | k << 24 : 0;
                    else if (mode == 2 && inBox)
                        expected = (before & 0xFFFFFFu) | k << 24;
                    else if (mode == 3 && inBox)
                        expected = (before & 0xFFFFFFu) | ((before >> 24) * k / 256) << 24;
                    ASSERT_EQ(canvas.At(x, y), expected)
                        << "mode " << mode << " centre " << cx << "," << cy << " radius " << r
                        << " at " << x << "," << y;
                }
        }
    }
}

TEST(CircleDisc, AlphaModesCutAnImageCornerToTheDisc)
{
    // An image whose alpha is halved, cut by a disc of radius 6 about its
    // middle: mode 3 multiplies the alpha by the disc's coverage, the colour
    // bytes stay, and the corners become transparent.
    constexpr std::uint32_t kHalfImage = 0x80AABBCCu;
    GuardedCanvas canvas(12, 12, kHalfImage);
    PBufferWindow view = canvas.View();
    render_filled_circle_with_options(&view, true, 6.0f, 6.0f, 6.0f, -1.0f, 0xFFFFFFFFu, 3, 0, 0, 0,
                                      0, 0, false);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            const std::uint32_t k = DiscCoverageByHand(CentreDistance(x, y, 6, 6), 6);
            ASSERT_EQ(canvas.At(x, y), (0x80u * k / 256) << 24 | 0xAABBCCu) << x << "," << y;
        }
    EXPECT_EQ(canvas.At(0, 0) >> 24, 0u);
    EXPECT_EQ(canvas.At(6, 6) >> 24, 0x7Fu);
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(CircleRing, RadiusTwoWidthOneByHand)
{
    // outer 2.5, outer fade 1.5, inner fade 1.5, inner 0.5. Coverage alphas:
    // d = 1: 255 - trunc(0.5 x 255) = 128; d = sqrt 2: 255 - trunc(0.0858 x
    // 255) = 234; d = 2: 128; d = sqrt 5: 255 - trunc(0.7361 x 255) = 68.
    struct Case {
        const char* name;
        int mode;
        bool clearInside;
        std::uint32_t background;
        std::uint32_t expected[6]; // d^2 = 0, 1, 2, 4, 5, then outside
    };
    const Case cases[] = {
        // Alphas floor(a x 255 / 256): 127, 233, 127, 67; red floor(255 x
        // alpha / 256).
        {"blend",
         1,
         false,
         kBlack,
         {kBlack, 0xFF7E0000u, 0xFFE80000u, 0xFF7E0000u, 0xFF420000u, kBlack}},
        {"blend, hole cleared",
         1,
         true,
         kBlack,
         {0, 0xFF7E0000u, 0xFFE80000u, 0xFF7E0000u, 0xFF420000u, kBlack}},
        // Mode 0 blends the inner fade by the bare coverage (128 and 234 over
        // blue) and writes the rest.
        {"opaque",
         0,
         false,
         0xFF0000FFu,
         {0xFF0000FFu, 0xFF7F007Fu, 0xFFE90015u, 0x7FFF0000u, 0x43FF0000u, 0}},
        {"opaque, hole cleared",
         0,
         true,
         0xFF0000FFu,
         {0, 0x7FFF0000u, 0xE9FF0000u, 0x7FFF0000u, 0x43FF0000u, 0}},
    };
    for (const Case& c : cases) {
        GuardedCanvas canvas(24, 24, c.background);
        PBufferWindow view = canvas.View();
        render_filled_circle_with_options(&view, true, 10.5f, 10.5f, 2.0f, 1.0f, 0xFFFF0000u,
                                          c.mode, 0, 0, 0, 0, 0, c.clearInside);
        EXPECT_TRUE(canvas.GuardsIntact()) << c.name;
        for (int y = 7; y < 13; y++)
            for (int x = 7; x < 13; x++) {
                const int d2 = (x - 10) * (x - 10) + (y - 10) * (y - 10);
                const int slot = d2 == 0   ? 0
                                 : d2 == 1 ? 1
                                 : d2 == 2 ? 2
                                 : d2 == 4 ? 3
                                 : d2 == 5 ? 4
                                           : 5;
                ASSERT_EQ(canvas.At(x, y), c.expected[slot]) << c.name << " at " << x << "," << y;
            }
        EXPECT_EQ(canvas.At(13, 10), c.background) << c.name;
        EXPECT_EQ(canvas.At(10, 6), c.background) << c.name;
    }
}

TEST(CircleRing, HoleKeepsOrClearsWhatLiesBeneath)
{
    // Radius 10, width 2: the hole is d < 7.5.
    for (const bool clearInside : {false, true}) {
        GuardedCanvas canvas(40, 40, kImage);
        PBufferWindow view = canvas.View();
        render_filled_circle_with_options(&view, true, 20, 20, 10, 2, 0xFF00FF00u, 1, 0, 0, 0, 0, 0,
                                          clearInside);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 40; x++) {
                const float d = CentreDistance(x, y, 20, 20);
                if (d < 7.5f) {
                    ASSERT_EQ(canvas.At(x, y), clearInside ? 0u : kImage) << x << "," << y;
                } else if (d > 10.5f) {
                    ASSERT_EQ(canvas.At(x, y), kImage) << x << "," << y;
                }
            }
    }
}

// The ramp of the gradient tests by hand: colour 1 black, colour 2
// (200, 100, 50), g1 = 0, g2 = 10; the slopes 20, 10 and 5 are exact.
std::uint32_t RampByHand(float p)
{
    if (p < 0)
        return 0;
    if (p > 10)
        return 0xC86432u;
    return std::uint32_t(std::trunc(20.0 * p)) << 16 | std::uint32_t(std::trunc(10.0 * p)) << 8 |
           std::uint32_t(std::trunc(5.0 * p));
}

TEST(CircleRing, GradientKindsFollowTheirPosition)
{
    struct Case {
        int kind;
        std::function<float(float, float)> position;
    };
    const Case cases[] = {
        {1, [](float, float py) { return py; }},
        {2, [](float px, float) { return px; }},
        {3, [](float px, float py) { return py + px; }},
        {4, [](float px, float py) { return px - py; }},
    };
    for (const Case& c : cases) {
        // Origin (-10, -10), so positions below 0 occur too.
        GuardedCanvas canvas(40, 40, kImage);
        PBufferWindow view(PRect(-10, -10, 30, 30), 4, &canvas.At(0, 0));
        // A ring as wide as its radius fills the disc; mode 0 writes it with
        // alpha floor(255 x 255 / 256) = 254 from colour 1.
        render_filled_circle_with_options(&view, true, 5.5f, 5.5f, 30, 60, 0x11111111u, 0, c.kind,
                                          0, 0xFF000000u, 10, 0x00C86432u, false);
        EXPECT_TRUE(canvas.GuardsIntact()) << c.kind;
        for (int y = -10; y < 30; y++)
            for (int x = -10; x < 30; x++) {
                if (CentreDistance(x, y, 5.5f, 5.5f) > 28)
                    continue;
                const float p = c.position(float(x) + 0.5f, float(y) + 0.5f);
                ASSERT_EQ(canvas.At(x + 10, y + 10), 0xFE000000u | RampByHand(p))
                    << "kind " << c.kind << " at " << x << "," << y;
            }
    }
}

TEST(CircleRing, OtherGradientKindsUseTheBareCoverage)
{
    // Kind 0 scales the coverage by the colour's alpha (floor(255 x 64 /
    // 256) = 63); kinds other than 0 to 4 use the coverage alone.
    struct Case {
        int kind;
        std::uint32_t expected;
    };
    for (const Case c : {Case{0, 0x3FFF0000u}, Case{7, 0xFFFF0000u}, Case{-3, 0xFFFF0000u}}) {
        GuardedCanvas canvas(24, 24, kBlack);
        PBufferWindow view = canvas.View();
        render_filled_circle_with_options(&view, true, 12, 12, 8, 16, 0x40FF0000u, 0, c.kind, 0,
                                          0xFF00FF00u, 10, 0xFF0000FFu, false);
        EXPECT_EQ(canvas.At(12, 12), c.expected) << c.kind;
        EXPECT_EQ(canvas.At(9, 14), c.expected) << c.kind;
    }
}

TEST(CircleRing, CoincidentOrInvertedGradientPositionsMakeAStep)
{
    struct Case {
        const char* name;
        float g1;
        float g2;
    };
    const Case cases[] = {{"coincident", 12, 12}, {"inverted", 12, 3}};
    for (const Case& c : cases) {
        GuardedCanvas canvas(24, 24, kBlack);
        PBufferWindow view = canvas.View();
        render_filled_circle_with_options(&view, true, 12, 12, 10, 20, 0, 0, 2, c.g1, 0xFF0000FFu,
                                          c.g2, 0xFFFF0000u, false);
        EXPECT_TRUE(canvas.GuardsIntact()) << c.name;
        for (int x = 5; x < 19; x++)
            EXPECT_EQ(canvas.At(x, 12), x < 12 ? 0xFE0000FFu : 0xFEFF0000u) << c.name << " " << x;
    }
}

TEST(CircleCopyColours, DiscTakesEachRowsColourFromTheSampleColumn)
{
    // Column 10 (side >= 0 samples at cx = 110.5) or column 9 (side < 0, at
    // cx - 1) holds a vertical gradient; the rest of the buffer is black. The
    // buffer lies at (100, 50) in drawing coordinates.
    for (const float side : {1.0f, -1.0f, 0.0f}) {
        const int sampleColumn = side < 0 ? 9 : 10;
        GuardedCanvas canvas(24, 24, kBlack);
        for (int y = 0; y < 24; y++)
            canvas.At(sampleColumn, y) = 0xFF000000u | std::uint32_t(y * 10) << 16 | 0x40u << 8;
        GuardedCanvas before(24, 24, kBlack);
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 24; x++)
                before.At(x, y) = canvas.At(x, y);
        PBufferWindow view(PRect(100, 50, 124, 74), 4, &canvas.At(0, 0));
        render_filled_circle_with_options_copy_colours(&view, true, 110.5f, 60.5f, 4, side);
        EXPECT_TRUE(canvas.GuardsIntact());
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 24; x++) {
                const std::uint32_t k = DiscCoverageByHand(CentreDistance(x, y, 10.5f, 10.5f), 4);
                const std::uint32_t sample = before.At(sampleColumn, y) & 0x00FFFFFFu;
                const std::uint32_t expected =
                    k == 0 ? before.At(x, y) : BlendByHand(before.At(x, y), sample | k << 24);
                ASSERT_EQ(canvas.At(x, y), expected) << side << " at " << x << "," << y;
            }
        // The sample column itself keeps its gradient inside the disc.
        EXPECT_EQ(canvas.At(sampleColumn, 10), before.At(sampleColumn, 10));
    }
}

TEST(CircleCopyColours, CornersMatchAFillDrawnBefore)
{
    // A rounded rectangle's body as a cross of rows and columns 6 to 17,
    // filled with a vertical gradient over transparent black; the two top
    // corners are then painted from the fill: the left one samples column
    // cx = 6, the right one (side < 0) column cx - 1 = 17.
    const auto fill = [](int y) { return 0xFF000080u | std::uint32_t(y * 9) << 8; };
    GuardedCanvas canvas(24, 24, 0);
    PBufferWindow view = canvas.View();
    for (int y = 0; y < 24; y++) {
        const bool band = y >= 6 && y < 18;
        p_bufferfill_rectangle(&view, PRect(band ? 0 : 6, float(y), band ? 24 : 18, float(y + 1)),
                               0, fill(y));
    }
    render_filled_circle_with_options_copy_colours(&view, true, 6, 6, 6, 1);
    render_filled_circle_with_options_copy_colours(&view, true, 18, 6, 6, -1);
    EXPECT_TRUE(canvas.GuardsIntact());
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++) {
            const bool inCross = (x >= 6 && x < 18) || (y >= 6 && y < 18);
            std::uint32_t expected = inCross ? fill(y) : 0;
            if (!inCross && y < 6) {
                // Blending a row's colour onto itself changes nothing, so
                // only the corners outside the cross show the discs.
                const std::uint32_t k =
                    DiscCoverageByHand(CentreDistance(x, y, x < 12 ? 6 : 18, 6), 6);
                if (k != 0)
                    expected = BlendByHand(0, (fill(y) & 0x00FFFFFFu) | k << 24);
            }
            ASSERT_EQ(canvas.At(x, y), expected) << x << "," << y;
        }
    // The outermost corner pixel lies beyond the disc.
    EXPECT_EQ(canvas.At(0, 0), 0u);
    EXPECT_EQ(canvas.At(23, 0), 0u);
}

TEST(FilledBall, RadiusTwoByHand)
{
    // Sample points at the pixel centres from 8.5 while below 13.5; the rim
    // alpha is 255 - coverage of (d - 1.5): 128 at d = 2, 68 at d = sqrt 5.
    // Blended in red over black with the colour's alpha ignored.
    GuardedCanvas canvas(24, 24, kBlack);
    PBufferWindow view = canvas.View();
    render_filled_circle(&view, 10.5f, 10.5f, 2, 0x00FF0000u, false);
    EXPECT_TRUE(canvas.GuardsIntact());
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++) {
            const int d2 = (x - 10) * (x - 10) + (y - 10) * (y - 10);
            const std::uint32_t expected = d2 <= 2   ? 0xFFFE0000u // floor(255 x 255 / 256)
                                           : d2 == 4 ? 0xFF7F0000u // floor(255 x 128 / 256)
                                           : d2 == 5 ? 0xFF430000u // floor(255 x 68 / 256)
                                                     : kBlack;
            ASSERT_EQ(canvas.At(x, y), expected) << x << "," << y;
        }
}

TEST(FilledBall, SamplePointsOffThePixelCentresLandInTheirPixels)
{
    // Centre (10.2, 10.2), radius 1: points 8.2, 9.2, 10.2, 11.2 on each
    // axis, in columns and rows 8 to 11. Within r + 0.5 = 1.5 lie the centre
    // point (alpha 255), its four neighbours at distance 1 (alpha 255 -
    // trunc(0.5 x 255) = 128) and the four diagonals at sqrt 2 (alpha 255 -
    // trunc(0.9142 x 255) = 22).
    GuardedCanvas canvas(16, 16, kBlack);
    PBufferWindow view = canvas.View();
    render_filled_circle(&view, 10.2f, 10.2f, 1, 0xFF00FF00u, false);
    EXPECT_EQ(canvas.At(10, 10), 0xFF00FE00u);
    for (const auto& [x, y] : {std::pair{9, 10}, {11, 10}, {10, 9}, {10, 11}})
        EXPECT_EQ(canvas.At(x, y), 0xFF007F00u) << x << "," << y;
    for (const auto& [x, y] : {std::pair{9, 9}, {11, 9}, {9, 11}, {11, 11}})
        EXPECT_EQ(canvas.At(x, y), 0xFF001500u) << x << "," << y; // floor(255 x 22 / 256)
    EXPECT_EQ(canvas.CountChanged(kBlack), 9);
}

TEST(FilledBall, ShadingLightensTowardsTheHighlightAndDarkensBeyond)
{
    // Radius 10 about (10.5, 10.5): the highlight is at (7.5, 7.5).
    GuardedCanvas canvas(24, 24, kBlack);
    PBufferWindow view = canvas.View();
    render_filled_circle(&view, 10.5f, 10.5f, 10, 0x00C8C8C8u, true);
    struct Case {
        int x, y;
        std::uint32_t channel;
    };
    const Case cases[] = {
        // e = 0: w = 250 (the minimum with 1 applies);
        // (6 x 200 + 255 x 250) >> 8 = 253, blended opaque: floor(253 x 255 / 256) = 252.
        {7, 7, 252},
        // e = 3 sqrt 2 = 4.243: w = trunc(250 x (1 / 1.7728 - 0.3)) = 66;
        // (190 x 200 + 255 x 66) >> 8 = 214; blended: 213.
        {10, 10, 213},
        // e = 10 sqrt 2 = 14.142 > 10: w = trunc(4.142 x 30) = 124;
        // (132 x 200) >> 8 = 103; at the rim (d = 9.899, alpha 255 -
        // trunc(0.399 x 255) = 154): floor(103 x 154 / 256) = 61.
        {17, 17, 61},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canvas.At(c.x, c.y), 0xFF000000u | c.channel * 0x010101u) << c.x << "," << c.y;
}

TEST(AngularSweep, PixelsInTheSweepTakeTheColourAndTheRestTheOther)
{
    // [0, pi / 2): the quarter below and right of (10, 10) on screen.
    GuardedCanvas canvas(20, 20, kBlack);
    PBufferWindow view = canvas.View();
    render_filled_circle_make_transparent_between_angles(&view, false, 10, 10, kPi / 2, kPi / 2,
                                                         0x80112233u, 0x00445566u, 0, 0, 0, 0);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++)
            ASSERT_EQ(canvas.At(x, y), x >= 10 && y >= 10 ? 0x80112233u : 0x00445566u)
                << x << "," << y;
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(AngularSweep, SlopesGrowWithTheAngleBeforeTheEndAndWrapAroundZero)
{
    // Sweep [-0.25, 0.25) and its copy shifted by 2 pi: the pixels just
    // above and below the positive x axis.
    GuardedCanvas canvas(20, 20, kBlack);
    PBufferWindow view = canvas.View();
    render_filled_circle_make_transparent_between_angles(&view, true, 10, 10, 0.5f, 0.25f,
                                                         0xFF000000u, 0, 100, 1000, -5, 0);
    // (19.5, 10.5): angle atan2(0.5, 9.5) = 0.0526, t = 0.1974: red
    // trunc(19.74) = 19, green trunc(197.4) = 197, blue clamped to 0.
    EXPECT_EQ(canvas.At(19, 10), 0xFF13C500u);
    // (19.5, 9.5): angle 2 pi - 0.0526 lies in the shifted sweep; t = 0.25 -
    // 6.2306 + 2 pi = 0.3026: red 30, green clamped to 255.
    EXPECT_EQ(canvas.At(19, 9), 0xFF1EFF00u);
    EXPECT_EQ(canvas.At(19, 5), 0u);
    EXPECT_EQ(canvas.At(5, 10), 0u);
}

// Runs one drawing call of every function for the clipping tests.
struct DrawCall {
    const char* name;
    std::function<void(PBufferWindow&, bool)> draw;
};

std::vector<DrawCall> OrdinaryCalls()
{
    return {
        {"disc blend",
         [](PBufferWindow& b, bool f) {
             render_filled_circle_with_options(&b, f, 12.3f, 9.7f, 7.2f, -1, 0xC0FF8040u, 1, 0, 0,
                                               0, 0, 0, false);
         }},
        {"disc opaque",
         [](PBufferWindow& b, bool f) {
             render_filled_circle_with_options(&b, f, 12.3f, 9.7f, 7.2f, -1, 0xC0FF8040u, 0, 0, 0,
                                               0, 0, 0, false);
         }},
        {"disc alpha only",
         [](PBufferWindow& b, bool f) {
             render_filled_circle_with_options(&b, f, 4, 4, 9, -1, 0, 2, 0, 0, 0, 0, 0, false);
         }},
        {"disc multiply alpha",
         [](PBufferWindow& b, bool f) {
             render_filled_circle_with_options(&b, f, 28, 20, 9, -1, 0, 3, 0, 0, 0, 0, 0, false);
         }},
        {"ring gradient",
         [](PBufferWindow& b, bool f) {
             render_filled_circle_with_options(&b, f, 15, 12, 10, 3, 0, 0, 3, 5, 0xFF102030u, 30,
                                               0xFFF0E0D0u, true);
         }},
        {"copy colours",
         [](PBufferWindow& b, bool f) {
             render_filled_circle_with_options_copy_colours(&b, f, 6.5f, 18.5f, 8, -1);
         }},
        {"ball", [](PBufferWindow& b,
                    bool) { render_filled_circle(&b, 14.6f, 11.2f, 9.5f, 0xFF2080C0u, true); }},
        {"sweep",
         [](PBufferWindow& b, bool f) {
             render_filled_circle_make_transparent_between_angles(&b, f, 16, 12, 2, 3, 0xFF808080u,
                                                                  0x20000000u, 10, -10, 5, 0);
         }},
    };
}

// Pixels of a 32 x 24 canvas drawn through a clipping rectangle equal, inside
// it, those drawn without one, and outside it stay as they were.
TEST(CircleClipping, ClippedDrawingIsTheUnclippedDrawingCutToTheClip)
{
    const PRect clip(5, 5, 25, 20);
    for (const DrawCall& call : OrdinaryCalls()) {
        GuardedCanvas whole(32, 24, 0);
        FillPattern(whole, 32, 24);
        PBufferWindow wholeView = whole.View();
        call.draw(wholeView, false);
        int changed = 0;
        for (const bool clipFlag : {false, true}) {
            GuardedCanvas clipped(32, 24, 0);
            FillPattern(clipped, 32, 24);
            PBufferWindow view = clipped.View(clip);
            call.draw(view, clipFlag);
            EXPECT_TRUE(clipped.GuardsIntact()) << call.name;
            for (int y = 0; y < 24; y++)
                for (int x = 0; x < 32; x++) {
                    const bool inside = x >= 5 && x < 25 && y >= 5 && y < 20;
                    ASSERT_EQ(clipped.At(x, y), inside ? whole.At(x, y) : Pattern(x, y))
                        << call.name << (clipFlag ? " clip flag" : "") << " at " << x << "," << y;
                    changed += clipped.At(x, y) != Pattern(x, y) ? 1 : 0;
                }
        }
        EXPECT_NE(changed, 0) << call.name;
    }
}

TEST(CircleClipping, HostileInputStaysInsideTheClip)
{
    struct Case {
        const char* name;
        std::function<void(PBufferWindow&)> draw;
        int minChanged; // of the 20 x 15 clip
        int maxChanged;
    };
    const int all = 20 * 15;
    const auto disc = [](float cx, float cy, float r, float ring, int mode) {
        return [=](PBufferWindow& b) {
            render_filled_circle_with_options(&b, false, cx, cy, r, ring, 0xFF00FF00u, mode, 0, 0,
                                              0, 0, 0, true);
        };
    };
    const auto gradient = [](float g1, float g2, int kind) {
        return [=](PBufferWindow& b) {
            render_filled_circle_with_options(&b, false, 15, 12, 50, 100, 0xFF00FF00u, 0, kind, g1,
                                              0xFF0000FFu, g2, 0xFFFF0000u, false);
        };
    };
    const auto copy = [](float cx, float cy, float r, float side) {
        return [=](PBufferWindow& b) {
            render_filled_circle_with_options_copy_colours(&b, false, cx, cy, r, side);
        };
    };
    const auto ball = [](float cx, float cy, float r) {
        return [=](PBufferWindow& b) { render_filled_circle(&b, cx, cy, r, 0xFF00FF00u, true); };
    };
    const auto sweep = [](float cx, float span, float end, float slope) {
        return [=](PBufferWindow& b) {
            render_filled_circle_make_transparent_between_angles(
                &b, false, cx, 12, span, end, 0xFF00FF00u, 0xFFFF0000u, slope, slope, slope, slope);
        };
    };
    const Case cases[] = {
        {"NaN centre", disc(kNaN, 12, 5, -1, 0), 0, 0},
        {"NaN radius", disc(15, 12, kNaN, 2, 0), 0, 0},
        {"infinite radius", disc(15, 12, kInf, -1, 1), all, all},
        {"infinite radius ring", disc(15, 12, kInf, 2, 1), 0, all},
        {"negative infinite radius", disc(15, 12, -kInf, -1, 0), 0, 0},
        {"huge radius", disc(15, 12, 1e30f, -1, 0), all, all},
        {"huge radius ring", disc(15, 12, 1e30f, 2, 0), all, all},
        {"huge centre", disc(1e30f, -1e30f, 5, -1, 0), 0, 0},
        {"infinite centre and radius", disc(kInf, 12, kInf, -1, 0), 0, 0},
        {"huge centre and radius", disc(-1e30f, 12, 1e30f, -1, 2), 0, all},
        {"zero radius", disc(15.5f, 12.5f, 0, -1, 1), 1, 1},
        {"negative radius", disc(15, 12, -3, -1, 0), 0, 0},
        {"negative ring width", disc(15, 12, 5, -1e30f, 1), 1, all},
        {"NaN ring width", disc(15, 12, 5, kNaN, 1), 1, all},
        {"infinite ring width", disc(15, 12, 5, kInf, 1), 1, all},
        {"ring wider than the radius", disc(15, 12, 5, 1e30f, 0), 1, all},
        {"mode -1", disc(15, 12, 5, -1, -1), 0, 0},
        {"coincident gradient positions", gradient(10, 10, 2), all, all},
        {"NaN gradient positions", gradient(kNaN, kNaN, 3), all, all},
        {"infinite gradient positions", gradient(-kInf, kInf, 4), all, all},
        {"tiny gradient span", gradient(10, 10.000001f, 1), all, all},
        {"copy NaN side", copy(15, 12, 5, kNaN), 1, all},
        {"copy huge radius", copy(15, 12, 1e30f, -1), 0, all},
        {"copy NaN radius", copy(15, 12, kNaN, 1), 0, 0},
        {"ball huge radius", ball(15, 12, 1e30f), 0, all},
        {"ball huge centre", ball(1e30f, 1e30f, 5), 0, 0},
        {"ball large radius", ball(-1e7f, 12, 1e7f), 0, all},
        {"ball zero radius", ball(15, 12, 0), 0, all},
        {"ball infinite radius", ball(15, 12, kInf), 0, 0},
        {"sweep zero span", sweep(15, 0, 1, 1), all, all},
        {"sweep NaN angles", sweep(15, kNaN, kNaN, 1), all, all},
        {"sweep infinite span", sweep(15, kInf, 1, 1), all, all},
        {"sweep huge end angle", sweep(15, 1, 1e30f, 1), all, all},
        {"sweep NaN slopes", sweep(15, 7, 7, kNaN), all, all},
        {"sweep infinite slopes", sweep(15, 7, 7, kInf), all, all},
        {"sweep NaN centre", sweep(kNaN, 7, 7, 1), all, all},
    };
    const PRect clip(5, 5, 25, 20);
    constexpr std::uint32_t kBackground = 0x80506070u;
    for (const Case& c : cases) {
        GuardedCanvas canvas(32, 24, kBackground);
        PBufferWindow view = canvas.View(clip);
        c.draw(view);
        EXPECT_TRUE(canvas.GuardsIntact()) << c.name;
        int changed = 0;
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 32; x++) {
                const bool inside = x >= 5 && x < 25 && y >= 5 && y < 20;
                if (!inside)
                    ASSERT_EQ(canvas.At(x, y), kBackground) << c.name << " at " << x << "," << y;
                else
                    changed += canvas.At(x, y) != kBackground ? 1 : 0;
            }
        EXPECT_GE(changed, c.minChanged) << c.name;
        EXPECT_LE(changed, c.maxChanged) << c.name;
    }
}

TEST(CircleClipping, NullAndEmptyBuffersAreIgnored)
{
    PBufferWindow empty;
    for (PBufferWindow* buffer : {static_cast<PBufferWindow*>(nullptr), &empty}) {
        render_filled_circle_with_options(buffer, false, 5, 5, 5, -1, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0,
                                          true);
        render_filled_circle_with_options(buffer, false, 5, 5, 5, 2, 0xFFFFFFFFu, 0, 1, 0, 0, 0, 0,
                                          true);
        render_filled_circle_with_options_copy_colours(buffer, false, 5, 5, 5, 1);
        render_filled_circle(buffer, 5, 5, 5, 0xFFFFFFFFu, true);
        render_filled_circle_make_transparent_between_angles(buffer, false, 5, 5, 1, 1, 0, 0, 0, 0,
                                                             0, 0);
    }
    EXPECT_EQ(empty.pixels, nullptr);
}

} // namespace
