// Octave Filter CC: one slice at 100 and 1000 partials, against Gain
// (bench/engine/modules/HarmonicLevelBench.h). The levels differ from 1 so
// that every group multiplies.

#include "bench/engine/modules/HarmonicLevelBench.h"
#include "engine/modules/filters/OctaveFilterCC.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

void BM_OctaveFilterCC(benchmark::State& state, int count)
{
    auto* module = new OctaveFilterCC();
    const float levels[OctaveFilterCC::kLevelCount] = {1.0f, 0.999f, 1.001f, 0.998f, 1.002f};
    for (int i = 0; i < OctaveFilterCC::kLevelCount; i++)
        module->levels[i].SetValue(levels[i]);
    bench_support::RunHarmonicLevels(state, module, count);
}

int RegisterOctaveFilterCC()
{
    for (int count : {100, 1000})
        benchmark::RegisterBenchmark(("OctaveFilterCC/" + std::to_string(count)).c_str(),
                                     BM_OctaveFilterCC, count);
    return 0;
}

const int sOctaveFilterCCRegistered = RegisterOctaveFilterCC();

} // namespace
