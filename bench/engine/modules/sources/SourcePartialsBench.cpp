// One slice of one voice of the Partial Editor source: the morph between two
// keyframes at the timeline's middle written into the voice's next state and
// handed on, for a held note. The baseline is the least any source does per
// slice: a plain copy of as many amplitudes and frequencies into a voice's
// next rows (Partials::CopyToNextState). It runs beside the module in
// alternating batches of about 2 ms (bench/support/PairedRatio.h); the
// counter "x_copy" is the median over those pairs of the module's time per
// slice as a multiple of the copy's, by the thread's CPU time.
//
// Counters: per_partial, the time per partial per slice (shown in
// seconds with an SI prefix, so "700ps" is 0.7 ns); items are partials, so
// the rate reads as partials per second.

#include "bench/engine/modules/SourceBenchVoice.h"
#include "engine/modules/sources/SourcePartials.h"
#include "framework/KernelKit/PFloatMode.h"

#include <benchmark/benchmark.h>

namespace
{

// One voice holding note 60 past its start.
struct PartialsSourceVoice : bench_sources::SourceVoice<SourcePartials> {
    explicit PartialsSourceVoice(int partials)
    {
        bench_sources::FillHarmonics(module.partials, partials, 1.0f);
        bench_sources::FillHarmonics(*module.timeline.AddNewPartials(1.0f, true), partials, 0.5f);
        module.PartialsChanged(true);
        module.timeline_parameter.SetValue(50.0f);
        module.SetMaximumInstanceCount(1);
        Start(60);
    }
};

void BM_SourcePartialsSlice(benchmark::State& state)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    const int partials = static_cast<int>(state.range(0));
    PartialsSourceVoice voice(partials);
    bench_sources::Copy copy(partials);
    if (voice.module.SourcePartialInstanceAt(0)->partials->GetPartialCount() != partials) {
        state.SkipWithError("the voice does not play every partial");
        return;
    }
    bench_sources::RunBesideCopy(state, partials, copy, [&voice] { voice.Slice(); });
}

BENCHMARK(BM_SourcePartialsSlice)->Name("SourcePartials/Slice")->Arg(100)->Arg(1000);

} // namespace
