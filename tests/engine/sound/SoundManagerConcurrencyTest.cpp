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
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{

constexpr unsigned Message(unsigned status, unsigned d1, unsigned d2)
{
    return status | d1 << 8 | d2 << 16;
}

// Plays notes, controllers and blocks until told to stop; counts its
// rounds so the editor can wait until it runs.
class AudioThread
{
public:
    explicit AudioThread(SoundManager& manager) : fManager(manager), fThread([this] { Run(); }) {}
    ~AudioThread() { Stop(); }

    void Stop()
    {
        fStop.store(true);
        if (fThread.joinable())
            fThread.join();
    }
    std::int64_t Rounds() const { return fRounds.load(); }
    bool AllFinite() const { return fAllFinite.load(); }

private:
    void Run()
    {
        std::vector<float> left(64), right(64);
        std::uint64_t time = 0;
        for (unsigned i = 0; !fStop.load(); i++) {
            const unsigned note = 48 + i % 24;
            fManager.HandleExternalMIDIEvent(Message(0x90, note, 100));
            fManager.HandleExternalMIDIEvent(Message(0xB0, 1, i % 128));
            fManager.RenderFloatStereo(time, 64, left.data(), right.data());
            fManager.HandleExternalMIDIEvent(Message(0x80, note, 0));
            time += 64;
            for (float sample : left) {
                if (!std::isfinite(sample) || std::fabs(sample) > 1.0f)
                    fAllFinite.store(false);
            }
            fRounds.fetch_add(1);
        }
    }

    SoundManager& fManager;
    std::atomic<bool> fStop{false};
    std::atomic<std::int64_t> fRounds{0};
    std::atomic<bool> fAllFinite{true};
    std::thread fThread;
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
