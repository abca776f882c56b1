#include "ui/widgets/UIRoundedRectangle.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/BlendByHand.h"
#include "tests/support/ColourConstants.h"
#include "tests/support/GuardedCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <utility>

namespace
{

using test_support::GuardedCanvas;

// A 48 x 32 canvas of an opaque background with the shape at (4, 4, 44, 28):
// 40 x 24, middle row 16.
constexpr int kRectWidth = 48;
constexpr int kRectHeight = 32;
constexpr std::uint32_t kRectBackground = 0xFF204060u;
constexpr int kRectLeft = 4, kRectTop = 4, kRectRight = 44, kRectBottom = 28;
const PRect kShape(kRectLeft, kRectTop, kRectRight, kRectBottom);

using test_support::kRed;
constexpr std::uint32_t kGrey = 0xFF808080u;
constexpr std::uint32_t kRectEdge = 0xFF00FF00u;

using test_support::BlendByHand;

std::uint32_t Rgb(std::uint32_t colour)
{
    return colour & 0x00FFFFFFu;
}

// `top`'s colour channels over `base` by top's alpha t, (top t + base
// (256 - t)) >> 8; base's alpha stays.
std::uint32_t Overlay(std::uint32_t base, std::uint32_t top)
{
    const std::uint32_t t = top >> 24;
    std::uint32_t result = base & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t c =
            ((top >> shift & 0xFFu) * t + (base >> shift & 0xFFu) * (256 - t)) >> 8;
        result |= c << shift;
    }
    return result;
}

// The two-point vertical gradient k rows below its start over n rows: each
// channel c1 + k trunc((c2 - c1) 65536 / n) in 16.16, whole part.
std::uint32_t Ramp(std::uint32_t c1, std::uint32_t c2, int n, int k)
{
    std::uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::int64_t from = c1 >> shift & 0xFFu;
        const std::int64_t to = c2 >> shift & 0xFFu;
        const std::int64_t step = (to - from) * 65536 / n;
        result |= std::uint32_t(((from << 16) + k * step) >> 16) << shift;
    }
    return result;
}

// Hue and saturation kept, value set to the level: for the two fill colours
// used here, pure red gives (level, 0, 0) and grey (level, level, level).
std::uint32_t Glass(std::uint32_t fill, std::uint32_t level)
{
    if (fill == kGrey)
        return 0xFF000000u | level << 16 | level << 8 | level;
    EXPECT_EQ(fill, kRed);
    return 0xFF000000u | level << 16;
}

struct StyleCase {
    unsigned style;
    std::uint32_t fill;
    unsigned radius;
    bool darker;
    bool opaque;
    std::uint8_t mask;
};

std::string Describe(const StyleCase& c)
{
    return "style " + std::to_string(c.style) + " fill " + std::to_string(c.fill) + " radius " +
           std::to_string(c.radius) + (c.darker ? " darker" : "") + (c.opaque ? " opaque" : "") +
           " mask " + std::to_string(c.mask);
}

// The shade and glass colours of a style: {top, bottom} of the shade, or
// {A, B, C, D} of the glass.
struct Colours {
    std::uint32_t a, b, c, d;
};

Colours StyleColours(const StyleCase& c)
{
    const unsigned style = c.style > 6 ? 3 : c.style;
    if (style >= 1 && style <= 3) {
        const std::uint32_t alpha = std::uint32_t(style == 1 ? 0x13 : style == 2 ? 0x23 : 0x43);
        return {Overlay(c.fill, alpha << 24 | 0xFFFFFFu), Overlay(c.fill, alpha << 24), 0, 0};
    }
    const std::uint32_t levels[3][4] = {
        {0xF6, 0x66, 0xC6, 0x66}, {0xE6, 0x56, 0xA6, 0x46}, {0xD6, 0x46, 0x86, 0x26}};
    const std::uint32_t down = c.darker && c.radius > 0 ? 16 : 0;
    const std::uint32_t* level = levels[style - 4];
    return {Glass(c.fill, level[0] - down), Glass(c.fill, level[1] - down),
            Glass(c.fill, level[2] - down), Glass(c.fill, level[3] - down)};
}

