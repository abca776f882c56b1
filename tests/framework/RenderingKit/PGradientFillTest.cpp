#include "framework/RenderingKit/PGradientFill.h"

#include "tests/support/ColourConstants.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

using test_support::GuardedCanvas;

using test_support::kBlack;
using test_support::kWhite;
constexpr std::uint32_t kPaint = 0x12345678u;
using test_support::kInf;
using test_support::kNaN;

void ExpectNothing(const PRect& r, const std::string& name)
{
    EXPECT_EQ(r.left, 0.0f) << name;
    EXPECT_EQ(r.top, 0.0f) << name;
    EXPECT_EQ(r.right, -1.0f) << name;
    EXPECT_EQ(r.bottom, -1.0f) << name;
}

void ExpectEdges(const PRect& r, const PRect& expected, const std::string& name)
{
    EXPECT_EQ(r.left, expected.left) << name;
    EXPECT_EQ(r.top, expected.top) << name;
    EXPECT_EQ(r.right, expected.right) << name;
    EXPECT_EQ(r.bottom, expected.bottom) << name;
}

// Guards intact and every pixel outside `inside` still `fill`.
void ExpectUntouchedOutside(GuardedCanvas& canvas, int w, int h, const PRect& inside,
                            std::uint32_t fill, const std::string& name)
{
    EXPECT_TRUE(canvas.GuardsIntact()) << name;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (!inside.Contains(PPoint(float(x), float(y)))) {
                ASSERT_EQ(canvas.At(x, y), fill) << name << " at " << x << "," << y;
            }
}

std::uint32_t Grey(std::uint32_t level)
{
    return 0xFF000000u | level << 16 | level << 8 | level;
}

// Black to white over ten steps: the 16.16 step is 255 x 65536 / 10 =
// 1,671,168 (25.5 exactly), so step k shows floor(25.5 k).
constexpr std::uint32_t kTenths[10] = {0, 25, 51, 76, 102, 127, 153, 178, 204, 229};

