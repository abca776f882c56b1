/*
 * Tests the roster that holds automation instances and computes their values from engine time,
 * covering creation, naming, removal, values and binary records. The fixture pairs a settable
 * clock with a roster reading it: a test creates an instance, changes its settings, sends key
 * events at chosen times and reads values later. Expected values follow from the time elapsed
 * since a run began. The record tests build bytes by hand, from a roster or from seed files, and
 * check how much input was consumed and what the roster holds after a failure.
 */
#include "engine/parameters/VirtualControllerRoster.h"

#include "engine/parameters/EngineClock.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterContext.h"
#include "engine/partials/LookupTables.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/engine/parameters/ParameterRecordFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace
{

constexpr double kPi = std::numbers::pi;
// The sine table is read at the truncated index: at most one entry
// (2 pi / 16384) away from the exact phase.
constexpr double kTableTolerance = 5e-4;

using test_support::TestClock;

// Converts seconds to the clock's microseconds. Rounding matters: a product such as 2.499 x 1e6
// may come out just under 2499000, and truncation would then lose a microsecond and could read the
// wrong side of a step.
std::int64_t Seconds(double s)
{
    return static_cast<std::int64_t>(std::llround(s * 1e6));
}

using test_support::WrittenBytes;

class VirtualControllerRosterTest : public ::testing::Test
{
protected:
    // Creates an instance of the kind and returns its id.
    std::int32_t Make(VirtualControllerType kind, VirtualControllerInstance** out = nullptr)
    {
        // Ids handed out start at 1 and a refusal gives -1, so a positive id means that the
        // instance was created.
        const std::int32_t id = roster.CreateVirtualController(kind, out);
        EXPECT_GT(id, 0);
        return id;
    }
    // Returns a plain pointer for short use in a test. The reference held here is given back on
    // return, so the pointer is valid only while the roster keeps the instance; a removal or Reset
    // ends that. An unknown id gives null.
    VirtualControllerInstance* Instance(std::int32_t id)
    {
        VirtualControllerReference held(roster.FindController(id));
        VirtualControllerInstance* instance = held.get();
        return instance; // still held by the roster
    }
    void PressAt(double seconds, std::uint8_t note)
    {
        clock.now = Seconds(seconds);
        roster.KeyPressed(note);
    }
    void ReleaseAt(double seconds, std::uint8_t note)
    {
        clock.now = Seconds(seconds);
        roster.KeyReleased(note);
    }
    // Moves the clock before asking, so each reading carries its own time and a test may also step
    // backwards.
    float ValueAt(double seconds, std::int32_t id, std::uint8_t note)
    {
        clock.now = Seconds(seconds);
        return roster.GetVirtualControllerValue(id, note);
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (int i = 0; i < roster.CountInstances(); i++) {
            VirtualControllerReference instance(roster.InstanceAt(i));
            names.emplace_back(instance->name.String());
        }
        return names;
    }

    // Has to stay ahead of the roster: members are built in this order and destroyed in reverse,
    // so the clock exists for as long as the roster points to it.
    TestClock clock;
    VirtualControllerRoster roster{&clock};
};

// --- Instances ---------------------------------------------------------------

TEST_F(VirtualControllerRosterTest, StartsWithTenMacrosAndNumbersNewInstancesByKind)
{
    ASSERT_EQ(roster.CountInstances(), 10);
    for (int i = 0; i < 10; i++) {
        VirtualControllerReference macro(roster.InstanceAt(i));
        // Macro ids start at 10000, apart from the ids counted up from 1 for new instances.
        // Setting A holds the index of the host value that the macro follows.
        EXPECT_EQ(macro->id, 10000 + i);
        EXPECT_EQ(std::string(macro->name.String()), "Macro " + std::to_string(i + 1));
        EXPECT_EQ(macro->Kind(), kVirtualControllerMacro);
        EXPECT_EQ(macro->Trigger(), kTriggerFreeRunning);
        EXPECT_EQ(macro->SettingA(), i);
    }
    EXPECT_EQ(roster.NextID(), 1);

    VirtualControllerInstance* lfo = nullptr;
    // One counter gives ids to all kinds, while the number in the name is counted per kind: the
    // second LFO gets id 3 but is called LFO #2.
    EXPECT_EQ(roster.CreateVirtualController(kVirtualControllerLFO, &lfo), 1);
    ASSERT_NE(lfo, nullptr);
    EXPECT_STREQ(lfo->name.String(), "LFO #1");
    EXPECT_EQ(lfo->Trigger(), kTriggerKeyPress);
    EXPECT_EQ(lfo->Setting(0), 5.0f);
    EXPECT_EQ(lfo->Setting(1), 1.0f);
    EXPECT_EQ(lfo->Setting(3), 2.0f);
    EXPECT_EQ(lfo->Setting(4), 0.5f);
    EXPECT_EQ(roster.CreateVirtualController(kVirtualControllerPassingTime, nullptr), 2);
    EXPECT_EQ(roster.CreateVirtualController(kVirtualControllerLFO, nullptr), 3);
    EXPECT_EQ(roster.GetVirtualControllerInstanceName(3), PString("LFO #2"));
    EXPECT_EQ(roster.GetVirtualControllerInstanceName(2), PString("Passing Time #1"));

    // A refused kind returns -1, leaves the caller's pointer as it was and adds nothing: 10 macros
    // and 3 created instances make 13. Macros can't be created this way, and 2 is not the number
    // of a listed kind.
    VirtualControllerInstance* untouched = lfo;
    EXPECT_EQ(roster.CreateVirtualController(kVirtualControllerMacro, &untouched), -1);
    EXPECT_EQ(roster.CreateVirtualController(static_cast<VirtualControllerType>(2), nullptr), -1);
    EXPECT_EQ(untouched, lfo);
    EXPECT_EQ(roster.CountInstances(), 13);
}

TEST_F(VirtualControllerRosterTest, KindsAreListedInTheEditorsOrder)
{
    const char* names[] = {"Unspecified", "LFO", "Random Sample And Hold", "Custom Envelope",
                           "Passing Time"};
    // Kind numbers differ from list positions: Custom Envelope is at position 3 but has the number
    // 100. Records store the number, so the two must not be mixed up.
    const int kinds[] = {0, 1, 3, 100, 4};
    ASSERT_EQ(VirtualControllerRoster::CountKinds(), 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(VirtualControllerRoster::KindAt(i).name.String(), names[i]);
        EXPECT_EQ(VirtualControllerRoster::KindAt(i).kind, kinds[i]);
    }
    // Macros exist as the ten built-in instances and are not offered for creation, so their kind
    // has no list entry.
    EXPECT_EQ(VirtualControllerRoster::FindKind(kVirtualControllerMacro), nullptr);
}

TEST_F(VirtualControllerRosterTest, NamesOwnershipAndRemoval)
{
    MIDIParameter cutoff("Cutoff", "%.0f", "Hz", 20, 20000, 1, 10, 1000, nullptr, "");
    MIDIParameter other("Other", "%.0f", "", 0, 1, 0.1f, 0.1f, 0, nullptr, "");
    const std::int32_t shared = Make(kVirtualControllerLFO);
    VirtualControllerInstance* local = nullptr;
    const std::int32_t localID = Make(kVirtualControllerPassingTime, &local);
    // An owner makes the instance local to that parameter and adds the parameter's name to the
    // displayed name. A null owner means that the instance is shared.
    local->owner = &cutoff;

    EXPECT_EQ(roster.GetVirtualControllerInstanceName(0), PString("Unspecified Automation"));
    EXPECT_EQ(roster.GetVirtualControllerInstanceName(77), PString("Not found"));
    EXPECT_EQ(roster.GetVirtualControllerInstanceName(shared), PString("LFO #1"));
    EXPECT_EQ(roster.GetVirtualControllerInstanceName(localID),
              PString("Passing Time #1 (in Cutoff)"));
    EXPECT_TRUE(roster.ControllerHasGlobalSetting(shared));
    EXPECT_FALSE(roster.ControllerHasGlobalSetting(10000));
    EXPECT_FALSE(roster.ControllerHasGlobalSetting(77));

    roster.MakeVCCGlobal(localID, &cutoff); // its own parameter: stays local
    EXPECT_EQ(Instance(localID)->owner, &cutoff);
    // A request from a second parameter clears the owner, which turns the local instance into a
    // shared one.
    roster.MakeVCCGlobal(localID, &other);
    EXPECT_EQ(Instance(localID)->owner, nullptr);

    Instance(localID)->owner = &cutoff;
    // The shared LFO has a null owner, so null must not count as an owner to match; otherwise this
    // call would remove it.
    roster.RemoveLocalVCCFor(nullptr);
    EXPECT_EQ(roster.CountInstances(), 12);
    roster.RemoveLocalVCCFor(&cutoff);
    EXPECT_EQ(roster.FindController(localID), nullptr);
    EXPECT_EQ(roster.CountInstances(), 11);
}

TEST_F(VirtualControllerRosterTest, RemovingUnusedInstancesKeepsTheMacros)
{
    const std::int32_t used = Make(kVirtualControllerLFO);
    Make(kVirtualControllerLFO);
    // Macros are kept without being listed. Of 12 instances the unlisted LFO goes and 11 remain;
    // the empty list then leaves the 10 macros.
    TArray<int> ids;
    ids.AddItem(used);
    roster.RemoveVirtualControllersNotInArray(ids);
    EXPECT_EQ(roster.CountInstances(), 11);
    EXPECT_NE(VirtualControllerReference(roster.FindController(used)), nullptr);

    roster.RemoveVirtualControllersNotInArray(TArray<int>());
    EXPECT_EQ(roster.CountInstances(), 10);
    EXPECT_NE(VirtualControllerReference(roster.FindController(10009)), nullptr);
}

TEST_F(VirtualControllerRosterTest, AHeldInstanceOutlivesItsRemoval)
{
    const std::int32_t id = Make(kVirtualControllerCustomEnvelope);
    // The roster holds one reference and this variable the second. Reset gives up the roster's,
    // which takes the instance out of lookup but leaves it alive for the holder.
    VirtualControllerReference held(roster.FindController(id));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->ReferenceCount(), 2);
    roster.Reset();
    EXPECT_EQ(roster.FindController(id), nullptr);
    EXPECT_EQ(held->ReferenceCount(), 1);
    // Still readable: the sanitizers catch a freed instance here.
    EXPECT_FLOAT_EQ(roster.GetVirtualControllerValue(held.get(), Seconds(1)), 0.5f);
    // Numbering starts over even though the held instance still carries id 1.
    EXPECT_EQ(roster.NextID(), 1);
}

