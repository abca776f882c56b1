// The Tremolo heard through a sound: the rate and depth of the amplitude
// modulation in the rendered output, the LFO shapes, depth read from curves
// over Hertz or harmonic numbers, and the restart of the LFOs at a legato
// note and in every set of a voice.
//
// Every measurement divides the tone's amplitude in the output by its
// amplitude in a twin sound whose Tremolo is muted, so the built-in
// envelope and the level of the source drop out: what remains is
// 1 + depth x LFO.

#include "engine/modules/modulators/Tremolo.h"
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

using test_support::ToneSound;

constexpr double kBlockSeconds = double(ToneSound::kBlock) / ToneSound::kRate;

using TremoloPair = test_support::ModulePair<Tremolo>;

// Depth as (max - min) / (max + min) of the blocks from `first` on.
double DepthOf(std::vector<double> const& ratio, std::size_t first)
{
    const auto [low, high] = std::minmax_element(ratio.begin() + long(first), ratio.end());
    return (*high - *low) / (*high + *low);
}

TEST(TremoloSound, AFourHertzTremoloPeaksAtFourHertzWithTheDepthOfItsCurve)
{
    TremoloPair pair;
    pair.Both([](ToneSound& s, Tremolo&) {
        s.NoteOn(69);
        s.Render(4.0);
    });
    const std::vector<double> ratio = pair.Ratio(440.0);
    const std::vector<double> steady(ratio.begin() + 10, ratio.end());
    EXPECT_NEAR(test_support::SpectralPeakHz(steady, 1.0 / kBlockSeconds), 4.0, 0.1);
    EXPECT_NEAR(DepthOf(ratio, 10), 0.2, 0.004) << "the depth curve after Reset is 0.2";
}

// The value of each shape at a phase in periods, as the LFO shapes are
// defined.
double ShapeValue(LFOShape shape, double p)
{
    p -= std::floor(p);
    switch (shape) {
    case kLFOSine:
        return std::sin(2.0 * ToneSound::kPi * p);
    case kLFOSquare:
        return p < 0.5 ? 1.0 : -1.0;
    case kLFOTriangle:
        return p <= 0.25 ? 2.0 * p : (p <= 0.75 ? 1.0 - 2.0 * p : 2.0 * p - 2.0);
    case kLFOSawDown:
        return 1.0 - 2.0 * p;
    case kLFOSineCube:
        return std::pow(std::sin(2.0 * ToneSound::kPi * p), 3.0);
    default:
        return 0.0;
    }
}

struct ShapeCase {
    std::string name;
    LFOShape shape;
    double highest; // of 1 + 0.2 x LFO
    double lowest;
};

class TremoloShapes : public testing::TestWithParam<ShapeCase>
{
};

// From the note-on, block by block: 1 + 0.2 x shape(4 Hz x t), the phase 0
// at the note. Blocks at a jump of the shape are not compared.
TEST_P(TremoloShapes, TheAmplitudeFollowsTheShapeFromPhaseZeroAtTheNote)
{
    const ShapeCase& c = GetParam();
    TremoloPair pair;
    pair.Both([&c](ToneSound& s, Tremolo& t) {
        t.lfo_shape = c.shape;
        s.NoteOn(69);
        s.Render(0.6);
    });
    const std::vector<double> ratio = pair.Ratio(440.0);
    int compared = 0;
    for (std::size_t b = 2; b < ratio.size(); b++) {
        const double from = 4.0 * double(b) * kBlockSeconds;
        const double to = from + 4.0 * kBlockSeconds;
        // The oscillators ramp to each slice's end: a jump shows in the
        // block after it too.
        const double a = ShapeValue(c.shape, from - 4.0 * kBlockSeconds);
        const double z = ShapeValue(c.shape, to - 1e-9);
        if (std::fabs(a - z) > 0.5)
            continue;
        const double expected = 1.0 + 0.2 * ShapeValue(c.shape, 0.5 * (from + to));
        EXPECT_NEAR(ratio[b], expected, 0.006) << "block " << b;
        compared++;
    }
    EXPECT_GT(compared, 200);
    const auto [low, high] = std::minmax_element(ratio.begin() + 2, ratio.end());
    EXPECT_NEAR(*high, c.highest, 0.006);
    EXPECT_NEAR(*low, c.lowest, 0.006);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TremoloShapes,
    testing::Values(ShapeCase{"Sine", kLFOSine, 1.2, 0.8},
                    ShapeCase{"TrianglePeaksAtAHalf", kLFOTriangle, 1.1, 0.9},
                    ShapeCase{"SquareIsUpForTheFirstHalfPeriod", kLFOSquare, 1.2, 0.8},
                    ShapeCase{"SawDown", kLFOSawDown, 1.2, 0.8},
                    ShapeCase{"SineCube", kLFOSineCube, 1.2, 0.8},
                    ShapeCase{"NotAShapeLeavesTheAmplitude", LFOShape(77), 1.0, 1.0}),
    CaseName<ShapeCase>);

