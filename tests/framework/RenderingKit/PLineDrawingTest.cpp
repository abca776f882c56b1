#include "framework/RenderingKit/PLineDrawing.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PLineDrawingPrivate.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

using test_support::GuardedCanvas;

constexpr std::uint32_t kBack = 0x11223344u;
// Drawn in mode 0, a pixel of this colour shows its coverage as its alpha.
constexpr std::uint32_t kTransparentInk = 0x00ABCDEFu;
using test_support::kInf;
using test_support::kNaN;

using Pixel = std::pair<int, int>;     // column, row
using LineCoverage = std::map<Pixel, int>; // pixel -> alpha written in mode 0

// Every pixel of the canvas: kTransparentInk with the expected alpha where `expected`
// names it, kBack elsewhere.
void ExpectCoverage(GuardedCanvas& canvas, int w, int h, const LineCoverage& expected,
                    const std::string& name)
{
    EXPECT_TRUE(canvas.GuardsIntact()) << name;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const auto found = expected.find({x, y});
            const std::uint32_t want = found == expected.end()
                                           ? kBack
                                           : std::uint32_t(found->second) << 24 | kTransparentInk;
            ASSERT_EQ(canvas.At(x, y), want) << name << " at " << x << "," << y;
        }
}

LineCoverage Transposed(const LineCoverage& c)
{
    LineCoverage t;
    for (const auto& [pixel, alpha] : c)
        t[{pixel.second, pixel.first}] = alpha;
    return t;
}

// The x-major Wu line (10, 10)-(20, 15) worked by hand: the ends sit on
// whole coordinates with half their pixel reached (xgap 0.5) and fraction 0;
// inside, y = 10 + (x - 10) / 2 is whole at even x and half-way at odd x.
LineCoverage SlopeOneHalf()
{
    LineCoverage c{{{10, 10}, 127}, {{10, 11}, 0}, {{20, 15}, 127}, {{20, 16}, 0}};
    for (int x = 11; x <= 19; x++) {
        const int row = 10 + (x - 10) / 2;
        if (x % 2 == 0) {
            c[{x, row}] = 255;
            c[{x, row + 1}] = 0;
        } else {
            c[{x, row}] = 127;
            c[{x, row + 1}] = 127;
        }
    }
    return c;
}

TEST(PLineDrawing, WuLineCoverageMatchesHandWorkedValues)
{
    // Horizontal at y = 10.5: both rows half covered (trunc(0.5 x 255) =
    // 127), the end columns a quarter (63). At y = 10: full and zero.
    LineCoverage half;
    LineCoverage whole;
    for (int x = 10; x <= 20; x++) {
        const bool end = x == 10 || x == 20;
        half[{x, 10}] = half[{x, 11}] = end ? 63 : 127;
        whole[{x, 10}] = end ? 127 : 255;
        whole[{x, 11}] = 0;
    }
    struct Case {
        const char* name;
        float x1, y1, x2, y2;
        LineCoverage expected;
    };
    const Case cases[] = {
        {"horizontal between rows", 10, 10.5f, 20, 10.5f, half},
        {"horizontal on a row", 10, 10, 20, 10, whole},
        {"slope one half", 10, 10, 20, 15, SlopeOneHalf()},
        {"slope one half reversed", 20, 15, 10, 10, SlopeOneHalf()},
        {"steep", 10, 10, 15, 20, Transposed(SlopeOneHalf())},
        {"steep reversed", 15, 20, 10, 10, Transposed(SlopeOneHalf())},
    };
    // Also in a buffer placed at (-6, 4): the same pixels of the buffer for
    // the line moved by its origin.
    const PPoint origins[] = {{0, 0}, {-6, 4}};
    for (const Case& c : cases)
        for (const PPoint& o : origins) {
            GuardedCanvas canvas(32, 32, kBack);
            PBufferWindow view(PRect(o.x, o.y, o.x + 32, o.y + 32), 4, &canvas.At(0, 0));
            draw_antialiased_line(&view, c.x1 + o.x, c.y1 + o.y, c.x2 + o.x, c.y2 + o.y,
                                  kTransparentInk, kDrawModeOpaque);
            ExpectCoverage(canvas, 32, 32, c.expected,
                           std::string(c.name) + " at origin " + std::to_string(o.x));
        }
}

