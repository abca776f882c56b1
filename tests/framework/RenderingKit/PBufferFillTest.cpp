/*
 * Draws fills, borders, hatches and plots, and compares the resulting pixels with values worked
 * out by hand or by a small model of the pattern. Most tests create a GuardedCanvas with a known
 * background, take a PBufferWindow onto it, often with a clip, and draw through that view. They
 * then read the canvas rather than the view, so a pixel changed outside the clip is noticed too,
 * and the guards tell of writes beyond the canvas. The draw mode decides the outcome: 0 writes the
 * colour as it is, 1 blends by its alpha, and 2 and 3 change only the alpha, which the rectangle
 * fill alone carries out.
 */
#include "framework/RenderingKit/PBufferFill.h"

#include "framework/KernelKit/PStatus.h"
#include "tests/support/ColourConstants.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace
{

using test_support::GuardedCanvas;

using test_support::kBlack;
// All four bytes differ and the alpha is not 0xFF, so a swapped channel or an alpha forced to
// opaque would show in an exact comparison.
constexpr std::uint32_t kPaint = 0x12345678u;
using test_support::kInf;
using test_support::kNaN;

// Compares exactly, without a tolerance, because the expected edges are whole numbers. The name
// goes into every message, since the callers run many cases through this one place.
void ExpectEdges(const PRect& r, float left, float top, float right, float bottom,
                 const std::string& name)
{
    EXPECT_EQ(r.left, left) << name;
    EXPECT_EQ(r.top, top) << name;
    EXPECT_EQ(r.right, right) << name;
    EXPECT_EQ(r.bottom, bottom) << name;
}

// Every pixel of a w x h canvas: `paint` inside [x0, x1) x [y0, y1), else
// `background`.
void ExpectBlock(GuardedCanvas& canvas, int w, int h, int x0, int y0, int x1, int y1,
                 std::uint32_t paint, std::uint32_t background, const std::string& name)
{
    // An empty block, such as 0, 0, 0, 0, turns this into a check that the whole canvas still
    // holds the background.
    EXPECT_TRUE(canvas.GuardsIntact()) << name;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            // Stops at the first wrong pixel, but leaves only this helper: the calling test goes
            // on with its next case.
            ASSERT_EQ(canvas.At(x, y), inside ? paint : background)
                << name << " at " << x << "," << y;
        }
}

TEST(PBufferFill, RectangleFillsEveryPartlyCoveredPixelInTheClip)
{
    // A 32 x 24 canvas clipped to (4, 3, 28, 20).
    struct Case {
        const char* name;
        PRect r;
        // Right and bottom are exclusive: {5, 6, 9, 8} stands for columns 5 to 8 and rows 6 and 7.
        PRect touched; // also the filled pixels
    };
    // The expected answer when no pixel is touched.
    const PRect none;
    // Left and top round down, right and bottom round up, and the result is cut to the clip. The
    // sliver from 7.9 to 8.1 therefore fills columns 7 and 8 although it contains no pixel centre,
    // and the corner case ending at (6.5, 4.5) becomes {4, 3, 7, 5}. One NaN edge is enough to
    // draw nothing, while infinite edges in the right order fill up to the clip.
    const Case cases[] = {
        {"half-pixel edges", {10.5f, 10.5f, 11.5f, 11.5f}, {10, 10, 12, 12}},
        {"whole edges", {5, 6, 9, 8}, {5, 6, 9, 8}},
        {"sliver", {7.9f, 4.01f, 8.1f, 4.02f}, {7, 4, 9, 5}},
        {"empty", {5, 5, 5, 9}, none},
        {"inverted", {9, 5, 5, 9}, none},
        {"default", PRect(), none},
        {"outside the clip", {0, 0, 4, 30}, none},
        {"outside the canvas", {40, 40, 50, 50}, none},
        {"over the clip's corner", {-5, -5, 6.5f, 4.5f}, {4, 3, 7, 5}},
        {"huge", {-1e30f, -1e30f, 1e30f, 1e30f}, {4, 3, 28, 20}},
        {"infinite", {-kInf, -kInf, kInf, kInf}, {4, 3, 28, 20}},
        {"infinite left only", {-kInf, 5, 6, 6}, {4, 5, 6, 6}},
        {"inverted infinities", {kInf, kInf, -kInf, -kInf}, none},
        {"NaN left", {kNaN, 5, 10, 10}, none},
        {"NaN bottom", {5, 5, 10, kNaN}, none},
        {"all NaN", {kNaN, kNaN, kNaN, kNaN}, none},
    };
    for (const Case& c : cases) {
        GuardedCanvas canvas(32, 24, kBlack);
        PBufferWindow view = canvas.View(PRect(4, 3, 28, 20));
        const PRect touched = p_bufferfill_rectangle(&view, c.r, kDrawModeOpaque, kPaint);
        ExpectEdges(touched, c.touched.left, c.touched.top, c.touched.right, c.touched.bottom,
                    c.name);
        // When nothing is touched, the reported edges do not describe a block of pixels, so the
        // comparison uses an empty one and expects background everywhere.
        if (c.touched.IsValid())
            ExpectBlock(canvas, 32, 24, int(c.touched.left), int(c.touched.top),
                        int(c.touched.right), int(c.touched.bottom), kPaint, kBlack, c.name);
        else
            ExpectBlock(canvas, 32, 24, 0, 0, 0, 0, kPaint, kBlack, c.name);
    }
}

