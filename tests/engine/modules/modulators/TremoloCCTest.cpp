// The Tremolo CC heard through a sound: the rate-0 factor, the small
// default depth, the three triggers, the one LFO that free-running voices
// share, and one LFO for a voice whose list holds several sets.
//
// Amplitudes are measured against a twin sound whose module is muted
// (test_support::ModulePair): the ratio is the factor the module applied.

#include "engine/modules/modulators/TremoloCC.h"
#include "tests/engine/modules/TremoloVibratoSound.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;

using test_support::ModulePair;
using test_support::ToneSound;

// Length of one measured block in seconds. The cast comes before the division, so the quotient
// keeps its fraction even if both constants are integers.
constexpr double kTremoloBlockSeconds = double(ToneSound::kBlock) / ToneSound::kRate;

// Middle of block b, in seconds from the start of the render; block 0 is centred half a block in.
// A block yields a single amplitude, so the expected LFO value is taken at the middle and not at
// an edge.
double BlockTime(std::size_t b)
{
    return (double(b) + 0.5) * kTremoloBlockSeconds;
}

struct RateZeroCase {
    std::string name;
    float depth;
    // At rate 0 this is depth / 50: 25 % gives 0.5, 50 % leaves the tone alone and 100 % gives 2.
    double factor;
};

class TremoloCCRateZero : public testing::TestWithParam<RateZeroCase>
{
};

TEST_P(TremoloCCRateZero, TheDepthBecomesADirectGain)
{
    ModulePair<TremoloCC> pair;
    // Both sounds need the same notes and render lengths, otherwise the division in Ratio would
    // compare blocks of different tones.
    pair.Both([](ToneSound& s, TremoloCC& m) {
        m.rate.SetValue(0.0f);
        m.depth.SetValue(GetParam().depth);
        s.NoteOn(69);
        s.Render(0.1);
    });
    const std::vector<double> ratio = pair.Ratio(440.0);
    for (std::size_t b = 2; b < ratio.size(); b++)
        ASSERT_NEAR(ratio[b], GetParam().factor, 1e-4) << "block " << b;
}

INSTANTIATE_TEST_SUITE_P(Depths, TremoloCCRateZero,
                         testing::Values(RateZeroCase{"HalfLeavesTheSound", 50.0f, 1.0},
                                         RateZeroCase{"FullDoubles", 100.0f, 2.0},
                                         RateZeroCase{"QuarterHalves", 25.0f, 0.5},
                                         RateZeroCase{"NoneSilences", 0.0f, 0.0}),
                         CaseName<RateZeroCase>);

// The default depth of 0.1 % is an excursion of 0.001, so the factor runs from 0.999 to 1.001 and
// the whole swing is 0.002. Half a second at the default 4 Hz holds two periods, enough to reach
// both extremes.
TEST(TremoloCCSound, TheDefaultDepthMovesTheAmplitudeByATenthOfAPercent)
{
    ModulePair<TremoloCC> pair;
    pair.Both([](ToneSound& s, TremoloCC&) {
        s.NoteOn(69);
        s.Render(0.5);
    });
    const std::vector<double> ratio = pair.Ratio(440.0);
    const auto [low, high] = std::minmax_element(ratio.begin() + 2, ratio.end());
    EXPECT_LE(*high, 1.001 + 1e-5);
    EXPECT_GE(*low, 0.999 - 1e-5);
    EXPECT_GT(*high - *low, 0.0019) << "and it does move it";
}

// Note-on at 0, note-off at 0.2 s; rate 4 Hz, depth 50 %.
struct TriggerCase {
    std::string name;
    std::int32_t trigger;
    std::function<double(double)> expected; // the factor at a time
};

class TremoloCCTrigger : public testing::TestWithParam<TriggerCase>
{
};

// The rate is left at its default of 4 Hz, which Modulated has written into it; a new default
// would have to be changed there too.
TEST_P(TremoloCCTrigger, TheLFOStartsFromPhaseZeroWhereTheTriggerSays)
{
    ModulePair<TremoloCC> pair;
    pair.Both([](ToneSound& s, TremoloCC& m) {
        m.trigger = GetParam().trigger;
        m.depth.SetValue(50.0f);
        s.NoteOn(69);
        // The release comes 0.8 periods into a 4 Hz LFO. One that ran on from the note would stand
        // at 1 + 0.5 x sin(2 pi x 0.8), about 0.52, where the note-off case expects a fresh start
        // at 1.0, so the two cannot be confused.
        s.Render(0.2);
        s.NoteOff(69);
        s.Render(0.4);
    });
    const std::vector<double> ratio = pair.Ratio(440.0);
    for (std::size_t b = 2; b < ratio.size(); b++) {
        // At most four block middles lie this close to the release, where the note-off case goes
        // over from the constant 1 to the LFO and a block can hold some of both.
        if (std::fabs(BlockTime(b) - 0.2) < 2 * kTremoloBlockSeconds)
            continue; // the block of the note-off
        EXPECT_NEAR(ratio[b], GetParam().expected(BlockTime(b)), 0.004) << "block " << b;
    }
}

