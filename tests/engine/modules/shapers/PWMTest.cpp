// The PWM module: the levels it gives the harmonics of a sawtooth played
// through the sound manager (each harmonic measured in the rendered
// output), its record, random generation and mutation over the duty
// cycles it plays, reset, and rendering without allocation.
//
// Expected gains follow the pulse comb: harmonic k times |sin(pi k duty)|,
// further times sqrt(k) for "Strong" and k for "Aggressive"; a duty cycle
// that makes k duty whole silences harmonic k.

#include "engine/modules/shapers/PWM.h"
#include "tests/engine/modules/PartialShaperSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

using test_support::CaseName;

constexpr int kPWMNote = 45; // 110 Hz

// The comb as the sine table of 16384 entries per period gives it: read at
// the integer part of k x duty x 8192, taken in float as the module does.
double Comb(int k, float dutyPercent, int type)
{
    // The steps are kept in float because the integer part decides which table entry is read. At
    // 20 percent harmonic 1 gives 1638.4 and reads entry 1638, a level of about 0.588. Harmonic 5
    // gives 8192 and is silent.
    const float x = static_cast<float>(k) * (dutyPercent / 100.0f * 16384.0f * 0.5f);
    // Wraps at one full period, since higher harmonics at a wide duty pass the table's end: at 50
    // percent harmonic 5 gives 20480, which reads entry 4096.
    const auto index = static_cast<std::int64_t>(x) % 16384;
    // Multiples of 8192 are the zero crossings and are given as exact zeros, because the sine of a
    // rounded pi is a tiny number and not 0.
    const double s =
        index % 8192 == 0 ? 0.0 : std::fabs(std::sin(test_support::kPi * index / 8192));
    // The scaling raises the upper harmonics. At 20 percent, harmonic 4 has a comb value of about
    // 0.588, which Strong doubles and Aggressive multiplies by 4.
    return type == 0 ? s : type == 1 ? s * std::sqrt(double(k)) : s * k;
}

using CombCase = test_support::GainCase<PWM>;

class PWMComb : public testing::TestWithParam<CombCase>
{
};

TEST_P(PWMComb, ShapesTheSpectrumOfAPlayedNote)
{
    test_support::ExpectHarmonicGains<PWM>(GetParam().setup, kPWMNote, 8, GetParam().gain, 8);
}

// The expected gains call Comb with the duty that should be heard, not the one set, so a duty of
// 80 is compared with the comb for 50 and one of 0.25 with that for 1.
const CombCase kCombs[] = {
    {"NormalAtHalfDutyKeepsOddAndSilencesEvenHarmonics",
     [](PWM& m) {
         // The type has to be set because the default is Strong, which would scale the odd
         // harmonics by sqrt(k) instead of keeping them at 1.
         m.pwm_type = PWM::kTypeNormal;
         m.duty_cycle.SetValue(50.0f);
     },
     [](int k) { return Comb(k, 50.0f, 0); }},
    {"StrongAtTheDefaultTwentyPercent", [](PWM&) {}, [](int k) { return Comb(k, 20.0f, 1); }},
    {"AggressiveAtThirtyPercent",
     [](PWM& m) {
         m.pwm_type = PWM::kTypeAggressive;
         m.duty_cycle.SetValue(30.0f);
     },
     [](int k) { return Comb(k, 30.0f, 2); }},
    // The range is built from 50 down to 1; values play within 1 to 50.
    {"ADutyAboveFiftyPlaysAtFifty",
     [](PWM& m) {
         m.pwm_type = PWM::kTypeNormal;
         m.duty_cycle.SetValue(80.0f);
     },
     [](int k) { return Comb(k, 50.0f, 0); }},
    {"ADutyBelowOnePlaysAtOne",
     [](PWM& m) {
         m.pwm_type = PWM::kTypeNormal;
         m.duty_cycle.SetValue(0.25f);
     },
     [](int k) { return Comb(k, 1.0f, 0); }},
    {"ATypeOutsideTheChoicesChangesNothing", [](PWM& m) { m.pwm_type = 3; },
     [](int) { return 1.0; }},
};

INSTANTIATE_TEST_SUITE_P(Combs, PWMComb, testing::ValuesIn(kCombs), CaseName<CombCase>);

TEST(PWMSound, RenderingAllocatesNothingAfterWarmUp)
{
    auto* module = new PWM();
    module->duty_cycle.AddMIDIController(1, -1);
    test_support::ExpectRenderingAllocatesNothing(module, kPWMNote, kPWMNote + 4);
}

// --- Record -----------------------------------------------------------------

void ConfigurePWM(PWM& module)
{
    // Aggressive and 37.25 both differ from the defaults, Strong and 20, and 37.25 is exact in a
    // float.
    module.pwm_type = PWM::kTypeAggressive;
    module.duty_cycle.SetValue(37.25f);
    module.duty_cycle.AddMIDIController(74, -1);
}

TEST(PWMRecord, RoundTripsByteForByte)
{
    test_support::ExpectRecordsRoundTripAfter<PWM>(ConfigurePWM);
}

TEST(PWMRecord, HoldsTheTypeThenTheDutyCycle)
{
    // The 2 after the version is the Aggressive type at byte 8, and the duty cycle's parameter
    // record starts at byte 12.
    const std::vector<std::uint8_t> bytes = test_support::RecordLaidOut<PWM>(
        ConfigurePWM, {0x50574D5F, 1, 2, MIDIParameter::kRecordTag}, {"PWM Duty Cycle"});
    PWM module;
    ASSERT_EQ(test_support::ReadPreset(module, bytes), 0);
    EXPECT_EQ(module.pwm_type, PWM::kTypeAggressive);
    EXPECT_EQ(module.duty_cycle.Value(), 37.25f);
}

