/*
 * Sends packed MIDI messages through a handler and compares what it reports and stores with fixed
 * expectations. Process turns the outputs of ProcessMessage into a returned Report, and the tests
 * then read the per-channel and per-note state back through the getters. The MPEDetection fixture
 * adds a window, drives the three-message configuration sequence, and takes or delivers the
 * notification that results. The notification poster is static to the handler class, so the test
 * that installs one sets it back to null before it ends.
 */
#include "engine/parameters/MIDIControllerHandler.h"

#include "tests/support/AllocationCounter.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// The status goes in bits 0 to 7, the first data byte in bits 8 to 15 and the second in bits 16 to
// 23: Pack(0x93, 60, 100) is 0x00643C93. Nothing is masked, so an argument above 255 would spill
// into the next byte.
constexpr std::uint32_t Pack(int status, int d1, int d2)
{
    return static_cast<std::uint32_t>(status) | static_cast<std::uint32_t>(d1) << 8 |
           static_cast<std::uint32_t>(d2) << 16;
}

// A controller below 128 is a control change number, while 128 to 132 stand for pitch bend,
// note-on, note-off, channel pressure and key pressure. The channel is 0 to 15, or -1 when none is
// reported.
struct Report {
    int controller;
    int channel;
};

Report Process(MIDIControllerHandler& handler, std::uint32_t message)
{
    // No test expects 77, so an output the handler left unwritten would show as a mismatch.
    // Ignored messages must write both outputs too, as 0 and -1.
    unsigned char controller = 77;
    signed char channel = 77;
    handler.ProcessMessage(message, controller, channel);
    return {controller, channel};
}

// Any address serves as a window: the handler never looks inside it.
UIWindowBase* FakeWindow()
{
    // Static, so that each call returns the same address and pointer comparisons hold.
    static int sWindow = 0;
    return reinterpret_cast<UIWindowBase*>(&sWindow);
}

TEST(MIDIControllerHandler, StartsWithNothingPlayed)
{
    MIDIControllerHandler handler;
    // 255 lies outside both the notes (0 to 127) and the channels (0 to 15), so it can mean "none
    // yet" where 0 could not.
    EXPECT_EQ(handler.RTLastNote(), 255);
    EXPECT_EQ(handler.RTLastNoteChannel(), 255);
    EXPECT_EQ(handler.RTLastChannelUsed(), 255);
    EXPECT_FALSE(handler.MPEActive());
    EXPECT_EQ(handler.NotificationWindow(), nullptr);
    EXPECT_EQ(MIDIControllerHandler::ChannelCount(), 16);
    for (int ch = 0; ch < 16; ++ch) {
        // 8192 is the centre of the 14-bit range 0 to 16383, the position of a wheel at rest.
        EXPECT_EQ(handler.PitchBend(ch), 8192) << ch;
        EXPECT_EQ(handler.ChannelPressure(ch), 0) << ch;
        EXPECT_EQ(handler.KeyPressure(ch), 0) << ch;
        EXPECT_EQ(handler.MPEMemberChannels(ch), 0) << ch;
        for (int i = 0; i < 128; ++i) {
            // ASSERT ends the test at the first wrong cell; EXPECT could print thousands of
            // failures from these loops.
            ASSERT_EQ(handler.ControllerValue(ch, i), 0);
            ASSERT_EQ(handler.NoteOnVelocity(ch, i), 0);
            ASSERT_EQ(handler.NoteOffVelocity(ch, i), 0);
        }
    }
    for (int note = 0; note < 128; ++note)
        ASSERT_EQ(handler.NoteChannel(note), 255);
}

// What a case expects to find stored after its message.
enum class Read {
    kNothing,
    kNoteOn,
    kNoteOff,
    // Held once per channel, not per note, so its case leaves the index at 0.
    kKeyPressure,
    kController,
    kChannelPressure,
    kPitchBend
};

