// The Jitter&Shimmer CC module: its tables drawn within the set amounts,
// jitter and shimmer heard through a sound (amplitudes against a twin sound
// with the module muted, frequencies from zero crossings), per-partial
// phases and tables seen on a detached voice, rendering without
// allocation, its record, generation and mutation.

#include "engine/modules/modulators/Irregulator.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/shaping/LFO.h"
#include "tests/engine/modules/DuplicateRingSound.h"
#include "tests/engine/modules/TremoloVibratoSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;

// --- Tables -------------------------------------------------------------------------

struct TableCase {
    // Also becomes part of the test's name, so it may hold letters, digits and underscores but no
    // spaces.
    std::string name;
    float average, deviation, rate, rateDeviation;
    float low, high;         // every depth lies here
    float rateLow, rateHigh; // every rate lies here
    double zeros;            // share of depths of exactly 0 (within 0.05)
    double mean;             // of the depths, within 5 % of their span
};

// Adds nothing to the base class; it ties TableCase to the tests that take their numbers from it.
class IrregulatorTables : public testing::TestWithParam<TableCase>
{
};

TEST_P(IrregulatorTables, AreDrawnAroundTheAverageWithinTheDeviationAndTheRange)
{
    TableCase const& c = GetParam();
    Irregulator module;
    // A fixed seed makes the statistical checks below give the same answer on every run.
    test_support::SeedRandom(3);
    module.GenerateFrequencyArrays(c.average, c.deviation, c.rate, c.rateDeviation);
    // Shimmer has five times the range: the same draws scaled.
    module.GenerateAmplitudeArrays(5.0f * c.average, 5.0f * c.deviation, c.rate, c.rateDeviation);
    ASSERT_EQ(module.jitter_depths.CountItems(), Irregulator::kTableSize);
    ASSERT_EQ(module.shimmer_rates.CountItems(), Irregulator::kTableSize);
    int zeros = 0;
    double sum = 0.0;
    for (int i = 0; i < Irregulator::kTableSize; i++) {
        const float depth = module.jitter_depths[i];
        ASSERT_TRUE(depth >= c.low && depth <= c.high) << i << ": " << depth;
        // Scaling by five adds rounding error, hence the small margin that the jitter depths do
        // without.
        ASSERT_TRUE(module.shimmer_depths[i] >= 5.0f * c.low - 1e-3f &&
                    module.shimmer_depths[i] <= 5.0f * c.high + 1e-3f)
            << i;
        for (float rate : {module.jitter_rates[i], module.shimmer_rates[i]})
            ASSERT_TRUE(rate >= c.rateLow && rate <= c.rateHigh) << i << ": " << rate;
        // The comparison adds 1 for a depth of exactly 0, which is how a draw below the range ends
        // up after clamping.
        zeros += depth == 0.0f;
        sum += depth;
    }
    EXPECT_NEAR(double(zeros) / Irregulator::kTableSize, c.zeros, 0.05);
    // The margin is 5 % of the span. The extra 1e-6 matters when low equals high, as in the first
    // case, where the span alone would allow no rounding at all.
    EXPECT_NEAR(sum / Irregulator::kTableSize, c.mean, 0.05 * (c.high - c.low) + 1e-6);
    // The key remembers the arguments a table was built from, the average first and the rate
    // deviation last.
    EXPECT_EQ(module.jitter_key[0], c.average);
    EXPECT_EQ(module.jitter_key[3], c.rateDeviation);
}

