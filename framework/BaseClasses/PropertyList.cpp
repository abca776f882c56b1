/*
 * Keeps named values as plain text, in lines such as a=1,2; b="x"; c={d=3}; and finds, reads, adds
 * and removes them directly in that text. Lookups start at the current line (fLine) and stop at a
 * line break between properties; SkipLine moves on. The text is either owned or borrowed, and
 * insertions and removals first make it owned. File contents may be unpacked, descrambled or
 * stripped of a byte order mark, then must look like text. A list with fWrite set and a path saves
 * itself when destroyed; SetTo and Clear drop the path and so end that.
 */
#include "framework/BaseClasses/PropertyList.h"

#include "framework/ApplicationKit/PFile.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCLocale.h"
#include "framework/UtilityKit/PSaveFile.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <locale.h>

namespace
{

// Stands in for a text when not even one byte can be allocated; never
// written to (writers copy a text they do not own first).
char sEmptyText[1] = {'\0'};

// Line breaks do not count: they end a line of properties, so skipping them as spaces would carry
// a lookup into the next line.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

// Bytes from 128 on count as letters: names may be UTF-8 text.
bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The end of a scan: the bound (when given) or a terminator.
bool AtEnd(char const* p, char const* end)
{
    // The bound is tested first, since the byte at `end` may lie outside the readable range.
    // Without a bound only the terminator stops a scan.
    return (end != nullptr && p >= end) || *p == '\0';
}

char* SkipSpaces(char* p, char const* end)
{
    while (!AtEnd(p, end) && IsSpace(*p))
        ++p;
    return p;
}

// From the opening quote at `p` to just past the closing one (a backslash
// protects the byte after it), or to the end when there is none.
char* SkipQuoted(char* p, char const* end)
{
    ++p;
    while (!AtEnd(p, end)) {
        if (*p == '\\') {
            // When the backslash is the last byte, the loop has to stop here; the common step
            // below would pass the end.
            ++p;
            if (AtEnd(p, end))
                break;
        } else if (*p == '"') {
            return p + 1;
        }
        ++p;
    }
    return p;
}

// From the '{' at `p` to just past its matching '}' (quoted texts skipped),
// `closed` set; to the end with `closed` clear when unmatched. Null when the
// lists nest deeper than kMaxNesting.
char* SkipBraces(char* p, char const* end, bool* closed)
{
    // For {a={1};b="}"} the depth runs 1, 2, 1; the brace inside the quotes is passed over, and
    // the last one brings the depth to 0.
    int depth = 0;
    *closed = false;
    while (!AtEnd(p, end)) {
        if (*p == '"') {
            p = SkipQuoted(p, end);
            continue;
        }
        if (*p == '{') {
            if (++depth > PropertyList::kMaxNesting)
                return nullptr;
        } else if (*p == '}') {
            if (--depth == 0) {
                *closed = true;
                return p + 1;
            }
        }
        ++p;
    }
    return p;
}

// The end-of-property scan from a property's start: the ';' ending it, or
// the line break or end that ends its last value. Null when malformed. With
// `firstValueOnly` it stops after the first value and the spaces after it.
// Every step consumes at least one byte, so the scan ends.
char* ScanProperty(char* p, char const* end, bool firstValueOnly)
{
    // A bare name without '=' is a complete property: for abc; the scan returns the ';' at offset
    // 3.
    while (!AtEnd(p, end) && IsNameChar(*p))
        ++p;
    if (AtEnd(p, end) || *p == ';')
        return p;
    p = SkipSpaces(p, end);
    if (AtEnd(p, end) || *p == ';')
        return p;
    if (*p != '=')
        return nullptr; // a control character or a stray byte
    ++p;
    // Quoted and braced values are taken one per turn, so a ';' or ',' inside them does not end
    // the property. An unquoted value runs straight to the ';' or line break, commas included: in
    // a=1,2;b=3 the scan from a ends at offset 5.
    for (;;) {
        p = SkipSpaces(p, end);
        if (AtEnd(p, end))
            return p;
        if (*p == '"') {
            p = SkipQuoted(p, end);
        } else if (*p == '{') {
            bool closed = false;
            p = SkipBraces(p, end, &closed);
            if (p == nullptr)
                return nullptr;
        } else {
            while (!AtEnd(p, end) && *p != ';' && *p != '\n' && *p != '\r')
                ++p;
            return p;
        }
        p = SkipSpaces(p, end);
        if (firstValueOnly || AtEnd(p, end) || *p == ';')
            return p;
        ++p; // the separator before the next value
    }
}

// Length of the well-formed UTF-8 sequence at `p`, `available` bytes being
// readable; a sequence cut short by `available` counts with what is there.
// 0 when ill-formed.
std::size_t Utf8SequenceLength(unsigned char const* p, std::size_t available)
{
    // The lead byte fixes how many bytes follow and, for some leads, a narrower range for the
    // first of them. Without it E0 and F0 would admit overlong forms, ED the surrogates and F4
    // code points above U+10FFFF. Trailing bytes, C0, C1 and F5 to FF cannot start a sequence.
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    std::size_t trailing = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
    } else if (lead == 0xE0) {
        trailing = 2;
        low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        trailing = 2;
    } else if (lead == 0xED) {
        trailing = 2;
        high = 0x9F;
    } else if (lead == 0xF0) {
        trailing = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        trailing = 3;
    } else if (lead == 0xF4) {
        trailing = 3;
        high = 0x8F;
    } else {
        return 0;
    }
    // C3 A9 gives 2. C3 alone with `available` 1 gives 1, so a character cut by the check window
    // does not make the whole text fail.
    for (std::size_t i = 1; i <= trailing; ++i) {
        if (i >= available)
            return available;
        const unsigned char c = p[i];
        const bool ok = i == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xBF;
        if (!ok)
            return 0;
    }
    return trailing + 1;
}

// The text check of a start of `length` bytes (no terminator among them):
// no byte below 9, and bytes from 128 on only as well-formed UTF-8.
bool LooksLikeText(char const* text, std::size_t length)
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(text);
    std::size_t i = 0;
    while (i < length) {
        if (bytes[i] < 9)
            return false;
        const std::size_t sequence = Utf8SequenceLength(bytes + i, length - i);
        if (sequence == 0)
            return false;
        i += sequence;
    }
    return true;
}

bool StartsWithByteOrderMark(char const* text, std::size_t length)
{
    return length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0;
}

