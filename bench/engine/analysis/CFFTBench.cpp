// Throughput of the radix-2 transform in points per second. Baselines in the
// same run: a textbook recursive FFT (std::complex, new arrays at every level)
// at the same sizes, and the direct O(N^2) sum at small sizes. Each CFFT entry
// reports its rate as a multiple of the recursive one ("x_recursive") and,
// where the direct sum was timed at that size, of it ("x_direct").

#include "engine/analysis/fft.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr unsigned int kSizes[] = {512, 8192};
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

// Points per second of one baseline, timed once per size for at least 0.2 s.
double BaselineRate(const std::string& name, unsigned int n, const std::function<void()>& once)
{
    static std::map<std::string, double> rates;
    const std::string key = name + "/" + std::to_string(n);
    if (auto found = rates.find(key); found != rates.end())
        return found->second;
    using Clock = std::chrono::steady_clock;
    long runs = 0;
    const auto start = Clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        once();
        runs++;
        elapsed = Clock::now() - start;
    } while (elapsed.count() < 0.2);
    return rates[key] = double(runs) * n / elapsed.count();
}

double RecursiveRate(unsigned int n)
{
    const std::vector<Std> x = StdInput(n);
    return BaselineRate("recursive", n, [&] {
        std::vector<Std> out = RecursiveFFT(x);
        benchmark::DoNotOptimize(out.data());
    });
}

double DirectRate(unsigned int n)
{
    const std::vector<complex> x = Input(n);
    std::vector<complex> out(n);
    return BaselineRate("direct", n, [&] {
        DirectDFT(x, out);
        benchmark::DoNotOptimize(out.data());
    });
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
    const double recursive = RecursiveRate(n);
    const double direct = n == kDirectSize ? DirectRate(n) : 0.0;
    const std::vector<complex> x = Input(n);
    std::vector<complex> out(n);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const bool done = CFFT::Forward(x.data(), out.data(), n);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(out.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double items = double(state.iterations()) * n;
    state.SetItemsProcessed(int64_t(items));
    if (elapsed.count() > 0.0) {
        state.counters["x_recursive"] = items / elapsed.count() / recursive;
        if (direct > 0.0)
            state.counters["x_direct"] = items / elapsed.count() / direct;
    }
}

int Register()
{
    benchmark::RegisterBenchmark(("FFT/direct_dft/" + std::to_string(kDirectSize)).c_str(),
                                 BM_Direct, kDirectSize);
    for (unsigned int n : kSizes) {
        benchmark::RegisterBenchmark(("FFT/recursive/" + std::to_string(n)).c_str(), BM_Recursive,
                                     n);
        benchmark::RegisterBenchmark(("FFT/CFFT_forward/" + std::to_string(n)).c_str(),
                                     BM_CFFTForward, n);
    }
    return 0;
}

const int sRegistered = Register();

} // namespace
