/*
 * Checks how a MIDI parameter turns its set value and its assignments into the value that modules
 * read, and how it passes through its 'MPar' record. Controller messages enter the handler of a
 * test context, while key presses and the test clock drive that context's roster; GetValue then
 * combines what both hold with the stored value. The record tests build bytes by hand or take them
 * from Flat, feed them to Unflatten and compare value, assignments, buffer position and roster.
 * Parameters keep a pointer to their context, so the tests detach them with SetContext(nullptr)
 * before either goes away.
 */
#include "engine/parameters/MIDIParameter.h"

#include "engine/parameters/EngineClock.h"
#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIParameterContext.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/engine/parameters/ParameterRecordFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include "tests/support/Assignments.h"
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

MIDIParameter MakeCutoff()
{
    return MIDIParameter("Cutoff", "%.0f", "Hz", 20.0f, 20000.0f, 1.0f, 100.0f, 1000.0f, nullptr,
                         "help");
}

TEST(MIDIParameter, StartsAtItsDefaultWithoutARangeCheck)
{
    // The default of 5 lies above the maximum of 1. The constructor stores it unchanged, and the
    // clamp to 1 happens in GetValue. The null help text must come back as an empty string.
    MIDIParameter outside("Level", "%.1f", "dB", 0.0f, 1.0f, 0.01f, 0.1f, 5.0f, nullptr, nullptr);
    EXPECT_EQ(outside.Value(), 5.0f);
    EXPECT_EQ(outside.DefaultValue(), 5.0f);
    EXPECT_EQ(outside.GetValue(60), 1.0f); // what modules read stays in range
    EXPECT_STREQ(outside.HelpText().String(), "");
}

TEST(MIDIParameter, CheckedValuesStayInRange)
{
    struct Case {
        float given;
        float expected;
    };
    // Below, on, inside and above the range of 20 to 20000, so both bounds and both clamps are
    // covered.
    const Case cases[] = {{-5.0f, 20.0f}, {20.0f, 20.0f}, {440.0f, 440.0f}, {1e9f, 20000.0f}};
    MIDIParameter cutoff = MakeCutoff();
    for (const Case& c : cases) {
        // Unlike SetValue, this clamps before storing, so Value() itself gives the bound: -5 is
        // stored as 20.
        cutoff.SetDefaultValueAndCheckRange(c.given);
        EXPECT_EQ(cutoff.Value(), c.expected) << c.given;
        EXPECT_EQ(cutoff.GetValue(MIDIParameter::kNoNote), c.expected) << c.given;
    }
    // The calls above changed the current value and left the default alone. After 1e9 was stored
    // as 20000, restoring still gives the 1000 set at construction.
    EXPECT_EQ(cutoff.RestoreDefaultValue(), 1000.0f);
    EXPECT_EQ(cutoff.Value(), 1000.0f);
    // NaN compares false with both bounds, so a plain clamp could let it through. The value read
    // must be the minimum instead.
    cutoff.SetValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(cutoff.GetValue(60), 20.0f);
}

// --- A parameter inside a sound manager ---------------------------------------

using test_support::TestClock;

// Stands in for the sound that gives its modules' parameters the sound
// manager's MIDI state and automations.
class TestContext : public MIDIParameterContext
{
public:
    MIDIControllerHandler const* ControllerHandler() const override { return &handler; }
    VirtualControllerRoster* VirtualControllers() const override { return roster; }
    std::uint8_t MIDIChannel() const override { return 3; }
    PString Location(MIDIParameter const&) const override { return PString("Filter 2"); }
    // Keeps the address for the test to compare. The parameter is being destroyed at this point,
    // so nothing may be read through it later.
    void ParameterDestroyed(MIDIParameter* parameter) override { destroyed.push_back(parameter); }

    void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        // Outputs that ProcessMessage requires. The tests ignore them and look at the handler's
        // state through the parameter.
        unsigned char controller = 0;
        signed char channel = 0;
        // The handler takes a message as one word with the status in the lowest byte: 0xB0, 64,
        // 127 becomes 0x7F40B0.
        handler.ProcessMessage(status | data1 << 8 | data2 << 16, controller, channel);
    }

    // Declared before ownRoster, which holds a pointer to it, so the clock is built first and
    // destroyed last.
    TestClock clock;
    MIDIControllerHandler handler;
    // A pointer rather than the roster itself, so that a test can set it to null and play a sound
    // manager without automations.
    VirtualControllerRoster* roster = &ownRoster;
    std::vector<MIDIParameter*> destroyed;

private:
    VirtualControllerRoster ownRoster{&clock};
};

class MIDIParameterInSound : public ::testing::Test
{
protected:
    // Detaching in TearDown ends the link while both objects still exist. A parameter destroyed
    // while attached reports to its context.
    void SetUp() override { level.SetContext(&context); }
    void TearDown() override { level.SetContext(nullptr); }

    TestContext context;
    MIDIParameter level{"Level", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 50.0f, nullptr, ""};
};