// Draws spread evenly over average plus or minus deviation, then get clamped. For 1 and 5 that is
// -4 to 6: 4 / 10 of the depths become 0, and the mean is 6 * 6 / 2 / 10 = 1.8. For 20 and 20 it
// is 0 to 40: half are cut to 20 and the rest average 10, giving 15.
const TableCase kTables[] = {
    {"WithoutDeviationEveryDepthIsTheAverage", 3.0f, 0.0f, 3.0f, 0.0f, 3.0f, 3.0f, 3.0f, 3.0f, 0.0,
     3.0},
    {"SpreadAroundTheAverage", 10.0f, 4.0f, 3.0f, 1.0f, 6.0f, 14.0f, 2.0f, 4.0f, 0.0, 10.0},
    {"DepthsBelowZeroBecomeZero", 1.0f, 5.0f, 3.0f, 1.0f, 0.0f, 6.0f, 2.0f, 4.0f, 0.4, 1.8},
    {"RatesStayAboveTheRateMinimum", 3.0f, 1.0f, 0.1f, 5.0f, 2.0f, 4.0f, 0.1f, 5.1f, 0.0, 3.0},
    {"DepthsStayBelowTheMaximum", 20.0f, 20.0f, 10.0f, 10.0f, 0.0f, 20.0f, 0.1f, 10.0f, 0.0, 15.0},
};
INSTANTIATE_TEST_SUITE_P(Draws, IrregulatorTables, testing::ValuesIn(kTables), CaseName<TableCase>);

// --- Heard through a sound -------------------------------------------------------------

using test_support::ModulePair;
using test_support::ToneSound;

// One setting of the module and the bounds it must keep. The rates are not part of it, as the test
// fixes them at 2 Hz.
struct SoundCase {
    std::string name;
    float jitter, jitterDeviation, shimmer, shimmerDeviation;
    double ratioLow, ratioHigh; // the tone's amplitude over the dry one
    double hzLow, hzHigh;       // its frequency
    bool reaches;               // both ends are reached (within 5 %)
};

class IrregulatorSound : public testing::TestWithParam<SoundCase>
{
};

TEST_P(IrregulatorSound, FluctuatesWithinTheSetAmounts)
{
    SoundCase const& c = GetParam();
    ModulePair<Irregulator> pair;
    // Applied to both sounds of the pair, so they stay twins and their ratio shows the module's
    // effect alone.
    pair.Both([&c](ToneSound& s, Irregulator& m) {
        m.jitter.SetValue(c.jitter);
        m.jitter_deviation.SetValue(c.jitterDeviation);
        // At 2 Hz without rate deviation, one second of sound holds two full cycles, enough to
        // pass both extremes.
        m.jitter_rate.SetValue(2.0f);
        m.jitter_rate_deviation.SetValue(0.0f);
        m.shimmer.SetValue(c.shimmer);
        m.shimmer_deviation.SetValue(c.shimmerDeviation);
        m.shimmer_rate.SetValue(2.0f);
        m.shimmer_rate_deviation.SetValue(0.0f);
        s.NoteOn(69);
        s.Render(1.0);
    });
    const std::vector<double> ratio = pair.Ratio(440.0);
    // Leaves out the first five blocks, so the start of the tone does not count as an extreme. The
    // results are iterators into `ratio`, which must not change while they are in use.
    const auto [low, high] = std::minmax_element(ratio.begin() + 5, ratio.end());
    EXPECT_GE(*low, c.ratioLow - 0.01);
    EXPECT_LE(*high, c.ratioHigh + 0.01);
    std::vector<double> hz;
    // Crossings in the first 20 ms are left out for the same reason as the first blocks above.
    for (ToneSound::Crossing const& crossing : pair.on.Frequencies())
        if (crossing.time > 0.02)
            hz.push_back(crossing.hz);
    // minmax_element returns the end iterator for an empty range, and that must not be
    // dereferenced below.
    ASSERT_FALSE(hz.empty());
    const auto [slow, fast] = std::minmax_element(hz.begin(), hz.end());
    // Crossings of a tone whose amplitude moves are placed within 0.2 Hz.
    EXPECT_GE(*slow, c.hzLow - 0.2);
    EXPECT_LE(*fast, c.hzHigh + 0.2);
    // Staying in bounds would also hold for a module that does nothing, so these cases must come
    // near both ends. Full shimmer has to fall below 0 + 0.1 + 0.01 = 0.11 and rise above 1.89.
    // The fixed margins let a quantity with no span, such as the frequency there, pass as well.
    if (c.reaches) {
        EXPECT_LT(*low, c.ratioLow + 0.05 * (c.ratioHigh - c.ratioLow) + 0.01);
        EXPECT_GT(*high, c.ratioHigh - 0.05 * (c.ratioHigh - c.ratioLow) - 0.01);
        EXPECT_LT(*slow, c.hzLow + 0.05 * (c.hzHigh - c.hzLow) + 0.1);
        EXPECT_GT(*fast, c.hzHigh - 0.05 * (c.hzHigh - c.hzLow) - 0.1);
    }
}

