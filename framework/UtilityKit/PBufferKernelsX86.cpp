// The vector levels of the scanline kernels. Each must equal its scalar
// reference (PBufferKernels.cpp) bit for bit, which the arithmetic below
// gives exactly rather than approximately:
//
// Every byte is widened to a 16-bit lane. For a channel d moving toward c
// with weight w (0..255), the lane forms (c - d) * 2 (at most +-510) and
// multiplies it by w * 128 (at most 32640, still a positive signed lane),
// keeping the upper 16 bits of the signed 32-bit product:
//   floor((c - d) * 2 * w * 128 / 65536) = floor((c - d) * w / 256),
// since keeping the upper half of a two's-complement product is a floor.
// Adding d back and narrowing with unsigned saturation gives the byte (the
// formula never leaves 0..255, so the saturation never acts). The global-
// alpha blend multiplies (c - d) * 2 by its halved weight F (at most 32767)
// directly: floor((c - d) * 2F / 65536).
//
// The colour fill, whose weight and colour are the same for every pixel,
// uses the equal form (d * (256 - A) + c * A) / 256: the sum is at most
// 255 * 256, so it fits an unsigned lane, its low half is exact and a
// logical shift is the floor; with c * A formed once per run that is one
// multiply and one add per lane.
//
// The kernels are written once (PBufferKernelsLevel.inc) over the lanes of
// one vector width and compiled twice: the SSE3 level on 128-bit vectors,
// four pixels per step, with SSE2 instructions only (the program's floor is
// SSE3); the AVX2 level on 256-bit vectors, eight pixels per step, then one
// four-pixel step of the SSE3 level. Both finish a run's last pixels with the
// scalar reference, so the tail is the oracle itself. Loads and stores are
// unaligned: rows start wherever a clipped rectangle begins.

#include "framework/UtilityKit/PBufferKernelsX86.h"

#include <immintrin.h>

#include <cstring>

namespace
{

// Constants of a run, as 128-bit patterns of two pixels' lanes.

// The colour fill's lanes: 256 - A, and c * A with 255 as the alpha's c.
inline __m128i FillKeep16(std::uint32_t color)
{
    return _mm_set1_epi16(short(256 - int(color >> 24)));
}

inline __m128i FillScaled16(std::uint32_t color)
{
    const __m128i c =
        _mm_unpacklo_epi8(_mm_set1_epi32(int(color | 0xFF000000u)), _mm_setzero_si128());
    return _mm_mullo_epi16(c, _mm_set1_epi16(short(color >> 24)));
}

// The global alpha mod 65536 in every lane: the low half of its product
// with A is (global * A) mod 65536 for any int.
inline __m128i Global16(int global)
{
    return _mm_set1_epi16(short(std::uint16_t(unsigned(global))));
}

// The coverage blend's colour lanes b, g, r, A.
inline __m128i PixelmapColor16(std::uint32_t color)
{
    return _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), _mm_setzero_si128());
}

// 0xFFFF in the alpha lanes.
inline __m128i AlphaMask16()
{
    return _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
}

// W = floor(coverage * A / 256) of eight coverage bytes (the low four when
// only four are loaded): the product fits an unsigned lane, so the low half
// of the multiply and a logical shift give it exactly.
inline __m128i PixelmapWeights16(__m128i coverageBytes, __m128i alpha16)
{
    return _mm_srli_epi16(
        _mm_mullo_epi16(_mm_unpacklo_epi8(coverageBytes, _mm_setzero_si128()), alpha16), 8);
}

// The lane operations of one vector width. Widening (unpack) and narrowing
// (pack) work within each 128-bit half, so of eight pixels the low widened
// vector holds pixels 0, 1, 4, 5 and the high one 2, 3, 6, 7, and packing
// restores the order; per-pixel weights are laid out the same way.
struct Lanes128 {
    using V = __m128i;
    static constexpr int kPixels = 4;

