#include "tools/VaxoHost/Timeline.h"

#include "tools/VaxoHost/MidiFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace vst3;

namespace
{

MidiFile LoadFixture(const char* name)
{
    std::string path = VAXO_SOURCE_DIR "/tests/fixtures/midi/";
    path += name;
    MidiFile file;
    EXPECT_EQ(file.Load(path.c_str()), kMidiFileOk);
    return file;
}

} // namespace

TEST(TimelineTest, NotesBecomeOnAndOffAtTheirFramesWithOffsFirst)
{
    Timeline timeline;
    // The second note starts where the first ends, on the same pitch.
    ASSERT_EQ(timeline.AddNotes({{60, 0.0, 0.5, 127, 1}, {60, 0.5, 0.25, 64, 2}}, 48000.0), 0);
    timeline.Sort();
    const std::vector<TimelineEvent>& events = timeline.Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, TimelineEvent::kNoteOn);
    EXPECT_EQ(events[0].frame, 0);
    EXPECT_DOUBLE_EQ(events[0].value, 1.0);
    EXPECT_EQ(events[1].kind, TimelineEvent::kNoteOff);
    EXPECT_EQ(events[1].frame, 24000);
    EXPECT_EQ(events[1].channel, 0);
    EXPECT_EQ(events[2].kind, TimelineEvent::kNoteOn);
    EXPECT_EQ(events[2].frame, 24000);
    EXPECT_EQ(events[2].channel, 1);
    EXPECT_DOUBLE_EQ(events[2].value, 64.0 / 127.0);
    EXPECT_EQ(events[3].frame, 36000);
    EXPECT_EQ(timeline.EndFrame(), 36001);
}

TEST(TimelineTest, RefusesNotesAndTimesOutOfRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const NoteSpec& note : {NoteSpec{128, 0, 1, 100, 1}, NoteSpec{60, -0.1, 1, 100, 1},
                                 NoteSpec{60, 0, 1, 0, 1}, NoteSpec{60, 0, 1, 100, 17},
                                 NoteSpec{60, nan, 1, 100, 1}, NoteSpec{60, 0, -1, 100, 1},
                                 NoteSpec{60, 3599, 2, 100, 1}}) {
        Timeline timeline;
        EXPECT_NE(timeline.AddNotes({note}, 48000.0), 0) << note.pitch << " " << note.startSeconds;
        EXPECT_TRUE(timeline.Events().empty());
    }
    Timeline timeline;
    EXPECT_NE(timeline.AddParameter(1e300, 0, 0.5, 48000.0), 0);
    EXPECT_NE(timeline.AddParameter(0.0, 0, nan, 48000.0), 0);
    ASSERT_EQ(timeline.AddParameter(0.0, 0, 7.0, 48000.0), 0);
    EXPECT_DOUBLE_EQ(timeline.Events()[0].value, 1.0);
}

TEST(TimelineTest, MidiControllersBecomeChangesOfTheMappedParameters)
{
    const MidiFile file = LoadFixture("format0_running_status.mid");
    std::vector<std::pair<int, int>> asked;
    // Maps controller 1, channel pressure and pitch bend; not controller 7.
    Timeline::ControllerMap map = [&](int channel, int controller, ParamID& id) {
        asked.emplace_back(channel, controller);
        if (controller == 7)
            return false;
        id = static_cast<ParamID>(1000 + controller);
        return true;
    };
    Timeline timeline;
    EXPECT_EQ(timeline.AddMidiFile(file, 1000.0, map), 1);
    const std::vector<TimelineEvent>& events = timeline.Events();
    ASSERT_EQ(events.size(), 9u);
    // The velocity-0 note-on stays a note-on with velocity 0.
    EXPECT_EQ(events[3].kind, TimelineEvent::kNoteOn);
    EXPECT_EQ(events[3].frame, 500);
    EXPECT_DOUBLE_EQ(events[3].value, 0.0);
    EXPECT_EQ(events[2].kind, TimelineEvent::kParameter);
    EXPECT_EQ(events[2].id, 1001u);
    EXPECT_DOUBLE_EQ(events[2].value, 64.0 / 127.0);
    // Pitch bend at the centre (0x2000 of 0x3FFF).
    EXPECT_EQ(events[5].id, 1000u + kPitchBend);
    EXPECT_DOUBLE_EQ(events[5].value, 8192.0 / 16383.0);
    EXPECT_EQ(events[6].id, 1000u + kAfterTouch);
    EXPECT_DOUBLE_EQ(events[6].value, 80.0 / 127.0);
    EXPECT_EQ(events[8].kind, TimelineEvent::kPolyPressure);
    EXPECT_EQ(events[8].frame, 1000);
    EXPECT_EQ(asked.front(), std::make_pair(0, 1));
}

TEST(TimelineTest, NeedsCountTheBusiestBlock)
{
    Timeline timeline;
    ASSERT_EQ(timeline.AddNotes({{60, 0, 0.001, 100, 1}, {62, 0, 0.001, 100, 1}, {64, 0.01, 0.01, 100, 1}},
                                1000.0),
              0);
    ASSERT_EQ(timeline.AddParameter(0.0, 0, 0.1, 1000.0), 0);
    ASSERT_EQ(timeline.AddParameter(0.002, 0, 0.2, 1000.0), 0);
    ASSERT_EQ(timeline.AddParameter(0.003, 5, 0.2, 1000.0), 0);
    // Blocks of 4 frames: frames 0-3 hold two note-ons, two note-offs, two
    // points of parameter 0 and one of parameter 5.
    const TimelineNeeds needs = timeline.Needs(4);
    EXPECT_EQ(needs.events, 4);
    EXPECT_EQ(needs.parameters, 2);
    EXPECT_EQ(needs.pointsPerParameter, 2);
}

// A file whose notes go on past the longest render: those are left out,
// counted, and the earliest time kept for the warning.
TEST(TimelineTest, MidiEventsPastTheLimitAreCountedWithTheFirstTime)
{
    // Format 0, 96 ticks a quarter at the default 120 beats a minute (a tick
    // is 1/192 s): a note-on at 0, a note-on 700,000 ticks later (3645.833 s)
    // and its note-off 96 ticks after that.
    const uint8_t bytes[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 18,
        0x00, 0x90, 60, 100,
        0xAA, 0xDC, 0x60, 0x90, 62, 100,
        0x60, 0x80, 62, 0,
        0x00, 0xFF, 0x2F, 0x00,
    };
    MidiFile file;
    ASSERT_EQ(file.Read(bytes, sizeof bytes), kMidiFileOk) << file.FailureReason();
    Timeline timeline;
    EXPECT_EQ(timeline.AddMidiFile(file, 1000.0, {}), 0);
    ASSERT_EQ(timeline.Events().size(), 1u);
    EXPECT_EQ(timeline.EventsPastLimit(), 2);
    EXPECT_NEAR(timeline.FirstSecondsPastLimit(), 700000.0 / 192.0, 1e-6);
    timeline.Clear();
    EXPECT_EQ(timeline.EventsPastLimit(), 0);
}