// Rows of a band at minor coordinate 10.25 (floor 10, fraction 0.25): the
// first row takes 1 - f, the rows between are opaque, the last takes f.
struct BandRows {
    int width;
    int first;
    int last;
};
// Widths below 1 act as 1 and above 5 as 5.
const BandRows kBands[] = {{1, 10, 11}, {2, 9, 11},   {3, 9, 12}, {4, 8, 12}, {5, 8, 13},
                           {0, 10, 11}, {-1, 10, 11}, {6, 8, 13}, {7, 8, 13}, {1000, 8, 13}};

void AddBand(LineCoverage& c, int column, const BandRows& band, int firstAlpha, int lastAlpha)
{
    c[{column, band.first}] = firstAlpha;
    for (int row = band.first + 1; row < band.last; row++)
        c[{column, row}] = 255;
    c[{column, band.last}] = lastAlpha;
}

TEST(PLineDrawing, WideLineOneColumnSegmentIsOneBand)
{
    // (5, 10.25)-(6, 10.25): c = 10.25, a = trunc(0.75 x 255) = 191, the
    // last row 255 - a = 64; all in column 5.
    for (const BandRows& band : kBands) {
        GuardedCanvas canvas(16, 24, kBack);
        PBufferWindow view = canvas.View();
        draw_antialiased_line_width(&view, 5, 10.25f, 6, 10.25f, kTransparentInk, band.width,
                                    kDrawModeOpaque);
        LineCoverage expected;
        AddBand(expected, 5, band, 191, 64);
        ExpectCoverage(canvas, 16, 24, expected, "width " + std::to_string(band.width));
    }
}

TEST(PLineDrawing, WideLineBodyAndEndsFollowTheBand)
{
    // (2, 10.25)-(20, 10.25): inside, 1 - f = 0.75 gives 191 and f = 0.25
    // gives 63. The end columns 2 and 20 reach half into their pixel
    // (xgap 0.5): the near pixel gets 0.75 x 0.5 (95); from width 2 the far
    // pixel keeps f (63), at width 1 it gets 0.25 x 0.5 (31).
    for (const BandRows& band : kBands) {
        GuardedCanvas canvas(24, 24, kBack);
        PBufferWindow view = canvas.View();
        draw_antialiased_line_width(&view, 2, 10.25f, 20, 10.25f, kTransparentInk, band.width,
                                    kDrawModeOpaque);
        LineCoverage expected;
        const int endLast = band.first == band.last - 1 ? 31 : 63;
        AddBand(expected, 2, band, 95, endLast);
        AddBand(expected, 20, band, 95, endLast);
        for (int x = 3; x <= 19; x++)
            AddBand(expected, x, band, 191, 63);
        ExpectCoverage(canvas, 24, 24, expected, "width " + std::to_string(band.width));
    }
}

// A curve sampled once per column takes the one-column path; the same line
// drawn in one call takes the walk. Both must cover the same rows.
TEST(PLineDrawing, LongLineAndItsOneColumnSegmentsCoverTheSameRows)
{
    struct Line {
        const char* name;
        float y1, y2;
    };
    const Line lines[] = {{"on a row", 10, 10},
                          {"quarter", 10.25f, 10.25f},
                          {"half", 10.5f, 10.5f},
                          {"three quarters", 10.75f, 10.75f},
                          {"gentle slope", 10.3f, 10.58f}};
    constexpr int kFrom = 2;
    constexpr int kTo = 30;
    for (const Line& line : lines)
        for (int width = 1; width <= 5; width++) {
            auto y = [&](int x) {
                return line.y1 + (line.y2 - line.y1) * float(x - kFrom) / (kTo - kFrom);
            };
            GuardedCanvas whole(40, 24, kBack);
            GuardedCanvas pieces(40, 24, kBack);
            PBufferWindow wholeView = whole.View();
            PBufferWindow piecesView = pieces.View();
            draw_antialiased_line_width(&wholeView, kFrom, line.y1, kTo, line.y2, kTransparentInk,
                                        width, kDrawModeOpaque);
            for (int x = kFrom; x < kTo; x++)
                draw_antialiased_line_width(&piecesView, float(x), y(x), float(x + 1), y(x + 1),
                                            kTransparentInk, width, kDrawModeOpaque);
            const std::string name = std::string(line.name) + ", width " + std::to_string(width);
            for (int x = kFrom + 1; x < kTo - 1; x++)
                for (int row = 0; row < 24; row++) {
                    const std::uint32_t a = whole.At(x, row);
                    const std::uint32_t b = pieces.At(x, row);
                    ASSERT_EQ(a == kBack, b == kBack) << name << " at " << x << "," << row;
                    // The weights differ a little: the one-column path
                    // takes y at the column's middle and 255 - trunc((1 -
                    // f) x 255) for the far pixel, the walk y at the
                    // column's edge and trunc(f x 255).
                    ASSERT_NEAR(double(a >> 24), double(b >> 24), 3.0)
                        << name << " at " << x << "," << row;
                }
        }
}

