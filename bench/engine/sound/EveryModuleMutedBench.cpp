// What the modifiers cost in a sound that uses every module: the six
// sources, each in a queue of its own, joined by an adder, then the 27
// modifiers in one chain behind it, each at its reset settings (the Natural
// Envelope with two seconds of a falling level); 32 voices sounding, 48 kHz,
// blocks of 512 frames. Three references run beside it in alternating
// batches (bench/support/PairedRatio.h):
// - the same sound with its 27 modifiers muted (the sources, the adder, the
//   built-in envelope and the bank remain);
// - the same sound with every modifier muted but those that add partials
//   (Detune, Duplicate, Ring Modulator), so that its bank renders exactly
//   as many partials as the full sound's: what the other 24 modifiers cost;
// - the full sound's graph alone, every active voice walked slice by slice
//   as the render does, without the oscillator bank: the modules' share of
//   the full sound, the rest being the bank's.
//
// Counters:
// - x_muted: the full sound's time per block over the muted sound's (the
//   median over the pairs); the copying modules at their reset settings
//   multiply the partials, which the bank then renders, so this grows with
//   partials_full / partials_muted whatever the modules cost;
// - x_same_partials: the full sound over its twin with only the partial
//   adders on (the goal is at most 2);
// - graph_share, bank_share: the parts of the full sound's time spent in the
//   graph (sources, adder and modules) and in the bank;
// - full_ms, muted_ms, same_partials_ms, graph_ms: times per block
//   (indications: the full sound's over the whole run, the others from the
//   ratios);
// - partials_full, partials_muted: partials rendered per block over all
//   voices;
// - x_realtime: seconds of audio per CPU second for the full sound.
// The sounds strike their 32 notes again every second, so the voices keep
// sounding whatever the machine's speed. All times are the thread's CPU time.

#include "bench/support/PairedRatio.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/EveryModuleSound.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

constexpr int kEveryModuleRate = 48000;
constexpr int kEveryModuleBlock = 512;
constexpr int kEveryModuleVoices = 32;
constexpr std::uint32_t kEveryModuleLowestNote = 36;
constexpr int kEveryModuleBlocksPerStrike = kEveryModuleRate / kEveryModuleBlock;

// Modules whose output holds more partials than their input.
bool AddsPartials(PartialProcessor const& module)
{
    const GraphCapacity in{100, 1};
    const GraphCapacity out = module.OutputCapacity(in);
    return out.sets > in.sets || out.partials > in.partials;
}

enum class Muting { kNone, kAll, kAllButPartialAdders };

struct Player {
    explicit Player(Muting muting)
    {
        manager.SetSamplingRate(kEveryModuleRate);
        std::vector<PartialProcessor*> modifiers;
        placed = test_support::BuildEveryModuleSound(
            manager, test_support::EveryModuleForm::kSourcesIntoAdder, &modifiers);
        if (!modifiers.empty() && modifiers.front()->queue != nullptr)
            sound = modifiers.front()->queue->sound;
        if (sound == nullptr)
            placed = -1;
        for (PartialProcessor* module : modifiers) {
            if (muting == Muting::kAll ||
                (muting == Muting::kAllButPartialAdders && !AddsPartials(*module)))
                module->muted = 1;
        }
        Strike(0x90u);
        for (int warm = 0; warm < 8; warm++)
            Block();
        for (int measure = 0; measure < 4; measure++) {
            Block();
            partials += sound->CountActiveRenderedPartials();
        }
        partials /= 4;
    }

    void Strike(std::uint32_t status)
    {
        for (std::uint32_t voice = 0; voice < kEveryModuleVoices; voice++)
            manager.HandleExternalMIDIEvent(status | (kEveryModuleLowestNote + voice) << 8 |
                                            100u << 16);
    }

    void Block()
    {
        if (blocks > 0 && blocks % kEveryModuleBlocksPerStrike == 0) {
            Strike(0x80u);
            Strike(0x90u);
        }
        manager.RenderFloatStereo(time, kEveryModuleBlock, left.data(), right.data());
        time += kEveryModuleBlock;
        blocks++;
        benchmark::DoNotOptimize(left.data());
    }

    // The graph's part of Block(): every active voice walked slice by slice
    // as the manager's render does, the bank left out. Strikes render whole
    // blocks, so the voices start as they do there.
    void GraphBlock()
    {
        if (blocks % kEveryModuleBlocksPerStrike == 0) {
            Block();
            return;
        }
        const int slice = SoundManager::kDefaultRenderSlice;
        for (int done = 0; done < kEveryModuleBlock; done += slice) {
            const int count = std::min(slice, kEveryModuleBlock - done);
            for (int voice = 0; voice < sound->voices.CountItems(); voice++) {
                if (sound->voices[voice].active)
                    sound->RenderPartials(voice, time + static_cast<std::uint64_t>(done + count),
                                          static_cast<std::uint64_t>(count));
            }
        }
        time += kEveryModuleBlock;
        blocks++;
    }

    SoundManager manager;
    Sound* sound = nullptr;
    int placed = 0;
    double partials = 0.0; // rendered per block, all voices
    std::vector<float> left = std::vector<float>(kEveryModuleBlock),
                       right = std::vector<float>(kEveryModuleBlock);
    std::uint64_t time = 0;
    std::int64_t blocks = 0;
};

void BM_EveryModuleAgainstMuted(benchmark::State& state)
{
    Player full(Muting::kNone);
    Player muted(Muting::kAll);
    Player samePartials(Muting::kAllButPartialAdders);
    Player graph(Muting::kNone);
    if (full.placed != 33 || muted.placed != 33 || samePartials.placed != 33 ||
        graph.placed != 33) {
        state.SkipWithError("the every-module sound could not be built");
        return;
    }
    bench_support::PairedRatio paired(state);
    paired.AddReference([&] { muted.Block(); });
    paired.AddReference([&] { samePartials.Block(); });
    paired.AddReference([&] { graph.GraphBlock(); });
    paired.Run([&] { full.Block(); });
    const double perBlock = paired.SubjectSecondsPerCall();
    state.counters["full_ms"] = 1e3 * perBlock;
    if (perBlock > 0.0)
        state.counters["x_realtime"] =
            static_cast<double>(kEveryModuleBlock) / kEveryModuleRate / perBlock;
    if (const auto ratio = paired.TimeRatio(0)) {
        state.counters["x_muted"] = *ratio;
        state.counters["muted_ms"] = 1e3 * perBlock / *ratio;
    }
    if (const auto ratio = paired.TimeRatio(1)) {
        state.counters["x_same_partials"] = *ratio;
        state.counters["same_partials_ms"] = 1e3 * perBlock / *ratio;
    }
    if (const auto ratio = paired.TimeRatio(2); ratio && *ratio > 0.0) {
        state.counters["graph_ms"] = 1e3 * perBlock / *ratio;
        state.counters["graph_share"] = 1.0 / *ratio;
        state.counters["bank_share"] = 1.0 - 1.0 / *ratio;
    }
    state.counters["partials_full"] = full.partials;
    state.counters["partials_muted"] = muted.partials;
}

// Three seconds of the full sound's audio.
BENCHMARK(BM_EveryModuleAgainstMuted)
    ->Name("SoundManager/every_module_vs_muted/32_voices_48k_512")
    ->Iterations(3 * kEveryModuleRate / kEveryModuleBlock);

} // namespace