TEST_F(MIDIParameterInSound, WithoutAssignmentsGivesTheSetValueWithinRange)
{
    EXPECT_EQ(level.GetValue(60), 50.0f);
    level.SetValue(130.0f);
    EXPECT_EQ(level.GetValue(60), 100.0f);
    EXPECT_EQ(level.Value(), 130.0f); // stays stored as set
    level.SetValue(-3.0f);
    EXPECT_EQ(level.GetValue(MIDIParameter::kNoNote), 0.0f);

    // The minimum is 10 and the maximum -10. Clamping must order the bounds first: 4 stays as it
    // is and 20 becomes 10.
    MIDIParameter upsideDown("Pan", "%.0f", "", 10.0f, -10.0f, 1, 1, 4.0f, nullptr, "");
    upsideDown.SetContext(&context);
    EXPECT_EQ(upsideDown.GetValue(60), 4.0f);
    upsideDown.SetValue(20.0f);
    EXPECT_EQ(upsideDown.GetValue(60), 10.0f);
    upsideDown.SetContext(nullptr);
}

TEST_F(MIDIParameterInSound, OutsideASoundManagerFollowsNoController)
{
    // As the first assignment it replaces the set value and spans 0 to 100, so controller value
    // 127 reads 100 instead of 50.
    level.AddMIDIController(64, -1);
    context.Send(0xB0, 64, 127);
    EXPECT_EQ(level.GetValue(60), 100.0f);
    // The assignment stays in the list, but without a context there is no handler to read, so the
    // set value of 50 applies again. Location and channel fall back to "Global" and 0.
    level.SetContext(nullptr);
    EXPECT_EQ(level.GetValue(60), 50.0f);
    EXPECT_EQ(level.GetLocation(), PString("Global"));
    EXPECT_EQ(level.MIDIChannel(), 0);
    level.SetContext(&context);
    EXPECT_EQ(level.GetLocation(), PString("Filter 2"));
    EXPECT_EQ(level.MIDIChannel(), 3);
}

TEST_F(MIDIParameterInSound, TellsItsContextWhenDestroyed)
{
    // Created with new so that the destructor runs before the checks below, with the context still
    // attached.
    auto* doomed = new MIDIParameter("Gone", "%.0f", "", 0, 1, 1, 1, 0, nullptr, "");
    doomed->SetContext(&context);
    delete doomed;
    ASSERT_EQ(context.destroyed.size(), 1u);
    EXPECT_EQ(context.destroyed[0], doomed);
}

struct SourceCase {
    const char* name;
    std::vector<std::vector<std::uint8_t>> messages; // status, data 1, data 2
    // Numbers from 128 up name sources that are not control changes: 128 is pitch bend, 129
    // note-on velocity, 130 note-off velocity, 131 channel aftertouch, 132 key pressure and 133
    // the note number.
    std::uint8_t controller;
    // 255 stands for no note; velocity is then read from note 60.
    std::uint8_t note;
    // A 7-bit value counts as value / 127, a pair as (high * 128 + low) / 16383. High 127 with an
    // explicit low 0 is therefore 16256 / 16383, about 0.992, while high 127 alone counts as 7-bit
    // and gives 1.
    double expected; // the source's input, 0 to 1
};

class SourceInputTest : public ::testing::TestWithParam<SourceCase>
{
};

// A first assignment spans the whole range through the identity curve, so a
// parameter of range 0 to 1 reads the source's input itself.
TEST_P(SourceInputTest, ReadsTheNotesChannel)
{
    const SourceCase& c = GetParam();
    TestContext context;
    // The default of 0.7 matches none of the expected values, so a source that failed to replace
    // it would show.
    MIDIParameter unit("Unit", "%.3f", "", 0.0f, 1.0f, 0.01f, 0.1f, 0.7f, nullptr, "");
    unit.SetContext(&context);
    for (const std::vector<std::uint8_t>& m : c.messages)
        context.Send(m[0], m[1], m[2]);
    // Added after the messages, so the input has to come from what the handler remembers. Channel
    // -1 leaves the choice of channel to the note.
    unit.AddMIDIController(c.controller, -1);
    EXPECT_NEAR(unit.GetValue(c.note), c.expected, 1e-6);
    unit.SetContext(nullptr);
}