// A scrambled text starts with a byte of 128 or more, is not UTF-8 text,
// and its descrambled start is ASCII text (a zero byte ends it).
bool IsScrambled(char const* text, std::size_t length)
{
    // The plain-text tests come first: text that already reads as UTF-8 is left alone, even when
    // its first letter is not ASCII. Nothing is changed here; the caller applies ProcessData.
    if (length == 0 || static_cast<unsigned char>(text[0]) < 0x80)
        return false;
    if (StartsWithByteOrderMark(text, length))
        return false;
    // Only this many bytes are judged, so a long text costs no more than a short one and later
    // bytes have no say.
    const std::size_t window = std::min<std::size_t>(length, PropertyList::kCheckLength);
    if (LooksLikeText(text, window))
        return false;
    for (std::size_t i = 0; i < window; ++i) {
        const unsigned char plain = static_cast<unsigned char>(text[i]) ^ PropertyList::kScrambleKey;
        if (plain == 0)
            break;
        if (plain < 9 || plain > 127)
            return false;
    }
    return true;
}

// atol of [p, end) without reading past `end`, saturated to the int range.
int ParseInt(char const* p, char const* end)
{
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Digits stop counting once the value passes 2147483648, so it stays far below the limit of
    // long long. For 99999999999 it stops at 9999999999 and is clamped to 2147483647, while
    // -2147483648 is still reached exactly. No digits at all give 0.
    long long value = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (value <= static_cast<long long>(INT_MAX) + 1)
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// atof of [p, end) in the C locale: the host may set a locale whose decimal
// separator is a comma, which the file format does not use.
float ParseFloat(char const* p, char const* end)
{
    const locale_t cLocale = p_c_locale();
    // strtof needs a terminated text, while `end` may point at a ',' or ';' with more text behind
    // it. The copy supplies the terminator and keeps the parse inside the item.
    const std::string item(p, end);
    if (cLocale == static_cast<locale_t>(0))
        return std::strtof(item.c_str(), nullptr);
    return ::strtof_l(item.c_str(), nullptr, cLocale);
}

// Returns -1 for any other character, which is how GetData notices that the digits have ended.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string IntText(int value)
{
    // to_chars writes no terminator, so the length comes from result.ptr. The longest int,
    // -2147483648, takes 11 bytes.
    char text[16];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// "%.3f" without the locale's decimal separator.
std::string FloatText(float value)
{
    char text[64];
    // The largest float has 39 digits before the point; with sign, point and three decimals that
    // makes 44 of the 64 bytes. 0.5 becomes 0.500, and 0.0004 becomes 0.000.
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    if (result.ec != std::errc())
        return "0.000";
    return std::string(text, result.ptr);
}

} // namespace

// --- Construction ----------------------------------------------------------------

PropertyList::PropertyList(char const* path, bool write, bool compress)
    : fWrite(write), fCompress(compress)
{
    // A writer does not read the file at `path`: it starts empty, and what it holds at destruction
    // replaces the file's contents. With a null path nothing is saved.
    if (write) {
        AdoptEmpty(kWriterCapacity);
        fPath = path != nullptr ? path : "";
        fStatus = 0;
        return;
    }
    ReadFile(path);
}

// Writable but without a path, so the destructor saves nothing.
PropertyList::PropertyList() : fWrite(true)
{
    AdoptEmpty(kDefaultCapacity);
}

PropertyList::PropertyList(PropertyList* other, bool copy)
{
    SetTo(other, copy);
}

// Beyond what SetTo does, this also steps over blank and comment lines at the start of the view.
PropertyList::PropertyList(char* start, char* end)
{
    SetTo(start, end);
    SkipLeadingLines();
}

PropertyList::~PropertyList()
{
    // Has to come before ReleaseText, which drops the text to be saved.
    if (fWrite && !fPath.IsEmpty() && fText != nullptr)
        Save();
    ReleaseText();
}

// Frees an owned text or lets go of a borrowed one and leaves the text pointers null, so a caller
// must install a new text before the list is used again. Path, status, write flag and integer
// cache are left as they are.
void PropertyList::ReleaseText()
{
    ForgetCarriageReturn();
    if (fOwnsText)
        std::free(fText);
    fText = nullptr;
    fLine = nullptr;
    fViewEnd = nullptr;
    fEnd = nullptr;
    fOwnsText = false;
    fCapacity = 0;
}

// Leaves a usable empty text even when allocation fails: the list then borrows sEmptyText with
// capacity 0, and MakeWritable creates a real buffer before the first insertion. A capacity below
// 1 is raised to 1 to hold the terminator.
void PropertyList::AdoptEmpty(int capacity)
{
    ReleaseText();
    auto* text = static_cast<char*>(std::calloc(static_cast<std::size_t>(std::max(capacity, 1)), 1));
    if (text != nullptr) {
        fText = text;
        fCapacity = std::max(capacity, 1);
        fOwnsText = true;
    } else {
        fText = sEmptyText;
    }
    fLine = fText;
    fEnd = fText;
}

void PropertyList::ReadFile(char const* path)
{
    // Status -1 and an empty text are set up front, so the early returns below leave a failed but
    // usable list.
    fStatus = -1;
    AdoptEmpty(1);
    if (path == nullptr)
        return;
    fPath = path;
    PFile file(path, PFile::kReadOnly);
    if (file.InitCheck() != 0 || !file.IsFile())
        return;
    const long long size = file.Size();
    if (size < 0 || size > kMaxFileSize)
        return;
    // Read to the real end of the file: a file that shrank meanwhile gives
    // fewer bytes, one that grew no more than its size said.
    std::vector<char> bytes(static_cast<std::size_t>(size));
    // Read may deliver less than asked, so it is repeated until the size is reached or it returns
    // 0. An empty file succeeds, because SetToFileData accepts even a null pointer with length 0.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int got = file.Read(bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (got < 0)
            return;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    (void)SetToFileData(bytes.data(), done);
}

// Replaces the text with a copy of a file's contents and returns 0, or returns -1 with an empty
// text. `bytes` must lie outside this list's own text, because that is released before the copy is
// made.
int PropertyList::SetToFileData(void const* bytes, std::size_t length)
{
    fIntCache.MakeEmpty();
    fStatus = -1;
    AdoptEmpty(1);
    if ((bytes == nullptr && length > 0) || length > static_cast<std::size_t>(kMaxFileSize))
        return fStatus;

    char const* source = static_cast<char const*>(bytes);
    std::size_t count = length;
    PBuffer unpacked;
    // Contents with this tag are a packed container. `source` and `count` then switch to the
    // unpacked bytes, which live in `unpacked` until they are copied below.
    if (count >= 4 && std::memcmp(source, "RCCD", 4) == 0) {
        // Unzip only reads its input and checks both lengths against what
        // the container holds and against its own limit.
        PBuffer input(const_cast<char*>(source), static_cast<int>(count));
        if (unpacked.Unzip(input, false) != 0)
            return fStatus;
        source = reinterpret_cast<char const*>(unpacked.Data());
        count = static_cast<std::size_t>(unpacked.Size());
    }

    // The contents are not trusted to end with a zero byte: one is added,
    // and the text ends at the first zero byte within the contents.
    auto* text = static_cast<char*>(std::malloc(count + 1));
    if (text == nullptr)
        return fStatus;
    if (count > 0)
        std::memcpy(text, source, count);
    text[count] = '\0';
    std::size_t textLength = ::strnlen(text, count);

    bool scrambled = false;
    if (StartsWithByteOrderMark(text, textLength)) {
        // Moves what follows the mark, terminator included: with a count of 10 that is 8 bytes.
        std::memmove(text, text + 3, count - 3 + 1);
        count -= 3;
        textLength -= 3;
    } else if (IsScrambled(text, textLength)) {
        ProcessData(text, static_cast<int>(textLength));
        // Descrambling can turn a byte into zero, which ends the text earlier than before.
        textLength = ::strnlen(text, textLength);
        scrambled = true;
    }

    ReleaseText();
    fText = text;
    fCapacity = static_cast<int>(count + 1);
    fOwnsText = true;
    fLine = text;
    fEnd = text + textLength;

    // IsScrambled already checked the descrambled start.
    const std::size_t window = std::min<std::size_t>(textLength, kCheckLength);
    // Rejected contents leave an empty text, and fStatus still has the -1 set on entry.
    if (!scrambled && !LooksLikeText(text, window)) {
        text[0] = '\0';
        fEnd = text;
        return fStatus;
    }
    fStatus = 0;
    SkipLeadingLines();
    return fStatus;
}

// Takes the other list's text from its current line on, as a copy or as a borrowed view. A view
// shares the other's bytes, so they must outlive its use. A copy takes everything up to the end if
// the other has a view end, otherwise only its current line: with the lines a=1; and b=2; and the
// first one current, the copy holds just a=1;.
void PropertyList::SetTo(PropertyList* other, bool copy)
{
    ForgetCarriageReturn();
    // A missing source gives status -1, unlike a source with an empty text, which gives 0.
    if (other == nullptr) {
        fIntCache.MakeEmpty();
        AdoptEmpty(1);
        fWrite = false;
        fPath = "";
        fStatus = -1;
        return;
    }
    if (copy) {
        char* from = other->fLine;
        char* to = from;
        if (other->fViewEnd != nullptr) {
            to = other->fEnd;
        } else {
            while (!other->IsEnd(to) && *to != '\r' && *to != '\n')
                ++to;
        }
        const std::size_t length = static_cast<std::size_t>(to - from);
        // Copied before anything is released: `other` may be this list.
        auto* text = static_cast<char*>(std::malloc(length + kCopyExtra));
        if (text != nullptr && length > 0)
            std::memcpy(text, from, length);
        fIntCache.MakeEmpty();
        if (text == nullptr) {
            AdoptEmpty(1);
        } else {
            ReleaseText();
            text[length] = '\0';
            fText = text;
            fLine = text;
            fCapacity = static_cast<int>(length + kCopyExtra);
            fOwnsText = true;
            fEnd = text + length;
            fViewEnd = fEnd;
        }
        fWrite = false;
        fPath = "";
        fStatus = 0;
        return;
    }
    fIntCache.MakeEmpty();
    // Going on would free the very text this list is about to point to.
    if (other == this)
        return;
    char* text = other->fLine;
    char* viewEnd = other->fViewEnd;
    char* end = other->fEnd;
    const bool write = other->fWrite;
    ReleaseText();
    fText = text;
    fLine = text;
    fViewEnd = viewEnd;
    fEnd = end;
    // The write flag is carried over but the path is emptied, so destroying a view does not save
    // over the other list's file.
    fWrite = write;
    fPath = "";
    fStatus = 0;
}

// Views the bytes [start, end) without copying them, so they must stay alive while the list is in
// use. A null `end` means up to the terminator, and an `end` before `start` gives an empty view.
void PropertyList::SetTo(char* start, char* end)
{
    ForgetCarriageReturn();
    fIntCache.MakeEmpty();
    fWrite = false;
    fPath = "";
    fStatus = 0;
    if (start == nullptr) {
        AdoptEmpty(1);
        return;
    }
    if (end == nullptr)
        end = start + std::strlen(start);
    if (end < start)
        end = start;
    // Compared as integers because C++ promises no meaningful order between pointers into
    // different blocks.
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const auto block = reinterpret_cast<std::uintptr_t>(fText);
    if (fOwnsText && address >= block && address < block + static_cast<std::uintptr_t>(fCapacity)) {
        // A view of this list's own text would outlive the buffer released
        // below: view an owned copy instead.
        const std::size_t length = static_cast<std::size_t>(end - start);
        auto* copy = static_cast<char*>(std::malloc(length + 1));
        if (copy == nullptr) {
            AdoptEmpty(1);
            return;
        }
        std::memcpy(copy, start, length);
        copy[length] = '\0';
        ReleaseText();
        fOwnsText = true;
        fCapacity = static_cast<int>(length + 1);
        start = copy;
        end = copy + length;
    } else {
        ReleaseText();
    }
    fText = start;
    fLine = start;
    fViewEnd = end;
    // A zero byte inside the range ends the text early through fEnd, while fViewEnd keeps the
    // bound that was given.
    auto* zero = static_cast<char*>(std::memchr(start, 0, static_cast<std::size_t>(end - start)));
    fEnd = zero != nullptr ? zero : end;
    // A scrambled view is descrambled where it lies, so the caller's bytes change and have to be
    // writable.
    if (IsScrambled(fText, static_cast<std::size_t>(fEnd - fText))) {
        const std::size_t length = static_cast<std::size_t>(fEnd - fText);
        ProcessData(fText, static_cast<int>(length));
        fEnd = fText + ::strnlen(fText, length);
    }
}

// Empties the list but keeps an owned buffer and its capacity for reuse; a borrowed text is let go
// without being written to. Resetting the write flag and path stops the destructor from saving.
// Data handed out by GetData is freed here.
void PropertyList::Clear()
{
    ForgetCarriageReturn();
    if (fOwnsText && fText != nullptr) {
        fText[0] = '\0';
        fLine = fText;
        fEnd = fText;
    } else {
        AdoptEmpty(1);
    }
    fViewEnd = nullptr;
    fWrite = false;
    fPath = "";
    fData.reset();
    fDataCapacity = 0;
    fStatus = 0;
}

// Starts at fText rather than at the current line, so lines already passed are saved too. Plain
// text goes out without its terminator. When packing fails or the text is too long for an int, the
// file is left as it was.
void PropertyList::Save()
{
    const std::size_t length = static_cast<std::size_t>(fEnd - fText);
    if (!fCompress) {
        (void)p_save_file_atomically(fPath.String(), fText, length);
        return;
    }
    // The text and its terminating zero byte, packed.
    std::vector<char> raw(fText, fEnd);
    raw.push_back('\0');
    if (raw.size() > static_cast<std::size_t>(INT_MAX))
        return;
    PBuffer source(raw.data(), static_cast<int>(raw.size()));
    source.SetPosition(static_cast<int>(raw.size()));
    PBuffer packed;
    if (source.Zip(packed, kCompressedTag) != 0)
        return;
    (void)p_save_file_atomically(fPath.String(), packed.Data(),
                                 static_cast<std::size_t>(packed.Position()));
}

// --- The current line ---------------------------------------------------------

bool PropertyList::IsLineEnd(char const* p) const
{
    return IsEnd(p) || *p == '\n' || *p == '\r';
}

// Returns the next CR at or after fLine; an LF is looked for only when no CR remains. The CR
// search is remembered, because in a text with LF breaks alone each call would otherwise scan to
// the very end.
char* PropertyList::GetLineEnd() const
{
    char* p = fLine;
    // The remembered result holds while text and end are unchanged and fLine lies within the
    // searched stretch: after a search from offset 0 that found a CR at 40, a call with fLine at
    // 20 reuses 40. Code that changes bytes has to call ForgetCarriageReturn, since these pointers
    // may still match afterwards.
    if (fCRSearchFrom != nullptr && fCRSearchText == fText && fCRSearchEnd == fEnd &&
        fCRSearchFrom <= fLine && fLine <= fCRFound) {
        // No CR between the last search's start and what it found.
        p = fCRFound;
    } else {
        while (!IsEnd(p) && *p != '\r')
            ++p;
        fCRSearchFrom = fLine;
        fCRFound = p;
        fCRSearchText = fText;
        fCRSearchEnd = fEnd;
    }
    if (!IsEnd(p))
        return p;
    p = fLine;
    while (!IsEnd(p) && *p != '\n')
        ++p;
    return p;
}

// Moves fLine to the next line that is not a comment. -1 means the text ended within the current
// line, with fLine now at that end. After a final line break the result is 0 although nothing
// follows.
int PropertyList::SkipLine()
{
    char* p = fLine;
    while (!IsEnd(p) && *p != '\r' && *p != '\n')
        ++p;
    if (IsEnd(p)) {
        fLine = p;
        return -1;
    }
    // Two equal breaks are two lines: from a in the sequence a, LF, LF, b the first call stops on
    // the empty line between them.
    for (;;) {
        // p is at a line break; a CR LF or LF CR pair is one break.
        const char first = *p++;
        if (!IsEnd(p) && (*p == '\r' || *p == '\n') && *p != first)
            ++p;
        if (IsEnd(p) || *p != '#')
            break;
        while (!IsEnd(p) && *p != '\r' && *p != '\n')
            ++p;
        if (IsEnd(p))
            break;
    }
    fLine = p;
    return 0;
}

// SkipLine passes comments but stops on blank lines, and it does not test the line it starts from,
// so both cases are tested here.
void PropertyList::SkipLeadingLines()
{
    while (!IsEnd(fLine) && (*fLine == '\n' || *fLine == '\r' || *fLine == '#')) {
        if (SkipLine() != 0)
            break;
    }
}

char* PropertyList::LocateName(char const* name, int offset)
{
    bool prefixed = false;
    return Locate(name, offset, &prefixed);
}

// Finds the property called `name` in the current line, starting `offset` bytes after fLine, and
// returns its start or null. It walks from property to property with ScanProperty, so names inside
// quoted or braced values do not match. `prefixed` tells that the property is written with a
// leading '_'. The result then points at the underscore, and callers add 1 to reach the name.
char* PropertyList::Locate(char const* name, int offset, bool* prefixed)
{
    if (name == nullptr || fLine == nullptr)
        return nullptr;
    const std::size_t length = std::strlen(name);
    if (offset < 0)
        offset = 0;
    if (offset > fEnd - fLine)
        return nullptr;
    // The strict length test keeps the '=' inside the text: with 3 bytes left, a name of 3 bytes
    // cannot match.
    auto nameAt = [&](char const* at) {
        return static_cast<std::size_t>(fEnd - at) > length && std::memcmp(at, name, length) == 0 &&
               at[length] == '=';
    };
    char* p = fLine + offset;
    for (;;) {
        p = SkipSpaces(p, fEnd);
        if (IsLineEnd(p))
            return nullptr;
        const bool plain = nameAt(p);
        const bool underscored = !plain && *p == '_' && nameAt(p + 1);
        if (plain || underscored) {
            // A match may not begin in the middle of a word, which is possible when `offset`
            // points there: in xab=1 with offset 1, ab is refused because x stands before it.
            const unsigned char before = p == fLine ? 0 : static_cast<unsigned char>(p[-1]);
            if (p == fLine || before == '_' || before == ';' || before == ' ' || before < 0x20 ||
                before == 0x7F || before >= 0x80) {
                *prefixed = underscored;
                return p;
            }
        }
        char* next = ScanProperty(p, fEnd, false);
        if (next == nullptr || IsEnd(next))
            return nullptr;
        if (*next == ';')
            ++next;
        if (next <= p)
            return nullptr;
        p = next;
    }
}

// --- Reading ----------------------------------------------------------------------

char* PropertyList::ValueListEnd(char* value) const
{
    // Quotes are not considered, so a ';' inside a quoted text ends the list here. That suits
    // numbers and hex digits; GetString uses FindItem instead.
    while (!IsLineEnd(value) && *value != ';')
        ++value;
    return value;
}

// The start of the index-th ','-separated item of the name's value list,
// its end through `itemEnd`; null when the name or the item is missing.
char* PropertyList::ValueItem(char const* name, int index, char** itemEnd)
{
    bool prefixed = false;
    char* located = Locate(name, 0, &prefixed);
    if (located == nullptr)
        return nullptr;
    // Past the optional '_', the name and the '=': for _ab=7 that is 1 + 2 + 1 = 4 bytes, which
    // lands on the 7.
    char* item = located + (prefixed ? 1 : 0) + std::strlen(name) + 1;
    char* listEnd = ValueListEnd(item);
    // A negative index counts as 0. In a=1,2 index 2 meets the list end before a second comma and
    // gives null.
    for (int i = 0; i < std::max(index, 0); ++i) {
        while (item < listEnd && *item != ',')
            ++item;
        if (item == listEnd)
            return nullptr;
        ++item;
    }
    char* end = item;
    while (end < listEnd && *end != ',')
        ++end;
    *itemEnd = end;
    return item;
}

// The first request for a name parses its whole value list into fIntCache; later ones find the
// entry there and do not search the text. For a=5,,7 the stored values are 5, 0 and 7, as an empty
// item reads as 0. When the name or index is missing the result is -1 and `value` is left alone.
int PropertyList::GetInt32(char const* name, int* value, int index)
{
    if (name == nullptr)
        return -1;
    index = std::max(index, 0);
    Int32Info* info = fIntCache.FindFirst([name](Int32Info* entry) { return entry->fName == name; });
    if (info == nullptr) {
        bool prefixed = false;
        char* located = Locate(name, 0, &prefixed);
        if (located == nullptr)
            return -1;
        char* item = located + (prefixed ? 1 : 0) + std::strlen(name) + 1;
        char* listEnd = ValueListEnd(item);
        auto entry = std::make_unique<Int32Info>();
        entry->fName = name;
        // The end test follows the AddItem, so a name with nothing after its '=' still stores one
        // value, 0.
        for (;;) {
            char* end = item;
            while (end < listEnd && *end != ',')
                ++end;
            entry->fValues.AddItem(ParseInt(item, end));
            if (end == listEnd)
                break;
            item = end + 1;
        }
        info = entry.release();
        fIntCache.AddItem(info); // takes ownership
    }
    if (index >= info->fValues.CountItems())
        return -1;
    if (value != nullptr)
        *value = info->fValues[index];
    return 0;
}

// Works without a cache, so each call searches and parses the text again. An item that is not a
// number yields 0.0 with a result of 0.
int PropertyList::GetFloat(char const* name, float* value, int index)
{
    if (name == nullptr)
        return -1;
    char* end = nullptr;
    char* item = ValueItem(name, index, &end);
    if (item == nullptr)
        return -1;
    if (value != nullptr)
        *value = ParseFloat(item, end);
    return 0;
}

// Finds the bounds of the index-th item without copying it: quoted items without their quotes but
// with escapes still in them, braced ones with their braces. Counting continues through later
// properties of the same name in the line. In s="a","b"; s="c" index 2 passes two items, becomes 0
// for the second property and finds c.
int PropertyList::FindItem(char const* name, int index, char** start, char** end, bool* quoted)
{
    if (name == nullptr)
        return -1;
    index = std::max(index, 0);
    bool prefixed = false;
    char* located = Locate(name, 0, &prefixed);
    while (located != nullptr) {
        char* p = located + (prefixed ? 1 : 0) + std::strlen(name) + 1;
        int count = 0;
        for (;;) {
            p = SkipSpaces(p, fEnd);
            char* itemStart = p;
            char* itemEnd = p;
            bool isQuoted = false;
            if (!IsLineEnd(p) && *p == '"') {
                // To the closing quote (a backslash protects the byte after
                // it), or to the end of the line when there is none.
                isQuoted = true;
                itemStart = p + 1;
                char* q = itemStart;
                while (!IsLineEnd(q) && *q != '"') {
                    // The look at q + 1 keeps a backslash right before the line end from carrying
                    // the scan past it.
                    if (*q == '\\' && !IsLineEnd(q + 1))
                        ++q;
                    ++q;
                }
                itemEnd = q;
                p = IsLineEnd(q) ? q : q + 1;
            } else if (!IsLineEnd(p) && *p == '{') {
                bool closed = false;
                char* after = SkipBraces(p, fEnd, &closed);
                if (after == nullptr)
                    return -1;
                itemEnd = after;
                p = after;
            }
            // An unquoted item, or what trails a quoted one, runs to the
            // next ',' or ';'.
            while (!IsLineEnd(p) && *p != ',' && *p != ';')
                ++p;
            // Only an item that is neither quoted nor braced still has equal bounds here. It keeps
            // any spaces before the separator.
            if (!isQuoted && itemEnd == itemStart)
                itemEnd = p;
            if (count == index) {
                *start = itemStart;
                *end = itemEnd;
                *quoted = isQuoted;
                return 0;
            }
            ++count;
            if (IsLineEnd(p) || *p != ',')
                break;
            ++p;
        }
        // The count continues in the next property of that name.
        index -= count;
        // Otherwise p is at the ';', and the next search starts one byte after it.
        if (IsLineEnd(p))
            return -1;
        located = Locate(name, static_cast<int>(p + 1 - fLine), &prefixed);
    }
    return -1;
}

// Escapes are left as stored, and an item longer than PString::kMaxLength is cut to that many
// bytes. Failure empties `text`, so an old value cannot be mistaken for the result.
int PropertyList::GetString(char const* name, PString& text, int index)
{
    char* start = nullptr;
    char* end = nullptr;
    bool quoted = false;
    if (FindItem(name, index, &start, &end, &quoted) != 0) {
        text = "";
        return -1;
    }
    text.SetText(start, static_cast<int>(std::min<std::ptrdiff_t>(end - start, PString::kMaxLength)));
    return 0;
}

// The buffer ends up terminated whether or not the item is found, unless it is null or has no
// room, which is refused before anything is written. An item too long for it is cut, and the
// result is still 0.
int PropertyList::GetString(char const* name, char* buffer, int bufferSize, int index)
{
    if (buffer == nullptr || bufferSize <= 0)
        return -1;
    char* start = nullptr;
    char* end = nullptr;
    bool quoted = false;
    if (FindItem(name, index, &start, &end, &quoted) != 0) {
        buffer[0] = '\0';
        return -1;
    }
    const std::size_t length = static_cast<std::size_t>(end - start);
    std::size_t count = std::min(length, static_cast<std::size_t>(bufferSize - 1));
    // A cut never splits a UTF-8 character.
    if (count < length) {
        // Steps back while the first byte left out is a continuation byte. For 61 C3 A9 and a
        // buffer of 3, count starts at 2, sees A9 and drops to 1, so only the first letter is
        // kept.
        while (count > 0 && (static_cast<unsigned char>(start[count]) & 0xC0) == 0x80)
            --count;
    }
    std::memcpy(buffer, start, count);
    buffer[count] = '\0';
    return 0;
}

// Escapes are converted after the copy, so `bufferSize` has to allow for the stored form, in which
// an escape takes two bytes.
int PropertyList::GetStringWithEscapeSequenceConversion(char const* name, char* buffer,
                                                        int bufferSize, int index)
{
    const int result = GetString(name, buffer, bufferSize, index);
    if (result == 0)
        RemoveEscapeSequences(buffer);
    return result;
}

// Decodes pairs of hex digits into a buffer owned by this list: 4F6B gives the bytes 79 and 107
// and a count of 2. A later GetData may overwrite or free that buffer, and Clear frees it, so
// callers copy what they want to keep. Decoding ends at the first pair that is not hex, such as
// one with a closing quote, and an odd last digit is dropped.
int PropertyList::GetData(char const* name, void** data, int* count, int index)
{
    if (data != nullptr)
        *data = nullptr;
    if (count != nullptr)
        *count = 0;
    if (name == nullptr)
        return -1;
    char* end = nullptr;
    char* item = ValueItem(name, index, &end);
    if (item == nullptr)
        return -1;
    item = SkipSpaces(item, end);
    if (item < end && *item == '"')
        ++item;
    // At most one byte per two characters of the item.
    const std::size_t needed = static_cast<std::size_t>(end - item) / 2 + 1;
    // The buffer is reused while it is large enough. After a failed allocation the capacity is 0,
    // so the next call tries again.
    if (needed > fDataCapacity) {
        fData.reset(new (std::nothrow) unsigned char[needed]);
        fDataCapacity = fData != nullptr ? needed : 0;
        if (fData == nullptr)
            return -1;
    }
    int bytes = 0;
    while (end - item >= 2) {
        const int high = HexDigit(item[0]);
        const int low = HexDigit(item[1]);
        if (high < 0 || low < 0)
            break;
        fData[static_cast<std::size_t>(bytes++)] = static_cast<unsigned char>(high * 16 + low);
        item += 2;
    }
    if (data != nullptr)
        *data = fData.get();
    if (count != nullptr)
        *count = bytes;
    return 0;
}

// Sets `list` to the inside of the index-th braced value, without the braces. Unless `list` owns
// these bytes itself it only views them, so adding to or removing from this list can invalidate
// it. Only the first property of that name is searched, and one written with a leading '_' is
// refused.
int PropertyList::GetSubList(char const* name, PropertyList* list, int index)
{
    if (name == nullptr || list == nullptr || list == this)
        return -1;
    bool prefixed = false;
    char* located = Locate(name, 0, &prefixed);
    if (located == nullptr || prefixed)
        return -1;
    char* p = located + std::strlen(name) + 1;
    // The values before the wanted one must be closed braces followed by commas: a={x=1},{y=2}
    // with index 1 gives y=2, while a=5,{y=2} gives -1.
    for (int i = 0; i < std::max(index, 0); ++i) {
        p = SkipSpaces(p, fEnd);
        if (IsEnd(p) || *p != '{')
            return -1;
        bool closed = false;
        p = SkipBraces(p, fEnd, &closed);
        if (p == nullptr || !closed)
            return -1;
        p = SkipSpaces(p, fEnd);
        if (IsEnd(p) || *p != ',')
            return -1;
        ++p;
    }
    p = SkipSpaces(p, fEnd);
    if (IsEnd(p) || *p != '{')
        return -1;
    bool closed = false;
    char* after = SkipBraces(p, fEnd, &closed);
    if (after == nullptr || !closed)
        return -1;
    list->SetTo(p + 1, after - 1);
    return 0;
}

// --- Writing ----------------------------------------------------------------------

bool PropertyList::MakeWritable()
{
    // Replaces a borrowed text with an owned copy that has spare room, so that insertions and
    // removals leave the lender's bytes alone. The copy starts at fText, and fLine keeps its
    // offset in it. Pointers taken before this call may refer to the old text, which is why
    // callers hold on to offsets.
    if (fOwnsText)
        return true;
    const std::size_t length = static_cast<std::size_t>(fEnd - fText);
    if (length + 1 + kMargin > static_cast<std::size_t>(INT_MAX))
        return false;
    const std::size_t capacity = length + 1 + kMargin;
    auto* text = static_cast<char*>(std::malloc(capacity));
    if (text == nullptr)
        return false;
    if (length > 0)
        std::memcpy(text, fText, length);
    text[length] = '\0';
    const std::ptrdiff_t line = fLine - fText;
    fText = text;
    fLine = text + line;
    fEnd = text + length;
    fViewEnd = nullptr;
    fOwnsText = true;
    fCapacity = static_cast<int>(capacity);
    return true;
}

// Ensures room for `extra` bytes, the terminator and `margin`. The text must be owned, as it goes
// to realloc. With 100 bytes in use, 10 extra and a margin of 20, a capacity of 131 is enough; a
// smaller one becomes 131 + kGrowth. On failure the old text remains in place.
bool PropertyList::Reserve(std::size_t extra, int margin)
{
    const std::size_t needed = static_cast<std::size_t>(fEnd - fText) + extra + 1;
    if (static_cast<std::size_t>(fCapacity) >= needed + static_cast<std::size_t>(margin))
        return true;
    const std::size_t capacity = needed + kGrowth + static_cast<std::size_t>(margin);
    if (capacity > static_cast<std::size_t>(INT_MAX))
        return false;
    auto* text = static_cast<char*>(std::realloc(fText, capacity));
    if (text == nullptr)
        return false;
    const std::ptrdiff_t line = fLine - fText;
    const std::ptrdiff_t end = fEnd - fText;
    const bool viewed = fViewEnd != nullptr;
    fText = text;
    fLine = text + line;
    fEnd = text + end;
    if (viewed)
        fViewEnd = fEnd;
    fCapacity = static_cast<int>(capacity);
    return true;
}

// The Add methods put their bytes into the text through here. `offset` counts from fText because
// MakeWritable and Reserve may move the text; for the same reason `bytes` must not point into it.
int PropertyList::InsertAt(std::size_t offset, char const* bytes, std::size_t count, int margin)
{
    if (!MakeWritable() || !Reserve(count, margin))
        return -1;
    char* at = fText + offset;
    // The terminator moves with the text after the insertion point.
    std::memmove(at + count, at, static_cast<std::size_t>(fEnd - at) + 1);
    std::memcpy(at, bytes, count);
    ForgetCarriageReturn();
    // An fLine exactly at the insertion point stays, so the new bytes join the current line; one
    // further on moves along with its text.
    if (fLine > at)
        fLine += count;
    fEnd += count;
    // An owned text's view end, when it has one, is its end.
    if (fViewEnd != nullptr)
        fViewEnd = fEnd;
    return 0;
}

// Extends the first property of that name in the current line, or appends a new one at the end of
// the text. With a=1; present, adding 2 to a inserts ,2 at offset 3, before the ';', and gives
// a=1,2;. A property that cannot be scanned is left alone and a new one appended.
int PropertyList::AddItem(char const* name, char const* newProperty, char const* furtherItem,
                          int margin)
{
    bool prefixed = false;
    if (char* located = Locate(name, 0, &prefixed)) {
        if (char* end = ScanProperty(located, fEnd, false))
            return InsertAt(static_cast<std::size_t>(end - fText), furtherItem,
                            std::strlen(furtherItem), margin);
    }
    return InsertAt(static_cast<std::size_t>(fEnd - fText), newProperty, std::strlen(newProperty),
                    margin);
}

int PropertyList::AddInt32(char const* name, int value)
{
    if (name == nullptr)
        return -1;
    // Both forms are built beforehand and AddItem inserts one of them: for a and 5, either a=5;
    // with a space after it or just ,5.
    const std::string number = IntText(value);
    return AddItem(name, (std::string(name) + "=" + number + "; ").c_str(), ("," + number).c_str(),
                   kMargin);
}

// Three decimals are stored, so GetFloat may return a slightly different number: 1.23456 is
// written as 1.235.
int PropertyList::AddFloat(char const* name, float value)
{
    if (name == nullptr)
        return -1;
    const std::string number = FloatText(value);
    return AddItem(name, (std::string(name) + "=" + number + "; ").c_str(), ("," + number).c_str(),
                   kMargin);
}

int PropertyList::AddString(char const* name, char const* text)
{
    if (name == nullptr || text == nullptr)
        return -1;
    std::string converted(text);
    ConvertQuotationMarkToSingleQuote(reinterpret_cast<unsigned char*>(converted.data()));
    return AddItem(name, (std::string(name) + "=\"" + text + "\"; ").c_str(),
                   (",\"" + converted + "\"").c_str(), kMargin);
}

// Counterpart of GetStringWithEscapeSequenceConversion. The ignored result cannot be a failure,
// because the buffer fits the worst case: three quotes get 7 bytes, and the last room check
// compares 4 + 2 with 7.
int PropertyList::AddStringWithEscapeSequenceConversion(char const* name, char const* text)
{
    if (name == nullptr || text == nullptr)
        return -1;
    // Every byte becomes at most two.
    std::vector<char> escaped(std::strlen(text) * 2 + 1);
    (void)AddEscapeSequences(text, escaped.data(), escaped.size());
    return AddString(name, escaped.data());
}

// Stores the current local time as a quoted text. `kind` picks the form: 0 is the date, 1 adds
// hours and minutes, 2 also seconds; 3 and 4 are the time alone, without and with seconds. Another
// kind returns -1 and adds nothing.
int PropertyList::AddDate(char const* name, int kind)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr)
        return -1;
    // tm counts years from 1900 and months from 0, so 99 and 0 stand for 1999 and 01.
    const int year = local.tm_year + 1900;
    const int month = local.tm_mon + 1;
    char text[64];
    switch (kind) {
    case 0:
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, local.tm_mday);
        break;
    case 1:
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", year, month, local.tm_mday,
                      local.tm_hour, local.tm_min);
        break;
    case 2:
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        break;
    case 3:
        std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
        break;
    case 4:
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min,
                      local.tm_sec);
        break;
    default:
        return -1;
    }
    return AddString(name, text);
}