// --- Values on engine time ---------------------------------------------------

struct PassingTimeCase {
    const char* name;
    PassingTimeRepeat repeat;
    float duration; // seconds, negative quarter notes
    float tempo;
    double at; // seconds after the key press
    float expected;
};

class PassingTimeTest : public VirtualControllerRosterTest,
                        public ::testing::WithParamInterface<PassingTimeCase>
{
};

// The key goes down at 3 s and the value is read at 3 s plus the offset, so it has to come from
// elapsed time, not from the clock itself. A 4 s bounce has a period of 8 s: at 9 s it is 1 s into
// the second period and reads 1 / 4 = 0.25. With -1 quarter note and tempo -5, the fallback of 120
// gives 0.5 s, so a loop at 0.75 s reads 0.25 / 0.5 = 0.5.
TEST_P(PassingTimeTest, FollowsItsRepeatMode)
{
    const PassingTimeCase& c = GetParam();
    VirtualControllerInstance* instance = nullptr;
    const std::int32_t id = Make(kVirtualControllerPassingTime, &instance);
    instance->SetSetting(0, c.duration);
    instance->SetSettingA(c.repeat);
    roster.SetTempo(c.tempo);
    PressAt(3.0, 60);
    EXPECT_NEAR(ValueAt(3.0 + c.at, id, 60), c.expected, 1e-6);
}

