// Delay: one slice at 100 and 1000 partials of a voice that has run past
// its delay (10 ms, the default), so that every slice takes a snapshot,
// frees expired ones and puts the chosen one back into the voice's set (a
// snapshot holds Delay::kSnapshotPartials of the 1000). Beside it, the bare
// copy of a set's next state (Partials::CopyAllButPhaseAndAmplitudeAndFreqTo):
// "x_copy" is the module's time per slice as a multiple of one such copy
// (bench/engine/modules/ModuleBenchVoice.h). A slice takes and puts back two
// rows of the set and works out its phase increments again.
//
// "Prepare": making the rings of 32 voices (44.1 kHz, no sound) for the
// default 10 ms and for the longest delay, 1 s, with their size ("bytes").

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "bench/engine/modules/PrepareBench.h"
#include "engine/modules/copies/Delay.h"

#include <benchmark/benchmark.h>

namespace
{

using bench_modules::Voice;

void BM_Delay(benchmark::State& state, int partials)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    Voice<Delay> voice(partials, [](Delay& delay) { delay.SetDelay(Delay::kDefaultSeconds); });
    for (int i = 0; i < 20; i++) // past the delay: snapshots expire every slice
        voice.Slice();
    Partials copy;
    voice.set.CopyAllButPhaseAndAmplitudeAndFreqTo(copy);
    bench_support::PairedRatio paired(state);
    paired.AddReference([&] {
        voice.set.CopyAllButPhaseAndAmplitudeAndFreqTo(copy);
        benchmark::DoNotOptimize(copy.simd.Data());
        benchmark::ClobberMemory();
    });
    paired.Run([&] { voice.Slice(); });
    bench_modules::Report(state, partials);
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_copy"] = *ratio;
}

void BM_DelayPrepare(benchmark::State& state)
{
    const float seconds = static_cast<float>(state.range(0)) * 0.001f;
    bench_modules::RunPrepare<Delay>(
        state, [seconds](Delay& delay) { delay.SetDelay(seconds); },
        [](Delay const& delay) { return delay.RingBytes(); });
}
BENCHMARK(BM_DelayPrepare)->Name("Delay/Prepare/32Voices/ms")->Arg(10)->Arg(1000);

const int sDelayRegistered = bench_modules::RegisterAtPartialCounts("Delay", BM_Delay);

} // namespace
