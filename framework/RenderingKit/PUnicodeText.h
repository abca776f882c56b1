#pragma once

#include "framework/UtilityKit/PString.h"

#include <cstdint>

// UTF-8 decoding for text drawing and measuring. Every malformed byte or
// sequence (a stray continuation byte, 0xC0, 0xC1, 0xF5-0xFF, a missing or
// bad continuation byte, an overlong form, a surrogate, a code point above
// U+10FFFF, a sequence cut short by the end of the length or by a zero byte)
// decodes to one kReplacementChar; nothing past length bytes is read.
constexpr std::uint32_t kReplacementChar = 0xFFFD;

// Decodes the code point at *text, advances *text past it and lowers
// *length by the bytes used. Returns 0 (and leaves both alone) at the end:
// when *length is 0 or less or *text points at a zero byte.
std::uint32_t GetNextUnicodeChar(const char** text, std::int32_t* length);
// The same for a C string: decodes up to its zero byte.
std::uint32_t GetNextUnicodeChar(const char** text);

// The count of code points in the first length bytes (up to a zero byte);
// a length below 0 means up to the zero byte.
std::int32_t UTF8_strlen(const char* text, std::int32_t length = -1);

// True when the first length bytes are whole, well-formed sequences (a zero
// byte counts as one character): none of them decodes to kReplacementChar
// for being malformed.
bool UTF8_is_well_formed(const char* text, std::int32_t length);

// A text from outside (a file, a shared preset) as it is shown where its
// length would otherwise set the cost of laying it out: at most mostBytes
// bytes of it, cut between characters, followed by "..." when it was
// longer. A text that fits comes back unchanged.
PString p_text_cut_for_display(const PString& text, std::int32_t mostBytes);