// Factor of a 4 Hz sine LFO at 50 % depth, `since` seconds after its phase 0: 1.5 after 0.0625 s,
// 1.0 after 0.125 s and 0.5 after 0.1875 s.
double Modulated(double since)
{
    return 1.0 + 0.5 * std::sin(2.0 * ToneSound::kPi * 4.0 * since);
}

// The note-on and free-running cases expect the same curve, because here the note and the first
// render both begin at 0. What tells them apart is the later second voice in the next test.
INSTANTIATE_TEST_SUITE_P(
    Triggers, TremoloCCTrigger,
    testing::Values(
        TriggerCase{"NoteOnRunsFromTheNote", TremoloVibratoCC::kTriggerNoteOn, Modulated},
        TriggerCase{"NoteOffPassesTheHeldNoteAndRunsFromTheRelease",
                    TremoloVibratoCC::kTriggerNoteOff,
                    [](double seconds) { return seconds < 0.2 ? 1.0 : Modulated(seconds - 0.2); }},
        TriggerCase{"FreeRunningRunsFromTheFirstRender", TremoloVibratoCC::kTriggerFreeRunning,
                    Modulated}),
    CaseName<TriggerCase>);

// A voice on 440 Hz from 0 and one on 880 Hz from 0.3 s.
TEST(TremoloCCSound, FreeRunningVoicesShareOnePhaseAndNoteOnVoicesDoNot)
{
    for (std::int32_t trigger :
         {TremoloVibratoCC::kTriggerFreeRunning, TremoloVibratoCC::kTriggerNoteOn}) {
        ModulePair<TremoloCC> pair;
        pair.Both([trigger](ToneSound& s, TremoloCC& m) {
            m.trigger = trigger;
            m.depth.SetValue(50.0f);
            s.NoteOn(69);
            s.Render(0.3);
            // The second note comes 1.2 periods into the first one's LFO. A shared phase gives it
            // a factor of about 1.48 at its start, a phase of its own gives 1.0. It sounds an
            // octave higher so that each voice can be measured by its frequency in the common
            // output.
            s.NoteOn(81);
            s.Render(0.3);
        });
        const std::vector<double> first = pair.Ratio(440.0);
        const std::vector<double> second = pair.Ratio(880.0);
        // Starts two blocks after the second note. Before it nothing plays at 880 Hz in either
        // sound, so the ratio there has no meaning.
        for (std::size_t b = std::size_t(0.3 / kTremoloBlockSeconds) + 2; b < second.size(); b++) {
            const double shared = Modulated(BlockTime(b));
            EXPECT_NEAR(first[b], shared, 0.004) << trigger << ", block " << b;
            const double own = trigger == TremoloVibratoCC::kTriggerFreeRunning
                                   ? shared
                                   : Modulated(BlockTime(b) - 0.3);
            EXPECT_NEAR(second[b], own, 0.004) << trigger << ", block " << b;
        }
    }
}

// Two sets in one voice's list (see test_support::JoinTwoSources): both
// play the one 4 Hz LFO of the voice, not one that runs a step ahead for
// every set.
TEST(TremoloCCSound, SetsJoinedIntoOneVoicePlayOneLFO)
{
    ToneSound on;
    ToneSound off;
    auto* module = new TremoloCC();
    auto* twin = new TremoloCC();
    twin->muted = 1;
    test_support::JoinTwoSources(on, module);
    test_support::JoinTwoSources(off, twin);
    for (auto [s, m] : {std::pair{&on, module}, std::pair{&off, twin}}) {
        m->depth.SetValue(50.0f);
        s->NoteOn(69);
        s->Render(2.0);
        // Checked before any measurement, since amplitudes from a sound in error would say nothing
        // about the LFO.
        ASSERT_TRUE(s->sound->GetError().IsEmpty()) << s->sound->GetError().String();
    }
    // Both tones of the joined sources are measured. An LFO that moved on once per set would run
    // twice as fast with two sets and peak at 8 Hz, far outside 4 +/- 0.1.
    for (double hz : {440.0, 880.0}) {
        const std::vector<double> modulated = on.Amplitudes(hz);
        const std::vector<double> plain = off.Amplitudes(hz);
        std::vector<double> ratio;
        for (std::size_t b = 10; b < modulated.size(); b++)
            ratio.push_back(modulated[b] / plain[b]);
        // The ratio is a series with one value per block, so its sampling rate is the number of
        // blocks per second.
        EXPECT_NEAR(test_support::SpectralPeakHz(ratio, 1.0 / kTremoloBlockSeconds), 4.0, 0.1)
            << hz;
        const auto [low, high] = std::minmax_element(ratio.begin(), ratio.end());
        // 50 % depth spans 0.5 to 1.5. A set that got the factor twice would reach 1.5 x 1.5 =
        // 2.25.
        EXPECT_NEAR(*high, 1.5, 0.005) << hz;
        EXPECT_NEAR(*low, 0.5, 0.005) << hz;
    }
}

} // namespace
