// Decay: one slice at 100 and 1000 partials of a voice whose rates are set
// (the steady state after the note's first slice), against the same decay
// applied by multiplying every partial's gain by its factor once per
// sample (Partials::ApplyDecay on a voice of its own): "x_per_sample" is
// the module's speed per slice as a multiple of that form's
// (bench/engine/modules/DecayEnvelopeVoice.h).

#include "bench/engine/modules/DecayEnvelopeVoice.h"
#include "engine/modules/Decay.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

using bench_decay::Voice;

// A slow decay over Hertz, so that the gains stay far from silence.
void Setup(Decay& decay)
{
    FreqEnvelope& keyframe = decay.keyframes.envelopes[0];
    keyframe.curve.ResetTo(0.0f, 0.001f, 1.0f, CurveExponential);
    keyframe.curve.AddPoint(20000.0f, 0.002f, 1.0f, CurveExponential, false);
    keyframe.SetFreqMapping(FreqMappingHertz);
}

void BM_Decay(benchmark::State& state, int partials)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    Voice<Decay> voice(partials, Setup);
    Voice<Decay> perSample(partials, Setup);
    int gainSlot = -1;
    int factorSlot = -1;
    if (!Decay::AcquireSlots(&perSample.module, perSample.set, gainSlot, factorSlot)) {
        state.SkipWithError("no extra-data slots");
        return;
    }
    bench_support::PairedRatio paired(state);
    paired.AddReference([&] {
        benchmark::DoNotOptimize(
            perSample.set.ApplyDecay(gainSlot, factorSlot, static_cast<int>(bench_decay::kSlice)));
        benchmark::ClobberMemory();
    });
    paired.Run([&] { voice.Slice(); });
    bench_decay::Report(state, partials);
    if (const auto x = paired.Speedup(0))
        state.counters["x_per_sample"] = *x;
}

int Register()
{
    for (int partials : {100, 1000})
        benchmark::RegisterBenchmark(("Decay/" + std::to_string(partials)).c_str(), BM_Decay,
                                     partials);
    return 0;
}

const int sRegistered = Register();

} // namespace