// Bend centre must read 0.5 within 1e-6; a plain 8192 / 16383 gives 0.50003 and would fail. A
// repeated high half discards the earlier low half: after 64 and 0, a new 127 reads 1 and not
// 0.992. Key pressure is shared between notes, so 45 sent for note 62 is read by note 60, while
// velocity belongs to its own note and note 61 reads 0. Mode messages such as 123 and unknown
// source numbers read 0.
INSTANTIATE_TEST_SUITE_P(
    Sources, SourceInputTest,
    ::testing::Values(
        SourceCase{"BendFullUp", {{0xE0, 0x7F, 0x7F}}, 128, 60, 1.0},
        SourceCase{"BendCentre", {{0xE0, 0x00, 0x40}}, 128, 60, 0.5},
        SourceCase{"BendDown", {{0xE0, 0x00, 0x00}}, 128, 60, 0.0},
        SourceCase{"BendUntouched", {}, 128, 60, 0.5},
        SourceCase{"SevenBitCC", {{0xB0, 64, 127}}, 64, 60, 1.0},
        SourceCase{"SevenBitCCHalf", {{0xB0, 64, 32}}, 64, 60, 32.0 / 127},
        SourceCase{"FourteenBitPair", {{0xB0, 1, 127}, {0xB0, 33, 127}}, 1, 60, 1.0},
        SourceCase{
            "FourteenBitCoarseOnly", {{0xB0, 1, 127}, {0xB0, 33, 0}}, 1, 60, 16256.0 / 16383},
        SourceCase{"LowHalfAlone", {{0xB0, 33, 127}}, 33, 60, 0.0},
        // Senders that send only high halves (a DAW's mod wheel) mean the
        // 7-bit value: CC 127 reaches the top.
        SourceCase{"FourteenBitHighHalfOnly", {{0xB0, 1, 127}}, 1, 60, 1.0},
        SourceCase{"FourteenBitHighHalfOnlyMiddle", {{0xB0, 1, 64}}, 1, 60, 64.0 / 127},
        SourceCase{"FourteenBitHighHalfAfterAPair",
                   {{0xB0, 1, 64}, {0xB0, 33, 0}, {0xB0, 1, 127}},
                   1,
                   60,
                   1.0},
        SourceCase{
            "MPEDimension", {{0xB0, 74, 10}, {0xB0, 106, 5}}, 74, 60, (10 * 128 + 5) / 16383.0},
        SourceCase{
            "ParameterNumberPair", {{0xB0, 99, 2}, {0xB0, 98, 3}}, 99, 60, (2 * 128 + 3) / 16383.0},
        SourceCase{"ModeMessage", {{0xB0, 123, 127}}, 123, 60, 0.0},
        SourceCase{"NoSuchSource", {{0xB0, 127, 127}}, 200, 60, 0.0},
        SourceCase{"NoteOnVelocity", {{0x90, 60, 100}}, 129, 60, 100.0 / 127},
        SourceCase{"NoteOffVelocity", {{0x90, 60, 100}, {0x80, 60, 64}}, 130, 60, 64.0 / 127},
        SourceCase{"OtherNotesVelocity", {{0x90, 60, 100}}, 129, 61, 0.0},
        SourceCase{"ChannelAftertouch", {{0xD0, 90, 0}}, 131, 60, 90.0 / 127},
        SourceCase{"KeyPressure", {{0xA0, 62, 45}}, 132, 60, 45.0 / 127},
        SourceCase{"NoteNumber", {}, 133, 72, 72.0 / 127},
        SourceCase{"NoNoteReadsNote60", {{0x90, 60, 127}}, 129, 255, 1.0},
        // Note 60 was played on channel 3: its controllers are read there.
        SourceCase{"NotesChannel",
                   {{0x93, 60, 1}, {0xB3, 7, 127}, {0xB5, 7, 0}, {0xB3, 39, 127}},
                   7,
                   60,
                   1.0},
        // A note never played reads the channel of the last channel message.
        SourceCase{"LastChannel", {{0x93, 60, 1}, {0xB3, 64, 0}, {0xB5, 64, 127}}, 64, 61, 1.0},
        SourceCase{"FirstChannelWithoutHistory", {{0xB0, 64, 127}}, 64, 61, 1.0}),
    [](const ::testing::TestParamInfo<SourceCase>& entry) { return entry.param.name; });

TEST_F(MIDIParameterInSound, ReplaceAndAddCombineInOrder)
{
    context.Send(0xB0, 64, 0);
    context.Send(0xB0, 65, 64);
    level.AddMIDIController(64, -1); // replaces: 0 to 100 over the whole range
    // AddMIDIController returns a handle and not a position, so the index is looked up first. A
    // later assignment starts in add mode, with a span as wide as the range in both directions.
    const MIDIControllerInfo second =
        AssignmentAt(level, AssignmentIndex(level, level.AddMIDIController(65, -1)));
    EXPECT_EQ(second.mode, MIDIControllerInfo::kModeAdd);
    EXPECT_EQ(second.minimum, -100.0f);
    EXPECT_EQ(second.maximum, 100.0f);
    // An added assignment starts with a curve from 0.25 to 0.75, the middle half of its span of
    // -100 to 100. Input 64 / 127 gives 0.50197 on the curve, which adds about 0.39 to the 0 from
    // controller 64.
    const double added = 100.0 * (2.0 * (0.25 + 0.5 * 64.0 / 127.0) - 1.0);
    EXPECT_NEAR(level.GetValue(60), added, 1e-4);
    context.Send(0xB0, 64, 127);
    EXPECT_EQ(level.GetValue(60), 100.0f); // 100 + 0.39 clamped

    // Swapped: the replacing assignment comes last and discards the set
    // value and the addition before it.
    level.ResetMIDIControllers();
    // The handle is kept because this assignment is edited after a second one has joined the list.
    // Being the first, it starts in replace mode and has to be switched to add.
    const std::uint32_t add = level.AddMIDIController(65, -1);
    level.AddMIDIController(
        64, -1, [](MIDIControllerInfo& info) { info.mode = MIDIControllerInfo::kModeReplace; });
    level.EditMIDIController(add, [](MIDIControllerInfo& info) {
        info.mode = MIDIControllerInfo::kModeAdd;
        info.minimum = -100.0f;
    });
    context.Send(0xB0, 64, 0);
    EXPECT_EQ(level.GetValue(60), 0.0f);
    // Controller 64 is still in replace mode, which alone keeps the answer below true.
    level.EditMIDIController(
        add, [](MIDIControllerInfo& info) { info.mode = 7; }); // any mode but 1 adds
    EXPECT_TRUE(level.IncludesCCInReplaceMode());
}