TEST(PGradientFill, TwoPointGradientAlongOneAxisStepsIn16_16)
{
    // A 12 x 12 canvas of kPaint, r = (0, 0, 10, 10): the gradient runs along
    // rows (vertical) or columns (horizontal); `expected[k]` is the grey of
    // line k.
    struct Case {
        const char* name;
        bool vertical;
        PPoint p1;
        std::uint32_t c1;
        PPoint p2;
        std::uint32_t c2;
        std::uint32_t expected[10];
    };
    const Case cases[] = {
        {"down",
         true,
         {0, 0},
         kBlack,
         {0, 10},
         kWhite,
         {0, 25, 51, 76, 102, 127, 153, 178, 204, 229}},
        // From the upper point's colour to the lower point's, whichever
        // argument holds it.
        {"points exchanged",
         true,
         {0, 10},
         kWhite,
         {0, 0},
         kBlack,
         {0, 25, 51, 76, 102, 127, 153, 178, 204, 229}},
        // Equal y: along x.
        {"across",
         false,
         {0, 5},
         kBlack,
         {10, 5},
         kWhite,
         {0, 25, 51, 76, 102, 127, 153, 178, 204, 229}},
        // Falling channel: 255 - 1,671,168 k / 65536, floored.
        {"falling",
         true,
         {3, 0},
         kWhite,
         {3, 10},
         kBlack,
         {255, 229, 204, 178, 153, 127, 102, 76, 51, 25}},
        // From row 2 to row 6: 63.75 per step; above row 2 the start colour,
        // from row 6 on the end colour.
        {"bands",
         true,
         {0, 2},
         kBlack,
         {0, 6},
         kWhite,
         {0, 0, 0, 63, 127, 191, 255, 255, 255, 255}},
        // Points less than a pixel apart: n = 10 steps, of which none lies
        // before the row holding the lower point.
        {"closer than a pixel",
         true,
         {0, 3.2f},
         kBlack,
         {0, 3.7f},
         kWhite,
         {0, 0, 0, 255, 255, 255, 255, 255, 255, 255}},
        {"closer than a pixel across",
         false,
         {4.1f, 0},
         kBlack,
         {4.6f, 0},
         kWhite,
         {0, 0, 0, 0, 255, 255, 255, 255, 255, 255}},
        // One point twice: its row takes c1, the rows below c2.
        {"one point", true, {5, 5}, kBlack, {5, 5}, kWhite, {0, 0, 0, 0, 0, 0, 255, 255, 255, 255}},
        // Fractional points: lines counted from the one holding the upper
        // point (row 1), the end colour from the one holding the lower point
        // (row 5); n = trunc(4.3) = 4.
        {"fractional points",
         true,
         {0, 1.5f},
         kBlack,
         {0, 5.8f},
         kWhite,
         {0, 0, 63, 127, 191, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        GuardedCanvas canvas(12, 12, kPaint);
        PBufferWindow view = canvas.View();
        const PRect r(0, 0, 10, 10);
        const PRect touched =
            p_fill_gradient_rectangle_all_channels(view, r, c.p1, c.c1, c.p2, c.c2);
        ExpectEdges(touched, r, c.name);
        for (int line = 0; line < 10; line++)
            for (int across = 0; across < 10; across++) {
                const int x = c.vertical ? across : line;
                const int y = c.vertical ? line : across;
                ASSERT_EQ(canvas.At(x, y), Grey(c.expected[line]))
                    << c.name << " at " << x << "," << y;
            }
        ExpectUntouchedOutside(canvas, 12, 12, r, kPaint, c.name);
    }
}

TEST(PGradientFill, AxisGradientStepsTheAlphaAndBlendsByTheFirstColour)
{
    // c1 opaque: every channel, alpha included, is written. Alpha 255 to 0
    // over 10 rows: 255 - 25.5 k floored.
    {
        GuardedCanvas canvas(4, 10, kPaint);
        PBufferWindow view = canvas.View();
        p_fill_vertical_gradient_rectangle_all_channels(view, PRect(0, 0, 4, 10), {0, 0}, kBlack,
                                                        {0, 10}, 0x00000000u);
        const std::uint32_t alphas[] = {255, 229, 204, 178, 153, 127, 102, 76, 51, 25};
        for (int y = 0; y < 10; y++)
            EXPECT_EQ(canvas.At(2, y), alphas[y] << 24) << "row " << y;
    }
    // c1 at alpha 128: every row, the bands included, is blended once, also
    // with points between pixel rows (a row covering two pixel rows would
    // blend one of them twice, to 191). Over black: floor(255 x 128 / 256).
    for (const bool vertical : {true, false}) {
        GuardedCanvas canvas(6, 6, kBlack);
        PBufferWindow view = canvas.View();
        const PRect r(0, 0, 6, 6);
        const std::uint32_t translucentWhite = 0x80FFFFFFu;
        if (vertical)
            p_fill_vertical_gradient_rectangle_all_channels(view, r, {0, 1.5f}, translucentWhite,
                                                            {0, 3.5f}, translucentWhite);
        else
            p_fill_horizontal_gradient_rectangle_all_channels(view, r, {1.5f, 0}, translucentWhite,
                                                              {3.5f, 0}, translucentWhite);
        EXPECT_EQ(canvas.CountChanged(0xFF7F7F7Fu), 0) << (vertical ? "vertical" : "horizontal");
    }
    // The mode follows c1 alone: an opaque c1 writes, whatever c2's alpha.
    {
        GuardedCanvas canvas(3, 3, 0x00000000u);
        PBufferWindow view = canvas.View();
        p_fill_horizontal_gradient_rectangle_all_channels(view, PRect(0, 0, 3, 3), {0, 0},
                                                          0xFF102030u, {100, 0}, 0x10102030u);
        EXPECT_EQ(canvas.At(0, 1), 0xFF102030u);
    }
}

TEST(PGradientFill, ClippedRepaintsDrawTheWholeGradientsPixels)
{
    // Each gradient drawn whole, then again into a clip that cuts it at a
    // fractional place: inside the clip the two pictures agree.
    using Draw = std::function<void(PBufferWindow&)>;
    const std::pair<const char*, Draw> gradients[] = {
        {"vertical",
         [](PBufferWindow& b) {
             p_fill_gradient_rectangle_all_channels(b, PRect(1, 1, 30, 30), {0, 2.5f}, 0xFF203040u,
                                                    {0, 27.25f}, 0xFFF0E0D0u);
         }},
        {"horizontal",
         [](PBufferWindow& b) {
             p_fill_gradient_rectangle_all_channels(b, PRect(1, 1, 30, 30), {2.5f, 0}, 0x80203040u,
                                                    {27.25f, 0}, 0xFFF0E0D0u);
         }},
        {"diagonal",
         [](PBufferWindow& b) {
             p_fill_gradient_rectangle_all_channels(b, PRect(1, 1, 30, 30), {2, 3}, 0xFF203040u,
                                                    {25, 29}, 0xFFF0E0D0u);
         }},
        {"hline",
         [](PBufferWindow& b) {
             draw_gradient_hline(b, 1.5f, 29.5f, 4, 0xFF000000u, 0xFF00FFFFu);
         }},
        {"alpha rectangle",
         [](PBufferWindow& b) {
             p_bufferfill_hgradient_rectangle(b, PRect(1, 1, 30, 30), 0, 0x00336699u, 10, 250);
         }},
        {"HCL across",
         [](PBufferWindow& b) {
             p_bufferfill_hgradient_rectangle(b, PRect(1.5f, 1, 30, 30), {20, 0.1f, 0.3f, 1},
                                              {200, 0.15f, 0.9f, 0.5f});
         }},
        {"HCL down",
         [](PBufferWindow& b) {
             p_bufferfill_vgradient_rectangle(b, PRect(1, 1.5f, 30, 30), {20, 0.1f, 0.3f, 1},
                                              {200, 0.15f, 0.9f, 0.5f});
         }},
        {"alpha ramp",
         [](PBufferWindow& b) {
             p_bufferfill_vgradient_rectangle_alphaonly(b, PRect(1, 1.5f, 30, 30.5f), 250, 7);
         }},
    };
    const PRect clip(7.5f, 6.25f, 24, 22);
    for (const auto& [name, draw] : gradients) {
        GuardedCanvas whole(32, 32, kWhite);
        GuardedCanvas clipped(32, 32, kWhite);
        PBufferWindow wholeView = whole.View();
        PBufferWindow clippedView = clipped.View(clip);
        draw(wholeView);
        draw(clippedView);
        EXPECT_TRUE(clipped.GuardsIntact()) << name;
        for (int y = 6; y < 22; y++)
            for (int x = 7; x < 24; x++)
                ASSERT_EQ(clipped.At(x, y), whole.At(x, y)) << name << " at " << x << "," << y;
    }
}

// The diagonal gradient worked out per pixel from the projection of its
// centre, t = ((px - p1.x) dx + (py - p1.y) dy) / (dx^2 + dy^2), in double.
std::uint32_t DiagonalReference(int x, int y, PPoint p1, std::uint32_t c1, PPoint p2,
                                std::uint32_t c2)
{
    const double dx = p2.x - p1.x, dy = p2.y - p1.y;
    const double t = ((x + 0.5 - p1.x) * dx + (y + 0.5 - p1.y) * dy) / (dx * dx + dy * dy);
    if (t <= 0)
        return c1 & 0xFFFFFFu;
    if (t >= 1)
        return c2 & 0xFFFFFFu;
    const long long f = (long long)(t * 65536);
    std::uint32_t rgb = 0;
    for (int shift : {16, 8, 0}) {
        const long long from = (c1 >> shift) & 0xFF, to = (c2 >> shift) & 0xFF;
        rgb |= std::uint32_t(from + (long long)std::floor(double(f * (to - from)) / 65536.0))
               << shift;
    }
    return rgb;
}

TEST(PGradientFill, DiagonalGradientProjectsEachPixelCentre)
{
    GuardedCanvas canvas(14, 14, kPaint);
    PBufferWindow view = canvas.View();
    const PRect r(0, 0, 12, 12);
    const PRect touched =
        p_fill_gradient_rectangle_all_channels(view, r, {0, 0}, kBlack, {10, 10}, kWhite);
    ExpectEdges(touched, r, "diagonal");
    // Worked by hand: t at (0, 0) is (5 + 5) / 200 = 0.05, trunc(0.05 x
    // 65536) = 3276, 3276 x 255 >> 16 = 12; at (4, 5) t = 0.5, 32768 x 255
    // >> 16 = 127; at (9, 9) t = 0.95, 62259 x 255 >> 16 = 242; from
    // (10, 10) on the centres lie beyond p2.
    EXPECT_EQ(canvas.At(0, 0), Grey(12));
    EXPECT_EQ(canvas.At(4, 5), Grey(127));
    EXPECT_EQ(canvas.At(9, 9), Grey(242));
    EXPECT_EQ(canvas.At(10, 11), kWhite);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            // Equal along each anti-diagonal.
            ASSERT_EQ(canvas.At(x, y), canvas.At(y, x)) << x << "," << y;
            if (x + 1 < 12 && y > 0) {
                ASSERT_EQ(canvas.At(x, y), canvas.At(x + 1, y - 1)) << x << "," << y;
            }
            ASSERT_EQ(canvas.At(x, y),
                      0xFF000000u | DiagonalReference(x, y, {0, 0}, kBlack, {10, 10}, kWhite))
                << x << "," << y;
        }
    ExpectUntouchedOutside(canvas, 14, 14, r, kPaint, "diagonal");

    // Red with alpha 128 from (2, 2) to blue at (6, 5) over alpha-0x40 black:
    // overlaid by 128 everywhere, also beyond p2 where blue is opaque, and
    // the pixels keep their alpha.
    GuardedCanvas faint(10, 10, 0x40000000u);
    PBufferWindow faintView = faint.View();
    p_fill_gradient_rectangle_all_channels(faintView, PRect(0, 0, 10, 10), {2, 2}, 0x80FF0000u,
                                           {6, 5}, 0xFF0000FFu);
    EXPECT_EQ(faint.At(0, 0), 0x407F0000u); // before p1: red, (255 x 128) >> 8
    EXPECT_EQ(faint.At(9, 9), 0x4000007Fu); // beyond p2: blue
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            const std::uint32_t rgb =
                DiagonalReference(x, y, {2, 2}, 0x80FF0000u, {6, 5}, 0xFF0000FFu);
            std::uint32_t expected = 0x40000000u;
            for (int shift : {16, 8, 0})
                expected |= ((((rgb >> shift) & 0xFF) * 128) >> 8) << shift;
            ASSERT_EQ(faint.At(x, y), expected) << x << "," << y;
        }
}

