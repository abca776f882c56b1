#pragma once

// Text conversions for the fixed-size strings of the VST3 interface: UTF-8
// (ours) to UTF-16 String128 and back, and 8-bit fields of the class-info
// structures. Every conversion is bounded by the destination's capacity,
// always leaves it zero-terminated (for a capacity of 1 or more), never
// splits a code point and turns malformed input into U+FFFD. Any thread; no
// allocation.

#include "platform/vst3/VST3Interfaces.h"

namespace vst3
{

// Writes `utf8` (null reads as empty) into `out`, a buffer of `capacity`
// UTF-16 units including the terminator. Returns the units written, without
// the terminator; 0 and nothing written when capacity is below 1.
int p_utf8_to_utf16(char const* utf8, char16* out, int capacity);

inline int p_utf8_to_string128(char const* utf8, String128 out)
{
    return p_utf8_to_utf16(utf8, out, 128);
}

// Reads `utf16` up to its terminator or `maxUnits` units, whichever comes
// first (null reads as empty), and writes it as UTF-8 into `out`, a buffer of
// `capacity` bytes including the terminator. Returns the bytes written,
// without the terminator.
int p_utf16_to_utf8(char16 const* utf16, int maxUnits, char* out, int capacity);

// Copies `text` (UTF-8, null reads as empty) into the 8-bit field `out` of
// `capacity` bytes, cut at a code point boundary, and zero-fills the rest.
// Returns the bytes copied.
int p_copy_string8(char const* text, char8* out, int capacity);

// Units before the terminator, at most maxUnits.
int p_utf16_length(char16 const* utf16, int maxUnits);

} // namespace vst3
