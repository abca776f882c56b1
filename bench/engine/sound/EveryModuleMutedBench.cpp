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
#include "engine/sound/SoundManager.h"
#include "tests/support/EveryModuleSound.h"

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

struct Player {
    explicit Player(bool muteModifiers)
    {
        manager.SetSamplingRate(kRate);
        std::vector<PartialProcessor*> modifiers;
        placed = test_support::BuildEveryModuleSound(
            manager, test_support::EveryModuleForm::kSourcesIntoAdder, &modifiers);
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