// A run of zero length reads where its mode comes to rest: 1 without repetition, 0 for the modes
// that return to the start. A mode number outside the four known ones reads 0 as well.
INSTANTIATE_TEST_SUITE_P(
    Modes, PassingTimeTest,
    ::testing::Values(PassingTimeCase{"NoStart", kRepeatNo, 4, 120, 0, 0},
                      PassingTimeCase{"NoHalf", kRepeatNo, 4, 120, 2, 0.5f},
                      PassingTimeCase{"NoEnd", kRepeatNo, 4, 120, 4, 1},
                      PassingTimeCase{"NoHoldsTheEnd", kRepeatNo, 4, 120, 30, 1},
                      PassingTimeCase{"BounceUp", kRepeatBounce, 4, 120, 2, 0.5f},
                      PassingTimeCase{"BounceTop", kRepeatBounce, 4, 120, 4, 1},
                      PassingTimeCase{"BounceDown", kRepeatBounce, 4, 120, 6, 0.5f},
                      PassingTimeCase{"BounceBottom", kRepeatBounce, 4, 120, 8, 0},
                      PassingTimeCase{"BounceAgain", kRepeatBounce, 4, 120, 9, 0.25f},
                      PassingTimeCase{"LoopRestarts", kRepeatLoop, 4, 120, 5, 0.25f},
                      PassingTimeCase{"LoopFirstRun", kRepeatLoop, 4, 120, 3, 0.75f},
                      PassingTimeCase{"BounceOnceDown", kRepeatBounceOnce, 4, 120, 7, 0.25f},
                      PassingTimeCase{"BounceOnceEnds", kRepeatBounceOnce, 4, 120, 8, 0},
                      PassingTimeCase{"BounceOnceStaysDown", kRepeatBounceOnce, 4, 120, 11, 0},
                      PassingTimeCase{"UnknownMode", static_cast<PassingTimeRepeat>(9), 4, 120, 2,
                                      0},
                      // -1 quarter note at 120 bpm lasts 500 ms.
                      PassingTimeCase{"QuarterNote", kRepeatNo, -1, 120, 0.25, 0.5f},
                      PassingTimeCase{"QuarterNoteAt60", kRepeatNo, -1, 60, 0.5, 0.5f},
                      // A tempo of 0 would make the quarter note endless: 120 is used.
                      PassingTimeCase{"TempoZero", kRepeatNo, -1, 0, 0.25, 0.5f},
                      PassingTimeCase{"NegativeTempo", kRepeatLoop, -1, -5, 0.75, 0.5f},
                      // Duration 0: over at once, without dividing by it.
                      PassingTimeCase{"ZeroNo", kRepeatNo, 0, 120, 1, 1},
                      PassingTimeCase{"ZeroBounce", kRepeatBounce, 0, 120, 1, 0},
                      PassingTimeCase{"ZeroLoop", kRepeatLoop, 0, 120, 1, 0},
                      PassingTimeCase{"ZeroBounceOnce", kRepeatBounceOnce, 0, 120, 1, 0}),
    [](const ::testing::TestParamInfo<PassingTimeCase>& entry) { return entry.param.name; });

TEST_F(VirtualControllerRosterTest, TriggersStartRunsPerNote)
{
    VirtualControllerInstance* instance = nullptr;
    // The default run lasts 4 s and doesn't repeat, so the expected values below are elapsed time
    // divided by 4. At 3 s, note 60 pressed at 1 s reads 2 / 4 = 0.5, while note 64 pressed at 2 s
    // reads 0.25.
    const std::int32_t id = Make(kVirtualControllerPassingTime, &instance);
    // Key press: 0 until the note is pressed, then from 0 per note.
    EXPECT_EQ(ValueAt(1.0, id, 60), 0.0f);
    PressAt(1.0, 60);
    PressAt(2.0, 64);
    EXPECT_FLOAT_EQ(ValueAt(3.0, id, 60), 0.5f);
    EXPECT_FLOAT_EQ(ValueAt(3.0, id, 64), 0.25f);
    EXPECT_EQ(ValueAt(3.0, id, 61), 0.0f);
    PressAt(3.0, 60); // restarts
    EXPECT_FLOAT_EQ(ValueAt(4.0, id, 60), 0.25f);

    // Key release: 0 while held, ramps from the release.
    instance->SetTrigger(kTriggerKeyRelease);
    PressAt(5.0, 60);
    EXPECT_EQ(ValueAt(6.0, id, 60), 0.0f);
    ReleaseAt(6.0, 60);
    EXPECT_FLOAT_EQ(ValueAt(8.0, id, 60), 0.5f);
    clock.now = Seconds(9.0);
    // Counts as a release for notes whether they are down or not. Note 60, already running, and
    // note 100, which was not pressed, both start at 9 s and read 1 / 4 one second later.
    roster.AllKeysReleased();
    EXPECT_FLOAT_EQ(ValueAt(10.0, id, 60), 0.25f);
    EXPECT_FLOAT_EQ(ValueAt(10.0, id, 100), 0.25f);
}

TEST_F(VirtualControllerRosterTest, FreeRunningStartsAtTheFirstKeyPressOnly)
{
    VirtualControllerInstance* instance = nullptr;
    const std::int32_t id = Make(kVirtualControllerPassingTime, &instance);
    instance->SetTrigger(kTriggerFreeRunning);
    EXPECT_EQ(ValueAt(5.0, id, 60), 0.0f); // holds its time-0 value
    // Starts the one run that the notes share. The press at 7 s leaves it alone, so at 8 s the
    // value is 2 / 4 whichever note is asked for, even 255.
    PressAt(6.0, 60);
    PressAt(7.0, 61);
    EXPECT_FLOAT_EQ(ValueAt(8.0, id, 12), 0.5f);
    EXPECT_FLOAT_EQ(ValueAt(8.0, id, 255), 0.5f);
}

TEST_F(VirtualControllerRosterTest, AKeyPressedAtEngineTimeZeroStartsItsRun)
{
    // The first note often arrives before any frame has been rendered.
    const std::int32_t id = Make(kVirtualControllerPassingTime);
    // A start time of 0 is a real start, so it can't double as the mark for a note that has not
    // started.
    PressAt(0.0, 60);
    EXPECT_FLOAT_EQ(ValueAt(2.0, id, 60), 0.5f);
}

TEST_F(VirtualControllerRosterTest, EngineTimeGoingBackReadsTheStart)
{
    const std::int32_t id = Make(kVirtualControllerRandomSampleAndHold);
    PressAt(10.0, 60);
    // At 2 s the clock is 8 s before the start. The elapsed time counts as 0 instead of going
    // negative, which would point before the first table entry. Both calls set the clock
    // themselves, so the order in which the arguments are evaluated doesn't matter.
    EXPECT_EQ(ValueAt(2.0, id, 60), ValueAt(10.0, id, 60));
}