// Depth over x: 0.05 at 0, 0.25 at 10, 0.45 at 2000, linear between.
double CurveDepth(double x)
{
    if (x <= 10.0)
        return 0.05 + 0.02 * x;
    if (x <= 2000.0)
        return 0.25 + 0.2 * (x - 10.0) / 1990.0;
    return 0.45;
}

struct MappingCase {
    std::string name;
    FreqMapping mapping;
    int note;
    double base; // Hz
};

class TremoloMapping : public testing::TestWithParam<MappingCase>
{
};

// Harmonics 1 and 2 of the note: read at 1 and 2 in harmonic mapping, at
// their frequencies in Hertz mapping.
TEST_P(TremoloMapping, DepthIsReadAtEachPartialInTheCurvesMapping)
{
    const MappingCase& c = GetParam();
    TremoloPair pair(2);
    pair.Both([&c](ToneSound& s, Tremolo& t) {
        FreqEnvelope& depth = t.depth_envelopes.envelopes[0];
        depth.curve.ResetTo(0.0f, 0.05f, 1.0f, CurveExponential);
        depth.curve.AddPoint(10.0f, 0.25f, 1.0f, CurveExponential, false);
        depth.curve.AddPoint(2000.0f, 0.45f, 1.0f, CurveExponential, false);
        t.depth_envelopes.SetFreqMapping(c.mapping);
        s.NoteOn(c.note);
        s.Render(0.5);
    });
    for (int harmonic : {1, 2}) {
        const double x = c.mapping == FreqMappingHarmonic ? harmonic : harmonic * c.base;
        EXPECT_NEAR(DepthOf(pair.Ratio(harmonic * c.base), 4), CurveDepth(x), 0.004)
            << "harmonic " << harmonic;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mappings, TremoloMapping,
    testing::Values(MappingCase{"HarmonicsOf440", FreqMappingHarmonic, 69, 440.0},
                    MappingCase{"HarmonicsOf880AlikeThose", FreqMappingHarmonic, 81, 880.0},
                    MappingCase{"HertzOf440", FreqMappingHertz, 69, 440.0},
                    MappingCase{"HertzOf880", FreqMappingHertz, 81, 880.0}),
    CaseName<MappingCase>);

// Mono legato: the second note re-pitches the sounding voice and restarts
// its LFO at the phase curve (a quarter period: the sine's top).
TEST(TremoloSound, ALegatoNoteRestartsThePhasesFromThePhaseCurve)
{
    TremoloPair pair;
    pair.Both([](ToneSound& s, Tremolo& t) {
        s.sound->SetVoicesMode(Sound::kVoicesMonoLegato);
        t.phase_envelope.ResetTo(0.25f);
        s.NoteOn(69);
        s.Render(0.15); // 0.6 periods on: the LFO near its bottom
        s.NoteOn(81);
        s.Render(0.2);
    });
    const std::vector<double> ratio = pair.Ratio(880.0);
    const std::size_t restart = std::size_t(0.15 / kBlockSeconds);
    for (std::size_t b = restart + 2; b < ratio.size(); b++) {
        const double t = (double(b - restart) + 0.5) * kBlockSeconds;
        EXPECT_NEAR(ratio[b], 1.0 + 0.2 * std::sin(2.0 * ToneSound::kPi * (0.25 + 4.0 * t)), 0.006)
            << "block " << b;
    }
}

// A repeated note retriggers its voice, whose list holds the sets of two
// sources: the LFOs of both restart at the phase curve, not only those of
// the first set.
TEST(TremoloSound, ARetriggeredNoteRestartsEverySetOfTheVoice)
{
    ToneSound on;
    ToneSound off;
    auto* tremolo = new Tremolo();
    auto* twin = new Tremolo();
    twin->muted = 1;
    test_support::JoinTwoSources(on, tremolo);
    test_support::JoinTwoSources(off, twin);
    for (auto [s, t] : {std::pair{&on, tremolo}, std::pair{&off, twin}}) {
        t->phase_envelope.ResetTo(0.25f);
        s->NoteOn(69);
        s->Render(0.15);
        s->NoteOn(69);
        s->Render(0.2);
    }
    const std::size_t restart = std::size_t(0.15 / kBlockSeconds);
    for (double hz : {440.0, 880.0}) {
        const std::vector<double> modulated = on.Amplitudes(hz);
        const std::vector<double> plain = off.Amplitudes(hz);
        for (std::size_t b = restart + 2; b < modulated.size(); b++) {
            const double t = (double(b - restart) + 0.5) * kBlockSeconds;
            EXPECT_NEAR(modulated[b] / plain[b],
                        1.0 + 0.2 * std::sin(2.0 * ToneSound::kPi * (0.25 + 4.0 * t)), 0.006)
                << hz << " Hz, block " << b;
        }
    }
}

} // namespace
