/*
 * Runs two writer threads, a reader and a delivering timer against one handler at once, then
 * checks that nothing impossible was seen. The writers send values from small known sets, so a
 * torn or mixed value falls outside the set and is counted. Counts are compared on the main thread
 * after the joins. CountPost receives the deliveries and keeps its tallies in file-level atomics.
 */
#include "engine/parameters/MIDIControllerHandler.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

namespace
{

constexpr std::uint32_t Pack(int status, int d1, int d2)
{
    return static_cast<std::uint32_t>(status) | static_cast<std::uint32_t>(d1) << 8 |
           static_cast<std::uint32_t>(d2) << 16;
}

UIWindowBase* FakeWindow()
{
    // The static object gives one non-null address for the whole run, so CountPost can compare
    // pointers.
    static int sWindow = 0;
    return reinterpret_cast<UIWindowBase*>(&sWindow);
}

std::atomic<int> sPosts{0};
std::atomic<int> sBadPosts{0};

void CountPost(UIWindowBase* window, std::int32_t channels)
{
    // The writers announce 15 or 3 members, and 0 reports the end of MPE, so another count was
    // never sent.
    if (window != FakeWindow() || (channels != 0 && channels != 15 && channels != 3))
        sBadPosts.fetch_add(1);
    sPosts.fetch_add(1);
}

// Two MIDI threads (the audio thread and the preview's worker) write while a
// parameter reader and the editor's timer read and deliver. Every value read
// must be one the writers wrote, and every delivered notification must be
// one the detection made.
TEST(MIDIControllerHandlerConcurrency, ReadersSeeWholeValuesWhileMIDIArrives)
{
    MIDIControllerHandler handler;
    handler.SetNotificationWindow(FakeWindow());
    MIDIControllerHandler::SetMPENotificationPoster(CountPost);
    sPosts = 0;
    sBadPosts = 0;

    constexpr int kRounds = 20000;
    std::atomic<bool> writing{true};
    auto writer = [&handler](int masterChannel, int members) {
        unsigned char controller = 0;
        signed char channel = 0;
        for (int i = 0; i < kRounds; ++i) {
            // 16383 splits into 127 and 127, and 0 into 0 and 0. Halves taken from two different
            // messages would read as 127 or 16256, which the reader rejects.
            const int bend = (i & 1) != 0 ? 16383 : 0;
            handler.ProcessMessage(Pack(0xE0 | masterChannel, bend & 0x7F, bend >> 7), controller,
                                   channel);
            handler.ProcessMessage(Pack(0xB0 | masterChannel, 7, i & 1 ? 127 : 1), controller,
                                   channel);
            handler.ProcessMessage(Pack(0x90 | masterChannel, i & 0x7F, 100), controller, channel);
            handler.ProcessMessage(Pack(0xB0 | masterChannel, 101, 0), controller, channel);
            handler.ProcessMessage(Pack(0xB0 | masterChannel, 100, 6), controller, channel);
            // The count changes every two rounds: i = 0 and 1 send 0, i = 2 and 3 send the
            // members. MPE thus keeps starting and ending, which is what produces notifications.
            handler.ProcessMessage(Pack(0xB0 | masterChannel, 6, (i & 2) != 0 ? members : 0),
                                   controller, channel);
        }
    };
    std::thread audio(writer, 0, 15);
    std::thread preview(writer, 15, 3);

    // A plain int is enough: the reader thread alone changes it, and the main thread looks at it
    // after joining that thread.
    int badReads = 0;
    std::thread reader([&] {
        while (writing.load()) {
            for (int ch : {0, 15}) {
                const std::uint16_t bend = handler.PitchBend(ch);
                // 8192 is the centre value held before the first bend arrives.
                if (bend != 0 && bend != 16383 && bend != 8192)
                    ++badReads;
                const std::uint8_t volume = handler.ControllerValue(ch, 7);
                if (volume != 0 && volume != 1 && volume != 127)
                    ++badReads;
            }
            // Before the first note-on RTLastNote gives 255, which NoteChannel clamps to note 127,
            // so 255 for "not played" is a valid answer here.
            const std::uint8_t noteChannel = handler.NoteChannel(handler.RTLastNote());
            if (noteChannel != 0 && noteChannel != 15 && noteChannel != 255)
                ++badReads;
        }
    });
    std::thread timer([&] {
        while (writing.load())
            handler.DeliverMPENotifications();
    });

    audio.join();
    preview.join();
    // Cleared after both writers have finished, so reading and delivering go on for as long as
    // messages arrive.
    writing = false;
    reader.join();
    timer.join();
    // Picks up a notification made after the timer's last pass.
    handler.DeliverMPENotifications();

    EXPECT_EQ(badReads, 0);
    EXPECT_GT(sPosts.load(), 0);
    EXPECT_EQ(sBadPosts.load(), 0);
    // The poster is shared by all handlers, so it must not stay installed for later tests.
    MIDIControllerHandler::SetMPENotificationPoster(nullptr);
}

} // namespace
