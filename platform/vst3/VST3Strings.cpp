/*
 * Converts text between UTF-8 and UTF-16 and copies UTF-8 into fixed-size buffers. Both converters
 * work one code point at a time and turn malformed input into U+FFFD instead of failing. The
 * functions that fill a buffer count capacity in output units including the terminator, and return
 * the length without it. A null or zero-capacity output gives 0 and is left untouched, while a
 * null source gives an empty string.
 */
#include "platform/vst3/VST3Strings.h"

#include <cstring>

namespace vst3
{

namespace
{

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `text`, never reading past the terminator.
// Malformed sequences (stray continuation bytes, overlong forms, surrogates,
// values above U+10FFFF, truncated sequences) yield U+FFFD and consume one
// byte, so decoding always moves forward.
char32_t DecodeUTF8(unsigned char const*& text)
{
    unsigned char const lead = *text;
    if (lead < 0x80) {
        ++text;
        return lead;
    }
    int length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // The high bits of the lead byte give the sequence length. The minimum is the smallest value
    // that needs that length, so C0 80, which decodes to 0, is later rejected as overlong.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++text;
        return kReplacement;
    }
    for (int i = 1; i < length; ++i) {
        unsigned char const next = text[i]; // the terminator stops this: it is no continuation
        if ((next & 0xC0) != 0x80) {
            ++text;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++text;
        return kReplacement;
    }
    text += length;
    return value;
}

// Returns the byte count, 1 to 4, and adds no terminator. The caller provides room for four bytes
// and replaces surrogates beforehand, as they are not checked here.
int EncodeUTF8(char32_t c, char* out)
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

} // namespace

int p_utf8_to_utf16(char const* utf8, char16* out, int capacity)
{
    if (out == nullptr || capacity < 1)
        return 0;
    int written = 0;
    if (utf8 != nullptr) {
        auto const* text = reinterpret_cast<unsigned char const*>(utf8);
        while (*text != 0) {
            char32_t const c = DecodeUTF8(text);
            if (c >= 0x10000) {
                // One unit stays reserved for the terminator, and a pair is written whole or not
                // at all.
                if (written + 2 > capacity - 1)
                    break;
                // U+1F600 leaves 0xF600, which splits into D83D and DE00.
                char32_t const v = c - 0x10000;
                out[written++] = static_cast<char16>(0xD800 + (v >> 10));
                out[written++] = static_cast<char16>(0xDC00 + (v & 0x3FF));
            } else {
                if (written + 1 > capacity - 1)
                    break;
                out[written++] = static_cast<char16>(c);
            }
        }
    }
    out[written] = 0;
    return written;
}

int p_utf16_length(char16 const* utf16, int maxUnits)
{
    if (utf16 == nullptr)
        return 0;
    int length = 0;
    // The bound is tested before the read, so an array filled to maxUnits needs no terminator.
    while (length < maxUnits && utf16[length] != 0)
        ++length;
    return length;
}

int p_utf16_to_utf8(char16 const* utf16, int maxUnits, char* out, int capacity)
{
    if (out == nullptr || capacity < 1)
        return 0;
    int const length = p_utf16_length(utf16, maxUnits);
    int written = 0;
    for (int i = 0; i < length;) {
        char32_t c = utf16[i++];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i < length && utf16[i] >= 0xDC00 && utf16[i] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i] - 0xDC00);
                ++i;
            } else {
                // The unit after an unpaired high surrogate is not consumed; the next pass decodes
                // it by itself.
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        char encoded[4];
        int const n = EncodeUTF8(c, encoded);
        // Encoding into a temporary first gives the size, so a character that does not fit is left
        // out entirely.
        if (written + n > capacity - 1)
            break;
        std::memcpy(out + written, encoded, static_cast<std::size_t>(n));
        written += n;
    }
    out[written] = 0;
    return written;
}

int p_copy_string8(char const* text, char8* out, int capacity)
{
    if (out == nullptr || capacity < 1)
        return 0;
    int length = 0;
    if (text != nullptr) {
        while (length < capacity - 1 && text[length] != 0)
            ++length;
        // When the cut falls inside a UTF-8 sequence, drop that sequence.
        if (text[length] != 0) {
            // Here text[length] is the first byte left out. With C3 A9 and capacity 2, length
            // steps back from 1 to 0, dropping the lone C3.
            while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
                --length;
        }
        std::memcpy(out, text, static_cast<std::size_t>(length));
    }
    // Since length is at most capacity - 1, this always writes the terminator, and it clears the
    // rest of the buffer too.
    std::memset(out + length, 0, static_cast<std::size_t>(capacity - length));
    return length;
}

} // namespace vst3