TEST(PGradientFill, GradientRowStepsFromItsStart)
{
    struct Case {
        const char* name;
        float x1, x2, y;
        std::uint32_t c1, c2;
        PRect clip;
        std::vector<std::uint32_t> row; // columns 0 on of row 2; the rest stays
    };
    const PRect all(0, 0, 8, 4);
    const Case cases[] = {
        // 16,711,680 / 4 per pixel: whole parts 0, 63, 127, 191.
        {"red ramp",
         0,
         4,
         2,
         0xFF000000u,
         0xFFFF0000u,
         all,
         {0xFF000000u, 0xFF3F0000u, 0xFF7F0000u, 0xFFBF0000u}},
        // The colours' alphas play no part.
        {"alphas ignored",
         0,
         4,
         2,
         0x00000000u,
         0x12FF0000u,
         all,
         {0xFF000000u, 0xFF3F0000u, 0xFF7F0000u, 0xFFBF0000u}},
        // Clipped on the left: the ramp goes on from x1.
        {"clipped",
         0,
         4,
         2,
         0xFF000000u,
         0xFFFF0000u,
         PRect(2, 0, 8, 4),
         {kPaint, kPaint, 0xFF7F0000u, 0xFFBF0000u}},
        // y between rows: the row holding it.
        {"fractional y",
         0,
         4,
         2.5f,
         0xFF000000u,
         0xFFFF0000u,
         all,
         {0xFF000000u, 0xFF3F0000u, 0xFF7F0000u, 0xFFBF0000u}},
        // x1 = 0.5: span trunc(4.5) - trunc(0.5) = 4, and the first pixel
        // starts half a step (2,088,960) before c1; held at c1, not below it.
        // Then -2,088,960 + k x 4,177,920: 31, 95, 159, 223.
        {"half-pixel start",
         0.5f,
         4.5f,
         2,
         0xFF000000u,
         0xFFFF0000u,
         all,
         {0xFF000000u, 0xFF1F0000u, 0xFF5F0000u, 0xFF9F0000u, 0xFFDF0000u}},
        // The same falling: held at c1 = 255 at the start.
        {"half-pixel start falling",
         0.5f,
         4.5f,
         2,
         0xFFFF0000u,
         0xFF000000u,
         all,
         {0xFFFF0000u, 0xFFDF0000u, 0xFF9F0000u, 0xFF5F0000u, 0xFF1F0000u}},
        // Within one whole step (no span to divide by): c1 all along.
        {"within one step",
         3.2f,
         3.8f,
         2,
         0x00123456u,
         kWhite,
         all,
         {kPaint, kPaint, kPaint, 0xFF123456u}},
        {"around zero", -0.5f, 0.5f, 2, 0x00123456u, kWhite, all, {0xFF123456u}},
    };
    for (const Case& c : cases) {
        GuardedCanvas canvas(8, 4, kPaint);
        PBufferWindow view = canvas.View(c.clip);
        draw_gradient_hline(view, c.x1, c.x2, c.y, c.c1, c.c2);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 8; x++) {
                const bool drawn = y == 2 && x < int(c.row.size());
                ASSERT_EQ(canvas.At(x, y), drawn ? c.row[std::size_t(x)] : kPaint)
                    << c.name << " at " << x << "," << y;
            }
        EXPECT_TRUE(canvas.GuardsIntact()) << c.name;
    }
}