TEST_F(VirtualControllerRosterTest, MacrosFollowTheHostWhateverTheTime)
{
    // Only indexes 0 to 9 are accepted. Index 3 belongs to the macro with id 10003, which shows
    // the value without any key press.
    roster.SetMacroParameter(3, 0.7f);
    roster.SetMacroParameter(10, 0.9f); // ignored
    roster.SetMacroParameter(-1, 0.9f);
    EXPECT_FLOAT_EQ(ValueAt(0.0, 10003, 60), 0.7f);
    EXPECT_FLOAT_EQ(ValueAt(100.0, 10003, 255), 0.7f);
    EXPECT_EQ(ValueAt(1.0, 10000, 60), 0.0f);
    VirtualControllerReference macro(roster.FindController(10002));
    // Points the macro at a host value that doesn't exist, which reads as 0.
    macro->SetSettingA(12);
    EXPECT_EQ(ValueAt(1.0, 10002, 60), 0.0f);
    roster.Reset(); // the host's values stay
    EXPECT_FLOAT_EQ(ValueAt(1.0, 10003, 60), 0.7f);
}

// Gives the expected LFO output for a depth and a phase in full turns: a sine centred on 0.5, so
// that depth 1 spans 0 to 1 and depth 0.8 spans 0.1 to 0.9.
double SineReference(double depth, double phaseCycles)
{
    return 0.5 + 0.5 * depth * std::sin(2 * kPi * phaseCycles);
}

TEST_F(VirtualControllerRosterTest, LFOStartsAtItsPhaseAndRunsContinuously)
{
    VirtualControllerInstance* lfo = nullptr;
    const std::int32_t id = Make(kVirtualControllerLFO, &lfo);
    // Setting 5, the ramp time, stays at its default of 0. The final rate and depth in settings 3
    // and 4 then have no effect, and the LFO keeps its 5 Hz.
    lfo->SetSetting(1, 0.8f);  // depth
    lfo->SetSetting(2, 30.0f); // degrees
    EXPECT_EQ(ValueAt(1.0, id, 60), 0.0f);
    PressAt(1.0, 60);
    // The sine of 30 degrees is 0.5, so the run starts at 0.5 + 0.4 x 0.5 = 0.7, whereas the value
    // before the press was a plain 0.
    EXPECT_NEAR(ValueAt(1.0, id, 60), 0.5 + 0.4 * std::sin(2 * kPi * 30 / 360), kTableTolerance);

    // 5 Hz: the exact phase at every 250 us over three periods, and no jump
    // where the period wraps.
    double previous = ValueAt(1.0, id, 60);
    // One period is 0.2 s or 800 steps, so 2400 steps make three periods. At depth 0.8 one table
    // entry changes the output by at most 0.4 x 3.8e-4, about 1.5e-4, which fits the tolerance.
    for (int step = 1; step <= 2400; step++) {
        const double t = step * 250e-6;
        const float value = ValueAt(1.0 + t, id, 60);
        EXPECT_NEAR(value, SineReference(0.8, 30.0 / 360 + 5 * t), kTableTolerance) << t;
        // Largest slope 0.4 x 2 pi x 5 per second: 3.1e-3 per step.
        EXPECT_LT(std::fabs(value - previous), 3.2e-3 + kTableTolerance) << t;
        previous = value;
    }
}

TEST_F(VirtualControllerRosterTest, LFORampsRateAndDepthThenContinuesAtTheFinalRate)
{
    VirtualControllerInstance* lfo = nullptr;
    const std::int32_t id = Make(kVirtualControllerLFO, &lfo);
    lfo->SetSetting(5, 1.0f); // final time 1 s: 5 Hz to 2 Hz, depth 1 to 0.5
    PressAt(0.5, 60);
    // While the rate moves, the phase has to be summed up over time. Multiplying the current rate
    // by the time would give 2 cycles at 1 s instead of 3.5, and the phase would run backwards
    // just before that. From 1 s on, the phase continues from 3.5 cycles at 2 Hz, so the two parts
    // meet without a jump.
    auto reference = [](double t) {
        if (t <= 1.0) {
            const double cycles = 5 * t + (2.0 - 5.0) * t * t / 2.0; // integral of the rate
            return SineReference(1.0 - 0.5 * t, cycles);
        }
        return SineReference(0.5, 3.5 + 2.0 * (t - 1.0));
    };
    for (double t : {0.0, 0.1, 0.37, 0.5, 0.999, 1.0, 1.001, 1.3, 4.71})
        EXPECT_NEAR(ValueAt(0.5 + t, id, 60), reference(t), kTableTolerance) << t;
    // 3.5 cycles in the first second: a quarter period later the sine is
    // at its bottom, at the final depth.
    EXPECT_NEAR(ValueAt(0.5 + 1.125, id, 60), 0.25, kTableTolerance);
    // Reads one microsecond before and after the end of the ramp, the closest times the clock can
    // tell apart from it.
    EXPECT_NEAR(ValueAt(0.5 + 1.0 - 1e-6, id, 60), ValueAt(0.5 + 1.0 + 1e-6, id, 60), 1e-3);
}

TEST_F(VirtualControllerRosterTest, RandomSineAddsFourComponents)
{
    VirtualControllerInstance* lfo = nullptr;
    const std::int32_t id = Make(kVirtualControllerLFO, &lfo);
    lfo->SetSettingA(kAutomationLFORandomSine);
    PressAt(0.0, 60);
    EXPECT_NEAR(ValueAt(0.0, id, 60), 0.5, 1e-6);
    for (double t : {0.013, 0.25, 1.7}) {
        double sum = 0;
        // The four sines run at these multiples of the 5 Hz rate. Their sum lies between -4 and 4,
        // so dividing by 8 keeps the result within 0 to 1. Each sine has its own table error,
        // hence the wider tolerance.
        for (double k : {1.0, 1.213, 1.452, 1.781})
            sum += std::sin(2 * kPi * k * 5 * t);
        EXPECT_NEAR(ValueAt(t, id, 60), 0.5 + sum / 8, 4 * kTableTolerance) << t;
    }
    lfo->SetSettingA(7); // no such shape
    EXPECT_EQ(ValueAt(0.3, id, 60), 0.0f);
}

