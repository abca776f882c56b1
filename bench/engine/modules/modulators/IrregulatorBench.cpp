// The Jitter&Shimmer CC module: one slice of one voice at 100 and 1000
// partials with its default settings (see DuplicateRingBench.h), and the
// rebuild of its four tables that a note pays when its parameter values
// differ from those the tables were made from (two 1000-entry pairs, 4000
// random draws).

#include "bench/engine/modules/DuplicateRingBench.h"
#include "engine/modules/modulators/Irregulator.h"

namespace
{

void IrregulatorSlices(benchmark::State& state, int partials)
{
    bench_modules::RunFreshSlices<Irregulator>(state, partials, [](Irregulator&) {});
}

const int kIrregulatorRegistered =
    bench_modules::RegisterAtPartialCounts("Irregulator/Slice", IrregulatorSlices);

void BM_IrregulatorTableRebuild(benchmark::State& state)
{
    Irregulator module;
    float jitter = 3.0f;
    for (auto _ : state) {
        jitter = jitter == 3.0f ? 4.0f : 3.0f;
        module.GenerateFrequencyArrays(jitter, 1.0f, 3.0f, 1.0f);
        module.GenerateAmplitudeArrays(15.0f, 8.0f, 1.0f, 0.5f);
        benchmark::DoNotOptimize(module.jitter_depths.Data());
        benchmark::ClobberMemory();
    }
    state.counters["per_note"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_IrregulatorTableRebuild)->Name("Irregulator/TableRebuildPerNote");

} // namespace
