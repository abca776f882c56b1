#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

template <class T> class TArray;
template <typename T> class TObjectList;

// The text value of the whole system: names, paths, settings keys, labels and
// formatted numbers. Every copy owns its text; nothing is shared or reference
// counted. Text is UTF-8 handled as bytes: every length, index and offset
// counts bytes, and case folding touches the ASCII letters only.
//
// Layout (16 bytes, two overlaid forms):
//   byte 0        flags: kHeapFlag, kWideFlag, kOutsideFlag, and in bits 0-3
//                 the number of extra 16-byte inline blocks of the kind
//                 (0 PString, 1 PString32, 3 PString64, 7 PString128)
//   inline form   NUL-terminated text from byte 1 to the end of the object
//                 (14 characters in a PString)
//   heap/outside  bytes 4-7 the heap block size (int32, 0 when outside),
//                 bytes 8-15 the text pointer
// The capacity bits belong to the kind and never change after construction;
// every base-class operation reads the inline capacity from them, which is
// what lets a PString64 be used through a PString reference.
//
// A value is used by one thread at a time; distinct values are independent.
class PString
{
public:
    static constexpr std::uint8_t kHeapFlag = 0x80;
    static constexpr std::uint8_t kWideFlag = 0x40;
    static constexpr std::uint8_t kOutsideFlag = 0x20;
    static constexpr std::uint8_t kCapacityMask = 0x0F;

    // Longest text a value holds; longer results are cut here so that the
    // 32-bit heap size can never overflow.
    static constexpr int kMaxLength = 0x7FFFFF00;

    PString() noexcept : fData{} {}
    PString(char const* text, int length = -1);
    PString(std::string const& text);
    PString(PString const& other);
    PString(PString const& other, int offset);
    PString(PString&& other) noexcept;
    // Reserves a heap block of length + 1 bytes holding up to length bytes
    // of text; always the heap form.
    PString(int length, char const* text);
    PString(wchar_t const* text, int count = -1);
    ~PString();

    // The current text, read-only and NUL-terminated.
    char const* String() const noexcept
    {
        if (fData[0] & (kHeapFlag | kOutsideFlag))
            return Pointer();
        // From the object's start, not from fData: the inline text of the
        // wider kinds runs on into the derived class's bytes.
        return reinterpret_cast<char const*>(this) + 1;
    }
    int Length() const noexcept { return static_cast<int>(std::strlen(String())); }
    bool IsEmpty() const noexcept { return String()[0] == '\0'; }

    // A negative length takes the text to its terminator; an explicit one
    // stops there too. Text inside the value's own storage is moved to the
    // front in place.
    void SetText(char const* text, int length = -1);
    PString& operator=(PString const& other);
    PString& operator=(char const* text);
    PString& operator=(PString&& other) noexcept;
    PString& operator=(wchar_t const* text);
    void MakeLocalCopyFromExternalString();

    PString& operator+=(char const* text);
    PString& operator+=(PString const& other);
    PString& operator+=(char c);
    PString operator+(PString const& other) const;
    PString operator+(char const* text) const;
    // Without the last count characters; a negative count cuts nothing.
    PString operator-(int count) const;
    PString& operator-=(int count);
    PString& operator-=(char const* text);
    PString& operator--();

    bool operator==(PString const& other) const noexcept;
    bool operator!=(PString const& other) const noexcept { return !(*this == other); }
    bool operator==(char const* text) const noexcept;
    bool operator!=(char const* text) const noexcept { return !(*this == text); }
    bool operator<(PString const& other) const noexcept;
    // Begins with / ends with the operand; false for an empty operand.
    bool operator<<(PString const& prefix) const noexcept;
    bool operator<<(char const* prefix) const noexcept;
    bool operator>>(PString const& suffix) const noexcept;
    bool operator>>(char const* suffix) const noexcept;
    // Occurs in the text.
    bool operator/(PString const& part) const noexcept;
    bool operator/(char const* part) const noexcept;
    bool operator/(char c) const noexcept;
    // Index clamped into [0, length]; the terminator is at index length.
    char const* operator[](int index) const noexcept;

    bool BeginsWith(PString const& prefix, bool caseSensitive = true) const noexcept;
    bool EndsWith(PString const& suffix, bool caseSensitive = true) const noexcept;
    bool Contains(PString const& part, bool caseSensitive = true) const noexcept;
    bool Contains(char c, bool caseSensitive = true) const noexcept;
    int Compare(PString const& other, bool caseSensitive = true) const noexcept;
    int CompareCaseInsensitive(PString const& other) const noexcept;
    bool LessThanCaseInsensitive(PString const& other) const noexcept;
    bool SameAsCaseInsensitive(PString const& other) const noexcept;

