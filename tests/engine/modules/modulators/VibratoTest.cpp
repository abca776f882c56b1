// The Vibrato heard through a sound: the pitch of a 440 Hz tone measured
// from the zero crossings of the rendered output swings by the depth of the
// curve, at its rate, in the shape of the LFO.

#include "engine/modules/modulators/Vibrato.h"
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

struct SwingCase {
    std::string name;
    LFOShape shape;
    float depth;     // the constant depth curve
    double upward;   // the highest pitch, as a factor of 440 Hz
    double downward; // the lowest
};

class VibratoSwing : public testing::TestWithParam<SwingCase>
{
};

TEST_P(VibratoSwing, ThePitchSwingsByTheDepthInTheShapeOfTheLFO)
{
    const SwingCase& c = GetParam();
    ToneSound s;
    auto* vibrato = s.Add(new Vibrato());
    vibrato->lfo_shape = c.shape;
    vibrato->depth_envelopes.envelopes[0].ResetTo(c.depth);
    s.NoteOn(69);
    s.Render(1.0);

    // Past the first slices, over four LFO periods.
    std::vector<ToneSound::Crossing> crossings = s.Frequencies();
    std::erase_if(crossings, [](ToneSound::Crossing const& x) { return x.time < 0.01; });
    ASSERT_GT(crossings.size(), 400u);
    double low = 1e9;
    double high = 0.0;
    for (ToneSound::Crossing const& x : crossings) {
        low = std::min(low, x.hz);
        high = std::max(high, x.hz);
    }
    // A period's crossing sees the average pitch over 2.3 ms of a 250 ms
    // LFO period, and crossings are placed by straight lines.
    const double tolerance = 0.04 * c.depth * 440.0 + 0.06;
    EXPECT_NEAR(high, 440.0 * c.upward, tolerance);
    EXPECT_NEAR(low, 440.0 * c.downward, tolerance);

    // The LFO starts at phase 0 at the note: over the first eighth of a
    // period (31 ms) the pitch lies above 440 Hz (every shape here rises
    // from there).
    if (c.depth > 0.0f) {
        for (ToneSound::Crossing const& x : crossings) {
            if (x.time > 0.02 && x.time < 0.031) {
                EXPECT_GT(x.hz, 440.0) << "at " << x.time << " s";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Swings, VibratoSwing,
    testing::Values(SwingCase{"DefaultDepthIsOnePercent", kLFOSine, 0.01f, 1.01, 0.99},
                    SwingCase{"FivePercent", kLFOSine, 0.05f, 1.05, 0.95},
                    SwingCase{"TriangleSwingsHalfTheDepth", kLFOTriangle, 0.05f, 1.025, 0.975},
                    SwingCase{"SquareJumpsBetweenTheTwoPitches", kLFOSquare, 0.05f, 1.05, 0.95},
                    SwingCase{"NoDepthNoSwing", kLFOSine, 0.0f, 1.0, 1.0}),
    CaseName<SwingCase>);

// The pitch track, sampled every millisecond from the crossings, peaks in
// its spectrum at the rate of the curve.
TEST(VibratoSound, ThePitchMovesAtTheRateOfTheRateCurve)
{
    for (float hz : {4.0f, 6.5f}) {
        ToneSound s;
        auto* vibrato = s.Add(new Vibrato());
        vibrato->rate_envelopes.envelopes[0].ResetTo(hz);
        vibrato->depth_envelopes.envelopes[0].ResetTo(0.05f);
        s.NoteOn(69);
        s.Render(4.0);
        const std::vector<ToneSound::Crossing> crossings = s.Frequencies();
        std::vector<double> track;
        std::size_t k = 0;
        for (double t = 0.01; t < 3.99; t += 0.001) {
            while (k + 1 < crossings.size() && crossings[k + 1].time <= t)
                k++;
            track.push_back(crossings[k].hz);
        }
        EXPECT_NEAR(test_support::SpectralPeakHz(track, 1000.0), hz, 0.1) << hz << " Hz";
    }
}

} // namespace