// Shimmer is a percentage of the amplitude and jitter a distance in hertz. The defaults can reach
// 15 + 8 = 23 %, so 0.77 to 1.23, and 3 + 1 = 4 Hz, so 436 to 444. Whether a drawn depth gets that
// far depends on chance, so `reaches` is false.
const SoundCase kSounds[] = {
    {"NothingSetLeavesTheToneAlone", 0.0f, 0.0f, 0.0f, 0.0f, 1.0, 1.0, 440.0, 440.0, false},
    {"FullShimmerSwingsFromSilenceToDouble", 0.0f, 0.0f, 100.0f, 0.0f, 0.0, 2.0, 440.0, 440.0,
     true},
    {"JitterOfThreeHertz", 3.0f, 0.0f, 0.0f, 0.0f, 1.0, 1.0, 437.0, 443.0, true},
    {"DefaultsStayWithinAverageAndDeviation", 3.0f, 1.0f, 15.0f, 8.0f, 0.77, 1.23, 436.0, 444.0,
     false},
};
INSTANTIATE_TEST_SUITE_P(Amounts, IrregulatorSound, testing::ValuesIn(kSounds),
                         CaseName<SoundCase>);

TEST(IrregulatorSound, ShimmerFollowsItsRate)
{
    ModulePair<Irregulator> pair;
    pair.Both([](ToneSound& s, Irregulator& m) {
        // Jitter is off, so the tone stays at 440 Hz, where the ratio is measured, and its level
        // moves through shimmer alone.
        m.jitter.SetValue(0.0f);
        m.jitter_deviation.SetValue(0.0f);
        m.shimmer.SetValue(50.0f);
        m.shimmer_deviation.SetValue(0.0f);
        m.shimmer_rate.SetValue(4.0f);
        m.shimmer_rate_deviation.SetValue(0.0f);
        s.NoteOn(69);
        // Two seconds hold eight cycles at 4 Hz.
        s.Render(2.0);
    });
    const std::vector<double> ratio = pair.Ratio(440.0);
    // The ratio has one value per block, so for the spectrum its sampling rate is blocks per
    // second, not samples per second.
    const double blocksPerSecond = double(ToneSound::kRate) / ToneSound::kBlock;
    EXPECT_NEAR(test_support::SpectralPeakHz(std::vector<double>(ratio.begin() + 5, ratio.end()),
                                             blocksPerSecond),
                4.0, 0.1);
}

// --- One detached voice ------------------------------------------------------------------

// The module with one voice, and detached sets of partials rendered
// through it slice by slice.
struct DetachedVoice {
    DetachedVoice(int setCount, int partials) : sets(setCount, partials)
    {
        // The instance count comes first, as voice 0 has to exist before it can be started.
        module.SetMaximumInstanceCount(1);
        module.InitializeInstance(0);
        for (auto const& set : sets.owned) {
            // `before` runs parallel to sets.owned: one row per set, one value per partial.
            before.emplace_back();
            for (int i = 0; i < set->GetPartialCount(); i++)
                before.back().push_back(set->GetNextAmplitude(i));
        }
    }

    // The next amplitudes of every set after one slice, over what they were
    // before it; every slice starts from the same amplitudes.
    std::vector<std::vector<float>> SliceFactors()
    {
        // The module scales the amplitudes in place. Without putting them back, a slice would
        // start from the previous result and the factors would multiply up.
        for (size_t s = 0; s < sets.owned.size(); s++)
            for (int i = 0; i < sets.owned[s]->GetPartialCount(); i++)
                sets.owned[s]->SetNextAmplitude(i, before[s][size_t(i)]);
        sets.Render(module);
        std::vector<std::vector<float>> factors(sets.owned.size());
        // Dividing by the starting amplitude leaves the module's factor. The amplitudes must not
        // be zero: 0 / 0 is NaN, which is unequal even to itself and would break the comparisons
        // of whole results.
        for (size_t s = 0; s < sets.owned.size(); s++)
            for (int i = 0; i < sets.owned[s]->GetPartialCount(); i++)
                factors[s].push_back(sets.owned[s]->GetNextAmplitude(i) / before[s][size_t(i)]);
        return factors;
    }

