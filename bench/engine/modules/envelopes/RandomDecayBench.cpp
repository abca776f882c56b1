// Random Decay: one slice at 100 and 1000 partials of a voice whose rates
// are drawn (the steady state after the note's first slice), and the
// note's first slice, which draws a rate for every partial ("/note_start":
// each call strikes the voice again, the note-on timed with the slice).
// Both run beside the decay applied by
// multiplying every gain by its factor once per sample
// (Partials::ApplyDecay on a voice of its own): "x_per_sample" is the
// module's speed per slice as a multiple of that form's
// (bench/engine/modules/ModuleBenchVoice.h).

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/envelopes/RandomDecay.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

using bench_modules::Voice;

void SetupRandomDecay(RandomDecay& module)
{
    module.average_decay_rate.SetValue(0.002f);
    module.max_difference.SetValue(0.001f);
}

void BM_RandomDecay(benchmark::State& state, int partials, bool noteStart)
{
    bench_modules::RunBesidePerSampleDecay<RandomDecay>(
        state, partials, SetupRandomDecay, [noteStart](Voice<RandomDecay>& voice) {
            if (noteStart)
                voice.module.NoteOn(0, voice.time, 60, 1.0f, false);
            voice.Slice();
        });
}

int RegisterRandomDecay()
{
    for (int partials : {100, 1000}) {
        const std::string name = "RandomDecay/" + std::to_string(partials);
        benchmark::RegisterBenchmark(name.c_str(), BM_RandomDecay, partials, false);
        benchmark::RegisterBenchmark((name + "/note_start").c_str(), BM_RandomDecay, partials,
                                     true);
    }
    return 0;
}

const int sRandomDecayRegistered = RegisterRandomDecay();

} // namespace