// The fill's colour in row y away from the corners (written: every fill
// colour here is opaque, and gradients of opaque colours are written).
std::uint32_t RowColour(const StyleCase& c, int y)
{
    const unsigned style = c.style > 6 ? 3 : c.style;
    if (style == 0)
        return c.opaque ? c.fill : BlendByHand(kRectBackground, c.fill);
    const Colours k = StyleColours(c);
    const int h = kRectBottom - kRectTop;
    if (style <= 3)
        return Ramp(k.a, k.b, h, y - kRectTop);
    const int middle = (kRectTop + kRectBottom) / 2;
    if (c.radius == 0) // each half has its own gradient
        return y < middle ? Ramp(k.a, k.b, middle - kRectTop, y - kRectTop)
                          : Ramp(k.c, k.d, kRectBottom - middle, y - middle);
    return y < middle ? Ramp(k.a, k.b, h, y - kRectTop) : Ramp(k.c, k.d, h, y - kRectTop);
}

// Disc coverage of a pixel centre at distance d: trunc((r + 0.5 - d) x 255)
// limited to 0..255.
std::uint32_t Coverage(float d, float r)
{
    const float k = r + 0.5f - d;
    return k <= 0.0f ? 0 : k >= 1.0f ? 255 : std::uint32_t(k * 255.0f);
}

// A pixel of a rounded corner of radius R centred on (cx, cy).
std::uint32_t CornerPixel(const StyleCase& c, int x, int y, float cx, float cy, bool rounded)
{
    const float R = float(c.radius);
    const float dx = float(x) + 0.5f - cx;
    const float dy = float(y) + 0.5f - cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    const bool inside = !rounded || d <= R - 0.5f;
    const std::uint32_t k = Coverage(d, R);
    if (c.style == 0) {
        // A solid disc (mode 1: coverage times the colour's alpha blended;
        // mode 0: coverage written as alpha, 0 around the disc) or a square
        // fill.
        if (inside)
            return c.opaque ? c.fill : BlendByHand(kRectBackground, c.fill);
        if (k == 0)
            return c.opaque ? 0 : kRectBackground;
        return c.opaque ? Rgb(c.fill) | k << 24
                        : BlendByHand(kRectBackground, Rgb(c.fill) | (k * 255 >> 8) << 24);
    }
    // The row's colour blended in with the disc's coverage, whatever the
    // opaque flag.
    const std::uint32_t row = Rgb(RowColour(c, y));
    if (inside)
        return BlendByHand(kRectBackground, row | 0xFF000000u);
    return k == 0 ? kRectBackground : BlendByHand(kRectBackground, row | k << 24);
}

// Every pixel of the canvas after drawing the fill alone.
std::uint32_t Expected(const StyleCase& c, int x, int y)
{
    if (x < kRectLeft || x >= kRectRight || y < kRectTop || y >= kRectBottom)
        return kRectBackground;
    const int R = int(c.radius);
    if (R == 1) {
        const bool corner =
            (x == kRectLeft || x == kRectRight - 1) && (y == kRectTop || y == kRectBottom - 1);
        if (corner) {
            const std::uint32_t faint = Rgb(c.fill) | 0x50000000u;
            return c.opaque ? faint : BlendByHand(kRectBackground, faint);
        }
    } else if (R > 1) {
        const bool left = x < kRectLeft + R;
        const bool right = x >= kRectRight - R;
        const bool top = y < kRectTop + R;
        const bool bottom = y >= kRectBottom - R;
        if ((left || right) && (top || bottom)) {
            const bool rounded = (c.mask & (left ? 2 : 1)) != 0;
            return CornerPixel(c, x, y, float(left ? kRectLeft + R : kRectRight - R),
                               float(top ? kRectTop + R : kRectBottom - R), rounded);
        }
    }
    return RowColour(c, y);
}

