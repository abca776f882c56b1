// Oscillator-bank throughput in partial-samples per second, for every kernel
// the processor offers, with and without frequency deltas, against three
// loops timed beside it in alternating batches of about 2 ms
// (bench/support/PairedRatio.h), each counter the median over those pairs of
// the kernel's speed as a multiple of the loop's, by the thread's CPU time:
//
// - "x_bare": the kernel's own table lookups and nothing else. The same
//   partials, samples and 16,384-entry table, the index rounded from a float
//   phase and masked into the table as the kernel does, the entries fetched
//   the way the kernel's level fetches them (one by one, the indices taken
//   out two to a 64-bit move, or one gather for AVX2), each times its
//   amplitude and summed per sample in the same accumulator layout (runs of
//   samples, with one sum per sample in lane order for the scalar level);
//   but no audibility masks, no phase folding and no amplitude or frequency
//   ramps. It is how fast the level's lookups can go, so 1 would mean the
//   kernel's own arithmetic costs nothing. With frequency deltas the kernel
//   does two more operations per lane and sample (the increment from the
//   frequency, the frequency's ramp) that the bare loop has no counterpart
//   for; the four-lane levels, whose lookups are cheap, feel them most.
// - "x_naive": every partial summed for each sample in turn with std::sin.
// - "x_plain": the slice rendered partial by partial, one std::sin per
//   partial and sample; the fairer of the two std::sin loops.
//
// The bare loops and the std::sin loops also run alone as benchmarks of
// their own, whose rates are indications only: a busy machine moves them.

#include "bench/support/PairedRatio.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

using bench_support::PairedRatio;

constexpr int kBankSlice = 100;
constexpr float kBankRate = 44100.0f;
constexpr int kPartialCounts[] = {8, 64, 256, 1024, 4096};

// Harmonic frequencies below half the rate at 440 Hz, random phases and
// amplitudes; with deltas every frequency creeps slowly so the frequency rows
// move on every sample without leaving the audible range in a run.
void PreparePartials(Partials& p, int count, bool deltas)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    p.Reset();
    for (int i = 0; i < count; i++)
        p.AddPartial(1.0f + 40.0f * unit(rng), unit(rng), unit(rng));
    p.RecalculateAmplitudes();
    p.ConvertPhasesFromEditing();
    p.SetBaseFrequency(440.0f, kBankRate, true);
    for (int i = 0; i < count; i++) {
        p.SetNextAmplitude(i, p.GetAmplitude(i));
        p.SetNextFrequency(i, p.GetFrequency(i) * (deltas ? 1.00001f : 1.0f));
    }
    p.ComputeDeltaValues(kBankSlice);
    p.has_frequency_deltas = deltas;
}

// --- Bare lookup loops, one per kernel level.

constexpr int kRun = 64;  // samples per run, as the kernels
constexpr int kGroup = 4; // blocks whose phase chains run side by side (unrolled below)
constexpr int kIndexMask = kLookupTableSize - 1;

// The partials of a prepared set in the store's lane order, whole blocks of
// eight. Every call starts from the same phases: without folding, phases
// carried from call to call would grow until the index conversion saturates
// and every lookup hits entry 0.
struct BareSet {
    int blocks = 0;
    std::vector<float> phase, step, amplitude, scratch;
};

BareSet PrepareBare(const Partials& p)
{
    BareSet s;
    s.blocks = p.BlockCount();
    const int lanes = s.blocks * Partials::kLanes;
    for (int i = 0; i < lanes; i++) {
        const bool live = i < p.count;
        s.phase.push_back(live ? p.GetPhaseInternal(i) : 0.0f);
        s.step.push_back(live ? p.GetDeltaPhase(i) : 0.0f);
        s.amplitude.push_back(live ? p.GetAmplitude(i) : 0.0f);
    }
    s.scratch = s.phase;
    return s;
}

int RunLength(int n, int start)
{
    return n - start < kRun ? n - start : kRun;
}