// Every pixel is a 1 x 1 rectangle fill, which in a buffer with a
// fractional origin spreads over the pixels it overlaps.
TEST(PLineDrawing, FractionalOriginDrawsThroughRectangleFills)
{
    const PRect frame(0.5f, 0.5f, 16.5f, 16.5f);
    GuardedCanvas canvas(16, 16, kBack);
    GuardedCanvas reference(16, 16, kBack);
    PBufferWindow view(frame, 4, &canvas.At(0, 0));
    PBufferWindow referenceView(frame, 4, &reference.At(0, 0));
    draw_antialiased_line(&view, 6, 8.5f, 8, 8.5f, 0x40ABCDEFu, kDrawModeBlend);
    // First end, second end, then the body; the ends a quarter covered (63),
    // the body column half (127).
    const struct {
        float x, y;
        std::uint32_t alpha;
    } fills[] = {{6, 8, 63}, {6, 9, 63}, {8, 8, 63}, {8, 9, 63}, {7, 8, 127}, {7, 9, 127}};
    for (const auto& f : fills)
        p_bufferfill_rectangle(&referenceView, PRect(f.x, f.y, f.x + 1, f.y + 1), kDrawModeBlend,
                               f.alpha << 24 | 0xABCDEFu);
    EXPECT_TRUE(canvas.GuardsIntact());
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            ASSERT_EQ(canvas.At(x, y), reference.At(x, y)) << x << "," << y;
}

TEST(PLineDrawing, ClipLineWorkedCases)
{
    struct Case {
        const char* name;
        PRect r;
        PPoint p1, p2;
        bool inside;
        PPoint q1, q2; // the points after the call
    };
    const PRect r(0, 0, 10, 10);
    const Case cases[] = {
        {"across", r, {-5, 5}, {15, 5}, true, {0, 5}, {10, 5}},
        {"misses past the corner", r, {-5, -5}, {-1, 20}, false, {-5, -5}, {-1, 20}},
        {"leaves through a corner", r, {5, 5}, {20, 20}, true, {5, 5}, {10, 10}},
        {"enters", r, {-5, 5}, {5, 5.5f}, true, {0, 5.25f}, {5, 5.5f}},
        {"diagonal through", r, {-5, -5}, {15, 15}, true, {0, 0}, {10, 10}},
        {"shallow through", r, {-5, 5}, {15, 6}, true, {0, 5.25f}, {10, 5.75f}},
        {"inside", r, {1, 2}, {8, 9}, true, {1, 2}, {8, 9}},
        {"touches a corner only", r, {-5, 5}, {5, 15}, true, {0, 10}, {0, 10}},
        {"on an edge", r, {0, -3}, {0, 3}, true, {0, 0}, {0, 3}},
        {"vertical", r, {5, -5}, {5, 20}, true, {5, 0}, {5, 10}},
        {"nearly vertical takes p1's x", r, {5, -5}, {5.0001f, 20}, true, {5, 0}, {5, 10}},
        {"vertical beside", r, {11, -5}, {11, 20}, false, {11, -5}, {11, 20}},
        {"vertical above", r, {5, -9}, {5, -1}, false, {5, -9}, {5, -1}},
        {"horizontal below", r, {-5, 11}, {5, 11}, false, {-5, 11}, {5, 11}},
        {"point inside", r, {3, 4}, {3.0001f, 4}, true, {3, 4}, {3, 4}},
        {"point outside", r, {-3, 4}, {-3, 4}, false, {-3, 4}, {-3, 4}},
        {"NaN", r, {kNaN, 4}, {5, 5}, false, {kNaN, 4}, {5, 5}},
        {"infinite", r, {-kInf, 5}, {kInf, 5}, false, {-kInf, 5}, {kInf, 5}},
        {"inverted rectangle", {10, 0, 0, 10}, {-5, 5}, {15, 5}, false, {-5, 5}, {15, 5}},
    };
    for (const Case& c : cases) {
        PPoint p1 = c.p1;
        PPoint p2 = c.p2;
        EXPECT_EQ(p_clip_line_against_rectangle(c.r, &p1, &p2), c.inside) << c.name;
        auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        EXPECT_TRUE(same(p1.x, c.q1.x) && same(p1.y, c.q1.y))
            << c.name << ": p1 " << p1.x << "," << p1.y;
        EXPECT_TRUE(same(p2.x, c.q2.x) && same(p2.y, c.q2.y))
            << c.name << ": p2 " << p2.x << "," << p2.y;
    }
}

