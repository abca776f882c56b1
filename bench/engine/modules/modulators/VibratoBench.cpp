// The Vibrato module, one slice of one voice at 100 and 1000 partials (see
// TremoloVibratoBench.h), with its settings after construction (depth and
// rate constant over frequency).

#include "bench/engine/modules/TremoloVibratoBench.h"
#include "engine/modules/modulators/Vibrato.h"

namespace
{

void BM_Vibrato(benchmark::State& state)
{
    bench_support::RunLFOModuleSlices(state, [] { return new Vibrato(); });
}

BENCHMARK(BM_Vibrato)->Name("Vibrato/Slice")->Arg(100)->Arg(1000);

} // namespace
