// The box blur of PImageCopy.h.

#include "framework/RenderingKit/PImageCopy.h"

#include "framework/RenderingKit/PImageCopyPrivate.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using p_image_copy_private::RegionAddress;

namespace
{

// The widest window: 2 x 127 + 1 pixels.
constexpr int kLongestWindow = 255;

// reciprocal_times_16777216[c] = ceil(2^24 / c). A window of c <= 255
// pixels sums each channel to S <= 255 c; with the rounding bias, x = S +
// c / 2, (x * t[c]) >> 24 = floor(x / c) exactly, which is S / c rounded
// half up: t[c] * c exceeds 2^24 by e < c, and x * e < 256 c * c <= 2^24
// keeps the error below one step of the quotient. The product stays below
// 2^32 (x * t[c] <= 255.5 * 2^24 + 255.5 c), so it is formed in 32 bits.
// (Also checked by brute force for every c and S.)
struct ReciprocalTable {
    std::uint32_t value[kLongestWindow + 1];
};

constexpr ReciprocalTable MakeReciprocals()
{
    ReciprocalTable table{};
    for (std::uint32_t c = 1; c <= kLongestWindow; c++)
        table.value[c] = ((1u << 24) + c - 1) / c;
    return table;
}

constexpr ReciprocalTable reciprocal_times_16777216 = MakeReciprocals();

std::atomic<bool> sFailScratch{false};

// The sums run per channel, two channels to a 32-bit word: blue and red in
// the low word, green and alpha in the high one. A window of 255 pixels plus
// the one entering sums to at most 256 x 255, so the 16-bit lanes never carry.
inline std::uint32_t LowLanes(std::uint32_t pixel)
{
    return pixel & 0x00FF00FFu;
}

inline std::uint32_t HighLanes(std::uint32_t pixel)
{
    return (pixel >> 8) & 0x00FF00FFu;
}

// Divides the sums of a window of `count` pixels into the pixel of their
// means, each rounded to nearest (half up): floor((S + count / 2) / count).
class WindowMean
{
public:
    explicit WindowMean(int count)
        : fReciprocal(reciprocal_times_16777216.value[count]),
          fBias(std::uint32_t(count / 2) * 0x00010001u)
    {
    }

    std::uint32_t operator()(std::uint32_t low, std::uint32_t high) const
    {
        low += fBias;
        high += fBias;
        return Lane(low & 0xFFFFu) | Lane(high & 0xFFFFu) << 8 | Lane(low >> 16) << 16 |
               Lane(high >> 16) << 24;
    }

private:
    std::uint32_t Lane(std::uint32_t sum) const { return (sum * fReciprocal) >> 24; }

    std::uint32_t fReciprocal;
    std::uint32_t fBias;
};

// Half the window for a line of n pixels and the size argument (> 1).
int HalfWindow(int size, int n)
{
    if (std::min(size, kLongestWindow) > n)
        return n / 2;
    return size < 256 ? size / 2 : 127;
}

// Pixels k - h .. k + h of a line of n that exist.
int WindowCount(int k, int h, int n)
{
    return std::min(n - 1, k + h) - std::max(0, k - h) + 1;
}

bool PassArgumentsFit(const std::uint32_t* destination, int destinationStep,
                      const std::uint32_t* source, int width, int height, int sourceStep)
{
    return destination != nullptr && source != nullptr && width > 0 && height > 0 &&
           destinationStep >= width && sourceStep >= width;
}

// True when a pass has nothing to average: arguments that do not fit (then
// nothing is written) or a size of 1 or less (then the rows are copied).
bool PassNeedsNoWindow(std::uint32_t* destination, int destinationStep, const std::uint32_t* source,
                       int width, int height, int sourceStep, int size)
{
    if (!PassArgumentsFit(destination, destinationStep, source, width, height, sourceStep))
        return true;
    if (size > 1)
        return false;
    for (int y = 0; y < height; y++)
        std::memcpy(destination + std::ptrdiff_t(y) * destinationStep,
                    source + std::ptrdiff_t(y) * sourceStep, std::size_t(width) * 4);
    return true;
}

// out[j] = the means of the window sums low[j], high[j] over windows of
// `count` pixels. Four pixels per step in floats: x = S + count / 2 and
// 1 / count are exact or correctly rounded, and trunc(x * (1 / count) +
// 2^-10) = floor(x / count) for every S <= 255 count and count <= 255 (the
// product is within 256 x 2^-23 of x / count, whose fraction is either 0 or
// at least 1 / count away from the next whole number; checked by brute
// force for every count and S). WindowMean, the scalar reference, does the
// rest.
void WriteMeans(std::uint32_t* out, const std::uint32_t* low, const std::uint32_t* high, int n,
                int count)
{
    int j = 0;
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi16(short(count / 2));
    const __m128 reciprocal = _mm_set1_ps(1.0f / float(count));
    const __m128 nudge = _mm_set1_ps(0.0009765625f);
    const __m128i zero = _mm_setzero_si128();
    // Eight 16-bit sums into eight means, still in 16-bit lanes.
    auto divide = [&](__m128i sums) {
        const __m128 first = _mm_cvtepi32_ps(_mm_unpacklo_epi16(sums, zero));
        const __m128 second = _mm_cvtepi32_ps(_mm_unpackhi_epi16(sums, zero));
        return _mm_packs_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(first, reciprocal), nudge)),
                               _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(second, reciprocal), nudge)));
    };
    for (; j + 4 <= n; j += 4) {
        const __m128i blueRed =
            _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low + j)), bias);
        const __m128i greenAlpha =
            _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(high + j)), bias);
        // Lanes b, r and g << 8, a << 8 interleave into b | g << 8 | r << 16 | a << 24.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         _mm_or_si128(divide(blueRed), _mm_slli_epi16(divide(greenAlpha), 8)));
    }