// Draws on a fresh canvas and returns the first pixel that differs from the
// expectation, or "" when all agree; also checks the guards and the clip.
std::string DrawAndCompare(const StyleCase& c, unsigned edgeWidth,
                           const std::function<std::uint32_t(int, int)>& expected)
{
    GuardedCanvas canvas(kRectWidth, kRectHeight, kRectBackground);
    PBufferWindow view = canvas.View();
    const PRect clip = view.clip;
    ui_render_rounded_rectangle(&view, kShape, edgeWidth, kRectEdge, c.radius, c.fill, c.style,
                                c.darker, c.opaque, c.mask);
    if (!canvas.GuardsIntact())
        return "guard pixels changed";
    if (view.clip != clip)
        return "clip rectangle changed";
    for (int y = 0; y < kRectHeight; y++)
        for (int x = 0; x < kRectWidth; x++)
            if (canvas.At(x, y) != expected(x, y)) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d) is %08X, expected %08X", x, y,
                              canvas.At(x, y), expected(x, y));
                return text;
            }
    return "";
}

TEST(UIRoundedRectangle, FillMatchesEveryStyleRadiusAndCornerMask)
{
    for (const unsigned style : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 9u})
        for (const std::uint32_t fill : {kRed, kGrey})
            for (const unsigned radius : {0u, 1u, 6u})
                for (const bool darker : {false, true})
                    for (const bool opaque : {false, true})
                        for (const std::uint8_t mask : {0, 1, 2, 3}) {
                            const StyleCase c{style, fill, radius, darker, opaque, mask};
                            SCOPED_TRACE(Describe(c));
                            EXPECT_EQ(DrawAndCompare(
                                          c, 0, [&](int x, int y) { return Expected(c, x, y); }),
                                      "");
                        }
}

TEST(UIRoundedRectangle, EdgeStripsAndArcsHaveTheEdgeWidthUpToEight)
{
    // Opaque, so the strips are written exactly. Along the middle row and
    // column each side shows min(width, 8) edge pixels, then the fill.
    struct EdgeCase {
        unsigned width;
        unsigned radius;
        int expectedWidth;
    };
    const EdgeCase cases[] = {{1, 0, 1}, {5, 0, 5}, {12, 0, 8}, {1, 6, 1},
                              {5, 6, 5}, {8, 6, 8}, {12, 6, 8}};
    for (const EdgeCase& e : cases) {
        SCOPED_TRACE("width " + std::to_string(e.width) + " radius " + std::to_string(e.radius));
        GuardedCanvas canvas(kRectWidth, kRectHeight, kRectBackground);
        PBufferWindow view = canvas.View();
        ui_render_rounded_rectangle(&view, kShape, e.width, kRectEdge, e.radius, kRed, 0, false,
                                    true, kRoundedCornersAll);
        ASSERT_TRUE(canvas.GuardsIntact());
        const int w = e.expectedWidth;
        for (int i = 0; i <= w; i++) {
            const std::uint32_t want = i < w ? kRectEdge : kRed;
            EXPECT_EQ(canvas.At(kRectLeft + i, 16), want) << "left " << i;
            EXPECT_EQ(canvas.At(kRectRight - 1 - i, 16), want) << "right " << i;
            EXPECT_EQ(canvas.At(24, kRectTop + i), want) << "top " << i;
            EXPECT_EQ(canvas.At(24, kRectBottom - 1 - i), want) << "bottom " << i;
        }
        if (e.radius == 6) {
            // The arcs pass through the pixel one in, two down from each
            // corner (its centre lies 5.7 from the disc centre).
            for (const auto& [x, y] :
                 {std::pair{kRectLeft + 1, kRectTop + 2}, std::pair{kRectRight - 2, kRectTop + 2},
                  std::pair{kRectLeft + 1, kRectBottom - 3},
                  std::pair{kRectRight - 2, kRectBottom - 3}})
                EXPECT_EQ(Rgb(canvas.At(x, y)), Rgb(kRectEdge)) << x << "," << y;
        }
    }
    // Widths above 8 draw exactly as 8.
    for (const unsigned radius : {0u, 1u, 6u}) {
        GuardedCanvas eight(kRectWidth, kRectHeight, kRectBackground);
        GuardedCanvas twelve(kRectWidth, kRectHeight, kRectBackground);
        PBufferWindow eightView = eight.View();
        PBufferWindow twelveView = twelve.View();
        ui_render_rounded_rectangle(&eightView, kShape, 8, kRectEdge, radius, kRed, 3, false, false,
                                    3);
        ui_render_rounded_rectangle(&twelveView, kShape, 12, kRectEdge, radius, kRed, 3, false,
                                    false, 3);
        for (int y = 0; y < kRectHeight; y++)
            for (int x = 0; x < kRectWidth; x++)
                ASSERT_EQ(eight.At(x, y), twelve.At(x, y)) << radius << " at " << x << "," << y;
    }
}

