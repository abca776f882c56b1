/*
 * Fills and blends runs of 32-bit pixels in plain integer arithmetic, and picks at run time which
 * set of kernels the simd_ functions use. Those functions go through a process-wide table pointer,
 * set up on first use from the environment or the processor's features and replaceable by
 * p_force_buffer_kernels. The scalar kernels serve as the fallback table, so a change to their
 * rounding must be matched by the vector levels. RSTAPixelmapAlphaBlendScanlineRenderer_C stands
 * outside the dispatch and is called directly.
 */
#include "framework/UtilityKit/PBufferKernels.h"

#include "framework/KernelKit/PCPUFeatures.h"
#include "framework/UtilityKit/PBufferKernelsX86.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace
{

// d + floor((c - d) * w / 256) for one 8-bit channel; the shift of a
// negative product is arithmetic, which is the floor.
inline std::uint32_t Toward(std::uint32_t d, std::uint32_t c, int w)
{
    // Rounding down makes the two directions differ: at w = 255, 0 toward 255 gives 0 + (65025 >>
    // 8) = 254, while 255 toward 0 gives 255 - 255 = 0. The result stays between d and c, so
    // callers can shift and OR channels without masking.
    return std::uint32_t(int(d) + ((int(c) - int(d)) * w >> 8));
}

inline std::uint32_t Channel(std::uint32_t pixel, int shift)
{
    return (pixel >> shift) & 0xFFu;
}

} // namespace

void p_scalar_fill_scanline_opaque(std::uint32_t* pixels, int n, std::uint32_t color)
{
    for (int i = 0; i < n; i++)
        pixels[i] = color;
}

void p_scalar_fill_scanline_alpha(std::uint32_t* pixels, int n, std::uint32_t color)
{
    const int a = int(color >> 24);
    for (int i = 0; i < n; i++) {
        const std::uint32_t d = pixels[i];
        // Alpha moves toward 255, not toward the colour's own alpha, so filling never lowers it:
        // alpha 0 with A = 128 becomes 127.
        pixels[i] = Toward(Channel(d, 0), Channel(color, 0), a) |
                    Toward(Channel(d, 8), Channel(color, 8), a) << 8 |
                    Toward(Channel(d, 16), Channel(color, 16), a) << 16 |
                    Toward(Channel(d, 24), 255u, a) << 24;
    }
}

void p_scalar_fill_scanline_alpha_only(std::uint32_t* pixels, int n, std::uint32_t color)
{
    for (int i = 0; i < n; i++)
        pixels[i] = (pixels[i] & 0x00FFFFFFu) | (color & 0xFF000000u);
}

void p_scalar_copy_scanline(const std::uint32_t* source, std::uint32_t* destination, int n)
{
    // The guard matters because a negative n would turn into a huge size_t. memmove also allows
    // the two runs to overlap.
    if (n > 0)
        std::memmove(destination, source, std::size_t(n) * sizeof(std::uint32_t));
}

void p_scalar_alpha_blend_scanline_alpha(const std::uint32_t* source, std::uint32_t* destination,
                                         int n)
{
    for (int i = 0; i < n; i++) {
        const std::uint32_t s = source[i];
        const std::uint32_t d = destination[i];
        const int a = int(s >> 24);
        // Here alpha is blended toward the source's alpha by that same alpha, so 128 over 0 gives
        // 128 * 128 >> 8 = 64. A source alpha of 0 leaves the pixel unchanged.
        destination[i] = Toward(Channel(d, 0), Channel(s, 0), a) |
                         Toward(Channel(d, 8), Channel(s, 8), a) << 8 |
                         Toward(Channel(d, 16), Channel(s, 16), a) << 16 |
                         Toward(Channel(d, 24), Channel(s, 24), a) << 24;
    }
}

void p_scalar_alpha_blend_scanline_alpha_global_alpha(const std::uint32_t* source,
                                                      std::uint32_t* destination, int n, int global)
{
    for (int i = 0; i < n; i++) {
        const std::uint32_t s = source[i];
        const std::uint32_t d = destination[i];
        // The weight is formed in a 16-bit lane and halved: always even.
        const int f = int(((std::uint32_t(global) * (s >> 24)) & 0xFFFFu) >> 1);
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int dc = int(Channel(d, shift));
            const int sc = int(Channel(s, shift));
            // With global 128 and A 255, f is 32640 >> 1 = 16320; a channel going from 0 to 255
            // then gets 255 * 32640 >> 16 = 127.
            out |= std::uint32_t(dc + ((sc - dc) * 2 * f >> 16)) << shift;
        }
        destination[i] = out;
    }
}

