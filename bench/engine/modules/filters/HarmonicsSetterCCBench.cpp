// Harmonic Modifier: one slice at 100 and 1000 partials in each mode,
// against Gain (bench/engine/modules/HarmonicLevelBench.h).

#include "bench/engine/modules/HarmonicLevelBench.h"
#include "engine/modules/filters/HarmonicLevelModules.h"
#include "engine/modules/filters/HarmonicsSetterCC.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

void BM_HarmonicsSetterCC(benchmark::State& state, std::int32_t mode, int count)
{
    auto* module = new HarmonicsSetterCC();
    module->mode = mode;
    // Each level is 0.001 above the one before: index 0 gets 0.995, index 1 gets 0.996 and index 4
    // gets 0.999, all close to unity gain.
    for (int i = 0; i < HarmonicsSetterCC::kLevelCount; i++)
        module->levels[i].SetValue(0.995f + 0.001f * static_cast<float>(i));
    bench_support::RunHarmonicLevels(state, module, count);
}

// Registers one benchmark per pair of count and mode, four in all; the returned 0 only gives the
// constant below something to hold.
int RegisterHarmonicsSetter()
{
    for (int count : {100, 1000}) {
        for (std::int32_t mode : {kHarmonicLevelModeChange, kHarmonicLevelModeReplace}) {
            const std::string name = std::string("HarmonicsSetterCC/") +
                                     kHarmonicLevelModeNames[mode] + "/" + std::to_string(count);
            benchmark::RegisterBenchmark(name.c_str(), BM_HarmonicsSetterCC, mode, count);
        }
    }
    return 0;
}

// Initialising this constant is what runs the registration, during static initialisation; without
// it the benchmarks would not be listed.
const int sHarmonicsSetterRegistered = RegisterHarmonicsSetter();

} // namespace