// Stores the other list's text, from its current line to its end, as one braced value. Braces and
// quotes in it have to balance, since SkipBraces matches them when the value is read back.
int PropertyList::AddSubList(char const* name, PropertyList* list)
{
    if (name == nullptr || list == nullptr)
        return -1;
    // Copied first: `list` may view this list's own text, which the
    // insertion may move.
    char const* from = list->fLine;
    char const* to = from;
    while (!list->IsEnd(to))
        ++to;
    const std::string inner(from, to);
    return AddItem(name, (std::string(name) + "={" + inner + "}; ").c_str(),
                   (",{" + inner + "}").c_str(), kMargin);
}

int PropertyList::AddData(char const* name, void const* data, int count)
{
    if (name == nullptr || count < 0 || (data == nullptr && count > 0))
        return -1;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(static_cast<std::size_t>(count) * 2);
    auto const* bytes = static_cast<unsigned char const*>(data);
    // The high half comes first, as GetData expects: byte 79 becomes 4F. With a count of 0 the
    // value stays empty, and GetData then reports 0 bytes.
    for (int i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return AddItem(name, (std::string(name) + "=" + hex + "; ").c_str(), ("," + hex).c_str(),
                   kDataMargin);
}

// Appends the text as it stands, so the caller supplies separators, quotes and line breaks.
int PropertyList::AddRawText(char const* text)
{
    if (text == nullptr)
        return -1;
    return InsertAt(static_cast<std::size_t>(fEnd - fText), text, std::strlen(text), kMargin);
}

// Ends the text with a line break and makes the empty line after it current. Since lookups start
// at fLine, a name added next begins a new property instead of extending one on an earlier line.
int PropertyList::AddNewline()
{
    if (InsertAt(static_cast<std::size_t>(fEnd - fText), "\r\n", 2, kMargin) != 0)
        return -1;
    fLine = fEnd;
    return 0;
}

// Accepted only while the current line is empty. `text` must not contain a line break, because
// what follows it would no longer be part of the comment.
int PropertyList::AddComment(char const* text)
{
    if (text == nullptr || !IsLineEnd(fLine))
        return -1;
    const std::string comment = std::string("#") + text + "\r\n";
    const std::size_t offset = static_cast<std::size_t>(fLine - fText);
    if (InsertAt(offset, comment.c_str(), comment.size(), kMargin) != 0)
        return -1;
    // InsertAt leaves an fLine at the insertion point where it is, so it is moved past the comment
    // here. It is computed from fText anew, as the insertion may have moved the text.
    fLine = fText + offset + comment.size();
    return 0;
}

// Cuts the first property of that name, with its values and ';', out of the text and returns the
// place where it stood. Later properties of the same name stay. Removing a from a=1;b=2; moves
// b=2; and the terminator down by 4 bytes.
char* PropertyList::RemoveName(char const* name)
{
    bool prefixed = false;
    char* located = Locate(name, 0, &prefixed);
    if (located == nullptr)
        return nullptr;
    char* end = ScanProperty(located, fEnd, false);
    if (end == nullptr)
        return nullptr;
    if (!IsEnd(end) && *end == ';')
        ++end;
    // Kept as an offset because MakeWritable may replace the text. fLine needs no correction, as
    // Locate does not return a place before it.
    const std::size_t offset = static_cast<std::size_t>(located - fText);
    const std::size_t count = static_cast<std::size_t>(end - located);
    if (!MakeWritable())
        return nullptr;
    char* at = fText + offset;
    std::memmove(at, at + count, static_cast<std::size_t>(fEnd - (at + count)) + 1);
    fEnd -= count;
    ForgetCarriageReturn();
    if (fViewEnd != nullptr)
        fViewEnd = fEnd;
    return at;
}

// Applies ProcessData to the text where it lies, borrowed bytes included; a second call restores
// it. In between, lookups see the altered bytes.
void PropertyList::Cypher()
{
    ForgetCarriageReturn();
    if (fText != sEmptyText)
        ProcessData(fText, static_cast<int>(fEnd - fText));
}

// No bound is passed on, so `text` has to be zero-terminated. For a="x","y"; the result is the ','
// at offset 5, while an unquoted list is passed as a whole. Null means malformed.
char* PropertyList::FindEndOfTag(char* text)
{
    if (text == nullptr)
        return nullptr;
    return ScanProperty(text, nullptr, true);
}

// --- Free helpers -------------------------------------------------------------------

int AddEscapeSequences(char const* text, char* out, std::size_t outSize)
{
    if (out == nullptr || outSize == 0)
        return -1;
    std::size_t used = 0;
    for (char const* p = text; p != nullptr && *p != '\0'; ++p) {
        char escape = 0;
        if (*p == '\n')
            escape = 'r';
        else if (*p == '\r')
            escape = 'n';
        else if (*p == '"')
            escape = '"';
        const std::size_t width = escape != 0 ? 2 : 1;
        // One byte is kept back for the terminator, and an escape is written whole or not at all.
        // With outSize 4 and the text ab" the quote would need 2 + 2 bytes, so the output ends as
        // ab and the result is -1.
        if (used + width >= outSize) {
            out[used] = '\0';
            return -1;
        }
        if (escape != 0) {
            out[used++] = '\\';
            out[used++] = escape;
        } else {
            out[used++] = *p;
        }
    }
    out[used] = '\0';
    return 0;
}

void RemoveEscapeSequences(char* text)
{
    if (text == nullptr)
        return;
    // Works in place: an escape shrinks from two bytes to one, so `write` cannot overtake `read`.
    // Both \n and \r come back as a CR, and a backslash before another character is kept.
    char* write = text;
    for (char const* read = text; *read != '\0';) {
        if (read[0] == '\\' && read[1] == '"') {
            *write++ = '"';
            read += 2;
        } else if (read[0] == '\\' && (read[1] == 'n' || read[1] == 'r')) {
            *write++ = '\r';
            read += 2;
        } else {
            *write++ = *read++;
        }
    }
    *write = '\0';
}

// Replaces bytes one for one, so the length does not change and the caller's buffer is large
// enough.
void ConvertQuotationMarkToSingleQuote(unsigned char* text)
{
    if (text == nullptr)
        return;
    for (unsigned char* p = text; *p != '\0'; ++p) {
        const unsigned char c = *p;
        if (c == '\\') {
            // A backslash and the byte after it are kept, so an already escaped quote stays as it
            // is. A backslash at the very end stops the loop, which would otherwise step past the
            // terminator.
            if (p[1] == '\0')
                break;
            ++p;
            continue;
        }
        if (c == '"') {
            *p = '\'';
            continue;
        }
        if (c < 128)
            continue;
        // The ranges are accented letters in Latin-1, reduced to their base letter: 233 becomes e.
        // A byte outside them, such as 223, becomes a question mark.
        char plain = '?';
        if (c >= 192 && c <= 198)
            plain = 'A';
        else if (c >= 200 && c <= 203)
            plain = 'E';
        else if (c >= 204 && c <= 207)
            plain = 'I';
        else if (c >= 210 && c <= 214)
            plain = 'O';
        else if (c >= 217 && c <= 220)
            plain = 'U';
        else if (c >= 224 && c <= 230)
            plain = 'a';
        else if (c >= 232 && c <= 235)
            plain = 'e';
        else if (c >= 236 && c <= 239)
            plain = 'i';
        else if (c >= 242 && c <= 246)
            plain = 'o';
        else if ((c >= 249 && c <= 252) || c == 181)
            plain = 'u';
        *p = static_cast<unsigned char>(plain);
    }
}

// XOR with a fixed key undoes itself, so the same call scrambles and descrambles. The count
// decides the extent, not a terminator, as a zero byte may appear in the result.
void ProcessData(char* bytes, int count)
{
    if (bytes == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ PropertyList::kScrambleKey);
}

// Finds `c` outside quoted texts. When there is none the result points at the terminator, not
// null, so callers test the byte found.
char* LookForNextChar(char* text, char c)
{
    if (text == nullptr)
        return nullptr;
    bool quoted = false;
    char* p = text;
    for (; *p != '\0'; ++p) {
        if (quoted) {
            if (*p == '\\') {
                // Without this test the two steps, here and in the loop, would carry p past the
                // terminator.
                if (p[1] == '\0') {
                    ++p;
                    break;
                }
                ++p;
            } else if (*p == '"') {
                quoted = false;
            }
            continue;
        }
        // Tested before the switch to quoted mode, so a search for the quote character itself
        // finds an opening quote.
        if (*p == c)
            return p;
        if (*p == '"')
            quoted = true;
    }
    return p;
}
