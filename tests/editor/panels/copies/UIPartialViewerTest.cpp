// The partial viewer's picture of one sampled set: where each line goes,
// how high and in which colour, which records are left out, how the axis
// maximum and the amplitude scale are chosen, and that hostile records
// draw nothing outside the frame.

#include "editor/panels/copies/UIPartialViewer.h"

#include "engine/modules/copies/PartialScope.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"
#include "tests/support/GuardedCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace partial_viewer_test
{

using Record = PartialScope::Record;
using test_support::GuardedCanvas;

constexpr int kWidth = 200;
constexpr int kHeight = 50; // below 60: no vertical scale
constexpr std::uint32_t kFill = 0xFF123456;

// A viewer over a module in no sound: the axis maximum is the first set's
// largest frequency.
class ViewerPicture : public ::testing::Test
{
protected:
    ViewerPicture() : canvas(kWidth, kHeight, kFill), viewer(&module)
    {
        viewer.SetFrame(PRect(0, 0, kWidth, kHeight));
    }

    void Draw(const std::vector<Record>& records)
    {
        viewer.SetSampledSet(records.data(), int(records.size()));
        Redraw();
    }
    void Redraw()
    {
        PBufferWindow view = canvas.View();
        viewer.Render(&view);
        ASSERT_TRUE(canvas.GuardsIntact());
    }
    // The height of the line in column x: the run of `colour` up from the
    // bottom row.
    int LineHeight(int x, std::uint32_t colour)
    {
        int height = 0;
        while (height < kHeight && canvas.At(x, kHeight - 1 - height) == colour)
            height++;
        return height;
    }
    // Columns holding any voice colour in the bottom row.
    int LitColumns()
    {
        int lit = 0;
        for (int x = 0; x < kWidth; x++)
            for (std::uint32_t colour : UIPartialViewer::kVoiceColors)
                lit += canvas.At(x, kHeight - 1) == colour ? 1 : 0;
        return lit;
    }

    GuardedCanvas canvas;
    PartialScope module;
    UIPartialViewer viewer;
};

const std::uint32_t* const kColors = UIPartialViewer::kVoiceColors;

TEST_F(ViewerPicture, LinesSitAtTheirFrequencyAsHighAsTheirAmplitude)
{
    // M = 2000 Hz over 200 pixels; the loudest (1.0) fills the height less 2.
    Draw({{500, 0.5f, 0}, {1000, 1.0f, 1}, {1990, 0.25f, 2}, {2000, 0.1f, 3}});
    EXPECT_FLOAT_EQ(viewer.CalculateMaximumFrequency(), 2000.0f);
    EXPECT_FLOAT_EQ(viewer.AmplitudeScale(), 48.0f);
    EXPECT_EQ(LineHeight(50, kColors[0]), 24);
    EXPECT_EQ(LineHeight(100, kColors[1]), 48);
    EXPECT_EQ(LineHeight(199, kColors[2]), 12);
    // 2000 Hz falls on x = 200, past the frame: not drawn.
    EXPECT_EQ(LitColumns(), 3);
    EXPECT_NE(canvas.At(51, kHeight - 1), kColors[0]);
}

TEST_F(ViewerPicture, VoicesBeyondSevenReuseTheColours)
{
    Draw({{2000, 1.0f, 0}, {500, 0.5f, 7}, {1000, 0.5f, 8}});
    EXPECT_EQ(canvas.At(50, kHeight - 1), 0xFF00FF00u);
    EXPECT_EQ(canvas.At(100, kHeight - 1), 0xFF009FFFu);
}

TEST_F(ViewerPicture, AQuietPartialIsOnePixelHigh)
{
    Draw({{2000, 1.0f, 0}, {500, 0.001f, 1}, {1000, 0.0f, 1}});
    EXPECT_EQ(LineHeight(50, kColors[1]), 1);
    EXPECT_EQ(LineHeight(100, kColors[1]), 1);
}

TEST_F(ViewerPicture, ARecordThatIsNoNumberEndsTheSet)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Draw({{2000, 1.0f, 0}, {500, 0.5f, 1}, {nan, 0.5f, 1}, {1000, 0.5f, 1}});
    EXPECT_EQ(LineHeight(50, kColors[1]), 24);
    EXPECT_EQ(LineHeight(100, kColors[1]), 0);
    Draw({{2000, 1.0f, 0}, {500, nan, 1}, {1000, 0.5f, 1}});
    EXPECT_EQ(LitColumns(), 0);
}

