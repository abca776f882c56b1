#include "framework/RenderingKit/PTextMarkup.h"

#include "framework/RenderingKit/PColorResolver.h"
#include "platform/PlatformIdentifier.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

PString p_escape_text_markup(PString const& text)
{
    char const* source = text.String();
    if (std::strchr(source, '[') == nullptr)
        return text;
    // Built in one std::string so that a long text with many brackets does
    // not reallocate the result once per bracket.
    std::string escaped;
    escaped.reserve(std::strlen(source) + 8);
    for (char const* c = source; *c != '\0'; c++) {
        escaped += *c;
        if (*c == '[')
            escaped += kTextMarkupEscape;
    }
    return PString(escaped);
}

namespace
{

// Sizes a text may ask for. The glyph cache copes with large glyphs, but a
// factor such as [*1000] would ask for a 12,000-point font (and a glyph image
// of hundreds of megabytes); no text of the interface needs more than a few
// times its font's size.
constexpr float kMaxMarkupSizeFactor = 8;
constexpr float kMaxMarkupFixedPoints = 256;
// An icon's width as a multiple of its height.
constexpr float kMaxMarkupIconScale = 16;

// The mark-up style flag of a letter in either case; 0 for other bytes.
std::uint8_t StyleFlag(char c)
{
    if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    switch (c) {
    case 'b':
        return 0x01;
    case 'i':
        return 0x02;
    case 'u':
        return 0x04;
    case 'm':
        return 0x08;
    case 'l':
        return 0x10;
    case 'n':
        return 0x20;
    case 'k':
        return 0x40;
    case 't':
        return 0x80;
    default:
        return 0;
    }
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The colour tags take their digits unchecked: a letter A to F counts 10 to
// 15, every other byte its code minus that of '0'.
std::uint32_t ColorDigits(const char* digits, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; i++) {
        const char c = digits[i];
        int digit = c - '0';
        if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            digit = p_hex_digit_value(c);
        value = value * 16u + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// A number as atof reads one (leading white space, a sign, a decimal or
// exponent form, "inf", "nan"); 0 when there is none, or when it lies beyond
// the range of a double. Independent of the locale.
double ReadNumber(const char* begin, const char* end)
{
    while (begin < end && (*begin == ' ' || (*begin >= '\t' && *begin <= '\r')))
        begin++;
    if (begin < end && *begin == '+' && (begin + 1 == end || begin[1] != '-'))
        begin++;
    double value = 0;
    const std::from_chars_result result = std::from_chars(begin, end, value);
    return result.ec == std::errc() ? value : 0;
}

float Clamp(double value, float low, float high, float forNaN)
{
    if (std::isnan(value))
        return forNaN;
    return static_cast<float>(std::clamp(value, double(low), double(high)));
}

} // namespace

int p_scan_text_markup_tag(const char* text, int length, int at, PTextMarkupTag* tag)
{
    if (text == nullptr || tag == nullptr || at < 0 || at >= length || text[at] != '[')
        return 0;
    const char* p = text + at;
    const int left = length - at;
    // The byte at offset i of the tag; 0 past the end of the text (a zero
    // byte ends the text as well).
    auto byteAt = [&](int i) -> char { return i < left ? p[i] : '\0'; };
    // The first `count` bytes lie inside the text.
    auto present = [&](int count) {
        if (count > left)
            return false;
        for (int i = 1; i < count; i++)
            if (p[i] == '\0')
                return false;
        return true;
    };
    // Offset of the ']' that closes a value field starting at `from`, or,
    // when the text ends first, the negated offset of its end: a value tag
    // left open takes the rest of the text with it.
    auto fieldEnd = [&](int from) {
        int i = from;
        for (; i < left && p[i] != '\0'; i++)
            if (p[i] == ']')
                return i;
        return -i;
    };
    // The tag's length in bytes for a field end found by fieldEnd.
    auto throughField = [](int end) { return end < 0 ? -end : end + 1; };
    auto fieldStop = [](int end) { return end < 0 ? -end : end; };
    // Reads hexadecimal digits from `from`; the handle names nothing when it
    // has more digits than 32 bits hold. Returns the offset after the digits
    // and an optional ']', or 0 without digits.
    auto handleTag = [&](int from) {
        int i = from;
        std::uint32_t value = 0;
        int significant = 0;
        while (i < left && p_hex_digit_value(p[i]) >= 0) {
            const int digit = p_hex_digit_value(p[i]);
            if (significant > 0 || digit != 0)
                significant++;
            value = value * 16u + static_cast<std::uint32_t>(digit);
            i++;
        }
        if (i == from)
            return 0;
        tag->handle = significant <= 8 ? value : 0;
        return byteAt(i) == ']' ? i + 1 : i;
    };

    *tag = PTextMarkupTag();
    const char c1 = byteAt(1);
    const char c2 = byteAt(2);

    if (c1 == '/') {
        if (byteAt(3) != ']')
            return 0;
        if (StyleFlag(c2) != 0) {
            tag->kind = PTextMarkupTag::kStyleOff;
            tag->styleFlag = StyleFlag(c2);
        } else if (c2 == 'c' || c2 == 'C') {
            tag->kind = PTextMarkupTag::kColorEnd;
        } else if (c2 == '*' || c2 == '=') {
            tag->kind = PTextMarkupTag::kSizeEnd;
        } else if (c2 == 'f') {
            tag->kind = PTextMarkupTag::kFontEnd;
        } else {
            return 0;
        }
        return 4;
    }

    if ((c1 == 'c' || c1 == 'C') && c2 == ':') {
        tag->kind = PTextMarkupTag::kColor;
        if (present(10) && p[9] == ']') {
            tag->color = 0xFF000000u | ColorDigits(p + 3, 6);
            return 10;
        }
        if (!present(12))
            return 0;
        const std::uint32_t value = ColorDigits(p + 3, 8);
        tag->color = value <= 0xFFFFFFu ? p_resolve_color(value) : value;
        return 12;
    }

    if ((c1 == 'f' || c1 == 'F') && c2 == ':') {
        const int end = fieldEnd(3);
        tag->kind = PTextMarkupTag::kFont;
        tag->name = p + 3;
        tag->nameLength = fieldStop(end) - 3;
        return throughField(end);
    }

    if (c1 == '*' || c1 == '=') {
        const int end = fieldEnd(2);
        tag->kind = PTextMarkupTag::kSize;
        const double number = ReadNumber(p + 2, p + fieldStop(end));
        if (c1 == '*')
            tag->factor = Clamp(number, 0, kMaxMarkupSizeFactor, 0);
        else
            tag->factor = -Clamp(number, 0, kMaxMarkupFixedPoints, 0);
        return throughField(end);
    }

    if (c1 == '\'') {
        if (!present(7) || p[6] != '\'')
            return 0;
        tag->kind = PTextMarkupTag::kIcon;
        tag->iconCode = std::uint32_t(std::uint8_t(p[2])) << 24 |
                        std::uint32_t(std::uint8_t(p[3])) << 16 |
                        std::uint32_t(std::uint8_t(p[4])) << 8 | std::uint32_t(std::uint8_t(p[5]));
        if (byteAt(7) == ']')
            return 8;
        if (byteAt(7) != ':')
            return 0;
        const int end = fieldEnd(8);
        tag->iconScale = Clamp(ReadNumber(p + 8, p + fieldStop(end)), 0, kMaxMarkupIconScale, 1);
        return throughField(end);
    }

    if ((c1 == 'd' || c1 == 'D') && IsDigit(c2)) {
        tag->kind = PTextMarkupTag::kTabStopDefinition;
        tag->tabStop = static_cast<std::uint8_t>(c2 - '0');
        if (byteAt(3) == ':') {
            // The value is read and has no effect on the layout.
            return throughField(fieldEnd(4));
        }
        // Cut off before its closing character, the definition ends the
        // text.
        return present(4) ? 4 : fieldStop(fieldEnd(3));
    }

    if ((c1 == 't' || c1 == 'T') && IsDigit(c2)) {
        if (!present(4))
            return 0;
        tag->kind = PTextMarkupTag::kMoveToTabStop;
        tag->tabStop = static_cast<std::uint8_t>(c2 - '0');
        return 4;
    }

    if (c1 == '0' && (c2 == 'x' || c2 == 'X')) {
        tag->kind = PTextMarkupTag::kImage;
        return handleTag(3);
    }

    if (c1 == 'u' && (c2 == 'i' || c2 == 'c')) {
        tag->kind = PTextMarkupTag::kElement;
        tag->alignment = c2 == 'i' ? -1.0f : 0.5f;
        const int end = handleTag(3);
        if (end > 0)
            return end;
        tag->handle = 0;
    }

    if (StyleFlag(c1) != 0 && c2 == ']') {
        *tag = PTextMarkupTag();
        tag->kind = PTextMarkupTag::kStyleOn;
        tag->styleFlag = StyleFlag(c1);
        return 3;
    }
    return 0;
}
