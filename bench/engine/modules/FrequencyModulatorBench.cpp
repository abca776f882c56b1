// The FM source, detached at 44.1 kHz with one voice:
//
// - "FrequencyModulator/Slice": one slice of a held note at 220 Hz whose
//   spectrum does not change (the key skips the rebuild), at about 100
//   partials (the counter "partials" gives the count) and at the most the
//   series makes (299: orders 1 to 149 on both sides),
//   beside the least any source does per slice, a plain copy of as many
//   amplitudes and frequencies into a voice's next rows
//   (Partials::CopyToNextState); "x_copy" is the module's time per slice as
//   a multiple of the copy's (bench/support/PairedRatio.h).
// - "FrequencyModulator/NoteStart": what a note start costs with 150 orders
//   (index far beyond the series' end, so no order falls below the cut):
//   the Bessel series, the sort, the copy at the note's pitch and the first
//   slice; per_note is the time per note.
//
// Counters: per_partial, the time per partial per slice (an SI prefix on
// seconds, so "700ps" is 0.7 ns); items are partials.

#include "bench/support/PairedRatio.h"
#include "engine/graph/PartialList.h"
#include "engine/modules/FrequencyModulator.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "framework/KernelKit/PFloatMode.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{

using bench_support::PairedRatio;

constexpr std::uint64_t kSlice = 100;

// Ratio 1000 keeps every sideband apart and above 0; an index of 200 runs
// the series to its last order. Both lie beyond the parameters' ranges,
// which are widened for the purpose.
struct Voice {
    Voice(float index)
    {
        p_build_lookup_tables();
        module.ratio.SetRangeAndFormat(0.1f, 1000.0f, 0.0001f, 0.1f, "%.4f", "");
        module.ratio.SetValue(1000.0f);
        module.index.SetRangeAndFormat(0.0f, 1000.0f, 0.01f, 0.1f, "%.Af", "");
        module.index.SetValue(index);
        module.SetMaximumInstanceCount(1);
        module.InitializeInstance(0);
        module.NoteOn(0, 0, 57, 1.0f, false);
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

    int PartialCount() const
    {
        return module.FrequencyModulatorInstanceAt(0)->partials->GetPartialCount();
    }

    FrequencyModulator module;
    std::uint64_t time = 0;
};

void Report(benchmark::State& state, int partials)
{
    const double items = static_cast<double>(state.iterations()) * partials;
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
    state.counters["per_partial"] =
        benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The smallest index (in steps of 0.5) whose spectrum holds at least
// `partials` partials at ratio 1000.
float IndexFor(int partials)
{
    Partials set;
    float index = 0.5f;
    for (;; index += 0.5f) {
        FrequencyModulator::BuildSpectrum(set, 1000.0f, index);
        if (set.GetPartialCount() >= partials || index >= 200.0f)
            return index;
    }
}

void BM_FrequencyModulatorSlice(benchmark::State& state)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    Voice voice(IndexFor(static_cast<int>(state.range(0))));
    const int partials = voice.PartialCount();
    Partials source;
    Partials target;
    FrequencyModulator::BuildSpectrum(source, 1000.0f, 200.0f);
    FrequencyModulator::BuildSpectrum(target, 1000.0f, 200.0f);
    source.SetPartialCount(partials);
    target.SetPartialCount(partials);
    PairedRatio paired(state);
    paired.AddReference([&] {
        source.CopyToNextState(target);
        benchmark::DoNotOptimize(target.simd.Data());
        benchmark::ClobberMemory();
    });
    paired.Run([&voice] { voice.Slice(); });
    Report(state, partials);
    state.counters["partials"] = partials;
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_copy"] = *ratio;
}

BENCHMARK(BM_FrequencyModulatorSlice)->Name("FrequencyModulator/Slice")->Arg(100)->Arg(299);

void BM_FrequencyModulatorNoteStart(benchmark::State& state)
{
    PRenderFloatMode mode;
    Voice voice(200.0f);
    std::int8_t note = 57;
    for (auto _ : state) {
        // Alternating notes: every call starts one.
        note = note == 57 ? 58 : 57;
        voice.module.NoteOn(0, voice.time, note, 1.0f, false);
        voice.Slice();
    }
    const int partials = voice.PartialCount();
    state.counters["partials"] = partials;
    state.counters["per_note"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate |
                                                        benchmark::Counter::kInvert);
    if (partials != FrequencyModulator::kMaxSpectrumPartials)
        state.SkipWithError("the series did not reach 150 orders");
}

BENCHMARK(BM_FrequencyModulatorNoteStart)->Name("FrequencyModulator/NoteStart/150orders");

} // namespace