TEST_F(VirtualControllerRosterTest, SampleAndHoldStepsThroughTheRandomTable)
{
    VirtualControllerInstance* sh = nullptr;
    const std::int32_t id = Make(kVirtualControllerRandomSampleAndHold, &sh);
    sh->SetSetting(0, 0.0f);  // continuous
    sh->SetSetting(1, -1.0f); // a quarter note: 500 ms at 120 bpm
    PressAt(2.0, 60);
    EXPECT_FLOAT_EQ(ValueAt(2.0, id, 60), random_table[0]);
    EXPECT_FLOAT_EQ(ValueAt(2.499, id, 60), random_table[0]);
    EXPECT_FLOAT_EQ(ValueAt(2.5, id, 60), random_table[1]);
    // The run is 3.7 s old here. That makes 3.7 / 0.5 = 7.4 holds, which picks entry 7.
    EXPECT_FLOAT_EQ(ValueAt(2.0 + 7 * 0.5 + 0.2, id, 60), random_table[7]);
    // The table repeats after 4096 holds, and every run repeats it.
    EXPECT_FLOAT_EQ(ValueAt(2.0 + 4097 * 0.5, id, 60), random_table[1]);
    PressAt(100.0, 61);
    EXPECT_FLOAT_EQ(ValueAt(100.5, id, 61), random_table[1]);

    // A hold of 0 switches every 0.1 ms.
    sh->SetSetting(1, 0.0f);
    // The elapsed time can't be divided by a hold of 0, so the shortest hold takes its place: 50
    // us is still inside the first 0.1 ms, and 310 us is past three of them.
    EXPECT_FLOAT_EQ(ValueAt(100.0 + 0.00005, id, 61), random_table[0]);
    EXPECT_FLOAT_EQ(ValueAt(100.0 + 0.00031, id, 61), random_table[3]);
}

TEST_F(VirtualControllerRosterTest, SampleAndHoldGivesEvenlySpacedLevels)
{
    VirtualControllerInstance* sh = nullptr;
    const std::int32_t id = Make(kVirtualControllerRandomSampleAndHold, &sh);
    sh->SetSetting(1, 0.01f);
    PressAt(0.0, 60);
    struct Case {
        float levels;
        std::vector<float> allowed;
    };
    const Case cases[] = {
        {2, {0, 1}}, {3, {0, 0.5f, 1}}, {5, {0, 0.25f, 0.5f, 0.75f, 1}},
        {1, {0}}, // one level: no spacing to divide by
        {0.5f, {0}},
    };
    for (const Case& c : cases) {
        sh->SetSetting(0, c.levels);
        for (int step = 0; step < 200; step++) {
            // Reads in the middle of each 10 ms hold. Right at an edge, the rounding of 0.01f
            // could pick the neighbouring table entry.
            const float value = ValueAt(step * 0.01 + 0.005, id, 60);
            const float v = random_table[step];
            // Exact comparison works here because 0, 0.25, 0.5, 0.75 and 1 can be stored in a
            // float without rounding.
            bool found = false;
            for (float level : c.allowed)
                found = found || value == level;
            EXPECT_TRUE(found) << c.levels << " " << value;
            // The table value is cut into equal bands, and the band number is spread over 0 to 1.
            // With 5 levels, 0.7 falls in band floor(3.5) = 3 and gives 3 / 4 = 0.75. One level or
            // fewer is left out because the divisor would be 0 or negative.
            if (c.levels > 1) {
                EXPECT_FLOAT_EQ(value, float(std::floor(double(v) * c.levels) / (c.levels - 1.0)))
                    << step;
            }
        }
    }
}

TEST_F(VirtualControllerRosterTest, CustomEnvelopeMapsItsCurveToZeroToOne)
{
    VirtualControllerInstance* envelope = nullptr;
    const std::int32_t id = Make(kVirtualControllerCustomEnvelope, &envelope);
    EXPECT_EQ(envelope->Setting(0), 5.0f);
    PressAt(1.0, 60);
    // Before a curve is set, the envelope reads the middle value at each of these times.
    for (double t : {1.0, 2.0, 30.0})
        EXPECT_FLOAT_EQ(ValueAt(t, id, 60), 0.5f);

    MultiSegmentCurve ramp;
    // Curve values run from -1 to 1 and the envelope returns (curve + 1) / 2, so -0.5 becomes 0.25
    // and the last point's 1 stays 1.
    ramp.AddPoint(0.0f, -1.0f, 1.0f, CurveExponential, false);
    ramp.AddPoint(2.0f, 1.0f, 1.0f, CurveExponential, false);
    // The curve takes effect on the run already started at 1 s, without another key press, so the
    // reading at 1.5 s is 0.5 s into the ramp. An unknown id is refused with -1.
    ASSERT_EQ(roster.SetCustomCurve(id, ramp), 0);
    EXPECT_EQ(roster.SetCustomCurve(4242, ramp), -1);
    EXPECT_FLOAT_EQ(ValueAt(1.5, id, 60), 0.25f); // curve -0.5 at 0.5 s
    EXPECT_FLOAT_EQ(ValueAt(2.0, id, 60), 0.5f);
    EXPECT_FLOAT_EQ(ValueAt(9.0, id, 60), 1.0f); // holds the last point
}

TEST_F(VirtualControllerRosterTest, MissingAndUnspecifiedInstancesGiveZero)
{
    const std::int32_t id = Make(kVirtualControllerUnspecified);
    // Even a started run gives no value for the unspecified kind. An unknown id and a null
    // instance read 0 in the same way, so callers need no check of their own.
    PressAt(0.0, 60);
    EXPECT_EQ(ValueAt(1.0, id, 60), 0.0f);
    EXPECT_EQ(ValueAt(1.0, 999, 60), 0.0f);
    EXPECT_EQ(roster.GetVirtualControllerValue(nullptr, 5), 0.0f);
}

// --- Records -----------------------------------------------------------------

using test_support::Append32;
using test_support::AppendFloat;
using test_support::AppendText;

// Appends one instance in record order: kind, trigger, id, name, settings and two closing words,
// the second of them 0. The settings are written exactly as given and a record holds six of them,
// so callers must pass all six or everything behind them shifts.
void PutInstance(std::vector<std::uint8_t>& bytes, std::uint32_t kind, std::uint32_t trigger,
                 std::uint32_t id, const char* name, std::vector<float> settings, std::uint32_t a)
{
    Append32(bytes, kind);
    Append32(bytes, trigger);
    Append32(bytes, id);
    AppendText(bytes, name);
    for (float s : settings)
        AppendFloat(bytes, s);
    Append32(bytes, a);
    Append32(bytes, 0);
}

