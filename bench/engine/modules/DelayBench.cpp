// Delay: one slice at 100 and 1000 partials of a voice that has run past
// its delay (10 ms, the default), so that every slice takes a snapshot,
// returns expired ones to the voice's spare sets and puts the chosen one
// back into the voice's set. Beside it, the bare copy of a set's next state
// that a snapshot makes (Partials::CopyAllButPhaseAndAmplitudeAndFreqTo):
// "x_copy" is the module's time per slice as a multiple of one such copy
// (bench/engine/modules/ModuleBenchVoice.h). A slice makes two copies, so
// about 2 is the floor.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/Delay.h"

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

const int sRegistered = bench_modules::RegisterAtPartialCounts("Delay", BM_Delay);

} // namespace