TEST_F(ViewerPicture, LogarithmicKindsPlaceAtOnceAndStartAtOneHertz)
{
    Draw({{2000, 1.0f, 0}, {1000, 0.5f, 1}});
    viewer.SetFrequencyScaleKind(kFrequencyScaleLog2Hz);
    Redraw();
    const int x = int(std::floor(200.0 * std::log2(1000.0) / std::log2(2000.0) + 0.5));
    EXPECT_EQ(LineHeight(x, kColors[1]), 24);

    // Powers of ten from 10^0: 0.5 Hz lies below the axis, 1 Hz at its start.
    viewer.SetFrequencyScaleKind(kFrequencyScaleLog10);
    Draw({{2000, 1.0f, 0}, {0.5f, 0.5f, 1}, {1.0f, 0.5f, 2}});
    EXPECT_EQ(LineHeight(0, kColors[2]), 24);
    int lit1 = 0;
    for (int column = 0; column < kWidth; column++)
        lit1 += canvas.At(column, kHeight - 1) == kColors[1] ? 1 : 0;
    EXPECT_EQ(lit1, 0);
}

TEST_F(ViewerPicture, TheComputedMaximumIsKept)
{
    Draw({{8.0f, 1.0f, 0}});
    EXPECT_FLOAT_EQ(viewer.CalculateMaximumFrequency(), 20.0f); // at least 20 Hz
    Draw({{5000.0f, 1.0f, 0}});
    EXPECT_FLOAT_EQ(viewer.CalculateMaximumFrequency(), 20.0f);
}

TEST_F(ViewerPicture, LouderSetsShrinkTheScaleQuieterOnesNeverGrowIt)
{
    // Before any sound: the largest scale.
    EXPECT_FLOAT_EQ(viewer.AmplitudeScale(), UIPartialViewer::kMaximumAmplitudeScale);
    Draw({{1000, 1.0f, 0}});
    EXPECT_FLOAT_EQ(viewer.AmplitudeScale(), 48.0f);
    Draw({{1000, 0.5f, 0}});
    EXPECT_FLOAT_EQ(viewer.AmplitudeScale(), 48.0f);
    Draw({{1000, 2.0f, 0}});
    EXPECT_FLOAT_EQ(viewer.AmplitudeScale(), 24.0f);
    // Silence keeps it too.
    Draw({});
    EXPECT_FLOAT_EQ(viewer.AmplitudeScale(), 24.0f);
}

TEST_F(ViewerPicture, HostileRecordsDrawNothingOutsideTheFrame)
{
    const float inf = std::numeric_limits<float>::infinity();
    Draw({{2000, 1.0f, 0},
          {1000, 1e30f, -1},
          {inf, 1.0f, 3},
          {-inf, 1.0f, 3},
          {-5.0f, 1.0f, 2},
          {1500, -inf, std::numeric_limits<std::int32_t>::min()}});
    // The huge amplitude fills the frame's height and no more.
    EXPECT_LE(LineHeight(100, kColors[(std::uint32_t(-1)) % 7]), kHeight);
}

// In a sound the axis spans half its sampling rate, whatever was sampled.
TEST(ViewerAxis, HalfTheSoundsRateWhateverWasSampled)
{
    test_support::ManagedSound sound(44100);
    PartialScope* scope = sound.Add(new PartialScope());
    ASSERT_NE(scope, nullptr);
    UIPartialViewer viewer(scope);
    const std::vector<Record> records = {{30000.0f, 1.0f, 0}};
    viewer.SetSampledSet(records.data(), 1);
    EXPECT_FLOAT_EQ(viewer.CalculateMaximumFrequency(), 22050.0f);
    EXPECT_FLOAT_EQ(viewer.HorizontalRangeMax(), 22050.0f);
}

} // namespace partial_viewer_test