void p_scalar_alpha_blend_pixelmap_scanline_alpha(const std::uint8_t* coverage,
                                                  std::uint32_t* destination, int n,
                                                  std::uint32_t color)
{
    const int a = int(color >> 24);
    for (int i = 0; i < n; i++) {
        const int w = int(coverage[i]) * a >> 8;
        const std::uint32_t d = destination[i];
        // w never exceeds a, and the OR fills in lower bits: a = 128 with coverage 255 gives w =
        // 127 and t = 255, so alpha 0 becomes 255 * 127 >> 8 = 126.
        const std::uint32_t t = std::uint32_t(a | w);
        destination[i] = Toward(Channel(d, 0), Channel(color, 0), w) |
                         Toward(Channel(d, 8), Channel(color, 8), w) << 8 |
                         Toward(Channel(d, 16), Channel(color, 16), w) << 16 |
                         Toward(Channel(d, 24), t, w) << 24;
    }
}

void RSTAPixelmapAlphaBlendScanlineRenderer_C(const std::uint8_t* coverage,
                                              std::uint32_t* destination, int n,
                                              std::uint32_t color)
{
    for (int i = 0; i < n; i++) {
        const std::uint32_t g = coverage[i];
        const std::uint32_t pixel = destination[i];
        const std::uint32_t p = pixel & 0x00FF00FFu;
        // A negative difference in the low channel borrows from the high one, but adding p cancels
        // the borrow, because each channel's sum ends up in 0..255. The mask then drops the high
        // channel's fraction, which lands in bits 8 to 15.
        const std::uint32_t redBlue = (p + ((((color & 0x00FF00FFu) - p) * g) >> 8)) & 0x00FF00FFu;
        const std::uint32_t q = (pixel >> 8) & 0x00FF00FFu;
        // Scaling q by 256 first keeps each lane's sum within 0..65280, so the results already sit
        // in the upper byte of each lane, where alpha and green belong, and need no shift back.
        const std::uint32_t alphaGreen =
            (g * (((color >> 8) & 0x00FF00FFu) - q) + q * 256u) & 0xFF00FF00u;
        destination[i] = redBlue | alphaGreen;
    }
}

// --- Dispatch: one table per level, the active one chosen once.

namespace
{

// Entries are positional and must follow the field order of PBufferKernelTable; the three fills
// share a signature, so swapping them would still compile.
const PBufferKernelTable kBufferKernelsScalar = {
    p_scalar_fill_scanline_opaque,
    p_scalar_fill_scanline_alpha,
    p_scalar_fill_scanline_alpha_only,
    p_scalar_copy_scanline,
    p_scalar_alpha_blend_scanline_alpha,
    p_scalar_alpha_blend_scanline_alpha_global_alpha,
    p_scalar_alpha_blend_pixelmap_scanline_alpha,
    "scalar",
};

// Does not check processor support; callers must do so before running the table's kernels.
const PBufferKernelTable& TableOf(PBufferKernelLevel level)
{
    switch (level) {
    case PBufferKernelLevel::SSE3:
        return kBufferKernelsSSE3;
    case PBufferKernelLevel::AVX2:
        return kBufferKernelsAVX2;
    case PBufferKernelLevel::Scalar:
        break;
    }
    return kBufferKernelsScalar;
}

// The name must match exactly, including case. An unknown name, or a level the processor lacks,
// falls back to the best supported level.
PBufferKernelLevel LevelFromEnvironment()
{
    const char* forced = std::getenv("VAXO_FORCE_KERNEL");
    if (forced) {
        for (PBufferKernelLevel level :
             {PBufferKernelLevel::Scalar, PBufferKernelLevel::SSE3, PBufferKernelLevel::AVX2})
            if (std::strcmp(forced, TableOf(level).name) == 0 && p_buffer_kernels_supported(level))
                return level;
    }
    return p_best_buffer_kernels();
}

// Dispatch reads only table and p_active_buffer_kernels reads only level, so no reader depends on
// both changing together.
struct ActiveKernels {
    std::atomic<PBufferKernelLevel> level;
    std::atomic<const PBufferKernelTable*> table;
};

ActiveKernels& Active()
{
    // A function-local static is initialised once even when threads race to it, so the environment
    // is consulted only on the first use and later changes to it have no effect.
    static ActiveKernels sActive = [] {
        const PBufferKernelLevel level = LevelFromEnvironment();
        return ActiveKernels{level, &TableOf(level)};
    }();
    return sActive;
}

inline const PBufferKernelTable& Kernels()
{
    // Relaxed order is enough because the pointer leads to constant tables, not to data written
    // just before the store.
    return *Active().table.load(std::memory_order_relaxed);
}

} // namespace

