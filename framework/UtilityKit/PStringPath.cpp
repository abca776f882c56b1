/*
 * Splits paths into folder, file name and drive, swaps characters that file systems refuse for
 * similar-looking UTF-8 ones and back, and folds accented letters for comparison. The methods walk
 * the terminated bytes from String(); where the length or content changes they build a std::string
 * and return it through FromStd, which caps its length. One look-alike table drives both
 * directions of the conversion, and one folding function serves both accent removal and the
 * comparisons. No method here changes the object it is called on.
 */
#include "framework/UtilityKit/PString.h"

#include "framework/UtilityKit/TList.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{

// ASCII only: C isalpha follows the process locale, which a host may set to
// a single-byte code page.
bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A drive name: two characters, the second ':'.
bool IsDriveName(char const* text, std::size_t length)
{
    // The first character is not checked, so "1:" passes as well; text[1] is read only once the
    // length is known to be 2.
    return length == 2 && text[1] == ':';
}

// The separator that splits a path: the last '/', else the last '\'.
char const* LastSeparator(char const* text)
{
    // A '/' wins even when a '\' comes later: "a/b\c" splits after "a" and leaves "b\c" as the
    // name. The result is null when the text has neither.
    char const* slash = std::strrchr(text, '/');
    return slash != nullptr ? slash : std::strrchr(text, '\\');
}

// One pair of the table. The replacement is a terminated string because its length varies from two
// to three bytes.
struct LookAlike {
    char character;
    char const* utf8;
};

// Each character that file systems refuse, with a printable character of
// similar shape that they accept.
constexpr LookAlike kLookAlikes[] = {
    {'"', "\xE2\x80\x9D"}, {'*', "\xE2\x81\x8E"}, {'/', "\xE2\xA7\xB8"}, {':', "\xEA\x9E\x89"},
    {'<', "\xEF\xBC\x9C"}, {'>', "\xEF\xBC\x9E"}, {'?', "\xE2\x81\x87"}, {'\\', "\xE2\xA7\xB9"},
    {'`', "\xEF\xBD\x80"}, {'|', "\xC7\x80"},
};

bool IsControl(unsigned char c)
{
    // Zero is left out because it terminates the text, and 127 does not count as a control either.
    return c >= 1 && c <= 31;
}

// "." and ".." name the folder itself and its parent; a name made of dots
// only is changed so that it always names an entry inside its folder.
void GuardDotNames(std::string& name)
{
    // An empty name stays empty and ".a" is left alone, while ".." becomes "__" with its length
    // kept.
    if (name.empty() || name.find_first_not_of('.') != std::string::npos)
        return;
    name.assign(name.size(), '_');
}

// Works byte by byte: every character in the table is ASCII, so the bytes of existing UTF-8
// sequences pass through unchanged. The result can be longer than the input: "a:b" grows from 3 to
// 5 bytes. Control characters become '_', which the reverse conversion cannot restore.
std::string ConvertToLookAlikes(char const* text, bool keepSeparators)
{
    std::string out;
    for (char const* p = text; *p != '\0'; ++p) {
        char const c = *p;
        if (IsControl(static_cast<unsigned char>(c))) {
            out += '_';
            continue;
        }
        char const* replacement = nullptr;
        // With keepSeparators both '/' and '\' stay, so a path keeps its structure, but the colon
        // of a drive is still replaced.
        if (!(keepSeparators && IsSeparator(c))) {
            for (LookAlike const& entry : kLookAlikes)
                if (entry.character == c)
                    replacement = entry.utf8;
        }
        if (replacement != nullptr)
            out += replacement;
        else
            out += c;
    }
    return out;
}

// The base letter of a two-byte sequence of the folding table, or 0.
char FoldedLetter(unsigned char first, unsigned char second)
{
    // The pair C3 A9 lies in the range A8 to AB and gives 'e'. A second byte in a gap between
    // ranges, such as 0x87, gives 0 and the character stays unfolded.
    if (first == 0xC3) {
        struct Range {
            unsigned char low, high;
            char base;
        };
        static constexpr Range kRanges[] = {
            {0x80, 0x85, 'A'}, {0x88, 0x8B, 'E'}, {0x8C, 0x8F, 'I'}, {0x92, 0x96, 'O'},
            {0x99, 0x9C, 'U'}, {0xA0, 0xA5, 'a'}, {0xA8, 0xAB, 'e'}, {0xAC, 0xAF, 'i'},
            {0xB2, 0xB6, 'o'}, {0xB9, 0xBC, 'u'},
        };
        for (Range const& range : kRanges)
            if (second >= range.low && second <= range.high)
                return range.base;
        return 0;
    }
    if (first == 0xC5) {
        switch (second) {
        case 0x90:
            return 'O';
        case 0x91:
            return 'o';
        case 0xB0:
            return 'U';
        case 0xB1:
            return 'u';
        default:
            return 0;
        }
    }
    return 0;
}

