// The oscillator bank: kernels that add a partial set into a float buffer,
// ramping amplitudes (and, when they move, frequencies) across a slice.
//
// Every kernel performs the same per-lane arithmetic in single precision, so
// phase, amplitude, frequency and increment rows come out identical whichever
// kernel ran; only the order in which lanes are summed into a sample differs.
// Per sample and lane:
//   1. the lane is audible while |increment| <= 8192 (half a cycle per
//      sample); a silent lane takes phase, amplitude and increment as 0;
//   2. the table index is the phase rounded in the current mode (round to
//      nearest under PRenderFloatMode), wrapped to the table length, so no
//      phase can index outside the table, whatever a record held;
//   3. contribution = sine_table[index] * amplitude, summed over lanes;
//   4. phase += increment, folded back into [0, 16384) once;
//   5. amplitude += delta amplitude;
//   6. frequency kernels: frequency += delta frequency and the increment
//      follows it (the next sample's test silences it above the limit).
// Each sample of the buffer gets one_per_sum_of_amplitudes times the sum.
//
// Loop order: a block's state stays in registers for a run of samples while
// per-sample accumulators collect the blocks in block order. That is the same
// summation order as walking all blocks for every sample, with one load and
// store of the state per run instead of per sample.
//
// The wider kernels carry target attributes; the headers stay ISA-neutral
// and the choice is made at run time from the processor's features.

#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "framework/KernelKit/PCPUFeatures.h"
#include "framework/KernelKit/PFloatMode.h"

#include <immintrin.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr int kBlockFloats = Partials::kBlockFloats;
constexpr int kIndexMask = kLookupTableSize - 1;
constexpr float kTableLength = Partials::kTableLength;
constexpr float kNyquist = Partials::kNyquistDeltaPhase;
// Samples whose accumulators sit on the stack at once (2 KiB of AVX vectors).
constexpr int kRun = 64;
// Blocks the eight-lane kernels run side by side; with frequency deltas each
// block keeps its frequencies in registers too, and a fourth block spills.
// The AVX kernel, whose fetch holds more registers, runs two (0.69 -> 0.77
// of its bare loop on Zen 5; four: 0.69).
constexpr int kWideGroup = 4;
constexpr int kWideGroupDeltas = 3;
constexpr int kAVXGroupDeltas = 2;
// Halves the four-lane kernels run side by side (at most four: the
// remainder takes a pass of two and one of one). With frequency deltas four
// halves spill their rows from the sixteen registers and two wait on their
// phase chains; three measured best on Zen 5 (0.70-0.73 of the bare loop
// against 0.62-0.68 for two and 0.64-0.67 for four).
constexpr int kFourGroup = 4;
constexpr int kFourGroupDeltas = 3;

constexpr int kPhase = Partials::kPhaseRow * Partials::kLanes;
constexpr int kAmplitude = Partials::kAmplitudeRow * Partials::kLanes;
constexpr int kDeltaPhase = Partials::kDeltaPhaseRow * Partials::kLanes;
constexpr int kDeltaAmplitude = Partials::kDeltaAmplitudeRow * Partials::kLanes;
constexpr int kDeltaFrequency = Partials::kDeltaFrequencyRow * Partials::kLanes;
constexpr int kFrequency = Partials::kFrequencyRow * Partials::kLanes;

int RunLength(int n, int start)
{
    return n - start < kRun ? n - start : kRun;
}

// --- Four-lane kernels: each block as two four-lane halves, laid out as the
// eight-lane kernels do their work (see PartialsKernelWide.inc): masks fixed
// per run where they can be, the fold's candidates side by side, and several
// halves side by side (kFourGroup). Everything here is SSE2, the base of
// every x86-64 processor; the two kernels differ in how they sum:
//
// - SSE3 keeps four sums per sample, lanes l and l + 4 of each block in
//   one, joined by two horizontal additions at the end;
// - the scalar kernel keeps one sum per sample and adds every lane's
//   contribution to it in lane order, fetching and multiplying lane by lane
//   (the fallback, and the order the others are checked against). Its lane
//   arithmetic is the same for every lane, so it runs four lanes a vector.
//
// Without blends the fold adds a compare-built shift of -16384, 0 or 16384
// (whose "+ 0" is the rules' own).

