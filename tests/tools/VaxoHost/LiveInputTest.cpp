#include "tools/VaxoHost/LiveInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace live_input_test
{

struct Parsed {
    int status;
    int data1;
    int data2;
    bool operator==(const Parsed&) const = default;
};

std::vector<Parsed> Messages(const std::vector<MidiEvent>& events)
{
    std::vector<Parsed> parsed;
    for (const MidiEvent& event : events)
        parsed.push_back({event.status, event.data1, event.data2});
    return parsed;
}

TEST(LiveInput, ParsesChannelMessagesWithRunningStatus)
{
    const struct {
        const char* text;
        std::vector<Parsed> expected;
    } cases[] = {
        {"90 3c 64", {{0x90, 0x3C, 0x64}}},
        {"  90 3C 64\t80 3c 00 ", {{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0}}},
        // Running status: one status byte, several messages.
        {"b0 07 10 07 7f", {{0xB0, 7, 0x10}, {0xB0, 7, 0x7F}}},
        // One data byte for program change and channel pressure.
        {"c3 05 d3 40 41", {{0xC3, 5, 0}, {0xD3, 0x40, 0}, {0xD3, 0x41, 0}}},
        {"ef 00 40", {{0xEF, 0, 0x40}}},
    };
    for (const auto& c : cases) {
        std::vector<MidiEvent> events;
        std::string error;
        ASSERT_EQ(ParseMidiBytes(c.text, events, error), 0) << c.text << ": " << error;
        EXPECT_EQ(Messages(events), c.expected) << c.text;
    }
}

// Anything but whole channel messages is refused as a whole, with a
// reason: a line either plays completely or not at all.
TEST(LiveInput, RefusesWhatIsNoWholeChannelMessage)
{
    std::string tooMany;
    for (int i = 0; i <= kMaxLiveMessages; i++)
        tooMany += "d0 01 ";
    std::string endless(100000, '9');
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "no bytes"},
        {"   ", "no bytes"},
        {"90 3c", "cut short"},
        {"90 3c 64 80 3c", "cut short"},
        {"90 3c 80", "cut short"}, // a status where a data byte belongs
        {"3c 64", "before any status"},
        {"f0 7e 7f f7", "system"},
        {"90 3c 64 f8", "system"},
        {"9 3c 64", "no byte"},
        {"903c64", "no byte"},
        {"90 3g 64", "no byte"},
        {"0x90 3c 64", "no byte"},
        {tooMany, "more than"},
        {endless, "no byte"},
    };
    for (const auto& c : cases) {
        std::vector<MidiEvent> events(1);
        std::string error;
        EXPECT_EQ(ParseMidiBytes(c.text, events, error), -1) << c.text.substr(0, 40);
        EXPECT_TRUE(events.empty()) << c.text.substr(0, 40);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text.substr(0, 40) << ": " << error;
        EXPECT_LT(error.size(), 80u);
    }
}

// The ring hands events over in order, refuses them when full (never
// growing) and goes on after wrapping round.
TEST(LiveInput, EventsPassInOrderAndAFullRingRefuses)
{
    LiveEvents live;
    TimelineEvent event;
    EXPECT_FALSE(live.Pop(event));
    int next = 0;
    int expected = 0;
    for (int round = 0; round < 3; round++) {
        while (live.Room() > 0) {
            event.pitch = int16_t(next++ % 128);
            ASSERT_TRUE(live.Push(event));
        }
        EXPECT_FALSE(live.Push(event));
        // Most of them out, the rest stay for the next round.
        for (int i = 0; i < LiveEvents::kCapacity - 3; i++) {
            ASSERT_TRUE(live.Pop(event));
            EXPECT_EQ(event.pitch, expected++ % 128);
        }
        EXPECT_EQ(live.Room(), LiveEvents::kCapacity - 3);
    }
}

// The levels of the last milliseconds: a full-scale sine on the left and
// silence on the right, then a half-scale one; the chunk in progress is
// not measured yet.
TEST(LiveInput, HeardLevelsMeasureTheLastFramesPlayed)
{
    constexpr double kRate = 48000.0;
    HeardLevels levels(kRate, 1.0);
    EXPECT_EQ(levels.Last(4800).frames, 0);

    std::vector<float> left(480), right(480, 0.0f);
    long long frame = 0;
    auto play = [&](double amplitude, int blocks) {
        for (int b = 0; b < blocks; b++) {
            for (float& sample : left)
                sample = float(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * double(frame++) / kRate));
            levels.Add(left.data(), right.data(), int(left.size()));
        }
    };
    play(1.0, 10);
    HeardLevel level = levels.Last(4800);
    EXPECT_EQ(level.frames, 4800);
    EXPECT_NEAR(level.peak[0], 1.0, 1e-3);
    EXPECT_NEAR(level.rms[0], std::sqrt(0.5), 1e-3);
    EXPECT_EQ(level.peak[1], 0.0);
    EXPECT_EQ(level.rms[1], 0.0);

    play(0.5, 10);
    level = levels.Last(4800);
    EXPECT_NEAR(level.peak[0], 0.5, 1e-3);
    EXPECT_NEAR(level.rms[0], 0.5 * std::sqrt(0.5), 1e-3);
    // Reaching back over both: the loud part's peak shows.
    EXPECT_NEAR(levels.Last(9600).peak[0], 1.0, 1e-3);
    // No further back than what was heard, nor than half of what is kept.
    EXPECT_EQ(levels.Last(1 << 30).frames, 9600);
    play(0.0, 60);
    EXPECT_EQ(levels.Last(1 << 30).frames, levels.MaxFrames());
    EXPECT_EQ(levels.MaxFrames(), 24000);
    EXPECT_EQ(levels.Last(levels.MaxFrames()).peak[0], 0.0);

    // A block shorter than a chunk is measured once its chunk is whole.
    const std::vector<float> loud(HeardLevels::kChunkFrames / 2, 1.0f);
    levels.Add(loud.data(), loud.data(), int(loud.size()));
    EXPECT_NEAR(levels.Last(64).peak[1], 0.0, 1e-9);
    levels.Add(loud.data(), loud.data(), int(loud.size()));
    EXPECT_EQ(levels.Last(64).peak[1], 1.0);

    EXPECT_EQ(LevelLine(HeardLevel{}, kRate),
              "level: last 0 ms peak L -inf R -inf rms L -inf R -inf (dBFS)");
    EXPECT_EQ(LevelLine(level, kRate).rfind("level: last 100 ms peak L -6.02 R -inf rms L -9.03", 0),
              0u)
        << LevelLine(level, kRate);
}

} // namespace live_input_test