    Irregulator module;
    test_support::DetachedSets sets;
    std::vector<std::vector<float>> before;
};

TEST(IrregulatorVoice, EverySetRestartsItsPhasesWhenTheVoiceStarts)
{
    DetachedVoice voice(2, 10);
    // The first slice after the start serves as the reference. The second must differ, or the
    // later equality would prove nothing about a restart.
    const auto first = voice.SliceFactors();
    EXPECT_NE(voice.SliceFactors(), first) << "the phases run on";
    // Exact equality after the restart also requires the tables to be kept, as newly drawn depths
    // and rates would change the factors.
    voice.module.InitializeInstance(0);
    EXPECT_EQ(voice.SliceFactors(), first) << "both sets start again from 0";
}

TEST(IrregulatorVoice, PartialsBeyondTheTablesTakeItsLastEntry)
{
    // 1200 partials reach past index 999, the last table entry that has a partial of its own.
    DetachedVoice voice(1, 1200);
    const auto factors = voice.SliceFactors()[0];
    // The factors come from dividing different amplitudes, so they may differ in the last bits.
    // EXPECT_FLOAT_EQ allows for that.
    for (int i : {1000, 1100, 1199})
        EXPECT_FLOAT_EQ(factors[size_t(i)], factors[999]) << i;
    // Guards against an empty success: if all partials had the same factor, the comparisons above
    // would pass without any table being used.
    EXPECT_NE(std::count(factors.begin(), factors.begin() + 999, factors[999]), 999);
}

TEST(IrregulatorRendering, AllocatesNothingEvenWhenVoicesRebuildTheTables)
{
    auto* module = new Irregulator();
    // Two notes give two jitter values: each render rebuilds the tables.
    (void)module->jitter.AddMIDIController(kControllerNoteNumber, -1);
    test_support::ExpectRenderingAllocatesNothing(module, 60, 67);
    // The empty function leaves the module at its defaults. This check concerns the first slices
    // of a voice, where some allocation is expected and the sound without the module sets the
    // limit.
    test_support::ExpectFirstSlicesAllocateNoMoreThanWithoutTheModule<Irregulator>(
        [](Irregulator&) {});
}

// --- Record ---------------------------------------------------------------------------

void ConfigureIrregulator(Irregulator& m)
{
    // Moves values off their defaults, such as 3 for jitter and 15 for shimmer, and adds an
    // assignment, so that a field lost on the way would show.
    m.jitter.SetValue(7.5f);
    m.jitter_rate_deviation.SetValue(2.5f);
    m.shimmer.SetValue(33.0f);
    m.shimmer_rate.SetValue(0.4f);
    m.lfo_shape.SetInt32(kLFORandomSine2);
    (void)m.shimmer.AddMIDIController(74, -1);
}

TEST(IrregulatorRecord, RoundTripsByteForByteWithItsLayout)
{
    Irregulator configured;
    ConfigureIrregulator(configured);
    test_support::ExpectRecordsRoundTrip(configured);
    const std::vector<std::uint8_t> bytes = test_support::PresetBytes(configured);
    // The six words fill bytes 0 to 23: the item type is at 12, the shape at 16 and the parameter
    // count 8 at 20. The tests below change the record at these offsets.
    test_support::ExpectRecordStartsWith(bytes,
                                         {Irregulator::kPresetTag, 1, 0x44617461u /* 'Data' */,
                                          DataItem::kDataInt32, std::uint32_t(kLFORandomSine2), 8});
    EXPECT_EQ(test_support::ParameterRecordOffset(bytes, 0), 24u);
}