TEST(PLineDrawing, StrokeLineSetsTheSteppedPixels)
{
    constexpr std::uint32_t kColor = 0xFF102030u;
    struct Case {
        const char* name;
        PRect clip;
        PPoint a, b;
        int mode;
        std::vector<Pixel> pixels;
    };
    const PRect all(0, 0, 16, 16);
    const PRect inner(4, 4, 12, 12);
    const std::vector<Pixel> row2{{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}};
    const Case cases[] = {
        {"horizontal", all, {2, 2}, {6, 2}, 0, row2},
        {"horizontal reversed", all, {6, 2}, {2, 2}, 0, row2},
        {"horizontal, ends late in their pixels", all, {2.1f, 2}, {6.9f, 2}, 0, row2},
        {"vertical", all, {3, 4}, {3, 1}, 0, {{3, 1}, {3, 2}, {3, 3}, {3, 4}}},
        {"diagonal", all, {1, 1}, {4, 4}, 0, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"shallow",
         all,
         {0, 0},
         {8, 4},
         0,
         {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}}},
        {"steep upward",
         all,
         {2, 8},
         {4, 2},
         0,
         {{2, 8}, {2, 7}, {3, 6}, {3, 5}, {3, 4}, {4, 3}, {4, 2}}},
        // 4.5 x 1024 - 0 = 4.9 x 1024 - 0.4 x 1024 (truncated): a diagonal
        // whose extent is four and a half pixels ends in row 0, not above
        // the buffer.
        {"diagonal to the top row",
         all,
         {0, 4.9f},
         {4.5f, 0.4f},
         0,
         {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 0}}},
        {"zero length", all, {5, 5}, {5, 5}, 0, {{5, 5}}},
        {"starts half a pixel left of the clip",
         inner,
         {3.8f, 6},
         {7, 6},
         0,
         {{4, 6}, {5, 6}, {6, 6}, {7, 6}}},
        {"across the clip",
         inner,
         {0, 8},
         {15, 8},
         0,
         {{4, 8}, {5, 8}, {6, 8}, {7, 8}, {8, 8}, {9, 8}, {10, 8}, {11, 8}}},
        {"outside the clip", inner, {0, 2}, {15, 2}, 0, {}},
        {"empty clip on a fractional edge", PRect(5.5f, 0, 5.5f, 16), {5, 0}, {5, 15}, 0, {}},
        {"mode 2 draws nothing", all, {2, 2}, {6, 2}, 2, {}},
        {"mode 3 draws nothing", all, {2, 2}, {6, 2}, 3, {}},
        {"mode -1 draws nothing", all, {2, 2}, {6, 2}, -1, {}},
    };
    for (const Case& c : cases) {
        GuardedCanvas canvas(16, 16, kBack);
        PBufferWindow view = canvas.View(c.clip);
        p_stroke_line(view, all, c.a, c.b, c.mode, kColor);
        LineCoverage expected;
        for (const Pixel& p : c.pixels)
            expected[p] = 0;
        EXPECT_TRUE(canvas.GuardsIntact()) << c.name;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                ASSERT_EQ(canvas.At(x, y), expected.count({x, y}) != 0 ? kColor : kBack)
                    << c.name << " at " << x << "," << y;
    }
}

