// Throughput of the radix-2 transform in points per second. Baselines: a
// textbook recursive FFT (std::complex, new arrays at every level) at the
// same sizes, and the direct O(N^2) sum at the small size. Each runs as a
// benchmark of its own, and beside the transform of its size in alternating
// batches of at least 2 ms (bench/support/PairedRatio.h). Each CFFT entry
// reports the median over those pairs of its speed as a multiple of the
// recursive one's ("x_recursive") and, at the size the direct sum runs, of
// the direct sum's ("x_direct"), by the thread's CPU time.

#include "bench/support/PairedRatio.h"
#include "engine/analysis/fft.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{

using bench_support::PairedRatio;

constexpr unsigned int kCFFTSizes[] = {512, 8192};
constexpr unsigned int kDirectSize = 512;

std::vector<complex> Input(unsigned int n)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<complex> x(n);
    for (complex& c : x)
        c = {unit(rng), 0.0};
    return x;
}

using Std = std::complex<double>;

// Cooley-Tukey as it is taught: split into even and odd halves, recurse,
// combine with std::polar twiddles.
std::vector<Std> RecursiveFFT(const std::vector<Std>& x)
{
    const std::size_t n = x.size();
    if (n == 1)
        return x;
    std::vector<Std> even(n / 2), odd(n / 2);
    for (std::size_t k = 0; k < n / 2; k++) {
        even[k] = x[2 * k];
        odd[k] = x[2 * k + 1];
    }
    const std::vector<Std> e = RecursiveFFT(even), o = RecursiveFFT(odd);
    std::vector<Std> out(n);
    for (std::size_t k = 0; k < n / 2; k++) {
        const Std t = std::polar(1.0, -2.0 * std::numbers::pi * double(k) / double(n)) * o[k];
        out[k] = e[k] + t;
        out[k + n / 2] = e[k] - t;
    }
    return out;
}

void DirectDFT(const std::vector<complex>& x, std::vector<complex>& out)
{
    const std::size_t n = x.size();
    for (std::size_t k = 0; k < n; k++) {
        double re = 0.0, im = 0.0;
        for (std::size_t m = 0; m < n; m++) {
            const double angle = -2.0 * std::numbers::pi * double((k * m) % n) / double(n);
            const double c = std::cos(angle), s = std::sin(angle);
            re += x[m].re * c - x[m].im * s;
            im += x[m].re * s + x[m].im * c;
        }
        out[k] = {re, im};
    }
}

std::vector<Std> StdInput(unsigned int n)
{
    std::vector<Std> x;
    for (const complex& c : Input(n))
        x.emplace_back(c.re, c.im);
    return x;
}

void BM_Recursive(benchmark::State& state, unsigned int n)
{
    const std::vector<Std> x = StdInput(n);
    for (auto _ : state) {
        std::vector<Std> out = RecursiveFFT(x);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_Direct(benchmark::State& state, unsigned int n)
{
    const std::vector<complex> x = Input(n);
    std::vector<complex> out(n);
    for (auto _ : state) {
        DirectDFT(x, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_CFFTForward(benchmark::State& state, unsigned int n)
{
    const std::vector<complex> x = Input(n);
    std::vector<complex> out(n);
    const std::vector<Std> recursiveInput = StdInput(n);
    std::vector<complex> directOut(n);
    PairedRatio paired(state);
    paired.AddReference([&] {
        std::vector<Std> transformed = RecursiveFFT(recursiveInput);
        benchmark::DoNotOptimize(transformed.data());
    });
    if (n == kDirectSize) {
        paired.AddReference([&] {
            DirectDFT(x, directOut);
            benchmark::DoNotOptimize(directOut.data());
        });
    }
    paired.Run([&] {
        const bool done = CFFT::Forward(x.data(), out.data(), n);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(out.data());
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    if (const auto ratio = paired.Speedup(0))
        state.counters["x_recursive"] = *ratio;
    if (const auto ratio = paired.Speedup(1))
        state.counters["x_direct"] = *ratio;
}

int RegisterCFFT()
{
    benchmark::RegisterBenchmark(("FFT/direct_dft/" + std::to_string(kDirectSize)).c_str(),
                                 BM_Direct, kDirectSize);
    for (unsigned int n : kCFFTSizes) {
        benchmark::RegisterBenchmark(("FFT/recursive/" + std::to_string(n)).c_str(), BM_Recursive,
                                     n);
        benchmark::RegisterBenchmark(("FFT/CFFT_forward/" + std::to_string(n)).c_str(),
                                     BM_CFFTForward, n);
    }
    return 0;
}

const int sCFFTRegistered = RegisterCFFT();

} // namespace