TEST(PWMRecord, DamagedOrHostileRecordsLeaveTheModuleUnchanged)
{
    const std::vector<std::uint8_t> good = test_support::PresetBytesAfter<PWM>(ConfigurePWM);
    PWM module;
    // Normal is neither the default Strong nor the Aggressive held by the record, so both a reset
    // and a type stored before a later failure would show.
    module.pwm_type = PWM::kTypeNormal;
    // Types 0 to 2 are accepted, so 3 and -1 lie just outside at either end. The assignment count
    // is at 12 + 8 + 15 + 4 = 39, with 15 the size of "PWM Duty Cycle" and its terminating zero.
    test_support::ExpectHostileRecordsRefused(
        module, good, {0, 2, 0xFFFFFFFFu},
        {
            {"type 3", 8, 3},
            {"negative type", 8, 0xFFFFFFFFu},
            {"damaged duty record", 12, 0},
            {"huge assignment count", 12 + 8 + sizeof "PWM Duty Cycle" + 4, 0x40000000},
        });
    EXPECT_EQ(module.pwm_type, PWM::kTypeNormal);
}

// --- Settings -----------------------------------------------------------------

TEST(PWMSettings, ResetRestoresTheDefaultsAndKeepsAssignments)
{
    PWM expected;
    // Repeats the assignment of ConfigurePWM, as reset clears the settings but not the
    // controllers.
    expected.duty_cycle.AddMIDIController(74, -1);
    EXPECT_EQ(expected.pwm_type, PWM::kTypeStrong);
    EXPECT_EQ(expected.duty_cycle.Value(), 20.0f);
    PWM module;
    ConfigurePWM(module);
    module.Reset();
    EXPECT_EQ(test_support::PresetBytes(module), test_support::PresetBytes(expected));
}

TEST(PWMGenerate, DrawsEveryTypeAndDutyCyclesOverOneToFifty)
{
    int types[3] = {};
    test_support::ExpectGeneratedOverRange<PWM>(
        [](PWM&) {}, [](PWM const& m) { return m.duty_cycle.Value(); }, 1.0f, 50.0f, 25.5f,
        [&types](PWM const& m) {
            // Both limits are asserted before the type is used as an index. A type outside 0 to 2
            // leaves the function here instead of writing outside the array.
            ASSERT_GE(m.pwm_type, 0);
            ASSERT_LE(m.pwm_type, 2);
            types[m.pwm_type]++;
        });
    for (int count : types)
        EXPECT_GT(count, 70);
}

TEST(PWMMutate, MovesTheDutyWithinHalfTheAmountOfItsSpanAndTheTypeOnlyFromHalf)
{
    PWM names;
    // The order of this list gives the numbers used below: option 1 is the duty cycle and option 2
    // the type.
    test_support::ExpectMutateOptions(names, {{"PWM Duty Cycle", 1}, {"PWM Type", 1}});

    struct Case {
        std::int32_t number;
        float amount;
        bool dutyMoves;
        bool typeMoves;
    };
    // The type is tried on both sides of its threshold: at 0.3 it must stay, at 0.5 it must move.
    // The duty cycle is tried at a small amount and at the full one.
    for (Case const c : {Case{1, 0.2f, true, false}, Case{2, 0.3f, false, false},
                         Case{2, 0.5f, false, true}, Case{1, 1.0f, true, false}}) {
        // Gathered over all 30 seeds, because a single mutation may draw the value the module
        // already had. An option that should not move must stay still for each seed.
        bool dutyMoved = false;
        bool typeMoved = false;
        for (std::uint64_t seed = 1; seed <= 30; seed++) {
            PWM module;
            module.duty_cycle.SetValue(45.0f);
            // The name "x" matches neither parameter, so the option can only be found by its
            // number. The list takes a pointer to this local, which lives until Mutate has
            // returned.
            ProcessorParameterMutateOption option{"x", c.number, 1};
            TList<ProcessorParameterMutateOption*> one;
            one.AddItem(&option);
            test_support::SeedRandom(seed);
            module.Mutate(one, c.amount);
            const float duty = module.duty_cycle.Value();
            dutyMoved |= duty != 45.0f;
            typeMoved |= module.pwm_type != PWM::kTypeStrong;
            // 24.5 is half the span of 49 between 1 and 50. From 45, an amount of 0.2 allows down
            // to 40.1 and an amount of 1 down to 20.5. Upward the reach would be 69.5 at the full
            // amount, so the limit of 50 applies.
            EXPECT_GE(duty, std::max(1.0f, 45.0f - 24.5f * c.amount));
            EXPECT_LE(duty, 50.0f);
            EXPECT_GE(module.pwm_type, 0);
            EXPECT_LE(module.pwm_type, 2);
        }
        EXPECT_EQ(dutyMoved, c.dutyMoves) << "option " << c.number << " at " << c.amount;
        EXPECT_EQ(typeMoved, c.typeMoves) << "option " << c.number << " at " << c.amount;
    }
}

TEST(PWMMutate, RepeatsFromTheSameSeed)
{
    // 0.6 lies above the half from which the type may move, so the repeat covers the type as well
    // as the duty cycle.
    test_support::ExpectGenerateAndMutateRepeat<PWM>(0.6f, 13);
}

} // namespace