// The scalar kernel's lookups: one sum per sample taking each lane's
// contribution in lane order, the lanes' phases moved on four to a vector as
// the kernel moves them (SSE2, the base of every x86-64 processor), indices
// rounded four at a time and taken out two to a 64-bit move, entries
// fetched one by one.
void BareScalar(BareSet& s, int n, float* out)
{
    const float* table = sine_table;
    float sums[kRun];
    std::memcpy(s.scratch.data(), s.phase.data(), sizeof(float) * s.scratch.size());
    const __m128i mask = _mm_set1_epi32(kIndexMask);
    for (int start = 0; start < n; start += kRun) {
        const int run = RunLength(n, start);
        for (int k = 0; k < run; k++)
            sums[k] = 0.0f;
        for (int b = 0; b < s.blocks; b++) {
            float* phase = s.scratch.data() + b * 8;
            const float* step = s.step.data() + b * 8;
            const float* amplitude = s.amplitude.data() + b * 8;
            __m128 p0 = _mm_loadu_ps(phase), p1 = _mm_loadu_ps(phase + 4);
            const __m128 s0 = _mm_loadu_ps(step), s1 = _mm_loadu_ps(step + 4);
            for (int k = 0; k < run; k++) {
                float sum = sums[k];
#pragma GCC unroll 2
                for (int half = 0; half < 2; half++) {
                    const __m128i index = _mm_and_si128(_mm_cvtps_epi32(half == 0 ? p0 : p1), mask);
                    const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
                    const uint64_t high =
                        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_shuffle_epi32(index, 0x4e)));
                    const float* a = amplitude + 4 * half;
                    sum += table[static_cast<uint32_t>(low)] * a[0];
                    sum += table[low >> 32] * a[1];
                    sum += table[static_cast<uint32_t>(high)] * a[2];
                    sum += table[high >> 32] * a[3];
                }
                sums[k] = sum;
                p0 = _mm_add_ps(p0, s0);
                p1 = _mm_add_ps(p1, s1);
            }
            _mm_storeu_ps(phase, p0);
            _mm_storeu_ps(phase + 4, p1);
        }
        for (int k = 0; k < run; k++)
            out[start + k] += sums[k];
    }
}

__attribute__((target("sse3"))) inline __m128 BareFetch4(const float* table, __m128 phase)
{
    const __m128i index = _mm_and_si128(_mm_cvtps_epi32(phase), _mm_set1_epi32(kIndexMask));
    const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
    const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_shuffle_epi32(index, 0x4e)));
    return _mm_setr_ps(table[static_cast<uint32_t>(low)], table[low >> 32],
                       table[static_cast<uint32_t>(high)], table[high >> 32]);
}

__attribute__((target("sse3"))) void BareSSE3(BareSet& s, int n, float* out)
{
    const float* table = sine_table;
    alignas(16) __m128 sums[kRun];
    std::memcpy(s.scratch.data(), s.phase.data(), sizeof(float) * s.scratch.size());
    for (int start = 0; start < n; start += kRun) {
        const int run = RunLength(n, start);
        for (int k = 0; k < run; k++)
            sums[k] = _mm_setzero_ps();
        for (int b = 0; b < s.blocks; b++) {
            float* phase = s.scratch.data() + b * 8;
            const float* step = s.step.data() + b * 8;
            const float* amplitude = s.amplitude.data() + b * 8;
            __m128 p0 = _mm_loadu_ps(phase), p1 = _mm_loadu_ps(phase + 4);
            const __m128 s0 = _mm_loadu_ps(step), s1 = _mm_loadu_ps(step + 4);
            const __m128 a0 = _mm_loadu_ps(amplitude), a1 = _mm_loadu_ps(amplitude + 4);
            for (int k = 0; k < run; k++) {
                const __m128 c0 = _mm_mul_ps(BareFetch4(table, p0), a0);
                const __m128 c1 = _mm_mul_ps(BareFetch4(table, p1), a1);
                sums[k] = _mm_add_ps(_mm_add_ps(sums[k], c0), c1);
                p0 = _mm_add_ps(p0, s0);
                p1 = _mm_add_ps(p1, s1);
            }
            _mm_storeu_ps(phase, p0);
            _mm_storeu_ps(phase + 4, p1);
        }
        for (int k = 0; k < run; k++) {
            __m128 sum = _mm_hadd_ps(sums[k], sums[k]);
            sum = _mm_hadd_ps(sum, sum);
            out[start + k] += _mm_cvtss_f32(sum);
        }
    }
}

__attribute__((target("avx"))) inline float BareReduce8(__m256 v)
{
    __m128 quad = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    __m128 pair = _mm_add_ps(quad, _mm_movehl_ps(quad, quad));
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_shuffle_ps(pair, pair, 1)));
}

