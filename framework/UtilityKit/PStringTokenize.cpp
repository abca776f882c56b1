/*
 * Splits text into tokens, handles bracketed parts and consumes values from the front of a
 * PString. The character-based Tokenize overloads share one walk, which takes a separator test and
 * a callback that stores each token in an array or a pointer list; the overload with a string
 * separator has its own loop. SkipQuoted keeps separators inside double quotes from splitting in
 * both. The Skip methods return a new value and leave the object alone, while the Read methods
 * replace the object with the text after the value, so successive calls parse successive fields.
 */
#include "framework/UtilityKit/PString.h"

#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"

#include <cstdlib>
#include <functional>
#include <string>

namespace
{

// The offset just past the quoted part that starts with the double quote at
// `open`: after the closing quote, or the length when the quote is never
// closed. A backslash followed by a double quote is passed over as a pair.
std::size_t SkipQuoted(char const* text, std::size_t length, std::size_t open)
{
    std::size_t i = open + 1;
    while (i < length) {
        // Stepping over both bytes keeps an escaped quote from closing the part: for the six
        // characters "a\"b" with their outer quotes, the result is 6.
        if (text[i] == '\\' && i + 1 < length && text[i + 1] == '"') {
            i += 2;
            continue;
        }
        if (text[i] == '"')
            return i + 1;
        ++i;
    }
    return length;
}

using AddToken = std::function<void(char const*, std::size_t)>;

// The common split of the single-character and character-set variants.
// `separatorRuns` makes a run of separators one split point. Every step
// consumes at least one byte, so the walk always ends.
template <typename IsSeparator>
void SplitByCharacters(char const* text, AddToken const& add, IsSeparator isSeparator, bool separatorRuns)
{
    std::size_t const length = std::strlen(text);
    std::size_t pos = 0;
    while (pos < length) {
        std::size_t const start = pos;
        // Quotes protect separators only at the start of a token. With a blank as separator, "a
        // b"c d gives "a b"c and d: the scan goes on after the closing quote, and the quotes stay
        // in the token.
        std::size_t scan = text[pos] == '"' ? SkipQuoted(text, length, pos) : pos;
        while (scan < length && !isSeparator(text[scan]))
            ++scan;
        // The token may be empty: a leading separator gives an empty first token even when runs
        // are joined.
        add(text + start, scan - start);
        if (scan >= length)
            break;
        // Steps over the separator that ended the token. With runs joined, further separators go
        // too; without, "a,,b" gives "a", an empty token and "b". A separator at the very end adds
        // no token after it.
        ++scan;
        if (separatorRuns)
            while (scan < length && isSeparator(text[scan]))
                ++scan;
        pos = scan;
    }
}

void SplitByCharacter(char const* text, char separator, AddToken const& add)
{
    // CSV lines keep their empty fields; elsewhere runs of blanks are one gap.
    SplitByCharacters(
        text, add, [separator](char c) { return c == separator; }, separator != ',');
}

void AppendTo(TArray<PString>& tokens, char const* start, std::size_t size)
{
    tokens.AddItem(PString(start, static_cast<int>(size)));
}

void AppendTo(TObjectList<PString*>* tokens, char const* start, std::size_t size)
{
    // The list receives a pointer to a new heap object, which nothing here deletes; the array
    // overload stores values instead.
    tokens->AddItem(new PString(start, static_cast<int>(size)));
}

// An empty set matches nothing. Callers that walk to the terminator test for it first, so a set
// that contains '\0' cannot carry them past the end.
bool InSet(TArray<char> const& set, char c)
{
    for (char member : set)
        if (member == c)
            return true;
    return false;
}

char ClosingBracket(char open)
{
    switch (open) {
    case '(':
        return ')';
    case '{':
        return '}';
    case '<':
        return '>';
    // Covers '[' and every other character without a case of its own, including ']' as an opening
    // bracket.
    default:
        return ']';
    }
}

} // namespace

// --- tokenizing -----------------------------------------------------------

