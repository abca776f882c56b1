#include "ui/icons/OwnIcons.h"

#include "ui/icons/Bitmaps.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace
{

constexpr std::uint32_t kColor = 0xFF1E90C8u;

std::uint32_t Alpha(std::uint32_t pixel)
{
    return pixel >> 24;
}

TArray<line_def> OneSegment(line_def segment)
{
    TArray<line_def> segments;
    segments.AddItem(segment);
    return segments;
}

} // namespace

TEST(RenderCurveWithAntialiasing, AlphaFallsOffWithTheDistanceFromTheCurve)
{
    // Rows 5 and 6 lie 0.5 from y = 5.5, rows 4 and 7 1.5 from it; rows 4
    // and 6 lie 1.0 from y = 5.
    PBufferWindow buffer(PRect(0, 0, 12, 12), 4);
    RenderCurveWithAntialiasing(&buffer, OneSegment({0, 5.5f, 11, 5.5f}), 1.0f, kColor, 0);
    EXPECT_EQ(buffer.GetPixel(6, 5), kColor);
    EXPECT_EQ(buffer.GetPixel(6, 6), kColor);
    EXPECT_EQ(buffer.GetPixel(6, 4), 0u);
    EXPECT_EQ(buffer.GetPixel(6, 7), 0u);

    PBufferWindow other(PRect(0, 0, 12, 12), 4);
    RenderCurveWithAntialiasing(&other, OneSegment({0, 5, 11, 5}), 1.0f, kColor, 0);
    EXPECT_EQ(other.GetPixel(6, 5), kColor);
    EXPECT_EQ(other.GetPixel(6, 4), (127u << 24) | (kColor & 0xFFFFFFu));
    EXPECT_EQ(other.GetPixel(6, 6), (127u << 24) | (kColor & 0xFFFFFFu));
    EXPECT_EQ(other.GetPixel(6, 3), 0u);
}

