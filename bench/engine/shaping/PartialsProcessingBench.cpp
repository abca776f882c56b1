// Per-partial processing on one voice of 512 partials, one call per
// iteration as a module makes it once per slice of 100 samples. Items are
// partials, so "items_per_second" reads as partials per second and the
// counter "per_partial" as the time per partial per slice.
//
// The decay also runs against a naive form (each partial's level multiplied
// sample by sample in one dependent chain), a benchmark of its own that also
// runs beside the decay in alternating batches of about 2 ms, each on a voice
// of its own (bench/support/PairedRatio.h). The counter "x_naive" is the
// median over those pairs of the decay's speed as a multiple of the naive
// form's, by the thread's CPU time.

#include "bench/support/PairedRatio.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/FreqEnvelope.h"
#include "engine/shaping/LFO.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/KernelKit/PFloatMode.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

using bench_support::PairedRatio;

constexpr int kCount = 512;
constexpr int kProcessingSlice = 100;
constexpr float kProcessingRate = 44100.0f;
constexpr int kLevelSlot = 0, kFactorSlot = 1, kPhaseSlot = 2, kJitterSlot = 3, kShimmerSlot = 4;

// Harmonics 1 to 512 at 110 Hz, amplitudes 1/k, the next state equal to the
// current one, random LFO phases and decay factors near 1.
void PrepareVoice(Partials& p)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    p.Reset();
    for (int k = 1; k <= kCount; k++)
        p.AddPartial(static_cast<float>(k), 1.0f / static_cast<float>(k), unit(rng));
    p.RecalculateAmplitudes();
    p.ConvertPhasesFromEditing();
    p.SetBaseFrequency(110.0f, kProcessingRate, true);
    for (int i = 0; i < kCount; i++) {
        p.SetNextFrequency(i, p.GetFrequency(i));
        p.SetNextAmplitude(i, p.GetAmplitude(i));
        Partial& record = p.partial_records[i];
        record.extra_data[kLevelSlot] = 1.0f;
        record.extra_data[kFactorSlot] = 0.9999f + 0.0001f * unit(rng);
        record.extra_data[kPhaseSlot] = unit(rng);
        record.extra_data[kJitterSlot] = unit(rng);
        record.extra_data[kShimmerSlot] = unit(rng);
    }
}

// An eight-point curve over harmonics 0 to 512, mixed shapes.
FreqEnvelope Curve(float low, float high)
{
    FreqEnvelope e;
    const CurveType types[] = {CurveExponential, CurveExponentialConnected, CurveSinc,
                               CurveExponentialDown};
    for (int k = 0; k < 8; k++)
        e.curve.AddPoint(73.0f * static_cast<float>(k), k % 2 ? high : low, 1.5f, types[k % 4],
                         false);
    e.SetFreqMapping(FreqMappingHarmonic);
    return e;
}

struct ProcessingFixture {
    ProcessingFixture()
    {
        p_build_lookup_tables();
        PrepareVoice(voice);
        for (int i = 0; i < 13; i++)
            levels[i] = 0.9f + 0.01f * static_cast<float>(i);
        for (int i = 0; i < kCount; i++) {
            jitterDepth.AddItem(2.0f);
            jitterRate.AddItem(5.0f + 0.01f * static_cast<float>(i));
            shimmerDepth.AddItem(10.0f);
            shimmerRate.AddItem(3.0f);
        }
    }
    Partials voice;
    FreqEnvelope gain = Curve(0.5f, 1.0f);
    FreqEnvelope depth = Curve(0.001f, 0.01f);
    FreqEnvelope rate = Curve(4.0f, 6.0f);
    float levels[13];
    TArray<float> jitterDepth, jitterRate, shimmerDepth, shimmerRate;
};

using Operation = std::function<void(ProcessingFixture&)>;

void ReportPerPartial(benchmark::State& state)
{
    const double partials = static_cast<double>(state.iterations()) * kCount;
    state.SetItemsProcessed(static_cast<int64_t>(partials));
    state.counters["per_partial"] =
        benchmark::Counter(partials, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Operation(benchmark::State& state, Operation op)
{
    PRenderFloatMode mode; // flush-to-zero as on the audio thread
    ProcessingFixture f;
    for (auto _ : state) {
        op(f);
        benchmark::DoNotOptimize(f.voice.simd.Data());
        benchmark::ClobberMemory();
    }
    ReportPerPartial(state);
}

// The decay written the plain way: one partial at a time, its level
// multiplied by its factor once per sample.
bool NaiveDecay(Partials& p, int levelSlot, int factorSlot, int samples)
{
    float largest = 0.0f;
    for (int i = 0; i < p.count; i++) {
        Partial& record = p.partial_records.Data()[i];
        float level = record.extra_data[levelSlot];
        for (int k = 0; k < samples; k++)
            level *= record.extra_data[factorSlot];
        record.extra_data[levelSlot] = level;
        p.SetNextAmplitude(i, p.GetNextAmplitude(i) * level);
        largest = std::max(largest, level);
    }
    return largest < 0.00001f;
}

void BM_DecayNaive(benchmark::State& state)
{
    PRenderFloatMode mode;
    ProcessingFixture f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NaiveDecay(f.voice, kLevelSlot, kFactorSlot, kProcessingSlice));
        benchmark::ClobberMemory();
    }
    ReportPerPartial(state);
}