TEST_F(VirtualControllerRosterTest, WritesTheAutomationsRecordLayout)
{
    VirtualControllerInstance* lfo = nullptr;
    Make(kVirtualControllerLFO, &lfo);
    lfo->SetSetting(2, 90.0f);
    lfo->SetTrigger(kTriggerKeyRelease);
    Make(kVirtualControllerUnspecified);

    std::vector<std::uint8_t> expected;
    Append32(expected, 0x56434321);
    Append32(expected, 1);
    // The count covers the 10 macros, the LFO and the unspecified instance, although the last is
    // stored as a single word.
    Append32(expected, 12);
    for (int i = 0; i < 10; i++) {
        const std::string name = "Macro " + std::to_string(i + 1);
        // Macros are stored like other instances: kind 5, trigger 0 for free running, an id from
        // 10000 up, and the host value index in the first closing word.
        PutInstance(expected, 5, 0, 10000 + i, name.c_str(), {0, 0, 0, 0, 0, 0}, i);
    }
    // Trigger 2 is the key release set above and 90 the changed phase; the other settings are the
    // LFO's defaults.
    PutInstance(expected, 1, 2, 1, "LFO #1", {5, 1, 90, 2, 0.5f, 0}, 0);
    Append32(expected, 0); // an unspecified instance is just its kind

    PBuffer buffer;
    ASSERT_EQ(roster.Flatten(buffer), 0);
    EXPECT_EQ(WrittenBytes(buffer), expected);
}

class RosterRecordTest : public VirtualControllerRosterTest
{
protected:
    // Creates four instances with ids 1 to 4, each changed in a different respect, so that a field
    // the reader drops shows up when the copy is written again. The flattened bytes in recordBytes
    // are what the tests read back, shorten or damage.
    void SetUp() override
    {
        VirtualControllerInstance* instance = nullptr;
        Make(kVirtualControllerLFO, &instance);
        instance->SetSetting(2, 45.0f);
        instance->SetSettingA(kAutomationLFORandomSine);
        Make(kVirtualControllerRandomSampleAndHold, &instance);
        instance->SetTrigger(kTriggerFreeRunning);
        const std::int32_t envelope = Make(kVirtualControllerCustomEnvelope, &instance);
        MultiSegmentCurve curve;
        curve.AddPoint(0.0f, -1.0f, 0.5f, CurveExponentialConnected, false);
        curve.AddPoint(1.5f, 0.25f, 1.0f, CurveExponential, false);
        curve.AddPoint(4.0f, 1.0f, 1.0f, CurveExponential, false);
        EXPECT_EQ(roster.SetCustomCurve(envelope, curve), 0);
        Make(kVirtualControllerPassingTime, &instance);
        instance->SetSettingB(77);
        instance->owner = &parameter; // owners are not stored
        roster.SetMacroParameter(0, 0.25f);
        PBuffer record;
        ASSERT_EQ(roster.Flatten(record), 0);
        recordBytes = WrittenBytes(record);
    }

    MIDIParameter parameter{"Level", "%.2f", "", 0, 1, 0.01f, 0.1f, 0.5f, nullptr, ""};
    std::vector<std::uint8_t> recordBytes;
};

TEST_F(RosterRecordTest, RoundTripsByteForByteWithTheSameIds)
{
    VirtualControllerRoster copy(&clock);
    copy.CreateVirtualController(kVirtualControllerLFO, nullptr); // replaced by the record
    std::vector<std::uint8_t> bytes = recordBytes;
    bytes.push_back(0xEE); // whatever follows the record stays unread
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(copy.Unflatten(input), 0);
    // The position stops right after the record's last byte, so a caller can go on reading
    // whatever comes next.
    EXPECT_EQ(input.Position(), static_cast<int>(recordBytes.size()));
    EXPECT_EQ(copy.CountInstances(), 14); // the ten macros are not doubled
    // The highest ordinary id in the record is 4, which makes 5 the next one. The macros' ids from
    // 10000 up don't push the counter.
    EXPECT_EQ(copy.NextID(), 5);
    EXPECT_EQ(copy.GetVirtualControllerInstanceName(4), PString("Passing Time #1"));
    PBuffer again;
    ASSERT_EQ(copy.Flatten(again), 0);
    EXPECT_EQ(WrittenBytes(again), recordBytes);

    // Read runs are not started; the envelope's curve came along: at 0.75 s
    // its first segment (connected exponential, z 0.5) is halfway, -0.375.
    clock.now = Seconds(1);
    EXPECT_EQ(copy.GetVirtualControllerValue(3, 60), 0.0f);
    copy.KeyPressed(60);
    clock.now = Seconds(1.75);
    // The curve's -0.375 becomes (-0.375 + 1) / 2 = 0.3125.
    EXPECT_FLOAT_EQ(copy.GetVirtualControllerValue(3, 60), 0.3125f);
}

TEST_F(RosterRecordTest, ReadingTwiceKeepsOneCopyOfEachInstance)
{
    std::vector<std::uint8_t> bytes = recordBytes;
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    // The roster already holds these 14 instances. Reading replaces them, so loading again doesn't
    // pile up copies.
    ASSERT_EQ(roster.Unflatten(input), 0);
    EXPECT_EQ(roster.CountInstances(), 14);
}

TEST_F(RosterRecordTest, EveryTruncationFailsAndLeavesTheMacros)
{
    const std::vector<std::uint8_t>& whole = recordBytes;
    // Each length from empty to one byte short has to fail as a whole. Failure rewinds the input
    // and leaves just the ten macros with a next id of 1. The LFO made beforehand is gone too, so
    // a caller can't count on the old contents after a failed read.
    for (size_t cut = 0; cut < whole.size(); cut++) {
        std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + cut);
        PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
        VirtualControllerRoster copy(&clock);
        copy.CreateVirtualController(kVirtualControllerLFO, nullptr);
        ASSERT_EQ(copy.Unflatten(input), -1) << cut;
        EXPECT_EQ(input.Position(), 0) << cut;
        EXPECT_EQ(copy.CountInstances(), 10) << cut;
        EXPECT_EQ(copy.NextID(), 1) << cut;
    }
}

