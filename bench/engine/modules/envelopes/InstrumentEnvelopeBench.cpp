// Natural Envelope: one slice at 100 and 1000 partials of a voice playing
// its sampled envelope (interpolated between samples 10 ms apart; long
// enough that no run reaches its end), against scaling the same set by a
// fixed gain (Partials::MultiplyWithValue, what the module does once it
// has its level): "x_plain_gain" is the module's speed per slice as a
// multiple of the bare scaling's, so 1 - x is the share of the level
// computation (bench/engine/modules/ModuleBenchVoice.h).

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

using bench_modules::Voice;

// 100 ms samples for about 55 hours: far beyond any run.
constexpr int kEnvelopeSamples = 2000000;

void SetupInstrumentEnvelope(InstrumentEnvelope& module)
{
    module.sample_length.SetFloat(100.0f);
    module.envelope.SetCount(0);
    for (int i = 0; i < kEnvelopeSamples; i++)
        module.envelope.AddItem(0.75f + 0.25f * std::sin(0.001f * static_cast<float>(i)));
}

void BM_InstrumentEnvelope(benchmark::State& state, int partials)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    Voice<InstrumentEnvelope> voice(partials, SetupInstrumentEnvelope);
    Partials plain;
    bench_modules::FillHarmonics(plain, partials);
    float gain = 0.999f;
    bench_support::PairedRatio paired(state);
    paired.AddReference([&] {
        plain.MultiplyWithValue(gain);
        gain = 2.0f - gain; // back and forth, never 1
        benchmark::ClobberMemory();
    });
    paired.Run([&] { voice.Slice(); });
    bench_modules::Report(state, partials);
    if (const auto x = paired.Speedup(0))
        state.counters["x_plain_gain"] = *x;
}

const int sInstrumentEnvelopeRegistered =
    bench_modules::RegisterAtPartialCounts("InstrumentEnvelope", BM_InstrumentEnvelope);

} // namespace
