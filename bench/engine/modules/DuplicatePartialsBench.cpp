// The Duplicate module, one slice of one voice at 100 and 1000 partials (see
// DuplicateRingBench.h): an octave up, detuned by 1 %, mixed at 70 %.

#include "bench/engine/modules/DuplicateRingBench.h"
#include "engine/modules/DuplicatePartials.h"

namespace
{

void Slices(benchmark::State& state, int partials)
{
    bench_modules::RunFreshSlices<DuplicatePartials>(state, partials, [](DuplicatePartials& m) {
        m.multiplier.SetFloat(2.0f);
        m.detune.SetValue(1.0f);
        m.mix.SetValue(70.0f);
    });
}

const int kRegistered = bench_modules::RegisterAtPartialCounts("DuplicatePartials/Slice", Slices);

} // namespace