void PString::Tokenize(TArray<PString>& tokens, char separator) const
{
    // Tokens are added behind whatever the array already holds; it is not cleared here.
    SplitByCharacter(String(), separator,
                     [&tokens](char const* start, std::size_t size) { AppendTo(tokens, start, size); });
}

TArray<PString> PString::Tokenize(char separator) const
{
    TArray<PString> tokens;
    Tokenize(tokens, separator);
    return tokens;
}

void PString::Tokenize(TObjectList<PString*>* tokens, char separator) const
{
    if (tokens == nullptr)
        return;
    SplitByCharacter(String(), separator,
                     [tokens](char const* start, std::size_t size) { AppendTo(tokens, start, size); });
}

void PString::Tokenize(TObjectList<PString*>* tokens, char separator1, char separator2) const
{
    if (tokens == nullptr)
        return;
    // Runs are joined for any pair of separators, commas included, so "a,,b" gives two tokens here
    // but three with the single-character overload.
    SplitByCharacters(
        String(), [tokens](char const* start, std::size_t size) { AppendTo(tokens, start, size); },
        [separator1, separator2](char c) { return c == separator1 || c == separator2; }, true);
}

TArray<PString> PString::Tokenize(TArray<char> const& separators) const
{
    TArray<PString> tokens;
    SplitByCharacters(
        String(), [&tokens](char const* start, std::size_t size) { AppendTo(tokens, start, size); },
        [&separators](char c) { return InSet(separators, c); }, true);
    return tokens;
}

TArray<PString> PString::Tokenize(char const* separator) const
{
    TArray<PString> tokens;
    char const* text = String();
    std::size_t const length = std::strlen(text);
    // A null separator counts as an empty one, and then the whole text becomes a single token.
    std::size_t const separatorLength = separator != nullptr ? std::strlen(separator) : 0;
    if (separatorLength == 0) {
        // Nothing to split at: searching for an empty separator would find
        // it everywhere without consuming a byte.
        if (length > 0)
            AppendTo(tokens, text, length);
        return tokens;
    }
    // A separator made of one character twice also swallows further copies of it: with "||",
    // "a|||b" gives "a" and "b" rather than "a" and "|b".
    bool const doubled = separatorLength == 2 && separator[0] == separator[1];
    std::size_t pos = 0;
    while (pos < length) {
        std::size_t const start = pos;
        std::size_t scan = pos;
        bool found = false;
        while (scan < length) {
            // Here a quoted part is passed over wherever it occurs in a token, not only at the
            // start.
            if (text[scan] == '"') {
                scan = SkipQuoted(text, length, scan);
                continue;
            }
            // strncmp stops at the terminator, so a separator longer than the remaining text is
            // compared without reading past the end.
            if (std::strncmp(text + scan, separator, separatorLength) == 0) {
                found = true;
                break;
            }
            ++scan;
        }
        AppendTo(tokens, text + start, scan - start);
        // No separator was found, so the token just added reached the end of the text.
        if (!found)
            break;
        scan += separatorLength;
        if (doubled)
            while (scan < length && text[scan] == separator[0])
                ++scan;
        pos = scan;
    }
    return tokens;
}

// --- brackets -------------------------------------------------------------

void PString::ParseStringsInBrackets(TArray<PString>& tokens, char open) const
{
    char const* text = String();
    char const close = ClosingBracket(open);
    // strchr finds the terminator when asked for '\0', and p + 1 would then lie outside the text,
    // so that opening is ruled out first.
    char const* p = open != '\0' ? std::strchr(text, open) : nullptr;
    while (p != nullptr) {
        // Takes the nearest closing bracket: "x(a(b)c)" gives the single token "a(b".
        char const* end = std::strchr(p + 1, close);
        // An unclosed bracket takes the rest of the text as its token: "(a)(b" gives "a" and "b".
        if (end == nullptr) {
            tokens.AddItem(PString(p + 1));
            return;
        }
        tokens.AddItem(PString(p + 1, static_cast<int>(end - p - 1)));
        // Resume at the closing bracket: brackets do not nest.
        p = std::strchr(end, open);
    }
}

