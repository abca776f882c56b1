#include "ui/widgets/UIValueText.h"

#include "framework/UtilityKit/PNumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace
{

// --- note names ------------------------------------------------------------

struct NoteName {
    char text[5]; // "C#-1" and the terminator
};

constexpr const char* kSharps[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                     "F#", "G",  "G#", "A",  "A#", "B"};
constexpr const char* kFlats[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                    "Gb", "G",  "Ab", "A",  "Bb", "B"};

constexpr std::array<NoteName, 128> MakeNoteNames(const char* const (&pitches)[12])
{
    std::array<NoteName, 128> names{};
    for (int n = 0; n < 128; ++n) {
        char* out = names[static_cast<std::size_t>(n)].text;
        int i = 0;
        for (const char* p = pitches[n % 12]; *p != '\0'; ++p)
            out[i++] = *p;
        // Octaves run from -1 to 9: one digit.
        int octave = n / 12 - 1;
        if (octave < 0) {
            out[i++] = '-';
            octave = -octave;
        }
        out[i++] = static_cast<char>('0' + octave);
        out[i] = '\0';
    }
    return names;
}

constexpr std::array<const char*, 128> PointersTo(const std::array<NoteName, 128>& names)
{
    std::array<const char*, 128> pointers{};
    for (std::size_t n = 0; n < names.size(); ++n)
        pointers[n] = names[n].text;
    return pointers;
}

constexpr std::array<NoteName, 128> kSharpNames = MakeNoteNames(kSharps);
constexpr std::array<NoteName, 128> kFlatNames = MakeNoteNames(kFlats);

} // namespace

// Constant-initialised, so other static initialisers may use them.
constexpr std::array<const char*, 128> MIDINoteToString = PointersTo(kSharpNames);
constexpr std::array<const char*, 128> MIDINoteToStringb = PointersTo(kFlatNames);

namespace
{

// --- numbers ---------------------------------------------------------------

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The integer part: truncated toward zero; NaN gives 0 and values beyond 32
// bits saturate, where a plain cast would be undefined.
std::int32_t IntegerPart(double value)
{
    if (std::isnan(value))
        return 0;
    const double whole = std::trunc(value);
    if (whole <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (whole >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(whole);
}

// The integer part wrapped to 16 bits, as the eighths and quarters codes
// read a value.
std::int16_t ShortIntegerPart(float value)
{
    return static_cast<std::int16_t>(IntegerPart(value));
}

// A result for a float: NaN reads as 0, and values beyond the float range
// are held at its ends.
float ToFloat(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double kLargest = std::numeric_limits<float>::max();
    return static_cast<float>(value < -kLargest ? -kLargest : value > kLargest ? kLargest : value);
}

const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    return p;
}

// An unsigned decimal number at `p` (digits with a fraction and an
// exponent), in the C locale; `end` is set past it. False when none starts
// there or it is not finite ("inf", "nan" and overflow are no numbers).
bool ReadUnsigned(const char* p, double& value, const char*& end)
{
    if (!IsDigit(*p) && !(*p == '.' && IsDigit(p[1])))
        return false;
    const std::from_chars_result result =
        std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value))
        return false;
    end = result.ptr;
    return true;
}

// Reads an optional sign at `p`; returns -1 or 1.
double ReadSign(const char*& p)
{
    if (*p == '-' || *p == '+')
        return *p++ == '-' ? -1 : 1;
    return 1;
}

// The number at the start of the text as atof reads one, but in the C
// locale; 0 when there is none.
double ReadNumber(const char* text)
{
    const char* p = SkipBlanks(text);
    const double sign = ReadSign(p);
    double value = 0;
    const char* end = nullptr;
    return ReadUnsigned(p, value, end) ? sign * value : 0;
}

// A fraction "a/b" at `p` with b above 0; `end` past it.
bool ReadFraction(const char* p, double& value, const char*& end)
{
    double numerator = 0, denominator = 0;
    const char* q = nullptr;
    if (!ReadUnsigned(p, numerator, q) || *q != '/')
        return false;
    if (!ReadUnsigned(q + 1, denominator, q) || !(denominator > 0))
        return false;
    value = numerator / denominator;
    end = q;
    return true;
}

