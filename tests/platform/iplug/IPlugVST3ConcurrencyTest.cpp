/*
 * Uses one plug-in from two threads at once, as a host's audio and main threads do. The first test
 * passes numbered MIDI messages through the editor queue, and the second processes blocks while
 * parameters and state are read. In both, an atomic flag set by the audio thread ends the main
 * loop, and the plug-in is released after the join.
 */
#include "platform/iplug/IPlugVST3.h"

#include "tests/platform/iplug/TestPlug.h"
#include "tests/platform/iplug/VST3TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using test_host::ParameterChanges;
using test_host::StereoOutput;
using test_host::TestPlug;

// The audio thread queues messages for the editor while the main thread
// drains them: every message arrives once, in order, or is counted as
// dropped.
TEST(IPlugVST3ConcurrencyTest, EditorMidiQueueKeepsOrderAcrossThreads)
{
    auto* plug = new TestPlug;
    constexpr int kMessages = 20000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        // The offset carries a running number, so the receiver can check the order.
        for (int i = 0; i < kMessages; ++i)
            plug->QueueMidiForEditor(iplug::IMidiMsg(i, 0x90, 60, 100));
        done.store(true);
    });
    int received = 0;
    int last = -1;
    bool ordered = true;
    iplug::IMidiMsg batch[64];
    for (;;) {
        // Read before draining. Read afterwards, the flag could be set just after an empty drain,
        // and messages queued in between would be lost to the count.
        bool const finished = done.load();
        int const n = plug->DrainMidiForEditor(batch, 64);
        for (int i = 0; i < n; ++i) {
            // Greater than, not exactly one more: dropped messages leave gaps in the numbers.
            ordered = ordered && batch[i].fOffset > last;
            last = batch[i].fOffset;
        }
        received += n;
        if (finished && n == 0)
            break;
        if (n == 0)
            std::this_thread::yield();
    }
    audio.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received + static_cast<int>(plug->DroppedEditorMidiCount()), kMessages);
    plug->release();
}

// process on its own thread while the main thread reads and writes
// parameters and saves the state, as hosts do.
TEST(IPlugVST3ConcurrencyTest, ProcessRunsBesideTheControllerThread)
{
    auto* plug = new TestPlug;
    ASSERT_EQ(plug->initialize(nullptr), vst3::kResultOk);
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 256, 44100.0};
    ASSERT_EQ(plug->setupProcessing(setup), vst3::kResultOk);
    ASSERT_EQ(plug->setActive(1), vst3::kResultOk);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        StereoOutput out(256);
        ParameterChanges changes;
        for (int block = 0; block < 2000; ++block) {
            changes.fCount = 0;
            // The value runs from 0 to 0.99 and starts over, so the reader meets a changing
            // parameter.
            changes.Add(0, 0, (block % 100) / 100.0);
            vst3::ProcessData data = test_host::MakeProcessData(256, &out.fBus);
            data.inputParameterChanges = &changes;
            plug->process(data);
        }
        stop.store(true);
    });
    while (!stop.load()) {
        double const n = plug->getParamNormalized(0);
        EXPECT_TRUE(n >= 0.0 && n <= 1.0);
        plug->setParamNormalized(1, 0.5);
        test_host::MemoryStream stream;
        EXPECT_EQ(plug->getState(&stream), vst3::kResultOk);
    }
    audio.join();
    plug->setActive(0);
    plug->terminate();
    plug->release();
}

} // namespace
