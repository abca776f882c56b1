#include "framework/RenderingKit/PUnicodeText.h"

namespace
{

// Length of the sequence a lead byte starts and the range its second byte
// must lie in (which rules out overlong forms, surrogates and code points
// above U+10FFFF); 0 for bytes that cannot start a sequence.
struct LeadInfo {
    std::int32_t length;
    unsigned char low;
    unsigned char high;
};

LeadInfo Lead(unsigned char c)
{
    if (c < 0x80)
        return {1, 0, 0};
    if (c >= 0xC2 && c <= 0xDF)
        return {2, 0x80, 0xBF};
    if (c == 0xE0)
        return {3, 0xA0, 0xBF};
    if (c == 0xED)
        return {3, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF)
        return {3, 0x80, 0xBF};
    if (c == 0xF0)
        return {4, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3)
        return {4, 0x80, 0xBF};
    if (c == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

} // namespace

std::uint32_t GetNextUnicodeChar(const char** text, std::int32_t* length)
{
    if (!text || !*text || !length || *length <= 0)
        return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(*text);
    if (bytes[0] == 0)
        return 0;
    LeadInfo lead = Lead(bytes[0]);
    std::int32_t used = 1;
    std::uint32_t c = kReplacementChar;
    if (lead.length == 1) {
        c = bytes[0];
    } else if (lead.length > 1) {
        // The maximal valid prefix of a bad sequence becomes one replacement;
        // the byte that broke it starts the next character.
        std::uint32_t value = bytes[0] & (0xFFu >> (lead.length + 1));
        std::int32_t i = 1;
        for (; i < lead.length && i < *length; ++i) {
            unsigned char next = bytes[i];
            unsigned char low = i == 1 ? lead.low : 0x80;
            unsigned char high = i == 1 ? lead.high : 0xBF;
            if (next < low || next > high)
                break;
            value = (value << 6) | (next & 0x3Fu);
        }
        used = i;
        if (i == lead.length)
            c = value;
    }
    *text += used;
    *length -= used;
    return c;
}

std::uint32_t GetNextUnicodeChar(const char** text)
{
    // A sequence is at most 4 bytes and decoding stops at the zero byte.
    std::int32_t length = 4;
    return GetNextUnicodeChar(text, &length);
}

std::int32_t UTF8_strlen(const char* text, std::int32_t length)
{
    if (!text)
        return 0;
    std::int32_t left = length < 0 ? INT32_MAX : length;
    std::int32_t count = 0;
    while (GetNextUnicodeChar(&text, &left) != 0)
        ++count;
    return count;
}

bool UTF8_is_well_formed(const char* text, std::int32_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::int32_t at = 0; at < length;) {
        const LeadInfo lead = Lead(bytes[at]);
        if (lead.length == 0 || length - at < lead.length)
            return false;
        for (std::int32_t i = 1; i < lead.length; ++i) {
            const unsigned char next = bytes[at + i];
            if (next < (i == 1 ? lead.low : 0x80) || next > (i == 1 ? lead.high : 0xBF))
                return false;
        }
        at += lead.length;
    }
    return true;
}

PString p_text_cut_for_display(const PString& text, std::int32_t mostBytes)
{
    const std::int32_t length = text.Length();
    if (length <= mostBytes)
        return text;
    // Whole characters as the decoder reads them, up to the limit.
    const char* const start = text.String();
    const char* at = start;
    std::int32_t left = length;
    std::int32_t kept = 0;
    while (GetNextUnicodeChar(&at, &left) != 0 && at - start <= mostBytes)
        kept = static_cast<std::int32_t>(at - start);
    PString shown(start, kept);
    shown += "...";
    return shown;
}