// Beats as the eighths text writes them: a whole number, a fraction after a
// blank, or both ("3 1/2", " 1/8", "-1 1/2", also "2.5"), one sign in front.
double ReadBeats(const char* text)
{
    const char* p = SkipBlanks(text);
    const double sign = ReadSign(p);
    double beats = 0;
    const char* end = nullptr;
    if (ReadFraction(p, beats, end))
        return sign * beats;
    if (!ReadUnsigned(p, beats, end))
        return 0;
    const char* next = SkipBlanks(end);
    double fraction = 0;
    if (next != end && ReadFraction(next, fraction, end))
        beats += fraction;
    return sign * beats;
}

// Sixteenths or thirty-seconds as written ("5/16", "-3/32"), in the units
// of those codes (1024 a whole); a bare number counts `unit`s.
double ReadSubdivision(const char* text, double unit)
{
    const char* p = SkipBlanks(text);
    const double sign = ReadSign(p);
    double value = 0;
    const char* end = nullptr;
    if (ReadFraction(p, value, end))
        return sign * value * 1024;
    if (ReadUnsigned(p, value, end))
        return sign * value * unit;
    return 0;
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view text, const char* name)
{
    std::size_t i = 0;
    for (; i < text.size() && name[i] != '\0'; ++i) {
        if (LowerAscii(text[i]) != LowerAscii(name[i]))
            return false;
    }
    return i == text.size() && name[i] == '\0';
}

bool ContainsIgnoringCase(const char* text, const char* word)
{
    for (const char* p = text; *p != '\0'; ++p) {
        std::size_t i = 0;
        while (word[i] != '\0' && LowerAscii(p[i]) == LowerAscii(word[i]))
            ++i;
        if (word[i] == '\0')
            return true;
    }
    return false;
}

// The note whose name (either spelling, any case) the text is, blanks
// around it ignored; 0 for none.
double NoteForText(const char* text)
{
    const char* begin = SkipBlanks(text);
    const char* end = begin + std::strlen(begin);
    while (end > begin && (end[-1] == ' ' || (end[-1] >= '\t' && end[-1] <= '\r')))
        --end;
    const std::string_view name(begin, static_cast<std::size_t>(end - begin));
    for (std::size_t n = 0; n < MIDINoteToString.size(); ++n) {
        if (EqualsIgnoringCase(name, MIDINoteToString[n]) ||
            EqualsIgnoringCase(name, MIDINoteToStringb[n]))
            return static_cast<double>(n);
    }
    return 0;
}

// --- the format --------------------------------------------------------------

using Argument = PFormatArgument;

Argument Number(double number)
{
    return PFormatArgument::Number(number);
}

Argument Text(const char* text)
{
    return PFormatArgument::Text(text);
}

// The private copy of a format in which a code is rewritten. Holds a format
// of at most kValueTextMaxFormat bytes, grown by the rewrites (at most two
// bytes: "%4B" becomes "%.2f" twice in a pair).
class WorkingFormat
{
public:
    bool Load(const char* format)
    {
        // Never read further than one byte past the longest format.
        std::size_t length = 0;
        while (length <= kValueTextMaxFormat && format[length] != '\0')
            ++length;
        if (length > kValueTextMaxFormat)
            return false;
        std::memcpy(fText, format, length + 1);
        return true;
    }
    bool Contains(const char* code) const { return std::strstr(fText, code) != nullptr; }
    // Replaces the first occurrence of `code`, when there is one.
    bool ReplaceFirst(const char* code, const char* replacement)
    {
        char* at = std::strstr(fText, code);
        if (at == nullptr)
            return true;
        const std::size_t codeLength = std::strlen(code);
        const std::size_t replacementLength = std::strlen(replacement);
        const std::size_t tail = std::strlen(at + codeLength);
        if (static_cast<std::size_t>(at - fText) + replacementLength + tail >= sizeof fText)
            return false;
        std::memmove(at + replacementLength, at + codeLength, tail + 1);
        std::memcpy(at, replacement, replacementLength);
        return true;
    }
    const char* Text() const { return fText; }

private:
    char fText[kValueTextMaxFormat + 1 + 8];
};

// The codes of a single value, in the order they are looked for: the first
// one present anywhere in the format decides.
enum class Code {
    kNote,
    kEighths,
    kEighthsNoWord,
    kSixteenths,
    kThirtySeconds,
    kSignedSixteenths,
    kSignedThirtySeconds,
    kQuarters,
    kPercent,
    kPercentOneDecimal,
    kReversedPercent,
    kRounded,
    kDecibels,
    kNone,
};

struct CodeRule {
    const char* code;
    const char* replacement;
    Code kind;
};