namespace four
{

#define VAXO_FOUR_INLINE __attribute__((always_inline)) inline

struct Constants {
    const float* table;
    __m128 f, absMask, length, minusLength, nyquist, zero;
    __m128i indexMask;
    bool forwardDeltas; // f above 0: increments follow the frequencies' order
};

struct Half {
    __m128 phase, amplitude, step, deltaAmplitude, frequency, deltaFrequency, audible;
};

VAXO_FOUR_INLINE __m128 Audible(__m128 step, const Constants& c)
{
    return _mm_cmple_ps(_mm_and_ps(step, c.absMask), c.nyquist);
}

template <bool kForward> VAXO_FOUR_INLINE __m128 Fold(__m128 sum, const Constants& c)
{
    __m128 shift = _mm_and_ps(_mm_cmpge_ps(sum, c.length), c.minusLength);
    if constexpr (!kForward)
        shift = _mm_or_ps(shift, _mm_and_ps(_mm_cmplt_ps(sum, c.zero), c.length));
    return _mm_add_ps(sum, shift);
}

template <bool kDeltas> VAXO_FOUR_INLINE void Load(Half& h, const float* block, const Constants& c)
{
    h.phase = _mm_load_ps(block + kPhase);
    h.amplitude = _mm_load_ps(block + kAmplitude);
    h.step = _mm_load_ps(block + kDeltaPhase);
    h.deltaAmplitude = _mm_load_ps(block + kDeltaAmplitude);
    if constexpr (kDeltas) {
        h.frequency = _mm_load_ps(block + kFrequency);
        h.deltaFrequency = _mm_load_ps(block + kDeltaFrequency);
        h.audible = c.zero; // set by Forward when the run goes that way
    } else {
        // The increment, and with it the audibility, holds for the slice.
        h.audible = Audible(h.step, c);
        h.phase = _mm_and_ps(h.phase, h.audible);
        h.amplitude = _mm_and_ps(h.amplitude, h.audible);
        h.step = _mm_and_ps(h.step, h.audible);
        h.deltaAmplitude = _mm_and_ps(h.deltaAmplitude, h.audible);
    }
}

// Forward: see the eight-lane Store.
template <bool kDeltas>
VAXO_FOUR_INLINE void Store(const Half& h, float* block, const Constants& c, bool forward)
{
    // A silent lane leaves with its delta amplitude added to 0.
    const __m128 restart = _mm_add_ps(c.zero, _mm_load_ps(block + kDeltaAmplitude));
    const __m128 kept =
        _mm_or_ps(_mm_and_ps(h.audible, h.amplitude), _mm_andnot_ps(h.audible, restart));
    if constexpr (kDeltas) {
        _mm_store_ps(block + kPhase, forward ? _mm_and_ps(h.phase, h.audible) : h.phase);
        _mm_store_ps(block + kAmplitude, forward ? kept : h.amplitude);
        _mm_store_ps(block + kDeltaPhase, _mm_mul_ps(c.f, h.frequency));
        _mm_store_ps(block + kFrequency, h.frequency);
    } else {
        _mm_store_ps(block + kPhase, h.phase);
        _mm_store_ps(block + kAmplitude, kept);
    }
}

// One sample of a half with the given increments: moves its state on and
// returns the amplitudes this sample plays, with the table indices in
// `index`.
template <bool kDeltas, bool kForward>
VAXO_FOUR_INLINE __m128 Advance(Half& h, __m128 step, const Constants& c, __m128i& index)
{
    __m128 phase = h.phase;
    __m128 amplitude = h.amplitude;
    if constexpr (kDeltas && !kForward) {
        const __m128 audible = Audible(step, c);
        phase = _mm_and_ps(phase, audible);
        amplitude = _mm_and_ps(amplitude, audible);
        step = _mm_and_ps(step, audible);
    }
    index = _mm_and_si128(_mm_cvtps_epi32(phase), c.indexMask);
    h.phase = Fold<kForward>(_mm_add_ps(phase, step), c);
    h.amplitude = _mm_add_ps(amplitude, h.deltaAmplitude);
    if constexpr (kDeltas)
        h.frequency = _mm_add_ps(h.frequency, h.deltaFrequency);
    return amplitude;
}

// The indices leave the vector two to a 64-bit move (a store and reloads
// cost more, and GCC turns extracts into shuffles that sign-extend each
// index); the upper pair is taken with pshufd, which writes its whole
// register, where the movhlps GCC picks for an unpack would merge into a
// register the previous sample wrote and chain the samples.

// Four sums per sample: the half's contributions lane by lane.
VAXO_FOUR_INLINE void Accumulate(__m128& sum, __m128i index, __m128 amplitude, const Constants& c)
{
    const float* t = c.table;
    const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
    const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_shuffle_epi32(index, 0x4e)));
    const __m128 sine = _mm_setr_ps(t[static_cast<uint32_t>(low)], t[low >> 32],
                                    t[static_cast<uint32_t>(high)], t[high >> 32]);
    sum = _mm_add_ps(sum, _mm_mul_ps(sine, amplitude));
}