TEST(PBufferFill, ModesChangeTheChannelsTheyName)
{
    // Worked by hand from d + floor((c - d) * A / 256) and floor(a * A / 256).
    struct Case {
        const char* name;
        int mode;
        std::uint32_t color, before, after;
    };
    // Rounding down treats the two directions differently. At alpha 255 a channel rising from 0 to
    // 255 stops at floor(254.004) = 254, while one falling from 255 to 0 gets 255 +
    // floor(-254.004) = 0; cutting towards zero would leave it at 1. In mode 1 the alpha channel
    // moves towards 255 and not towards the colour's own alpha, so half red over opaque black
    // keeps 0xFF. In mode 3 even an opaque colour lowers the alpha: floor(128 x 255 / 256) = 127.
    const Case cases[] = {
        {"0 writes exactly", 0, 0xFFFFFFFFu, 0x00000000u, 0xFFFFFFFFu},
        {"0 writes alpha too", 0, 0x00123456u, 0xFFFFFFFFu, 0x00123456u},
        {"1 opaque white over transparent", 1, 0xFFFFFFFFu, 0x00000000u, 0xFEFEFEFEu},
        {"1 falling channels reach the colour", 1, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u},
        {"1 half red over black", 1, 0x80FF0000u, 0xFF000000u, 0xFF7F0000u},
        {"1 alpha 0 changes nothing", 1, 0x00FFFFFFu, 0x80112233u, 0x80112233u},
        {"2 replaces the alpha", 2, 0x80123456u, 0xFFAABBCCu, 0x80AABBCCu},
        {"3 halves opaque", 3, 0x80123456u, 0xFFAABBCCu, 0x7FAABBCCu},
        {"3 by opaque", 3, 0xFF000000u, 0x80AABBCCu, 0x7FAABBCCu},
        {"3 by zero", 3, 0x00FFFFFFu, 0xFFAABBCCu, 0x00AABBCCu},
        {"7 draws nothing", 7, 0xFFFFFFFFu, 0x80112233u, 0x80112233u},
        {"-1 draws nothing", -1, 0xFFFFFFFFu, 0x80112233u, 0x80112233u},
    };
    for (const Case& c : cases) {
        // The rectangle leaves a frame of background on all four sides, so a fill that is one
        // pixel too large is caught.
        GuardedCanvas canvas(5, 4, c.before);
        PBufferWindow view = canvas.View();
        const PRect touched = p_bufferfill_rectangle(&view, PRect(1, 1, 3, 3), c.mode, c.color);
        // Every mode reports what the rectangle touches.
        ExpectEdges(touched, 1, 1, 3, 3, c.name);
        ExpectBlock(canvas, 5, 4, 1, 1, 3, 3, c.after, c.before, c.name);
    }
}