constexpr CodeRule kSingleRules[] = {
    {"%s", "%s", Code::kNote},
    {"%8s", "%s", Code::kEighths},
    {"%8S", "%s", Code::kEighthsNoWord},
    {"%16S", "%d/16", Code::kSixteenths},
    {"%32S", "%d/32", Code::kThirtySeconds},
    {"%+16S", "%+d/16", Code::kSignedSixteenths},
    {"%+32S", "%+d/32", Code::kSignedThirtySeconds},
    {"%4B", "%.2f", Code::kQuarters},
    {"%0F", "%.0f", Code::kPercent},
    {"%1F", "%.1f", Code::kPercentOneDecimal},
    {"%0R", "%.0f", Code::kReversedPercent},
    {"%.0f", "%.0f", Code::kRounded},
    {"%0dB", "%.1f", Code::kDecibels},
};

// A pair knows fewer codes; the first two occurrences are rewritten.
constexpr CodeRule kPairRules[] = {
    {"%s", "%s", Code::kNote},           {"%8s", "%s", Code::kEighths},
    {"%8S", "%s", Code::kEighthsNoWord}, {"%4B", "%.2f", Code::kQuarters},
    {"%0F", "%.0f", Code::kPercent},
};

// The decibel code's text at or below -60 dB: a minus sign and U+221E.
constexpr const char* kMinusInfinity = "-\xE2\x88\x9E";
constexpr float kMinusInfinityDb = -60;

// The argument a code gives a value; `second` picks the second eighths
// buffer, so that both texts of a pair exist at once.
Argument ArgumentFor(Code kind, float value, bool second)
{
    switch (kind) {
    case Code::kNote:
        return Text(MIDINoteToString[static_cast<std::size_t>(IntegerPart(value) & 127)]);
    case Code::kEighths:
    case Code::kEighthsNoWord: {
        const bool word = kind == Code::kEighths;
        const int eighths = ShortIntegerPart(value);
        return Text(second ? ConvertEightsBeatsToString2(eighths, word)
                           : ConvertEightsBeatsToString(eighths, word));
    }
    case Code::kSixteenths:
    case Code::kSignedSixteenths:
        return Number(IntegerPart(value) >> 6);
    case Code::kThirtySeconds:
    case Code::kSignedThirtySeconds:
        return Number(IntegerPart(value) >> 5);
    case Code::kQuarters:
        return Number(ShortIntegerPart(value) * 0.25);
    // The products are formed in single precision, as the texts always were.
    case Code::kPercent:
    case Code::kPercentOneDecimal:
        return Number(value * 100.0f);
    case Code::kReversedPercent:
        return Number((1.0f - value) * 100.0f);
    case Code::kRounded:
        return Number(std::floor(value + 0.5f));
    case Code::kDecibels:
    case Code::kNone:
        break;
    }
    return Number(value);
}

// The common end of both render functions: the format is the working copy
// with its codes rewritten. The narrowest rules: no '#', no %a, widths and
// precisions of at most two digits, every integer conversion an int.
int Render(char* out, std::size_t outSize, const char* format, const Argument* arguments, int count)
{
    switch (p_format_numbers(out, outSize, format, arguments, count, PNumberFormatRules{})) {
    case kNumberFormatOK:
        return kValueTextOK;
    case kNumberFormatClipped:
        return kValueTextClipped;
    case kNumberFormatBadArguments:
        return kValueTextBadArguments;
    default:
        return kValueTextFormatRefused;
    }
}

// --- eighths -------------------------------------------------------------

constexpr std::size_t kEighthsTextSize = 32; // "-268435456 7/8 beats" and more

void WriteEighths(char* buffer, int eighths, bool withBeatWord)
{
    static constexpr const char* kFractions[8] = {"",    "1/8", "1/4", "3/8",
                                                  "1/2", "5/8", "3/4", "7/8"};
    const long long count = eighths;
    const bool negative = count < 0;
    const auto magnitude = static_cast<unsigned long long>(negative ? -count : count);
    const unsigned long long whole = magnitude >> 3;
    const char* fraction = kFractions[magnitude & 7];
    const char* word = !withBeatWord ? "" : (magnitude != 0 && magnitude <= 8) ? " beat" : " beats";
    // The sign is written once, before the magnitude's whole and fraction; a
    // fraction alone keeps its leading blank when positive (" 1/8").
    if (magnitude == 0)
        std::snprintf(buffer, kEighthsTextSize, "0%s", word);
    else if (whole == 0)
        std::snprintf(buffer, kEighthsTextSize, "%s%s%s", negative ? "-" : " ", fraction, word);
    else if (*fraction == '\0')
        std::snprintf(buffer, kEighthsTextSize, "%s%llu%s", negative ? "-" : "", whole, word);
    else
        std::snprintf(buffer, kEighthsTextSize, "%s%llu %s%s", negative ? "-" : "", whole, fraction,
                      word);
}

} // namespace

