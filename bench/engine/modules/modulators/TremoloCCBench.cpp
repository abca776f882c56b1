// The Tremolo CC module, one slice of one voice at 100 and 1000 partials (see
// TremoloVibratoBench.h), with its settings after construction and a depth
// of 20 %.

#include "bench/engine/modules/TremoloVibratoBench.h"
#include "engine/modules/modulators/TremoloCC.h"

namespace
{

void BM_TremoloCC(benchmark::State& state)
{
    bench_support::RunLFOModuleSlices(state, [] {
        auto* module = new TremoloCC();
        module->depth.SetValue(20.0f);
        return module;
    });
}

BENCHMARK(BM_TremoloCC)->Name("TremoloCC/Slice")->Arg(100)->Arg(1000);

} // namespace