TEST_F(MIDIParameterInSound, DisabledAssignmentsAddNothingButStillCount)
{
    // A first assignment would replace the set value. Disabled, it neither replaces nor adds, so
    // value and range both stay at 50, while the Includes queries still find it.
    level.AddMIDIController(64, -1, [](MIDIControllerInfo& info) { info.disabled = 1; });
    context.Send(0xB0, 64, 127);
    EXPECT_EQ(level.GetValue(60), 50.0f);
    float low = 0;
    float high = 0;
    level.GetValueRange(low, high, 60);
    EXPECT_EQ(low, 50.0f);
    EXPECT_EQ(high, 50.0f);
    EXPECT_TRUE(level.IncludesCCInReplaceMode());
    EXPECT_TRUE(level.IncludesController(64));
    EXPECT_FALSE(level.IncludesController(65));
    EXPECT_TRUE(level.IncludesAnyCC());
    EXPECT_FALSE(level.IncludesAnyVirtualCC());
}

TEST_F(MIDIParameterInSound, ValueRangeFollowsTheAssignmentsWithinTheRange)
{
    float low = 0;
    float high = 0;
    level.GetValueRange(low, high, 60);
    EXPECT_EQ(low, 50.0f);
    EXPECT_EQ(high, 50.0f);
    // No message is sent here: the range comes from the assignment's limits, not from the
    // controller's position. 50 - 10 gives 40 and 50 + 20 gives 70.
    level.AddMIDIController(64, -1, [](MIDIControllerInfo& info) {
        info.mode = MIDIControllerInfo::kModeAdd;
        info.minimum = -10.0f;
        info.maximum = 20.0f;
    });
    level.GetValueRange(low, high, 60);
    EXPECT_EQ(low, 40.0f);
    EXPECT_EQ(high, 70.0f);
    // Replacing discards both the set value and the 40 to 70 built up so far, and starts again at
    // 30 to 90. The addition that follows pushes both ends beyond the parameter's range, so they
    // are clamped to 0 and 100.
    level.AddMIDIController(1, -1, [](MIDIControllerInfo& info) {
        info.mode = MIDIControllerInfo::kModeReplace;
        info.minimum = 30.0f;
        info.maximum = 90.0f;
    });
    level.AddMIDIController(2, -1); // adds -100 to +100
    level.GetValueRange(low, high, 60);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 100.0f);
}

TEST_F(MIDIParameterInSound, AutomationsSkipTheTransferFunction)
{
    VirtualControllerRoster& roster = *context.roster;
    VirtualControllerInstance* ramp = nullptr;
    // For source 254 the channel field of an assignment carries the id of an automation instance
    // instead of a MIDI channel.
    const std::int32_t id = roster.CreateVirtualController(kVirtualControllerPassingTime, &ramp);
    level.AddMIDIController(254, id, [](MIDIControllerInfo& info) {
        info.transfer_function.ResetTo(0.0f, 0.0f, 1.0f, CurveExponential); // would read 0
    });
    EXPECT_EQ(level.GetValue(60), 0.0f); // not started yet
    // The clock has to move before KeyPressed, which takes the start time from it. Started at 1 s
    // and read at 3 s, the ramp is 2 s into its 4 s, half of 0 to 100.
    context.clock.now = 1000000;
    roster.KeyPressed(60);
    context.clock.now = 3000000;
    EXPECT_FLOAT_EQ(level.GetValue(60), 50.0f); // 2 s of 4
    EXPECT_TRUE(level.IncludesAnyVirtualCC());

    // A macro, and an instance that has gone: minimum + span x 0.
    level.AddMIDIController(254, 10002, [](MIDIControllerInfo& info) {
        info.minimum = 0.0f;
        info.maximum = 10.0f;
    });
    // Macro ids start at 10000, so 10002 is the macro with index 2. It adds 0.5 * 10 = 5 to the
    // ramp's 50.
    roster.SetMacroParameter(2, 0.5f);
    EXPECT_FLOAT_EQ(level.GetValue(60), 55.0f);
    // An empty list keeps none of the created instances, but macros survive. The ramp's assignment
    // then reads 0 and the macro's 5 remains.
    roster.RemoveVirtualControllersNotInArray(TArray<int>());
    EXPECT_FLOAT_EQ(level.GetValue(60), 5.0f);

    // Without a roster automations read 0.
    context.roster = nullptr;
    EXPECT_FLOAT_EQ(level.GetValue(60), 0.0f);
}

TEST_F(MIDIParameterInSound, TimeControllerIsTheFirstPassingTime)
{
    VirtualControllerRoster& roster = *context.roster;
    // Without a roster no instance can be created, so no assignment is added either. The count of
    // 3 further down confirms it.
    level.AddTimeController(2.5f, nullptr);
    EXPECT_FALSE(level.IncludesAnyCC());
    EXPECT_EQ(level.GetTimeController(&roster), nullptr);

    const std::int32_t lfo = roster.CreateVirtualController(kVirtualControllerLFO, nullptr);
    level.AddMIDIController(254, lfo);
    // The search for the time controller has to pass over both an automation of another kind and
    // an id without an instance.
    level.AddMIDIController(254, 777); // no such instance
    // Creates the instance in the roster and appends its assignment; the given -2 ends up as
    // setting 0.
    level.AddTimeController(-2.0f, &roster);
    ASSERT_EQ(level.CountMIDIControllers(), 3);
    EXPECT_EQ(level.MIDIControllerAt(2)->controller, 254);
    EXPECT_EQ(level.MIDIControllerAt(3), nullptr);
    VirtualControllerReference time(level.GetTimeController(&roster));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->id, level.MIDIControllerAt(2)->channel);
    // Names are numbered by kind: the LFO created earlier does not make this one #2.
    EXPECT_STREQ(time->name.String(), "Passing Time #1");
    EXPECT_EQ(time->Setting(0), -2.0f);
    // A count above 2 would mean that the lookup left an extra reference behind.
    EXPECT_EQ(time->ReferenceCount(), 2);
}

