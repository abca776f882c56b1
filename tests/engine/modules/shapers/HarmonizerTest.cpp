// The Harmonizer module: the frequencies of stretched partials pulled
// toward whole, half or quarter harmonics, measured in the rendered output
// of a sound manager playing a sawtooth through Inharmonicity (which
// stretches it) and the Harmonizer; its record in both versions, random
// generation and mutation, reset, and rendering without allocation.
//
// Expected frequencies: harmonic k, stretched to h = k sqrt(1 + 0.001 k^2),
// goes to n + (h - n)(1 - amount) with n the nearest whole harmonic, or the
// same on 2h or 4h, halved or quartered, for half and quarter harmonics.

#include "engine/modules/shapers/Harmonizer.h"
#include "engine/modules/shapers/Inharmonicity.h"
#include "tests/engine/modules/PartialShaperSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace
{

using test_support::CaseName;

// Pulled frequencies are multiples of this note's 110 Hz, so partial 8, pulled fully to 8.25, is
// expected at 907.5 Hz.
constexpr int kHarmonizedNote = 45; // 110 Hz
// Partial 8 is needed to tell half from whole snapping. At full pull the two give the same targets
// for partials 1 to 7, while 8.252 goes to 8 or to 8.5.
constexpr int kHarmonizedHarmonics = 8;

// The steady output of the stretched sawtooth through the Harmonizer after
// `setup`.
std::vector<float> Harmonized(std::function<void(Harmonizer&)> const& setup)
{
    // The stretch goes in first and the Harmonizer after it, because a plain sawtooth already lies
    // on whole harmonics and would leave nothing to pull.
    auto* stretch = new Inharmonicity();
    stretch->inharmonicity_amount.SetValue(4.0f); // B = 0.001
    test_support::FilterSound sound(stretch, kHarmonizedHarmonics);
    auto* module = new Harmonizer();
    // The settings are made before the module joins the sound and before the note starts, so the
    // whole note plays with them.
    setup(*module);
    // If the stretch was not inserted there is nothing to insert after, and the short circuit
    // skips the second insertion. In both failures the Harmonizer is still held here and is
    // released. After a successful insertion this function no longer releases it.
    if (!sound.inserted || !sound.sound->InsertProcessorAfter(module, stretch, nullptr)) {
        module->Release();
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and an empty vector returned. The caller's ASSERT_FALSE on an empty output then
        // ends the test.
        ADD_FAILURE() << "the Harmonizer did not join the sound";
        return {};
    }
    sound.NoteOn(kHarmonizedNote);
    return sound.RenderSteady();
}

// Works in multiples of the fundamental, not in Hz. Scaling by `snap` turns half or quarter
// harmonics into whole numbers, so one rounding serves the three choices. For h = 8.252, snap 1 at
// amount 0.5 gives 8.126, and snap 2 at amount 1 rounds 16.504 to 17 and gives 8.5.
double Pulled(double h, double amount, int snap)
{
    // A snap that is not one of the choices returns the stretched position unchanged, whatever the
    // amount. The case with snap 3 relies on this.
    if (snap != 1 && snap != 2 && snap != 4)
        return h;
    const double g = h * snap;
    const double n = std::floor(g + 0.5);
    return (n + (g - n) * (1.0 - amount)) / snap;
}

// `setup` works in the module's own units, an amount in percent, while `amount` and `snap` state
// what should be heard, with the amount as a fraction. Keeping them apart lets a case set 250
// percent and expect 1.0.
struct PullCase {
    std::string name;
    std::function<void(Harmonizer&)> setup;
    double amount;
    int snap;
};

class HarmonizerPull : public testing::TestWithParam<PullCase>
{
};

TEST_P(HarmonizerPull, MovesTheStretchedPartialsOfAPlayedNote)
{
    PullCase const& c = GetParam();
    const std::vector<float> out = Harmonized(c.setup);
    ASSERT_FALSE(out.empty());
    for (int k = 1; k <= kHarmonizedHarmonics; k++) {
        // The 0.001 here must stay in step with the amount of 4 set in Harmonized, since B = 10^(4
        // - 7). For k = 8 it gives 8 x sqrt(1.064) = 8.252.
        const double h = k * std::sqrt(1.0 + 0.001 * k * k);
        const double expected = test_support::NoteHz(kHarmonizedNote) * Pulled(h, c.amount, c.snap);
        // The tolerance has to stay narrow enough to separate a quarter snap from no pull. For
        // partial 8 these are 907.5 and 907.72 Hz, 0.22 Hz apart, against an allowance of about
        // 0.19 Hz.
        EXPECT_NEAR(test_support::PeakHz(out, expected, 12.0), expected, 0.1 + 1e-4 * expected)
            << "partial " << k;
    }
}

auto Set(float amount, int snap)
{
    // Both values are captured by copy, because the returned function is stored in kPulls and runs
    // long after Set has returned.
    return [amount, snap](Harmonizer& m) {
        m.harmonization.SetValue(amount);
        m.snap.SetInt32(snap);
    };
}

// The amount of 0 is paired with snap 4 and the snap of 3 with amount 100, so in each case only
// the one setting can be what stops the pull.
const PullCase kPulls[] = {
    // Partial 8 lies at 8.252: on 8, 8.5 and 8.25.
    {"AllTheWayToWholeHarmonics", Set(100.0f, 1), 1.0, 1},
    {"AllTheWayToHalfHarmonics", Set(100.0f, 2), 1.0, 2},
    {"AllTheWayToQuarterHarmonics", Set(100.0f, 4), 1.0, 4},
    {"TheDefaultsGoHalfWayToWholeHarmonics", [](Harmonizer&) {}, 0.5, 1},
    {"NoAmountMovesNothing", Set(0.0f, 4), 0.0, 4},
    {"AnAmountBeyondTheRangePlaysAtItsLimit", Set(250.0f, 2), 1.0, 2},
    {"ASnapOutsideTheChoicesMovesNothing", Set(100.0f, 3), 1.0, 3},
};

// The case names become part of the test names, which googletest requires to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pulls, HarmonizerPull, testing::ValuesIn(kPulls), CaseName<PullCase>);

TEST(HarmonizerSound, RenderingAllocatesNothingAfterWarmUp)
{
    auto* module = new Harmonizer();
    // The amount has a controller assigned while rendering is checked, so an assigned parameter is
    // covered and not just a fixed one.
    module->harmonization.AddMIDIController(1, -1);
    test_support::ExpectRenderingAllocatesNothing(module, kHarmonizedNote, kHarmonizedNote + 4);
}

// --- Record -----------------------------------------------------------------

void ConfigureHarmonizer(Harmonizer& module)
{
    // Each value differs from its default of 50 or whole harmonics, so a setting lost on the way
    // through a record shows up. 75.5 is exact in a float, which allows the plain equality checks
    // below.
    module.harmonization.SetValue(75.5f);
    module.snap.SetInt32(Harmonizer::kSnapQuarter);
    module.harmonization.AddMIDIController(74, -1);
}

TEST(HarmonizerRecord, RoundTripsByteForByte)
{
    test_support::ExpectRecordsRoundTripAfter<Harmonizer>(ConfigureHarmonizer);
}

TEST(HarmonizerRecord, HoldsTheAmountThenTheSnapAsADataRecord)
{
    const std::vector<std::uint8_t> bytes = test_support::RecordLaidOut<Harmonizer>(
        ConfigureHarmonizer, {0x48726D6E, 2, MIDIParameter::kRecordTag}, {"Amount"});
    // The last 12 bytes are three words: the magic, the data type and the value. The final 4 is
    // the quarter snap that ConfigureHarmonizer set, not a length.
    const std::vector<std::uint8_t> tail(bytes.end() - 12, bytes.end());
    test_support::ExpectRecordStartsWith(tail, {DataItem::kFlatMagic, DataItem::kDataInt32, 4});

    Harmonizer module;
    ASSERT_EQ(test_support::ReadPreset(module, bytes), 0);
    EXPECT_EQ(module.snap.Value(), Harmonizer::kSnapQuarter);
    EXPECT_EQ(module.harmonization.Value(), 75.5f);
}

TEST(HarmonizerRecord, AVersionOneRecordSnapsToWholeHarmonics)
{
    // A version one record is made from a current one by writing 1 into the version word at byte 4
    // and then cutting the 12 bytes of the snap off the end.
    std::vector<std::uint8_t> bytes = test_support::WithWord(
        test_support::PresetBytesAfter<Harmonizer>(ConfigureHarmonizer), 4, 1);
    bytes.resize(bytes.size() - 12); // no snap
    Harmonizer module;
    // Starting from half harmonics shows that the read itself sets whole harmonics. With the
    // default snap, a read that ignored the setting would pass as well.
    module.snap.SetInt32(Harmonizer::kSnapHalf);
    int position = 0;
    ASSERT_EQ(test_support::ReadPreset(module, bytes, &position), 0);
    // The reader must stop exactly at the end of the shortened record, without looking for a snap
    // that version one does not hold.
    EXPECT_EQ(position, static_cast<int>(bytes.size()));
    EXPECT_EQ(module.snap.Value(), Harmonizer::kSnapWhole);
    EXPECT_EQ(module.harmonization.Value(), 75.5f);
}

TEST(HarmonizerRecord, DamagedOrHostileRecordsLeaveTheModuleUnchanged)
{
    const std::vector<std::uint8_t> good =
        test_support::PresetBytesAfter<Harmonizer>(ConfigureHarmonizer);
    // The snap's words are addressed back from the end: value at end - 4, type at end - 8, magic
    // at end - 12. The amount record starts at byte 8, after the magic and version. Its assignment
    // count is at 8 + 8 + 7 + 4 = 27, where the 7 is "Amount" with its terminating zero, which
    // sizeof counts.
    const size_t end = good.size();
    Harmonizer module;
    // Half harmonics and 10 differ both from the defaults and from the record's quarter and 75.5,
    // so a reset or a partly applied record would both be noticed.
    module.snap.SetInt32(Harmonizer::kSnapHalf);
    module.harmonization.SetValue(10.0f);
    test_support::ExpectHostileRecordsRefused(
        module, good, {0, 3, 0xFFFFFFFFu},
        {
            {"snap 3", end - 4, 3},
            {"snap 0", end - 4, 0},
            {"negative snap", end - 4, 0xFFFFFFFCu},
            {"snap as a float", end - 8, DataItem::kDataFloat},
            {"no data record", end - 12, 0},
            {"damaged amount record", 8, 0},
            {"huge assignment count", 8 + 8 + sizeof "Amount" + 4, 0x40000000},
        });
    EXPECT_EQ(module.snap.Value(), Harmonizer::kSnapHalf);
    EXPECT_EQ(module.harmonization.Value(), 10.0f);
}

// --- Settings -----------------------------------------------------------------

TEST(HarmonizerSettings, ResetRestoresTheDefaultsAndKeepsAssignments)
{
    Harmonizer expected;
    // Needs the same assignment as ConfigureHarmonizer makes, because the final comparison covers
    // the whole preset and reset is expected to keep assignments.
    expected.harmonization.AddMIDIController(74, -1);
    // The defaults are checked as plain numbers too. Comparing two modules alone would still pass
    // if both took on a different default.
    EXPECT_EQ(expected.harmonization.Value(), 50.0f);
    EXPECT_EQ(expected.snap.Value(), Harmonizer::kSnapWhole);
    Harmonizer module;
    ConfigureHarmonizer(module);
    module.Reset();
    EXPECT_EQ(test_support::PresetBytes(module), test_support::PresetBytes(expected));
}

TEST(HarmonizerGenerate, DrawsTheAmountOverItsRangeAndKeepsTheSnap)
{
    // The snap starts at half harmonics, which is not the default, so the last function catches a
    // generation that draws it and also one that resets it.
    test_support::ExpectGeneratedOverRange<Harmonizer>(
        [](Harmonizer& m) { m.snap.SetInt32(Harmonizer::kSnapHalf); },
        [](Harmonizer const& m) { return m.harmonization.Value(); }, 0.0f, 100.0f, 50.0f,
        [](Harmonizer const& m) { EXPECT_EQ(m.snap.Value(), Harmonizer::kSnapHalf); });
}

TEST(HarmonizerMutate, MovesTheAmountWithinHalfTheAmountOfItsRangeAndNeverTheSnap)
{
    Harmonizer names;
    // The amount is the single option listed, which is why the snap is expected to stay at quarter
    // harmonics below.
    test_support::ExpectMutateOptions(names, {{"Amount", 1}});
    // 0.8: up to +-40 from the default 50.
    test_support::ExpectMutatedWithin<Harmonizer>(
        [](Harmonizer& m) { m.snap.SetInt32(Harmonizer::kSnapQuarter); }, 0.8f,
        [](Harmonizer const& m) { return m.harmonization.Value(); }, 50.0f, 10.0f, 90.0f,
        [](Harmonizer const& m) { EXPECT_EQ(m.snap.Value(), Harmonizer::kSnapQuarter); });
}

TEST(HarmonizerMutate, RepeatsFromTheSameSeed)
{
    test_support::ExpectGenerateAndMutateRepeat<Harmonizer>(0.3f, 23);
}

} // namespace