// One sum per sample: the half's contributions one after another.
VAXO_FOUR_INLINE void Accumulate(float& sum, __m128i index, __m128 amplitude, const Constants& c)
{
    alignas(16) float played[4];
    _mm_store_ps(played, amplitude);
    const float* t = c.table;
    const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
    const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_shuffle_epi32(index, 0x4e)));
    sum += t[static_cast<uint32_t>(low)] * played[0];
    sum += t[low >> 32] * played[1];
    sum += t[static_cast<uint32_t>(high)] * played[2];
    sum += t[high >> 32] * played[3];
}

// The eight-lane Forward's test, on halves.
template <bool kDeltas, int kHalves>
VAXO_FOUR_INLINE bool Forward(Half* h, int samples, const Constants& c)
{
    int negative = 0;
    if constexpr (!kDeltas) {
#pragma GCC unroll 4
        for (int i = 0; i < kHalves; i++)
            negative |= _mm_movemask_ps(_mm_or_ps(h[i].phase, h[i].step));
        return negative == 0;
    } else {
        if (!c.forwardDeltas)
            return false;
        const __m128 additions = _mm_set1_ps(static_cast<float>(samples - 1));
        const __m128 slack = _mm_set1_ps(1.0f / 4096.0f);
        const __m128 below = _mm_set1_ps(kNyquist * (1.0f - 1.0f / 4096.0f));
        const __m128 above = _mm_set1_ps(kNyquist * (1.0f + 1.0f / 4096.0f));
        const __m128 minusAbove = _mm_set1_ps(-kNyquist * (1.0f + 1.0f / 4096.0f));
        int unsure = 0;
        __m128 audibles[kHalves];
#pragma GCC unroll 4
        for (int i = 0; i < kHalves; i++) {
            const __m128 from = h[i].frequency;
            const __m128 travel = _mm_mul_ps(additions, h[i].deltaFrequency);
            const __m128 to = _mm_add_ps(from, travel);
            const __m128 margin = _mm_mul_ps(
                slack, _mm_add_ps(_mm_and_ps(from, c.absMask), _mm_and_ps(travel, c.absMask)));
            const __m128 low = _mm_sub_ps(_mm_min_ps(from, to), margin);
            const __m128 high = _mm_add_ps(_mm_max_ps(from, to), margin);
            const __m128 audible =
                _mm_and_ps(_mm_cmpge_ps(low, c.zero), _mm_cmple_ps(_mm_mul_ps(c.f, high), below));
            const __m128 silent = _mm_or_ps(_mm_cmpge_ps(_mm_mul_ps(c.f, low), above),
                                            _mm_cmple_ps(_mm_mul_ps(c.f, high), minusAbove));
            unsure |= _mm_movemask_ps(_mm_or_ps(audible, silent)) ^ 0xf;
            negative |= _mm_movemask_ps(_mm_and_ps(h[i].phase, audible));
            audibles[i] = audible;
        }
        if ((unsure | negative) != 0)
            return false;
#pragma GCC unroll 4
        for (int i = 0; i < kHalves; i++) {
            h[i].audible = audibles[i];
            h[i].amplitude = _mm_and_ps(h[i].amplitude, audibles[i]);
            h[i].deltaAmplitude = _mm_and_ps(h[i].deltaAmplitude, audibles[i]);
        }
        return true;
    }
}

// All halves advance before any contribution is added, so the phase chains
// of the next sample can start while this sample's lookups are summed.
template <bool kDeltas, bool kForward, int kHalves, typename Sum>
VAXO_FOUR_INLINE void SampleOf(Half* h, Sum& sum, const Constants& c, bool stored)
{
    __m128i index[kHalves];
    __m128 amplitude[kHalves];
#pragma GCC unroll 4
    for (int i = 0; i < kHalves; i++) {
        // With deltas the first sample of a pass takes the stored
        // increments, which need not be the frequency times f.
        const __m128 step = kDeltas && !stored ? _mm_mul_ps(c.f, h[i].frequency) : h[i].step;
        amplitude[i] = Advance<kDeltas, kForward>(h[i], step, c, index[i]);
    }
#pragma GCC unroll 4
    for (int i = 0; i < kHalves; i++)
        Accumulate(sum, index[i], amplitude[i], c);
}

// Where half `i` of the store sits: the lower, then the upper, four lanes of
// each block.
inline float* HalfAt(float* store, int i)
{
    return store + (i / 2) * kBlockFloats + (i % 2) * 4;
}