// The byte that stands for the character at *p after folding; advances p.
// Reads p[1] only when p[0] is not the terminator.
unsigned char NextFolded(char const*& p)
{
    auto const first = static_cast<unsigned char>(p[0]);
    if (first >= 0x80) {
        // p[1] may be the terminator when a sequence is cut short. No table entry matches zero, so
        // only one byte is consumed and p cannot move past the end.
        char const base = FoldedLetter(first, static_cast<unsigned char>(p[1]));
        if (base != 0) {
            p += 2;
            return static_cast<unsigned char>(base);
        }
    }
    p += 1;
    return first;
}

unsigned char Upper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

int CompareAccented(char const* a, char const* b, bool caseInsensitive)
{
    // Null compares like an empty text. A text that is a prefix of the other sorts first, and the
    // result is exactly -1, 0 or 1.
    if (a == nullptr)
        a = "";
    if (b == nullptr)
        b = "";
    for (;;) {
        if (*a == '\0')
            return *b == '\0' ? 0 : -1;
        if (*b == '\0')
            return 1;
        auto ca = static_cast<unsigned char>(*a);
        auto cb = static_cast<unsigned char>(*b);
        // Two ASCII bytes take the short way. Otherwise both sides go through NextFolded, which
        // can advance them by different amounts: C3 A9 against 'e' compares equal after two bytes
        // of one text and one of the other.
        if (ca < 0x80 && cb < 0x80) {
            if (caseInsensitive) {
                ca = Upper(ca);
                cb = Upper(cb);
            }
            ++a;
            ++b;
        } else {
            ca = NextFolded(a);
            cb = NextFolded(b);
        }
        if (ca != cb)
            return ca > cb ? 1 : -1;
    }
}

PString FromStd(std::string const& text)
{
    // The size is capped before it is narrowed to int, so the cast cannot overflow. Anything
    // beyond kMaxLength bytes is dropped.
    return PString(text.c_str(), static_cast<int>(std::min<std::size_t>(text.size(), PString::kMaxLength)));
}

// Lists each character once, in the order of `characters` and not of the text: "a?b:c?" searched
// for ":?" gives "':', '?'". `found` is always overwritten, with an empty text when nothing
// matches.
bool ListFound(char const* text, char const* characters, PString& found)
{
    std::string list;
    for (char const* c = characters; *c != '\0'; ++c) {
        if (std::strchr(text, *c) == nullptr)
            continue;
        if (!list.empty())
            list += ", ";
        char item[8];
        std::snprintf(item, sizeof item, "'%c'", *c);
        list += item;
    }
    found = FromStd(list);
    return !list.empty();
}

} // namespace

// --- paths ----------------------------------------------------------------

PString PString::FileSlash()
{
    return PString("/");
}

PString PString::Path() const
{
    char const* text = String();
    // The separator itself is dropped, so "a/b/c" gives "a/b". Without one, a bare drive such as
    // "C:" is all path, and any other text is all file name.
    char const* separator = LastSeparator(text);
    if (separator == nullptr)
        return IsDriveName(text, std::strlen(text)) ? *this : PString();
    return PString(text, static_cast<int>(separator - text));
}

PString PString::Filename() const
{
    char const* text = String();
    char const* separator = LastSeparator(text);
    // Mirrors Path(): a bare drive has no file name. Text that ends in a separator gives an empty
    // name too.
    if (separator == nullptr)
        return IsDriveName(text, std::strlen(text)) ? PString() : *this;
    return PString(separator + 1);
}

PString PString::Drive() const
{
    char const* text = String();
    // Only a letter followed by ':' names a drive; "music/a" falls back to "C:".
    if (IsLetter(text[0]))
        return text[1] == ':' ? PString(text, 2) : PString("C:");
    if (text[0] == '\\' && text[1] == '\\') {
        // The search starts after the two leading backslashes, so "\\host\share" gives "\\host".
        // Without a further backslash the whole text is the answer.
        char const* next = std::strchr(text + 2, '\\');
        return next != nullptr ? PString(text, static_cast<int>(next - text)) : *this;
    }
    return PString("C:");
}

bool PString::IsAbsolutePath() const noexcept
{
    // Looks at the first byte only, so "C:/a" is not absolute by this test, and neither is empty
    // text.
    return IsSeparator(String()[0]);
}