TEST_F(MIDIParameterInSound, GetValueAllocatesNothing)
{
    VirtualControllerRoster& roster = *context.roster;
    // A controller, pitch bend, an LFO and a macro, so that one call goes through both the handler
    // and the roster.
    level.AddMIDIController(64, -1);
    level.AddMIDIController(128, -1);
    level.AddMIDIController(254, roster.CreateVirtualController(kVirtualControllerLFO, nullptr));
    level.AddMIDIController(254, 10001);
    roster.KeyPressed(60);
    float sum = 0;
    // Opened after the set-up, whose own allocations must not count.
    test_support::AllocationScope scope;
    // Runs past the 128 MIDI notes up to 255, so note numbers out of range are read as well.
    for (int note = 0; note < 256; note++)
        sum += level.GetValue(static_cast<std::uint8_t>(note));
    // Read before any further work in the test can allocate.
    EXPECT_EQ(scope.Count(), 0u);
    EXPECT_GE(sum, 0.0f);
}

// --- Record 'MPar' -------------------------------------------------------------

void Put8(std::vector<std::uint8_t>& bytes, std::uint8_t value)
{
    bytes.push_back(value);
}

using test_support::Append32;
using test_support::AppendFloat;
using test_support::AppendText;

// An 'Mcrv' record of linear points, not randomised.
void PutCurve(std::vector<std::uint8_t>& bytes, std::vector<std::pair<float, float>> points)
{
    // Written little-endian, so the tag's letters lie reversed in the bytes. A curve takes 48
    // bytes plus 16 for each point, 80 for the usual two.
    Append32(bytes, 0x4D637276);
    Append32(bytes, 1);
    Append32(bytes, static_cast<std::uint32_t>(points.size()));
    for (auto [x, y] : points) {
        AppendFloat(bytes, x);
        AppendFloat(bytes, y);
        AppendFloat(bytes, 1.0f); // curvature
        Append32(bytes, 0);       // linear
    }
    Append32(bytes, 0);       // not randomised
    Append32(bytes, 0);       // random count
    Append32(bytes, 1);       // density
    AppendFloat(bytes, 1.0f); // amount
    AppendFloat(bytes, 0.0f); // damping
    // Each seed word has 64 bits and is written as two 32-bit halves.
    for (int i = 0; i < 4; i++)
        Append32(bytes, 0); // two seed words
}

void PutAssignment(std::vector<std::uint8_t>& bytes, std::uint32_t version, std::uint8_t controller,
                   std::int32_t channel, std::uint8_t disabled, std::uint8_t mode, float minimum,
                   float maximum, std::vector<std::pair<float, float>> curve)
{
    Put8(bytes, controller);
    // Version 1 has no channel field, which makes its assignments four bytes shorter. The reader
    // then has to supply a channel itself.
    if (version >= 2)
        Append32(bytes, static_cast<std::uint32_t>(channel));
    Put8(bytes, disabled);
    Put8(bytes, mode);
    AppendFloat(bytes, minimum);
    AppendFloat(bytes, maximum);
    PutCurve(bytes, curve);
}

using test_support::WrittenBytes;

std::vector<std::uint8_t> Flat(MIDIParameter const& parameter)
{
    PBuffer buffer;
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_EQ(parameter.Flatten(buffer), 0);
    return WrittenBytes(buffer);
}

// Every way the assignments change (added, dropped, read from a record)
// reaches GetValue, which skips its lock while there are none.
TEST_F(MIDIParameterInSound, FollowsAssignmentsHoweverTheyChange)
{
    context.Send(0xB0, 64, 127);
    EXPECT_EQ(level.GetValue(60), 50.0f);
    level.AddMIDIController(64, -1); // replaces: 0 to 100
    EXPECT_EQ(level.GetValue(60), 100.0f);
    // The record holds the assignment, not the controller's position. After reading it back, the
    // handler still remembers 127, so the value is 100 without a new message.
    const std::vector<std::uint8_t> bytes = Flat(level);
    level.ResetMIDIControllers();
    EXPECT_EQ(level.GetValue(60), 50.0f);
    std::vector<std::uint8_t> copy = bytes;
    PBuffer input(copy.data(), static_cast<int>(copy.size()));
    ASSERT_EQ(level.Unflatten(input), 0);
    EXPECT_EQ(level.GetValue(60), 100.0f);
    // Shows that the assignment read from the record is live and follows later messages.
    context.Send(0xB0, 64, 0);
    EXPECT_EQ(level.GetValue(60), 0.0f);
}

