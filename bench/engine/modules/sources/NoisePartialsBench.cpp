// The Noise Editor source, one voice holding note 60 (44.1 kHz, a detached
// module) playing one flat band drawn from harmonic 2 to 40:
//
// - "NoisePartials/Slice/<n>": one slice of 100 samples past the note's
//   start, at 100 and 1000 partials: the own set's values become the
//   voice's next state.
// - "NoisePartials/NoteStart/<n>": a note start on a voice that already
//   played: the own set's values copied over the running phases.
//
// Counters: per_partial, the time per partial per slice or note (shown in
// seconds with an SI prefix, so "700ps" is 0.7 ns); items are partials.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/partials/NoiseSegment.h"

#include <benchmark/benchmark.h>

namespace
{

using bench_modules::Voice;

void DrawBand(NoisePartials& module, int partials)
{
    auto* segment = new NoiseSegment();
    segment->Init(2, 2.0f, 40.0f, 0.01f);
    segment->partial_count = partials;
    module.partials.AddNoiseSegment(segment, false);
    module.PartialsChanged(true);
}

void BM_NoisePartialsSlice(benchmark::State& state, int partials)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    Voice<NoisePartials> voice(partials,
                               [partials](NoisePartials& module) { DrawBand(module, partials); });
    for (auto _ : state)
        voice.Slice();
    bench_modules::Report(state, partials);
}

void BM_NoisePartialsNoteStart(benchmark::State& state, int partials)
{
    PRenderFloatMode mode;
    Voice<NoisePartials> voice(partials,
                               [partials](NoisePartials& module) { DrawBand(module, partials); });
    std::int8_t note = 60;
    for (auto _ : state) {
        note = note == 60 ? 61 : 60;
        voice.module.NoteOn(0, voice.time, note, 1.0f, false);
        voice.Slice();
    }
    bench_modules::Report(state, partials);
}

const int sSlice =
    bench_modules::RegisterAtPartialCounts("NoisePartials/Slice", BM_NoisePartialsSlice);
const int sNoteStart =
    bench_modules::RegisterAtPartialCounts("NoisePartials/NoteStart", BM_NoisePartialsNoteStart);

} // namespace
