// The graph of a sound edited while it plays (run under ThreadSanitizer and
// AddressSanitizer too): an "audio thread" dispatches notes and renders the
// sound manager block after block while an "editor" inserts, connects,
// disconnects and removes modules of every class, changes the polyphony
// and rebuilds the glide's table. Every structural edit must take the
// sound's mutex: rendering walks the queues, the connection lists, the
// voices and the modules' per-voice state that these edits reallocate.

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace sound_editing_concurrency_test
{

constexpr unsigned Message(unsigned status, unsigned d1, unsigned d2)
{
    return status | d1 << 8 | d2 << 16;
}

// Keeps four notes sounding, one new note per block, until told to stop.
class PlayingAudioThread
{
public:
    explicit PlayingAudioThread(SoundManager& manager)
        : fManager(manager), fThread([this] { Run(); })
    {
    }
    ~PlayingAudioThread() { Stop(); }
    PlayingAudioThread(const PlayingAudioThread&) = delete;
    PlayingAudioThread& operator=(const PlayingAudioThread&) = delete;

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
        std::vector<float> left(128), right(128);
        std::uint64_t time = 0;
        for (unsigned i = 0; !fStop.load(); i++) {
            fManager.HandleExternalMIDIEvent(Message(0x90, 48 + i % 24, 100));
            if (i >= 4)
                fManager.HandleExternalMIDIEvent(Message(0x80, 48 + (i - 4) % 24, 0));
            fManager.RenderFloatStereo(time, 128, left.data(), right.data());
            time += 128;
            for (float sample : left) {
                if (!std::isfinite(sample))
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

// Waits until the audio thread has rendered another block, so that every
// edit meets rendering.
void AwaitBlock(const PlayingAudioThread& audio)
{
    const std::int64_t seen = audio.Rounds();
    ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > seen; }));
}

TEST(SoundEditingConcurrency, GraphEditsOfEveryModuleClassWhileTheSoundPlays)
{
    SoundManager manager;
    manager.SetSamplingRate(48000);
    Sound* sound = manager.CreatePresetWithAPartialSource();
    ASSERT_NE(sound, nullptr);
    // Waveforms, the first queue's only module; an adder behind it, which
    // new sources are connected to and disconnected from.
    ProcessorQueue* first = sound->queues.ItemAt(0);
    ASSERT_NE(first, nullptr);
    PartialProcessor* waveforms = first->FirstProcessor();
    ASSERT_NE(waveforms, nullptr);
    PartialProcessor* adder = CreateProcessorForClass(kClassAdder);
    ASSERT_TRUE(sound->InsertProcessorAfter(adder, waveforms, nullptr));

    PlayingAudioThread audio(manager);
    ASSERT_TRUE(test_support::WaitUntil([&] { return audio.Rounds() > 0; }));
    int edited = 0;
    for (int round = 0; round < 2; round++) {
        for (int number = 1; number <= kClassLast; number++) {
            SCOPED_TRACE(number);
            PartialProcessor* module = CreateProcessorForClass(static_cast<ProcessorClass>(number));
            if (module == nullptr)
                continue;
            const bool source = module->kind == PartialProcessor::kKindSource;
            // A source gets a queue of its own and feeds the adder; any
            // other module goes behind Waveforms.
            if (!sound->InsertProcessorAfter(module, source ? nullptr : waveforms, nullptr)) {
                module->Release();
                continue;
            }
            edited++;
            PartialProcessor* upstream = source ? module : waveforms;
            PartialProcessor* downstream = source ? adder : module;
            if (source) {
                EXPECT_TRUE(sound->ConnectProcessors(adder, module));
            }
            AwaitBlock(audio);
            // Broken (a queue cut in two, or two queues parted), joined
            // again, broken again.
            EXPECT_TRUE(sound->DisconnectProcessors(upstream, downstream));
            AwaitBlock(audio);
            EXPECT_TRUE(sound->ConnectProcessors(downstream, upstream));
            (void)sound->FindInputOf(module);
            (void)sound->FindOutputOf(module);
            (void)sound->ConnectionExistsBetween(module, waveforms);
            (void)sound->GetProcessorNameAndIndex(module);
            AwaitBlock(audio);
            EXPECT_TRUE(sound->DisconnectProcessors(upstream, downstream));
            if (number % 4 == 0) {
                sound->SetMaximumPolyphony(round == 0 ? 8 : 32);
                sound->SetVoicesMode(number % 8 == 0 ? Sound::kVoicesMono : Sound::kVoicesPoly);
                sound->EnablePortamento(1);
                sound->SetPortamentoShape(number % 3 == 0 ? Sound::kPortamentoCurveExponential
                                                          : Sound::kPortamentoCurveLinear);
                sound->SetPortamentoShapeFactor(float(number));
            }
            AwaitBlock(audio);
            sound->RemoveProcessor(module);
            module->Release();
            AwaitBlock(audio);
        }
    }
    audio.Stop();
    EXPECT_TRUE(audio.AllFinite());
    // Every class but the one without a module (34) went in twice.
    EXPECT_EQ(edited, 2 * (kClassLast - 1));
    std::lock_guard<std::mutex> lock(sound->mutex);
    EXPECT_FALSE(sound->HasCycleInternal());
    for (ProcessorQueue* queue : sound->queues) {
        ASSERT_NE(queue, nullptr);
        for (PartialProcessor* module : queue->processors) {
            ASSERT_NE(module, nullptr);
            EXPECT_EQ(module->queue, queue);
        }
    }
}

} // namespace sound_editing_concurrency_test
