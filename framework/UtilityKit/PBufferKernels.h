#pragma once

#include <cstdint>

// Scanline kernels: the inner loops that fill or blend one run of n pixels
// (0xAARRGGBB). Every fill, blend, copy and glyph of the user interface ends
// in one of them, so their arithmetic decides what every pixel looks like.
// n <= 0 does nothing. With d a destination channel, c the colour's or
// source's channel and A the colour's or source pixel's alpha, the blends
// compute d + floor((c - d) * A / 256): a blend with an opaque colour is not
// a copy (a rising channel stops one short of it), so mode 0 (the opaque
// fill) is the way to write a colour exactly.
//
// Each kernel has a scalar reference (p_scalar_*), the oracle of the vector
// versions, which must equal it bit for bit. The public names dispatch to the
// widest version the processor runs, chosen once; VAXO_FORCE_KERNEL and
// p_force_buffer_kernels pick another.
//
// Threads: any; the kernels touch only their arguments.

// Writes the colour.
void simd_fill_scanline_opaque(std::uint32_t* pixels, int n, std::uint32_t color);
// Colour channels d + floor((c - d) * A / 256); alpha d + floor((255 - d) * A / 256).
void simd_fill_scanline_alpha(std::uint32_t* pixels, int n, std::uint32_t color);
// Writes A into the alpha byte; the colour bytes stay.
void simd_fill_scanline_alpha_only(std::uint32_t* pixels, int n, std::uint32_t color);
// Copies n pixels (source first).
void simd_copy_scanline(const std::uint32_t* source, std::uint32_t* destination, int n);
// Every channel, alpha included: d + floor((s - d) * A / 256), A the source
// pixel's alpha.
void simd_alpha_blend_scanline_alpha(const std::uint32_t* source, std::uint32_t* destination,
                                     int n);
// With F = floor(((global * A) mod 65536) / 2), every channel:
// d + floor((s - d) * 2F / 65536). Meant for global alpha 1 to 254.
void simd_alpha_blend_scanline_alpha_global_alpha(const std::uint32_t* source,
                                                  std::uint32_t* destination, int n, int global);
// Coverage bytes in a colour: W = floor(coverage * A / 256); colour channels
// d + floor((c - d) * W / 256); alpha with T = A | W: d + floor((T - d) * W / 256).
void simd_alpha_blend_pixelmap_scanline_alpha(const std::uint8_t* coverage,
                                              std::uint32_t* destination, int n,
                                              std::uint32_t color);
// The plain coverage blend in which the colour's alpha does not scale the
// coverage (two channels per 32-bit lane, wrap-around arithmetic).
void RSTAPixelmapAlphaBlendScanlineRenderer_C(const std::uint8_t* coverage,
                                              std::uint32_t* destination, int n,
                                              std::uint32_t color);

// The scalar references.
void p_scalar_fill_scanline_opaque(std::uint32_t* pixels, int n, std::uint32_t color);
void p_scalar_fill_scanline_alpha(std::uint32_t* pixels, int n, std::uint32_t color);
void p_scalar_fill_scanline_alpha_only(std::uint32_t* pixels, int n, std::uint32_t color);
void p_scalar_copy_scanline(const std::uint32_t* source, std::uint32_t* destination, int n);
void p_scalar_alpha_blend_scanline_alpha(const std::uint32_t* source, std::uint32_t* destination,
                                         int n);
void p_scalar_alpha_blend_scanline_alpha_global_alpha(const std::uint32_t* source,
                                                      std::uint32_t* destination, int n,
                                                      int global);
void p_scalar_alpha_blend_pixelmap_scanline_alpha(const std::uint8_t* coverage,
                                                  std::uint32_t* destination, int n,
                                                  std::uint32_t color);

// Kernel levels: one table of the kernels per instruction-set level. Every
// level computes the same bits; they differ only in speed.
enum class PBufferKernelLevel { Scalar, SSE3, AVX2 };

struct PBufferKernelTable {
    void (*fill_opaque)(std::uint32_t* pixels, int n, std::uint32_t color);
    void (*fill_alpha)(std::uint32_t* pixels, int n, std::uint32_t color);
    void (*fill_alpha_only)(std::uint32_t* pixels, int n, std::uint32_t color);
    void (*copy)(const std::uint32_t* source, std::uint32_t* destination, int n);
    void (*blend_alpha)(const std::uint32_t* source, std::uint32_t* destination, int n);
    void (*blend_alpha_global_alpha)(const std::uint32_t* source, std::uint32_t* destination, int n,
                                     int global);
    void (*blend_pixelmap_alpha)(const std::uint8_t* coverage, std::uint32_t* destination, int n,
                                 std::uint32_t color);
    const char* name; // "scalar", "sse3", "avx2": the names VAXO_FORCE_KERNEL takes
};

// Whether this processor runs the level.
bool p_buffer_kernels_supported(PBufferKernelLevel level);
// The level's table, or null when the processor cannot run it.
const PBufferKernelTable* p_buffer_kernels(PBufferKernelLevel level);
// The widest level this processor runs.
PBufferKernelLevel p_best_buffer_kernels();
// The level the public names run: the widest supported one, or the one
// VAXO_FORCE_KERNEL names when the processor runs it.
PBufferKernelLevel p_active_buffer_kernels();
// Makes the public names run the level from now on, for tests and
// benchmarks; -1 (and no change) when the processor cannot run it.
[[nodiscard]] int p_force_buffer_kernels(PBufferKernelLevel level);