#endif
    const WindowMean mean(count);
    for (; j < n; j++)
        out[j] = mean(low[j], high[j]);
}

// Adds a row of pixels to the sums, or takes it away.
void AccumulateRow(std::uint32_t* low, std::uint32_t* high, const std::uint32_t* row, int n,
                   bool add)
{
    int j = 0;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(0x00FF00FF);
    for (; j + 4 <= n; j += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j));
        const __m128i blueRed = _mm_and_si128(pixels, mask);
        const __m128i greenAlpha = _mm_and_si128(_mm_srli_epi32(pixels, 8), mask);
        auto* l = reinterpret_cast<__m128i*>(low + j);
        auto* h = reinterpret_cast<__m128i*>(high + j);
        const __m128i sumLow = _mm_loadu_si128(l);
        const __m128i sumHigh = _mm_loadu_si128(h);
        _mm_storeu_si128(l, add ? _mm_add_epi32(sumLow, blueRed) : _mm_sub_epi32(sumLow, blueRed));
        _mm_storeu_si128(h, add ? _mm_add_epi32(sumHigh, greenAlpha)
                                : _mm_sub_epi32(sumHigh, greenAlpha));
    }
#endif
    for (; j < n; j++) {
        low[j] = add ? low[j] + LowLanes(row[j]) : low[j] - LowLanes(row[j]);
        high[j] = add ? high[j] + HighLanes(row[j]) : high[j] - HighLanes(row[j]);
    }
}

// Sums of one run of pixels gathered before WriteMeans divides them: the
// size of the stack arrays of both passes.
constexpr int kChunk = 256;

void BlurRow(std::uint32_t* destination, const std::uint32_t* source, int n, int h)
{
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    for (int i = 0, end = std::min(n - 1, h); i <= end; i++) {
        low += LowLanes(source[i]);
        high += HighLanes(source[i]);
    }
    // The window at k, then the one at k + 1.
    auto slide = [&](int k) {
        const int entering = k + h + 1;
        const int leaving = k - h;
        if (entering < n) {
            low += LowLanes(source[entering]);
            high += HighLanes(source[entering]);
        }
        if (leaving >= 0) {
            low -= LowLanes(source[leaving]);
            high -= HighLanes(source[leaving]);
        }
    };
    // Windows of 2h + 1 pixels at k = h .. n - 1 - h; fewer pixels before
    // and after. The full ones are gathered and divided in runs.
    const int fullFrom = h;
    const int fullTo = n - 1 - h;
    int k = 0;
    for (; k < n && k < fullFrom; k++) {
        destination[k] = WindowMean(WindowCount(k, h, n))(low, high);
        slide(k);
    }
    std::uint32_t lows[kChunk];
    std::uint32_t highs[kChunk];
    while (k <= fullTo) {
        const int run = std::min(kChunk, fullTo - k + 1);
        for (int j = 0; j < run; j++) {
            lows[j] = low;
            highs[j] = high;
            slide(k + j);
        }
        WriteMeans(destination + k, lows, highs, run, 2 * h + 1);
        k += run;
    }
    for (; k < n; k++) {
        destination[k] = WindowMean(WindowCount(k, h, n))(low, high);
        slide(k);
    }
}

