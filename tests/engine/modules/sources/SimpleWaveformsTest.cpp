// The Waveforms source: the harmonic series it mixes, the spectrum cache,
// the voice sets it hands to the oscillator bank, level adjustment, and
// rendering without allocation (together with the envelope and the gain).
//
// Expected spectra are the textbook series, scaled as the module's
// documentation says (sums over the first 1000 harmonics), computed here.

#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/graph/PartialList.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/modules/shapers/Volume.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "tests/engine/modules/EqualTemperament.h"
#include "tests/engine/modules/WaveformsSound.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace
{

using test_support::CaseName;

constexpr double kPi = 3.14159265358979323846;
constexpr int kTableHarmonics = 1000; // the sums that scale the series

// Adds 1/k^power for k = first, first + step and so on, up to and including 1000. With (1, 1, 1.0)
// that is the full harmonic sum, about 7.485; with (1, 2, 1.0) the odd harmonics alone, about
// 4.089.
double SumOfInversePowers(int first, int step, double power)
{
    double sum = 0.0;
    for (int k = first; k <= kTableHarmonics; k += step)
        sum += 1.0 / std::pow(k, power);
    return sum;
}

// Adds 1/k^power for first, 2 * first, 4 * first and so on up to 1000: ten terms from 1 (the last
// is 512), nine from 3 (the last is 768). The start must be positive, as doubling 0 would keep the
// loop running for ever.
double SumOverDoublings(int first, double power)
{
    double sum = 0.0;
    for (int k = first; k <= kTableHarmonics; k *= 2)
        sum += 1.0 / std::pow(k, power);
    return sum;
}

// Tells whether k is first times a power of two, by halving k until it is odd or no longer above
// first. With first = 3, 12 goes to 6 and 3 and matches; 10 stops at 5 and 4 stops at 2, so
// neither does.
bool IsDoubling(int k, int first)
{
    while (k > first && k % 2 == 0)
        k /= 2;
    return k == first;
}

// A set in editing form writes amplitude -a as a at half a cycle.
double SignedAmplitude(Partials const& set, int i)
{
    const double amplitude = set.GetAmplitude(i);
    // 0.5 is exact in a float, so the comparison needs no tolerance. It holds for phases counted
    // in cycles; a set prepared for a voice counts half a cycle as 8192 and would not match here.
    return set.GetPhaseInternal(i) == 0.5f ? -amplitude : amplitude;
}

using test_support::NoteHz;

// Every level at 0 but the ones a case sets.
void Silence(SimpleWaveforms& module)
{
    // The levels alone are cleared. Dampings, the sign flip, ignore_negative and the harmonic
    // count keep the values the module was built with, and some expectations below rest on those.
    for (MIDIParameter* level :
         {&module.sine, &module.triangle, &module.saw, &module.square, &module.even_harmonics,
          &module.odd_harmonics, &module.octaves, &module.fifths})
        level->SetValue(0.0f);
}

// The setup runs after Silence, so the amplitude function has to account for nothing but the
// levels that its own case raises.
struct WaveformSpectrumCase {
    std::string name;
    std::function<void(SimpleWaveforms&)> setup;
    std::function<double(int)> amplitude; // signed, of harmonic k
};

class WaveformsSpectrum : public testing::TestWithParam<WaveformSpectrumCase>
{
};

// Forces a build for note 60 into an empty set in editing form, then compares count, frequencies
// and signed amplitudes with the series. Partial i holds harmonic i + 1, and harmonics at
// amplitude 0 stay in the set.
TEST_P(WaveformsSpectrum, MatchesTheSeries)
{
    SimpleWaveforms module;
    Silence(module);
    GetParam().setup(module);
    Partials set;
    module.RenderCurrentWaveformIfChanged(&set, 60, true);

    ASSERT_EQ(set.GetPartialCount(), SimpleWaveforms::kDefaultHarmonicCount);
    EXPECT_FLOAT_EQ(set.one_per_sum_of_amplitudes, 1.0f);
    for (int i = 0; i < set.GetPartialCount(); i++) {
        const int k = i + 1;
        EXPECT_EQ(set.GetFrequency(i), static_cast<float>(k));
        const double expected = GetParam().amplitude(k);
        // The absolute 1e-6 covers harmonics expected at 0, where a relative tolerance would leave
        // no room; the relative part takes over for large ones. An expected 1.0 may be off by
        // 1.1e-5.
        EXPECT_NEAR(SignedAmplitude(set, i), expected, 1e-6 + std::fabs(expected) * 1e-5)
            << "harmonic " << k;
    }
}

// A level of 100 counts as factor 1. The numerators are the full-level scales the cases expect: 4
// for saw and square, 1 for the triangle, 10 for the even and odd series, 2 for octaves and
// fifths. Harmonic 1 of the full saw is thus 4 / 7.485, about 0.534.
const WaveformSpectrumCase kSpectra[] = {
    {"SineIsTheFirstHarmonicAlone", [](SimpleWaveforms& m) { m.sine.SetValue(100.0f); },
     [](int k) { return k == 1 ? 1.0 : 0.0; }},
    {"SawFallsAsOneOverN", [](SimpleWaveforms& m) { m.saw.SetValue(100.0f); },
     [](int k) { return 4.0 / (SumOfInversePowers(1, 1, 1.0) * k); }},
    {"SquareHasOddHarmonicsAsOneOverN", [](SimpleWaveforms& m) { m.square.SetValue(100.0f); },
     [](int k) { return k % 2 == 1 ? 4.0 / (SumOfInversePowers(1, 2, 1.0) * k) : 0.0; }},
    {"TriangleAlternatesOddHarmonicsAsOneOverNSquared",
     [](SimpleWaveforms& m) { m.triangle.SetValue(100.0f); },
     [](int k) {
         if (k % 2 == 0)
             return 0.0;
         const double value = 1.0 / (SumOfInversePowers(1, 2, 2.0) * k * k);
         // The sign alternates along the odd harmonics: 1, 5 and 9 are positive, 3, 7 and 11
         // negative.
         return k % 4 == 1 ? value : -value;
     }},
    {"HalfSawHalfSine",
     [](SimpleWaveforms& m) {
         // Sources add up harmonic by harmonic, so harmonic 1 gets half of 0.534 from the saw and
         // 0.5 from the sine, about 0.767.
         m.saw.SetValue(50.0f);
         m.sine.SetValue(50.0f);
     },
     [](int k) { return 0.5 * 4.0 / (SumOfInversePowers(1, 1, 1.0) * k) + (k == 1 ? 0.5 : 0.0); }},
    {"UndampedEvenHarmonicsWithFlippedSigns",
     [](SimpleWaveforms& m) {
         m.even_harmonics.SetValue(100.0f);
         // Damping is the exponent of 1/k. At 0 the even harmonics are equally strong, and the sum
         // that scales them is just their number up to 1000, which gives 10 / 500 = 0.02 apiece.
         m.even_damping.SetValue(0.0f);
         m.even_flip_sign.SetInt32(1);
     },
     [](int k) {
         if (k % 2 == 1)
             return 0.0;
         const double value = 10.0 / (kTableHarmonics / 2);
         // The flip begins with the second even harmonic: 2 gets 0.02, 4 gets -0.02, 6 gets 0.02
         // again.
         return k % 4 == 0 ? -value : value;
     }},
    {"NegativeOddHarmonicsDampedOnce",
     [](SimpleWaveforms& m) {
         // A negative level negates the whole series instead of being clipped: harmonic 1 becomes
         // -0.5 * 10 / 4.089, about -1.22.
         m.odd_harmonics.SetValue(-50.0f);
         m.odd_damping.SetValue(1.0f);
     },
     [](int k) { return k % 2 == 1 ? -0.5 * 10.0 / (SumOfInversePowers(1, 2, 1.0) * k) : 0.0; }},
    {"OctavesDampedOnce",
     [](SimpleWaveforms& m) {
         m.octaves.SetValue(100.0f);
         m.octaves_damping.SetValue(1.0f);
     },
     [](int k) { return IsDoubling(k, 1) ? 2.0 / (SumOverDoublings(1, 1.0) * k) : 0.0; }},
    {"FifthsDampedTwice",
     [](SimpleWaveforms& m) {
         m.fifths.SetValue(100.0f);
         m.fifths_damping.SetValue(2.0f);
     },
     [](int k) { return IsDoubling(k, 3) ? 2.0 / (SumOverDoublings(3, 2.0) * k * k) : 0.0; }},
    {"IgnoreNegativeSilencesTheNegatedHarmonics",
     [](SimpleWaveforms& m) {
         m.triangle.SetValue(100.0f);
         // Negative harmonics are set to 0, not mirrored to positive, so 3, 7 and 11 vanish while
         // 1, 5 and 9 keep their values.
         m.ignore_negative.SetInt32(1);
     },
     [](int k) { return k % 4 == 1 ? 1.0 / (SumOfInversePowers(1, 2, 2.0) * k * k) : 0.0; }},
};

INSTANTIATE_TEST_SUITE_P(Series, WaveformsSpectrum, testing::ValuesIn(kSpectra),
                         CaseName<WaveformSpectrumCase>);

TEST(WaveformsBuild, OnlySineWithOneHarmonicIsOnePartialAtHarmonicOne)
{
    SimpleWaveforms module;
    Silence(module);
    module.sine.SetValue(100.0f);
    module.SetHarmonicCount(1);
    Partials set;
    module.RenderCurrentWaveformIfChanged(&set, 60, true);
    ASSERT_EQ(set.GetPartialCount(), 1);
    EXPECT_EQ(set.GetFrequency(0), 1.0f);
    EXPECT_FLOAT_EQ(set.GetAmplitude(0), 1.0f);
}

// The tables hold at least 1000 entries, and beyond that the size goes up to the next multiple of
// 8: 1001 becomes 1008 and 1500 becomes 1504. The set still gets exactly the number of harmonics
// asked for.
TEST(WaveformsBuild, TablesGrowPastAThousandHarmonicsOnly)
{
    struct Case {
        int harmonics;
        int tableSize;
    };
    for (Case const c : {Case{1, 1000}, Case{1000, 1000}, Case{1001, 1008}, Case{1500, 1504}}) {
        SimpleWaveforms module;
        module.SetHarmonicCount(c.harmonics);
        EXPECT_EQ(module.TableSize(), c.tableSize) << c.harmonics;
        Partials set;
        module.RenderCurrentWaveformIfChanged(&set, 60, true);
        EXPECT_EQ(set.GetPartialCount(), c.harmonics);
    }
}

TEST(WaveformsBuild, UnchangedInputsLeaveTheSetAloneUnlessForced)
{
    SimpleWaveforms module;
    Partials set;
    module.RenderCurrentWaveformIfChanged(&set, 60, true);
    set.SetAmplitude(0, 123.0f); // a mark the next build would overwrite
    module.RenderCurrentWaveformIfChanged(&set, 60, false);
    EXPECT_EQ(set.GetAmplitude(0), 123.0f);

    // A build into another set does not make this one current.
    Partials other;
    module.saw.SetValue(20.0f);
    // This builds the changed saw into the other set. If the module then took its cache as current
    // for any target, the next unforced call would skip the first set and leave 123 in it instead
    // of about 0.107.
    module.RenderCurrentWaveformIfChanged(&other, 60, false);
    module.RenderCurrentWaveformIfChanged(&set, 60, false);
    EXPECT_NEAR(set.GetAmplitude(0), 0.2 * 4.0 / SumOfInversePowers(1, 1, 1.0), 1e-6);
}

// One cycle of the waveform for note 60, as the adjustment renders it:
// 1024 samples of 10 Hz at 10240 Hz.
double PeakOfCycle(std::function<double(int)> const& amplitude, int harmonics)
{
    double peak = 0.0;
    for (int n = 0; n < 1024; n++) {
        double sample = 0.0;
        // A cycle of 1024 samples carries harmonics below 512; from there on a sine sampled this
        // way folds back onto a lower one.
        for (int k = 1; k <= harmonics && k < 512; k++)
            sample += amplitude(k) * std::sin(2.0 * kPi * k * n / 1024.0);
        // Only the highest positive sample counts. The search starts at 0 and takes no absolute
        // value, so a waveform that stays below zero has a peak of 0.
        peak = std::max(peak, sample);
    }
    return peak;
}

// Computes the peak of the mixed cycle independently and expects sine, saw and square to be
// divided by it. The fifths take part in that peak although their own level is not scaled.
TEST(WaveformsLevels, AdjustmentScalesTheLevelsToAPeakOfOne)
{
    SimpleWaveforms module;
    Silence(module);
    module.sine.SetValue(30.0f);
    module.saw.SetValue(40.0f);
    module.square.SetValue(20.0f);
    module.fifths.SetValue(50.0f);
    const double saw = 4.0 / SumOfInversePowers(1, 1, 1.0);
    const double square = 4.0 / SumOfInversePowers(1, 2, 1.0);
    // Power 1 is the fifths damping of a new module, which Silence leaves as it was.
    const double fifths = 2.0 / SumOverDoublings(3, 1.0);
    const double peak = PeakOfCycle(
        [&](int k) {
            return (k == 1 ? 0.3 : 0.0) + 0.4 * saw / k + (k % 2 == 1 ? 0.2 * square / k : 0.0) +
                   (IsDoubling(k, 3) ? 0.5 * fifths / k : 0.0);
        },
        SimpleWaveforms::kDefaultHarmonicCount);
    ASSERT_GT(peak, 0.0);

    module.AdjustParametersToAvoidClipping();
    EXPECT_NEAR(module.sine.Value(), 30.0 / peak, 0.005 * 30.0 / peak);
    EXPECT_NEAR(module.saw.Value(), 40.0 / peak, 0.005 * 40.0 / peak);
    EXPECT_NEAR(module.square.Value(), 20.0 / peak, 0.005 * 20.0 / peak);
    EXPECT_EQ(module.fifths.Value(), 50.0f) << "Fifths keeps its level";
}

// A thousand harmonics: those above 512, which 1024 samples of a cycle
// cannot carry as partials of their own, count as well.
TEST(WaveformsLevels, AdjustmentCountsEveryHarmonicOfALongSeries)
{
    SimpleWaveforms module;
    module.SetHarmonicCount(1000);
    Silence(module);
    module.saw.SetValue(60.0f);
    module.square.SetValue(40.0f);
    module.AdjustParametersToAvoidClipping();
    Partials cycle;
    // The adjusted levels are judged by the cycle they produce, so the set has to be built again,
    // by force, after the adjustment.
    module.RenderCurrentWaveformIfChanged(&cycle, 60, true);
    EXPECT_NEAR(test_support::OneCyclePeakOf(cycle), 1.0, 1e-5);
}

TEST(WaveformsLevels, AWaveformThatNeverRisesAboveZeroIsLeftAlone)
{
    SimpleWaveforms module;
    Silence(module);
    module.sine.SetValue(-100.0f);
    module.ignore_negative.SetInt32(1); // the negated sine is wiped: all zero
    // The peak is 0 here. Dividing the level by it would make it infinite, so the adjustment has
    // to leave the parameter as it stands.
    module.AdjustParametersToAvoidClipping();
    EXPECT_EQ(module.sine.Value(), -100.0f);
}

// --- Voices ----------------------------------------------------------------------

// A sound at 48 kHz whose graph holds one Waveforms module.
class WaveformsVoice : public testing::Test
{
protected:
    // Runs once before the first test of the suite, so the lookup tables exist by the time a voice
    // renders. The parameterized fixture below inherits it.
    static void SetUpTestSuite() { p_build_lookup_tables(); }

    void SetUp() override { module = test_support::AddWaveformsQueueAt48kHz(sound); }

    // Gives the voice a fresh instance before the note starts. A test that wants a new note on a
    // running voice calls NoteOn by itself instead.
    void Start(int voice, std::int8_t note, std::uint64_t time)
    {
        module->InitializeInstance(voice);
        module->NoteOn(voice, time, note, 1.0f, false);
    }

    // The voice's set, the only item the module hands on (a spare set,
    // and a failure, when it hands on anything else).
    Partials& Render(int voice, std::uint64_t time)
    {
        // The time passed in is the end of the 64-frame slice: a note started at 100 is first
        // rendered with 164.
        PartialList* out = nullptr;
        module->RenderPartials(voice, time, 64, nullptr, &out);
        Partials* set = out != nullptr && out->CountItems() == 1 ? out->ItemAt(0) : nullptr;
        if (set == nullptr) {
            // ADD_FAILURE records the failure but does not return, so the function still needs a
            // valid object to refer to.
            ADD_FAILURE() << "not one set";
            return spare;
        }
        return *set;
    }

    Sound sound;
    SimpleWaveforms* module = nullptr; // owned by the queue
    Partials spare;
};

struct BaseCase {
    std::string name;
    float cents;
    int octave;
    std::int8_t note;
    double hz;
};

// WithParamInterface adds the parameter to a fixture that already derives from testing::Test;
// TestWithParam would bring in a second Test base.
class WaveformsBaseFrequency : public WaveformsVoice, public testing::WithParamInterface<BaseCase>
{
};

TEST_P(WaveformsBaseFrequency, FollowsTheNoteTheScaleAndTheOctave)
{
    BaseCase const& c = GetParam();
    sound.cents_per_octave = c.cents;
    module->octave_adjustment.SetInt32(c.octave);
    Start(3, c.note, 100);
    Partials& set = Render(3, 164);
    EXPECT_NEAR(set.base_frequency, c.hz, c.hz * 1e-5);
    // Phases advance in table units, 16384 to a cycle. At 440 Hz and 48 kHz a frame advances by
    // about 150.19.
    EXPECT_NEAR(set.GetDeltaPhase(0), c.hz * 16384.0 / 48000.0, c.hz * 16384.0 / 48000.0 * 1e-5)
        << "the oscillators run at the base frequency";
    // Harmonics from half the sampling rate on are left out.
    const int audible = static_cast<int>(std::ceil(24000.0 / c.hz)) - 1;
    EXPECT_EQ(set.GetPartialCount(), std::min(audible, SimpleWaveforms::kDefaultHarmonicCount));
}

// The last case plays 12 notes above A4. At 600 cents per octave these span half a doubling, so
// the pitch is 440 * sqrt(2), about 622.3 Hz, not 880.
const BaseCase kBases[] = {
    {"A4", 1200.0f, 0, 69, 440.0},
    {"MiddleC", 1200.0f, 0, 60, NoteHz(60)},
    {"TwoOctavesUp", 1200.0f, 2, 69, 1760.0},
    {"FourOctavesDown", 1200.0f, -4, 69, 27.5},
    {"HalfTheCentsPerOctave", 600.0f, 0, 81, 440.0 * std::sqrt(2.0)},
};

INSTANTIATE_TEST_SUITE_P(Notes, WaveformsBaseFrequency, testing::ValuesIn(kBases),
                         CaseName<BaseCase>);

TEST_F(WaveformsVoice, NextStateCarriesTheSpectrumAndFollowsChangesDuringTheNote)
{
    Silence(*module);
    module->fifths.SetValue(100.0f);
    Start(0, 40, 0);
    // The reference stays good for the later checks because a voice hands on the same set at each
    // slice; rendering again refreshes what it refers to.
    Partials& set = Render(0, 64);
    // Index 5 is harmonic 6, the second of the fifths series 3, 6, 12. It stands near 0.501 at
    // damping 1 and near 0.375 at damping 2.
    EXPECT_NEAR(set.GetNextAmplitude(5), 2.0 / (SumOverDoublings(3, 1.0) * 6), 1e-6);

    // Only the damping changes: the fifths series is rebuilt.
    module->fifths_damping.SetValue(2.0f);
    Render(0, 128);
    EXPECT_NEAR(set.GetNextAmplitude(5), 2.0 / (SumOverDoublings(3, 2.0) * 36), 1e-6);
    EXPECT_EQ(set.GetNextAmplitude(3), 0.0f);
    EXPECT_EQ(set.GetNextFrequency(5), 6.0f);
}

TEST_F(WaveformsVoice, ALowerNoteOnTheSameVoiceGetsItsHarmonicsBack)
{
    Silence(*module);
    module->triangle.SetValue(100.0f);
    Start(0, 100, 0);
    Partials& set = Render(0, 64);
    // Note 100 is about 2637 Hz, so 9 harmonics fit below 24 kHz. Harmonic 11, checked below, is
    // thus missing from the voice until the lower note brings it in.
    const int high = static_cast<int>(std::ceil(24000.0 / NoteHz(100))) - 1;
    ASSERT_EQ(set.GetPartialCount(), high);

    // A new note on the running voice keeps its phases.
    module->NoteOn(0, 1000, 40, 1.0f, false);
    Render(0, 1064);
    EXPECT_EQ(set.GetPartialCount(), SimpleWaveforms::kDefaultHarmonicCount);
    // Harmonic 11 of the triangle is negative: half a cycle, in table units.
    ASSERT_GT(set.GetPartialCount(), 10);
    EXPECT_EQ(set.GetPhaseInternal(10), 8192.0f);
    // The amplitude of a negative harmonic stays positive in the voice as well; its sign lives in
    // the phase alone.
    EXPECT_GT(set.GetNextAmplitude(10), 0.0f);
}

TEST_F(WaveformsVoice, AMutedSourceKeepsItsPartialsSilent)
{
    // Muting zeroes the amplitudes but leaves the partials in the set, so the count must not drop
    // to 0.
    module->muted = 1;
    Start(0, 60, 0);
    Partials& set = Render(0, 64);
    ASSERT_GT(set.GetPartialCount(), 0);
    for (int i = 0; i < set.GetPartialCount(); i++)
        EXPECT_EQ(set.GetNextAmplitude(i), 0.0f) << i;
}

TEST_F(WaveformsVoice, ASoundWithoutSamplingRateRendersAtTheFallbackRate)
{
    sound.sampling_rate = 0;
    Start(0, 69, 0);
    Partials& set = Render(0, 64);
    // A rate of 0 is replaced by 44100, which gives about 163.47 table units a frame. Dividing by
    // 0 would instead make the phase steps infinite.
    EXPECT_NEAR(set.GetDeltaPhase(0), 440.0 * 16384.0 / 44100.0, 1e-3);
    for (int i = 0; i < set.GetPartialCount(); i++) {
        ASSERT_TRUE(std::isfinite(set.GetDeltaPhase(i)));
        ASSERT_TRUE(std::isfinite(set.GetNextAmplitude(i)));
    }
}

TEST_F(WaveformsVoice, CountsThePartialsOfTheVoicesThatStartedANote)
{
    module->SetHarmonicCount(50);
    Start(0, 60, 0);
    Start(1, 64, 0);
    Render(0, 64);
    // Voice 1 has started its note but rendered no slice yet, so it adds nothing to the total.
    EXPECT_EQ(module->CountAllPartials(), 50);
    Render(1, 64);
    EXPECT_EQ(module->CountAllPartials(), 100);
    EXPECT_EQ(module->CountVoicePartials(1), 50);
}

// The whole path of a voice, slice after slice: source, envelope, gain and
// oscillators. After a first slice per voice nothing allocates, whatever
// the notes, levels, bends and counts do.
TEST_F(WaveformsVoice, RenderingAllocatesNothingAfterWarmUp)
{
    auto* envelope = new ADSREnvelopeProcessor();
    auto* gain = new Volume();
    sound.queues.ItemAt(0)->AddProcessor(envelope, module);
    sound.queues.ItemAt(0)->AddProcessor(gain, envelope);
    envelope->SetMaximumInstanceCount(sound.MaximumPolyphony());
    gain->SetMaximumInstanceCount(sound.MaximumPolyphony());
    gain->gain.SetValue(-6.0f);
    module->SetHarmonicCount(400);
    float out[64] = {};

    // Drives the three processors by hand in signal order, each taking the list the one before it
    // returned. The ASSERT macros leave the lambda on failure, not the test.
    auto slice = [&](int voice, std::uint64_t end) {
        PartialList* list = nullptr;
        module->RenderPartials(voice, end, 64, nullptr, &list);
        envelope->RenderPartials(voice, end, 64, list, &list);
        gain->RenderPartials(voice, end, 64, list, &list);
        ASSERT_NE(list, nullptr);
        for (Partials* set : *list) {
            ASSERT_NE(set, nullptr);
            // The deltas spread the change to the next state over the 64 frames, so they have to
            // be computed before the oscillators run.
            set->ComputeDeltaValues(64);
            set->RenderFloat(64, out);
        }
    };
    auto start = [&](int voice, std::int8_t note, std::uint64_t time) {
        for (PartialProcessor* m :
             {static_cast<PartialProcessor*>(module), static_cast<PartialProcessor*>(envelope),
              static_cast<PartialProcessor*>(gain)}) {
            m->InitializeInstance(voice);
            m->NoteOn(voice, time, note, 1.0f, false);
        }
    };

    // Voices 0 and 1 play one slice before counting begins. Voice 2 gets no such warm-up and still
    // has to start inside the loop without allocating.
    start(0, 60, 0);
    start(1, 90, 0);
    slice(0, 64);
    slice(1, 64);

    test_support::AllocationScope scope;
    std::uint64_t time = 64;
    for (int i = 0; i < 40; i++) {
        time += 64;
        if (i == 5)
            module->saw.SetValue(10.0f); // rebuild during a note
        if (i == 8)
            module->PitchWheel(0, time, 0.7f);
        if (i == 10)
            start(1, 30, time); // a new note: more harmonics below the limit
        if (i == 12)
            module->randomize_phases.SetInt32(1); // refill without kept phases
        if (i == 14)
            start(0, 50, time);
        if (i == 16)
            start(2, 70, time); // a voice that has never played
        // Writes the field directly, without SetHarmonicCount, so no tables or voices are enlarged
        // for 3000 harmonics.
        if (i == 20)
            module->harmonic_count = 3000; // not prepared: plays what is
        if (i == 22)
            start(0, 20, time);
        if (i == 30) {
            envelope->NoteOff(0, time, 20, 0.0f);
            envelope->NoteOff(1, time, 30, 0.0f);
        }
        slice(0, time);
        slice(1, time);
        if (i >= 16)
            slice(2, time);
    }
    // Read before SetHarmonicCount(3000) below, which is free to allocate.
    EXPECT_EQ(scope.Count(), 0u);
    for (float sample : out)
        EXPECT_TRUE(std::isfinite(sample));

    // The unprepared count played the prepared one; prepared, it plays.
    EXPECT_EQ(module->PreparedHarmonicCount(), 400);
    module->SetHarmonicCount(3000);
    start(0, 10, time);
    slice(0, time + 64);
    // Note 10 is about 14.57 Hz, which leaves 1647 harmonics below 24 kHz. That is more than the
    // 400 prepared before, so the result shows that the larger count took effect.
    const int audible = static_cast<int>(std::ceil(24000.0 / NoteHz(10))) - 1;
    EXPECT_EQ(Render(0, time + 128).GetPartialCount(), std::min(audible, 3000));
}

} // namespace
