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
#include "tests/support/RenderingThread.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace sound_editing_concurrency_test
{

using test_support::MIDIMessage;

// Keeps four notes sounding, one new note per block, until told to stop.
class PlayingAudioThread : public test_support::RenderingThread
{
public:
    explicit PlayingAudioThread(SoundManager& manager)
        : RenderingThread(manager, 128, [](SoundManager& m, unsigned i) {
              m.HandleExternalMIDIEvent(MIDIMessage(0x90, 48 + i % 24, 100));
              if (i >= 4)
                  m.HandleExternalMIDIEvent(MIDIMessage(0x80, 48 + (i - 4) % 24, 0));
          })
    {
    }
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