TEST(MIDIControllerHandler, RecordsEachKindOfMessage)
{
    struct Case {
        char const* name;
        std::uint32_t message;
        int controller;
        int channel;
        Read read;
        int index; // note or controller number
        int value;
    };
    // Pitch bend joins two 7-bit halves, the low one first: 0x00 and 0x40 give 0x40 << 7 = 8192,
    // while 1 and 0 give 1. Channel pressure comes from the first data byte, so 51 is stored and
    // the 9 after it is ignored. In 0xFFC0BC93 the data bytes 0xBC and 0xC0 lose their top bit and
    // become 60 and 64.
    const Case cases[] = {
        {"note-off", Pack(0x81, 60, 64), 130, 1, Read::kNoteOff, 60, 64},
        {"note-on", Pack(0x93, 60, 100), 129, 3, Read::kNoteOn, 60, 100},
        {"key pressure", Pack(0xA5, 60, 42), 132, 5, Read::kKeyPressure, 0, 42},
        {"control change", Pack(0xB2, 7, 127), 7, 2, Read::kController, 7, 127},
        {"mode message", Pack(0xBF, 123, 0), 123, 15, Read::kController, 123, 0},
        {"program change", Pack(0xC3, 5, 0), 0, -1, Read::kNothing, 0, 0},
        {"channel pressure", Pack(0xD6, 51, 9), 131, 6, Read::kChannelPressure, 0, 51},
        {"pitch bend centre", Pack(0xE2, 0x00, 0x40), 128, 2, Read::kPitchBend, 0, 8192},
        {"pitch bend top", Pack(0xE2, 0x7F, 0x7F), 128, 2, Read::kPitchBend, 0, 16383},
        {"pitch bend bottom", Pack(0xE9, 0, 0), 128, 9, Read::kPitchBend, 0, 0},
        {"pitch bend low bits", Pack(0xE0, 1, 0), 128, 0, Read::kPitchBend, 0, 1},
        {"system", Pack(0xF8, 0, 0), 0, -1, Read::kNothing, 0, 0},
        {"sysex start", Pack(0xF0, 0x43, 0x10), 0, -1, Read::kNothing, 0, 0},
        {"data byte as status", Pack(0x7F, 60, 100), 0, -1, Read::kNothing, 0, 0},
        {"zero", 0, 0, -1, Read::kNothing, 0, 0},
        // Bits 15 and 23 and the top byte are no part of the data bytes.
        {"note-on high bits", 0xFFC0BC93u, 129, 3, Read::kNoteOn, 60, 64},
        {"note-on all data bits", 0xFFFFFF90u, 129, 0, Read::kNoteOn, 127, 127},
        {"pitch bend all bits", 0xFFFFFFE4u, 128, 4, Read::kPitchBend, 0, 16383},
        {"control change all bits", 0x80FFFFBEu, 127, 14, Read::kController, 127, 127},
    };
    for (const Case& c : cases) {
        // A new handler for each case keeps an earlier message from upsetting the checks for 255.
        MIDIControllerHandler handler;
        const Report report = Process(handler, c.message);
        EXPECT_EQ(report.controller, c.controller) << c.name;
        EXPECT_EQ(report.channel, c.channel) << c.name;
        // A channel of -1 cannot be used as an index. The cases that have it are the kNothing
        // ones, which do not read ch.
        const int ch = c.channel < 0 ? 0 : c.channel;
        switch (c.read) {
        case Read::kNothing:
            // Each recorded kind updates the last channel used, so 255 here shows that the message
            // was passed over.
            EXPECT_EQ(handler.RTLastChannelUsed(), 255) << c.name;
            break;
        case Read::kNoteOn:
            EXPECT_EQ(handler.NoteOnVelocity(ch, c.index), c.value) << c.name;
            EXPECT_EQ(handler.NoteChannel(c.index), ch) << c.name;
            EXPECT_EQ(handler.RTLastNote(), c.index) << c.name;
            EXPECT_EQ(handler.RTLastNoteChannel(), ch) << c.name;
            break;
        case Read::kNoteOff:
            EXPECT_EQ(handler.NoteOffVelocity(ch, c.index), c.value) << c.name;
            EXPECT_EQ(handler.RTLastNote(), 255) << c.name; // a note-off is no note played
            break;
        case Read::kKeyPressure:
            EXPECT_EQ(handler.KeyPressure(ch), c.value) << c.name;
            break;
        case Read::kController:
            EXPECT_EQ(handler.ControllerValue(ch, c.index), c.value) << c.name;
            break;
        case Read::kChannelPressure:
            EXPECT_EQ(handler.ChannelPressure(ch), c.value) << c.name;
            break;
        case Read::kPitchBend:
            EXPECT_EQ(handler.PitchBend(ch), c.value) << c.name;
            break;
        }
        if (c.read != Read::kNothing) {
            EXPECT_EQ(handler.RTLastChannelUsed(), ch) << c.name;
        }
    }
}

