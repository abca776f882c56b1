// Random Decay: one slice at 100 and 1000 partials of a voice whose rates
// are drawn (the steady state after the note's first slice), and the
// note's first slice, which draws a rate for every partial ("/note_start":
// each call strikes the voice again, the note-on timed with the slice).
// Both run beside the decay applied by
// multiplying every gain by its factor once per sample
// (Partials::ApplyDecay on a voice of its own): "x_per_sample" is the
// module's speed per slice as a multiple of that form's
// (bench/engine/modules/DecayEnvelopeVoice.h).

#include "bench/engine/modules/DecayEnvelopeVoice.h"
#include "engine/modules/Decay.h"
#include "engine/modules/RandomDecay.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

using bench_decay::Voice;

void Setup(RandomDecay& module)
{
    module.average_decay_rate.SetValue(0.002f);
    module.max_difference.SetValue(0.001f);
}

void BM_RandomDecay(benchmark::State& state, int partials, bool noteStart)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    Voice<RandomDecay> voice(partials, Setup);
    Voice<RandomDecay> perSample(partials, Setup);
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
    paired.Run([&] {
        if (noteStart)
            voice.module.NoteOn(0, voice.time, 60, 1.0f, false);
        voice.Slice();
    });
    bench_decay::Report(state, partials);
    if (const auto x = paired.Speedup(0))
        state.counters["x_per_sample"] = *x;
}

int Register()
{
    for (int partials : {100, 1000}) {
        const std::string name = "RandomDecay/" + std::to_string(partials);
        benchmark::RegisterBenchmark(name.c_str(), BM_RandomDecay, partials, false);
        benchmark::RegisterBenchmark((name + "/note_start").c_str(), BM_RandomDecay, partials,
                                     true);
    }
    return 0;
}

const int sRegistered = Register();

} // namespace
