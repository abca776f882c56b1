#include "ui/containers/UIProgressBar.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColorManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{

// A 120 x 20 canvas with the bar at (10, 6, 110, 14): 100 x 8, edge columns
// 10 and 109, middle row 10.
constexpr int kCanvasWidth = 120;
constexpr int kCanvasHeight = 20;
constexpr std::uint32_t kBarBackground = 0xFF204060u;
constexpr int kLeft = 10;
constexpr int kMiddleRow = 10;
// A plain colour, so that no colour table is needed to tell the filled part.
constexpr std::uint32_t kBarFill = 0xFFFF0000u;

class UIProgressBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(buffer.SetTo(PRect(0, 0, kCanvasWidth, kCanvasHeight), 4), 0);
        for (int y = 0; y < kCanvasHeight; y++)
            for (int x = 0; x < kCanvasWidth; x++)
                buffer.SetPixel(x, y, kBarBackground);
        bar.SetFrame(PRect(kLeft, 6, kLeft + 100, 14));
    }

    // The filled part is the only thing drawn in a strong red.
    bool Filled(int x) { return ((buffer.GetPixel(x, kMiddleRow) >> 16) & 0xFFu) >= 0xC0u; }

    int FilledColumns()
    {
        int count = 0;
        for (int x = 0; x < kCanvasWidth; x++)
            count += Filled(x) ? 1 : 0;
        return count;
    }

    PBufferWindow buffer;
    UIProgressBar bar{ui_color(kBarFill)};
};

// The filled part ends at the left edge plus round(width x progress); the
// frame's edge column at each end is never filled red. Out-of-range values
// clamp to the ends.
TEST_F(UIProgressBarTest, FillFollowsProgressAndClampsOutOfRange)
{
    struct Case {
        const char* name;
        float progress;
        int filledEnd; // first column past the filled part; kLeft: none
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"zero", 0.0f, kLeft},
        {"half", 0.5f, kLeft + 50},
        {"rounds 25.5 up", 0.255f, kLeft + 26},
        {"full", 1.0f, kLeft + 99},
        {"above one", 7.5f, kLeft + 99},
        {"huge", 1e30f, kLeft + 99},
        {"negative", -0.5f, kLeft},
        {"not a number", nan, kLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        bar.SetProgress(c.progress);
        bar.Render(&buffer);
        if (c.filledEnd == kLeft) {
            EXPECT_EQ(FilledColumns(), 0);
            continue;
        }
        EXPECT_FALSE(Filled(kLeft));
        EXPECT_TRUE(Filled(kLeft + 1));
        EXPECT_TRUE(Filled(c.filledEnd - 1));
        EXPECT_FALSE(Filled(c.filledEnd));
        EXPECT_EQ(buffer.GetPixel(kLeft + 1, 1), kBarBackground);
    }
}

// The caller's clipping rectangle is the same after drawing, and the fill
// stays inside it.
TEST_F(UIProgressBarTest, DrawingRestoresTheCallersClip)
{
    const PRect clip(0, 0, 40, kCanvasHeight);
    buffer.clip = clip;
    bar.SetProgress(0.8f);
    bar.Render(&buffer);
    EXPECT_EQ(buffer.clip, clip);
    EXPECT_TRUE(Filled(39));
    EXPECT_EQ(buffer.GetPixel(40, kMiddleRow), kBarBackground);
    EXPECT_EQ(buffer.GetPixel(80, kMiddleRow), kBarBackground);
}

// With the size unit at 12 pixels, u = floor(12 x 0.7 + 0.5) = 8.
TEST_F(UIProgressBarTest, MeasuresFromTheSizeUnit)
{
    if (UIElement::Unit(1) != 12)
        GTEST_SKIP() << "expects the default size unit";
    EXPECT_EQ(bar.Radius(), 3);
    bar.CalculatePreferredSize();
    float width = 0, height = 0;
    bar.GetPreferredSize(&width, &height);
    EXPECT_EQ(bar.Radius(), 4);
    EXPECT_EQ(width, 120);
    EXPECT_EQ(height, 8);
    float minW = 0, maxW = 0, minH = 0, maxH = 0;
    bar.GetSizeLimits(&minW, &maxW, &minH, &maxH, nullptr, nullptr);
    EXPECT_EQ(minW, 16);
    EXPECT_EQ(maxW, UIElement::kNoLimit);
    EXPECT_EQ(minH, 8);
    EXPECT_EQ(maxH, 8);
}

} // namespace