    std::int64_t ToLong() const noexcept;
    std::int64_t ToInt64() const noexcept;
    float ToFloat() const noexcept;
    double ToDouble() const noexcept;
    bool IsValidInt() const noexcept;
    bool IsValidDouble() const noexcept;
    char LastChar() const noexcept;

    void ToLower();
    void ToUpper();
    PString LowerCase() const;
    PString UpperCase() const;

    static PString Date();
    static PString Time();
    static PString DateTime();

    // The texts joined in order, each followed by the separator when it is
    // not empty (the last one too).
    void SetTo(TArray<PString> const& texts, PString const& separator);

    // --- searching; an offset of -1 means not found ----------------------
    int LocateBeginning(PString const& other) const noexcept;
    int Find(PString const& other) const noexcept { return LocateBeginning(other); }
    // Just past the first occurrence.
    int LocateEnd(PString const& other) const noexcept;
    int LocateChar(char c) const noexcept;
    int LocateLastChar(char c) const noexcept;
    // The text matched at the first offset where the whole pattern matches;
    // empty when none does. Pattern characters: # digit, $ ASCII letter,
    // + sign, ? any, A upper case, a lower case, N optional sign and digits,
    // n digits, W spaces and tabs, \ escapes the next one. The repeating
    // codes take all they can and never give back.
    PString LocateFormat(PString const& pattern) const;
    int Count(char c) const noexcept;
    // Leading characters in common; 0 when either text is empty.
    int MatchingCharacters(PString const& other, bool caseSensitive) const noexcept;

    // --- extracting ------------------------------------------------------
    PString UntilString(PString const& other, bool wholeWhenMissing) const;
    PString FromString(PString const& other, bool wholeWhenMissing) const;
    PString UntilChar(char c, bool includeChar, bool emptyWhenMissing) const;
    PString FromChar(char c, bool includeChar, bool emptyWhenMissing) const;
    PString UntilLastChar(char c, bool includeChar, bool emptyWhenMissing) const;
    PString FromLastChar(char c, bool includeChar, bool emptyWhenMissing) const;

    // --- editing copies --------------------------------------------------
    // Occurrences are replaced left to right and the search continues after
    // each inserted replacement, so a replacement is never rescanned. An
    // empty old text replaces nothing.
    PString Replace(PString const& oldText, PString const& newText) const;
    PString ReplaceChar(char oldChar, char newChar) const;
    PString ReplaceChar(char oldChar, PString const& newText) const;
    PString RemoveChar(char c) const;
    PString RemoveFirstChar(char c) const;
    PString Remove(PString const& part) const;
    // Unchanged for a negative offset, a count of 0 or less, or an offset at
    // or past the end; a count past the end removes up to the end.
    PString Remove(int offset, int count) const;
    // Offsets are clamped into [0, length]; null or empty text inserts nothing.
    PString Insert(char const* text, int offset) const;
    PString ShortenTo(int maxLength, bool stopAtLineBreak, bool addEllipsis) const;
    PString ShortenBeginning(int maxLength, bool addEllipsis) const;
    // A negative offset counts as 0.
    PString TrimBeginning(int offset) const;
    PString RemoveQuotes() const;
    PString RemoveLeadingWhiteSpace() const;
    PString RemoveTrailingWhiteSpace() const;
    PString Capitalize() const;

    // --- editing in place ------------------------------------------------
    void ReplaceInPlace(char const* oldText, char const* newText);
    // The first count bytes of the text (-1: all of it); null appends nothing.
    void Append(char const* text, int count);
    // Appends the ending unless the value already ends with it, ignoring case.
    void MakeEnding(char const* ending);

    // --- checks ----------------------------------------------------------
    using PStringFormat = unsigned int;
    static constexpr PStringFormat kFormatLowerCase = 1;
    static constexpr PStringFormat kFormatUpperCase = 2;
    static constexpr PStringFormat kFormatDigits = 4;
    static constexpr PStringFormat kFormatSpace = 8;
    // True when every character is of a kind the format allows; the empty
    // value is always valid.
    bool Validate(PStringFormat format) const noexcept;

    // --- number formats (the value is the format) ------------------------
    // The display text of a value and a second value. Adaptive codes (%.Af,
    // %.ALf, %.AMf, %.ANf) pick 2, 1 or 0 decimals from the value's size;
    // percent codes (%.3p ... %.0p) show both values times 100. A format with
    // a conversion that takes anything but a number, or with more than two
    // conversions, gives the empty value: it would read arguments that are
    // not there.
    PString FormatData(float value, float second) const;
    // The number typed by the user, divided by 100 under a percent code.
    float GetFormattedData(char const* text) const;