// Radius r is the size r + 2; sizes from 256 up all give the widest window.
int SizeForRadius(int radius)
{
    return std::min(radius, 254) + 2;
}

} // namespace

void SetBlurScratchFailureForTesting(bool fail)
{
    sFailScratch.store(fail, std::memory_order_relaxed);
}

void ImageBlurH(std::uint32_t* destination, int destinationStep, const std::uint32_t* source,
                int width, int height, int sourceStep, int size)
{
    if (PassNeedsNoWindow(destination, destinationStep, source, width, height, sourceStep, size))
        return;
    const int h = HalfWindow(size, width);
    for (int y = 0; y < height; y++)
        BlurRow(destination + std::ptrdiff_t(y) * destinationStep,
                source + std::ptrdiff_t(y) * sourceStep, width, h);
}

void ImageBlurV(std::uint32_t* destination, int destinationStep, const std::uint32_t* source,
                int width, int height, int sourceStep, int size)
{
    if (PassNeedsNoWindow(destination, destinationStep, source, width, height, sourceStep, size))
        return;
    const int h = HalfWindow(size, height);
    // Columns in runs, each run's sums small enough for the stack, so that
    // every step reads and writes rows rather than single columns.
    std::uint32_t low[kChunk];
    std::uint32_t high[kChunk];
    for (int x0 = 0; x0 < width; x0 += kChunk) {
        const int n = std::min(kChunk, width - x0);
        const std::uint32_t* column = source + x0;
        std::uint32_t* out = destination + x0;
        std::fill(low, low + n, 0u);
        std::fill(high, high + n, 0u);
        for (int i = 0, end = std::min(height - 1, h); i <= end; i++)
            AccumulateRow(low, high, column + std::ptrdiff_t(i) * sourceStep, n, true);
        for (int k = 0; k < height; k++) {
            WriteMeans(out + std::ptrdiff_t(k) * destinationStep, low, high, n,
                       WindowCount(k, h, height));
            const int entering = k + h + 1;
            const int leaving = k - h;
            if (entering < height)
                AccumulateRow(low, high, column + std::ptrdiff_t(entering) * sourceStep, n, true);
            if (leaving >= 0)
                AccumulateRow(low, high, column + std::ptrdiff_t(leaving) * sourceStep, n, false);
        }
    }
}

void ImageBlur(std::uint32_t* destination, int destinationStep, const std::uint32_t* source,
               int width, int height, int sourceStep, int size)
{
    if (!PassArgumentsFit(destination, destinationStep, source, width, height, sourceStep))
        return;
    if (sFailScratch.load(std::memory_order_relaxed))
        return;
    auto* scratch = static_cast<std::uint32_t*>(
        std::malloc(std::size_t(width) * std::size_t(height) * sizeof(std::uint32_t)));
    if (scratch == nullptr)
        return;
    ImageBlurH(scratch, width, source, width, height, sourceStep, size);
    ImageBlurV(destination, destinationStep, scratch, width, height, width, size);
    std::free(scratch);
}

void p_blur_image2(PBufferWindow& destination, PBufferWindow& source, PRect r, int radius)
{
    if (radius <= 0) {
        p_copy_image_fast(destination, source, r, kCopyModeBlend);
        return;
    }
    PRect area;
    destination.PointerAndStepFast(r & source.clip, area, nullptr, nullptr);
    if (!area.IsValidAndNotEmpty())
        return;
    // The source is read at the same coordinates, so only what both buffers
    // hold is blurred.
    PRect readable;
    source.PointerAndStepFast(area, readable, nullptr, nullptr);
    area = area & readable;
    if (!area.IsValidAndNotEmpty())
        return;
    const int columns = area.IntegerWidth();
    const int rows = area.IntegerHeight();
    auto* to = reinterpret_cast<std::uint32_t*>(
        RegionAddress(destination, area.left, area.top, columns, rows, 4));
    auto* from = reinterpret_cast<const std::uint32_t*>(
        RegionAddress(source, area.left, area.top, columns, rows, 4));
    if (to == nullptr || from == nullptr)
        return;
    ImageBlur(to, destination.width, from, columns, rows, source.width, SizeForRadius(radius));
}

void p_blur_image(PBufferWindow& buffer, PRect r, int radius)
{
    // In place: ImageBlur reads the source into its scratch image before it
    // writes, and what the buffer holds inside r is what both sides hold.
    if (radius > 0)
        p_blur_image2(buffer, buffer, r, radius);
}