TEST(UIRoundedRectangle, CornerMaskChoosesRoundedCornersAndStripLengths)
{
    // Radius 6, a one-pixel edge over a solid fill. Looked at: each corner
    // pixel, and the pixel two along the top or bottom row from it (inside
    // a square corner's strip; outside a rounded corner's disc and arc).
    struct MaskCase {
        std::uint8_t mask;
        bool left;
        bool right;
    };
    const MaskCase cases[] = {
        {0, false, false}, {1, false, true}, {2, true, false}, {3, true, true}};
    for (const MaskCase& m : cases)
        for (const unsigned edge : {0u, 1u})
            for (const bool opaque : {false, true}) {
                SCOPED_TRACE("mask " + std::to_string(m.mask) + " edge " + std::to_string(edge) +
                             (opaque ? " opaque" : ""));
                GuardedCanvas canvas(kRectWidth, kRectHeight, kRectBackground);
                PBufferWindow view = canvas.View();
                ui_render_rounded_rectangle(&view, kShape, edge, kRectEdge, 6, kRed, 0, false,
                                            opaque, m.mask);
                ASSERT_TRUE(canvas.GuardsIntact());
                const std::uint32_t fill = opaque ? kRed : BlendByHand(kRectBackground, kRed);
                const std::uint32_t square = edge == 0 ? fill
                                             : opaque  ? kRectEdge
                                                       : BlendByHand(fill, kRectEdge);
                // The opaque flag clears what lies outside the discs.
                const std::uint32_t rounded = opaque ? 0 : kRectBackground;
                for (const int y : {kRectTop, kRectBottom - 1}) {
                    const std::uint32_t leftWant = m.left ? rounded : square;
                    const std::uint32_t rightWant = m.right ? rounded : square;
                    EXPECT_EQ(canvas.At(kRectLeft, y), leftWant) << "row " << y;
                    EXPECT_EQ(canvas.At(kRectLeft + 2, y), leftWant) << "row " << y;
                    EXPECT_EQ(canvas.At(kRectRight - 1, y), rightWant) << "row " << y;
                    EXPECT_EQ(canvas.At(kRectRight - 3, y), rightWant) << "row " << y;
                }
            }
}

TEST(UIRoundedRectangle, ShadedRoundShapeCornersTakeTheFillNotTheBackground)
{
    // A 24 x 24 square with radius 12: the corner boxes meet in the middle,
    // so no band lies between them to copy from unless the radius gives way.
    // A pixel well inside each quarter disc must show the shade of its row.
    const PRect square(4, 4, 28, 28);
    for (const unsigned radius : {12u, 13u, 40u}) {
        SCOPED_TRACE(radius);
        GuardedCanvas canvas(kRectWidth, kRectHeight, kRectBackground);
        PBufferWindow view = canvas.View();
        ui_render_rounded_rectangle(&view, square, 0, 0, radius, kRed, 3, false, false, 3);
        ASSERT_TRUE(canvas.GuardsIntact());
        const std::uint32_t top = Overlay(kRed, 0x43FFFFFFu);
        const std::uint32_t bottom = Overlay(kRed, 0x43000000u);
        for (const auto& [x, y] :
             {std::pair{10, 10}, std::pair{21, 10}, std::pair{10, 21}, std::pair{21, 21}})
            EXPECT_EQ(canvas.At(x, y),
                      BlendByHand(kRectBackground, Rgb(Ramp(top, bottom, 24, y - 4)) | 0xFF000000u))
                << x << "," << y;
    }
}

