// The Tremolo module, one slice of one voice at 100 and 1000 partials (see
// TremoloVibratoBench.h), with its settings after construction (depth and
// rate constant over frequency).

#include "bench/engine/modules/TremoloVibratoBench.h"
#include "engine/modules/modulators/Tremolo.h"

namespace
{

void BM_Tremolo(benchmark::State& state)
{
    bench_support::RunLFOModuleSlices(state, [] { return new Tremolo(); });
}

BENCHMARK(BM_Tremolo)->Name("Tremolo/Slice")->Arg(100)->Arg(1000);

} // namespace
