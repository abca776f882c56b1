#pragma once

// What the benchmarks of the source modules (Partial Editor, Wave Morpher,
// FM) share: a detached module (44.1 kHz) with one voice, one slice of 100
// samples per call, and the baseline any source is measured against, a
// plain copy of as many amplitudes and frequencies into a voice's next rows
// (Partials::CopyToNextState), run beside the subject in alternating
// batches of about 2 ms (bench/support/PairedRatio.h): "x_copy" is the
// median over those pairs of the subject's time as a multiple of the
// copy's, by the thread's CPU time.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "bench/support/PairedRatio.h"
#include "engine/graph/PartialList.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace bench_sources
{

using bench_modules::kSlice;

// The module's voice 0; Start plays a note and its first slice.
template <typename Module> struct SourceVoice {
    SourceVoice() { p_build_lookup_tables(); }

    void Start(std::int8_t note)
    {
        module.InitializeInstance(0);
        module.NoteOn(0, time, note, 1.0f, false);
        Slice();
    }

    void Slice()
    {
        PartialList* out = nullptr;
        time += kSlice;
        module.RenderPartials(0, time, kSlice, nullptr, &out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }

    Module module;
    std::uint64_t time = 0;
};

// Harmonics 1 to `count` at amplitudes tilt / k.
inline void FillHarmonics(Partials& set, int count, float tilt)
{
    set.Reset();
    for (int k = 1; k <= count; k++)
        set.AddPartial(static_cast<float>(k), tilt / static_cast<float>(k), 0.0f);
    set.RecalculateAmplitudes();
}

// The copy baseline: `source` into the voice-sized `target`.
struct Copy {
    explicit Copy(int partials)
    {
        FillHarmonics(source, partials, 1.0f);
        FillHarmonics(target, partials, 0.5f);
    }

    void Slice()
    {
        source.CopyToNextState(target);
        benchmark::DoNotOptimize(target.simd.Data());
        benchmark::ClobberMemory();
    }

    Partials source;
    Partials target;
};

// Runs `subject` beside `copy` and reports per_partial (the time per
// partial per call; items are partials) and x_copy.
template <typename Subject>
void RunBesideCopy(benchmark::State& state, int partials, Copy& copy, Subject subject)
{
    bench_support::PairedRatio paired(state);
    paired.AddReference([&copy] { copy.Slice(); });
    paired.Run(subject);
    bench_modules::Report(state, partials);
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_copy"] = *ratio;
}

} // namespace bench_sources
