// The Noise source, one voice holding note 60 (44.1 kHz, a detached module):
//
// - "Noise/Slice/<n>": one slice of 100 samples past the note's start, at
//   100 and 1000 partials of white noise: the build cache finds nothing
//   changed and the shared set's values become the voice's next state.
// - "Noise/NoteStart/<type>": what a note costs the source at 2000
//   partials: the shared set rebuilt (a changed band forces it) and copied
//   into the voice with fresh phases. Pink and brown bands also sort.
//
// Counters: per_partial, the time per partial per slice or note (shown in
// seconds with an SI prefix, so "700ps" is 0.7 ns); items are partials.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/sources/Noise.h"

#include <benchmark/benchmark.h>

namespace
{

using bench_modules::Voice;

void BM_NoiseSlice(benchmark::State& state, int partials)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    Voice<Noise> voice(partials, [partials](Noise& noise) { noise.SetPartialCount(partials); });
    for (auto _ : state)
        voice.Slice();
    bench_modules::Report(state, partials);
}

const int sNoiseRegistered = bench_modules::RegisterAtPartialCounts("Noise/Slice", BM_NoiseSlice);

void BM_NoiseNoteStart(benchmark::State& state)
{
    p_build_lookup_tables();
    PRenderFloatMode mode;
    constexpr int kPartials = 2000;
    Noise noise;
    noise.noise_type.SetInt32(static_cast<int>(state.range(0)));
    noise.SetPartialCount(kPartials);
    noise.center_frequency.SetValue(40.0f);
    noise.bandwidth.SetValue(60.0f);
    noise.SetMaximumInstanceCount(1);
    std::uint64_t time = 0;
    float centre = 40.0f;
    for (auto _ : state) {
        // Another band each time, so that the shared set is rebuilt.
        centre = centre < 41.0f ? centre + 0.001f : 40.0f;
        noise.center_frequency.SetValue(centre);
        noise.InitializeInstance(0);
        noise.NoteOn(0, time, 60, 1.0f, false);
        PartialList* out = nullptr;
        time += bench_modules::kSlice;
        noise.RenderPartials(0, time, bench_modules::kSlice, nullptr, &out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    bench_modules::Report(state, kPartials);
}

BENCHMARK(BM_NoiseNoteStart)
    ->Name("Noise/NoteStart")
    ->ArgName("type")
    ->Arg(Noise::kWhite)
    ->Arg(Noise::kPink)
    ->Arg(Noise::kBrown)
    ->Arg(Noise::kSinc);

} // namespace