TEST_F(RosterRecordTest, FlippedBytesNeverBreakTheReader)
{
    const std::vector<std::uint8_t>& whole = recordBytes;
    int refused = 0;
    for (size_t at = 0; at < whole.size(); at++) {
        // The masks flip the lowest bit, the highest bit and all eight bits of one byte.
        for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
            std::vector<std::uint8_t> bytes = whole;
            bytes[at] ^= mask;
            PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
            VirtualControllerRoster copy(&clock);
            const int status = copy.Unflatten(input);
            // Both results are allowed, because a flip inside a name or a setting can still leave
            // a readable record. A refused record must leave just the macros, while an accepted
            // one has to get through writing, a key press and a reading of each instance.
            ASSERT_TRUE(status == 0 || status == -1);
            if (status != 0) {
                refused++;
                EXPECT_EQ(copy.CountInstances(), 10);
                continue;
            }
            EXPECT_GE(copy.CountInstances(), 10);
            PBuffer out;
            EXPECT_EQ(copy.Flatten(out), 0);
            clock.now = Seconds(2);
            copy.KeyPressed(60);
            // The values are ignored, since altered settings may give other results. What counts
            // is that each call returns.
            for (int i = 0; i < copy.CountInstances(); i++) {
                VirtualControllerReference instance(copy.InstanceAt(i));
                (void)copy.GetVirtualControllerValue(instance->id, 60);
            }
        }
    }
    // Makes sure that damage is noticed at all, as the test would otherwise pass with a reader
    // that accepts everything.
    EXPECT_GT(refused, 0);
}

TEST_F(VirtualControllerRosterTest, RefusesWrongTagVersionAndHostileCounts)
{
    struct Case {
        const char* name;
        std::uint32_t tag, version, count;
    };
    const Case cases[] = {
        {"tag", 0x56434322, 1, 0},
        {"version 0", 0x56434321, 0, 0},
        {"version 2", 0x56434321, 2, 0},
        {"count", 0x56434321, 1, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes;
        Append32(bytes, c.tag);
        Append32(bytes, c.version);
        Append32(bytes, c.count);
        // One zero word follows the header and can be read as a single unspecified instance. The
        // last case claims 0xFFFFFFFF instances, so the reader has to notice that the data can't
        // hold them and must not rely on the count.
        Append32(bytes, 0);
        PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
        // A new LFO before each read shows that a refusal also clears earlier instances: the count
        // goes from 11 back to 10.
        Make(kVirtualControllerLFO);
        EXPECT_EQ(roster.Unflatten(input), -1) << c.name;
        EXPECT_EQ(roster.CountInstances(), 10) << c.name;
    }
    // An empty record is fine: just the macros.
    std::vector<std::uint8_t> bytes;
    Append32(bytes, 0x56434321);
    Append32(bytes, 1);
    Append32(bytes, 0);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(roster.Unflatten(input), 0);
    EXPECT_EQ(roster.CountInstances(), 10);
}

TEST_F(VirtualControllerRosterTest, ReadIdsMoveTheNextIdWithoutOverflow)
{
    std::vector<std::uint8_t> bytes;
    Append32(bytes, 0x56434321);
    Append32(bytes, 1);
    Append32(bytes, 3);
    PutInstance(bytes, 4, 1, 41, "Passing Time #1", {4, 0, 0, 0, 0, 0}, 0);
    // Its bytes are consumed all the same, since the instance behind it still has to be found.
    // That leaves two read instances beside the ten macros.
    PutInstance(bytes, 4, 1, 7, "", {4, 0, 0, 0, 0, 0}, 0); // no name: dropped
    PutInstance(bytes, 1, 0, 0x7FFFFFFF, "Last", {5, 1, 0, 2, 0.5f, 0}, 0);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(roster.Unflatten(input), 0);
    EXPECT_EQ(roster.CountInstances(), 12);
    // Id 41 alone would make 42 the next id, but one past 0x7FFFFFFF doesn't fit a signed 32-bit
    // number. The counter stays at that value, which is already taken, so creating another
    // instance is refused.
    EXPECT_EQ(roster.NextID(), 0x7FFFFFFF);
    EXPECT_EQ(roster.CreateVirtualController(kVirtualControllerLFO, nullptr), -1);
}

// --- Instance records inside parameter records ------------------------------

TEST_F(VirtualControllerRosterTest, EmbeddedInstancesAreSharedOrRenumbered)
{
    MIDIParameter first("First", "%.2f", "", 0, 1, 0.01f, 0.1f, 0, nullptr, "");
    MIDIParameter second("Second", "%.2f", "", 0, 1, 0.01f, 0.1f, 0, nullptr, "");
    const std::int32_t id = Make(kVirtualControllerLFO);
    PBuffer buffer;
    // Writes one instance on its own, without the tag, version and count that open a whole roster
    // record.
    ASSERT_EQ(roster.FlattenVirtualController(id, buffer), 0);

    // Loading a sound: the identical instance is already there.
    std::int32_t assigned = id;
    buffer.SetPosition(0);
    ASSERT_EQ(roster.UnflattenVirtualController(assigned, &first, buffer), 0);
    EXPECT_EQ(assigned, id);
    EXPECT_EQ(roster.CountInstances(), 11);

    // Loading a module preset twice: two local copies, each with its own id.
    roster.SetLoadingModulePreset(true);
    buffer.SetPosition(0);
    ASSERT_EQ(roster.UnflattenVirtualController(assigned, &first, buffer), 0);
    const std::int32_t firstID = assigned;
    // The first read has changed this to 2, so the second has to ask for the stored id again.
    assigned = id;
    buffer.SetPosition(0);
    ASSERT_EQ(roster.UnflattenVirtualController(assigned, &second, buffer), 0);
    roster.SetLoadingModulePreset(false);
    EXPECT_EQ(firstID, 2);
    EXPECT_EQ(assigned, 3);
    EXPECT_EQ(roster.GetVirtualControllerInstanceName(2), PString("LFO #1 (in First)"));
    EXPECT_EQ(roster.GetVirtualControllerInstanceName(3), PString("LFO #1 (in Second)"));
    EXPECT_EQ(roster.NextID(), 4);

    // An id nobody holds is kept, and moves the next id past it.
    std::vector<std::uint8_t> bytes;
    PutInstance(bytes, 4, 1, 20, "Passing Time #9", {4, 0, 0, 0, 0, 0}, 0);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    assigned = 20;
    ASSERT_EQ(roster.UnflattenVirtualController(assigned, &first, input), 0);
    EXPECT_EQ(assigned, 20);
    EXPECT_EQ(roster.NextID(), 21);
}

TEST_F(VirtualControllerRosterTest, EmbeddedReaderTellsAbsentFromDamaged)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // 1 means that an instance was read, 0 that none is present here, and -1 that the data is
        // damaged.
        int status;
        // Where the input stands afterwards. A complete instance or a lone kind 0 is consumed; in
        // the other cases the input goes back to the start, so that the caller can read the same
        // bytes as something else.
        int position;
    };
    std::vector<std::uint8_t> zero;
    Append32(zero, 0);
    std::vector<std::uint8_t> notAnInstance;
    // A known kind is not enough. Triggers go from 0 to 2, so a 3 in the second word shows that no
    // instance starts here, which counts as absent and not as damaged.
    Append32(notAnInstance, 1);
    Append32(notAnInstance, 3); // trigger 3: the next assignment's bytes
    std::vector<std::uint8_t> whole;
    PutInstance(whole, 1, 1, 5, "LFO #3", {5, 1, 0, 2, 0.5f, 0}, 0);
    std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 1);
    // Kind, trigger and id take 12 bytes, so 14 bytes end after the first two letters of the name.
    std::vector<std::uint8_t> noNul(whole.begin(), whole.begin() + 14);
    std::vector<std::uint8_t> badCurve;
    PutInstance(badCurve, 100, 1, 5, "Env", {5, 0, 0, 0, 0, 0}, 0);
    // A custom envelope is followed by its curve record, and this word doesn't begin one.
    Append32(badCurve, 0x12345678);
    const Case cases[] = {
        {"end of data", {}, 0, 0},
        {"three bytes", {1, 0, 0}, 0, 0},
        {"kind 0", zero, 0, 4},
        {"trigger 3", notAnInstance, 0, 0},
        {"whole", whole, 1, static_cast<int>(whole.size())},
        {"cut short", cut, -1, 0},
        {"name without end", noNul, -1, 0},
        {"bad curve", badCurve, -1, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = c.bytes;
        PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
        VirtualControllerReference out;
        int randomValues = 0;
        EXPECT_EQ(VirtualControllerRoster::ParseVirtualController(input, out, randomValues),
                  c.status)
            << c.name;
        EXPECT_EQ(input.Position(), c.position) << c.name;
        EXPECT_EQ(out != nullptr, c.status == 1) << c.name;
    }
}

} // namespace

