// What the modifiers cost in a sound that uses every module: the six
// sources, each in a queue of its own, joined by an adder, then the 27
// modifiers in one chain behind it, each at its reset settings (the Natural
// Envelope with two seconds of a falling level); 32 voices sounding, 48 kHz,
// blocks of 512 frames. The same sound with its 27 modifiers muted (so the
// sources, the adder, the built-in envelope and the bank remain) runs beside
// it in alternating batches (bench/support/PairedRatio.h).
//
// Counters:
// - x_muted: the full sound's time per block over the muted sound's, the
//   median over the pairs (the goal is at most 2);
// - full_ms, muted_ms: the two times per block (indications: the full
//   sound's over the whole run, the muted one's from the ratio);
// - x_realtime: seconds of audio per CPU second for the full sound.
// Both sounds strike their 32 notes again every second, so the voices keep
// sounding whatever the machine's speed. All times are the thread's CPU time.

#include "bench/support/PairedRatio.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{

constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr int kVoices = 32;
constexpr std::uint32_t kLowestNote = 36;
constexpr int kBlocksPerStrike = kRate / kBlock;

// The six sources into an adder, the 27 modifiers behind it; the number of
// modules placed, or -1 when the graph refused one.
int BuildSourcesAdderModifiers(SoundManager& manager, std::vector<PartialProcessor*>& modifiers)
{
    Sound* sound = manager.CreatePresetWithAPartialSource();
    ProcessorQueue* first = sound != nullptr ? sound->queues.ItemAt(0) : nullptr;
    PartialProcessor* waveforms = first != nullptr ? first->FirstProcessor() : nullptr;
    if (waveforms == nullptr)
        return -1;
    PartialProcessor* adder = CreateProcessorForClass(kClassAdder);
    auto* adderQueue = new ProcessorQueue();
    adderQueue->AddProcessor(adder, nullptr);
    sound->AddProcessorQueue(adderQueue);
    if (!sound->ConnectProcessors(adder, waveforms))
        return -1;
    int placed = 1;
    PartialProcessor* last = adder;
    for (int number = 1; number <= kClassLast; number++) {
        const auto id = static_cast<ProcessorClass>(number);
        if (id == kClassAdder || id == kClassSplitter || id == kClassSimpleWaveforms)
            continue;
        PartialProcessor* module = CreateProcessorForClass(id);
        if (module == nullptr)
            continue;
        module->Reset();
        if (auto* envelope = dynamic_cast<InstrumentEnvelope*>(module)) {
            for (int i = 0; i < 200; i++)
                envelope->envelope.AddItem(1.0f - 0.003f * static_cast<float>(i));
        }
        if (module->kind == PartialProcessor::kKindSource) {
            auto* queue = new ProcessorQueue();
            queue->AddProcessor(module, nullptr);
            sound->AddProcessorQueue(queue);
            if (!sound->ConnectProcessors(adder, module))
                return -1;
        } else {
            if (!sound->InsertProcessorAfter(module, last, nullptr))
                return -1;
            modifiers.push_back(module);
            last = module;
        }
        placed++;
    }
    return placed;
}

struct Player {
    explicit Player(bool muteModifiers)
    {
        manager.SetSamplingRate(kRate);
        std::vector<PartialProcessor*> modifiers;
        placed = BuildSourcesAdderModifiers(manager, modifiers);
        if (muteModifiers) {
            for (PartialProcessor* module : modifiers)
                module->muted = 1;
        }
        Strike(0x90u);
        for (int warm = 0; warm < 8; warm++)
            Block();
    }

    void Strike(std::uint32_t status)
    {
        for (std::uint32_t voice = 0; voice < kVoices; voice++)
            manager.HandleExternalMIDIEvent(status | (kLowestNote + voice) << 8 | 100u << 16);
    }

    void Block()
    {
        if (blocks > 0 && blocks % kBlocksPerStrike == 0) {
            Strike(0x80u);
            Strike(0x90u);
        }
        manager.RenderFloatStereo(time, kBlock, left.data(), right.data());
        time += kBlock;
        blocks++;
        benchmark::DoNotOptimize(left.data());
    }

    SoundManager manager;
    int placed = 0;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    std::uint64_t time = 0;
    std::int64_t blocks = 0;
};

void BM_EveryModuleAgainstMuted(benchmark::State& state)
{
    Player full(false);
    Player muted(true);
    if (full.placed != 33 || muted.placed != 33) {
        state.SkipWithError("the every-module sound could not be built");
        return;
    }
    bench_support::PairedRatio paired(state);
    paired.AddReference([&] { muted.Block(); });
    paired.Run([&] { full.Block(); });
    const double perBlock = paired.SubjectSecondsPerCall();
    state.counters["full_ms"] = 1e3 * perBlock;
    if (perBlock > 0.0)
        state.counters["x_realtime"] = static_cast<double>(kBlock) / kRate / perBlock;
    if (const auto ratio = paired.TimeRatio(0)) {
        state.counters["x_muted"] = *ratio;
        state.counters["muted_ms"] = 1e3 * perBlock / *ratio;
    }
}

// About ten seconds of the full sound's audio.
BENCHMARK(BM_EveryModuleAgainstMuted)
    ->Name("SoundManager/every_module_vs_muted/32_voices_48k_512")
    ->Iterations(10 * kRate / kBlock);

} // namespace
