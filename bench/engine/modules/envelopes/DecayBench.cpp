// Decay: one slice at 100 and 1000 partials of a voice whose rates are set
// (the steady state after the note's first slice), against the same decay
// applied by multiplying every partial's gain by its factor once per
// sample (Partials::ApplyDecay on a voice of its own): "x_per_sample" is
// the module's speed per slice as a multiple of that form's
// (bench/engine/modules/ModuleBenchVoice.h).

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/envelopes/Decay.h"

#include <benchmark/benchmark.h>

namespace
{

using bench_modules::Voice;

// A slow decay over Hertz, so that the gains stay far from silence.
void SetupDecay(Decay& decay)
{
    FreqEnvelope& keyframe = decay.keyframes.envelopes[0];
    keyframe.curve.ResetTo(0.0f, 0.001f, 1.0f, CurveExponential);
    keyframe.curve.AddPoint(20000.0f, 0.002f, 1.0f, CurveExponential, false);
    keyframe.SetFreqMapping(FreqMappingHertz);
}

void BM_Decay(benchmark::State& state, int partials)
{
    bench_modules::RunBesidePerSampleDecay<Decay>(state, partials, SetupDecay,
                                                  [](Voice<Decay>& voice) { voice.Slice(); });
}

const int sDecayRegistered = bench_modules::RegisterAtPartialCounts("Decay", BM_Decay);

} // namespace
