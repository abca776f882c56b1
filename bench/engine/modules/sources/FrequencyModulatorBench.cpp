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

#include "bench/engine/modules/SourceBenchVoice.h"
#include "engine/modules/sources/FrequencyModulator.h"
#include "engine/partials/Partials.h"
#include "framework/KernelKit/PFloatMode.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{

// Ratio 1000 keeps every sideband apart and above 0; an index of 200 runs
// the series to its last order. Both lie beyond the parameters' ranges,
// which are widened for the purpose. One voice holding note 57.
struct FMVoice : bench_sources::SourceVoice<FrequencyModulator> {
    explicit FMVoice(float index)
    {
        module.ratio.SetRangeAndFormat(0.1f, 1000.0f, 0.0001f, 0.1f, "%.4f", "");
        module.ratio.SetValue(1000.0f);
        module.index.SetRangeAndFormat(0.0f, 1000.0f, 0.01f, 0.1f, "%.Af", "");
        module.index.SetValue(index);
        module.SetMaximumInstanceCount(1);
        Start(57);
    }

    int PartialCount() const
    {
        return module.FrequencyModulatorInstanceAt(0)->partials->GetPartialCount();
    }
};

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
    FMVoice voice(IndexFor(static_cast<int>(state.range(0))));
    const int partials = voice.PartialCount();
    bench_sources::Copy copy(0);
    FrequencyModulator::BuildSpectrum(copy.source, 1000.0f, 200.0f);
    FrequencyModulator::BuildSpectrum(copy.target, 1000.0f, 200.0f);
    copy.source.SetPartialCount(partials);
    copy.target.SetPartialCount(partials);
    bench_sources::RunBesideCopy(state, partials, copy, [&voice] { voice.Slice(); });
    state.counters["partials"] = partials;
}

BENCHMARK(BM_FrequencyModulatorSlice)->Name("FrequencyModulator/Slice")->Arg(100)->Arg(299);

void BM_FrequencyModulatorNoteStart(benchmark::State& state)
{
    PRenderFloatMode mode;
    FMVoice voice(200.0f);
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