// Lines whose ends lie on fractional coordinates so that their end pixels
// span more rows than columns (or the reverse), at exactly 45 degrees and
// at other angles, in every direction: the ends' pixels (worked here with
// floor) are both set, and there is one pixel per step along the longer
// span, each a neighbour of the last.
TEST(PLineDrawing, StrokeLineSetsBothEndPixelsAndOnePerStep)
{
    struct Line {
        float x1, y1, x2, y2;
    };
    const Line lines[] = {
        {0.1f, 0.9f, 4.3f, 5.1f},     // 45 degrees; pixels (0, 0) to (4, 5)
        {0.9f, 0.1f, 5.1f, 4.3f},     // 45 degrees; pixels (0, 0) to (5, 4)
        {2.1f, 9.9f, 7.3f, 4.7f},     // 45 degrees up; pixels (2, 9) to (7, 4)
        {3.5f, 3.5f, 10.5f, 10.5f},   // 45 degrees on half pixels
        {1.25f, 2.75f, 13.75f, 7.5f}, // shallow
        {6.6f, 0.2f, 2.1f, 13.9f},    // steep
        {5, 5, 5.9f, 5.9f},           // within one pixel
        {14.9f, 0.1f, 0.1f, 14.9f},   // the whole buffer's anti-diagonal
    };
    for (const Line& l : lines)
        for (const bool reversed : {false, true}) {
            const PPoint a = reversed ? PPoint(l.x2, l.y2) : PPoint(l.x1, l.y1);
            const PPoint b = reversed ? PPoint(l.x1, l.y1) : PPoint(l.x2, l.y2);
            SCOPED_TRACE(testing::Message() << a.x << "," << a.y << " - " << b.x << "," << b.y);
            GuardedCanvas canvas(16, 16, kBack);
            PBufferWindow view = canvas.View();
            p_stroke_line(view, PRect(0, 0, 16, 16), a, b, kDrawModeOpaque, 0xFF102030u);
            EXPECT_TRUE(canvas.GuardsIntact());
            const int ax = int(std::floor(a.x)), ay = int(std::floor(a.y));
            const int bx = int(std::floor(b.x)), by = int(std::floor(b.y));
            EXPECT_EQ(canvas.At(ax, ay), 0xFF102030u);
            EXPECT_EQ(canvas.At(bx, by), 0xFF102030u);
            // Per position along the longer span, the set pixels' minor
            // coordinates.
            const bool steep = std::abs(by - ay) > std::abs(bx - ax);
            std::map<int, std::vector<int>> positions;
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++)
                    if (canvas.At(x, y) != kBack)
                        positions[steep ? y : x].push_back(steep ? x : y);
            const int steps = std::max(std::abs(bx - ax), std::abs(by - ay));
            ASSERT_EQ(int(positions.size()), steps + 1);
            int previous = -1;
            for (const auto& [major, minors] : positions) {
                ASSERT_EQ(minors.size(), 1u) << "at " << major;
                if (previous >= 0) {
                    EXPECT_LE(std::abs(minors[0] - previous), 1) << "at " << major;
                }
                previous = minors[0];
            }
        }
}

