// Detune: one slice of a held voice (a set of harmonics at 220 Hz, 44.1 kHz)
// through the module with its default six oscillators, at 100 and 1000
// input partials, after the slice that created the copies (the steady state
// of a sounding voice; bench/engine/modules/ModuleBenchVoice.h). The
// reference is the bare partial work of the six copies: the rows copied
// from the input, the pitch factor, the phase increments and the level, per
// copy ("x_core": the module's time per slice as a multiple of that).
//
// "Prepare": making the copies of 32 voices at the default room, with their
// size ("bytes").
//
// Counters: per_partial, the time per input partial per slice, and
// per_output_partial, per partial the oscillators receive (the input's and
// the copies'); an SI prefix on seconds, so "700ps" is 0.7 ns.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "bench/engine/modules/PrepareBench.h"
#include "engine/modules/copies/Detune.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

using bench_modules::Voice;

void BM_Detune(benchmark::State& state, int partials)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    Voice<Detune> voice(partials, [partials](Detune& module) {
        module.PrepareCopies(1, partials);
        module.phase_mode = Detune::kPhaseOffset;
    });
    const int oscillators = voice.module.oscillator_count;
    if (voice.module.CountCopies(0) != oscillators) {
        state.SkipWithError("the voice holds no copies");
        return;
    }
    Partials input;
    bench_modules::FillHarmonics(input, partials);
    std::unique_ptr<Partials> copies[Detune::kTableSize];
    for (int j = 0; j < oscillators; j++) {
        copies[j] = std::make_unique<Partials>();
        input.CopyTo(*copies[j], 0, 0.0f, true);
    }
    bench_support::PairedRatio paired(state);
    paired.AddReference([&] {
        for (int j = 0; j < oscillators; j++) {
            input.CopyAllButPhaseAndAmplitudeAndFreqTo(*copies[j]);
            copies[j]->ApplyPitchBend(voice.module.factors[j]);
            copies[j]->UpdateDeltaPhases_Next(bench_modules::kRate);
            copies[j]->MultiplyWithValue(0.5f);
        }
        benchmark::ClobberMemory();
    });
    paired.Run([&] { voice.Slice(); });
    bench_modules::Report(state, partials);
    const double outputs =
        static_cast<double>(state.iterations()) * partials * (1 + oscillators);
    state.counters["per_output_partial"] =
        benchmark::Counter(outputs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (const auto ratio = paired.TimeRatio(0))
        state.counters["x_core"] = *ratio;
}

void BM_DetunePrepare(benchmark::State& state)
{
    bench_modules::RunPrepare<Detune>(
        state, [](Detune&) {}, [](Detune const& m) { return m.CopyBytes(); });
}
BENCHMARK(BM_DetunePrepare)->Name("Detune/Prepare/32Voices");

const int sDetuneRegistered = bench_modules::RegisterAtPartialCounts("Detune", BM_Detune);

} // namespace