const char* ConvertEightsBeatsToString(int eighths, bool withBeatWord)
{
    thread_local char buffer[kEighthsTextSize];
    WriteEighths(buffer, eighths, withBeatWord);
    return buffer;
}

const char* ConvertEightsBeatsToString2(int eighths, bool withBeatWord)
{
    thread_local char buffer[kEighthsTextSize];
    WriteEighths(buffer, eighths, withBeatWord);
    return buffer;
}

int RenderOneValue(char* out, std::size_t outSize, const char* format, float value)
{
    if (out == nullptr || outSize == 0)
        return kValueTextBadArguments;
    out[0] = '\0';
    WorkingFormat work;
    if (format == nullptr || !work.Load(format))
        return kValueTextFormatRefused;
    Code kind = Code::kNone;
    for (const CodeRule& rule : kSingleRules) {
        if (work.Contains(rule.code)) {
            kind = rule.kind;
            // The minus-infinity sign stands in for the value: no argument is
            // left for any conversion.
            if (kind == Code::kDecibels && value <= kMinusInfinityDb) {
                if (!work.ReplaceFirst(rule.code, kMinusInfinity))
                    return kValueTextFormatRefused;
                return Render(out, outSize, work.Text(), nullptr, 0);
            }
            if (!work.ReplaceFirst(rule.code, rule.replacement))
                return kValueTextFormatRefused;
            break;
        }
    }
    const Argument argument = ArgumentFor(kind, value, false);
    return Render(out, outSize, work.Text(), &argument, 1);
}

int RenderTwoValues(char* out, std::size_t outSize, const char* format, float value1, float value2)
{
    if (out == nullptr || outSize == 0)
        return kValueTextBadArguments;
    out[0] = '\0';
    WorkingFormat work;
    if (format == nullptr || !work.Load(format))
        return kValueTextFormatRefused;
    Code kind = Code::kNone;
    for (const CodeRule& rule : kPairRules) {
        if (work.Contains(rule.code)) {
            kind = rule.kind;
            if (!work.ReplaceFirst(rule.code, rule.replacement) ||
                !work.ReplaceFirst(rule.code, rule.replacement))
                return kValueTextFormatRefused;
            break;
        }
    }
    const Argument arguments[2] = {ArgumentFor(kind, value1, false),
                                   ArgumentFor(kind, value2, true)};
    return Render(out, outSize, work.Text(), arguments, 2);
}

float ValueForString(const char* text, const char* format)
{
    if (text == nullptr)
        text = "";
    if (format == nullptr)
        return ToFloat(ReadNumber(text));
    auto has = [format](const char* code) { return std::strstr(format, code) != nullptr; };
    if (has("%s"))
        return ToFloat(NoteForText(text));
    if (has("%8s") || has("%8S"))
        return ToFloat(std::round(ReadBeats(text) * 8));
    if (has("%16S") || has("%+16S"))
        return ToFloat(ReadSubdivision(text, 64));
    if (has("%32S") || has("%+32S"))
        return ToFloat(ReadSubdivision(text, 32));
    if (has("%4B"))
        return ToFloat(ReadNumber(text) * 4);
    if (has("%0F") || has("%1F") || has("%.0p") || has("%.1p") || has("%.2p") || has("%.3p"))
        return ToFloat(ReadNumber(text) * 0.01);
    if (has("%0R"))
        return ToFloat(1 - ReadNumber(text) * 0.01);
    if (has("%.0f"))
        return ToFloat(ReadNumber(text));
    // The minus-infinity text reads back as silence, whether shown ("-∞") or
    // typed ("-inf").
    if (has("%0dB") &&
        (ContainsIgnoringCase(text, "inf") || std::strstr(text, kMinusInfinity + 1) != nullptr))
        return -100;
    return ToFloat(ReadNumber(text));
}

float UIGainTodB(float gain, float floorDb)
{
    const float decibels = 20.0f * std::log10(gain);
    return decibels > floorDb ? decibels : floorDb;
}

float UIdBToGain(float decibels, float floorDb)
{
    return decibels > floorDb ? std::pow(10.0f, decibels * 0.05f) : 0.0f;
}
