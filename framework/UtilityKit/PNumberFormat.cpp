#include "framework/UtilityKit/PNumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace
{

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// --- bounded output ------------------------------------------------------

// Writes into the caller's buffer, never past its size; remembers whether
// anything was cut, and how long the whole text would have been.
class TextSink
{
public:
    TextSink(char* out, std::size_t size) : fOut(out), fSize(size) { fOut[0] = '\0'; }

    void Append(char const* text, std::size_t length)
    {
        fFullLength += length;
        std::size_t const room = fSize - 1 - fLength;
        if (length > room) {
            length = room;
            fClipped = true;
        }
        std::memcpy(fOut + fLength, text, length);
        fLength += length;
    }
    void Append(std::string_view text) { Append(text.data(), text.size()); }
    void AppendRepeated(char c, std::size_t count)
    {
        fFullLength += count;
        std::size_t const room = fSize - 1 - fLength;
        if (count > room) {
            count = room;
            fClipped = true;
        }
        std::memset(fOut + fLength, c, count);
        fLength += count;
    }
    void Clear()
    {
        fLength = 0;
        fFullLength = 0;
        fClipped = false;
        fOut[0] = '\0';
    }
    std::size_t FullLength() const { return fFullLength; }
    // Terminates the text; a clipped text loses a UTF-8 character it cut.
    int Finish()
    {
        if (fClipped)
            DropPartialCharacter();
        fOut[fLength] = '\0';
        return fClipped ? kNumberFormatClipped : kNumberFormatOK;
    }

private:
    void DropPartialCharacter()
    {
        std::size_t start = fLength;
        while (start > 0 && (static_cast<unsigned char>(fOut[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start == 0)
            return;
        auto const lead = static_cast<unsigned char>(fOut[start - 1]);
        std::size_t const expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (fLength - (start - 1) < expected)
            fLength = start - 1;
    }

    char* fOut;
    std::size_t fSize;
    std::size_t fLength = 0;
    std::size_t fFullLength = 0;
    bool fClipped = false;
};

// --- the format parser ---------------------------------------------------

// One conversion, taken apart.
struct Conversion {
    bool left = false;      // '-'
    bool plus = false;      // '+'
    bool space = false;     // ' '
    bool alternate = false; // '#'
    bool zeros = false;     // '0'
    int width = 0;
    int precision = -1; // none
    int longs = 0;      // 'l' modifiers
    char type = 0;
};

// Reads the digits of a width or precision. More than `maxDigits` (when
// above 0) refuse the format; the count never exceeds kNumberFormatMaxCount,
// so no format can ask for more than a label's worth of padding.
bool ReadCount(char const* format, std::size_t& i, int maxDigits, int& count)
{
    count = 0;
    for (int digits = 0; IsDigit(format[i]); ++i) {
        if (maxDigits > 0 && ++digits > maxDigits)
            return false;
        count = std::min(count * 10 + (format[i] - '0'), kNumberFormatMaxCount);
    }
    return true;
}

// Reads the conversion after a '%' (`i` at the byte after it, and past the
// conversion on return). False for anything the rules do not allow.
bool ReadConversion(char const* format, std::size_t& i, PNumberFormatRules const& rules,
                    Conversion& conversion)
{
    for (;; ++i) {
        char const c = format[i];
        if (c == '-')
            conversion.left = true;
        else if (c == '+')
            conversion.plus = true;
        else if (c == ' ')
            conversion.space = true;
        else if (c == '0')
            conversion.zeros = true;
        else if (c == '#' && rules.alternateFlag)
            conversion.alternate = true;
        else
            break;
    }
    if (!ReadCount(format, i, rules.countDigits, conversion.width))
        return false;
    if (format[i] == '.') {
        ++i;
        if (!ReadCount(format, i, rules.countDigits, conversion.precision))
            return false;
    }
    while (format[i] == 'l' && conversion.longs < 2) {
        ++conversion.longs;
        ++i;
    }
    char const type = format[i];
    if (type == '\0')
        return false;
    ++i;
    conversion.type = type;
    if (std::strchr("diuxXo", type) != nullptr)
        return true;
    if (std::strchr("fFeEgG", type) != nullptr)
        return conversion.longs <= 1;
    if (type == 'a' || type == 'A')
        return rules.hexFloats && conversion.longs <= 1;
    if (type == 's')
        return conversion.longs == 0 && !conversion.plus && !conversion.space &&
               !conversion.zeros && !conversion.alternate;
    return false;
}

// --- conversions ---------------------------------------------------------

char const* SignOf(Conversion const& conversion, bool negative)
{
    if (negative)
        return "-";
    if (conversion.plus)
        return "+";
    return conversion.space ? " " : "";
}

// Sign, prefix, `leadingZeros` zeros and the body, padded to the field
// width the way printf pads: zero padding goes between prefix and digits.
void AppendPadded(TextSink& sink, Conversion const& conversion, char const* sign,
                  char const* prefix, std::size_t leadingZeros, std::string_view body,
                  bool zeroPadding)
{
    std::size_t const length = std::strlen(sign) + std::strlen(prefix) + leadingZeros + body.size();
    auto const width = static_cast<std::size_t>(conversion.width);
    std::size_t const fill = width > length ? width - length : 0;
    if (!conversion.left && !zeroPadding)
        sink.AppendRepeated(' ', fill);
    sink.Append(std::string_view(sign));
    sink.Append(std::string_view(prefix));
    if (!conversion.left && zeroPadding)
        sink.AppendRepeated('0', fill);
    sink.AppendRepeated('0', leadingZeros);
    sink.Append(body);
    if (conversion.left)
        sink.AppendRepeated(' ', fill);
}

// Truncated toward zero and held within the type, so that a huge or NaN
// value cannot make the conversion undefined.
template <class T> T Truncated(double value)
{
    if (std::isnan(value))
        return 0;
    double const whole = std::trunc(value);
    if (whole <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (whole >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(whole);
}

void AppendInteger(TextSink& sink, Conversion const& conversion, bool wideIntegers, double number)
{
    int const longs = wideIntegers ? conversion.longs : 0;
    long long const whole = longs == 0   ? Truncated<int>(number)
                            : longs == 1 ? Truncated<long>(number)
                                         : Truncated<long long>(number);
    char const type = conversion.type;
    bool const isSigned = type == 'd' || type == 'i';
    bool const negative = isSigned && whole < 0;
    unsigned long long magnitude = 0;
    if (isSigned)
        magnitude = negative ? 0ull - static_cast<unsigned long long>(whole)
                             : static_cast<unsigned long long>(whole);
    else // the bits of the value at the argument's width
        magnitude = longs == 0   ? static_cast<unsigned>(whole)
                    : longs == 1 ? static_cast<unsigned long>(whole)
                                 : static_cast<unsigned long long>(whole);
    unsigned const base = type == 'o' ? 8 : (type == 'x' || type == 'X') ? 16 : 10;
    char const* const digits = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";

    char body[24]; // 22 octal digits of 64 bits
    std::size_t count = 0;
    for (unsigned long long rest = magnitude; rest != 0; rest /= base)
        body[count++] = digits[rest % base];
    std::reverse(body, body + count);
    // The precision is the least count of digits; precision 0 shows nothing
    // for 0.
    std::size_t const least =
        conversion.precision < 0 ? 1 : static_cast<std::size_t>(conversion.precision);
    std::size_t zeros = least > count ? least - count : 0;
    char const* prefix = "";
    if (conversion.alternate) {
        // Octal starts with a 0 (the digits never do); hex other than 0
        // gets its prefix.
        if (base == 8 && zeros == 0)
            zeros = 1;
        else if (base == 16 && magnitude != 0)
            prefix = type == 'X' ? "0X" : "0x";
    }
    AppendPadded(sink, conversion, isSigned ? SignOf(conversion, negative) : "", prefix, zeros,
                 std::string_view(body, count), conversion.zeros && conversion.precision < 0);
}

// The longest body: the 309 integer digits of the largest double, a point,
// kNumberFormatMaxCount decimals and an exponent, with room to spare for an
// inserted point.
constexpr std::size_t kBodySize = kNumberFormatMaxCount + 512;
constexpr std::size_t kInsertRoom = 16;

// The decimal point printf writes in the process locale, asked of printf
// itself through a literal format; '.' when its answer makes no sense.
std::string_view LocaleDecimalPoint(char (&buffer)[16])
{
    int const length = std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
    if (length < 3 || static_cast<std::size_t>(length) >= sizeof buffer || buffer[0] != '0' ||
        buffer[length - 1] != '5')
        return ".";
    return std::string_view(buffer + 1, static_cast<std::size_t>(length) - 2);
}

// Replaces the byte at `at` of a body of `length` by `text`; false when the
// buffer of `size` bytes has no room.
bool ReplaceByte(char* body, std::size_t& length, std::size_t size, std::size_t at,
                 std::string_view text)
{
    if (length - 1 + text.size() > size)
        return false;
    std::memmove(body + at + text.size(), body + at + 1, length - at - 1);
    std::memcpy(body + at, text.data(), text.size());
    length = length - 1 + text.size();
    return true;
}

// The digits of %#g: printf's choice between fixed and scientific for P
// significant digits, keeping trailing zeros (to_chars drops them).
std::to_chars_result AlternateGeneral(char* first, char* last, double magnitude, int precision)
{
    int const significant = precision < 0 ? 6 : std::max(precision, 1);
    std::to_chars_result const scientific =
        std::to_chars(first, last, magnitude, std::chars_format::scientific, significant - 1);
    if (scientific.ec != std::errc())
        return scientific;
    char const* e = std::find(first, scientific.ptr, 'e');
    if (e == scientific.ptr)
        return scientific;
    int exponent = 0;
    std::from_chars(e + 2, scientific.ptr, exponent);
    if (e[1] == '-')
        exponent = -exponent;
    if (exponent < -4 || exponent >= significant)
        return scientific;
    return std::to_chars(first, last, magnitude, std::chars_format::fixed,
                         significant - 1 - exponent);
}

// The digits of the magnitude come from to_chars, which writes what printf
// writes in the C locale; sign, prefix and padding are added here.
bool AppendFloating(TextSink& sink, Conversion const& conversion, PNumberFormatRules const& rules,
                    double number)
{
    char const type = conversion.type;
    bool const hex = type == 'a' || type == 'A';
    bool const finite = std::isfinite(number);
    double const magnitude = std::fabs(number);
    char body[kBodySize];
    char* const last = body + kBodySize - kInsertRoom;
    std::to_chars_result result;
    if (hex) {
        // No precision: as many digits as the value needs, as printf writes.
        result = conversion.precision < 0
                     ? std::to_chars(body, last, magnitude, std::chars_format::hex)
                     : std::to_chars(body, last, magnitude, std::chars_format::hex,
                                     conversion.precision);
    } else if ((type == 'g' || type == 'G') && conversion.alternate && finite) {
        result = AlternateGeneral(body, last, magnitude, conversion.precision);
    } else {
        std::chars_format const style = (type == 'e' || type == 'E') ? std::chars_format::scientific
                                        : (type == 'g' || type == 'G') ? std::chars_format::general
                                                                       : std::chars_format::fixed;
        result = std::to_chars(body, last, magnitude, style,
                               conversion.precision < 0 ? 6 : conversion.precision);
    }
    if (result.ec != std::errc())
        return false;
    auto length = static_cast<std::size_t>(result.ptr - body);

    if (finite) {
        char* point = std::find(body, body + length, '.');
        if (point == body + length && conversion.alternate) {
            // '#': the point shows even without decimals, before any exponent.
            point = std::find(body, body + length, hex ? 'p' : 'e');
            std::memmove(point + 1, point, static_cast<std::size_t>(body + length - point));
            *point = '.';
            ++length;
        }
        if (rules.localeDecimalPoint && point != body + length) {
            char buffer[16];
            std::string_view const localePoint = LocaleDecimalPoint(buffer);
            if (localePoint != "." &&
                !ReplaceByte(body, length, sizeof body, static_cast<std::size_t>(point - body),
                             localePoint))
                return false;
        }
    }
    if (type == 'E' || type == 'F' || type == 'G' || type == 'A') {
        for (std::size_t i = 0; i < length; ++i)
            body[i] =
                body[i] >= 'a' && body[i] <= 'z' ? static_cast<char>(body[i] - 'a' + 'A') : body[i];
    }
    char const* prefix = hex && finite ? (type == 'A' ? "0X" : "0x") : "";
    // Infinities and NaN are padded with blanks, never zeros.
    AppendPadded(sink, conversion, SignOf(conversion, std::signbit(number)), prefix, 0,
                 std::string_view(body, length), conversion.zeros && finite);
    return true;
}

void AppendText(TextSink& sink, Conversion const& conversion, char const* text)
{
    std::size_t length = std::strlen(text);
    if (conversion.precision >= 0 && length > static_cast<std::size_t>(conversion.precision))
        length = static_cast<std::size_t>(conversion.precision);
    AppendPadded(sink, conversion, "", "", 0, std::string_view(text, length), false);
}

// Writes the format with its conversions filled from the arguments in
// order; literal text passes through, "%%" as one '%'. False when the
// format holds more conversions than there are arguments, a conversion the
// rules refuse, or one of the other family than its argument.
bool FormatArguments(TextSink& sink, char const* format, PFormatArgument const* arguments,
                     int count, PNumberFormatRules const& rules)
{
    int used = 0;
    std::size_t i = 0;
    while (format[i] != '\0') {
        std::size_t const start = i;
        while (format[i] != '\0' && format[i] != '%')
            ++i;
        sink.Append(format + start, i - start);
        if (format[i] == '\0')
            break;
        ++i;
        if (format[i] == '%') {
            sink.Append("%", 1);
            ++i;
            continue;
        }
        Conversion conversion;
        if (!ReadConversion(format, i, rules, conversion) || used == count)
            return false;
        PFormatArgument const& argument = arguments[used++];
        bool const wantsText = conversion.type == 's';
        if (wantsText != (argument.text != nullptr))
            return false;
        if (wantsText)
            AppendText(sink, conversion, argument.text);
        else if (std::strchr("diuxXo", conversion.type) != nullptr)
            AppendInteger(sink, conversion, rules.wideIntegers, argument.number);
        else if (!AppendFloating(sink, conversion, rules, argument.number))
            return false;
    }
    return true;
}

} // namespace

int p_format_numbers(char* out, std::size_t outSize, char const* format,
                     PFormatArgument const* arguments, int count, PNumberFormatRules const& rules,
                     std::size_t* fullLength)
{
    if (fullLength != nullptr)
        *fullLength = 0;
    if (out == nullptr || outSize == 0)
        return kNumberFormatBadArguments;
    TextSink sink(out, outSize);
    if (count < 0 || (count > 0 && arguments == nullptr))
        return kNumberFormatBadArguments;
    if (format == nullptr || !FormatArguments(sink, format, arguments, count, rules)) {
        sink.Clear();
        return kNumberFormatRefused;
    }
    if (fullLength != nullptr)
        *fullLength = sink.FullLength();
    return sink.Finish();
}