bool p_buffer_kernels_supported(PBufferKernelLevel level)
{
    switch (level) {
    case PBufferKernelLevel::Scalar:
        return true;
    case PBufferKernelLevel::SSE3:
        return TestCPUFeature(CPUFeature::kSSE3);
    case PBufferKernelLevel::AVX2:
        return TestCPUFeature(CPUFeature::kAVX2);
    }
    // Reached only for a value outside the enumerators, which therefore counts as unsupported.
    return false;
}

const PBufferKernelTable* p_buffer_kernels(PBufferKernelLevel level)
{
    // Support is tested first because TableOf would answer an unknown level with the scalar table
    // instead of null.
    return p_buffer_kernels_supported(level) ? &TableOf(level) : nullptr;
}

PBufferKernelLevel p_best_buffer_kernels()
{
    // Tested from widest to narrowest, so the first hit wins; neither the environment nor a forced
    // level affects this answer.
    if (p_buffer_kernels_supported(PBufferKernelLevel::AVX2))
        return PBufferKernelLevel::AVX2;
    if (p_buffer_kernels_supported(PBufferKernelLevel::SSE3))
        return PBufferKernelLevel::SSE3;
    return PBufferKernelLevel::Scalar;
}

PBufferKernelLevel p_active_buffer_kernels()
{
    return Active().level.load(std::memory_order_relaxed);
}

int p_force_buffer_kernels(PBufferKernelLevel level)
{
    // Refusing before any store keeps the previous choice intact. A successful change applies to
    // all threads.
    if (!p_buffer_kernels_supported(level))
        return -1;
    // A kernel running on another thread finishes with the table it loaded;
    // both tables compute the same bits.
    Active().level.store(level, std::memory_order_relaxed);
    Active().table.store(&TableOf(level), std::memory_order_relaxed);
    return 0;
}

void simd_fill_scanline_opaque(std::uint32_t* pixels, int n, std::uint32_t color)
{
    // The table is looked up once per run, not per pixel, so a run never switches level midway.
    Kernels().fill_opaque(pixels, n, color);
}

void simd_fill_scanline_alpha(std::uint32_t* pixels, int n, std::uint32_t color)
{
    Kernels().fill_alpha(pixels, n, color);
}

void simd_fill_scanline_alpha_only(std::uint32_t* pixels, int n, std::uint32_t color)
{
    Kernels().fill_alpha_only(pixels, n, color);
}

void simd_copy_scanline(const std::uint32_t* source, std::uint32_t* destination, int n)
{
    Kernels().copy(source, destination, n);
}

void simd_alpha_blend_scanline_alpha(const std::uint32_t* source, std::uint32_t* destination, int n)
{
    Kernels().blend_alpha(source, destination, n);
}

void simd_alpha_blend_scanline_alpha_global_alpha(const std::uint32_t* source,
                                                  std::uint32_t* destination, int n, int global)
{
    // global is passed on unclamped; within its intended range the largest product, 254 * 255 =
    // 64770, still fits the kernel's 16-bit weight.
    Kernels().blend_alpha_global_alpha(source, destination, n, global);
}

void simd_alpha_blend_pixelmap_scanline_alpha(const std::uint8_t* coverage,
                                              std::uint32_t* destination, int n,
                                              std::uint32_t color)
{
    Kernels().blend_pixelmap_alpha(coverage, destination, n, color);
}
