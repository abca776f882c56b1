// Even/Odd Harmonics Filter: one slice at 100 and 1000 partials in each
// mode, against Gain (bench/engine/modules/HarmonicLevelBench.h).

#include "bench/engine/modules/HarmonicLevelBench.h"
#include "engine/modules/filters/EvenOddHarmonicsCC.h"
#include "engine/modules/filters/HarmonicLevelModules.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

void BM_EvenOddHarmonicsCC(benchmark::State& state, std::int32_t mode, int count)
{
    auto* module = new EvenOddHarmonicsCC();
    module->mode = mode;
    // The three levels differ from one another and none is exactly 1, so no group has a unity gain
    // that could be skipped.
    module->levels[EvenOddHarmonicsCC::kEven].SetValue(0.999f);
    module->levels[EvenOddHarmonicsCC::kOdd].SetValue(1.001f);
    module->levels[EvenOddHarmonicsCC::kOthers].SetValue(0.998f);
    bench_support::RunHarmonicLevels(state, module, count);
}

int RegisterEvenOddHarmonics()
{
    for (int count : {100, 1000}) {
        for (std::int32_t mode : {kHarmonicLevelModeChange, kHarmonicLevelModeReplace}) {
            // The mode also indexes the name table, so each mode listed here needs an entry there;
            // the count comes last, as in "/100".
            const std::string name = std::string("EvenOddHarmonicsCC/") +
                                     kHarmonicLevelModeNames[mode] + "/" + std::to_string(count);
            // The arguments after the function are passed on to it behind the state, so mode and
            // count arrive as plain parameters, not through state.range().
            benchmark::RegisterBenchmark(name.c_str(), BM_EvenOddHarmonicsCC, mode, count);
        }
    }
    return 0;
}

const int sEvenOddHarmonicsRegistered = RegisterEvenOddHarmonics();

} // namespace