// A repaint clips to its rectangle, and a window repainted in tiles clips to
// each tile in turn: every line must then set exactly the whole line's
// pixels inside each clip and nothing outside, so no seam shows at a
// dirty rectangle's edges. The stroked line in both modes and both
// directions (and its reverse equal to it), and the anti-aliased ones at
// widths 0 (the one-pixel Wu line) to 5.
TEST(PLineDrawing, LinesThroughAnyClipMatchTheWholeLine)
{
    constexpr int kW = 100;
    constexpr int kH = 60;
    struct Line {
        float x1, y1, x2, y2;
    };
    const Line lines[] = {
        {5, 7, 90, 7},               // horizontal
        {33, 2, 33, 55},             // vertical
        {3, 3, 53, 53},              // 45 degrees
        {10, 50, 55, 5},             // 45 degrees up
        {0.1f, 0.9f, 40.3f, 41.1f},  // 45 degrees, more rows than columns
        {2.7f, 5.2f, 97.1f, 41.9f},  // shallow
        {12.3f, 58.6f, 30.8f, 1.2f}, // steep
        {0, 0, 99, 33},              // slope 1/3: ties at every third column
        {4, 6, 96, 52},              // slope 1/2: ties at every other column
        {-30, 20.5f, 130, 44.25f},   // beyond the left and right edges
        {50.5f, -40, 61.25f, 100},   // beyond the top and bottom
        {-1e6f, -3e5f, 1e6f, 4e5f},  // far beyond every edge
        {70, 30, 70.4f, 30.2f},      // one pixel
        {99.9f, 59.9f, 0, 0},        // from the last pixel
    };
    // Tilings split the buffer on whole edges (uneven tiles, every column,
    // every row); single rectangles include fractional edges and one partly
    // outside the buffer.
    auto tiling = [](std::vector<float> xs, std::vector<float> ys) {
        std::vector<PRect> tiles;
        for (std::size_t j = 0; j + 1 < ys.size(); j++)
            for (std::size_t i = 0; i + 1 < xs.size(); i++)
                tiles.emplace_back(xs[i], ys[j], xs[i + 1], ys[j + 1]);
        return tiles;
    };
    std::vector<float> columns, rows;
    for (int x = 0; x <= kW; x++)
        columns.push_back(float(x));
    for (int y = 0; y <= kH; y++)
        rows.push_back(float(y));
    const std::pair<const char*, std::vector<PRect>> clipSets[] = {
        {"inner", {PRect(20, 10, 80, 50)}},
        {"fractional", {PRect(20.5f, 9.75f, 79.25f, 50.5f)}},
        {"one column", {PRect(37, 0, 38, kH)}},
        {"one row", {PRect(0, 29, kW, 30)}},
        {"partly outside", {PRect(-10, -10, 5, 5)}},
        {"uneven tiles", tiling({0, 13, 50, 51, kW}, {0, 7, 31, kH})},
        {"every column", tiling(columns, {0, kH})},
        {"every row", tiling({0, kW}, rows)},
    };
    using Draw = std::function<void(PBufferWindow&, PPoint, PPoint)>;
    std::vector<std::pair<std::string, Draw>> draws;
    for (const int mode : {kDrawModeOpaque, kDrawModeBlend})
        draws.emplace_back("stroke mode " + std::to_string(mode),
                           [mode](PBufferWindow& v, PPoint a, PPoint b) {
                               p_stroke_line(v, v.clip, a, b, mode, 0x80FF8040u);
                           });
    draws.emplace_back("width 0", [](PBufferWindow& v, PPoint a, PPoint b) {
        draw_antialiased_line(&v, a.x, a.y, b.x, b.y, 0x80FF8040u, kDrawModeBlend);
    });
    for (int width = 1; width <= 5; width++)
        draws.emplace_back("width " + std::to_string(width), [width](PBufferWindow& v, PPoint a,
                                                                     PPoint b) {
            draw_antialiased_line_width(&v, a.x, a.y, b.x, b.y, 0x80FF8040u, width, kDrawModeBlend);
        });

    for (const Line& l : lines)
        for (const bool reversed : {false, true})
            for (const auto& [what, draw] : draws) {
                const PPoint a = reversed ? PPoint(l.x2, l.y2) : PPoint(l.x1, l.y1);
                const PPoint b = reversed ? PPoint(l.x1, l.y1) : PPoint(l.x2, l.y2);
                SCOPED_TRACE(testing::Message()
                             << what << ", " << a.x << "," << a.y << " - " << b.x << "," << b.y);
                GuardedCanvas whole(kW, kH, kBack);
                PBufferWindow wholeView = whole.View();
                draw(wholeView, a, b);
                if (reversed && what.rfind("stroke", 0) == 0) {
                    GuardedCanvas forward(kW, kH, kBack);
                    PBufferWindow forwardView = forward.View();
                    draw(forwardView, b, a);
                    for (int y = 0; y < kH; y++)
                        for (int x = 0; x < kW; x++)
                            ASSERT_EQ(whole.At(x, y), forward.At(x, y))
                                << "reversed at " << x << "," << y;
                }
                for (const auto& [name, clips] : clipSets) {
                    GuardedCanvas part(kW, kH, kBack);
                    for (const PRect& clip : clips) {
                        PBufferWindow view = part.View(clip);
                        draw(view, a, b);
                    }
                    ASSERT_TRUE(part.GuardsIntact()) << name;
                    for (int y = 0; y < kH; y++)
                        for (int x = 0; x < kW; x++) {
                            bool inside = false;
                            for (const PRect& c : clips)
                                inside = inside || (x + 1 > c.left && x < c.right &&
                                                    y + 1 > c.top && y < c.bottom);
                            ASSERT_EQ(part.At(x, y), inside ? whole.At(x, y) : kBack)
                                << name << " at " << x << "," << y;
                        }
                }
            }
}

TEST(PLineDrawing, StrokeLineModeOneOverlaysAndKeepsAlpha)
{
    // (c x 128 + d x 128) >> 8 per channel over 0x11223344: red
    // (255 + 0x22) / 2 = 0x90, green 0x33 / 2 = 0x19, blue 0x44 / 2 = 0x22;
    // the destination alpha 0x11 stays.
    GuardedCanvas canvas(8, 8, kBack);
    PBufferWindow view = canvas.View();
    p_stroke_line(view, PRect(0, 0, 8, 8), PPoint(1, 1), PPoint(3, 1), kDrawModeBlend, 0x80FF0000u);
    for (int x = 1; x <= 3; x++)
        EXPECT_EQ(canvas.At(x, 1), 0x11901922u) << x;
    EXPECT_EQ(canvas.CountChanged(kBack), 3);
}

