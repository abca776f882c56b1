// The Resonance CC module: the peak it raises or lowers around a centre,
// heard on a sawtooth played through the sound manager (each harmonic's
// level measured in the rendered output), the parameter ranges of its two
// mappings, its record, random generation and mutation, reset, and
// rendering without allocation.
//
// Expected gains follow the definition: a partial within half a bandwidth
// of the centre is multiplied by 1 + (10^(Gain / 20) - 1) s, s being the
// peak shape, 1 at the centre and 0 at the band's edges (the straight
// triangle for the exponential shape with Curve 0.5, 1 over the whole band
// for the brickwall).

#include "engine/modules/filters/ResonanceCC.h"
#include "tests/engine/modules/FilterSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace resonance_cc_test
{

using test_support::CaseName;

constexpr int kNote = 57; // 220 Hz

// Turns decibels into an amplitude factor and blends it with 1 by the peak shape, so shape 0 gives
// exactly 1 whatever the gain. At 6 dB the full factor is about 1.995 and shape 0.5 gives about
// 1.498; at -30 dB and shape 1 it is about 0.032.
double Factor(double gainDb, double shape)
{
    return 1.0 + (std::pow(10.0, gainDb / 20.0) - 1.0) * shape;
}

// The gain is that of harmonic k of 220 Hz.
using PeakCase = test_support::GainCase<ResonanceCC>;

class ResonanceCCPeaks : public testing::TestWithParam<PeakCase>
{
};

TEST_P(ResonanceCCPeaks, ShapeTheSpectrumOfAPlayedNote)
{
    // Plays the note with the case's setup applied and compares its first 16 harmonics, 220 to
    // 3520 Hz, with the case's gain function.
    test_support::ExpectHarmonicGains<ResonanceCC>(GetParam().setup, kNote, 16, GetParam().gain);
}

// Each case holds a name, a setup that edits a fresh module, and the expected gain by harmonic
// number. Settings a setup leaves alone keep their defaults: harmonic mapping, sinc curve, centre
// 6, bandwidth 3, gain 3 dB.
const PeakCase kPeaks[] = {
    {"ATrianglePeakAtHarmonicSix",
     [](ResonanceCC& m) {
         m.curve_type = CurveExponential;
         m.curve.SetValue(0.5f); // power 1
         // Half of 4 reaches two harmonics to each side. Harmonics 5 and 7 sit halfway down the
         // triangle and take about 1.498, while 4 and 8 lie on the edges, where the shape is 0,
         // and stay at 1.
         m.bandwidth.SetValue(4.0f);
         m.gain.SetValue(6.0f);
     },
     [](int k) { return std::abs(k - 6) < 2 ? Factor(6.0, 1.0 - std::abs(k - 6) / 2.0) : 1.0; }},
    // 750..1450 Hz holds harmonics 4 to 6 of 220 Hz.
    {"ABrickwallCutInHertz",
     [](ResonanceCC& m) {
         m.freq_mapping = FreqMappingHertz;
         // The harmonic ranges end at 200, below both the centre and the bandwidth set here, so
         // the ranges have to follow the mapping before 1100 and 700 can count as Hertz.
         m.UpdateMIDIParameterRangesForFreqMapping();
         m.curve_type = CurveBrickwall;
         m.center_frequency.SetValue(1100.0f);
         m.bandwidth.SetValue(700.0f);
         m.gain.SetValue(-30.0f);
     },
     [](int k) { return k >= 4 && k <= 6 ? Factor(-30.0, 1.0) : 1.0; }},
    {"ZeroDecibelsChangeNothing", [](ResonanceCC& m) { m.gain.SetValue(0.0f); },
     [](int) { return 1.0; }},
    // The default sinc peak raises the centre by the full gain and leaves
    // everything beyond the band alone.
    {"TheDefaultPeakRaisesTheCentreByItsGain", [](ResonanceCC&) {},
     [](int k) {
         if (k == 6)
             return Factor(3.0, 1.0);
         return k == 5 || k == 7 ? -1.0 : 1.0; // -1: not checked here
     }},
    // The bandwidth's range starts at 1: a set value of 0 plays as 1, a
    // band holding the centre harmonic alone.
    {"ABandwidthBelowTheRangePlaysAtItsMinimum",
     [](ResonanceCC& m) {
         m.curve_type = CurveBrickwall;
         m.bandwidth.SetValue(0.0f);
     },
     [](int k) { return k == 6 ? Factor(3.0, 1.0) : 1.0; }},
};

// Test names come from the case names, which gtest requires to be unique within the suite and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Peaks, ResonanceCCPeaks, testing::ValuesIn(kPeaks), CaseName<PeakCase>);

// Covers harmonics 5 and 7, which the default peak case leaves unchecked. They lie 1 from the
// centre, inside the half bandwidth of 1.5, so their gain must fall strictly between 1 and the
// centre's 1.41.
TEST(ResonanceCCSound, TheDefaultSincPeakRisesTowardItsCentre)
{
    const auto setup = [](ResonanceCC&) {};
    const std::vector<double> dry =
        test_support::HarmonicAmplitudes<ResonanceCC>(setup, kNote, 8, true);
    const std::vector<double> wet =
        test_support::HarmonicAmplitudes<ResonanceCC>(setup, kNote, 8, false);
    for (int k : {5, 7}) {
        // Dividing by the dry amplitude of the same harmonic cancels the sawtooth's own falloff
        // and leaves the module's gain. Amplitudes are stored from harmonic 1 at index 0.
        const double gain = wet[size_t(k - 1)] / dry[size_t(k - 1)];
        EXPECT_GT(gain, 1.001) << k;
        EXPECT_LT(gain, Factor(3.0, 1.0) - 0.001) << k;
    }
}

TEST(ResonanceCCSound, RenderingAllocatesNothingAfterWarmUp)
{
    auto* module = new ResonanceCC();
    module->gain.AddMIDIController(1, -1);
    test_support::ExpectRenderingAllocatesNothing(module, kNote, kNote + 4);
}

// --- Ranges and reset -------------------------------------------------------

TEST(ResonanceCCRanges, FollowTheMappingAndKeepTheSetValues)
{
    struct Case {
        FreqMapping mapping;
        float maximum;
        char const* format;
        char const* unit;
    };
    ResonanceCC module;
    // One module passes through the mappings in turn, starting from harmonic defaults, so each
    // step must replace the ranges left by the one before. The value 7 stands for an unknown
    // mapping and is expected to get the Hertz ranges.
    for (Case const c : {Case{FreqMappingHertz, 24000.0f, "%.Af", "Hz"},
                         Case{static_cast<FreqMapping>(7), 24000.0f, "%.Af", "Hz"},
                         Case{FreqMappingHarmonic, 200.0f, "%.1f", ""}}) {
        module.freq_mapping = c.mapping;
        module.UpdateMIDIParameterRangesForFreqMapping();
        EXPECT_EQ(module.center_frequency.Minimum(), 0.0f);
        EXPECT_EQ(module.bandwidth.Minimum(), 1.0f);
        for (MIDIParameter const* p : {&module.center_frequency, &module.bandwidth}) {
            EXPECT_EQ(p->Maximum(), c.maximum) << c.mapping;
            EXPECT_EQ(p->FineStep(), 0.1f);
            EXPECT_EQ(p->CoarseStep(), 1.0f);
            EXPECT_STREQ(p->DisplayFormat().String(), c.format);
            EXPECT_STREQ(p->Unit().String(), c.unit);
        }
        // The defaults 6 and 3 fit both sets of ranges, so a change of mapping must neither
        // rescale nor reset them.
        EXPECT_EQ(module.center_frequency.Value(), 6.0f);
        EXPECT_EQ(module.bandwidth.Value(), 3.0f);
    }
    // Gain and Curve keep their own ranges.
    EXPECT_EQ(module.gain.Minimum(), -30.0f);
    EXPECT_EQ(module.gain.Maximum(), 30.0f);
    EXPECT_STREQ(module.gain.Unit().String(), "dB");
    EXPECT_EQ(module.curve.Maximum(), 1.0f);
}

TEST(ResonanceCCSettings, ResetRestoresAFreshModule)
{
    ResonanceCC module;
    const std::vector<std::uint8_t> fresh = test_support::PresetBytes(module);
    EXPECT_EQ(module.freq_mapping, FreqMappingHarmonic);
    EXPECT_EQ(module.curve_type, CurveSinc);
    EXPECT_EQ(module.center_frequency.Value(), ResonanceCC::DefaultFrequency);
    EXPECT_EQ(module.bandwidth.Value(), ResonanceCC::DefaultBandwidth);
    EXPECT_EQ(module.gain.Value(), 3.0f);
    test_support::SeedRandom(4);
    module.Generate();
    // Generate leaves the curve type at sinc, so it is changed by hand; otherwise Reset could skip
    // that field unnoticed.
    module.curve_type = CurveBrickwall;
    module.Reset();
    EXPECT_EQ(test_support::PresetBytes(module), fresh);
    EXPECT_EQ(module.center_frequency.Maximum(), 200.0f);
}

// --- Record -----------------------------------------------------------------

void ConfigureResonanceCC(ResonanceCC& module)
{
    // Mapping, curve type, centre, bandwidth and gain all differ from a fresh module's, so a field
    // lost in a record shows up as a default. The ranges are updated before 2500 and 600 are set,
    // as both exceed the harmonic maximum of 200.
    module.freq_mapping = FreqMappingHertz;
    module.curve_type = CurveExponentialConnected;
    module.UpdateMIDIParameterRangesForFreqMapping();
    module.center_frequency.SetValue(2500.0f);
    module.bandwidth.SetValue(600.0f);
    module.gain.SetValue(-12.5f);
    module.curve.SetValue(0.3f);
    module.gain.AddMIDIController(74, -1);
}

TEST(ResonanceCCRecord, RoundTripsByteForByte)
{
    test_support::ExpectRecordsRoundTripAfter<ResonanceCC>(ConfigureResonanceCC);
}

TEST(ResonanceCCRecord, KeepsGainBeforeTheBandwidthAndTakesTheRangesOfItsMapping)
{
    // Gain comes before the bandwidth in the record, unlike the order of the mutate options. Going
    // by the byte offsets in the refusal test, the third word is the mapping, 0 for Hertz, and the
    // fourth the curve type, 1 for the connected exponential.
    const std::vector<std::uint8_t> bytes = test_support::RecordLaidOut<ResonanceCC>(
        ConfigureResonanceCC, {0x52657343, 1, 0, 1, 0, 0},
        {"Center Frequency", "Gain", "Resonator Bandwidth", "Curve"});

    // Starting on harmonics makes the read switch the ranges itself: 2500 and 600 survive only if
    // the maximum has moved from 200 to 24000.
    ResonanceCC module; // on harmonics
    ASSERT_EQ(test_support::ReadPreset(module, bytes), 0);
    EXPECT_EQ(module.center_frequency.Maximum(), 24000.0f);
    EXPECT_EQ(module.center_frequency.Value(), 2500.0f);
    EXPECT_EQ(module.gain.Value(), -12.5f);
    EXPECT_EQ(module.bandwidth.Value(), 600.0f);
}

TEST(ResonanceCCRecord, DamagedOrHostileRecordsLeaveTheModuleUnchanged)
{
    const std::vector<std::uint8_t> good =
        test_support::PresetBytesAfter<ResonanceCC>(ConfigureResonanceCC);
    ResonanceCC module;
    // A marker unlike both the default 3 and the record's -12.5, so a partial load and a fall back
    // to defaults would each be noticed.
    module.gain.SetValue(-1.0f);
    // Each row overwrites one word of the good record at a byte offset. The damaged last parameter
    // fails after three parameters have been read, so nothing may be applied before the whole
    // record is accepted. Gain's assignment count lies 8 + 5 + 4 = 17 bytes into its record, the 5
    // being the name with its terminator.
    test_support::ExpectChangedRecordsRefused(
        module, good,
        {
            {"mapping 2", 8, 2},
            {"curve type 6", 12, 6},
            {"negative curve type", 12, 0x80000000u},
            {"damaged last parameter", test_support::ParameterRecordOffset(good, 3), 0},
            {"huge assignment count",
             test_support::ParameterRecordOffset(good, 1) + 8 + sizeof "Gain" + 4, 0x40000000},
        });
    EXPECT_EQ(module.gain.Value(), -1.0f);
}

// --- Generation and mutation ------------------------------------------------------

TEST(ResonanceCCGenerate, DrawsWithinTheDocumentedRangesOfTheDrawnMapping)
{
    test_support::DrawnFrequencies drawn;
    int cut = 0;
    for (std::uint64_t seed = 1; seed <= 300; seed++) {
        ResonanceCC module;
        test_support::SeedRandom(seed);
        ASSERT_TRUE(module.Generate());
        EXPECT_EQ(module.curve_type, CurveSinc);
        EXPECT_GE(module.gain.Value(), -30.0f);
        EXPECT_LE(module.gain.Value(), 30.0f);
        EXPECT_GE(module.curve.Value(), 0.0f);
        EXPECT_LE(module.curve.Value(), 1.0f);
        // Adds 1 for each negative gain. An even draw over -30 to 30 gives about 150 cuts in 300
        // seeds, and the bounds of 100 and 200 leave wide room for chance.
        cut += module.gain.Value() < 0.0f;
        drawn.Check(module.freq_mapping, module.center_frequency, module.bandwidth);
    }
    // Shares can be judged only once every seed has been added to the tally.
    drawn.ExpectShares();
    EXPECT_GT(cut, 100);
    EXPECT_LT(cut, 200);
}

TEST(ResonanceCCGenerate, AndMutateRepeatFromTheSameSeed)
{
    test_support::ExpectGenerateAndMutateRepeat<ResonanceCC>(0.3f, 21);
}

TEST(ResonanceCCMutate, EachOptionMovesItsParameterWithinHalfTheAmountOfItsRange)
{
    ResonanceCC names;
    test_support::ExpectMutateOptions(
        names, {{"Center Frequency", 1}, {"Resonator Bandwidth", 1}, {"Gain", 1}, {"Curve", 1}});

    const float amount = 0.2f;
    // Option numbers start at 1 and must match the order of the parameters array below, option n
    // moving parameters[n - 1].
    for (int n = 1; n <= 4; n++) {
        bool moved = false;
        for (std::uint64_t seed = 1; seed <= 30; seed++) {
            ResonanceCC module;
            MIDIParameter* parameters[] = {&module.center_frequency, &module.bandwidth,
                                           &module.gain, &module.curve};
            std::vector<float> before;
            for (MIDIParameter* p : parameters)
                before.push_back(p->Value());
            // The name is a dummy, so the number n has to select the parameter. The list holds a
            // pointer to this local, which must outlive the Mutate call.
            ProcessorParameterMutateOption option{"x", n, 1};
            TList<ProcessorParameterMutateOption*> one;
            one.AddItem(&option);
            test_support::SeedRandom(seed);
            module.Mutate(one, amount);
            for (int i = 0; i < 4; i++) {
                MIDIParameter const& p = *parameters[i];
                // With amount 0.2 the reach is a tenth of the range: gain spans 60 dB and may move
                // by 6, from 3 to between -3 and 9. On harmonics the centre may move by 20, but
                // from 6 it stops at the minimum of 0.
                const float half = 0.5f * amount * (p.Maximum() - p.Minimum());
                if (i != n - 1) {
                    EXPECT_EQ(p.Value(), before[size_t(i)]) << "option " << n;
                    continue;
                }
                // Gathered over the 30 seeds, because a single draw may leave the value where it
                // was.
                moved |= p.Value() != before[size_t(i)];
                EXPECT_GE(p.Value(), std::max(p.Minimum(), before[size_t(i)] - half));
                EXPECT_LE(p.Value(), std::min(p.Maximum(), before[size_t(i)] + half));
            }
        }
        EXPECT_TRUE(moved) << "option " << n;
    }
}

} // namespace resonance_cc_test