TArray<PString> PString::ParseStringsInBrackets(char open) const
{
    TArray<PString> tokens;
    ParseStringsInBrackets(tokens, open);
    return tokens;
}

PString PString::ReplaceWordsInBrackets(char open, char const* before, char const* after) const
{
    // Null counts as empty, so passing null for both simply removes the brackets.
    if (before == nullptr)
        before = "";
    if (after == nullptr)
        after = "";
    char const* text = String();
    if (open == '\0')
        return *this;
    char const close = ClosingBracket(open);
    // A growable buffer: the result may be far longer than the text when the
    // replacements are long, and must hold all of it.
    std::string out;
    char const* p = text;
    for (;;) {
        char const* openAt = std::strchr(p, open);
        char const* closeAt = openAt != nullptr ? std::strchr(openAt + 1, close) : nullptr;
        // No complete pair is left. The text from p on, including an unclosed opening bracket, is
        // copied unchanged after the loop.
        if (closeAt == nullptr)
            break;
        out.append(p, static_cast<std::size_t>(openAt - p));
        out += before;
        out.append(openAt + 1, static_cast<std::size_t>(closeAt - openAt - 1));
        out += after;
        // The search continues in the source text, so brackets inside `before` or `after` are
        // never processed again. "(a) b" with "[" and "]" gives "[a] b".
        p = closeAt + 1;
    }
    out += p;
    // Cuts the result to the limit before its size is narrowed to int.
    if (out.size() > static_cast<std::size_t>(kMaxLength))
        out.resize(static_cast<std::size_t>(kMaxLength));
    return PString(out.c_str(), static_cast<int>(out.size()));
}

// Examines only the first opening bracket. For "(a(b)c)" the offsets are 0 and 6 when nested, 0
// and 4 when not; "((a)" gives false when nested because the depth never returns to zero. Either
// offset pointer may be null, and both targets stay untouched when the result is false.
bool PString::HasWordsInBrackets(char open, int* openOffset, int* closeOffset, bool nested) const noexcept
{
    char const* text = String();
    char const* openAt = open != '\0' ? std::strchr(text, open) : nullptr;
    if (openAt == nullptr)
        return false;
    char const close = ClosingBracket(open);
    int depth = 1;
    for (char const* p = openAt + 1; *p != '\0'; ++p) {
        // The closing test comes first so that a bracket that closes itself
        // (']' opening) ends at the next one instead of nesting forever.
        if (*p == close) {
            if (!nested || --depth == 0) {
                if (openOffset != nullptr)
                    *openOffset = static_cast<int>(openAt - text);
                if (closeOffset != nullptr)
                    *closeOffset = static_cast<int>(p - text);
                return true;
            }
        } else if (nested && *p == open) {
            ++depth;
        }
    }
    return false;
}

// --- cursor parsing -------------------------------------------------------

PString PString::SkipUntilChar(TArray<char> const& set, int* length) const
{
    char const* text = String();
    char const* p = text;
    while (*p != '\0' && !InSet(set, *p))
        ++p;
    int const size = static_cast<int>(p - text);
    if (length != nullptr)
        *length = size;
    return PString(text, size);
}

PString PString::SkipWhileChar(TArray<char> const& set) const
{
    char const* p = String();
    while (*p != '\0' && InSet(set, *p))
        ++p;
    return PString(p);
}

PString PString::SkipWhiteSpaces(bool allControls) const
{
    char const* p = String();
    if (allControls) {
        // The cast keeps bytes of 128 and more, which are negative where char is signed, from
        // counting as blanks.
        while (*p != '\0' && static_cast<unsigned char>(*p) <= 32)
            ++p;
    } else {
        while (*p == ' ' || *p == '\t')
            ++p;
    }
    return PString(p);
}

