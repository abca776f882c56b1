#pragma once

#include "framework/UtilityKit/PBufferWindow.h"

#include <cstdint>
#include <vector>

// A small PNG encoder for the pictures the tools render (vaxo-scene,
// vaxo-icons): 8-bit RGBA, non-interlaced, every row with the Sub filter,
// the image data deflated by zlib at its highest level (so the bytes depend
// on the pixels alone).
// Pixels are 0xAARRGGBB words, not premultiplied, as PBufferWindow holds
// them; PNG stores exactly that.

// Appends the PNG file for width x height pixels (rows `stride` pixels apart)
// to `out`. 0, or -1 for null pixels, sizes below 1, a stride below the
// width, an image too large for one PNG, or a failure of zlib (`out` is then
// left as it was).
[[nodiscard]] int p_encode_png(const std::uint32_t* pixels, int width, int height, int stride,
                               std::vector<unsigned char>* out);
// Writes the buffer's pixels (the whole buffer, not only its clipping
// rectangle) to `path` through a temporary file and a rename. 0, or -1.
[[nodiscard]] int p_write_png(const char* path, const PBufferWindow& image);
