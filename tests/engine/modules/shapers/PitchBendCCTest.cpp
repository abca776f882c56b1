// The Pitch Bend CC module: the pitch of a note played through it (the
// frequency of a sine measured in the rendered output of the sound
// manager), its record, its mutation (it draws nothing), reset, and
// rendering without allocation.

#include "engine/modules/shapers/PitchBendCC.h"
#include "tests/engine/modules/PartialShaperSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

using test_support::CaseName;

constexpr int kNote = 57; // 220 Hz

// The range is in semitones and the bend in percent of it, so the ratio is 2^(range x bend / 100 /
// 12). A range of 24 with a bend of -50 gives -12 semitones and a ratio of 0.5.
struct BendCase {
    std::string name;
    float range;
    float bend;
    double ratio; // of the bent frequency to the played one
};

class PitchBendCCPitch : public testing::TestWithParam<BendCase>
{
};

TEST_P(PitchBendCCPitch, BendsThePlayedNote)
{
    BendCase const& c = GetParam();
    const auto setup = [&c](PitchBendCC& m) {
        m.pitch_bend_range.SetValue(c.range);
        m.pitch_bend.SetValue(c.bend);
    };
    // The unbent note is rendered and measured first, with the last argument true. The ratio is
    // then taken between two measurements, so an error common to both cancels out.
    const double played = test_support::PeakHz(
        test_support::SteadyOutput<PitchBendCC>(setup, kNote, 1, true), 220.0, 10.0);
    // The peak is looked for around the frequency the bend should give, which reaches 3520 Hz for
    // a ratio of 16. A single harmonic is played, so no other partial can be mistaken for it.
    const double bent = test_support::PeakHz(
        test_support::SteadyOutput<PitchBendCC>(setup, kNote, 1, false), played * c.ratio, 10.0);
    // The tolerance is relative, about a sixth of a cent at every pitch. The smallest bend in the
    // table, 0.12 semitones, changes the frequency by 0.7 percent, some 70 times as much.
    EXPECT_NEAR(bent / played, c.ratio, 1e-4 * c.ratio);
}

// A range of 60 with a bend of 300 expects the same 16 as 48 with 100, because both values play at
// their limits.
const BendCase kBends[] = {
    {"AFullBendRaisesByTheRange", 2.0f, 100.0f, std::exp2(2.0 / 12.0)},
    {"HalfABendDownOverTwoOctavesLowersAnOctave", 24.0f, -50.0f, 0.5},
    {"TheWidestRangeBendsFourOctaves", 48.0f, 100.0f, 16.0},
    {"ARangeOfZeroBendsNothing", 0.0f, 100.0f, 1.0},
    {"ValuesBeyondTheRangesPlayAtTheirLimits", 60.0f, 300.0f, 16.0},
    {"ASmallBendMovesByItsShareOfTheRange", 12.0f, 1.0f, std::exp2(0.12 / 12.0)},
};

INSTANTIATE_TEST_SUITE_P(Bends, PitchBendCCPitch, testing::ValuesIn(kBends), CaseName<BendCase>);

TEST(PitchBendCCSound, WithoutABendTheOutputIsUntouched)
{
    // The bend stays at its default of 0 while the range is moved off its default, so the range
    // alone must have no effect. The outputs are compared sample for sample with no tolerance, so
    // even a rounding difference would fail.
    const auto setup = [](PitchBendCC& m) { m.pitch_bend_range.SetValue(12.0f); };
    EXPECT_EQ(test_support::SteadyOutput<PitchBendCC>(setup, kNote, 8, false),
              test_support::SteadyOutput<PitchBendCC>(setup, kNote, 8, true));
}

TEST(PitchBendCCSound, RenderingAllocatesNothingAfterWarmUp)
{
    auto* module = new PitchBendCC();
    // With no bend the module leaves the output untouched, so a bend of 50 is set to have
    // rendering checked while the module has work to do.
    module->pitch_bend.SetValue(50.0f);
    module->pitch_bend.AddMIDIController(1, -1);
    test_support::ExpectRenderingAllocatesNothing(module, kNote, kNote + 4);
}

// --- Record -----------------------------------------------------------------

void ConfigurePitchBendCC(PitchBendCC& module)
{
    // Both values differ from the defaults of 2 and 0, and -33.5 is exact in a float. Only the
    // bend has a controller, so the two parameter records differ in content.
    module.pitch_bend_range.SetValue(7.0f);
    module.pitch_bend.SetValue(-33.5f);
    module.pitch_bend.AddMIDIController(1, -1);
}

TEST(PitchBendCCRecord, RoundTripsByteForByte)
{
    test_support::ExpectRecordsRoundTripAfter<PitchBendCC>(ConfigurePitchBendCC);
}

TEST(PitchBendCCRecord, HoldsTheRangeThenTheBend)
{
    // Two parameter records follow the magic and version directly, and the names fix their order:
    // the range first, then the bend.
    const std::vector<std::uint8_t> bytes = test_support::RecordLaidOut<PitchBendCC>(
        ConfigurePitchBendCC, {0x50426E64, 1, MIDIParameter::kRecordTag},
        {"Pitch Bend Range", "Pitch Bend"});
    PitchBendCC module;
    ASSERT_EQ(test_support::ReadPreset(module, bytes), 0);
    EXPECT_EQ(module.pitch_bend_range.Value(), 7.0f);
    EXPECT_EQ(module.pitch_bend.Value(), -33.5f);
}