TEST(PBufferFill, MultiplyAlphaOnlyScalesTheRunsAlpha)
{
    // The run is three pixels long; the fourth is there to show where it ends.
    std::uint32_t pixels[4] = {0xFF102030u, 0x80102030u, 0x01FFFFFFu, 0xFF000000u};
    p_fill_scanline_multiply_alpha_only(pixels, 0x80FFFFFFu, 3);
    EXPECT_EQ(pixels[0], 0x7F102030u); // 255 x 128 / 256 = 127.5
    EXPECT_EQ(pixels[1], 0x40102030u); // 128 x 128 / 256 = 64
    EXPECT_EQ(pixels[2], 0x00FFFFFFu); // 1 x 128 / 256 = 0.5
    EXPECT_EQ(pixels[3], 0xFF000000u); // past the run
    // Colour 0 would clear the alpha of any pixel it reached, so the unchanged first pixel shows
    // that a zero or negative length does nothing.
    p_fill_scanline_multiply_alpha_only(pixels, 0, 0);
    p_fill_scanline_multiply_alpha_only(pixels, 0, -5);
    EXPECT_EQ(pixels[0], 0x7F102030u);
    // A null run with a positive length must simply return.
    p_fill_scanline_multiply_alpha_only(nullptr, 0, 4);
}

TEST(PBufferFill, BorderCoversTheFrameJustInside)
{
    // Mode 1 with half-alpha white over black: once gives 127, twice 191
    // (127 + floor(128 x 128 / 256)).
    constexpr std::uint32_t kHalfWhite = 0x80FFFFFFu;
    constexpr std::uint32_t kOnce = 0xFF7F7F7Fu;
    constexpr std::uint32_t kTwice = 0xFFBFBFBFu;
    struct Case {
        const char* name;
        PRect r;
        const char* rows[6]; // '.' untouched, '1' blended once, '2' twice
    };
    // The top and bottom edges take the full width with the corners, and the sides run only
    // between them, so no pixel of an ordinary frame is blended twice. When the frame is one pixel
    // high, top and bottom fall on the same row and every pixel is blended twice. When it is one
    // pixel wide, the two end pixels belong to top and bottom and are blended once, while left and
    // right meet on those between.
    const Case cases[] = {
        {"four by three",
         {1, 1, 5, 4},
         {"......", ".1111.", ".1..1.", ".1111.", "......", "......"}},
        {"two by two", {2, 2, 4, 4}, {"......", "......", "..11..", "..11..", "......", "......"}},
        {"one pixel high",
         {1, 2, 5, 3},
         {"......", "......", ".2222.", "......", "......", "......"}},
        {"one pixel wide",
         {2, 1, 3, 5},
         {"......", "..1...", "..2...", "..2...", "..1...", "......"}},
        {"empty", {3, 3, 3, 3}, {"......", "......", "......", "......", "......", "......"}},
    };
    for (const Case& c : cases) {
        GuardedCanvas canvas(6, 6, kBlack);
        PBufferWindow view = canvas.View();
        // Blending makes a pixel drawn twice visible; an opaque colour would look the same after
        // one pass or two.
        p_bufferfill_border(&view, c.r, kDrawModeBlend, kHalfWhite);
        EXPECT_TRUE(canvas.GuardsIntact()) << c.name;
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 6; x++) {
                const char mark = c.rows[y][x];
                const std::uint32_t expected = mark == '2' ? kTwice : mark == '1' ? kOnce : kBlack;
                EXPECT_EQ(canvas.At(x, y), expected) << c.name << " at " << x << "," << y;
            }
    }
}

// Hatch pixels of the whole pattern anchored at (left, top).
bool HatchSets(int x, int y, int left, int top, bool dense)
{
    // The sum is constant along a diagonal running down to the left, so all pixels of one stripe
    // share it.
    const int g = (x - left) + (y - top);
    // In C++ the remainder takes the sign of the dividend, so a sum of -1 gives -1; adding 16 and
    // reducing again gives 15 and keeps m in 0 to 15.
    const int m = ((g % 16) + 16) % 16;
    // Dense sets remainders 0, 1 and 2; normal sets 0 and 8.
    return dense ? m <= 2 : m % 8 == 0;
}

