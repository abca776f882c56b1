// The Inharmonicity module: the frequencies of the partials of a sawtooth
// played through the sound manager (each partial's frequency measured in
// the rendered output), its record, random generation and mutation, reset,
// and rendering without allocation.
//
// Expected frequencies follow the stiff string: harmonic k of the note at
// k sqrt(1 + B k^2), with B = 10^(amount - 7), or with the piano flag
// B = e^(2.54 ln(F) - 24.6) for the note's frequency F.

#include "engine/modules/shapers/Inharmonicity.h"
#include "tests/engine/modules/PartialShaperSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace
{

using test_support::CaseName;

// `coefficient` is the B expected of the module, written out for each case and not worked out from
// `setup`. A case can therefore set an amount beyond the range and expect the B of the limit.
struct StretchCase {
    std::string name;
    int note;
    std::function<void(Inharmonicity&)> setup;
    double coefficient;
};

class InharmonicityStretch : public testing::TestWithParam<StretchCase>
{
};

TEST_P(InharmonicityStretch, MovesEachPartialOfAPlayedNote)
{
    StretchCase const& c = GetParam();
    constexpr int kHarmonics = 8;
    // The module is played alone here, and its final argument is false so that the stretch is in
    // effect. Eight harmonics are asked for, the same number the loop measures.
    const std::vector<float> out =
        test_support::SteadyOutput<Inharmonicity>(c.setup, c.note, kHarmonics, false);
    const double base = test_support::NoteHz(c.note);
    for (int k = 1; k <= kHarmonics; k++) {
        // For the largest amount, B = 0.001 puts partial 8 of the 110 Hz note at 110 x 8 x
        // sqrt(1.064), about 907.7 Hz instead of 880.
        const double expected = base * k * std::sqrt(1.0 + c.coefficient * k * k);
        // The allowance is about 0.19 Hz at 880 Hz. For B = 1e-7 partial 8 moves by only about
        // 0.003 Hz, so that case checks that the partials stay where they were.
        EXPECT_NEAR(test_support::PeakHz(out, expected, 12.0), expected, 0.1 + 1e-4 * expected)
            << "partial " << k;
    }
}

// Higher notes get a larger coefficient. Note 81 at 880 Hz gives about 6.2e-4 and note 57 at 220
// Hz about 1.8e-5, so the two piano cases show that B follows the note.
double PianoCoefficient(int note)
{
    return std::exp(2.54 * std::log(test_support::NoteHz(note)) - 24.6);
}

// One step of the amount is a factor of ten in B, so 2.5 stands for 10^-4.5, about 3.2e-5. An
// amount of 9 is expected to play like 4, the upper limit.
const StretchCase kStretches[] = {
    // Partial 10 would move up by sqrt(1.1); partial 8 by sqrt(1.064).
    {"TheLargestAmount", 45, [](Inharmonicity& m) { m.inharmonicity_amount.SetValue(4.0f); }, 1e-3},
    {"AMiddleAmount", 45, [](Inharmonicity& m) { m.inharmonicity_amount.SetValue(2.5f); },
     std::pow(10.0, -4.5)},
    // B = 1e-7 moves partial 10 by a factor of about 1.000005.
    {"TheSmallestAmountKeepsTheHarmonics", 45,
     [](Inharmonicity& m) { m.inharmonicity_amount.SetValue(0.0f); }, 1e-7},
    {"AnAmountBeyondTheRangePlaysAtItsLimit", 45,
     [](Inharmonicity& m) { m.inharmonicity_amount.SetValue(9.0f); }, 1e-3},
    // The piano's coefficient follows the note and ignores the amount.
    {"ThePianoAtA5", 81,
     [](Inharmonicity& m) {
         // The amount of 4 would give B = 0.001 if it were used. With the piano flag, about 6.2e-4
         // is expected instead, which puts partial 8 some 80 Hz lower, far outside the tolerance.
         m.piano = 1;
         m.inharmonicity_amount.SetValue(4.0f);
     },
     PianoCoefficient(81)},
    {"ThePianoAtA3", 57, [](Inharmonicity& m) { m.piano = 1; }, PianoCoefficient(57)},
};

INSTANTIATE_TEST_SUITE_P(Stretches, InharmonicityStretch, testing::ValuesIn(kStretches),
                         CaseName<StretchCase>);

TEST(InharmonicitySound, RenderingAllocatesNothingAfterWarmUp)
{
    auto* module = new Inharmonicity();
    // As in the Harmonizer's test, the parameter has a controller assigned, so rendering is
    // checked with an assignment in place.
    module->inharmonicity_amount.AddMIDIController(1, -1);
    test_support::ExpectRenderingAllocatesNothing(module, 45, 49);
}

// --- Record -----------------------------------------------------------------

void ConfigureInharmonicity(Inharmonicity& module)
{
    // The flag and the amount both differ from their defaults of 0 and 3, so neither can seem to
    // survive a record by chance.
    module.piano = 1;
    module.inharmonicity_amount.SetValue(1.75f);
    module.inharmonicity_amount.AddMIDIController(74, -1);
}

TEST(InharmonicityRecord, RoundTripsByteForByte)
{
    test_support::ExpectRecordsRoundTripAfter<Inharmonicity>(ConfigureInharmonicity);
}

TEST(InharmonicityRecord, HoldsThePianoFlagThenTheAmount)
{
    // After the magic and the version 1 comes the flag, the second 1, at byte 8. The amount's
    // parameter record follows at byte 12. The damaged records below use these offsets.
    const std::vector<std::uint8_t> bytes = test_support::RecordLaidOut<Inharmonicity>(
        ConfigureInharmonicity, {0x496E4861, 1, 1, MIDIParameter::kRecordTag}, {"Inharmonicity"});
    Inharmonicity module;
    ASSERT_EQ(test_support::ReadPreset(module, bytes), 0);
    EXPECT_EQ(module.piano, 1);
    EXPECT_EQ(module.inharmonicity_amount.Value(), 1.75f);
}

TEST(InharmonicityRecord, DamagedOrHostileRecordsLeaveTheModuleUnchanged)
{
    // The flag at byte 8 accepts 0 and 1, so 2 is refused, and so is 0x80000000, which is negative
    // as a signed word. The assignment count is at 12 + 8 + 14 + 4 = 38, with 14 the size of
    // "Inharmonicity" including its terminating zero.
    const std::vector<std::uint8_t> good =
        test_support::PresetBytesAfter<Inharmonicity>(ConfigureInharmonicity);
    Inharmonicity module;
    module.inharmonicity_amount.SetValue(0.5f);
    test_support::ExpectHostileRecordsRefused(
        module, good, {0, 2, 0xFFFFFFFFu},
        {
            {"piano flag 2", 8, 2},
            {"negative piano flag", 8, 0x80000000u},
            {"damaged amount record", 12, 0},
            {"huge assignment count", 12 + 8 + sizeof "Inharmonicity" + 4, 0x40000000},
        });
    // The good record carries a flag of 1. The flag must still be 0 even after records whose
    // damage lies behind it, so a reader may not store the flag before the rest has been accepted.
    EXPECT_EQ(module.piano, 0);
    EXPECT_EQ(module.inharmonicity_amount.Value(), 0.5f);
}

// --- Settings -----------------------------------------------------------------

TEST(InharmonicitySettings, ResetRestoresTheDefaultsAndKeepsAssignments)
{
    Inharmonicity expected;
    // Matches the assignment made in ConfigureInharmonicity, which reset must leave in place for
    // the presets to be equal.
    expected.inharmonicity_amount.AddMIDIController(74, -1);
    EXPECT_EQ(expected.piano, 0);
    EXPECT_EQ(expected.inharmonicity_amount.Value(), 3.0f);
    Inharmonicity module;
    ConfigureInharmonicity(module);
    module.Reset();
    EXPECT_EQ(test_support::PresetBytes(module), test_support::PresetBytes(expected));
}

TEST(InharmonicityGenerate, DrawsThePianoFlagAtEvenOddsAndAmountsOverTheRange)
{
    // Sums the flags over the generated modules. The limits below lie 40 either side of 150, which
    // leaves room for chance around even odds.
    int pianos = 0;
    test_support::ExpectGeneratedOverRange<Inharmonicity>(
        [](Inharmonicity&) {},
        [](Inharmonicity const& m) { return m.inharmonicity_amount.Value(); }, 0.0f, 4.0f, 2.0f,
        [&pianos](Inharmonicity const& m) {
            // Checked before adding, because a flag other than 0 or 1 would distort the sum. The
            // assertion leaves only this function, not the test.
            ASSERT_TRUE(m.piano == 0 || m.piano == 1);
            pianos += m.piano;
        });
    EXPECT_GT(pianos, 110);
    EXPECT_LT(pianos, 190);
}

TEST(InharmonicityMutate, MovesTheAmountWithinHalfTheAmountOfItsRangeAndNeverThePianoFlag)
{
    Inharmonicity names;
    // The piano flag is not among the options, in line with the check below that it stays at 1
    // through mutation.
    test_support::ExpectMutateOptions(names, {{"Inharmonicity", 1}});
    // 0.25: up to +-0.5 from the default 3.
    test_support::ExpectMutatedWithin<Inharmonicity>(
        [](Inharmonicity& m) { m.piano = 1; }, 0.25f,
        [](Inharmonicity const& m) { return m.inharmonicity_amount.Value(); }, 3.0f, 2.5f, 3.5f,
        [](Inharmonicity const& m) { EXPECT_EQ(m.piano, 1); });
}

TEST(InharmonicityMutate, RepeatsFromTheSameSeed)
{
    test_support::ExpectGenerateAndMutateRepeat<Inharmonicity>(0.3f, 17);
}

} // namespace