TEST(PGradientFill, AlphaRowWritesOrMixesItsAlpha)
{
    struct Case {
        const char* name;
        int mode;
        std::uint32_t alpha1, alpha2;
        std::uint32_t expected[4];
    };
    const Case cases[] = {
        // Alphas 0, 63, 127, 191 with the colour's red, green and blue; only
        // the alphas' low bytes count.
        {"written", 0, 0x1200, 0x3FF, {0x00FF0000u, 0x3FFF0000u, 0x7FFF0000u, 0xBFFF0000u}},
        // Other modes than 1 write the same.
        {"mode 7", 7, 0, 255, {0x00FF0000u, 0x3FFF0000u, 0x7FFF0000u, 0xBFFF0000u}},
        // Over 0xFF0000FF: red (a x 255) >> 8, blue ((256 - a) x 255) >> 8,
        // opaque: a = 63 gives 62 and 192, 127 gives 126 and 128, 191 gives
        // 190 and 64.
        {"mixed", 1, 0, 255, {0xFF0000FFu, 0xFF3E00C0u, 0xFF7E0080u, 0xFFBE0040u}},
        {"mixed falling", 1, 255, 0, {0xFFFE0000u, 0xFFBE0040u, 0xFF7E0080u, 0xFF3E00C0u}},
    };
    for (const Case& c : cases) {
        GuardedCanvas canvas(6, 3, 0xFF0000FFu);
        PBufferWindow view = canvas.View();
        draw_gradient_hline_with_alpha(view, 0, 4, 1, 0x77FF0000u, c.alpha1, c.alpha2, c.mode);
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(canvas.At(x, 1), c.expected[x]) << c.name << " column " << x;
        ExpectUntouchedOutside(canvas, 6, 3, PRect(0, 1, 4, 2), 0xFF0000FFu, c.name);
    }

    // The rectangle form: every touched row from r's edges rounded to whole
    // pixels, (0.4, 4.4) to (0, 4); column 4 is touched but lies past the
    // rounded right edge.
    GuardedCanvas canvas(6, 4, kPaint);
    PBufferWindow view = canvas.View();
    const PRect touched =
        p_bufferfill_hgradient_rectangle(view, PRect(0.4f, 1, 4.4f, 3), 0, 0x00FF0000u, 0, 255);
    ExpectEdges(touched, PRect(0, 1, 5, 3), "rectangle");
    const std::uint32_t expected[] = {0x00FF0000u, 0x3FFF0000u, 0x7FFF0000u, 0xBFFF0000u};
    for (int y = 1; y < 3; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(canvas.At(x, y), expected[x]) << x << "," << y;
    ExpectUntouchedOutside(canvas, 6, 4, PRect(0, 1, 4, 3), kPaint, "rectangle");
}

TEST(PGradientFill, HclGradientsStepEveryComponentAndWrite)
{
    // From black to white, half transparent to opaque, over 4 pixels: steps
    // of 0.25 in lightness and 0.125 in alpha; written over whatever was
    // there. Hue and chroma run too (no wrap at 360).
    const ui_hcl_color c1{350.0f, 0.0f, 0.0f, 0.5f};
    const ui_hcl_color c2{390.0f, 0.08f, 1.0f, 1.0f};
    std::uint32_t expected[4];
    for (int k = 0; k < 4; k++)
        expected[k] =
            ui_hcl_color::HCLToRGB(350.0f + 10.0f * k, 0.02f * k, 0.25f * k, 0.5f + 0.125f * k);
    EXPECT_EQ(expected[0], 0x7F000000u);

    // r = (1, 1, 5, 5) on a 6 x 6 canvas.
    const PRect r(1, 1, 5, 5);
    for (const bool vertical : {false, true}) {
        const char* name = vertical ? "down" : "across";
        GuardedCanvas canvas(6, 6, kPaint);
        PBufferWindow view = canvas.View();
        const PRect touched = vertical ? p_bufferfill_vgradient_rectangle(view, r, c1, c2)
                                       : p_bufferfill_hgradient_rectangle(view, r, c1, c2);
        ExpectEdges(touched, r, name);
        for (int y = 1; y < 5; y++)
            for (int x = 1; x < 5; x++)
                EXPECT_EQ(canvas.At(x, y), expected[vertical ? y - 1 : x - 1])
                    << name << " " << x << "," << y;
        ExpectUntouchedOutside(canvas, 6, 6, r, kPaint, name);
    }
}

TEST(PGradientFill, AlphaRampScalesTheAlphaDrawn)
{
    struct Case {
        const char* name;
        PRect r;
        unsigned short alpha1, alpha2;
        std::uint32_t alphas[4]; // rows 0 to 3 of opaque pixels
    };
    const Case cases[] = {
        // 255/256 of every alpha: an opaque pixel becomes 254.
        {"alike", {0, 0, 2, 3}, 255, 0x1FF, {254, 254, 254, 255}},
        // h = 4: steps of 4,177,920, factors 0, 63, 127, 191; 255 f >> 8.
        {"rising", {0, 0, 2, 4}, 0, 255, {0, 62, 126, 190}},
        {"falling", {0, 0, 2, 4}, 0x3FF, 0, {254, 190, 126, 62}},
        // h = 1.2: trunc(255 x 65536 / 1.2) = 13,926,399 per row, factors 0,
        // 212 and 424 on the third touched row, held at 255.
        {"short", {0, 0.9f, 2, 2.1f}, 0, 255, {0, 211, 254, 255}},
    };
    for (const Case& c : cases) {
        GuardedCanvas canvas(3, 4, 0xFF123456u);
        PBufferWindow view = canvas.View();
        p_bufferfill_vgradient_rectangle_alphaonly(view, c.r, c.alpha1, c.alpha2);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 2; x++)
                EXPECT_EQ(canvas.At(x, y), c.alphas[y] << 24 | 0x123456u)
                    << c.name << " at " << x << "," << y;
        ExpectUntouchedOutside(canvas, 3, 4, PRect(0, 0, 2, 4), 0xFF123456u, c.name);
    }
}