// kHalves halves from half `first` across a run; each sample adds them in
// half order, which is the block order.
template <bool kDeltas, int kHalves, typename Sum>
VAXO_FOUR_INLINE void Pass(float* store, int first, int run, Sum* sums, const Constants& c)
{
    Half h[kHalves];
#pragma GCC unroll 4
    for (int i = 0; i < kHalves; i++)
        Load<kDeltas>(h[i], HalfAt(store, first + i), c);
    int k = 0;
    if constexpr (kDeltas) {
        SampleOf<kDeltas, false, kHalves>(h, sums[0], c, true);
        k = 1;
    }
    const bool forward = k < run && Forward<kDeltas, kHalves>(h, run - k, c);
    if (forward) {
        for (; k < run; k++)
            SampleOf<kDeltas, true, kHalves>(h, sums[k], c, false);
    } else {
        for (; k < run; k++)
            SampleOf<kDeltas, false, kHalves>(h, sums[k], c, false);
    }
#pragma GCC unroll 4
    for (int i = 0; i < kHalves; i++)
        Store<kDeltas>(h[i], HalfAt(store, first + i), c, forward);
}

VAXO_FOUR_INLINE Constants MakeConstants(const Partials& p)
{
    Constants c;
    c.table = sine_table;
    c.f = _mm_set1_ps(p.rate_factor * p.base_frequency);
    c.absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    c.length = _mm_set1_ps(kTableLength);
    c.minusLength = _mm_set1_ps(-kTableLength);
    c.nyquist = _mm_set1_ps(kNyquist);
    c.zero = _mm_setzero_ps();
    c.indexMask = _mm_set1_epi32(kIndexMask);
    c.forwardDeltas = p.rate_factor * p.base_frequency > 0.0f;
    return c;
}

// Every half across a run, kGroup halves side by side.
template <bool kDeltas, typename Sum>
VAXO_FOUR_INLINE void Blocks(Partials& p, int run, Sum* sums, const Constants& c)
{
    constexpr int kGroup = kDeltas ? kFourGroupDeltas : kFourGroup;
    const int halves = 2 * p.BlockCount();
    float* store = p.simd.Data();
    int i = 0;
    for (; i + kGroup <= halves; i += kGroup)
        Pass<kDeltas, kGroup>(store, i, run, sums, c);
    if (kGroup > 2 && i + 2 <= halves) {
        Pass<kDeltas, 2>(store, i, run, sums, c);
        i += 2;
    }
    if (i < halves)
        Pass<kDeltas, 1>(store, i, run, sums, c);
}

#undef VAXO_FOUR_INLINE

} // namespace four

template <bool kDeltas> void RenderScalar(Partials& p, int n, float* buffer)
{
    const four::Constants c = four::MakeConstants(p);
    const float factor = p.one_per_sum_of_amplitudes;
    float sums[kRun];
    for (int start = 0; start < n; start += kRun) {
        const int run = RunLength(n, start);
        for (int k = 0; k < run; k++)
            sums[k] = 0.0f;
        four::Blocks<kDeltas>(p, run, sums, c);
        for (int k = 0; k < run; k++)
            buffer[start + k] += factor * sums[k];
    }
}

template <bool kDeltas>
__attribute__((target("sse3"))) void RenderSSE3(Partials& p, int n, float* buffer)
{
    const four::Constants c = four::MakeConstants(p);
    const float factor = p.one_per_sum_of_amplitudes;
    alignas(16) __m128 sums[kRun];
    for (int start = 0; start < n; start += kRun) {
        const int run = RunLength(n, start);
        for (int k = 0; k < run; k++)
            sums[k] = _mm_setzero_ps();
        four::Blocks<kDeltas>(p, run, sums, c);
        for (int k = 0; k < run; k++) {
            __m128 sum = _mm_hadd_ps(sums[k], sums[k]);
            sum = _mm_hadd_ps(sum, sum);
            buffer[start + k] += factor * _mm_cvtss_f32(sum);
        }
    }
}

// --- AVX and AVX2: eight-lane vectors; AVX2 fetches the table with a gather.

__attribute__((target("avx"))) inline float Reduce8(__m256 v)
{
    // Lanes l and l + 4, then the pairs, then the last two.
    __m128 quad = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    __m128 pair = _mm_add_ps(quad, _mm_movehl_ps(quad, quad));
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_shuffle_ps(pair, pair, 1)));
}