PString PString::SkipUntilAlphaOrDigit() const
{
    char const* p = String();
    // Only ASCII letters and digits stop the walk; the bytes of accented UTF-8 letters are
    // skipped.
    while (*p != '\0' && !((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')))
        ++p;
    return PString(p);
}

PString PString::SkipUntilEOL() const
{
    // The result starts after the first line break and is empty when there is none. p[1] can be
    // read because it is at worst the terminator.
    char const* p = std::strpbrk(String(), "\r\n");
    if (p == nullptr)
        return PString();
    // "\r\n" and "\n\r" are one line break; "\r\r" and "\n\n" are two.
    if ((p[1] == '\r' || p[1] == '\n') && p[1] != p[0])
        return PString(p + 2);
    return PString(p + 1);
}

// Base 0 lets the prefix choose the base: "010" reads as 8 and "0x10" as 16. "12,5" returns 12 and
// leaves ",5" in the object.
std::int32_t PString::ReadLong()
{
    char const* text = String();
    char* end = nullptr;
    // Hex goes through strtoul so that the full 32-bit range fits even where long has 32 bits:
    // "0xFFFFFFFF" returns -1, whereas strtol would saturate there.
    std::uint32_t bits;
    // Out-of-range numbers saturate in strtol and strtoul; errno is not used.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        bits = static_cast<std::uint32_t>(std::strtoul(text, &end, 0));
    else
        bits = static_cast<std::uint32_t>(std::strtol(text, &end, 0));
    // No number was read, so the object keeps its text. This tells the case apart from a real
    // zero, which is consumed.
    if (end == nullptr || end == text)
        return 0;
    // Copy first: the rest lies inside this value's own storage.
    PString rest(end);
    *this = std::move(rest);
    return static_cast<std::int32_t>(bits);
}

float PString::ReadFloat()
{
    char const* text = String();
    char* end = nullptr;
    // Leading white space is skipped, and the decimal point follows the C locale of the process.
    float const value = std::strtof(text, &end);
    if (end == nullptr || end == text)
        return 0.0f;
    PString rest(end);
    *this = std::move(rest);
    return value;
}

PString PString::ReadString(bool unescape, bool whiteSpaceEnds)
{
    char const* text = String();
    std::size_t const length = std::strlen(text);
    std::size_t start = 0;
    // The opening quote is not part of the result. Without one, the text is read only if white
    // space may end it; otherwise the result is empty and the object stays unchanged.
    if (text[0] == '"')
        start = 1;
    else if (!whiteSpaceEnds)
        return PString();
    std::size_t end = start;
    enum class Ending { kQuote, kWhiteSpace, kEnd } ending = Ending::kEnd;
    while (end < length) {
        char const c = text[end];
        // An escaped quote is passed over as a pair so that it does not end the text.
        if (c == '\\' && end + 1 < length && text[end + 1] == '"') {
            end += 2;
            continue;
        }
        if (c == '"') {
            ending = Ending::kQuote;
            break;
        }
        // As a signed byte: bytes of 128 and more end the text too.
        if (whiteSpaceEnds && static_cast<signed char>(c) <= 32) {
            ending = Ending::kWhiteSpace;
            break;
        }
        ++end;
    }
    // A copy is needed because text points into this object's storage, which is replaced before
    // the return.
    std::string result(text + start, end - start);
    if (unescape) {
        std::string plain;
        for (std::size_t i = 0; i < result.size(); ++i) {
            // Drops only the backslash; the quote is added on the next pass. Backslashes before
            // other characters stay.
            if (result[i] == '\\' && i + 1 < result.size() && result[i + 1] == '"')
                continue;
            plain += result[i];
        }
        result.swap(plain);
    }
    // The closing quote is consumed, but a byte that ended the text as white space stays at the
    // front of the rest: "ab" c in quotes as shown returns ab and leaves the blank and c.
    std::size_t const restAt = ending == Ending::kQuote ? end + 1 : end;
    PString rest(text + restAt, static_cast<int>(length - restAt));
    *this = std::move(rest);
    return PString(result.c_str(), static_cast<int>(result.size()));
}