TEST(MIDIParameterRecord, WritesTheRecordLayout)
{
    MIDIParameter level("Level", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 42.0f, nullptr, "");
    level.AddMIDIController(7, 2);
    level.AddMIDIController(254, 12, [](MIDIControllerInfo& info) { info.disabled = 1; });

    // Tag, version, name with its NUL, value and count take 22 bytes. Each assignment takes 15
    // bytes plus its curve of 80, so the whole record has 212.
    std::vector<std::uint8_t> expected;
    Append32(expected, 0x4D506172);
    Append32(expected, 3);
    AppendText(expected, "Level");
    AppendFloat(expected, 42.0f);
    Append32(expected, 2);
    PutAssignment(expected, 3, 7, 2, 0, 1, 0.0f, 100.0f, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    // Outside a sound manager an automation has no instance to add.
    PutAssignment(expected, 3, 254, 12, 1, 0, -100.0f, 100.0f, {{0.0f, 0.25f}, {1.0f, 0.75f}});
    EXPECT_EQ(Flat(level), expected);

    // Built with other name and value, so that whatever matches afterwards must come from the
    // record.
    MIDIParameter copy("", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 0.0f, nullptr, "");
    PBuffer input(expected.data(), static_cast<int>(expected.size()));
    ASSERT_EQ(copy.Unflatten(input), 0);
    // The reader must stop exactly at the end, since another record may follow in the same buffer.
    EXPECT_EQ(input.Position(), static_cast<int>(expected.size()));
    EXPECT_EQ(copy.Name(), PString("Level")); // taken: it had no name
    EXPECT_EQ(Flat(copy), expected);
}

TEST(MIDIParameterRecord, ReadsOlderVersionsAndRefusesNewerOnes)
{
    for (std::uint32_t version : {1u, 2u}) {
        std::vector<std::uint8_t> bytes;
        Append32(bytes, 0x4D506172);
        Append32(bytes, version);
        AppendText(bytes, "Stored name");
        AppendFloat(bytes, 250.0f); // outside the range: kept as stored
        Append32(bytes, 2);
        PutAssignment(bytes, version, 129, 9, 0, 1, 0.0f, 50.0f, {{0.0f, 0.0f}, {1.0f, 1.0f}});
        PutAssignment(bytes, version, 254, 10001, 0, 0, 0.0f, 10.0f, {{0.0f, 1.0f}});
        // The position must end just before this byte. In these versions no instance record
        // follows an automation, so a reader looking for one would run into it.
        Put8(bytes, 0xAB); // the next record
        PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
        MIDIParameter level("Level", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 42.0f, nullptr, "");
        ASSERT_EQ(level.Unflatten(input), 0) << version;
        EXPECT_EQ(input.Position(), static_cast<int>(bytes.size()) - 1) << version;
        // The stored name is ignored, because the parameter already has one.
        EXPECT_EQ(level.Name(), PString("Level"));
        EXPECT_EQ(level.Value(), 250.0f);
        ASSERT_EQ(level.CountMIDIControllers(), 2);
        // Version 1 stores no channel, so 0 is used for both assignments, the automation included.
        EXPECT_EQ(level.MIDIControllerAt(0)->channel, version == 1 ? 0 : 9);
        EXPECT_EQ(level.MIDIControllerAt(1)->channel, version == 1 ? 0 : 10001);
        EXPECT_EQ(level.MIDIControllerAt(0)->maximum, 50.0f);
        EXPECT_EQ(level.MIDIControllerAt(1)->transfer_function.points.CountItems(), 1);
    }

    std::vector<std::uint8_t> bytes;
    Append32(bytes, 0x4D506172);
    Append32(bytes, 4);
    AppendText(bytes, "x");
    AppendFloat(bytes, 1.0f);
    Append32(bytes, 0);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    MIDIParameter level("Level", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 42.0f, nullptr, "");
    // Gives the refused read something to lose; the count of 1 below shows that it is untouched.
    level.AddMIDIController(1, 0);
    EXPECT_EQ(level.Unflatten(input), -1);
    // A newer version leaves the position behind the version word, while a record that breaks
    // later is rewound to 0.
    EXPECT_EQ(input.Position(), 8); // tag and version consumed
    EXPECT_EQ(level.Value(), 42.0f);
    EXPECT_EQ(level.CountMIDIControllers(), 1);
}

// Two parameters of two modules, each with its own sound manager.
class MIDIParameterRecordInSound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the assignments are written: with no roster in reach, the record would
        // hold ids but no instances.
        source.SetContext(&sourceSound);
        VirtualControllerRoster& roster = *sourceSound.roster;
        VirtualControllerInstance* lfo = nullptr;
        const std::int32_t lfoID = roster.CreateVirtualController(kVirtualControllerLFO, &lfo);
        // A recognisable setting, looked for again in the instance that the target creates.
        lfo->SetSetting(0, 3.0f);
        lfo->owner = &source;
        const std::int32_t envelope =
            roster.CreateVirtualController(kVirtualControllerCustomEnvelope, nullptr);
        source.AddMIDIController(129, -1, [](MIDIControllerInfo& info) {
            info.transfer_function.AddPoint(0.5f, 0.9f, 2.0f, CurveExponentialConnected, false);
        });
        source.AddMIDIController(254, lfoID);
        source.AddMIDIController(254, envelope);
        // The macro with index 4, shown as "Macro 5".
        source.AddMIDIController(254, 10004, [](MIDIControllerInfo& info) { info.disabled = 1; });
        source.AddMIDIController(254, 999); // gone: written as a u32 0
        source.AddMIDIController(74, 5);
        // Taken last, when all six assignments are in place. It is the starting point of the tests
        // that read, cut or alter a record.
        record = Flat(source);
    }
    void TearDown() override
    {
        source.SetContext(nullptr);
        target.SetContext(nullptr);
    }

    TestContext sourceSound;
    TestContext targetSound;
    MIDIParameter source{"Depth", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 25.0f, nullptr, ""};
    // The same name and range as the source but another value, so that 75 turning into 25 proves
    // the value was read.
    MIDIParameter target{"Depth", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 75.0f, nullptr, ""};
    std::vector<std::uint8_t> record;
};

