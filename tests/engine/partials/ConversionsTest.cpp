/*
 * Checks the scalar conversions and the sinc curve against worked numbers. One table covers
 * ordinary values and the fallbacks for zero, negative and NaN input; separate tests cover integer
 * truncation and optional outputs. The direct functions need no setup, but SincFast reads a shared
 * table, so its test builds the tables first and then compares the result with Sinc.
 */
#include "engine/partials/Conversions.h"
#include "engine/partials/LookupTables.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The actual value is computed while the case table is initialised; the loop only compares. A
// tolerance of 0 demands the exact value, and a NaN result fails its case.
struct ConversionCase {
    const char* name;
    float actual;
    float expected;
    float tolerance;
};

TEST(Conversions, KnownValues)
{
    using test_support::kNaN;
    // In the last row 2.25 is 4.5 * 0.5. Adding 0.21722892 lifts sin(4.5) / 4.5 to 0 at the edge,
    // and 0.82153815 is 1 / 1.21722892, which brings the peak back to 1.
    const ConversionCase cases[] = {
        {"A440 is pitch 69", LinearFrequencyToPitch(440.0f), 69.0f, 1e-4f},
        {"A880 is pitch 81", LinearFrequencyToPitch(880.0f), 81.0f, 1e-4f},
        {"0 Hz is pitch 0", LinearFrequencyToPitch(0.0f), 0.0f, 0.0f},
        {"negative Hz is pitch 0", LinearFrequencyToPitch(-5.0f), 0.0f, 0.0f},
        {"NaN Hz is pitch 0", LinearFrequencyToPitch(kNaN), 0.0f, 0.0f},
        {"pitch 60 is middle C", PitchToLinearFrequency(60.0f), 261.6256f, 1e-3f},
        {"one octave up", LinearFrequencyToLogarithmic(880.0f, 440.0f), 1.0f, 1e-5f},
        {"two octaves over 100", LogarithmicFrequencyToLinear(2.0f, 100.0f), 400.0f, 1e-4f},
        {"gain 1 is 0 dB", GainTodB(1.0f, -96.0f), 0.0f, 1e-6f},
        {"gain 0.5 is -6.02 dB", GainTodB(0.5f, -96.0f), -6.0206f, 1e-3f},
        {"gain 0 is the floor", GainTodB(0.0f, -96.0f), -96.0f, 0.0f},
        {"negative gain is the floor", GainTodB(-1.0f, -96.0f), -96.0f, 0.0f},
        {"dB at the floor is silence", dBToGain(-96.0f, -96.0f), 0.0f, 0.0f},
        {"dB just above the floor", dBToGain(-95.0f, -96.0f), 1.7782794e-5f, 1e-10f},
        {"-6 dB", dBToGain(-6.0f, -96.0f), 0.5011872f, 1e-6f},
        {"a quarter at 120 bpm", QuarterNotesToMilliseconds(1.0f, 120.0f), 500.0f, 1e-4f},
        {"a quarter at 120 bpm in Hz", BeatToHz(256, 120.0f), 2.0f, 1e-6f},
        {"interpolate midway", InterpolateAmpl(1.5f, 1.0f, 2.0f, 2.0f, 4.0f), 3.0f, 1e-6f},
        {"interpolate extrapolates", InterpolateAmpl(3.0f, 1.0f, 2.0f, 2.0f, 4.0f), 6.0f, 1e-6f},
        {"interpolate equal x", InterpolateAmpl(7.0f, 1.0f, 2.0f, 1.0f, 4.0f), 2.0f, 0.0f},
        {"sinc at 0", Sinc(0.0f), 1.0f, 0.0f},
        {"sinc at 1", Sinc(1.0f), 0.0f, 1e-6f},
        {"sinc at -1", Sinc(-1.0f), 0.0f, 1e-6f},
        {"sinc just outside", Sinc(1.0001f), 0.0f, 0.0f},
        {"sinc at 0.5", Sinc(0.5f), (std::sin(2.25f) / 2.25f + 0.21722892f) * 0.82153815f, 1e-6f},
    };
    for (const ConversionCase& c : cases)
        EXPECT_NEAR(c.actual, c.expected, c.tolerance) << c.name;
}

TEST(Conversions, HzToBeatTruncatesAndSurvivesZeroRates)
{
    // At 120 bpm there are two quarters per second, so 2 Hz is one quarter, counted as 256 units.
    EXPECT_EQ(HzToBeat(2.0f, 120.0f), 256);
    EXPECT_EQ(HzToBeat(3.0f, 120.0f), 170); // 170.67 truncated
    EXPECT_EQ(HzToBeat(0.0f, 120.0f), std::numeric_limits<int>::max());
    EXPECT_EQ(HzToBeat(0.0f, 0.0f), 0);
}

TEST(Conversions, InterpolateFreqAmplFillsOnlyGivenOutputs)
{
    float first = -1.0f;
    float second = -1.0f;
    // A quarter of the way from 4 to 8 is 5, and from 0 to 8 is 2, so the first output belongs to
    // the pair starting at 4.
    InterpolateFreqAmpl(0.25f, 0.0f, 4.0f, 8.0f, 8.0f, &first, &second);
    EXPECT_FLOAT_EQ(first, 5.0f);
    EXPECT_FLOAT_EQ(second, 2.0f);
    InterpolateFreqAmpl(0.25f, 0.0f, 4.0f, 8.0f, 8.0f, nullptr, nullptr);
}

TEST(Conversions, SincFastReadsTheTable)
{
    p_build_lookup_tables();
    EXPECT_FLOAT_EQ(SincFast(0.0f), 1.0f);
    EXPECT_NEAR(SincFast(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(SincFast(0.5f), Sinc(0.5f), 1e-6f);
    // Outside values stay inside the table.
    EXPECT_NEAR(SincFast(7.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(SincFast(-7.0f), 0.0f, 1e-6f);
    // NaN fails every ordered comparison, so a plain range clamp could let it through to the table
    // index.
    EXPECT_NEAR(SincFast(std::numeric_limits<float>::quiet_NaN()), 0.0f, 1e-6f);
}

} // namespace
