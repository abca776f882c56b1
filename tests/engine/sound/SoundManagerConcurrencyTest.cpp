// The sound manager under real concurrency (run under ThreadSanitizer too):
// an "audio thread" dispatches MIDI and renders blocks while an "editor"
// changes the MIDI input callbacks, replaces the channel's sound, reads the
// counters and saves the state.
//
// The callback test frees each callback's user data right after removing
// it; a dispatch that could still reach the removed entry would touch freed
// memory, which the sanitizers report.

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PTime.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/RenderingThread.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{

using test_support::MIDIMessage;

// Plays notes, controllers and blocks until told to stop, every sample
// within full scale.
class AudioThread : public test_support::RenderingThread
{
public:
    explicit AudioThread(SoundManager& manager)
        : RenderingThread(
              manager, 64,
              [](SoundManager& m, unsigned i) {
                  m.HandleExternalMIDIEvent(MIDIMessage(0x90, 48 + i % 24, 100));
                  m.HandleExternalMIDIEvent(MIDIMessage(0xB0, 1, i % 128));
              },
              [](SoundManager& m, unsigned i) {
                  m.HandleExternalMIDIEvent(MIDIMessage(0x80, 48 + i % 24, 0));
              },
              1.0f)
    {
    }
};

struct Box {
    int hits = 0; // written by the audio thread only
};

MIDIInputResult Touch(void* user, unsigned int)
{
    static_cast<Box*>(user)->hits++;
    return kMIDIInputGoOn;
}

// Waveforms alone, as the default sound is made.
Sound* WaveformsSound()
{
    auto* queue = new ProcessorQueue();
    queue->AddProcessor(CreateProcessorForClass(kClassSimpleWaveforms), nullptr);
    auto* sound = new Sound();
    sound->AddProcessorQueue(queue);
    return sound;
}

TEST(SoundManagerConcurrencyTest, CallbacksComeAndGoWhileTheAudioThreadDispatches)
{
    SoundManager manager;
    manager.SetSamplingRate(48000);
    manager.CreatePresetWithAPartialSource();
    Box resident;
    manager.AddMIDIInputCallback(Touch, &resident);

    AudioThread audio(manager);
    ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > 0; }));
    for (int i = 0; i < 300; i++) {
        auto* box = new Box();
        manager.AddMIDIInputCallback(Touch, box);
        if (i % 3 == 0)
            p_snooze(100);
        manager.RemoveMIDIInputCallback(Touch, box);
        // Once Remove returns, no dispatch may reach the box any more.
        delete box;
    }
    audio.Stop();
    EXPECT_EQ(manager.CountMIDIInputCallbacks(), 1);
    EXPECT_GT(resident.hits, 0);
    EXPECT_TRUE(audio.AllFinite());
}

TEST(SoundManagerConcurrencyTest, SoundsAreReplacedCountedAndSavedWhileRendering)
{
    SoundManager manager;
    manager.SetSamplingRate(48000);
    manager.CreatePresetWithAPartialSource();
    SoundChannel* channel = manager.FindChannel(0);
    ASSERT_NE(channel, nullptr);

    AudioThread audio(manager);
    ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > 0; }));
    for (int i = 0; i < 40; i++) {
        manager.SetChannelSound(channel, WaveformsSound());
        EXPECT_GE(manager.CountActiveSounds(), 0);
        int source = 0, rendered = 0;
        manager.CountPartials(source, rendered);
        EXPECT_GE(rendered, 0);
        if (i % 8 == 0) {
            PBuffer state;
            EXPECT_EQ(manager.Flatten(state), 0);
        }
        const std::int64_t seen = audio.Rounds();
        ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > seen; }));
    }
    audio.Stop();
    EXPECT_TRUE(audio.AllFinite());
    EXPECT_EQ(manager.channels.CountItems(), 1);
}

} // namespace