TEST_F(MIDIParameterRecordInSound, CarriesItsAutomationsToAnotherSound)
{
    target.SetContext(&targetSound);
    VirtualControllerRoster& roster = *targetSound.roster;
    // In the record the LFO has id 1 and the envelope id 2. With 1 in use here, the LFO becomes 2,
    // which in turn takes the envelope's id and moves that to 3.
    roster.CreateVirtualController(kVirtualControllerPassingTime, nullptr); // takes id 1
    std::vector<std::uint8_t> bytes = record;
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(target.Unflatten(input), 0);
    EXPECT_EQ(input.Position(), static_cast<int>(bytes.size()));
    EXPECT_EQ(target.Value(), 25.0f);
    ASSERT_EQ(target.CountMIDIControllers(), 6);
    // Both ids were taken by then: the instances became local to the
    // parameter under new ones. The macro is the sound's own.
    EXPECT_EQ(target.MIDIControllerAt(1)->channel, 2);
    EXPECT_EQ(roster.GetVirtualControllerInstanceName(2), PString("LFO #1 (in Depth)"));
    EXPECT_EQ(target.MIDIControllerAt(2)->channel, 3);
    EXPECT_EQ(roster.GetVirtualControllerInstanceName(3), PString("Custom Envelope #1 (in Depth)"));
    EXPECT_EQ(target.MIDIControllerAt(3)->channel, 10004);
    // An id without an instance is kept as it was and creates nothing.
    EXPECT_EQ(target.MIDIControllerAt(4)->channel, 999);
    // Ten macros, the passing time, the LFO and the envelope.
    EXPECT_EQ(roster.CountInstances(), 13);
    EXPECT_EQ(roster.NextID(), 4);
    VirtualControllerReference read(roster.FindController(2));
    EXPECT_EQ(read->Setting(0), 3.0f);

    // Written back, the record differs only in the two new ids, each in the
    // assignment and in the instance record.
    std::vector<std::uint8_t> again = Flat(target);
    ASSERT_EQ(again.size(), record.size());
    int differences = 0;
    for (size_t i = 0; i < record.size(); i++)
        differences += again[i] != record[i];
    // Ids 1 and 2 became 2 and 3, one changed byte each, and each id is stored in two places.
    EXPECT_EQ(differences, 4);

    // Read into a second module while a module preset loads: a fresh copy.
    MIDIParameter second("Depth", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 0.0f, nullptr, "");
    second.SetContext(&targetSound);
    // The flag covers this one read. It must be cleared afterwards, or later reads would go on
    // creating copies instead of reusing instances.
    roster.SetLoadingModulePreset(true);
    PBuffer again2(again.data(), static_cast<int>(again.size()));
    ASSERT_EQ(second.Unflatten(again2), 0);
    roster.SetLoadingModulePreset(false);
    EXPECT_EQ(second.MIDIControllerAt(1)->channel, 4);
    EXPECT_EQ(second.MIDIControllerAt(2)->channel, 5);
    // The macro too: a local copy that follows the same host macro.
    EXPECT_EQ(second.MIDIControllerAt(3)->channel, 6);
    EXPECT_EQ(roster.GetVirtualControllerInstanceName(6), PString("Macro 5 (in Depth)"));
    // The 13 from before plus fresh copies of the LFO, the envelope and the macro.
    EXPECT_EQ(roster.CountInstances(), 16);
    // TearDown does not know this local parameter, so it has to detach itself.
    second.SetContext(nullptr);
}

TEST_F(MIDIParameterRecordInSound, RoundTripsByteForByteInItsOwnSound)
{
    // Reading a sound: the automations record came first, so the identical
    // instances are found and the ids stay.
    target.SetContext(&sourceSound);
    std::vector<std::uint8_t> bytes = record;
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(target.Unflatten(input), 0);
    // Ten macros and the two instances from SetUp: the read created none.
    EXPECT_EQ(sourceSound.roster->CountInstances(), 12);
    target.SetValue(25.0f);
    EXPECT_EQ(Flat(target), record);
    EXPECT_FLOAT_EQ(target.GetValue(60), source.GetValue(60));
}

