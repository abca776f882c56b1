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

#include "bench/support/PairedRatio.h"
#include "engine/modules/SourcePartials.h"
#include "engine/partials/LookupTables.h"
#include "framework/KernelKit/PFloatMode.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{

using bench_support::PairedRatio;

constexpr std::uint64_t kSlice = 100;

void FillHarmonics(Partials& set, int count, float tilt)
{
    set.Reset();
    for (int k = 1; k <= count; k++)
        set.AddPartial(static_cast<float>(k), tilt / static_cast<float>(k), 0.0f);
    set.RecalculateAmplitudes();
}

// A detached module (44.1 kHz) with one voice holding note 60 past its
// start.
struct Voice {
    explicit Voice(int partials)
    {
        FillHarmonics(module.partials, partials, 1.0f);
        FillHarmonics(*module.timeline.AddNewPartials(1.0f, true), partials, 0.5f);
        module.PartialsChanged(true);
        module.timeline_parameter.SetValue(50.0f);
        module.SetMaximumInstanceCount(1);
        module.InitializeInstance(0);
        module.NoteOn(0, 0, 60, 1.0f, false);
        Slice();
    }

    void Slice()
    {
        PartialList* out = nullptr;
        time += kSlice;
        module.RenderPartials(0, time, kSlice, nullptr, &out);
        benchmark::DoNotOptimize(out);
    }

    SourcePartials module;
    std::uint64_t time = 0;
};

// The copy baseline: a set of as many partials into a voice-sized set.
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

void BM_SourcePartialsSlice(benchmark::State& state)
{
    p_build_lookup_tables();
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    const int partials = static_cast<int>(state.range(0));
    Voice voice(partials);
    Copy copy(partials);
    if (voice.module.SourcePartialInstanceAt(0)->partials->GetPartialCount() != partials) {
        state.SkipWithError("the voice does not play every partial");
        return;
    }
    PairedRatio paired(state);
    paired.AddReference([&copy] { copy.Slice(); });
    paired.Run([&voice] { voice.Slice(); });

    const double items = static_cast<double>(state.iterations()) * partials;
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
    state.counters["per_partial"] =
        benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_copy"] = *ratio;
}

BENCHMARK(BM_SourcePartialsSlice)->Name("SourcePartials/Slice")->Arg(100)->Arg(1000);

} // namespace