TEST(IrregulatorRecord, ReadingRebuildsTheTablesAndIgnoresTheStoredCount)
{
    Irregulator written;
    ConfigureIrregulator(written);
    // Clears the stored parameter count. The values checked further down must arrive all the same,
    // so reading does not depend on it.
    const std::vector<std::uint8_t> bytes =
        test_support::WithWord(test_support::PresetBytes(written), 20, 0);
    Irregulator module;
    // Fills both keys with 1, so that the -1 found after reading can be put down to the read and
    // not to the state of a new module.
    module.GenerateFrequencyArrays(1.0f, 1.0f, 1.0f, 1.0f);
    module.GenerateAmplitudeArrays(1.0f, 1.0f, 1.0f, 1.0f);
    ASSERT_EQ(test_support::ReadPreset(module, bytes), 0);
    EXPECT_EQ(module.jitter.Value(), 7.5f);
    EXPECT_EQ(module.shimmer_rate.Value(), 0.4f);
    // -1 in the key marks the table as due for a rebuild, so depths drawn for the old settings are
    // not used with the new ones.
    EXPECT_EQ(module.jitter_key[0], -1.0f);
    EXPECT_EQ(module.shimmer_key[0], -1.0f);
}

TEST(IrregulatorRecord, DamagedOrHostileRecordsLeaveTheModuleUnchanged)
{
    Irregulator module;
    ConfigureIrregulator(module);
    // The record comes from a default module while the target is configured, so a value taken over
    // from a refused record would be noticed.
    const std::vector<std::uint8_t> good = test_support::PresetBytes(Irregulator());
    // Parameter 7 is the last of eight. When it fails, the seven before it have been read whole,
    // so this entry checks that they are undone too.
    test_support::ExpectChangedRecordsRefused(
        module, good,
        {{"shape 3, not offered", 16, 3u},
         {"shape -1", 16, 0xFFFFFFFFu},
         {"a float item", 12, DataItem::kDataFloat},
         {"a damaged first parameter", 24, 0u},
         {"a damaged last parameter", test_support::ParameterRecordOffset(good, 7), 0u}});
}

// The queue record of the fuzz corpus (fuzz/engine/graph/corpus/
// make_jitter_duplicate_ring_seeds.py), written from the published layout:
// read as it says, and written back byte for byte.
TEST(IrregulatorRecord, TheFuzzSeedReadsAsItsLayoutSaysAndWritesTheSameBytes)
{
    const std::string path = std::string(VAXO_SOURCE_DIR) +
                             "/fuzz/engine/graph/corpus/ProcessorQueueFuzz/jitter_shimmer.queu";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    ProcessorQueue queue;
    ASSERT_EQ(queue.Unflatten(buffer), 0);
    // The cast gives null for a processor of another class, so it is asserted before use.
    auto* module = dynamic_cast<Irregulator*>(queue.processors.ItemAt(0));
    ASSERT_NE(module, nullptr);
    // These values are fixed by the seed file. A change to them or to the record layout needs a
    // matching change there.
    EXPECT_EQ(module->lfo_shape.Value(), kLFORandomSine2);
    EXPECT_EQ(module->jitter.Value(), 5.0f);
    EXPECT_EQ(module->jitter.CountMIDIControllers(), 1);
    EXPECT_EQ(module->shimmer_rate_deviation.Value(), 0.5f);
    PBuffer written;
    queue.Flatten(written);
    // Position() is the end of what Flatten wrote, so the comparison covers the length as well as
    // the content.
    EXPECT_EQ(std::vector<std::uint8_t>(written.Data(), written.Data() + written.Position()),
              bytes);
}

// --- Generation, mutation and reset ----------------------------------------------------