bool PString::IsDriveRoot() const noexcept
{
    char const* text = String();
    // Each index is read only after the one before it proved not to be the terminator. "C:", "C:/"
    // and "C:\" pass, "C:/a" does not.
    if (!IsLetter(text[0]) || text[1] != ':')
        return false;
    return text[2] == '\0' || (IsSeparator(text[2]) && text[3] == '\0');
}

bool PString::IsRootPath() const noexcept
{
    return std::strcmp(String(), "/") == 0 || IsDriveRoot();
}

bool PString::IsNetworkFolder() const noexcept
{
    char const* text = String();
    // The two separators must be the same character; "/\" does not count.
    return IsSeparator(text[0]) && text[1] == text[0];
}

bool PString::IsLocalFolder() const noexcept
{
    return !IsNetworkFolder();
}

// Each part is a new heap object whose only pointer goes to the list; nothing here deletes it.
// Splitting "/a//b/" at '/' adds "", "a" and "b", and an empty text adds nothing.
void PString::BreakUpPath(TObjectList<PString*>* parts, char separator) const
{
    if (parts == nullptr)
        return;
    char const* text = String();
    char const* start = text;
    for (char const* p = text;; ++p) {
        if (*p != '\0' && *p != separator)
            continue;
        // A part ends here. Runs of separators are one split point, except
        // that a separator at the very start gives an empty first part.
        if (p > start || (p == text && *p != '\0'))
            parts->AddItem(new PString(start, static_cast<int>(p - start)));
        if (*p == '\0')
            break;
        start = p + 1;
    }
}

// --- file-system characters -----------------------------------------------

PString PString::ConvertInvalidFileSystemCharactersToUTF8() const
{
    std::string out = ConvertToLookAlikes(String(), false);
    // Runs on the converted text. Separators have been replaced by then, so the whole text is one
    // name.
    GuardDotNames(out);
    return FromStd(out);
}

PString PString::ConvertInvalidFileSystemCharactersToUTF8ExceptBackslash() const
{
    // Keeps '/' as well as '\'. GuardDotNames is not applied, so ".." comes back unchanged.
    return FromStd(ConvertToLookAlikes(String(), true));
}

PString PString::ConvertUTF8ToInvalidFileSystemCharacters() const
{
    std::string out;
    char const* p = String();
    while (*p != '\0') {
        bool replaced = false;
        // No look-alike is the beginning of another, so the order of the table does not affect the
        // match.
        for (LookAlike const& entry : kLookAlikes) {
            std::size_t const size = std::strlen(entry.utf8);
            // strncmp stops at the terminator, so a look-alike cut short at
            // the end of the text is never read past.
            if (std::strncmp(p, entry.utf8, size) == 0) {
                out += entry.character;
                p += size;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += *p++;
    }
    return FromStd(out);
}

PString PString::RemoveInvalidFileSystemCharacters() const
{
    std::string out;
    for (char const* p = String(); *p != '\0'; ++p) {
        // The loop condition rules out the terminator, which strchr would otherwise find in the
        // set. Each byte gives exactly one byte: "a:b?" becomes "a_b_".
        bool const invalid = IsControl(static_cast<unsigned char>(*p)) ||
                             std::strchr("/:\\*<>?`\"|", *p) != nullptr;
        out += invalid ? '_' : *p;
    }
    GuardDotNames(out);
    return FromStd(out);
}

bool PString::IncludesInvalidFileSystemCharacters(PString& found) const
{
    return ListFound(String(), "/\\:*?\"|<>`", found);
}

bool PString::IncludesInvalidFileSystemCharactersAllowFullPath(PString& found) const
{
    // Leaves out '/', '\' and ':', which a full path needs.
    return ListFound(String(), "*?\"|<>`", found);
}

// --- accent folding -------------------------------------------------------

PString PString::RemoveAccents() const
{
    std::string out;
    char const* p = String();
    while (*p != '\0') {
        auto const first = static_cast<unsigned char>(*p);
        // A sequence cut off by the terminator yields 0, and its byte is then copied as it stands.
        // A folded pair shrinks to one letter of the same case.
        char const base = first >= 0x80 ? FoldedLetter(first, static_cast<unsigned char>(p[1])) : 0;
        if (base != 0) {
            out += base;
            p += 2;
        } else {
            out += *p++;
        }
    }
    return FromStd(out);
}

int PString::FastCompareAccentedCaseSensitive(char const* a, char const* b) noexcept
{
    return CompareAccented(a, b, false);
}

int PString::FastCompareAccentedCaseInsensitive(char const* a, char const* b) noexcept
{
    return CompareAccented(a, b, true);
}