TEST(PBufferFill, HatchDrawsDiagonalStripes)
{
    struct Case {
        const char* name;
        bool dense;
        int count;
    };
    // In 16 columns each remainder occurs once per row, so 16 times in all. Two remainders give 32
    // pixels and three give 48.
    const Case cases[] = {{"normal: every eighth diagonal", false, 32},
                          {"dense: three of every sixteen", true, 48}};
    for (const Case& c : cases) {
        GuardedCanvas canvas(16, 16, kBlack);
        PBufferWindow view = canvas.View();
        p_bufferfill_hatch(&view, PRect(0, 0, 16, 16), kDrawModeOpaque, kPaint, c.dense);
        EXPECT_EQ(canvas.CountChanged(kBlack), c.count) << c.name;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                EXPECT_EQ(canvas.At(x, y), HatchSets(x, y, 0, 0, c.dense) ? kPaint : kBlack)
                    << c.name << " at " << x << "," << y;
        EXPECT_TRUE(canvas.GuardsIntact()) << c.name;
    }
}

TEST(PBufferFill, ClippedHatchContinuesTheWholeRectanglesStripes)
{
    // The rectangle (2, 3, 22, 21) in a 24 x 24 canvas; each clip cuts off
    // other sides.
    const PRect r(2, 3, 22, 21);
    // The first clip holds the whole rectangle, the second cuts its top, the third its left side
    // and the last all four sides.
    const PRect clips[] = {{0, 0, 24, 24}, {0, 8, 24, 24}, {7, 0, 24, 24}, {9, 13, 15, 16}};
    for (const bool dense : {false, true}) {
        for (const PRect& clip : clips) {
            GuardedCanvas canvas(24, 24, kBlack);
            PBufferWindow view = canvas.View(clip);
            p_bufferfill_hatch(&view, r, kDrawModeOpaque, kPaint, dense);
            for (int y = 0; y < 24; y++)
                for (int x = 0; x < 24; x++) {
                    const bool visible = x >= clip.left && x < clip.right && y >= clip.top &&
                                         y < clip.bottom && x >= 2 && x < 22 && y >= 3 && y < 21;
                    // The pattern hangs on the rectangle's corner (2, 3), whatever the clip. With
                    // the clip that starts at row 8, pixel (5, 8) has the sum 3 + 5 = 8 and is
                    // set; a pattern restarted at the clip would be shifted.
                    const bool set = visible && HatchSets(x, y, 2, 3, dense);
                    ASSERT_EQ(canvas.At(x, y), set ? kPaint : kBlack)
                        << "dense " << dense << " clip top " << clip.top << " at " << x << "," << y;
                }
        }
    }

    // A rectangle starting half a pixel into its first touched pixel: phase
    // trunc(-0.5 + -0.5) = -1, so the stripes run through the pixels with
    // x + y = 1 mod 8.
    GuardedCanvas canvas(16, 16, kBlack);
    PBufferWindow view = canvas.View();
    p_bufferfill_hatch(&view, PRect(0.5f, 0.5f, 16, 16), kDrawModeOpaque, kPaint, false);
    // Phase -1 plus x + y = 1 gives 0, a stripe; pixel (0, 0) stays at -1 and is blank.
    EXPECT_EQ(canvas.At(0, 1), kPaint);
    EXPECT_EQ(canvas.At(1, 0), kPaint);
    EXPECT_EQ(canvas.At(0, 0), kBlack);
}

TEST(PBufferFill, HatchBlendsInModeOneAndIgnoresOtherModes)
{
    GuardedCanvas canvas(8, 8, kBlack);
    PBufferWindow view = canvas.View();
    p_bufferfill_hatch(&view, PRect(0, 0, 8, 8), kDrawModeBlend, 0x80FF0000u, false);
    EXPECT_EQ(canvas.At(0, 0), 0xFF7F0000u);
    EXPECT_EQ(canvas.At(3, 5), 0xFF7F0000u);
    // Only the sums 0 and 8 fall on stripes in an 8 x 8 square: one pixel on the first diagonal
    // and seven on the second.
    EXPECT_EQ(canvas.CountChanged(kBlack), 8);
    // Modes 2 and 3 do change pixels in a rectangle fill, but a hatch has to leave the canvas
    // alone in them.
    for (const int mode : {2, 3, 7}) {
        GuardedCanvas other(8, 8, kBlack);
        PBufferWindow otherView = other.View();
        p_bufferfill_hatch(&otherView, PRect(0, 0, 8, 8), mode, kPaint, true);
        EXPECT_EQ(other.CountChanged(kBlack), 0) << mode;
    }
}

