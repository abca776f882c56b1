// Oscillator-bank throughput in partial-samples per second, for every kernel
// the processor offers, with and without frequency deltas, against two loops
// on std::sin: the naive one sums every partial for each sample in turn
// (sample-major), the plain one renders the slice partial by partial, one
// std::sin per partial and sample, and is the fairer of the two. Both run as
// benchmarks of their own, and beside each kernel in alternating batches of
// about 2 ms (bench/support/PairedRatio.h); the counters "x_naive" and
// "x_plain" are the medians over those pairs of the kernel's speed as a
// multiple of each loop's, by the thread's CPU time.

#include "bench/support/PairedRatio.h"
#include "engine/partials/Partials.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

using bench_support::PairedRatio;

constexpr int kSlice = 100;
constexpr float kRate = 44100.0f;
constexpr int kPartialCounts[] = {8, 64, 256, 1024, 4096};

// Harmonic frequencies below half the rate at 440 Hz, random phases and
// amplitudes; with deltas every frequency creeps slowly so the frequency rows
// move on every sample without leaving the audible range in a run.
void Prepare(Partials& p, int count, bool deltas)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    p.Reset();
    for (int i = 0; i < count; i++)
        p.AddPartial(1.0f + 40.0f * unit(rng), unit(rng), unit(rng));
    p.RecalculateAmplitudes();
    p.ConvertPhasesFromEditing();
    p.SetBaseFrequency(440.0f, kRate, true);
    for (int i = 0; i < count; i++) {
        p.SetNextAmplitude(i, p.GetAmplitude(i));
        p.SetNextFrequency(i, p.GetFrequency(i) * (deltas ? 1.00001f : 1.0f));
    }
    p.ComputeDeltaValues(kSlice);
    p.has_frequency_deltas = deltas;
}

// The partials of the std::sin loops, drawn as Prepare draws them.
struct NaiveSet {
    std::vector<float> phase, step, amplitude;
};

NaiveSet PrepareNaive(int count)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    NaiveSet s;
    for (int i = 0; i < count; i++) {
        const float frequency = 440.0f * (1.0f + 40.0f * unit(rng));
        s.amplitude.push_back(unit(rng));
        s.phase.push_back(2.0f * std::numbers::pi_v<float> * unit(rng));
        s.step.push_back(2.0f * std::numbers::pi_v<float> * frequency / kRate);
    }
    return s;
}

void NaiveSlice(NaiveSet& s, float* out)
{
    const size_t count = s.phase.size();
    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    for (int k = 0; k < kSlice; k++) {
        float sum = 0.0f;
        for (size_t i = 0; i < count; i++) {
            sum += s.amplitude[i] * std::sin(s.phase[i]);
            s.phase[i] += s.step[i];
            if (s.phase[i] >= twoPi)
                s.phase[i] -= twoPi;
        }
        out[k] += sum;
    }
}

// The same partials one at a time: the inner loop runs along the slice for a
// single partial, its phase and amplitude in registers.
void PlainSlice(NaiveSet& s, float* out)
{
    const size_t count = s.phase.size();
    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    for (size_t i = 0; i < count; i++) {
        const float amplitude = s.amplitude[i];
        const float step = s.step[i];
        float phase = s.phase[i];
        for (int k = 0; k < kSlice; k++) {
            out[k] += amplitude * std::sin(phase);
            phase += step;
            if (phase >= twoPi)
                phase -= twoPi;
        }
        s.phase[i] = phase;
    }
}

void BM_StdSin(benchmark::State& state, void (*slice)(NaiveSet&, float*), int count)
{
    NaiveSet s = PrepareNaive(count);
    std::vector<float> out(kSlice, 0.0f);
    for (auto _ : state) {
        slice(s, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSlice * count);
}

void BM_Kernel(benchmark::State& state, OscillatorKernel kernel, bool deltas, int count)
{
    Partials p;
    Prepare(p, count, deltas);
    std::vector<float> out(kSlice, 0.0f);
    NaiveSet naive = PrepareNaive(count);
    NaiveSet plain = PrepareNaive(count);
    std::vector<float> referenceOut(kSlice, 0.0f);

    PairedRatio paired(state);
    paired.AddReference([&] {
        NaiveSlice(naive, referenceOut.data());
        benchmark::DoNotOptimize(referenceOut.data());
    });
    paired.AddReference([&] {
        PlainSlice(plain, referenceOut.data());
        benchmark::DoNotOptimize(referenceOut.data());
    });
    paired.Run([&] {
        p.RenderFloatWith(kernel, kSlice, out.data());
        benchmark::DoNotOptimize(out.data());
    });
    state.SetItemsProcessed(state.iterations() * kSlice * count);
    if (const auto x = paired.Speedup(0))
        state.counters["x_naive"] = *x;
    if (const auto x = paired.Speedup(1))
        state.counters["x_plain"] = *x;
}

int Register()
{
    const std::pair<char const*, void (*)(NaiveSet&, float*)> loops[] = {
        {"naive_std_sin", NaiveSlice}, {"plain_std_sin", PlainSlice}};
    for (auto const& [name, slice] : loops)
        for (int count : kPartialCounts)
            benchmark::RegisterBenchmark(
                ("Oscillator/" + std::string(name) + "/" + std::to_string(count)).c_str(),
                BM_StdSin, slice, count);
    for (OscillatorKernel kernel : {OscillatorKernel::AVX2, OscillatorKernel::AVX,
                                    OscillatorKernel::SSE3, OscillatorKernel::Scalar}) {
        if (!Partials::KernelSupported(kernel))
            continue;
        for (bool deltas : {false, true})
            for (int count : kPartialCounts)
                benchmark::RegisterBenchmark(
                    ("Oscillator/" + std::string(Partials::KernelName(kernel)) +
                     (deltas ? "/deltas/" : "/nodeltas/") + std::to_string(count))
                        .c_str(),
                    BM_Kernel, kernel, deltas, count);
    }
    return 0;
}

const int sRegistered = Register();

} // namespace
