// The Vibrato CC heard through a sound: with rate 0 the depth is a direct
// pitch factor; with a rate the pitch of a 440 Hz tone, measured from the
// zero crossings of the output, swings by the depth at that rate.

#include "engine/modules/modulators/VibratoCC.h"
#include "tests/engine/modules/TremoloVibratoSound.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;

using test_support::ToneSound;

// Works on the vector that Frequencies() returns and drops the crossings earlier than the given
// time, so the start of the note does not enter the measurements. A crossing exactly at that time
// stays.
std::vector<ToneSound::Crossing> CrossingsAfter(ToneSound const& s, double seconds)
{
    std::vector<ToneSound::Crossing> crossings = s.Frequencies();
    std::erase_if(crossings, [seconds](ToneSound::Crossing const& x) { return x.time < seconds; });
    return crossings;
}

struct VibratoRateZeroCase {
    std::string name;
    // In percent. The expected pitch is 440 Hz times depth / 50, so 75 gives 1.5 * 440 = 660 Hz.
    float depth;
    double hz; // 0: no pitch at all
};

class VibratoCCRateZero : public testing::TestWithParam<VibratoRateZeroCase>
{
};

TEST_P(VibratoCCRateZero, TheDepthBecomesADirectPitchFactor)
{
    ToneSound s;
    auto* module = s.Add(new VibratoCC());
    module->rate.SetValue(0.0f);
    module->depth.SetValue(GetParam().depth);
    s.NoteOn(69);
    s.Render(0.3);
    const std::vector<ToneSound::Crossing> crossings = CrossingsAfter(s, 0.02);
    // A stopped pitch yields no crossings, so this case has to return before the minimum count
    // below. The comparison is exact because hz is a literal from the case table.
    if (GetParam().hz == 0.0) {
        // Frequencies of 0: every oscillator stands still.
        EXPECT_TRUE(crossings.empty());
        return;
    }
    // Without a minimum count the loop would pass on an empty list. The 0.28 s kept hold about 123
    // periods at 440 Hz.
    ASSERT_GT(crossings.size(), 50u);
    for (ToneSound::Crossing const& x : crossings)
        ASSERT_NEAR(x.hz, GetParam().hz, GetParam().hz * 1e-3) << "at " << x.time << " s";
}

INSTANTIATE_TEST_SUITE_P(Depths, VibratoCCRateZero,
                         testing::Values(VibratoRateZeroCase{"HalfLeavesThePitch", 50.0f, 440.0},
                                         VibratoRateZeroCase{"FullIsAnOctaveUp", 100.0f, 880.0},
                                         VibratoRateZeroCase{"ThreeQuartersIsAFifthUp", 75.0f, 660.0},
                                         VibratoRateZeroCase{"NoneStopsThePitch", 0.0f, 0.0}),
                         CaseName<VibratoRateZeroCase>);

struct CCSwingCase {
    std::string name;
    float depth; // percent
};

class VibratoCCSwing : public testing::TestWithParam<CCSwingCase>
{
};

// The rate is left at its default, which the last check expects to be 4 Hz.
TEST_P(VibratoCCSwing, ThePitchSwingsByTheDepthAtTheRate)
{
    ToneSound s;
    auto* module = s.Add(new VibratoCC());
    module->depth.SetValue(GetParam().depth);
    s.NoteOn(69);
    s.Render(4.0);
    const std::vector<ToneSound::Crossing> crossings = CrossingsAfter(s, 0.01);
    const auto [low, high] = std::minmax_element(
        crossings.begin(), crossings.end(),
        [](ToneSound::Crossing const& a, ToneSound::Crossing const& b) { return a.hz < b.hz; });
    // A depth of 5 percent gives 22 Hz, so the extremes should lie near 462 and 418 Hz.
    const double swing = 440.0 * GetParam().depth / 100.0;
    EXPECT_NEAR(high->hz, 440.0 + swing, 0.04 * swing + 0.06);
    EXPECT_NEAR(low->hz, 440.0 - swing, 0.04 * swing + 0.06);

    // Crossings are unevenly spaced in time, so the pitch is resampled onto a 1 ms grid, which is
    // the 1000 Hz rate passed to SpectralPeakHz.
    std::vector<double> track;
    std::size_t k = 0;
    for (double t = 0.01; t < 3.99; t += 0.001) {
        // Holds the latest crossing at or before t. The index only moves forward, which relies on
        // crossings being in time order, and it stops at the last one.
        while (k + 1 < crossings.size() && crossings[k + 1].time <= t)
            k++;
        track.push_back(crossings[k].hz);
    }
    EXPECT_NEAR(test_support::SpectralPeakHz(track, 1000.0), 4.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Depths, VibratoCCSwing,
                         testing::Values(CCSwingCase{"DefaultTenthOfAPercent", 0.1f},
                                         CCSwingCase{"OnePercent", 1.0f},
                                         CCSwingCase{"FivePercent", 5.0f}),
                         CaseName<CCSwingCase>);

} // namespace