// Every line function with hostile coordinates and widths, drawn into a
// clipped view: nothing outside the clipping rectangle changes.
TEST(PLineDrawing, HostileInputsTouchNothingOutsideTheClip)
{
    constexpr int kW = 100;
    constexpr int kH = 60;
    const PRect clip(20, 10, 80, 50);
    struct Line {
        float x1, y1, x2, y2;
    };
    const Line lines[] = {
        {kNaN, 30, 50, 30},
        {30, kNaN, 50, 30},
        {30, 30, kNaN, 30},
        {30, 30, 50, kNaN},
        {-kInf, 30, kInf, 30},
        {30, -kInf, 30, kInf},
        {30, 30, kInf, kInf},
        {kInf, kInf, kInf, kInf},
        {-1e30f, 30, 1e30f, 30},
        {-1e30f, 30.5f, 1e30f, 31},
        {-1e30f, -1e30f, 1e30f, 1e30f},
        {30, -1e30f, 31, 1e30f},
        {1e30f, 1e30f, 1e30f, 1e30f},
        {-1e30f, 1e30f, 1e30f, -1e30f},
        {50, 30, 50, 30},
        {50.5f, 30.5f, 50.5f, 30.5f},
        {0, 0, 0, 0},
        {0, 0, 5, 59},
        {50, -5, 50, 70},
        {-5, 30, 120, 30},
        {20, 5, 20, 55},
        {80, 5, 80, 55},
        {5, 10, 95, 10},
        {5, 50, 95, 50},
        {19.5f, 9.5f, 80.5f, 50.5f},
        {1e9f, 1e9f, -1e9f, -1e9f},
        {50, 30, 50.0001f, 30},
        {50, 30, 51, 31},
        {79.5f, 49.5f, 80.5f, 50.5f},
        {-2e9f, 30, 2e9f, 30.25f},
    };
    const int widths[] = {0, -1, 1, 2, 3, 5, 6, 1000};
    const PRect rects[] = {PRect(0, 0, kW, kH), clip, PRect(kNaN, 0, kW, kH),
                           PRect(-kInf, -kInf, kInf, kInf), PRect(-1e30f, -1e30f, 1e30f, 1e30f)};
    for (const Line& l : lines) {
        const std::string name = std::to_string(l.x1) + "," + std::to_string(l.y1) + " - " +
                                 std::to_string(l.x2) + "," + std::to_string(l.y2);
        std::vector<std::pair<std::string, std::function<void(PBufferWindow&)>>> draws;
        for (int mode = 0; mode <= 3; mode++)
            draws.emplace_back("wu mode " + std::to_string(mode), [&l, mode](PBufferWindow& v) {
                draw_antialiased_line(&v, l.x1, l.y1, l.x2, l.y2, kTransparentInk, mode);
            });
        for (int width : widths)
            for (int mode : {0, 1})
                draws.emplace_back("width " + std::to_string(width),
                                   [&l, width, mode](PBufferWindow& v) {
                                       draw_antialiased_line_width(&v, l.x1, l.y1, l.x2, l.y2,
                                                                   kTransparentInk, width, mode);
                                   });
        for (const PRect& r : rects)
            for (int mode : {0, 1})
                draws.emplace_back("stroke", [&l, r, mode](PBufferWindow& v) {
                    p_stroke_line(v, r, PPoint(l.x1, l.y1), PPoint(l.x2, l.y2), mode, 0xFF00FF00u);
                });
        for (const auto& [what, draw] : draws) {
            GuardedCanvas canvas(kW, kH, kBack);
            PBufferWindow view = canvas.View(clip);
            draw(view);
            ASSERT_TRUE(canvas.GuardsIntact()) << what << " " << name;
            for (int y = 0; y < kH; y++)
                for (int x = 0; x < kW; x++)
                    if (!clip.Contains(PPoint(float(x), float(y)))) {
                        ASSERT_EQ(canvas.At(x, y), kBack)
                            << what << " " << name << " at " << x << "," << y;
                    }
        }
        PPoint p1(l.x1, l.y1);
        PPoint p2(l.x2, l.y2);
        if (p_clip_line_against_rectangle(clip, &p1, &p2)) {
            for (const PPoint& p : {p1, p2})
                EXPECT_TRUE(p.x >= clip.left && p.x <= clip.right && p.y >= clip.top &&
                            p.y <= clip.bottom)
                    << name << ": " << p.x << "," << p.y;
        }
    }
}