TEST(PBufferFill, PlotSetsThePixelContainingThePoint)
{
    struct Case {
        const char* name;
        float x, y;
        int mode;
        int px, py; // the changed pixel; -1 for none
        std::uint32_t after;
    };
    // The pixel is found by rounding down, so (3.7, 4.2) lands in (3, 4). The clip from 2 to 6 is
    // half open: 5.999 still belongs to pixel 5, while 6 is already outside and 1.99 falls into
    // pixel 1.
    const Case cases[] = {
        {"writes", 3.7f, 4.2f, 0, 3, 4, kPaint},
        {"blends", 3.0f, 4.0f, 1, 3, 4, 0xFF7F0000u},
        {"last pixel of the clip", 5.999f, 5.999f, 0, 5, 5, kPaint},
        {"left of the clip", 1.99f, 3, 0, -1, -1, 0},
        {"right of the clip", 6, 3, 0, -1, -1, 0},
        {"above the clip", 3, 1.999f, 0, -1, -1, 0},
        {"below the clip", 3, 6, 0, -1, -1, 0},
        {"mode 2", 3, 3, 2, -1, -1, 0},
        {"mode 3", 3, 3, 3, -1, -1, 0},
        {"NaN", kNaN, 3, 0, -1, -1, 0},
        {"infinite", 3, kInf, 0, -1, -1, 0},
        {"huge", -1e30f, 3, 0, -1, -1, 0},
    };
    for (const Case& c : cases) {
        GuardedCanvas canvas(8, 8, kBlack);
        PBufferWindow view = canvas.View(PRect(2, 2, 6, 6));
        // Half red over black blends to floor(255 x 128 / 256) = 127, an easy value to check. The
        // other modes use kPaint, whose alpha differs from the background's, so a mode 2 or 3 that
        // did draw would be noticed.
        const std::uint32_t color = c.mode == 1 ? 0x80FF0000u : kPaint;
        p_plot(&view, c.x, c.y, c.mode, color);
        if (c.px < 0) {
            EXPECT_EQ(canvas.CountChanged(kBlack), 0) << c.name;
        } else {
            EXPECT_EQ(canvas.At(c.px, c.py), c.after) << c.name;
            // Together with the check above, this rules out a change to any second pixel.
            EXPECT_EQ(canvas.CountChanged(kBlack), 1) << c.name;
        }
        EXPECT_TRUE(canvas.GuardsIntact()) << c.name;
    }
    // A null buffer has nothing to compare; the call only has to return.
    p_plot(nullptr, 1, 1, 0, kPaint);
}