TEST(PGradientFill, HostileInputsDrawNothingOutsideTheClip)
{
    // Every function with hostile rectangles, points, spans and colours into
    // a clipped canvas: all that may change lies inside the clip.
    const PRect clip(3, 2, 13, 9);
    const PRect rects[] = {
        {kNaN, 0, 10, 10},
        {0, 0, 10, kNaN},
        {-kInf, -kInf, kInf, kInf},
        {kInf, kInf, -kInf, -kInf},
        {-kInf, 4, 6, 5},
        {-1e30f, -1e30f, 1e30f, 1e30f},
        {-1e30f, 4, 5.5f, 1e30f},
        {2.1e9f, 2.1e9f, 4.3e9f, 4.3e9f},
        {9, 9, 2, 2},
        {5, 5, 5.0001f, 5.0001f},
        {0, 0, 16, 12},
    };
    const PPoint points[][2] = {
        {{kNaN, 0}, {5, 5}},        {{0, kNaN}, {5, 5}},
        {{2, 2}, {kInf, 5}},        {{-kInf, -kInf}, {kInf, kInf}},
        {{4, 4}, {4, 4}},           {{-3e38f, 4}, {3e38f, 4}},
        {{4, -3e38f}, {4, 3e38f}},  {{1e30f, 1e30f}, {1e30f, 1e30f}},
        {{0, 0}, {1e-30f, 1e-30f}}, {{7, 1e-38f}, {7.00001f, 0}},
        {{-1e30f, 3}, {1e30f, 8}},  {{2, 3}, {12, 8}},
    };
    const ui_hcl_color hcl[][2] = {
        {{kNaN, kNaN, kNaN, kNaN}, {0, 0, 0.5f, 1}},
        {{0, 0, 0.5f, 1}, {kInf, -kInf, kInf, kInf}},
        {{1e30f, 1e30f, -1e30f, 1e30f}, {0, 0, 1, 1}},
        {{120, 0.1f, 0.5f, 1}, {240, 0.2f, 0.7f, 0.5f}},
    };
    const float spans[][3] = {
        {kNaN, 5, 4},    {2, kNaN, 4},       {2, 8, kNaN},       {-kInf, kInf, 4}, {8, 2, 4},
        {5.2f, 5.7f, 4}, {-3e38f, 3e38f, 4}, {-1e30f, 7, 1e30f}, {0, 16, 5.5f},    {4, 4, 4},
    };

    using Draw = std::function<void(PBufferWindow&)>;
    std::vector<std::pair<std::string, Draw>> draws;
    for (const PRect& r : rects) {
        const std::string at = " over (" + std::to_string(r.left) + ", " + std::to_string(r.top) +
                               ", " + std::to_string(r.right) + ", " + std::to_string(r.bottom) +
                               ")";
        for (const auto& p : points) {
            const std::string with = at + " from (" + std::to_string(p[0].x) + ", " +
                                     std::to_string(p[0].y) + ") to (" + std::to_string(p[1].x) +
                                     ", " + std::to_string(p[1].y) + ")";
            for (std::uint32_t c1 : {0xFF102030u, 0x80102030u}) {
                draws.emplace_back("two-point" + with, [=](PBufferWindow& b) {
                    p_fill_gradient_rectangle_all_channels(b, r, p[0], c1, p[1], 0xFFF0E0D0u);
                });
                draws.emplace_back("vertical" + with, [=](PBufferWindow& b) {
                    p_fill_vertical_gradient_rectangle_all_channels(b, r, p[0], c1, p[1], kWhite);
                });
                draws.emplace_back("horizontal" + with, [=](PBufferWindow& b) {
                    p_fill_horizontal_gradient_rectangle_all_channels(b, r, p[0], c1, p[1], kWhite);
                });
            }
        }
        for (const auto& c : hcl) {
            draws.emplace_back("HCL across" + at, [=](PBufferWindow& b) {
                p_bufferfill_hgradient_rectangle(b, r, c[0], c[1]);
            });
            draws.emplace_back("HCL down" + at, [=](PBufferWindow& b) {
                p_bufferfill_vgradient_rectangle(b, r, c[0], c[1]);
            });
        }
        for (int mode : {0, 1, 2}) {
            draws.emplace_back("alpha rectangle" + at, [=](PBufferWindow& b) {
                p_bufferfill_hgradient_rectangle(b, r, mode, kWhite, 0, 255);
            });
        }
        draws.emplace_back("alpha ramp" + at, [=](PBufferWindow& b) {
            p_bufferfill_vgradient_rectangle_alphaonly(b, r, 0, 255);
        });
    }
    for (const auto& s : spans) {
        const std::string at = " (" + std::to_string(s[0]) + " to " + std::to_string(s[1]) +
                               " at " + std::to_string(s[2]) + ")";
        draws.emplace_back("hline" + at, [=](PBufferWindow& b) {
            draw_gradient_hline(b, s[0], s[1], s[2], kBlack, kWhite);
        });
        for (int mode : {0, 1}) {
            draws.emplace_back("alpha hline" + at, [=](PBufferWindow& b) {
                draw_gradient_hline_with_alpha(b, s[0], s[1], s[2], kWhite, 255, 0, mode);
            });
        }
    }

    for (const auto& [name, draw] : draws) {
        GuardedCanvas canvas(16, 12, kPaint);
        PBufferWindow view = canvas.View(clip);
        draw(view);
        ExpectUntouchedOutside(canvas, 16, 12, clip, kPaint, name);
    }
}

