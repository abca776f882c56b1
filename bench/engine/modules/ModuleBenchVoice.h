#pragma once

// What the benchmarks of the spectral filters (Filter, Octave Filter,
// Filter CC, Resonance CC) and of the envelopes (Decay, Random Decay, the
// Natural Envelope) share: one voice's partial set of harmonics at 220 Hz
// (44.1 kHz) in a list, run through a detached module with one voice
// holding note 60, one slice of 100 samples per call, after the slice that
// started the note (the steady state of a sounding voice); each module at
// 100 and 1000 partials, beside a reference run in alternating batches of
// about 2 ms (bench/support/PairedRatio.h), whose ratio each benchmark
// names.
//
// The filters' reference is the partial operation the module calls, alone
// ("x_core": the module's time per slice as a multiple of the bare
// operation's, by the thread's CPU time). The difference is what the module
// adds: reading its parameters for the voice's note and, for the timeline
// filters, interpolating the curve.
//
// Counters: per_partial, the time per partial per slice (shown in seconds
// with an SI prefix, so "700ps" is 0.7 ns); items are partials, so the rate
// reads as partials per second.

#include "bench/support/PairedRatio.h"
#include "engine/graph/PartialList.h"
#include "engine/modules/envelopes/Decay.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/FreqEnvelope.h"
#include "engine/shaping/FreqEnvelopeArray.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/KernelKit/PFloatMode.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

namespace bench_modules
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

inline void Report(benchmark::State& state, int partials)
{
    const double items = static_cast<double>(state.iterations()) * partials;
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
    state.counters["per_partial"] =
        benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Registers `run` as "<name>/100" and "<name>/1000", with those partial
// counts.
inline int RegisterAtPartialCounts(std::string const& name,
                                   void (*run)(benchmark::State&, int partials))
{
    for (int partials : {100, 1000})
        benchmark::RegisterBenchmark((name + "/" + std::to_string(partials)).c_str(), run,
                                     partials);
    return 0;
}

// --- Filters ----------------------------------------------------------------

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
    Report(state, partials);
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_core"] = *ratio;
}

template <typename Module>
int RegisterFilter(char const* name, std::function<void(Module&)> setup,
                   std::function<void(Partials&)> core)
{
    benchmark::RegisterBenchmark(name, BM_Filter<Module>, setup, core)->Arg(100)->Arg(1000);
    return 0;
}

// The keyframes of the timeline filter benchmarks: `points` points at
// first, first + step, ..., every other one at the keyframe's level and the
// rest at 1, all of one curvature and curve type.
struct KeyframeShape {
    int points = 0;
    float first = 0.0f;
    float step = 0.0f;
    float curvature = 1.0f;
    CurveType type = CurveExponential;
    FreqMapping mapping = FreqMappingHertz;
};

inline FreqEnvelope Keyframe(KeyframeShape const& shape, float position, float level)
{
    FreqEnvelope keyframe;
    for (int i = 0; i < shape.points; i++)
        keyframe.curve.AddPoint(shape.first + shape.step * static_cast<float>(i),
                                i % 2 ? level : 1.0f, shape.curvature, shape.type, false);
    keyframe.freq_mapping = shape.mapping;
    keyframe.position = position;
    return keyframe;
}

// A timeline filter between two keyframes of the shape (levels 0.9 at 0,
// 0.5 at 1) with the timeline at 40 %, beside `core` given the curve
// blended at that position.
template <typename Module>
int RegisterTimelineFilter(char const* name, KeyframeShape const& shape,
                           std::function<void(Partials&, FreqEnvelope const&)> core)
{
    FreqEnvelope blended;
    FreqEnvelopeArray::InterpolatePointByPoint(Keyframe(shape, 0.0f, 0.9f),
                                               Keyframe(shape, 1.0f, 0.5f), 0.4f, blended);
    return RegisterFilter<Module>(
        name,
        [shape](Module& module) {
            module.keyframes.envelopes = TArray<FreqEnvelope>();
            module.keyframes.envelopes.AddItem(Keyframe(shape, 0.0f, 0.9f));
            module.keyframes.envelopes.AddItem(Keyframe(shape, 1.0f, 0.5f));
            module.KeyframesChanged();
            module.timeline.SetValue(40.0f);
        },
        [core, blended](Partials& set) { core(set, blended); });
}

// --- Decays -----------------------------------------------------------------

// Runs `slice` on a voice of the module beside the same decay applied by
// multiplying every partial's gain by its factor once per sample
// (Partials::ApplyDecay on a second voice of the module): "x_per_sample" is
// the module's speed per slice as a multiple of that form's.
template <typename Module>
void RunBesidePerSampleDecay(benchmark::State& state, int partials,
                             std::function<void(Module&)> const& setup,
                             std::function<void(Voice<Module>&)> const& slice)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    Voice<Module> voice(partials, setup);
    Voice<Module> perSample(partials, setup);
    int gainSlot = -1;
    int factorSlot = -1;
    if (!Decay::AcquireSlots(&perSample.module, perSample.set, gainSlot, factorSlot)) {
        state.SkipWithError("no extra-data slots");
        return;
    }
    bench_support::PairedRatio paired(state);
    paired.AddReference([&] {
        benchmark::DoNotOptimize(
            perSample.set.ApplyDecay(gainSlot, factorSlot, static_cast<int>(kSlice)));
        benchmark::ClobberMemory();
    });
    paired.Run([&] { slice(voice); });
    Report(state, partials);
    if (const auto x = paired.Speedup(0))
        state.counters["x_per_sample"] = *x;
}

} // namespace bench_modules