TEST(RenderCurveWithAntialiasing, NothingToDrawLeavesTheBufferAlone)
{
    PBufferWindow buffer(PRect(0, 0, 8, 8), 4);
    RenderCurveWithAntialiasing(&buffer, TArray<line_def>(), 1.0f, kColor, 0);
    RenderCurveWithAntialiasing(&buffer, OneSegment({0, 4, 8, 4}),
                                std::numeric_limits<float>::quiet_NaN(), kColor, 0);
    RenderCurveWithAntialiasing(nullptr, OneSegment({0, 4, 8, 4}), 1.0f, kColor, 0);
    PBufferWindow empty;
    RenderCurveWithAntialiasing(&empty, OneSegment({0, 4, 8, 4}), 1.0f, kColor, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(buffer.GetPixel(x, y), 0u);
}

TEST(RenderOwnImage, SquareWaveEdgesWhereTheGeometrySaysTheyAre)
{
    // 16 x 16 asked: 24 x 16, pixel (x, y) sampled at the point (x, y), so
    // the centre is (11.5, 7.5). A period of 20 around it runs from
    // x = 1.5 to 21.5 with its middle edge at 11.5, between y = 1.5 and
    // 13.5 (1.5 clear of the edges for the stroke's reach of 1.5). A stroke
    // on a half-pixel line covers the two pixels beside it in full.
    std::unique_ptr<PBufferWindow> image(RenderOwnImage(IconCode("!sqr"), 16, 16, kColor));
    ASSERT_NE(image->pixels, nullptr);
    EXPECT_EQ(image->width, 24);
    EXPECT_EQ(image->height, 16);
    const struct {
        int x, y;
        std::uint32_t pixel;
    } probes[] = {
        {11, 7, kColor},  {12, 7, kColor},  // the middle edge
        {6, 1, kColor},   {6, 2, kColor},   // top
        {16, 13, kColor}, {16, 14, kColor}, // bottom
        {21, 11, kColor}, {22, 11, kColor}, // right end, from the bottom up to the middle
        {1, 4, kColor},   {2, 4, kColor},   // left end, from the top down to the middle
        {6, 7, 0u},       {21, 4, 0u},      {1, 11, 0u},               // away from every segment
        {6, 0, 0u},       {16, 15, 0u},     {0, 4, 0u},  {23, 11, 0u}, // the clear border
    };
    for (const auto& p : probes)
        EXPECT_EQ(image->GetPixel(p.x, p.y), p.pixel) << p.x << "," << p.y;
}

TEST(RenderOwnImage, SineReachesTopAndBottomOnceEach)
{
    // The frame of the square wave above: the crest at (6.5, 1.5), the
    // trough at (16.5, 13.5). The curve is sampled a pixel apart, so the
    // pixels beside the crest lie 0.62 from the polyline: alpha 224.
    std::unique_ptr<PBufferWindow> image(RenderOwnImage(IconCode("!sin"), 16, 16, kColor));
    ASSERT_NE(image->pixels, nullptr);
    for (const int x : {6, 7}) {
        EXPECT_EQ(Alpha(image->GetPixel(x, 1)), 224u) << x;
        EXPECT_EQ(Alpha(image->GetPixel(x + 10, 14)), 224u) << x;
        EXPECT_EQ(image->GetPixel(x, 14), 0u) << x;
        EXPECT_EQ(image->GetPixel(x + 10, 1), 0u) << x;
    }
}

// Every wave at several sizes, even and odd: the stroke stays off the first
// and last rows and columns (so nothing of it is cut off), reaches the rows
// next to them, and the point-symmetric waves put their alpha's centroid on
// the image's centre.
TEST(RenderOwnImage, EveryWaveLiesInsideTheIconAroundItsCentre)
{
    const struct {
        const char* name;
        std::uint32_t code;
        bool symmetric;
    } waves[] = {{"!sin", IconCode("!sin"), true},  {"!si2", IconCode("!si2"), true},
                 {"!si3", IconCode("!si3"), true},  {"!siR", IconCode("!siR"), true},
                 {"!rnd", IconCode("!rnd"), false}, {"!sad", IconCode("!sad"), true},
                 {"!sau", IconCode("!sau"), true},  {"!sqr", IconCode("!sqr"), true},
                 {"!tri", IconCode("!tri"), true}};
    for (const auto& wave : waves)
        for (const int size : {15, 16, 24, 33, 48}) {
            SCOPED_TRACE(std::string(wave.name) + " at " + std::to_string(size));
            std::unique_ptr<PBufferWindow> image(RenderOwnImage(wave.code, size, size, kColor));
            ASSERT_NE(image->pixels, nullptr);
            const int w = image->width;
            const int h = image->height;
            double mass = 0, sumX = 0, sumY = 0;
            std::uint32_t border = 0, secondRow = 0, lastButOneRow = 0;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    const std::uint32_t a = Alpha(image->GetPixel(x, y));
                    if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                        border = std::max(border, a);
                    if (y == 1)
                        secondRow = std::max(secondRow, a);
                    if (y == h - 2)
                        lastButOneRow = std::max(lastButOneRow, a);
                    mass += a;
                    sumX += a * double(x);
                    sumY += a * double(y);
                }
            EXPECT_EQ(border, 0u);
            ASSERT_GT(mass, 0);
            if (!wave.symmetric)
                continue;
            EXPECT_GE(secondRow, 192u);
            EXPECT_GE(lastButOneRow, 192u);
            EXPECT_NEAR(sumX / mass, (w - 1) / 2.0, 0.5);
            EXPECT_NEAR(sumY / mass, (h - 1) / 2.0, 0.5);
        }
}

TEST(RenderOwnImage, EveryWaveDrawsSomethingAndHostileSizesNothing)
{
    const std::uint32_t waves[] = {IconCode("!sin"), IconCode("!si2"), IconCode("!si3"),
                                   IconCode("!siR"), IconCode("!rnd"), IconCode("!sad"),
                                   IconCode("!sau"), IconCode("!sqr"), IconCode("!tri")};
    for (const std::uint32_t code : waves) {
        std::unique_ptr<PBufferWindow> image(RenderOwnImage(code, 16, 16, kColor));
        ASSERT_NE(image->pixels, nullptr) << std::hex << code;
        int drawn = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 24; x++)
                drawn += image->GetPixel(x, y) != 0 ? 1 : 0;
        EXPECT_GT(drawn, 16) << std::hex << code;
    }
    for (const int size : {0, -3, 100000}) {
        std::unique_ptr<PBufferWindow> image(RenderOwnImage(IconCode("!sin"), size, 16, kColor));
        EXPECT_EQ(image->pixels, nullptr);
        EXPECT_EQ(image->width, 0);
        std::unique_ptr<PBufferWindow> tall(RenderOwnImage(IconCode("!sin"), 16, size, kColor));
        EXPECT_EQ(tall->pixels, nullptr);
        EXPECT_EQ(tall->height, 0);
    }
    // Sizes too small for a period draw nothing, yet safely.
    std::unique_ptr<PBufferWindow> tiny(RenderOwnImage(IconCode("!sin"), 1, 1, kColor));
    EXPECT_EQ(tiny->width, 1);
}
