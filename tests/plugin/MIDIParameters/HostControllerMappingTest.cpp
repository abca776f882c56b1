/*
 * Checks how MIDI controllers become host parameters and how changes of those parameters become
 * MIDI messages again. Ids from 65538 to 66561 form sixteen channels of 64 parameters each, and
 * the mapping query, the registered layout and the message conversion must agree on that
 * numbering. The later tests send whole blocks of changes through ProcessParameterChanges into a
 * recording target, which shows what reached the plug-in's parameters, the bypass and the two MIDI
 * outputs.
 */
#include "plugin/MIDIParameters/HostControllerMapping.h"

#include "tests/support/AllocationCounter.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace
{

// Builds the id of a controller parameter from a channel counted from 1 and a position from 0 to
// 63 within it. Position is not the controller number: 0 is CC 1, 5 is CC 7, 30 is CC 64, 40 is CC
// 74 and 61 is CC 95, with aftertouch at 62 and pitch bend at 63. Id(2, 40) is 65538 + 64 + 40 =
// 65642.
constexpr std::uint32_t Id(int channel1Based, int index)
{
    return 65538u + 64u * static_cast<std::uint32_t>(channel1Based - 1) +
           static_cast<std::uint32_t>(index);
}

TEST(HostControllerMapping, AnswersTheHostsMappingQuestion)
{
    struct Case {
        char const* name;
        int bus;
        // Counted from 0, unlike the channel that Id() takes. Channel 15 with controller 129 gives
        // 65538 + 15 * 64 + 63 = 66561, the last id.
        int channel;
        // Numbers up to 127 are MIDI controllers; 128 stands for channel aftertouch and 129 for
        // pitch bend.
        int controller;
        int status;
        std::uint32_t id;
    };
    const Case cases[] = {
        {"first", 0, 0, 1, 0, 65538},
        {"volume", 0, 0, 7, 0, 65543},
        {"channel 2 CC 74", 0, 1, 74, 0, 65642},
        {"aftertouch", 0, 0, 128, 0, 65600},
        {"last", 0, 15, 129, 0, 66561},
        {"data entry", 0, 0, 6, -1, 0},
        {"bank select", 0, 0, 0, -1, 0},
        {"low half", 0, 0, 32, -1, 0},
        {"mode message", 0, 0, 123, -1, 0},
        {"past pitch bend", 0, 0, 130, -1, 0},
        {"negative controller", 0, 0, -1, -1, 0},
        {"second bus", 1, 0, 7, -1, 0},
        {"negative bus", -1, 0, 7, -1, 0},
        // Channels outside 0 to 15 would reach another channel's parameter
        // or one past the last.
        {"channel 16", 0, 16, 7, -1, 0},
        {"negative channel", 0, -1, 129, -1, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no row expects, so a refused query must actively write 0 rather than
        // leave the caller's id alone.
        std::uint32_t id = 12345;
        EXPECT_EQ(GetMidiControllerAssignment(c.bus, c.channel, c.controller, id), c.status)
            << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
}

TEST(HostControllerMapping, TurnsParameterChangesIntoMessages)
{
    // NaN fails every ordered comparison, so a plain range clamp can let it through; the rows
    // below expect it to act like the lowest value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        char const* name;
        std::uint32_t id;
        double value;
        int status;
        // Status byte and two data bytes. A bend is a 14-bit number sent low seven bits first:
        // 0.75 of 16384 is 12288, which is 0x60 * 128, hence 0x00, 0x60. Full scale is held at
        // 16383, hence 0x7F, 0x7F. Controller and aftertouch values scale by 127 and drop the
        // fraction, so 0.5 gives 63.
        int bytes[3];
    };
    const Case cases[] = {
        {"bend full up", Id(4, 63), 1.0, 0, {0xE3, 0x7F, 0x7F}},
        {"bend centre", Id(4, 63), 0.5, 0, {0xE3, 0x00, 0x40}},
        {"bend full down", Id(4, 63), 0.0, 0, {0xE3, 0x00, 0x00}},
        {"bend three quarters", Id(4, 63), 0.75, 0, {0xE3, 0x00, 0x60}},
        {"bend quarter, last id", Id(16, 63), 0.25, 0, {0xEF, 0x00, 0x20}},
        {"CC 74 half", Id(2, 40), 0.5, 0, {0xB1, 74, 63}},
        {"CC 1 full", Id(1, 0), 1.0, 0, {0xB0, 1, 127}},
        {"CC 95", Id(1, 61), 0.0, 0, {0xB0, 95, 0}},
        {"aftertouch full", Id(1, 62), 1.0, 0, {0xD0, 127, 0}},
        {"aftertouch channel 9", Id(9, 62), 0.5, 0, {0xD8, 63, 0}},
        // Out-of-range host values stay within 7-bit data bytes.
        {"CC above 1", Id(1, 5), 1.5, 0, {0xB0, 7, 127}},
        {"CC below 0", Id(1, 5), -0.5, 0, {0xB0, 7, 0}},
        {"CC NaN", Id(1, 5), nan, 0, {0xB0, 7, 0}},
        {"bend above 1", Id(1, 63), 2.0, 0, {0xE0, 0x7F, 0x7F}},
        {"bend below 0", Id(1, 63), -1.0, 0, {0xE0, 0x00, 0x00}},
        {"bend NaN", Id(1, 63), nan, 0, {0xE0, 0x00, 0x00}},
        {"aftertouch above 1", Id(1, 62), 7.0, 0, {0xD0, 127, 0}},
        // No controller parameter; past the last one the channel would
        // spill into the message kind.
        {"past the last", 66562, 0.5, -1, {0, 0, 0}},
        {"far past", 0xFFFFFFFFu, 0.5, -1, {0, 0, 0}},
        {"bypass", 65536, 1.0, -1, {0, 0, 0}},
        {"gap", 65537, 1.0, -1, {0, 0, 0}},
        {"gain", 0, 1.0, -1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        HostMIDIMessage message;
        // A stale status shows whether a refused id really clears the message; the rows with
        // status -1 expect zeros in every field.
        message.fStatus = 0x99;
        EXPECT_EQ(HostParameterToMIDI(c.id, c.value, 17, message), c.status) << c.name;
        EXPECT_EQ(message.fStatus, c.bytes[0]) << c.name;
        EXPECT_EQ(message.fData1, c.bytes[1]) << c.name;
        EXPECT_EQ(message.fData2, c.bytes[2]) << c.name;
        // The offset 17 passed in must come through on success and be 0 after a refusal.
        EXPECT_EQ(message.fSampleOffset, c.status == 0 ? 17 : 0) << c.name;
    }
}

TEST(HostControllerMapping, RegistersUnitsAndParametersTheHostSees)
{
    HostParameterLayout layout;
    // The first argument marks an instrument, which gets no bypass parameter. Without group names
    // all 11 plug-in parameters stay in the root unit.
    ASSERT_EQ(InitializeHostParameters(true, false, nullptr, 11, layout), 0);

    // The root and one unit for each of the 16 channels.
    ASSERT_EQ(layout.fUnits.CountItems(), 17);
    EXPECT_EQ(layout.fUnits[0].fID, 0);
    EXPECT_EQ(layout.fUnits[0].fParentID, -1);
    EXPECT_STREQ(layout.fUnits[0].fName.String(), "Root");
    for (int channel = 1; channel <= 16; ++channel) {
        EXPECT_EQ(layout.fUnits[channel].fID, channel);
        EXPECT_EQ(layout.fUnits[channel].fParentID, 0);
        EXPECT_EQ(std::string(layout.fUnits[channel].fName.String()),
                  "Ch " + std::to_string(channel) + " MIDI CC's");
    }

    // No bypass for an instrument: the plug-in's parameters come first.
    ASSERT_EQ(layout.fParameters.CountItems(), 11 + 16 * 64);
    for (int index = 0; index < 11; ++index) {
        EXPECT_EQ(layout.fParameters[index].fID, static_cast<std::uint32_t>(index));
        EXPECT_EQ(layout.fParameters[index].fPluginParameterIndex, index);
        EXPECT_EQ(layout.fParameters[index].fUnitID, 0);
    }
    for (int i = 11; i < layout.fParameters.CountItems(); ++i) {
        HostParameterInfo const& p = layout.fParameters[i];
        EXPECT_EQ(p.fID, 65538u + static_cast<std::uint32_t>(i - 11));
        // Each run of 64 parameters belongs to the next channel's unit: i = 75 gives 1 + 64 / 64 =
        // 2, and its id is 65602, the first of channel 2.
        EXPECT_EQ(p.fUnitID, 1 + (i - 11) / 64);
        // -1 marks a parameter with no plug-in parameter behind it, so its changes have to travel
        // as MIDI.
        EXPECT_EQ(p.fPluginParameterIndex, -1);
        EXPECT_EQ(p.fFlags, 1);
        EXPECT_EQ(p.fStepCount, 0);
        EXPECT_STREQ(p.fUnits.String(), "");
    }

    struct Case {
        std::uint32_t id;
        char const* title;
        // Pitch bend rests in the middle of its range, so its default is 0.5; a default of 0 would
        // mean fully bent down.
        double defaultValue;
    };
    const Case cases[] = {
        {65538, "Ch 1 CC 1: Modulation", 0.0},
        {Id(1, 5), "Ch 1 CC 7: Volume", 0.0},
        {Id(1, 30), "Ch 1 CC 64: Hold Pedal On/Off (Sustain)", 0.0},
        {Id(1, 61), "Ch 1 CC 95: Phaser Level", 0.0},
        {Id(1, 62), "Ch 1 Channel Aftertouch", 0.0},
        {Id(1, 63), "Ch 1 Pitch Bend", 0.5},
        {65642, "Ch 2 CC 74: MPE Dimensions 5", 0.0},
        {Id(16, 0), "Ch 16 CC 1: Modulation", 0.0},
        {66561, "Ch 16 Pitch Bend", 0.5},
    };
    for (const Case& c : cases) {
        // Ids run without gaps from 65538, so the id gives the position: 65642 is 11 + 104 = 115.
        HostParameterInfo const& p = layout.fParameters[11 + static_cast<int>(c.id - 65538)];
        EXPECT_EQ(p.fID, c.id);
        EXPECT_STREQ(p.fTitle.String(), c.title) << c.id;
        EXPECT_EQ(p.fDefaultNormalized, c.defaultValue) << c.id;
    }
}

TEST(HostControllerMapping, MappingAndMessagesAgreeWithTheRegisteredTitles)
{
    // Each registered controller parameter must be the one the mapping
    // question names for its controller, and its changes must be messages of
    // that controller.
    HostParameterLayout layout;
    ASSERT_EQ(InitializeHostParameters(true, true, nullptr, 0, layout), 0);
    ASSERT_EQ(layout.fParameters.CountItems(), 1024);
    for (HostParameterInfo const& p : layout.fParameters) {
        int channel = 0;
        int consumed = 0;
        // %n stores how many characters were read but does not add to sscanf's result, so a match
        // returns 1. For "Ch 2 CC 74: ..." consumed is 5 and rest starts at "CC 74".
        ASSERT_EQ(std::sscanf(p.fTitle.String(), "Ch %d %n", &channel, &consumed), 1);
        char const* rest = p.fTitle.String() + consumed;
        int controller = 0;
        int hostController = 0;
        int expectedKind = 0xB0;
        if (std::strcmp(rest, "Channel Aftertouch") == 0) {
            hostController = 128;
            expectedKind = 0xD0;
        } else if (std::strcmp(rest, "Pitch Bend") == 0) {
            hostController = 129;
            expectedKind = 0xE0;
        } else {
            ASSERT_EQ(std::sscanf(rest, "CC %d:", &controller), 1) << rest;
            hostController = controller;
        }
        std::uint32_t id = 0;
        // Titles count channels from 1, the query from 0.
        ASSERT_EQ(GetMidiControllerAssignment(0, channel - 1, hostController, id), 0)
            << p.fTitle.String();
        EXPECT_EQ(id, p.fID) << p.fTitle.String();

        HostMIDIMessage message;
        ASSERT_EQ(HostParameterToMIDI(p.fID, 1.0, 0, message), 0);
        // The low four bits of the status hold the channel counted from 0, so channel 16 pitch
        // bend is 0xE0 + 15 = 0xEF.
        EXPECT_EQ(message.fStatus, expectedKind + channel - 1) << p.fTitle.String();
        // Aftertouch carries its value in the first data byte and bend its low seven bits, so only
        // control changes have a controller number to compare.
        if (expectedKind == 0xB0) {
            EXPECT_EQ(message.fData1, controller) << p.fTitle.String();
        }
    }
}

TEST(HostControllerMapping, GroupsGetUnitsAndEffectsGetABypass)
{
    // Empty and null names mean the root unit. Other names get one unit each in order of first
    // appearance, so both "Env" entries share unit 1 and "LFO" becomes unit 2.
    char const* const groups[] = {"", "Env", nullptr, "Env", "LFO"};
    HostParameterLayout layout;
    ASSERT_EQ(InitializeHostParameters(false, true, groups, 5, layout), 0);

    ASSERT_EQ(layout.fUnits.CountItems(), 3 + 16);
    EXPECT_STREQ(layout.fUnits[1].fName.String(), "Env");
    EXPECT_STREQ(layout.fUnits[2].fName.String(), "LFO");
    // Channel units follow the group units, so channel 1 moves from unit 1 to unit 3 here.
    EXPECT_EQ(layout.fUnits[3].fID, 3);
    EXPECT_STREQ(layout.fUnits[3].fName.String(), "Ch 1 MIDI CC's");

    ASSERT_EQ(layout.fParameters.CountItems(), 1 + 5 + 1024);
    HostParameterInfo const& bypass = layout.fParameters[0];
    EXPECT_EQ(bypass.fID, 65536u);
    EXPECT_STREQ(bypass.fTitle.String(), "Bypass");
    EXPECT_STREQ(bypass.fListEntries[0].String(), "off");
    EXPECT_STREQ(bypass.fListEntries[1].String(), "on");
    // One step means two states, matching the "off" and "on" entries.
    EXPECT_EQ(bypass.fStepCount, 1);
    // Automatable, a list, and the bypass bit as VST3 hosts read it (1 << 16).
    EXPECT_EQ(bypass.fFlags, 0x1 | 0x8 | 0x10000);

    const int expectedUnits[] = {0, 1, 0, 1, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(layout.fParameters[1 + i].fUnitID, expectedUnits[i]) << i;
    // Index 6 is the first controller parameter, after the bypass and the five plug-in parameters;
    // its unit id must include the shift caused by the groups.
    EXPECT_EQ(layout.fParameters[6].fUnitID, 3);

    // The layout still holds the previous result, so this also checks that a failed call empties
    // it.
    EXPECT_EQ(InitializeHostParameters(true, true, nullptr, -1, layout), -1);
    EXPECT_EQ(layout.fUnits.CountItems(), 0);
    EXPECT_EQ(layout.fParameters.CountItems(), 0);
}

// Records what the block's parameter changes did.
class RecordingTarget : public HostParameterTarget
{
public:
    // Makes ids 0 to 10 plug-in parameters; the test below sends id 11 to check that it is
    // ignored.
    int PluginParameterCount() const override { return 11; }
    bool Bypassed() const override { return fBypassed; }
    void SetBypassed(bool bypassed) override
    {
        fBypassed = bypassed;
        // Counts calls, not transitions, so a redundant call with an unchanged state is visible.
        ++fBypassCalls;
    }
    void SetPluginParameter(int index, double value) override
    {
        fLastIndex = index;
        fLastValue = value;
        ++fParameterCalls;
    }
    void QueueForEditor(HostMIDIMessage const& message) override
    {
        Store(fEditor, fEditorCount, message);
    }
    void ProcessMidiMsg(HostMIDIMessage const& message) override
    {
        Store(fProcessed, fProcessedCount, message);
    }

    // Public so that a test can set the starting state without going through SetBypassed and its
    // counter.
    bool fBypassed = false;
    int fBypassCalls = 0;
    int fParameterCalls = 0;
    int fLastIndex = -1;
    double fLastValue = -1.0;
    // Fixed storage, so recording allocates nothing.
    HostMIDIMessage fEditor[8];
    HostMIDIMessage fProcessed[8];
    int fEditorCount = 0;
    int fProcessedCount = 0;

private:
    // Messages beyond the eighth are dropped and the count stays at 8, so a test that expects more
    // needs larger arrays.
    static void Store(HostMIDIMessage* list, int& count, HostMIDIMessage const& message)
    {
        if (count < 8)
            list[count++] = message;
    }
};

TEST(HostControllerMapping, AppliesTheLastPointOfEachChange)
{
    // Only the last point counts: the bend to 1.0 at sample 40 is sent, and the earlier 0.0
    // produces no message.
    const HostParameterPoint bendPoints[] = {{0, 0.0}, {40, 1.0}};
    const HostParameterPoint gainPoints[] = {{3, 0.1}, {9, 0.3}, {60, 0.8}};
    const HostParameterPoint bypassOn[] = {{0, 0.7}};
    const HostParameterPoint half[] = {{5, 0.5}};
    const HostParameterChange changes[] = {
        {Id(4, 63), bendPoints, 2},
        {0, gainPoints, 3},
        {65536, bypassOn, 1},
        {Id(2, 40), half, 1},
        {Id(2, 40), nullptr, 0}, // no point: skipped
        {Id(2, 40), half, 0},
        {Id(2, 40), half, -4},
        {11, half, 1},    // past the plug-in's parameters
        {65537, half, 1}, // nothing
        {66562, half, 1}, // past the last controller parameter
    };
    // Built before the allocation scope opens, so the count covers the processing call alone.
    RecordingTarget target;
    test_support::AllocationScope allocations;
    ProcessParameterChanges(changes, static_cast<int>(std::size(changes)), target);
    EXPECT_EQ(allocations.Count(), 0u);

    // Three points for id 0 still make a single call, with the final value 0.8; id 11 adds none.
    EXPECT_EQ(target.fParameterCalls, 1);
    EXPECT_EQ(target.fLastIndex, 0);
    EXPECT_EQ(target.fLastValue, 0.8);
    EXPECT_TRUE(target.fBypassed);
    EXPECT_EQ(target.fBypassCalls, 1);

    ASSERT_EQ(target.fProcessedCount, 2);
    ASSERT_EQ(target.fEditorCount, 2);
    // Sample offset, status and two data bytes, in the order of the changes. Each offset comes
    // from the point that was used.
    const int expected[2][4] = {{40, 0xE3, 0x7F, 0x7F}, {5, 0xB1, 74, 63}};
    for (int i = 0; i < 2; ++i) {
        // The processor and the editor queue must receive the same messages in the same order.
        for (HostMIDIMessage const* list : {target.fProcessed, target.fEditor}) {
            EXPECT_EQ(list[i].fSampleOffset, expected[i][0]) << i;
            EXPECT_EQ(list[i].fStatus, expected[i][1]) << i;
            EXPECT_EQ(list[i].fData1, expected[i][2]) << i;
            EXPECT_EQ(list[i].fData2, expected[i][3]) << i;
        }
    }
}

TEST(HostControllerMapping, BypassChangesOnlyWhenItDiffers)
{
    struct Case {
        bool before;
        double value;
        bool after;
        int calls;
    };
    // The switch is on only above 0.5: exactly 0.5 stays off and 0.51 turns it on. The row with
    // 0.9 is already on, so no call is made.
    const Case cases[] = {{false, 0.2, false, 0},
                          {false, 0.5, false, 0},
                          {false, 0.51, true, 1},
                          {true, 0.9, true, 0},
                          {true, 0.0, false, 1}};
    for (const Case& c : cases) {
        RecordingTarget target;
        target.fBypassed = c.before;
        const HostParameterPoint point[] = {{0, c.value}};
        const HostParameterChange change[] = {{65536, point, 1}};
        ProcessParameterChanges(change, 1, target);
        EXPECT_EQ(target.fBypassed, c.after) << c.value;
        EXPECT_EQ(target.fBypassCalls, c.calls) << c.value;
    }
}

TEST(HostControllerMapping, NoChangesDoNothing)
{
    RecordingTarget target;
    // A null list with a positive count must be ignored rather than read.
    ProcessParameterChanges(nullptr, 3, target);
    const HostParameterPoint point[] = {{0, 1.0}};
    // A valid change that would set parameter 0 if it were read, so the calls with count 0 and -1
    // prove that the count is respected.
    const HostParameterChange change[] = {{0, point, 1}};
    ProcessParameterChanges(change, 0, target);
    ProcessParameterChanges(change, -1, target);
    EXPECT_EQ(target.fParameterCalls, 0);
    EXPECT_EQ(target.fProcessedCount, 0);
}

} // namespace
