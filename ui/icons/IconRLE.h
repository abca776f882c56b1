#pragma once

#include <cstdint>

class PBuffer;

// The run-length stream of the embedded icon images: records read until the
// input is used up, each a byte c and then
//   c 0x00-0x3F: (c & 0x3F) + 1 literal bytes;
//   c 0x40-0x7F: one byte v, which stands for (c & 0x3F) + 3 copies of v;
//   c 0x80-0xFF: four bytes, which stand for (c & 0x7F) + 2 copies of them.
// Both functions empty `out` first; its bytes are then [0, out.Position()).
//
// Threads: the caller's; no shared state.

// 0, or kStatusBadValue when a record is cut off by the end of the input
// (or the input is null with a length above 0); `out` is then empty.
// Expansion is at most 516 bytes per 5 input bytes.
[[nodiscard]] int RLEDecompress(const std::uint8_t* data, int length, PBuffer& out);

// Writes the stream of the data; nothing for a length below 1 or null data.
void RLECompress(const std::uint8_t* data, int length, PBuffer& out);
