// The Ring Modulator, one slice of one voice at 100 and 1000 partials (see
// DuplicateRingBench.h; the copies prepared for the count), in harmonics
// (0.5) and in Hertz (300 Hz).

#include "bench/engine/modules/DuplicateRingBench.h"
#include "engine/modules/copies/RingModulator.h"

namespace
{

void Harmonics(benchmark::State& state, int partials)
{
    bench_modules::RunFreshSlices<RingModulator>(state, partials, [partials](RingModulator& m) {
        m.modulator.SetValue(0.5f);
        m.PrepareCopies(1, partials);
    });
}

void Hertz(benchmark::State& state, int partials)
{
    bench_modules::RunFreshSlices<RingModulator>(state, partials, [partials](RingModulator& m) {
        m.PrepareCopies(1, partials);
        m.freq_mapping = RingModulator::kMappingHertz;
        m.UpdateMIDIParameterRangesForFreqMapping();
        m.modulator.SetValue(300.0f);
    });
}

const int kHarmonics = bench_modules::RegisterAtPartialCounts("RingModulator/Slice", Harmonics);
const int kHertz = bench_modules::RegisterAtPartialCounts("RingModulator/SliceHertz", Hertz);

} // namespace
