#include "ui/icons/OwnIcons.h"

#include "ui/icons/Bitmaps.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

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
    // 16 x 16 asked: 24 x 16 with q = 5, r = 7: the vertical edge at
    // x = 2q + 1 = 11, the right end at S = 21, top y = 1, bottom y = 15.
    std::unique_ptr<PBufferWindow> image(RenderOwnImage(IconCode("!sqr"), 16, 16, kColor));
    ASSERT_NE(image->pixels, nullptr);
    EXPECT_EQ(image->width, 24);
    EXPECT_EQ(image->height, 16);
    EXPECT_EQ(image->GetPixel(11, 8), kColor);  // the middle edge
    EXPECT_EQ(image->GetPixel(6, 1), kColor);   // top
    EXPECT_EQ(image->GetPixel(16, 15), kColor); // bottom
    EXPECT_EQ(image->GetPixel(21, 12), kColor); // right end, from the bottom up to M = 8
    EXPECT_EQ(image->GetPixel(1, 4), kColor);   // left end, from the top down to M
    // Away from every segment.
    EXPECT_EQ(image->GetPixel(6, 8), 0u);
    EXPECT_EQ(image->GetPixel(21, 4), 0u);
    EXPECT_EQ(image->GetPixel(1, 12), 0u);
    EXPECT_EQ(image->GetPixel(23, 8), 0u);
}

TEST(RenderOwnImage, SineReachesTopAndBottomOnceEach)
{
    // S = 21, M = 8, r = 7: the crest near x = 5.25 (y = 1), the trough near
    // x = 15.75 (y = 15).
    std::unique_ptr<PBufferWindow> image(RenderOwnImage(IconCode("!sin"), 16, 16, kColor));
    ASSERT_NE(image->pixels, nullptr);
    EXPECT_EQ(Alpha(image->GetPixel(5, 1)), 255u);
    EXPECT_EQ(Alpha(image->GetPixel(16, 15)), 255u);
    EXPECT_EQ(image->GetPixel(5, 15), 0u);
    EXPECT_EQ(image->GetPixel(16, 1), 0u);
    EXPECT_EQ(Alpha(image->GetPixel(1, 8)), 255u); // the start, at the middle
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
