// The whole engine on the host path: the default sound (one "Waveforms"
// source, the built-in envelope) with 32 voices sounding, 48 kHz, blocks of
// 512 frames through SoundManager::RenderFloatStereo, against the bare
// oscillator bank rendering the same partial sets (32 sets holding as many
// harmonic partials as the voices, advanced slice by slice as the engine
// does). The bare bank runs as a benchmark of its own, and beside the engine
// in alternating batches of a few blocks (bench/support/PairedRatio.h), so
// that the engine's ratios to it come from pairs measured side by side.
//
// Counters:
// - x_realtime: seconds of audio rendered per second of CPU time;
// - load_pct: the share of a real-time block's duration the render takes;
// - x_kernel: the engine's throughput as a fraction of the bare bank's
//   (partial-samples per CPU second), the median over the pairs;
// - overhead_pct: what the graph walk, the modules, the voices and the
//   manager add on top of the bank, in percent of the bank's time, from the
//   median over the pairs of the engine's time over the bank's.
// All times are the thread's CPU time.
// Items are partial-samples, so the rates read as partial-samples/s.

#include "bench/support/PairedRatio.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PFloatMode.h"
#include "tests/support/EveryModuleSound.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

using bench_support::PairedRatio;

constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr int kVoices = 32;
constexpr int kSlice = SoundManager::kDefaultRenderSlice;
constexpr unsigned kLowestNote = 36; // notes 36..67, 65 Hz to 392 Hz

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The default sound with 32 held notes, past their attacks.
struct Engine {
    Engine()
    {
        manager.SetSamplingRate(kRate);
        manager.CreatePresetWithAPartialSource();
        for (unsigned note = kLowestNote; note < kLowestNote + kVoices; note++)
            manager.HandleExternalMIDIEvent(0x90u | note << 8 | 100u << 16);
        for (int i = 0; i < 50; i++)
            Block();
    }

    void Block()
    {
        manager.RenderFloatStereo(time, kBlock, left.data(), right.data());
        time += kBlock;
    }

    // The partials of each voice's last slice.
    std::vector<int> VoicePartials()
    {
        std::vector<int> counts;
        SoundChannel* channel = manager.FindChannel(0);
        if (channel == nullptr || channel->sound == nullptr)
            return counts;
        std::lock_guard<std::mutex> lock(channel->sound->mutex);
        for (Sound::SoundInstance const& voice : channel->sound->voices) {
            if (voice.active)
                counts.push_back(voice.rendered_partial_count);
        }
        return counts;
    }

    SoundManager manager;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    std::uint64_t time = 0;
};

// The same partial sets for the bank alone: harmonics 1/k at each note's
// frequency, as many as the voice renders.
struct Bank {
    explicit Bank(std::vector<int> const& counts)
    {
        for (size_t v = 0; v < counts.size(); v++) {
            auto set = std::make_unique<Partials>();
            set->Reset();
            for (int k = 1; k <= counts[v]; k++)
                set->AddPartial(static_cast<float>(k), 1.0f / static_cast<float>(k), 0.0f);
            set->RecalculateAmplitudes();
            set->ConvertPhasesFromEditing();
            const double note = static_cast<double>(kLowestNote + v);
            const float hz = static_cast<float>(440.0 * std::pow(2.0, (note - 69.0) / 12.0));
            set->SetBaseFrequency(hz, static_cast<float>(kRate), true);
            for (int i = 0; i < counts[v]; i++) {
                set->SetNextAmplitude(i, set->GetAmplitude(i));
                set->SetNextFrequency(i, set->GetFrequency(i));
            }
            sets.push_back(std::move(set));
        }
    }

    // One block in slices, every set ramped and rendered per slice.
    void Block()
    {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int done = 0; done < kBlock; done += kSlice) {
            const int n = std::min(kSlice, kBlock - done);
            for (auto& set : sets) {
                set->ComputeDeltaValues(n);
                set->RenderFloat(n, out.data() + done);
            }
        }
    }

    std::vector<std::unique_ptr<Partials>> sets;
    std::vector<float> out = std::vector<float>(kBlock);
};

int TotalPartials(std::vector<int> const& counts)
{
    int total = 0;
    for (int count : counts)
        total += count;
    return total;
}

void ReportPerBlock(benchmark::State& state, double perBlock, int partials)
{
    const double blocks = static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(blocks * kBlock * partials));
    state.counters["partials"] = partials;
    if (perBlock <= 0.0)
        return;
    const double audio = static_cast<double>(kBlock) / kRate;
    state.counters["x_realtime"] = audio / perBlock;
    state.counters["load_pct"] = 100.0 * perBlock / audio;
}