namespace
{

// Returns a copy of a seed file's bytes, because the buffer ends with this function. A failed load
// is reported without stopping the test, since the fatal ASSERT form needs a function that returns
// void.
std::vector<std::uint8_t> LoadSeed(const char* name)
{
    PBuffer file;
    std::string path = VAXO_SOURCE_DIR;
    path.append("/fuzz/engine/parameters/corpus/").append(name);
    EXPECT_EQ(file.Load(path.c_str()), 0) << path;
    return {file.Data(), file.Data() + file.Size()};
}

// The fuzz seeds are built by a script from the published layout, so they
// also check the writer independently.
TEST_F(VirtualControllerRosterTest, ReadsAndWritesTheScriptBuiltRecords)
{
    std::vector<std::uint8_t> macros = LoadSeed("VirtualControllerRosterFuzz/macros.vcc");
    PBuffer flat;
    // Has to run before the roster is changed: the seed holds what a new roster writes, its ten
    // macros alone.
    ASSERT_EQ(roster.Flatten(flat), 0);
    EXPECT_EQ(WrittenBytes(flat), macros);

    std::vector<std::uint8_t> all = LoadSeed("VirtualControllerRosterFuzz/all_kinds.vcc");
    PBuffer input(all.data(), static_cast<int>(all.size()));
    ASSERT_EQ(roster.Unflatten(input), 0);
    EXPECT_EQ(input.Position(), static_cast<int>(all.size()));
    EXPECT_EQ(roster.CountInstances(), 14);
    EXPECT_EQ(roster.NextID(), 5);
    EXPECT_EQ(roster.GetVirtualControllerInstanceName(4), PString("Custom Envelope #1"));

    std::vector<std::uint8_t> plain = LoadSeed("MIDIParameterFuzz/plain_v3.mpar");
    MIDIParameter cutoff("Cutoff", "%.0f", "Hz", 20, 20000, 1, 10, 440, nullptr, "");
    PBuffer record(plain.data(), static_cast<int>(plain.size()));
    ASSERT_EQ(cutoff.Unflatten(record), 0);
    PBuffer written;
    ASSERT_EQ(cutoff.Flatten(written), 0);
    EXPECT_EQ(WrittenBytes(written), plain);
    // These two layouts are only checked for being read to their last byte. Writing is compared
    // for plain_v3 alone, whose layout Flatten produces.
    for (const char* name : {"MIDIParameterFuzz/old_v1.mpar", "MIDIParameterFuzz/old_v2.mpar"}) {
        std::vector<std::uint8_t> bytes = LoadSeed(name);
        PBuffer seed(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(cutoff.Unflatten(seed), 0) << name;
        EXPECT_EQ(seed.Position(), static_cast<int>(bytes.size())) << name;
    }

    // Embedded instances are read where the parameter reaches a roster.
    class RosterOnly : public MIDIParameterContext
    {
    public:
        // Supplies the parameter with a roster and nothing else: no controller handler, channel 0
        // and an empty location.
        explicit RosterOnly(VirtualControllerRoster* roster) : fRoster(roster) {}
        MIDIControllerHandler const* ControllerHandler() const override { return nullptr; }
        VirtualControllerRoster* VirtualControllers() const override { return fRoster; }
        std::uint8_t MIDIChannel() const override { return 0; }
        PString Location(MIDIParameter const&) const override { return PString(); }
        void ParameterDestroyed(MIDIParameter*) override {}

    private:
        VirtualControllerRoster* fRoster;
    } context(&roster);
    // Frees ids 1 to 4, which the instances read from all_kinds.vcc still hold. Otherwise the
    // embedded instances could not count on keeping their own ids.
    roster.Reset();
    // Has to come before the read, because the parameter reaches the roster through its context.
    cutoff.SetContext(&context);
    std::vector<std::uint8_t> bytes = LoadSeed("MIDIParameterFuzz/automations_v3.mpar");
    PBuffer seed(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(cutoff.Unflatten(seed), 0);
    EXPECT_EQ(seed.Position(), static_cast<int>(bytes.size()));
    EXPECT_EQ(roster.GetVirtualControllerInstanceName(1), PString("LFO #1 (in Cutoff)"));
    EXPECT_EQ(roster.GetVirtualControllerInstanceName(4),
              PString("Custom Envelope #1 (in Cutoff)"));
    // The parameter was declared before the context and so outlives it. Detaching here keeps it
    // from holding a pointer to a destroyed object.
    cutoff.SetContext(nullptr);
}

} // namespace
