#pragma once

// What the spectral filter benchmarks share: one voice's partial set of
// harmonics at 220 Hz (44.1 kHz) in a list, run through a detached module
// with one voice holding note 60, one slice of 100 samples per call; and
// the registration of each module at 100 and 1000 partials beside the
// partial operation it calls, alone ("x_core": the median over alternating
// batches of about 2 ms of the module's time per slice as a multiple of the
// bare operation's, by the thread's CPU time; bench/support/PairedRatio.h).
// The difference is what the module adds: reading its parameters for the
// voice's note and, for the timeline filters, interpolating the curve.
//
// Counters: per_partial, the time per partial per slice (shown in seconds
// with an SI prefix, so "700ps" is 0.7 ns); items are partials, so the rate
// reads as partials per second.

#include "bench/support/PairedRatio.h"
#include "engine/graph/PartialList.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "framework/KernelKit/PFloatMode.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

namespace bench_filters
{

constexpr std::uint64_t kSlice = 100;
constexpr float kRate = 44100.0f;

inline void FillHarmonics(Partials& set, int count)
{
    set.Reset();
    for (int k = 1; k <= count; k++)
        set.AddPartial(static_cast<float>(k), 1.0f / static_cast<float>(k), 0.0f);
    set.RecalculateAmplitudes();
    set.ConvertPhasesFromEditing();
    set.SetBaseFrequency(220.0f, kRate, true);
    for (int i = 0; i < count; i++) {
        set.SetNextFrequency(i, set.GetFrequency(i));
        set.SetNextAmplitude(i, set.GetAmplitude(i));
    }
}

template <typename Module> struct Voice {
    Voice(int partials, std::function<void(Module&)> const& setup)
    {
        p_build_lookup_tables();
        setup(module);
        module.SetMaximumInstanceCount(1);
        module.InitializeInstance(0);
        module.NoteOn(0, 0, 60, 1.0f, false);
        FillHarmonics(set, partials);
        list.AddItem(&set);
        Slice();
    }

    void Slice()
    {
        PartialList* out = nullptr;
        time += kSlice;
        module.RenderPartials(0, time, kSlice, &list, &out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }

    Module module;
    Partials set;
    PartialList list;
    std::uint64_t time = 0;
};

template <typename Module>
void BM_Filter(benchmark::State& state, std::function<void(Module&)> setup,
               std::function<void(Partials&)> core)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    const int partials = static_cast<int>(state.range(0));
    Voice<Module> voice(partials, setup);
    Partials alone;
    FillHarmonics(alone, partials);
    bench_support::PairedRatio paired(state);
    paired.AddReference([&] {
        core(alone);
        benchmark::DoNotOptimize(alone.simd.Data());
        benchmark::ClobberMemory();
    });
    paired.Run([&] { voice.Slice(); });
    const double items = static_cast<double>(state.iterations()) * partials;
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
    state.counters["per_partial"] =
        benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_core"] = *ratio;
}

template <typename Module>
int Register(char const* name, std::function<void(Module&)> setup,
             std::function<void(Partials&)> core)
{
    benchmark::RegisterBenchmark(name, BM_Filter<Module>, setup, core)->Arg(100)->Arg(1000);
    return 0;
}

} // namespace bench_filters