    // Convert the value in place when it holds the other encoding and return
    // its text. Wide text is UTF-32 (wchar_t); the conversion does not depend
    // on the locale, and ill-formed input becomes U+FFFD.
    char const* UTF8Text();
    wchar_t const* WideText();

    // --- paths ---------------------------------------------------------
    // Paths may use '/' or '\' and may begin with a drive ("C:") or two
    // backslashes (a network share). Nothing here touches the file system.
    static PString FileSlash();
    PString Path() const;
    PString Filename() const;
    PString Drive() const;
    bool IsAbsolutePath() const noexcept;
    bool IsRootPath() const noexcept;
    bool IsDriveRoot() const noexcept;
    bool IsLocalFolder() const noexcept;
    bool IsNetworkFolder() const noexcept;
    // Appends the parts between separators as new values; a run of
    // separators is one split point and a trailing one adds no empty part.
    void BreakUpPath(TObjectList<PString*>* parts, char separator) const;

    // --- file-system characters ----------------------------------------
    // Names made from these never come out as "." or "..": a name made of
    // dots only has its dots replaced by '_' so it cannot name a folder.
    PString ConvertInvalidFileSystemCharactersToUTF8() const;
    PString ConvertInvalidFileSystemCharactersToUTF8ExceptBackslash() const;
    PString ConvertUTF8ToInvalidFileSystemCharacters() const;
    PString RemoveInvalidFileSystemCharacters() const;
    bool IncludesInvalidFileSystemCharacters(PString& found) const;
    bool IncludesInvalidFileSystemCharactersAllowFullPath(PString& found) const;

    // --- accent folding ------------------------------------------------
    // Folds the two-byte UTF-8 Latin vowels with grave, acute, circumflex,
    // tilde, diaeresis, ring and double acute to their base letter.
    PString RemoveAccents() const;
    // -1, 0 or 1; a null text counts as empty.
    static int FastCompareAccentedCaseSensitive(char const* a, char const* b) noexcept;
    static int FastCompareAccentedCaseInsensitive(char const* a, char const* b) noexcept;

    // --- tokenizing ----------------------------------------------------
    // A token that begins with a double quote runs to its closing quote
    // (backslash-quote is passed over); separators inside do not split.
    // With ',' every separator splits; with other characters a run of
    // separators is one split point. No empty last token. The value is
    // unchanged by all of these.
    void Tokenize(TArray<PString>& tokens, char separator) const;
    TArray<PString> Tokenize(char separator) const;
    void Tokenize(TObjectList<PString*>* tokens, char separator) const;
    void Tokenize(TObjectList<PString*>* tokens, char separator1, char separator2) const;
    TArray<PString> Tokenize(TArray<char> const& separators) const;
    // Every occurrence of the separator text splits; an empty or null
    // separator gives the whole text as one token.
    TArray<PString> Tokenize(char const* separator) const;

    // --- brackets ------------------------------------------------------
    // ( ) [ ] { } < > pair up; any other opening character pairs with ']'.
    void ParseStringsInBrackets(TArray<PString>& tokens, char open) const;
    TArray<PString> ParseStringsInBrackets(char open) const;
    PString ReplaceWordsInBrackets(char open, char const* before, char const* after) const;
    bool HasWordsInBrackets(char open, int* openOffset, int* closeOffset, bool nested) const noexcept;

    // --- cursor parsing ------------------------------------------------
    PString SkipUntilChar(TArray<char> const& set, int* length) const;
    PString SkipWhileChar(TArray<char> const& set) const;
    PString SkipWhiteSpaces(bool allControls) const;
    PString SkipUntilAlphaOrDigit() const;
    PString SkipUntilEOL() const;
    // These read from the front and keep what follows as the new value.
    std::int32_t ReadLong();
    float ReadFloat();
    PString ReadString(bool unescape, bool whiteSpaceEnds);

protected:
    // Starts a value of a kind with extra inline blocks.
    struct KindTag {
    };
    PString(KindTag, int extraBlocks) noexcept : fData{}
    {
        fData[0] = static_cast<std::uint8_t>(extraBlocks & kCapacityMask);
    }

    // The building blocks of the kinds' constructors and assignments.
    void CopyTextFrom(PString const& other, int offset);
    void CopySameKind(PString const& other);
    void MoveFrom(PString& other) noexcept;
    void SetWide(wchar_t const* text, int count);
    void SetOutside(char const* text, bool wide) noexcept;
    void SetFormatted(char const* format, std::va_list args) __attribute__((format(printf, 2, 0)));

private:
    std::uint8_t Flags() const noexcept { return fData[0]; }
    bool IsHeap() const noexcept { return (fData[0] & kHeapFlag) != 0; }
    bool IsOutside() const noexcept { return (fData[0] & kOutsideFlag) != 0; }
    bool IsWide() const noexcept { return (fData[0] & kWideFlag) != 0; }
    bool OwnsBlock() const noexcept { return IsHeap() && HeapSize() > 0; }
    int InlineCapacity() const noexcept { return ((fData[0] & kCapacityMask) + 1) * 16 - 1; }
    char* InlineText() noexcept;