TEST(PGradientFill, PointsThatAreNotFiniteDrawNothing)
{
    const PPoint bad[] = {{kNaN, 0}, {0, kNaN}, {kInf, 0}, {0, -kInf}};
    for (const PPoint& p : bad) {
        GuardedCanvas canvas(8, 8, kPaint);
        PBufferWindow view = canvas.View();
        const PRect r(0, 0, 8, 8);
        ExpectNothing(p_fill_gradient_rectangle_all_channels(view, r, p, kBlack, {3, 4}, kWhite),
                      "two-point");
        ExpectNothing(p_fill_gradient_rectangle_all_channels(view, r, {3, 4}, kBlack, p, kWhite),
                      "two-point, second");
        if (!std::isfinite(p.y))
            ExpectNothing(
                p_fill_vertical_gradient_rectangle_all_channels(view, r, p, kBlack, {3, 4}, kWhite),
                "vertical");
        if (!std::isfinite(p.x))
            ExpectNothing(p_fill_horizontal_gradient_rectangle_all_channels(view, r, p, kBlack,
                                                                            {3, 4}, kWhite),
                          "horizontal");
        EXPECT_EQ(canvas.CountChanged(kPaint), 0);
    }
    // The vertical gradient ignores the points' x, the horizontal one their y.
    GuardedCanvas canvas(4, 4, kPaint);
    PBufferWindow view = canvas.View();
    p_fill_vertical_gradient_rectangle_all_channels(view, PRect(0, 0, 4, 4), {kNaN, 0}, kBlack,
                                                    {kInf, 2}, kWhite);
    EXPECT_EQ(canvas.At(0, 0), kBlack);
    EXPECT_EQ(canvas.At(0, 3), kWhite);
}

} // namespace