__attribute__((target("avx"))) inline __m256 BareFetch8(const float* t, __m256 phase)
{
    const __m256 index = _mm256_and_ps(_mm256_castsi256_ps(_mm256_cvtps_epi32(phase)),
                                       _mm256_castsi256_ps(_mm256_set1_epi32(kIndexMask)));
    const __m128i low = _mm_castps_si128(_mm256_castps256_ps128(index));
    const __m128i high = _mm_castps_si128(_mm256_extractf128_ps(index, 1));
    const uint64_t i0 = static_cast<uint64_t>(_mm_cvtsi128_si64(low));
    const uint64_t i1 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_shuffle_epi32(low, 0x4e)));
    const uint64_t i2 = static_cast<uint64_t>(_mm_cvtsi128_si64(high));
    const uint64_t i3 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_shuffle_epi32(high, 0x4e)));
    return _mm256_setr_ps(t[static_cast<uint32_t>(i0)], t[i0 >> 32], t[static_cast<uint32_t>(i1)],
                          t[i1 >> 32], t[static_cast<uint32_t>(i2)], t[i2 >> 32],
                          t[static_cast<uint32_t>(i3)], t[i3 >> 32]);
}

__attribute__((target("avx2"))) inline __m256 BareGather8(const float* table, __m256 phase)
{
    const __m256i index =
        _mm256_and_si256(_mm256_cvtps_epi32(phase), _mm256_set1_epi32(kIndexMask));
    return _mm256_i32gather_ps(table, index, 4);
}

// The eight-lane bare loop, written once for both fetches: kGroup blocks per
// pass, their contributions added to each sample's accumulator in block
// order, as the kernels add them.
#define VAXO_BARE_WIDE(NAME, TARGET, FETCH)                                                        \
    __attribute__((target(TARGET))) void NAME(BareSet& s, int n, float* out)                       \
    {                                                                                              \
        const float* table = sine_table;                                                           \
        float* phase = s.scratch.data();                                                           \
        const float* step = s.step.data();                                                         \
        const float* amplitude = s.amplitude.data();                                               \
        alignas(32) __m256 sums[kRun];                                                             \
        std::memcpy(phase, s.phase.data(), sizeof(float) * s.scratch.size());                      \
        for (int start = 0; start < n; start += kRun) {                                            \
            const int run = RunLength(n, start);                                                   \
            for (int k = 0; k < run; k++)                                                          \
                sums[k] = _mm256_setzero_ps();                                                     \
            int b = 0;                                                                             \
            for (; b + kGroup <= s.blocks; b += kGroup) {                                          \
                const int o = b * 8;                                                               \
                __m256 p0 = _mm256_loadu_ps(phase + o), p1 = _mm256_loadu_ps(phase + o + 8);       \
                __m256 p2 = _mm256_loadu_ps(phase + o + 16), p3 = _mm256_loadu_ps(phase + o + 24); \
                const __m256 s0 = _mm256_loadu_ps(step + o), s1 = _mm256_loadu_ps(step + o + 8);   \
                const __m256 s2 = _mm256_loadu_ps(step + o + 16),                                  \
                             s3 = _mm256_loadu_ps(step + o + 24);                                  \
                const __m256 a0 = _mm256_loadu_ps(amplitude + o);                                  \
                const __m256 a1 = _mm256_loadu_ps(amplitude + o + 8);                              \
                const __m256 a2 = _mm256_loadu_ps(amplitude + o + 16);                             \
                const __m256 a3 = _mm256_loadu_ps(amplitude + o + 24);                             \
                for (int k = 0; k < run; k++) {                                                    \
                    const __m256 c0 = _mm256_mul_ps(FETCH(table, p0), a0);                         \
                    const __m256 c1 = _mm256_mul_ps(FETCH(table, p1), a1);                         \
                    const __m256 c2 = _mm256_mul_ps(FETCH(table, p2), a2);                         \
                    const __m256 c3 = _mm256_mul_ps(FETCH(table, p3), a3);                         \
                    sums[k] = _mm256_add_ps(                                                       \
                        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(sums[k], c0), c1), c2), c3);     \
                    p0 = _mm256_add_ps(p0, s0);                                                    \
                    p1 = _mm256_add_ps(p1, s1);                                                    \
                    p2 = _mm256_add_ps(p2, s2);                                                    \
                    p3 = _mm256_add_ps(p3, s3);                                                    \
                }                                                                                  \
                _mm256_storeu_ps(phase + o, p0);                                                   \
                _mm256_storeu_ps(phase + o + 8, p1);                                               \
                _mm256_storeu_ps(phase + o + 16, p2);                                              \
                _mm256_storeu_ps(phase + o + 24, p3);                                              \
            }                                                                                      \
            for (; b < s.blocks; b++) {                                                            \
                __m256 p = _mm256_loadu_ps(phase + b * 8);                                         \
                const __m256 st = _mm256_loadu_ps(step + b * 8);                                   \
                const __m256 a = _mm256_loadu_ps(amplitude + b * 8);                               \
                for (int k = 0; k < run; k++) {                                                    \
                    sums[k] = _mm256_add_ps(sums[k], _mm256_mul_ps(FETCH(table, p), a));           \
                    p = _mm256_add_ps(p, st);                                                      \
                }                                                                                  \
                _mm256_storeu_ps(phase + b * 8, p);                                                \
            }                                                                                      \
            for (int k = 0; k < run; k++)                                                          \
                out[start + k] += BareReduce8(sums[k]);                                            \
        }                                                                                          \
    }

