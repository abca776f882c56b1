// Oscillator-bank throughput in partial-samples per second, for every kernel
// the processor offers, with and without frequency deltas, against a naive
// loop that calls std::sin for every partial and sample. The naive rate is
// measured in the same run; each kernel reports its rate as a multiple of it
// in the counter "x_naive".

#include "engine/partials/Partials.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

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

// Partial-samples per second of the naive loop, measured once per count.
double NaiveRate(int count)
{
    static std::map<int, double> rates;
    auto found = rates.find(count);
    if (found != rates.end())
        return found->second;
    NaiveSet s = PrepareNaive(count);
    std::vector<float> out(kSlice, 0.0f);
    using Clock = std::chrono::steady_clock;
    long slices = 0;
    const auto start = Clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        for (int i = 0; i < 16; i++, slices++)
            NaiveSlice(s, out.data());
        benchmark::DoNotOptimize(out.data());
        elapsed = Clock::now() - start;
    } while (elapsed.count() < 0.2);
    const double rate = static_cast<double>(slices) * kSlice * count / elapsed.count();
    rates[count] = rate;
    return rate;
}

void BM_Naive(benchmark::State& state, int count)
{
    NaiveSet s = PrepareNaive(count);
    std::vector<float> out(kSlice, 0.0f);
    for (auto _ : state) {
        NaiveSlice(s, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSlice * count);
}

void BM_Kernel(benchmark::State& state, OscillatorKernel kernel, bool deltas, int count)
{
    const double naive = NaiveRate(count);
    Partials p;
    Prepare(p, count, deltas);
    std::vector<float> out(kSlice, 0.0f);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        p.RenderFloatWith(kernel, kSlice, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double items = static_cast<double>(state.iterations()) * kSlice * count;
    state.SetItemsProcessed(static_cast<int64_t>(items));
    if (elapsed.count() > 0.0)
        state.counters["x_naive"] = items / elapsed.count() / naive;
}

int Register()
{
    for (int count : kPartialCounts)
        benchmark::RegisterBenchmark(("Oscillator/naive_std_sin/" + std::to_string(count)).c_str(),
                                     BM_Naive, count);
    for (OscillatorKernel kernel : {OscillatorKernel::AVX2, OscillatorKernel::AVX, OscillatorKernel::SSE3,
                                    OscillatorKernel::Scalar}) {
        if (!Partials::KernelSupported(kernel))
            continue;
        for (bool deltas : {false, true})
            for (int count : kPartialCounts)
                benchmark::RegisterBenchmark(("Oscillator/" + std::string(Partials::KernelName(kernel)) +
                                              (deltas ? "/deltas/" : "/nodeltas/") + std::to_string(count))
                                                 .c_str(),
                                             BM_Kernel, kernel, deltas, count);
    }
    return 0;
}

const int sRegistered = Register();

} // namespace