TEST(PitchBendCCRecord, DamagedOrHostileRecordsLeaveTheModuleUnchanged)
{
    // The bend record follows another record that holds a name and assignments, so its offset is
    // looked up with index 1 instead of being written as a number. The assignment count lies 8 +
    // 11 + 4 = 23 bytes into it, with 11 the size of "Pitch Bend" and its terminating zero.
    const std::vector<std::uint8_t> good =
        test_support::PresetBytesAfter<PitchBendCC>(ConfigurePitchBendCC);
    PitchBendCC module;
    // 12 is neither the default 0 nor the record's -33.5, so a reset and a partly read record
    // would both be seen.
    module.pitch_bend.SetValue(12.0f);
    test_support::ExpectHostileRecordsRefused(
        module, good, {0, 2, 0xFFFFFFFFu},
        {
            {"damaged bend record", test_support::ParameterRecordOffset(good, 1), 0},
            {"huge assignment count",
             test_support::ParameterRecordOffset(good, 1) + 8 + sizeof "Pitch Bend" + 4,
             0x40000000},
        });
    EXPECT_EQ(module.pitch_bend.Value(), 12.0f);
}

// --- Settings -----------------------------------------------------------------

TEST(PitchBendCCSettings, ResetRestoresTheDefaultsAndKeepsAssignments)
{
    PitchBendCC expected;
    // The same assignment as in ConfigurePitchBendCC, so that the presets match only if reset
    // keeps it.
    expected.pitch_bend.AddMIDIController(1, -1);
    PitchBendCC module;
    ConfigurePitchBendCC(module);
    module.Reset();
    EXPECT_EQ(module.pitch_bend_range.Value(), 2.0f);
    EXPECT_EQ(module.pitch_bend.Value(), 0.0f);
    EXPECT_EQ(test_support::PresetBytes(module), test_support::PresetBytes(expected));
}

TEST(PitchBendCCGenerate, DrawsNothing)
{
    PitchBendCC module;
    ConfigurePitchBendCC(module);
    // The preset is taken from a configured module, so settings falling back to their defaults
    // would be noticed as well as drawn ones.
    const std::vector<std::uint8_t> before = test_support::PresetBytes(module);
    test_support::SeedRandom(3);
    EXPECT_FALSE(module.Generate());
    EXPECT_EQ(test_support::PresetBytes(module), before);
}

TEST(PitchBendCCMutate, MovesOnlyOptionsTakingEffectWithinHalfTheAmountOfTheirRange)
{
    PitchBendCC names;
    // Both options are listed as disabled, unlike those of the other shapers, so mutation leaves
    // the pitch alone until an option is enabled.
    test_support::ExpectMutateOptions(names, {{"Pitch Bend Range", 0}, {"Pitch Bend", 0}});

    struct Case {
        char const* name;
        std::int32_t enabled;
        bool moves;
    };
    const float amount = 0.2f;
    // An option takes effect when it is enabled or when its name ends in a bar, as the third case
    // shows with `enabled` at 0. The number and not the name picks the parameter: "Pitch Bend"
    // with number 1 is expected to move the range.
    for (Case const c : {Case{"Pitch Bend", 0, false}, Case{"Pitch Bend", 1, true},
                         Case{"Pitch Bend|", 0, true}}) {
        for (std::int32_t number : {1, 2}) {
            bool moved = false;
            for (std::uint64_t seed = 1; seed <= 20; seed++) {
                PitchBendCC module;
                // The range starts in the middle of its scale, at 24 of 48, so a move of this size
                // has room in both directions.
                module.pitch_bend_range.SetValue(24.0f);
                MIDIParameter* parameters[] = {&module.pitch_bend_range, &module.pitch_bend};
                const float before[] = {24.0f, 0.0f};
                ProcessorParameterMutateOption option{c.name, number, c.enabled};
                TList<ProcessorParameterMutateOption*> one;
                one.AddItem(&option);
                test_support::SeedRandom(seed);
                module.Mutate(one, amount);
                for (int i = 0; i < 2; i++) {
                    MIDIParameter const& p = *parameters[i];
                    // Option numbers count from 1 and the array from 0. The parameter that was not
                    // chosen, or both when the option has no effect, must keep its exact value.
                    if (!c.moves || i != number - 1) {
                        EXPECT_EQ(p.Value(), before[i]) << c.name << " option " << number;
                        continue;
                    }
                    // The limit is taken from the parameter's own span. At an amount of 0.2, a
                    // span of 48 allows 4.8 either way.
                    const float half = 0.5f * amount * (p.Maximum() - p.Minimum());
                    moved |= p.Value() != before[i];
                    EXPECT_GE(p.Value(), before[i] - half);
                    EXPECT_LE(p.Value(), before[i] + half);
                }
            }
            EXPECT_EQ(moved, c.moves) << c.name << " option " << number;
        }
    }
}

TEST(PitchBendCCMutate, RepeatsFromTheSameSeedWithItsOptionsEnabled)
{
    const auto run = [](std::uint64_t seed) {
        // Each run builds a fresh module and option list, so the seed is the only thing that
        // differs between runs.
        PitchBendCC module;
        test_support::MutateOptions options;
        module.GetMutateOptions(options.list);
        for (ProcessorParameterMutateOption* option : options.list) {
            // The options come disabled, and without this step Mutate would change nothing, making
            // the results for seeds 9 and 10 equal.
            if (option != nullptr)
                option->enabled = 1;
        }
        test_support::SeedRandom(seed);
        module.Mutate(options.list, 0.4f);
        return test_support::PresetBytes(module);
    };
    EXPECT_EQ(run(9), run(9));
    // Guards the check above, which would also pass if mutation did nothing at all.
    EXPECT_NE(run(9), run(10));
}

} // namespace