VAXO_BARE_WIDE(BareAVX, "avx", BareFetch8)
VAXO_BARE_WIDE(BareAVX2, "avx2", BareGather8)

#undef VAXO_BARE_WIDE

using BareLoop = void (*)(BareSet&, int, float*);

BareLoop BareLoopFor(OscillatorKernel kernel)
{
    switch (kernel) {
    case OscillatorKernel::SSE3:
        return BareSSE3;
    case OscillatorKernel::AVX:
        return BareAVX;
    case OscillatorKernel::AVX2:
    case OscillatorKernel::Automatic:
        return BareAVX2;
    case OscillatorKernel::Scalar:
        break;
    }
    return BareScalar;
}

// --- std::sin loops.

// The partials of the std::sin loops, drawn as PreparePartials draws them.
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
        s.step.push_back(2.0f * std::numbers::pi_v<float> * frequency / kBankRate);
    }
    return s;
}

void NaiveSlice(NaiveSet& s, float* out)
{
    const size_t count = s.phase.size();
    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    for (int k = 0; k < kBankSlice; k++) {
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
        for (int k = 0; k < kBankSlice; k++) {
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
    std::vector<float> out(kBankSlice, 0.0f);
    for (auto _ : state) {
        slice(s, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBankSlice * count);
}

void BM_Bare(benchmark::State& state, OscillatorKernel kernel, int count)
{
    Partials p;
    PreparePartials(p, count, false);
    BareSet s = PrepareBare(p);
    const BareLoop bare = BareLoopFor(kernel);
    std::vector<float> out(kBankSlice, 0.0f);
    for (auto _ : state) {
        bare(s, kBankSlice, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBankSlice * count);
}

void BM_BankKernel(benchmark::State& state, OscillatorKernel kernel, bool deltas, int count)
{
    Partials p;
    PreparePartials(p, count, deltas);
    BareSet bareSet = PrepareBare(p);
    const BareLoop bare = BareLoopFor(kernel);
    std::vector<float> out(kBankSlice, 0.0f);
    NaiveSet naive = PrepareNaive(count);
    NaiveSet plain = PrepareNaive(count);
    std::vector<float> referenceOut(kBankSlice, 0.0f);

    PairedRatio paired(state);
    paired.AddReference([&] {
        bare(bareSet, kBankSlice, referenceOut.data());
        benchmark::DoNotOptimize(referenceOut.data());
    });
    paired.AddReference([&] {
        NaiveSlice(naive, referenceOut.data());
        benchmark::DoNotOptimize(referenceOut.data());
    });
    paired.AddReference([&] {
        PlainSlice(plain, referenceOut.data());
        benchmark::DoNotOptimize(referenceOut.data());
    });
    paired.Run([&] {
        p.RenderFloatWith(kernel, kBankSlice, out.data());
        benchmark::DoNotOptimize(out.data());
    });
    state.SetItemsProcessed(state.iterations() * kBankSlice * count);
    if (const auto x = paired.Speedup(0))
        state.counters["x_bare"] = *x;
    if (const auto x = paired.Speedup(1))
        state.counters["x_naive"] = *x;
    if (const auto x = paired.Speedup(2))
        state.counters["x_plain"] = *x;
}

int RegisterOscillatorBank()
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
        const std::string name = Partials::KernelName(kernel);
        for (int count : kPartialCounts)
            benchmark::RegisterBenchmark(
                ("Oscillator/bare_" + name + "/" + std::to_string(count)).c_str(), BM_Bare, kernel,
                count);
        for (bool deltas : {false, true})
            for (int count : kPartialCounts)
                benchmark::RegisterBenchmark(("Oscillator/" + name +
                                              (deltas ? "/deltas/" : "/nodeltas/") +
                                              std::to_string(count))
                                                 .c_str(),
                                             BM_BankKernel, kernel, deltas, count);
    }
    return 0;
}

const int sOscillatorBankRegistered = RegisterOscillatorBank();

} // namespace