TEST(PBufferFill, AntialiasedPlotsSplitByTheFraction)
{
    // a = trunc(fraction x 255); the near pixel gets alpha 255 - a, the far
    // one a; the colour's own alpha (0x12 here) is discarded.
    struct Case {
        const char* name;
        // True splits the colour between a pixel and the one below it, false between a pixel and
        // the one to its right.
        bool alongY;
        float x, y;
        int mode;
        int nearX, nearY, farX, farY;
        std::uint32_t nearAfter, farAfter;
    };
    // Mode 0 writes even a far pixel of alpha 0, which is why the first row expects 0x0000FF00
    // there and not the background. The negative case shows that the near pixel is found by
    // rounding down: -0.25 lies in pixel -1 with a fraction of 0.75, so pixel 0 is the far one and
    // gets alpha 191, or 0xBF. Cutting towards zero would have made pixel 0 the near one.
    const Case cases[] = {
        {"y whole, mode 0", true, 3.5f, 4.0f, 0, 3, 4, 3, 5, 0xFF00FF00u, 0x0000FF00u},
        // In mode 1 the far blend with alpha 0 changes nothing.
        {"y whole, mode 1", true, 3.5f, 4.0f, 1, 3, 4, 3, 5, 0xFF00FE00u, kBlack},
        // 0.25 x 255 = 63.75: 192 and 63; blended: floor(255 x 192 / 256) =
        // 191 and floor(255 x 63 / 256) = 62.
        {"y quarter, mode 0", true, 3.5f, 4.25f, 0, 3, 4, 3, 5, 0xC000FF00u, 0x3F00FF00u},
        {"y quarter, mode 1", true, 3.5f, 4.25f, 1, 3, 4, 3, 5, 0xFF00BF00u, 0xFF003E00u},
        // 0.75 x 255 = 191.25: 64 and 191.
        {"x three quarters", false, 3.75f, 4.5f, 0, 3, 4, 4, 4, 0x4000FF00u, 0xBF00FF00u},
        {"x negative", false, -0.25f, 4.5f, 0, -1, 4, 0, 4, 0, 0xBF00FF00u},
    };
    for (const Case& c : cases) {
        GuardedCanvas canvas(8, 8, kBlack);
        PBufferWindow view = canvas.View();
        if (c.alongY)
            p_plot_antialias_y(&view, c.x, c.y, c.mode, 0x1200FF00u);
        else
            p_plot_antialias_x(&view, c.x, c.y, c.mode, 0x1200FF00u);
        // Counts the pixels expected to differ from the background, so that the total below
        // exposes any stray write.
        int changed = 0;
        // A near column of -1 lies off the canvas and cannot be read back; its share of the colour
        // is simply lost.
        if (c.nearX >= 0) {
            EXPECT_EQ(canvas.At(c.nearX, c.nearY), c.nearAfter) << c.name;
            changed += c.nearAfter != kBlack ? 1 : 0;
        }
        EXPECT_EQ(canvas.At(c.farX, c.farY), c.farAfter) << c.name;
        // A far pixel whose blend changes nothing still equals the background, so it must not be
        // counted.
        changed += c.farAfter != kBlack ? 1 : 0;
        EXPECT_EQ(canvas.CountChanged(kBlack), changed) << c.name;
        EXPECT_TRUE(canvas.GuardsIntact()) << c.name;
    }

    // Each of the two pixels is clipped on its own.
    GuardedCanvas canvas(8, 8, kBlack);
    PBufferWindow view = canvas.View(PRect(0, 0, 8, 5));
    // The fraction 0.5 gives a = trunc(127.5) = 127, so the near pixel in row 4 gets alpha 128, or
    // 0x80. The far one in row 5 is on the canvas but below the clip, and is dropped without
    // affecting its neighbour.
    p_plot_antialias_y(&view, 3.5f, 4.5f, kDrawModeOpaque, 0xFF00FF00u);
    EXPECT_EQ(canvas.At(3, 4), 0x8000FF00u);
    EXPECT_EQ(canvas.At(3, 5), kBlack);
}

