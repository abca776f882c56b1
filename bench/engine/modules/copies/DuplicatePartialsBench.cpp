// The Duplicate module, one slice of one voice at 100 and 1000 partials (see
// DuplicateRingBench.h; the copies prepared for the count): an octave up,
// detuned by 1 %, mixed at 70 %. "Prepare": making the copies of 32 voices
// at the default room, with their size ("bytes").

#include "bench/engine/modules/DuplicateRingBench.h"
#include "bench/engine/modules/PrepareBench.h"
#include "engine/modules/copies/DuplicatePartials.h"

namespace
{

void DuplicateSlices(benchmark::State& state, int partials)
{
    bench_modules::RunFreshSlices<DuplicatePartials>(state, partials,
                                                     [partials](DuplicatePartials& m) {
                                                         m.multiplier.SetFloat(2.0f);
                                                         m.detune.SetValue(1.0f);
                                                         m.mix.SetValue(70.0f);
                                                         m.PrepareCopies(1, partials);
                                                     });
}

void PrepareDuplicates(benchmark::State& state)
{
    bench_modules::RunPrepare<DuplicatePartials>(
        state, [](DuplicatePartials&) {}, [](DuplicatePartials const& m) { return m.CopyBytes(); });
}
BENCHMARK(PrepareDuplicates)->Name("DuplicatePartials/Prepare/32Voices");

const int kDuplicatePartialsRegistered =
    bench_modules::RegisterAtPartialCounts("DuplicatePartials/Slice", DuplicateSlices);

} // namespace
