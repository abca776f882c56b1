// The Filter CC module: its four filter types heard on a sawtooth played
// through the sound manager (each harmonic's level measured in the rendered
// output), the parameter ranges of its two mappings, its record, random
// generation and mutation, reset, and rendering without allocation.
//
// Expected gains follow the filter's definition: low-pass passes up to the
// cutoff, multiplies the transition band by the slope t^p (t from 1 at the
// cutoff to 0 at cutoff + bandwidth, p = e^(5 x Curve - 2.5)) and silences
// everything above; the other types likewise.

#include "engine/modules/filters/FilterCC.h"
#include "engine/parameters/MIDIControllers.h"
#include "tests/engine/modules/FilterSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace filter_cc_test
{

using test_support::CaseName;
using test_support::ExpectHarmonicGains;

constexpr int kNote = 57; // 220 Hz

// --- Audible result ------------------------------------------------------------

TEST(FilterCCSound, LowPassAtHarmonicSixKeepsUpToSixAndSilencesAboveTheBand)
{
    // A fresh module: low-pass at harmonic 6, bandwidth 3, Curve 0.2.
    const double p = std::exp(5.0 * 0.2 - 2.5);
    ExpectHarmonicGains<FilterCC>([](FilterCC&) {}, kNote, 24,
                                  [p](int k) {
                                      if (k <= 6)
                                          return 1.0;
                                      if (k >= 9)
                                          return 0.0;
                                      return std::pow((9.0 - k) / 3.0, p);
                                  });
}

// The gain is that of harmonic k of 220 Hz.
using ShapeCase = test_support::GainCase<FilterCC>;

class FilterCCShapes : public testing::TestWithParam<ShapeCase>
{
};

TEST_P(FilterCCShapes, ShapeTheSpectrumOfAPlayedNote)
{
    ExpectHarmonicGains<FilterCC>(GetParam().setup, kNote, 20, GetParam().gain);
}

const ShapeCase kShapes[] = {
    // Curve 0.5 gives p = 1: the connected slope is then the straight line
    // t from 0 at harmonic 4 to 1 at harmonic 8.
    {"HighPassWithALinearConnectedSlope",
     [](FilterCC& m) {
         m.filter_type = FilterCC::kHighPass;
         m.curve_type = CurveExponentialConnected;
         m.frequency.SetValue(8.0f);
         m.bandwidth.SetValue(4.0f);
         m.curve.SetValue(0.5f);
     },
     [](int k) { return k >= 8   ? 1.0
                        : k <= 4 ? 0.0
                                 : (k - 4.0) / 4.0; }},
    // In Hertz the cutoff is compared with harmonic x 220 Hz: the band
    // 650..1550 Hz holds harmonics 3 to 7, passed whole by the brickwall.
    {"BandPassInHertzWithABrickwall",
     [](FilterCC& m) {
         m.filter_type = FilterCC::kBandPass;
         m.freq_mapping = FreqMappingHertz;
         m.UpdateMIDIParameterRangesForFreqMapping();
         m.curve_type = CurveBrickwall;
         m.frequency.SetValue(1100.0f);
         m.bandwidth.SetValue(900.0f);
     },
     [](int k) { return k >= 3 && k <= 7 ? 1.0 : 0.0; }},
    {"BandRejectAroundHarmonicTen",
     [](FilterCC& m) {
         m.filter_type = FilterCC::kBandReject;
         m.curve_type = CurveBrickwall;
         m.frequency.SetValue(10.0f);
         m.bandwidth.SetValue(3.0f);
     },
     [](int k) { return k >= 9 && k <= 11 ? 0.0 : 1.0; }},
    // A cutoff beyond the range plays at the range's end (200).
    {"ACutoffAboveTheRangeStopsAtItsEnd", [](FilterCC& m) { m.frequency.SetValue(5000.0f); },
     [](int) { return 1.0; }},
    // The voice's note moves the cutoff: note 57 of 127 over 0..10 puts it
    // at harmonic 4.49, where the brickwall cuts.
    {"TheCutoffFollowsTheVoicesNote",
     [](FilterCC& m) {
         m.curve_type = CurveBrickwall;
         m.frequency.AddMIDIController(kControllerNoteNumber, -1, [](MIDIControllerInfo& info) {
             info.minimum = 0.0f;
             info.maximum = 10.0f;
         });
     },
     [](int k) { return k <= 4 ? 1.0 : 0.0; }},
};

INSTANTIATE_TEST_SUITE_P(Types, FilterCCShapes, testing::ValuesIn(kShapes), CaseName<ShapeCase>);

TEST(FilterCCSound, RenderingAllocatesNothingAfterWarmUp)
{
    auto* module = new FilterCC();
    module->frequency.AddMIDIController(1, -1);
    test_support::ExpectRenderingAllocatesNothing(module, kNote, kNote + 7);
}

// --- Ranges of the two mappings ---------------------------------------------

struct FilterCCRangeCase {
    std::string name;
    FreqMapping mapping;
    float frequencyMinimum, bandwidthMinimum, maximum, fine, coarse;
    char const* format;
    char const* unit;
};

class FilterCCRanges : public testing::TestWithParam<FilterCCRangeCase>
{
};

TEST_P(FilterCCRanges, FollowTheMappingAndKeepTheSetValues)
{
    FilterCCRangeCase const& c = GetParam();
    FilterCC module;
    module.frequency.SetValue(6.0f);
    module.bandwidth.SetValue(3.0f);
    module.freq_mapping = c.mapping;
    module.UpdateMIDIParameterRangesForFreqMapping();
    for (MIDIParameter const* p : {&module.frequency, &module.bandwidth}) {
        const float minimum = p == &module.frequency ? c.frequencyMinimum : c.bandwidthMinimum;
        EXPECT_EQ(p->Minimum(), minimum) << p->Name().String();
        EXPECT_EQ(p->Maximum(), c.maximum);
        EXPECT_EQ(p->FineStep(), c.fine);
        EXPECT_EQ(p->CoarseStep(), c.coarse);
        EXPECT_STREQ(p->DisplayFormat().String(), c.format);
        EXPECT_STREQ(p->Unit().String(), c.unit);
    }
    EXPECT_EQ(module.frequency.Value(), 6.0f) << "harmonic 6 becomes 6 Hz";
    EXPECT_EQ(module.bandwidth.Value(), 3.0f);
}

const FilterCCRangeCase kFilterCCRanges[] = {
    {"Hertz", FreqMappingHertz, 0.0f, 1.0f, 24000.0f, 0.1f, 1.0f, "%.Af", "Hz"},
    {"Harmonics", FreqMappingHarmonic, 0.0f, 1.0f, 200.0f, 0.1f, 1.0f, "%.1f", ""},
    // Any other mapping keeps the ranges of the harmonic mapping it had.
    {"OtherMappingChangesNothing", static_cast<FreqMapping>(1), 0.0f, 1.0f, 200.0f, 0.1f, 1.0f,
     "%.1f", ""},
};

INSTANTIATE_TEST_SUITE_P(Mappings, FilterCCRanges, testing::ValuesIn(kFilterCCRanges),
                         CaseName<FilterCCRangeCase>);

TEST(FilterCCSettings, ResetRestoresAFreshModule)
{
    FilterCC module;
    const std::vector<std::uint8_t> fresh = test_support::PresetBytes(module);
    EXPECT_EQ(module.freq_mapping, FreqMappingHarmonic);
    EXPECT_EQ(module.frequency.Maximum(), 200.0f);
    EXPECT_EQ(module.frequency.Value(), FilterCC::DefaultFrequency);
    EXPECT_EQ(module.bandwidth.Value(), FilterCC::DefaultBandwidth);
    EXPECT_EQ(module.curve.Value(), 0.2f);

    test_support::SeedRandom(3);
    module.Generate();
    module.filter_type = FilterCC::kBandReject;
    module.curve_type = CurveSinc;
    module.Reset();
    EXPECT_EQ(test_support::PresetBytes(module), fresh);
    EXPECT_EQ(module.frequency.Maximum(), 200.0f);
}

// --- Record -----------------------------------------------------------------

// A module away from every default: Hertz, band-pass, sinc, an assignment.
void ConfigureFilterCC(FilterCC& module)
{
    module.filter_type = FilterCC::kBandPass;
    module.freq_mapping = FreqMappingHertz;
    module.curve_type = CurveSinc;
    module.UpdateMIDIParameterRangesForFreqMapping();
    module.frequency.SetValue(1234.5f);
    module.bandwidth.SetValue(321.0f);
    module.curve.SetValue(0.75f);
    module.bandwidth.AddMIDIController(7, -1);
}

TEST(FilterCCRecord, RoundTripsByteForByte)
{
    test_support::ExpectRecordsRoundTripAfter<FilterCC>(ConfigureFilterCC);
}

TEST(FilterCCRecord, LayoutAndHertzRangesComeFromTheRecord)
{
    const std::vector<std::uint8_t> bytes =
        test_support::PresetBytesAfter<FilterCC>(ConfigureFilterCC);
    test_support::ExpectRecordStartsWith(bytes, {0x46696C43, 1, 2, 0, 2, 0, 0});
    EXPECT_EQ(test_support::ParameterRecordOffset(bytes, 0), 7 * sizeof(std::uint32_t));

    FilterCC module; // on harmonics
    ASSERT_EQ(test_support::ReadPreset(module, bytes), 0);
    EXPECT_EQ(module.frequency.Maximum(), 24000.0f);
    EXPECT_EQ(module.bandwidth.Maximum(), 24000.0f);
    EXPECT_EQ(module.frequency.Value(), 1234.5f);
    EXPECT_STREQ(module.frequency.Unit().String(), "Hz");
}

TEST(FilterCCRecord, DamagedOrHostileRecordsLeaveTheModuleUnchanged)
{
    const std::vector<std::uint8_t> good =
        test_support::PresetBytesAfter<FilterCC>(ConfigureFilterCC);
    FilterCC module;
    module.curve.SetValue(0.9f);
    test_support::ExpectChangedRecordsRefused(
        module, good,
        {
            {"filter type 4", 8, 4},
            {"mapping 1", 12, 1},
            {"negative mapping", 12, 0xFFFFFFFFu},
            {"curve type 4", 16, 4},
            // The second parameter's record gets another tag: the first one
            // was read already and must be given back.
            {"damaged bandwidth record", test_support::ParameterRecordOffset(good, 1), 0x12345678},
            // A hostile assignment count in the last parameter record.
            {"huge assignment count", test_support::ParameterRecordOffset(good, 2) + 8 + 6 + 4,
             0x7FFFFFFF},
        });
    EXPECT_EQ(module.curve.Value(), 0.9f);
}

// --- Generation and mutation ------------------------------------------------------

TEST(FilterCCGenerate, DrawsWithinTheDocumentedRangesOfTheDrawnMapping)
{
    test_support::DrawnFrequencies drawn;
    int types[4] = {};
    for (std::uint64_t seed = 1; seed <= 300; seed++) {
        FilterCC module; // harmonic ranges, as fresh modules have
        test_support::SeedRandom(seed);
        ASSERT_TRUE(module.Generate());
        ASSERT_GE(module.filter_type, 0);
        ASSERT_LE(module.filter_type, 3);
        types[module.filter_type]++;
        EXPECT_EQ(module.curve_type, CurveExponential);
        EXPECT_GE(module.curve.Value(), 0.0f);
        EXPECT_LE(module.curve.Value(), 1.0f);
        drawn.Check(module.freq_mapping, module.frequency, module.bandwidth);
    }
    drawn.ExpectShares();
    for (int count : types)
        EXPECT_GT(count, 40);
}

TEST(FilterCCGenerate, AndMutateRepeatFromTheSameSeed)
{
    test_support::ExpectGenerateAndMutateRepeat<FilterCC>(0.7f, 11);
}

TEST(FilterCCMutate, OptionsAreTheParametersAndTheFilterType)
{
    FilterCC module;
    test_support::ExpectMutateOptions(
        module, {{"Frequency", 1}, {"Bandwidth", 1}, {"Curve", 1}, {"Filter Type", 1}});
}

TEST(FilterCCMutate, MovesWithinHalfTheAmountOfTheRangeAndTheTypeOnlyFromHalf)
{
    struct Case {
        float amount;
        bool typeMayChange;
    };
    for (Case const c : {Case{0.4f, false}, Case{0.5f, true}, Case{1.0f, true}}) {
        int typeChanges = 0;
        for (std::uint64_t seed = 1; seed <= 100; seed++) {
            FilterCC module;
            module.filter_type = FilterCC::kHighPass;
            module.frequency.SetValue(100.0f);
            module.bandwidth.SetValue(50.0f);
            test_support::MutateOptions options;
            module.GetMutateOptions(options.list);
            test_support::SeedRandom(seed);
            module.Mutate(options.list, c.amount);
            const float half = 0.5f * c.amount * 200.0f;
            EXPECT_GE(module.frequency.Value(), std::max(0.0f, 100.0f - half));
            EXPECT_LE(module.frequency.Value(), std::min(200.0f, 100.0f + half));
            EXPECT_GE(module.bandwidth.Value(), 1.0f);
            EXPECT_LE(module.bandwidth.Value(), 50.0f + 0.5f * c.amount * 199.0f);
            EXPECT_GE(module.curve.Value(), 0.0f);
            EXPECT_LE(module.curve.Value(), 1.0f);
            ASSERT_GE(module.filter_type, 0);
            ASSERT_LE(module.filter_type, 3);
            typeChanges += module.filter_type != FilterCC::kHighPass;
        }
        if (c.typeMayChange)
            EXPECT_GT(typeChanges, 50) << c.amount;
        else
            EXPECT_EQ(typeChanges, 0) << c.amount;
    }
}

TEST(FilterCCMutate, DisabledOptionsStillApplyWithABarInTheirName)
{
    struct Case {
        char const* name;
        int enabled;
        bool moves;
    };
    for (Case const c :
         {Case{"Frequency", 0, false}, Case{"Frequency|", 0, true}, Case{"Frequency", 1, true}}) {
        FilterCC module;
        TList<ProcessorParameterMutateOption*> options;
        ProcessorParameterMutateOption option{c.name, 1, c.enabled};
        options.AddItem(&option);
        test_support::SeedRandom(5);
        module.Mutate(options, 1.0f);
        EXPECT_EQ(module.frequency.Value() != 6.0f, c.moves) << c.name << " " << c.enabled;
    }
}

TEST(FilterCCMutate, AmountsThatAreNotPositiveChangeNothing)
{
    for (float amount : {0.0f, -1.0f, NAN}) {
        FilterCC module;
        const std::vector<std::uint8_t> before = test_support::PresetBytes(module);
        test_support::MutateOptions options;
        module.GetMutateOptions(options.list);
        module.Mutate(options.list, amount);
        EXPECT_EQ(test_support::PresetBytes(module), before) << amount;
    }
}

} // namespace filter_cc_test