TEST(MIDIControllerHandler, RemembersTheChannelOfEveryNote)
{
    MIDIControllerHandler handler;
    Process(handler, Pack(0x93, 60, 100));
    Process(handler, Pack(0x95, 62, 90));
    Process(handler, Pack(0x80, 60, 10)); // a note-off changes no note channel
    EXPECT_EQ(handler.NoteChannel(60), 3);
    EXPECT_EQ(handler.NoteChannel(62), 5);
    EXPECT_EQ(handler.NoteChannel(61), 255);
    // The last note follows note-ons alone, while the last channel used follows the note-off as
    // well. That is why note 62 on channel 5 stands beside a last channel of 0.
    EXPECT_EQ(handler.RTLastNote(), 62);
    EXPECT_EQ(handler.RTLastNoteChannel(), 5);
    EXPECT_EQ(handler.RTLastChannelUsed(), 0);
    // The release velocity is filed under the channel the note-off came in on, 0, and not under
    // channel 3, which played the note.
    EXPECT_EQ(handler.NoteOffVelocity(0, 60), 10);
    EXPECT_EQ(handler.NoteOffVelocity(3, 60), 0);
    // Program changes are not channel activity.
    Process(handler, Pack(0xC7, 1, 0));
    EXPECT_EQ(handler.RTLastChannelUsed(), 0);
}