TEST(IrregulatorGenerate, DrawsWithinTheDocumentedRangesAndRepeatsFromASeed)
{
    test_support::ExpectGenerateAndMutateRepeat<Irregulator>(1.0f, 21);
    // Indexed directly by shape, so the shape values must stay between 0 and 9.
    int shapes[10] = {};
    for (std::uint64_t seed = 1; seed <= 300; seed++) {
        Irregulator module;
        test_support::SeedRandom(seed);
        EXPECT_TRUE(module.Generate());
        for (MIDIParameter const* p :
             {&module.jitter, &module.jitter_deviation, &module.jitter_rate,
              &module.jitter_rate_deviation, &module.shimmer, &module.shimmer_deviation,
              &module.shimmer_rate, &module.shimmer_rate_deviation})
            EXPECT_TRUE(p->Value() >= p->Minimum() && p->Value() <= p->Maximum())
                << p->Name().String();
        // Tighter than the parameter's own range, which extends to at least 100: generated shimmer
        // stays moderate.
        EXPECT_LE(module.shimmer.Value(), 40.0f);
        EXPECT_LE(module.shimmer_deviation.Value(), 40.0f);
        shapes[module.lfo_shape.Value()]++;
    }
    // An even choice among three shapes gives about 100 each in 300 draws. The limit of 60 is well
    // below that, yet would reveal a shape that is rarely chosen. The sum then shows that no
    // fourth shape occurs.
    EXPECT_GT(shapes[kLFOSine], 60);
    EXPECT_GT(shapes[kLFORandomSine1], 60);
    EXPECT_GT(shapes[kLFORandomSine2], 60);
    EXPECT_EQ(shapes[kLFOSine] + shapes[kLFORandomSine1] + shapes[kLFORandomSine2], 300);
}

TEST(IrregulatorMutate, TheShapeChangesOnlyWhenEnabledAndFromHalf)
{
    Irregulator fresh;
    test_support::ExpectMutateOptions(fresh, {{"Jitter", 1},
                                              {"Jitter Deviation", 1},
                                              {"Jitter Rate", 1},
                                              {"Jitter Rate Deviation", 1},
                                              {"Shimmer", 1},
                                              {"Shimmer Deviation", 1},
                                              {"Shimmer Rate", 1},
                                              {"Shimmer Rate Deviation", 1},
                                              {"LFO Shape", 0}});
    int changed = 0;
    for (std::uint64_t seed = 1; seed <= 60; seed++) {
        // 0.49 lies just under the amount of 0.5 from which the shape may change, and 1 is the
        // full amount.
        for (float amount : {0.49f, 1.0f}) {
            Irregulator module;
            module.lfo_shape.SetInt32(kLFORandomSine1);
            test_support::SeedRandom(seed);
            test_support::MutateOptions options;
            module.GetMutateOptions(options.list);
            module.Mutate(options.list, amount);
            EXPECT_EQ(module.lfo_shape.Value(), kLFORandomSine1) << "option 9 starts disabled";
            // Index 8 is the ninth option, LFO Shape. The second Mutate continues on the same
            // module and the same random sequence.
            options.list.ItemAt(8)->enabled = 1;
            module.Mutate(options.list, amount);
            if (amount < 0.5f)
                EXPECT_EQ(module.lfo_shape.Value(), kLFORandomSine1);
            else
                changed += module.lfo_shape.Value() != kLFORandomSine1;
            // Jitter starts at 3 and has been mutated twice by now, each time by at most 0.5 *
            // amount * 20. At 0.49 that is 4.9 per call, so 9.8 in total.
            EXPECT_LE(std::fabs(module.jitter.Value() - 3.0f), 2.0f * 0.5f * amount * 20.0f);
        }
    }
    // Counts the runs at full amount, at most 60. Some of them may draw the shape already set, so
    // a change is not required of each.
    EXPECT_GT(changed, 20);
}

TEST(IrregulatorSettings, ResetRestoresAFreshModuleAndForcesARebuild)
{
    Irregulator module;
    ConfigureIrregulator(module);
    module.GenerateFrequencyArrays(1.0f, 1.0f, 1.0f, 1.0f);
    module.Reset();
    // Reset restores the values but keeps the assignments, unlike the timeline filters, which drop
    // theirs. The remaining one is removed before the comparison, since it would be part of the
    // record.
    EXPECT_EQ(module.shimmer.CountMIDIControllers(), 1);
    module.shimmer.ResetMIDIControllers();
    EXPECT_EQ(test_support::PresetBytes(module), test_support::PresetBytes(Irregulator()));
    // The key held 1 before the reset. Without this mark the tables built for the old settings
    // could pass as current.
    EXPECT_EQ(module.jitter_key[0], -1.0f);
}

} // namespace