TEST(PLineDrawing, FarReachingLineIsWalkedOnlyAcrossTheClip)
{
    // A 100-pixel-wide buffer: the walk covers the clip's columns and the
    // reach of a band on either side, not the line's 2e30 columns.
    constexpr double kMostPositions = 100 + 2 * p_line_drawing_private::kLineReach + 3;
    GuardedCanvas canvas(100, 60, kBack);
    PBufferWindow view = canvas.View();
    struct Line {
        float x1, y1, x2, y2;
    };
    const Line lines[] = {{-1e30f, 30.5f, 1e30f, 30.5f},
                          {-1e30f, -1e30f, 1e30f, 1e30f},
                          {30, -1e30f, 31, 1e30f},
                          {-1e30f, -1e20f, 1e30f, 1e20f},
                          {-3e9f, 0, 3e9f, 60}};
    for (const Line& l : lines) {
        p_line_drawing_private::LineWalk walk;
        ASSERT_TRUE(p_line_drawing_private::PlanLineWalk(view, l.x1, l.y1, l.x2, l.y2, &walk));
        EXPECT_LE(double(walk.bodyLast - walk.bodyFirst + 1), kMostPositions)
            << l.x1 << "," << l.y1 << " - " << l.x2 << "," << l.y2;
    }
    // And the part inside is drawn whole: rows 30 and 31 of every column
    // half covered.
    draw_antialiased_line(&view, -1e30f, 30.5f, 1e30f, 30.5f, kTransparentInk, kDrawModeOpaque);
    LineCoverage expected;
    for (int x = 0; x < 100; x++)
        expected[{x, 30}] = expected[{x, 31}] = 127;
    ExpectCoverage(canvas, 100, 60, expected, "far reaching");
}

// A repaint of part of a window clips to that part: the pixels inside it
// must be those a repaint of the whole buffer gives, also for lines that
// pass just outside the clipping rectangle or cross it far from their ends.
TEST(PLineDrawing, NarrowClipDrawsWhatTheWholeBufferShows)
{
    constexpr int kW = 100;
    constexpr int kH = 60;
    // Whole edges, and fractional ones that take every pixel they reach
    // into, as the rectangle fill does.
    const PRect narrows[] = {PRect(20, 10, 80, 50), PRect(20.5f, 9.75f, 79.25f, 50.5f)};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> xs(-30, 130);
    std::uniform_real_distribution<float> ys(-30, 90);
    struct Line {
        float x1, y1, x2, y2;
    };
    std::vector<Line> lines{{0, 9.5f, 99, 9.5f},     {0, 8.7f, 99, 9.1f}, {19.2f, 0, 19.6f, 59},
                            {80.5f, 0, 81, 59},      {0, 50.5f, 99, 51},  {-500, -200, 600, 300},
                            {17.3f, 7.8f, 21.1f, 30}};
    for (int i = 0; i < 40; i++)
        lines.push_back({xs(random), ys(random), xs(random), ys(random)});
    for (const PRect& narrow : narrows)
        for (const Line& l : lines)
            for (int width = 0; width <= 5; width++) {
                GuardedCanvas whole(kW, kH, kBack);
                GuardedCanvas part(kW, kH, kBack);
                PBufferWindow wholeView = whole.View();
                PBufferWindow partView = part.View(narrow);
                // Width 0 stands for the one-pixel Wu line here.
                if (width == 0) {
                    draw_antialiased_line(&wholeView, l.x1, l.y1, l.x2, l.y2, 0x80FF8040u,
                                          kDrawModeBlend);
                    draw_antialiased_line(&partView, l.x1, l.y1, l.x2, l.y2, 0x80FF8040u,
                                          kDrawModeBlend);
                } else {
                    draw_antialiased_line_width(&wholeView, l.x1, l.y1, l.x2, l.y2, 0x80FF8040u,
                                                width, kDrawModeBlend);
                    draw_antialiased_line_width(&partView, l.x1, l.y1, l.x2, l.y2, 0x80FF8040u,
                                                width, kDrawModeBlend);
                }
                for (int y = 0; y < kH; y++)
                    for (int x = 0; x < kW; x++) {
                        const bool inside = x + 1 > narrow.left && x < narrow.right &&
                                            y + 1 > narrow.top && y < narrow.bottom;
                        ASSERT_EQ(part.At(x, y), inside ? whole.At(x, y) : kBack)
                            << "width " << width << ", " << l.x1 << "," << l.y1 << " - " << l.x2
                            << "," << l.y2 << " at " << x << "," << y;
                    }
            }
}

} // namespace