TEST(PBufferFill, HostileCoordinatesDrawNothingOutsideTheClip)
{
    // Every primitive, every hostile rectangle, into a clipped canvas: all
    // that may change lies inside the clip.
    const PRect clip(3, 2, 13, 9);
    // Besides NaN and infinities, the list has finite values that do not fit an int: 2.1e9 is just
    // below the 32-bit maximum of 2147483647 and 4.3e9 is beyond 2^32. Converting such a float to
    // int is undefined in C++, so coordinates have to be limited before they become pixel indices.
    // The last rectangle is an ordinary one that covers the whole canvas and has to be cut on all
    // sides.
    const PRect rects[] = {
        {kNaN, 0, 10, 10},
        {0, kNaN, 10, 10},
        {0, 0, kNaN, 10},
        {0, 0, 10, kNaN},
        {-kInf, -kInf, kInf, kInf},
        {kInf, kInf, -kInf, -kInf},
        {-kInf, 4, 6, 5},
        {-1e30f, -1e30f, 1e30f, 1e30f},
        {1e30f, 1e30f, -1e30f, -1e30f},
        {-1e30f, 4, 5.5f, 1e30f},
        {2.1e9f, 2.1e9f, 4.3e9f, 4.3e9f},
        {-4.3e9f, -4.3e9f, -2.1e9f, 7},
        {9, 9, 2, 2},
        {0, 0, 16, 12},
    };
    using Draw = std::function<void(PBufferWindow*, PRect)>;
    // Each entry adapts one primitive to a common signature. The plots take their point from
    // corners of the rectangle, so the same extreme values reach them as single coordinates.
    const std::pair<const char*, Draw> primitives[] = {
        {"rectangle", [](PBufferWindow* b, PRect r) { p_bufferfill_rectangle(b, r, 1, kPaint); }},
        {"border", [](PBufferWindow* b, PRect r) { p_bufferfill_border(b, r, 0, kPaint); }},
        {"hatch", [](PBufferWindow* b, PRect r) { p_bufferfill_hatch(b, r, 0, kPaint, false); }},
        {"dense hatch",
         [](PBufferWindow* b, PRect r) { p_bufferfill_hatch(b, r, 1, kPaint, true); }},
        {"plot", [](PBufferWindow* b, PRect r) { p_plot(b, r.left, r.top, 0, kPaint); }},
        {"plot far corner",
         [](PBufferWindow* b, PRect r) { p_plot(b, r.right, r.bottom, 0, kPaint); }},
        {"antialiased y",
         [](PBufferWindow* b, PRect r) { p_plot_antialias_y(b, r.left, r.bottom, 0, kPaint); }},
        {"antialiased x",
         [](PBufferWindow* b, PRect r) { p_plot_antialias_x(b, r.right, r.top, 1, kPaint); }},
    };
    for (const auto& [name, draw] : primitives) {
        for (const PRect& r : rects) {
            GuardedCanvas canvas(16, 12, kBlack);
            PBufferWindow view = canvas.View(clip);
            draw(&view, r);
            // Spells out the rectangle because the entries in the list have no names of their own.
            const std::string label = std::string(name) + " over (" + std::to_string(r.left) +
                                      ", " + std::to_string(r.top) + ", " +
                                      std::to_string(r.right) + ", " + std::to_string(r.bottom) +
                                      ")";
            EXPECT_TRUE(canvas.GuardsIntact()) << label;
            // Pixels inside the clip may hold anything here; their exact values are checked by the
            // other tests.
            for (int y = 0; y < 12; y++)
                for (int x = 0; x < 16; x++)
                    if (!clip.Contains(PPoint(float(x), float(y)))) {
                        ASSERT_EQ(canvas.At(x, y), kBlack) << label << " at " << x << "," << y;
                    }
        }
    }
}

TEST(PBufferFill, BuffersWithoutPixelsTakeNothing)
{
    // A refused allocation and a view on no pixels: nothing to draw into,
    // whatever the rectangle.
    PBufferWindow refused(PRect(0, 0, 32768, 32768), 4);
    // Stops the test if the allocation was not refused, because the loop below relies on this
    // window having no pixels.
    ASSERT_EQ(refused.InitCheck(), kStatusNoMemory);
    PBufferWindow onNothing(PRect(0, 0, 64, 64), 4, nullptr);
    // The cast gives all three entries the same pointer type; a bare nullptr would keep the braced
    // list from having a single element type.
    for (PBufferWindow* b : {&refused, &onNothing, static_cast<PBufferWindow*>(nullptr)}) {
        const PRect touched = p_bufferfill_rectangle(b, PRect(0, 0, 10, 10), 0, kPaint);
        // Right and bottom lie before left and top, so the report describes no pixels although the
        // requested rectangle was a valid one.
        ExpectEdges(touched, 0, 0, -1, -1, "fill");
        // The remaining calls have no result to compare; they pass by returning without touching
        // memory.
        p_bufferfill_border(b, PRect(0, 0, 10, 10), 0, kPaint);
        p_bufferfill_hatch(b, PRect(0, 0, 10, 10), 0, kPaint, true);
        p_plot(b, 1, 1, 0, kPaint);
        p_plot_antialias_x(b, 1.5f, 1, 0, kPaint);
        p_plot_antialias_y(b, 1, 1.5f, 0, kPaint);
    }
}

} // namespace