TEST(UIRoundedRectangle, NothingIsDrawnOutsideTheRectangleOrTheClip)
{
    // Radii up to and beyond the rectangle's size (boxes that overlap, bands
    // that run past the far side), hostile rectangles, and a clip that cuts
    // the shape: no pixel outside the rectangle and the clip changes, and
    // the clip comes back unchanged.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const PRect rects[] = {kShape,
                           PRect(kRectLeft, kRectTop, kRectLeft + 3, kRectBottom),
                           PRect(kRectLeft, kRectTop, kRectRight, kRectTop + 2),
                           PRect(kRectRight, kRectTop, kRectLeft, kRectBottom),
                           PRect(nan, kRectTop, kRectRight, kRectBottom),
                           PRect(-inf, -inf, inf, inf),
                           PRect(-1e30f, 4, 1e30f, 20)};
    const PRect clips[] = {PRect(0, 0, kRectWidth, kRectHeight), PRect(6, 6, 30, 20)};
    for (const PRect& rect : rects)
        for (const PRect& clip : clips)
            for (const unsigned radius : {0u, 1u, 6u, 12u, 13u, 20u, 21u, 100u, 0xFFFFFFFFu})
                for (const unsigned style : {0u, 3u, 5u})
                    for (const unsigned edge : {0u, 3u})
                        for (const bool opaque : {false, true}) {
                            SCOPED_TRACE("rect " + std::to_string(rect.left) + "," +
                                         std::to_string(rect.right) + " clip " +
                                         std::to_string(clip.left) + " radius " +
                                         std::to_string(radius) + " style " +
                                         std::to_string(style) + " edge " + std::to_string(edge) +
                                         (opaque ? " opaque" : ""));
                            GuardedCanvas canvas(kRectWidth, kRectHeight, kRectBackground);
                            PBufferWindow view = canvas.View(clip);
                            ui_render_rounded_rectangle(&view, rect, edge, kRectEdge, radius, kRed,
                                                        style, true, opaque, 3);
                            ASSERT_TRUE(canvas.GuardsIntact());
                            ASSERT_EQ(view.clip, clip);
                            const PRect allowed = rect & clip;
                            for (int y = 0; y < kRectHeight; y++)
                                for (int x = 0; x < kRectWidth; x++) {
                                    const PPoint centre(float(x) + 0.5f, float(y) + 0.5f);
                                    if (!allowed.Contains(centre)) {
                                        ASSERT_EQ(canvas.At(x, y), kRectBackground)
                                            << x << "," << y;
                                    }
                                }
                        }
}

TEST(UIRoundedRectangle, ClippedDrawingMatchesTheWholeDrawingInsideTheClip)
{
    // The clip takes in part of the top-left corner and the column its
    // shaded corners copy from.
    const PRect clip(6, 6, 30, 20);
    for (const unsigned style : {0u, 3u, 5u})
        for (const unsigned radius : {0u, 1u, 6u})
            for (const bool opaque : {false, true}) {
                SCOPED_TRACE("style " + std::to_string(style) + " radius " +
                             std::to_string(radius) + (opaque ? " opaque" : ""));
                GuardedCanvas whole(kRectWidth, kRectHeight, kRectBackground);
                GuardedCanvas clipped(kRectWidth, kRectHeight, kRectBackground);
                PBufferWindow wholeView = whole.View();
                PBufferWindow clippedView = clipped.View(clip);
                ui_render_rounded_rectangle(&wholeView, kShape, 2, kRectEdge, radius, kGrey, style,
                                            false, opaque, 3);
                ui_render_rounded_rectangle(&clippedView, kShape, 2, kRectEdge, radius, kGrey,
                                            style, false, opaque, 3);
                for (int y = 6; y < 20; y++)
                    for (int x = 6; x < 30; x++)
                        ASSERT_EQ(clipped.At(x, y), whole.At(x, y)) << x << "," << y;
            }
}

TEST(UIRoundedRectangle, TransparentSolidFillDrawsTheEdgeAlone)
{
    for (const unsigned radius : {0u, 1u, 6u}) {
        SCOPED_TRACE(radius);
        GuardedCanvas canvas(kRectWidth, kRectHeight, kRectBackground);
        PBufferWindow view = canvas.View();
        ui_render_rounded_rectangle(&view, kShape, 1, kRectEdge, radius, 0, 0, false, false, 3);
        EXPECT_EQ(canvas.At(24, 16), kRectBackground);
        EXPECT_EQ(canvas.At(kRectLeft, 16), BlendByHand(kRectBackground, kRectEdge));
        EXPECT_EQ(canvas.At(24, kRectTop), BlendByHand(kRectBackground, kRectEdge));
    }
}

} // namespace