void BM_BareBank(benchmark::State& state)
{
    Engine engine; // for the voices' partial counts
    const std::vector<int> counts = engine.VoicePartials();
    Bank bank(counts);
    PRenderFloatMode mode;
    const double begin = ThreadSeconds();
    for (auto _ : state) {
        bank.Block();
        benchmark::DoNotOptimize(bank.out.data());
    }
    const double elapsed = ThreadSeconds() - begin;
    ReportPerBlock(state, elapsed / static_cast<double>(state.iterations()), TotalPartials(counts));
}

void BM_Engine(benchmark::State& state)
{
    Engine engine;
    const std::vector<int> counts = engine.VoicePartials();
    if (static_cast<int>(counts.size()) != kVoices) {
        state.SkipWithError("the default sound does not hold 32 voices");
        return;
    }
    Bank bank(counts);
    PairedRatio paired(state);
    paired.AddReference([&] {
        PRenderFloatMode mode; // per block, as the manager sets it
        bank.Block();
        benchmark::DoNotOptimize(bank.out.data());
    });
    paired.Run([&] {
        engine.Block();
        benchmark::DoNotOptimize(engine.left.data());
    });
    ReportPerBlock(state, paired.SubjectSecondsPerCall(), TotalPartials(counts));
    if (const auto x = paired.Speedup(0))
        state.counters["x_kernel"] = *x;
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["overhead_pct"] = 100.0 * (*ratio - 1.0);
}

// The About panel's figure: SoundManager::RunBenchmarkSilent with its own
// arguments (1000 partials, 48 kHz, 1000 blocks of 480 frames: ten seconds
// of sound), reported as the microseconds it returns and as seconds of audio
// per second of wall time.
void BM_AboutPanelBenchmark(benchmark::State& state)
{
    double micros = 0.0;
    for (auto _ : state) {
        SoundManager manager;
        const std::int64_t elapsed = manager.RunBenchmarkSilent(1000, 48000, 480, 1000);
        if (elapsed <= 0) {
            state.SkipWithError("RunBenchmarkSilent refused its arguments");
            return;
        }
        micros = static_cast<double>(elapsed);
    }
    state.counters["usec"] = micros;
    state.counters["x_realtime"] = 10.0e6 / micros;
}

// The whole engine with a sound that uses every module of the catalogue,
// 32 voices sounding, 48 kHz, blocks of 512 frames: seconds of audio per
// second of CPU time (x_realtime) and the share of a block's duration the
// render takes (load_pct).
void BM_EveryModule(benchmark::State& state)
{
    constexpr int kFrames = kBlock;
    SoundManager manager;
    manager.SetSamplingRate(kRate);
    if (test_support::BuildEveryModuleSound(manager) < 0) {
        state.SkipWithError("the every-module sound could not be built");
        return;
    }
    // The sound's envelopes fall within a few seconds and its voices then
    // end, so the notes are struck again every second: every run renders
    // the same fixed number of blocks (see Iterations below) with the same
    // notes sounding, whatever the machine's speed.
    const auto strike = [&manager](std::uint32_t status) {
        for (int voice = 0; voice < kVoices; voice++)
            manager.HandleExternalMIDIEvent(status | (kLowestNote + static_cast<std::uint32_t>(voice)) << 8 | 100u << 16);
    };
    strike(0x90u);
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    std::uint64_t time = 0;
    for (int warm = 0; warm < 8; warm++, time += kFrames)
        manager.RenderFloatStereo(time, kFrames, left.data(), right.data());
    constexpr std::int64_t kBlocksPerStrike = kRate / kFrames;
    double cpu = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        if (blocks > 0 && blocks % kBlocksPerStrike == 0) {
            strike(0x80u);
            strike(0x90u);
        }
        const double start = ThreadSeconds();
        manager.RenderFloatStereo(time, kFrames, left.data(), right.data());
        cpu += ThreadSeconds() - start;
        time += kFrames;
        blocks++;
        benchmark::DoNotOptimize(left.data());
    }
    const double audio = static_cast<double>(blocks) * kFrames / kRate;
    state.counters["x_realtime"] = cpu > 0.0 ? audio / cpu : 0.0;
    state.counters["load_pct"] = audio > 0.0 ? 100.0 * cpu / audio : 0.0;
}

BENCHMARK(BM_BareBank)->Name("SoundManager/bare_bank/32_voices_48k_512");
// Four seconds of audio, four strikes of the 32 notes.
BENCHMARK(BM_EveryModule)->Name("SoundManager/every_module/32_voices_48k_512")->Iterations(4 * kRate / kBlock);
BENCHMARK(BM_AboutPanelBenchmark)
    ->Name("SoundManager/RunBenchmarkSilent/1000_partials_10s")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine)->Name("SoundManager/default_sound/32_voices_48k_512");

} // namespace