    static V Load(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    static void Store(std::uint32_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
    static V Splat(__m128i pattern) { return pattern; }
    static V Zero() { return _mm_setzero_si128(); }
    static V UnpackLo(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    static V UnpackHi(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    static V Pack(V lo, V hi) { return _mm_packus_epi16(lo, hi); }
    static V Add(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
    static V MulHi(V a, V b) { return _mm_mulhi_epi16(a, b); }
    static V MulLo(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    template <int kBits> static V ShiftLeft(V a) { return _mm_slli_epi16(a, kBits); }
    template <int kBits> static V ShiftRight(V a) { return _mm_srli_epi16(a, kBits); }
    // Each pixel's alpha lane copied into its four lanes.
    static V AlphaLanes(V wide)
    {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(wide, 0xFF), 0xFF);
    }

    // Each pixel's W in its four lanes, for the low and high widened halves.
    static void PixelmapWeights(const std::uint8_t* coverage, __m128i alpha16, V& lo, V& hi)
    {
        int bytes;
        std::memcpy(&bytes, coverage, sizeof bytes);
        const __m128i w = PixelmapWeights16(_mm_cvtsi32_si128(bytes), alpha16);
        const __m128i pairs = _mm_unpacklo_epi16(w, w); // W0 W0 W1 W1 W2 W2 W3 W3
        lo = _mm_unpacklo_epi32(pairs, pairs);
        hi = _mm_unpackhi_epi32(pairs, pairs);
    }
};

#define VAXO_AVX2 __attribute__((target("avx2")))

struct Lanes256 {
    using V = __m256i;
    static constexpr int kPixels = 8;

    VAXO_AVX2 static V Load(const std::uint32_t* p)
    {
        return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
    }
    VAXO_AVX2 static void Store(std::uint32_t* p, V v)
    {
        _mm256_storeu_si256(reinterpret_cast<V*>(p), v);
    }
    VAXO_AVX2 static V Splat(__m128i pattern) { return _mm256_broadcastsi128_si256(pattern); }
    VAXO_AVX2 static V Zero() { return _mm256_setzero_si256(); }
    VAXO_AVX2 static V UnpackLo(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    VAXO_AVX2 static V UnpackHi(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    VAXO_AVX2 static V Pack(V lo, V hi) { return _mm256_packus_epi16(lo, hi); }
    VAXO_AVX2 static V Add(V a, V b) { return _mm256_add_epi16(a, b); }
    VAXO_AVX2 static V Sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    VAXO_AVX2 static V MulHi(V a, V b) { return _mm256_mulhi_epi16(a, b); }
    VAXO_AVX2 static V MulLo(V a, V b) { return _mm256_mullo_epi16(a, b); }
    VAXO_AVX2 static V And(V a, V b) { return _mm256_and_si256(a, b); }
    VAXO_AVX2 static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    template <int kBits> VAXO_AVX2 static V ShiftLeft(V a) { return _mm256_slli_epi16(a, kBits); }
    template <int kBits> VAXO_AVX2 static V ShiftRight(V a) { return _mm256_srli_epi16(a, kBits); }
    VAXO_AVX2 static V AlphaLanes(V wide)
    {
        return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(wide, 0xFF), 0xFF);
    }

    // W of the eight pixels in 128 bits, each doubled and split by halves
    // so that pixels 0-3 sit in the low half and 4-7 in the high one, then
    // spread as the widened destination has them.
    VAXO_AVX2 static void PixelmapWeights(const std::uint8_t* coverage, __m128i alpha16, V& lo,
                                          V& hi)
    {
        const __m128i w =
            PixelmapWeights16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(coverage)), alpha16);
        const V pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(w, w)),
                                                _mm_unpackhi_epi16(w, w), 1);
        lo = _mm256_unpacklo_epi32(pairs, pairs);
        hi = _mm256_unpackhi_epi32(pairs, pairs);
    }
};

#define VAXO_LEVEL sse3
#define VAXO_LEVEL_LANES Lanes128
#define VAXO_LEVEL_TARGET
#include "framework/UtilityKit/PBufferKernelsLevel.inc"

#define VAXO_LEVEL avx2
#define VAXO_LEVEL_LANES Lanes256
#define VAXO_LEVEL_TARGET VAXO_AVX2
#include "framework/UtilityKit/PBufferKernelsLevel.inc"

#undef VAXO_AVX2

} // namespace

// The copy is a block copy at every level; the library's memmove already
// runs the widest moves the processor has.
const PBufferKernelTable kBufferKernelsSSE3 = {
    sse3::FillOpaque, sse3::FillAlpha,   sse3::FillAlphaOnly, p_scalar_copy_scanline,
    sse3::BlendAlpha, sse3::BlendGlobal, sse3::BlendPixelmap, "sse3",
};

const PBufferKernelTable kBufferKernelsAVX2 = {
    avx2::FillOpaque, avx2::FillAlpha,   avx2::FillAlphaOnly, p_scalar_copy_scanline,
    avx2::BlendAlpha, avx2::BlendGlobal, avx2::BlendPixelmap, "avx2",
};