TEST(MIDIControllerHandler, ReadsClampTheirIndexes)
{
    MIDIControllerHandler handler;
    // The messages give the edge cells values that tell them apart: controller 7 holds 99 on
    // channel 15 and 11 on channel 0. Channel 15 is bent to 0 because an untouched 8192 would look
    // the same on both channels.
    Process(handler, Pack(0xBF, 7, 99));
    Process(handler, Pack(0xB0, 7, 11));
    Process(handler, Pack(0xB0, 127, 5));
    Process(handler, Pack(0xEF, 0, 0));
    Process(handler, Pack(0x9F, 127, 33));
    Process(handler, Pack(0x90, 0, 44));
    struct Case {
        char const* name;
        int got;
        int expected;
    };
    // Out-of-range indexes move to the nearest end, channel and number separately:
    // NoteOnVelocity(-1, -9) reads channel 0, note 0 and finds 44. Controller -1 reads controller
    // 0, which was never sent and so is still 0.
    const Case cases[] = {
        {"channel 16 reads 15", handler.ControllerValue(16, 7), 99},
        {"channel 200 reads 15", handler.ControllerValue(200, 7), 99},
        {"negative channel reads 0", handler.ControllerValue(-3, 7), 11},
        {"controller 500 reads 127", handler.ControllerValue(0, 500), 5},
        {"negative controller reads 0", handler.ControllerValue(0, -1), 0},
        {"pitch bend channel 99", handler.PitchBend(99), 0},
        {"pitch bend channel -1", handler.PitchBend(-1), 8192},
        {"note 255 reads 127", handler.NoteOnVelocity(15, 255), 33},
        {"negative note reads 0", handler.NoteOnVelocity(-1, -9), 44},
        {"note channel 300", handler.NoteChannel(300), 15},
        {"note channel -2", handler.NoteChannel(-2), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(MIDIControllerHandler, ReplacesNoteVelocitiesWithinRange)
{
    struct Case {
        char const* name;
        int channel;
        int note;
        int velocity;
        int readChannel;
        int readNote;
        int expected;
    };
    // The arguments are signed bytes, so a note can be too low but not above 127, while a channel
    // can miss at both ends. A velocity of -10 kept as an unsigned byte would be 246, hence the
    // clamp to 0.
    const Case cases[] = {
        {"plain", 3, 60, 100, 3, 60, 100},
        {"negative channel", -1, 60, 50, 0, 60, 50},
        {"channel above 15", 20, 60, 70, 15, 60, 70},
        {"negative note", 3, -5, 51, 3, 0, 51},
        {"most negative", -128, -128, 52, 0, 0, 52},
        {"top note", 3, 127, 127, 3, 127, 127},
        // A negative velocity would leave a byte above 127.
        {"negative velocity", 3, 61, -10, 3, 61, 0},
    };
    for (const Case& c : cases) {
        MIDIControllerHandler handler;
        // Seeds the target cell with 9, a value no case expects. Even the case that ends at 0
        // therefore proves that the replacement was written.
        Process(handler, Pack(0x90 + c.readChannel, c.readNote, 9));
        handler.RTReplaceNoteVelocity(static_cast<std::int8_t>(c.channel),
                                      static_cast<std::int8_t>(c.note),
                                      static_cast<std::int8_t>(c.velocity));
        EXPECT_EQ(handler.NoteOnVelocity(c.readChannel, c.readNote), c.expected) << c.name;
    }
}

TEST(MIDIControllerHandler, InitializeRestoresTheStartValues)
{
    MIDIControllerHandler handler;
    handler.SetNotificationWindow(FakeWindow());
    // Channel 4 receives each stored kind of value and channel 0 the MPE configuration, so the
    // checks after the reset cannot pass on values that never changed.
    Process(handler, Pack(0x94, 64, 99));
    Process(handler, Pack(0xE4, 5, 6));
    Process(handler, Pack(0xB4, 1, 7));
    Process(handler, Pack(0xD4, 8, 0));
    Process(handler, Pack(0xA4, 64, 9));
    Process(handler, Pack(0xB0, 101, 0));
    Process(handler, Pack(0xB0, 100, 6));
    Process(handler, Pack(0xB0, 6, 15));
    // If MPE had not started, finding it inactive after the reset would prove nothing.
    ASSERT_TRUE(handler.MPEActive());

    handler.InitializeMidiChannels();
    EXPECT_EQ(handler.RTLastNote(), 255);
    EXPECT_EQ(handler.RTLastNoteChannel(), 255);
    EXPECT_EQ(handler.RTLastChannelUsed(), 255);
    EXPECT_EQ(handler.NoteChannel(64), 255);
    EXPECT_EQ(handler.NoteOnVelocity(4, 64), 0);
    EXPECT_EQ(handler.PitchBend(4), 8192);
    EXPECT_EQ(handler.ControllerValue(4, 1), 0);
    EXPECT_EQ(handler.ChannelPressure(4), 0);
    EXPECT_EQ(handler.KeyPressure(4), 0);
    EXPECT_EQ(handler.MPEMemberChannels(0), 0);
    EXPECT_FALSE(handler.MPEActive());
    // The window is a setting of the owner and not MIDI state, so the reset leaves it in place.
    EXPECT_EQ(handler.NotificationWindow(), FakeWindow());
    // The registered-parameter selection is gone: data entry is a plain
    // controller again.
    EXPECT_EQ(Process(handler, Pack(0xB0, 6, 15)).channel, 0);
    EXPECT_FALSE(handler.MPEActive());
}

// MPE configuration: control change 101 = 0 and 100 = 6 select registered
// parameter 6, and data entry (control change 6) gives the zone's member
// channel count on its master channel (1 or 16).
class MPEDetection : public ::testing::Test
{
protected:
    // Without a window the detection queues nothing, so most of these tests need one. The test
    // framework builds a new fixture for each test, which gives each a fresh handler.
    void SetUp() override { fHandler.SetNotificationWindow(FakeWindow()); }

    // Sends the configuration message; returns the three reported channels
    // all being "none".
    bool Configure(int channel, int members)
    {
        // Channels count from 0 here, so 0 and 15 are the master channels 1 and 16. Both selection
        // messages must come before the data entry, or the handler treats it as a plain
        // controller.
        const Report a = Process(fHandler, Pack(0xB0 + channel, 101, 0));
        const Report b = Process(fHandler, Pack(0xB0 + channel, 100, 6));
        const Report c = Process(fHandler, Pack(0xB0 + channel, 6, members));
        EXPECT_EQ(a.controller, 101);
        EXPECT_EQ(b.controller, 100);
        EXPECT_EQ(c.controller, 6);
        // A channel of -1 marks a message used up by the detection. It is reported even when the
        // configuration is then refused for its channel or its count.
        return a.channel == -1 && b.channel == -1 && c.channel == -1;
    }

    // The notifications waiting, taken.
    std::vector<int> Taken()
    {
        // TakeMPENotification returns 0 when it hands one over and removes it, so a second call to
        // Taken straight away returns an empty list.
        std::vector<int> taken;
        std::int32_t channels = 0;
        while (fHandler.TakeMPENotification(channels) == 0)
            taken.push_back(channels);
        return taken;
    }

    MIDIControllerHandler fHandler;
};

TEST_F(MPEDetection, LowerZoneStartsAndEndsOnce)
{
    EXPECT_TRUE(Configure(0, 15));
    // The notification carries the member count when MPE starts, and 0 when it ends.
    EXPECT_EQ(Taken(), std::vector<int>{15});
    EXPECT_TRUE(fHandler.MPEActive());
    EXPECT_EQ(fHandler.MPEMemberChannels(0), 15);
    EXPECT_EQ(fHandler.MPEFlag(0), 0);
    EXPECT_EQ(fHandler.ControllerValue(0, 6), 15); // stored before it is interpreted
    EXPECT_EQ(fHandler.ControllerValue(0, 100), 6);

    // The same configuration again changes nothing, so no second notification waits.
    EXPECT_TRUE(Configure(0, 15));
    EXPECT_TRUE(Taken().empty());
    EXPECT_TRUE(fHandler.MPEActive());

    EXPECT_TRUE(Configure(0, 0));
    EXPECT_EQ(Taken(), std::vector<int>{0});
    EXPECT_FALSE(fHandler.MPEActive());
    // A zone of no members keeps no stale count.
    EXPECT_EQ(fHandler.MPEMemberChannels(0), 0);
}

TEST_F(MPEDetection, ConfigurationMessagesByChannelAndCount)
{
    struct Case {
        char const* name;
        bool activeBefore;
        int channel;
        int members;
        bool activeAfter;
        std::vector<int> notified;
        int memberChannels;
    };
    // A notification marks MPE starting or ending, so a second zone on channel 15 stores its 3
    // members without one. Counts of 1 to 15 on a master channel start MPE. A count of 16 or 127
    // ends it but leaves the stored count alone, so channel 0 still shows 15. A configuration on
    // channel 4 also ends it and stores nothing.
    const Case cases[] = {
        {"upper zone", false, 15, 7, true, {7}, 7},
        {"one member", false, 0, 1, true, {1}, 1},
        {"second zone while active", true, 15, 3, true, {}, 3},
        {"no master, inactive", false, 4, 15, false, {}, 0},
        {"no master ends MPE", true, 4, 15, false, {0}, 0},
        {"too many members, inactive", false, 0, 16, false, {}, 0},
        {"too many members ends MPE", true, 0, 127, false, {0}, 15},
        {"zero members, inactive", false, 15, 0, false, {}, 0},
    };
    for (const Case& c : cases) {
        MIDIControllerHandler& handler = fHandler;
        // The fixture's handler is shared by all cases, so each one begins by clearing what the
        // last left behind.
        handler.InitializeMidiChannels();
        // Starting MPE here queues a notification of 15, which is taken before the case's own
        // message so that only the latter's effect is compared.
        if (c.activeBefore) {
            ASSERT_TRUE(Configure(0, 15)) << c.name;
        }
        (void)Taken();
        EXPECT_TRUE(Configure(c.channel, c.members)) << c.name;
        EXPECT_EQ(handler.MPEActive(), c.activeAfter) << c.name;
        EXPECT_EQ(Taken(), c.notified) << c.name;
        EXPECT_EQ(handler.MPEMemberChannels(c.channel), c.memberChannels) << c.name;
    }
}

TEST_F(MPEDetection, DataEntryForOtherParametersIsAPlainController)
{
    // Registered parameter 0 (pitch-bend sensitivity).
    EXPECT_EQ(Process(fHandler, Pack(0xB0, 101, 0)).channel, -1);
    EXPECT_EQ(Process(fHandler, Pack(0xB0, 100, 0)).channel, -1);
    // With parameter 0 selected, data entry is reported with its channel, 0, instead of the -1 of
    // a configuration.
    const Report report = Process(fHandler, Pack(0xB0, 6, 12));
    EXPECT_EQ(report.controller, 6);
    EXPECT_EQ(report.channel, 0);
    // Registered parameter 0x0106 is no MPE configuration either.
    Process(fHandler, Pack(0xB0, 101, 1));
    Process(fHandler, Pack(0xB0, 100, 6));
    // The number is built from both halves, so a low half of 6 is not enough: 101 must also have
    // been set to 0.
    EXPECT_EQ(Process(fHandler, Pack(0xB0, 6, 15)).channel, 0);
    EXPECT_FALSE(fHandler.MPEActive());
    EXPECT_TRUE(Taken().empty());
    // Its low half (control change 38) is never part of the detection.
    EXPECT_EQ(Process(fHandler, Pack(0xB3, 38, 1)).channel, 3);
}

TEST_F(MPEDetection, WithoutAWindowNothingWaits)
{
    // The detection still switches MPE on; the null window only keeps a notification from being
    // queued.
    fHandler.SetNotificationWindow(nullptr);
    EXPECT_TRUE(Configure(0, 15));
    EXPECT_TRUE(fHandler.MPEActive());
    EXPECT_TRUE(Taken().empty());
    // Set later, the window hears only of later changes.
    fHandler.SetNotificationWindow(FakeWindow());
    EXPECT_TRUE(Taken().empty());
    // Ending MPE is a new change, so this one does reach the window set in between.
    EXPECT_TRUE(Configure(0, 0));
    EXPECT_EQ(Taken(), std::vector<int>{0});
}

TEST_F(MPEDetection, UndeliveredNotificationsCollapseToTheLatest)
{
    // There is room for one waiting notification. 15 is replaced by 0 and that by 5, so a late
    // receiver learns the final state and not the steps to it.
    EXPECT_TRUE(Configure(0, 15));
    EXPECT_TRUE(Configure(0, 0));
    EXPECT_TRUE(Configure(15, 5));
    EXPECT_EQ(Taken(), std::vector<int>{5});
    EXPECT_TRUE(Taken().empty());
}

struct Posted {
    UIWindowBase* window;
    int channels;
};
// RecordPost is a plain function with no object behind it, so what it receives has to be kept at
// file level.
std::vector<Posted> sPosted;

void RecordPost(UIWindowBase* window, std::int32_t channels)
{
    sPosted.push_back({window, channels});
}

TEST_F(MPEDetection, DeliveryHandsTheNotificationToThePoster)
{
    // The list outlives a single test run, so entries from an earlier run are removed first.
    sPosted.clear();
    // Sets the starting condition explicitly, since the poster is shared and might otherwise
    // depend on which tests ran before.
    MIDIControllerHandler::SetMPENotificationPoster(nullptr);
    EXPECT_TRUE(Configure(0, 15));
    EXPECT_EQ(fHandler.DeliverMPENotifications(), 0); // no poster yet: dropped
    EXPECT_TRUE(Taken().empty());

    MIDIControllerHandler::SetMPENotificationPoster(RecordPost);
    EXPECT_TRUE(Configure(0, 0));
    // The result is the number of notifications passed to the poster: 1 for the waiting one, then
    // 0 because delivery has used it up.
    EXPECT_EQ(fHandler.DeliverMPENotifications(), 1);
    EXPECT_EQ(fHandler.DeliverMPENotifications(), 0);
    ASSERT_EQ(sPosted.size(), 1u);
    EXPECT_EQ(sPosted[0].window, FakeWindow());
    EXPECT_EQ(sPosted[0].channels, 0);

    // The window closed between detection and delivery.
    EXPECT_TRUE(Configure(15, 9));
    // The poster is still installed, so the missing window alone explains why nothing is posted.
    // Delivery checks the window as it is now, not as it was at detection.
    fHandler.SetNotificationWindow(nullptr);
    EXPECT_EQ(fHandler.DeliverMPENotifications(), 0);
    EXPECT_EQ(sPosted.size(), 1u);
    MIDIControllerHandler::SetMPENotificationPoster(nullptr);
}

TEST_F(MPEDetection, ProcessingAllocatesNothing)
{
    // Built before the counting starts, so that only the handler's work is measured. The list
    // covers each kind of channel message, a system message, and a zone that starts with 15
    // members and ends with 0.
    const std::uint32_t messages[] = {Pack(0x90, 60, 100), Pack(0x80, 60, 0),  Pack(0xA0, 60, 5),
                                      Pack(0xB0, 101, 0),  Pack(0xB0, 100, 6), Pack(0xB0, 6, 15),
                                      Pack(0xB0, 6, 0),    Pack(0xC0, 1, 0),   Pack(0xD0, 3, 0),
                                      Pack(0xE0, 1, 2),    Pack(0xF0, 0, 0),   Pack(0xBF, 6, 3)};
    test_support::AllocationScope allocations;
    // Later rounds start from the state left by the earlier ones, so an allocation made only on a
    // repeated message would be counted too.
    for (int round = 0; round < 3; ++round) {
        for (std::uint32_t message : messages)
            Process(fHandler, message);
    }
    // Replacing a velocity is held to the same rule, so it runs inside the counted scope.
    fHandler.RTReplaceNoteVelocity(1, 2, 3);
    EXPECT_EQ(allocations.Count(), 0u);
}

} // namespace
