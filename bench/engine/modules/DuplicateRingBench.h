#pragma once

// What the benchmarks of Jitter&Shimmer CC, Duplicate and Ring Modulator
// share: one voice of a detached module (bench_modules::Voice: harmonics at
// 220 Hz, note 60) rendering one slice of 100 samples per call, each slice
// starting from the input set's next state as a source hands it on (the
// copy of those rows is part of the time) and from a list of that one set
// (Duplicate and Ring Modulator append their copies to it). Counters as in
// ModuleBenchVoice.h: per_partial is the time per input partial per slice.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "framework/KernelKit/PFloatMode.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace bench_modules
{

template <typename Module>
void RunFreshSlices(benchmark::State& state, int partials,
                    std::function<void(Module&)> const& setup)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    Voice<Module> voice(partials, setup);
    Partials source;
    FillHarmonics(source, partials);
    for (auto _ : state) {
        source.CopyAllButPhaseAndAmplitudeAndFreqTo(voice.set);
        voice.list.MakeEmpty();
        voice.list.AddItem(&voice.set);
        voice.Slice();
    }
    Report(state, partials);
}

} // namespace bench_modules
