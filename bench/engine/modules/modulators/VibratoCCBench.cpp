// The Vibrato CC module, one slice of one voice at 100 and 1000 partials (see
// TremoloVibratoBench.h), with its settings after construction and a depth
// of 1 %.

#include "bench/engine/modules/TremoloVibratoBench.h"
#include "engine/modules/modulators/VibratoCC.h"

namespace
{

void BM_VibratoCC(benchmark::State& state)
{
    bench_support::RunLFOModuleSlices(state, [] {
        auto* module = new VibratoCC();
        module->depth.SetValue(1.0f);
        return module;
    });
}

BENCHMARK(BM_VibratoCC)->Name("VibratoCC/Slice")->Arg(100)->Arg(1000);

} // namespace
