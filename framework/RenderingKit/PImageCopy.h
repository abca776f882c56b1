#pragma once

#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PRect.h"

#include <cstdint>

// Moving whole images between pixel buffers: placing an icon or off-screen
// picture into a window's buffer (copied or blended, optionally with a global
// opacity), drawing an 8-bit coverage map in one colour, copying only the
// colour or only the alpha bytes, a box blur, greyscale and nearest-neighbour
// scaling. The per-pixel arithmetic is that of the scanline kernels
// (PBufferKernels.h); these functions decide which kernel runs where and how
// source and destination line up.
//
// Placing a source at r: r is clipped by the destination
// (PointerAndStepFast) to whole pixels R; the top-left corner of r shows the
// top-left corner of the source's clipping rectangle, so destination pixel
// (x, y) shows source pixel (x + dx, y + dy) with (dx, dy) = source clip's
// left-top - r's left-top (rounded down to whole pixels). Only the part of R
// whose source pixels lie inside the source's clipping rectangle and pixels
// is drawn. ARGB buffers hold 4 bytes per pixel, coverage maps 1; a buffer of
// another kind, or without pixels, draws nothing.
//
// Raw-pointer functions take strides in bytes (ARGB_AlphaBlend_ARGB,
// ARGB_ScaleNN) or in pixels (the blur passes); a stride below the row it
// must hold, a null pointer or a size of 0 or less draws nothing.
//
// Threads: the caller's; no shared state.

// Copy modes: 1 blends the source by its alpha, every other value copies.
inline constexpr int kCopyModeCopy = 0;
inline constexpr int kCopyModeBlend = 1;

// Places the source at r (see above). Returns R moved into the source's
// coordinates by (dx, dy), or (0, 0, -1, -1) when the destination's clipping
// leaves nothing.
PRect p_copy_image_fast(PBufferWindow& destination, PBufferWindow& source, PRect r, int mode);
// The same with a global opacity: 255 is full, 0 draws nothing, values in
// between blend (also in copy mode); values beyond 0..255 are clamped.
PRect p_copy_image_fast_global_alpha(PBufferWindow& destination, PBufferWindow& source, PRect r,
                                     int mode, int alpha);
// Draws the coverage map (1 byte per pixel) at r in the colour, weighting
// each pixel by coverage x the colour's alpha. The last argument is unused.
void p_copy_pixelmap(PBufferWindow& destination, PBufferWindow& coverage, PRect r,
                     std::uint32_t color, int);
// Copies blue, green and red; the destination's alpha stays.
void p_copy_without_alpha(PBufferWindow& destination, PBufferWindow& source, PRect r);
// Copies only the alpha bytes.
void p_copy_alpha_only(PBufferWindow& destination, PBufferWindow& source, PRect r);

// Copies count elements of size bytes, stepping each pointer by its step in
// bytes. Nothing for count <= 0, size <= 0 or a null pointer.
void p_copy_buffer_to_buffer(const void* source, int sourceStep, void* destination,
                             int destinationStep, int count, int size);

// The row engine of the ARGB copies: rows = min of the heights, columns = min
// of the widths. blend: simd_alpha_blend_scanline_alpha at alpha 255;
// otherwise a copy at alpha 255. Any alpha below 255 blends through
// simd_alpha_blend_scanline_alpha_global_alpha whatever `blend` says; alpha
// <= 0 draws nothing and alpha above 255 counts as 255. Packed images
// (strides = width x 4 on both sides) run as one call. Strides are in bytes,
// at least width x 4 and a multiple of 4.
void ARGB_AlphaBlend_ARGB(bool blend, int alpha, const std::uint32_t* source, int sourceStride,
                          int sourceWidth, int sourceHeight, std::uint32_t* destination,
                          int destinationStride, int destinationWidth, int destinationHeight);

// Box blur. A pass over a line of n pixels with size s (callers pass radius +
// 2) uses the half-width h = s / 2 (127 from s = 256 up; n / 2 when
// min(s, 255) exceeds n); s <= 1 copies. Output pixel k is the mean of the
// source pixels k - h .. k + h that lie in the line, each channel rounded to
// nearest: a uniform image keeps its colour exactly, and the window is
// symmetric, so a single bright pixel spreads alike both ways.
//
// In place on the part of the buffer inside r (clipped to whole pixels);
// pixels outside it neither change nor contribute. Nothing for radius <= 0.
// A scratch image of the region's size is needed; when it cannot be had the
// buffer stays as it was.
void p_blur_image(PBufferWindow& buffer, PRect r, int radius);
// Writes a blurred copy of the source into the destination inside r (and
// inside the source's clipping rectangle), reading the source at the same
// drawing coordinates; replaces the destination's pixels there. radius <= 0
// is p_copy_image_fast(destination, source, r, kCopyModeBlend).
void p_blur_image2(PBufferWindow& destination, PBufferWindow& source, PRect r, int radius);
// One pass along rows (H) or columns (V) of width x height pixels; steps in
// pixels, at least width. Source and destination must not overlap.
void ImageBlurH(std::uint32_t* destination, int destinationStep, const std::uint32_t* source,
                int width, int height, int sourceStep, int size);
void ImageBlurV(std::uint32_t* destination, int destinationStep, const std::uint32_t* source,
                int width, int height, int sourceStep, int size);
// Both passes through a scratch image, so source and destination may be the
// same pixels; nothing is written when the scratch image cannot be had.
void ImageBlur(std::uint32_t* destination, int destinationStep, const std::uint32_t* source,
               int width, int height, int sourceStep, int size);
// For tests only: while set, the blur's scratch allocation fails.
void SetBlurScratchFailureForTesting(bool fail);

// Every pixel becomes 0xFF000000 | g x 0x010101 with
// g = (76 R + 152 G + 28 B) >> 8. p_greyscale works on r & the clipping
// rectangle, from the pixel at the truncated offsets of its left and top,
// and returns that rectangle.
PRect p_greyscale(PBufferWindow* buffer, PRect r);
void p_greyscale_scanline(std::uint32_t* pixels, int, int n);

// Nearest-neighbour scaling of a whole image: destination pixel (x, y) shows
// source pixel ((x * xstep) >> 16, (y * ystep) >> 16), with 16.16 steps
// (source size << 16) / destination size formed in 64 bits. Strides in
// bytes, at least width x 4 and a multiple of 4.
void ARGB_ScaleNN(const std::uint32_t* source, int sourceStride, int sourceWidth, int sourceHeight,
                  std::uint32_t* destination, int destinationStride, int destinationWidth,
                  int destinationHeight);
// One row: destination[i] = source[(i * step) >> 16], accumulated from 0;
// nothing for a negative step. The second argument is unused.
void ARGBScaleNNScanlineRenderer(const std::uint32_t* source, int, std::uint32_t* destination,
                                 int count, std::int64_t step);