// The body of the eight-lane kernels is written once and compiled twice, for
// AVX (table entries fetched one by one) and AVX2 (one gather), each with
// its own target attribute so neither leaks instructions into the other.
#define VAXO_WIDE_KERNEL RenderAVX
#define VAXO_WIDE_DETAIL avx
#define VAXO_WIDE_TARGET "avx"
#define VAXO_WIDE_GATHER false
#define VAXO_WIDE_SIGN_BLEND false
#define VAXO_WIDE_ADVANCE_FIRST true
#define VAXO_WIDE_GROUP_DELTAS kAVXGroupDeltas
#include "engine/partials/PartialsKernelWide.inc"

#define VAXO_WIDE_KERNEL RenderAVX2
#define VAXO_WIDE_DETAIL avx2
#define VAXO_WIDE_TARGET "avx2"
#define VAXO_WIDE_GATHER true
#define VAXO_WIDE_SIGN_BLEND true
#define VAXO_WIDE_ADVANCE_FIRST false
#define VAXO_WIDE_GROUP_DELTAS kWideGroupDeltas
#include "engine/partials/PartialsKernelWide.inc"

using KernelFunction = void (*)(Partials&, int, float*);

struct KernelPair {
    KernelFunction withDeltas;
    KernelFunction withoutDeltas;
    const char* name;
};

// Indexed by OscillatorKernel.
const KernelPair kKernels[] = {
    {RenderAVX2<true>, RenderAVX2<false>, "automatic"},
    {RenderScalar<true>, RenderScalar<false>, "scalar"},
    {RenderSSE3<true>, RenderSSE3<false>, "sse3"},
    {RenderAVX<true>, RenderAVX<false>, "avx"},
    {RenderAVX2<true>, RenderAVX2<false>, "avx2"},
};

OscillatorKernel BestKernel()
{
    if (TestCPUFeature(CPUFeature::kAVX2))
        return OscillatorKernel::AVX2;
    if (TestCPUFeature(CPUFeature::kAVX))
        return OscillatorKernel::AVX;
    if (TestCPUFeature(CPUFeature::kSSE3))
        return OscillatorKernel::SSE3;
    return OscillatorKernel::Scalar;
}

OscillatorKernel KernelFromEnvironment()
{
    const OscillatorKernel best = BestKernel();
    const char* forced = std::getenv("VAXO_FORCE_KERNEL");
    if (!forced)
        return best;
    for (OscillatorKernel k : {OscillatorKernel::Scalar, OscillatorKernel::SSE3,
                               OscillatorKernel::AVX, OscillatorKernel::AVX2})
        if (std::strcmp(forced, Partials::KernelName(k)) == 0 && Partials::KernelSupported(k))
            return k;
    return best;
}

std::atomic<OscillatorKernel>& ActiveKernelSlot()
{
    static std::atomic<OscillatorKernel> sActive{KernelFromEnvironment()};
    return sActive;
}

} // namespace

bool Partials::KernelSupported(OscillatorKernel kernel)
{
    switch (kernel) {
    case OscillatorKernel::Automatic:
    case OscillatorKernel::Scalar:
        return true;
    case OscillatorKernel::SSE3:
        return TestCPUFeature(CPUFeature::kSSE3);
    case OscillatorKernel::AVX:
        return TestCPUFeature(CPUFeature::kAVX);
    case OscillatorKernel::AVX2:
        return TestCPUFeature(CPUFeature::kAVX2);
    }
    return false;
}

const char* Partials::KernelName(OscillatorKernel kernel)
{
    return kKernels[static_cast<int>(kernel)].name;
}

int Partials::ForceKernel(OscillatorKernel kernel)
{
    if (!KernelSupported(kernel))
        return -1;
    ActiveKernelSlot().store(kernel == OscillatorKernel::Automatic ? BestKernel() : kernel,
                             std::memory_order_relaxed);
    return 0;
}

OscillatorKernel Partials::ActiveKernel()
{
    return ActiveKernelSlot().load(std::memory_order_relaxed);
}

void Partials::RenderFloat(int n, float* buffer)
{
    RenderFloatWith(ActiveKernel(), n, buffer);
}

void Partials::RenderFloatWith(OscillatorKernel kernel, int n, float* buffer)
{
    // Lanes freed by a smaller count stop sounding here, phases included.
    if (cleared_count != count) {
        ClearTailLanes();
        cleared_count = count;
    }
    if (n <= 0 || count <= 0 || !buffer || !sine_table)
        return;
    if (kernel == OscillatorKernel::Automatic || !KernelSupported(kernel))
        kernel = ActiveKernel();
    const KernelPair& pair = kKernels[static_cast<int>(kernel)];
    PRenderFloatMode mode;
    (has_frequency_deltas ? pair.withDeltas : pair.withoutDeltas)(*this, n, buffer);
}