TEST_F(MIDIParameterRecordInSound, AnAutomationWithoutItsInstanceReadsBack)
{
    // Written where no roster was reached, an automation has no instance
    // record; read where one is, nothing follows it.
    MIDIParameter plain("Depth", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 0.0f, nullptr, "");
    plain.AddMIDIController(254, 3);
    std::vector<std::uint8_t> bytes = Flat(plain);
    // Attached after Flat on purpose, so that the record is written without a roster and read with
    // one.
    plain.SetContext(&targetSound);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(plain.Unflatten(input), 0); // nothing follows: no instance
    EXPECT_EQ(plain.MIDIControllerAt(0)->channel, 3);
    // An empty roster already counts its ten macros, so 10 means that nothing was created.
    EXPECT_EQ(targetSound.roster->CountInstances(), 10);
    plain.SetContext(nullptr);
}

TEST(MIDIParameterRecord, AutomationsWrittenWithoutARosterReadBackWithOrWithoutOne)
{
    // Nothing follows each automation here; the next assignment (or the end)
    // must not be taken for an instance.
    MIDIParameter plain("Depth", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 0.0f, nullptr, "");
    // The order puts each kind of neighbour behind an automation: another automation, an ordinary
    // controller and the end of the record.
    plain.AddMIDIController(254, 3);
    plain.AddMIDIController(254, 4);
    plain.AddMIDIController(74, 5);
    plain.AddMIDIController(254, 10000);
    std::vector<std::uint8_t> bytes = Flat(plain);
    for (bool withRoster : {false, true}) {
        TestContext sound;
        MIDIParameter read("Depth", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 0.0f, nullptr, "");
        if (withRoster)
            read.SetContext(&sound);
        PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_EQ(read.Unflatten(input), 0) << withRoster;
        // Reading one assignment as an instance would shift everything after it, which would show
        // in the position, the count or the ids.
        EXPECT_EQ(input.Position(), static_cast<int>(bytes.size())) << withRoster;
        ASSERT_EQ(read.CountMIDIControllers(), 4) << withRoster;
        EXPECT_EQ(read.MIDIControllerAt(1)->channel, 4) << withRoster;
        EXPECT_EQ(read.MIDIControllerAt(2)->controller, 74) << withRoster;
        EXPECT_EQ(read.MIDIControllerAt(3)->channel, 10000) << withRoster;
        EXPECT_EQ(sound.roster->CountInstances(), 10) << withRoster;
        read.SetContext(nullptr);
    }
}

TEST_F(MIDIParameterRecordInSound, EveryTruncationFailsAndChangesNothing)
{
    target.SetContext(&targetSound);
    // The target starts with an assignment of its own, so a partly applied record would change
    // what Flat returns.
    target.AddMIDIController(1, 0);
    const std::vector<std::uint8_t> before = Flat(target);
    for (size_t cut = 0; cut < record.size(); cut++) {
        std::vector<std::uint8_t> bytes(record.begin(), record.begin() + cut);
        PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_EQ(target.Unflatten(input), -1) << cut;
        // Under 4 bytes the tag cannot be read and the position stays 0. From 4 to 7 the tag is
        // consumed and the version is missing, giving 4. Any later cut rewinds to the start: cut 6
        // gives 4, cut 20 gives 0.
        EXPECT_EQ(input.Position(), cut < 4 ? 0 : cut < 8 ? 4 : 0) << cut;
        EXPECT_EQ(Flat(target), before) << cut;
        // Cuts behind the LFO's instance fail after it has been read, and it still must not remain
        // in the roster.
        EXPECT_EQ(targetSound.roster->CountInstances(), 10) << cut;
    }
}

TEST_F(MIDIParameterRecordInSound, FlippedBytesNeverBreakTheReader)
{
    target.SetContext(&targetSound);
    int refused = 0;
    for (size_t at = 0; at < record.size(); at++) {
        // Flips the lowest bit, the highest bit and the whole byte, for small errors, sign or size
        // errors and complete ones.
        for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
            // Taken anew each time, because an accepted record may have left another value in the
            // target.
            const std::vector<std::uint8_t> before = Flat(target);
            std::vector<std::uint8_t> bytes = record;
            bytes[at] ^= mask;
            PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
            if (target.Unflatten(input) != 0) {
                refused++;
                EXPECT_EQ(Flat(target), before);
                continue;
            }
            (void)target.GetValue(60);
            (void)Flat(target);
            // An accepted record leaves assignments and instances behind. Clearing both lets the
            // next round start with ids free again; a refused one changed nothing and skips this.
            target.ResetMIDIControllers();
            targetSound.roster->Reset();
        }
    }
    // Makes sure that the check for an unchanged target ran at least once.
    EXPECT_GT(refused, 0);
}

TEST(MIDIParameterRecord, RefusesHostileCounts)
{
    std::vector<std::uint8_t> bytes;
    Append32(bytes, 0x4D506172);
    Append32(bytes, 3);
    AppendText(bytes, "x");
    AppendFloat(bytes, 1.0f);
    // Far more assignments than the bytes can hold, and -1 if taken as a signed number. One
    // well-formed assignment follows, and even that must not be kept when the read is refused.
    Append32(bytes, 0xFFFFFFFF);
    PutAssignment(bytes, 3, 7, 2, 0, 1, 0.0f, 100.0f, {{0.0f, 0.0f}});
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    MIDIParameter level("Level", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 42.0f, nullptr, "");
    EXPECT_EQ(level.Unflatten(input), -1);
    EXPECT_EQ(input.Position(), 0);
    EXPECT_EQ(level.CountMIDIControllers(), 0);
}

} // namespace