    char* Pointer() const noexcept
    {
        char* pointer;
        std::memcpy(&pointer, fData + 8, sizeof pointer);
        return pointer;
    }
    std::int32_t HeapSize() const noexcept
    {
        std::int32_t size;
        std::memcpy(&size, fData + 4, sizeof size);
        return size;
    }
    void SetPointer(char const* pointer) noexcept;
    void SetHeapSize(std::int32_t size) noexcept;

    void ReleaseStorage() noexcept;
    void AdoptBlock(char* block, std::size_t size) noexcept;
    char* WritableText();
    void Append(char const* text, std::size_t length, bool reuseBlock);
    static PString Joined(char const* first, std::size_t firstLength, char const* second,
                          std::size_t secondLength);

    alignas(8) std::uint8_t fData[16];
};

static_assert(sizeof(PString) == 16, "PString must stay 16 bytes");

// A value with (kExtraBlocks + 1) x 16 - 2 characters of inline storage.
// Every operation besides construction and assignment is PString's.
template <int kExtraBlocks> class TFixedString : public PString
{
    static_assert(kExtraBlocks >= 1 && kExtraBlocks <= kCapacityMask);

public:
    TFixedString() noexcept : PString(KindTag{}, kExtraBlocks), fMore{} {}
    TFixedString(char const* text, int length = -1) : TFixedString() { SetText(text, length); }
    TFixedString(std::string const& text) : TFixedString() { SetText(text.c_str(), -1); }
    TFixedString(PString const& other, int offset) : TFixedString() { CopyTextFrom(other, offset); }
    TFixedString(PString const& other) : TFixedString() { CopyTextFrom(other, 0); }
    TFixedString(TFixedString const& other) : TFixedString() { CopySameKind(other); }
    TFixedString(PString&& other) noexcept : TFixedString() { MoveFrom(other); }
    TFixedString(TFixedString&& other) noexcept : TFixedString() { MoveFrom(other); }
    TFixedString(wchar_t const* text, int count = -1) : TFixedString() { SetWide(text, count); }

    TFixedString& operator=(PString const& other)
    {
        PString::operator=(other);
        return *this;
    }
    TFixedString& operator=(TFixedString const& other)
    {
        PString::operator=(other);
        return *this;
    }
    TFixedString& operator=(PString&& other) noexcept
    {
        PString::operator=(static_cast<PString&&>(other));
        return *this;
    }
    TFixedString& operator=(TFixedString&& other) noexcept
    {
        PString::operator=(static_cast<PString&&>(other));
        return *this;
    }
    TFixedString& operator=(char const* text)
    {
        PString::operator=(text);
        return *this;
    }

private:
    // Continues the inline storage that starts in the base's bytes.
    std::uint8_t fMore[16 * kExtraBlocks];
};

class PString32 final : public TFixedString<1>
{
public:
    using TFixedString<1>::TFixedString;
    using TFixedString<1>::operator=;
};

class PString64 final : public TFixedString<3>
{
public:
    using TFixedString<3>::TFixedString;
    using TFixedString<3>::operator=;
};

class PString128 final : public TFixedString<7>
{
public:
    using TFixedString<7>::TFixedString;
    using TFixedString<7>::operator=;
};

static_assert(sizeof(PString32) == 32 && sizeof(PString64) == 64 && sizeof(PString128) == 128,
              "the extra inline blocks must follow the base bytes directly");

// Refers to the caller's text without copying it, so a C text can be passed
// where a PString const& is expected without allocating. The caller keeps the
// text alive while the value exists; any change copies the text first, and
// copies of a PStringTemp own their text.
class PStringTemp : public PString
{
public:
    explicit PStringTemp(char const* text) noexcept { SetOutside(text, false); }
    explicit PStringTemp(wchar_t const* text) noexcept;
    using PString::operator=;
};

// A PString built printf-style. The wide format is converted to UTF-8 first.
class PStringF : public PString
{
public:
    explicit PStringF(char const* format, ...) __attribute__((format(printf, 2, 3)));
    explicit PStringF(wchar_t const* format, ...);
    using PString::operator=;
};

// Bytes the formatted text needs, without its terminator; -1 when the format
// cannot be formatted.
int _vscprintf(char const* format, std::va_list args) __attribute__((format(printf, 1, 0)));

// Fold the ASCII letters of a C text in place and return it; null stays null.
char* _strlwr(char* text);
char* _strupr(char* text);