void BM_ApplyDecay(benchmark::State& state)
{
    PRenderFloatMode mode;
    ProcessingFixture f;
    ProcessingFixture naive;
    PairedRatio paired(state);
    paired.AddReference([&] {
        benchmark::DoNotOptimize(
            NaiveDecay(naive.voice, kLevelSlot, kFactorSlot, kProcessingSlice));
        benchmark::ClobberMemory();
    });
    paired.Run([&] {
        benchmark::DoNotOptimize(f.voice.ApplyDecay(kLevelSlot, kFactorSlot, kProcessingSlice));
        benchmark::ClobberMemory();
    });
    ReportPerPartial(state);
    if (const auto x = paired.Speedup(0))
        state.counters["x_naive"] = *x;
}

int RegisterPartialsProcessing()
{
    const std::vector<std::pair<std::string, Operation>> operations = {
        {"MultiplyWithValue", [](ProcessingFixture& f) { f.voice.MultiplyWithValue(-1.0f); }},
        {"ZeroAllAmplitudes", [](ProcessingFixture& f) { f.voice.ZeroAllAmplitudes(); }},
        {"ApplyPitchBend", [](ProcessingFixture& f) { f.voice.ApplyPitchBend(-1.0f); }},
        {"ApplyInharmonicity", [](ProcessingFixture& f) { f.voice.ApplyInharmonicity(1e-9f); }},
        {"OffsetPhases", [](ProcessingFixture& f) { f.voice.OffsetPhases(0.37f); }},
        {"MultiplyWithEnvelope",
         [](ProcessingFixture& f) { f.voice.MultiplyWithEnvelope(f.gain); }},
        {"ApplyOctaveFilter", [](ProcessingFixture& f) { f.voice.ApplyOctaveFilter(f.gain); }},
        {"ApplyOctaveFilterCC",
         [](ProcessingFixture& f) { f.voice.ApplyOctaveFilterCC(1.0f, 0.9f, 0.8f, 0.7f, 0.6f); }},
        {"ApplyHarmonicSetter",
         [](ProcessingFixture& f) { f.voice.ApplyHarmonicSetter(true, f.levels); }},
        {"ApplyEvenOddFilter",
         [](ProcessingFixture& f) { f.voice.ApplyEvenOddFilter(false, 1.0f, 0.5f, 0.25f); }},
        {"ApplyFilter/lowpass_exp",
         [](ProcessingFixture& f) {
             f.voice.ApplyFilter(0, FreqMappingHarmonic, 100.0f, 300.0f, CurveExponential, 1.5f);
         }},
        {"ApplyFilter/bandpass_sinc",
         [](ProcessingFixture& f) {
             f.voice.ApplyFilter(2, FreqMappingHertz, 20000.0f, 30000.0f, CurveSinc, 1.0f);
         }},
        {"ApplyResonance",
         [](ProcessingFixture& f) {
             f.voice.ApplyResonance(FreqMappingHarmonic, 256.0f, -6.0f, 400.0f,
                                    CurveExponentialConnected, 2.0f);
         }},
        {"ApplyTremolo/sine",
         [](ProcessingFixture& f) {
             f.voice.ApplyTremolo(f.depth, f.rate, kPhaseSlot, kProcessingSlice, kLFOSine);
         }},
        {"ApplyVibrato/triangle",
         [](ProcessingFixture& f) {
             f.voice.ApplyVibrato(f.depth, f.rate, kPhaseSlot, kProcessingSlice, kLFOTriangle);
         }},
        {"ApplyIrregulator",
         [](ProcessingFixture& f) {
             f.voice.ApplyIrregulator(f.jitterDepth, f.jitterRate, f.shimmerDepth, f.shimmerRate,
                                      kJitterSlot, kShimmerSlot, kProcessingSlice, kLFORandomSine1);
         }},
        {"ApplyRingModulation", [](ProcessingFixture& f) { f.voice.ApplyRingModulation(-170.0f); }},
        {"ApplyPWMDuty", [](ProcessingFixture& f) { f.voice.ApplyPWMDuty(0.3f, 1); }},
        {"Harmonize", [](ProcessingFixture& f) { f.voice.Harmonize(0.5f, 2); }},
        {"CompressPartials", [](ProcessingFixture& f) { f.voice.CompressPartials(0.3f); }},
    };
    for (const auto& [name, op] : operations)
        benchmark::RegisterBenchmark(("PerPartial/" + name + "/512").c_str(), BM_Operation, op);
    benchmark::RegisterBenchmark("PerPartial/ApplyDecay/naive/512", BM_DecayNaive);
    benchmark::RegisterBenchmark("PerPartial/ApplyDecay/512", BM_ApplyDecay);
    return 0;
}

const int sPartialsProcessingRegistered = RegisterPartialsProcessing();

} // namespace
