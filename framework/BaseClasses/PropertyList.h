#pragma once

#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// PropertyList: the keyed text file. Lines of properties, each a name, '=',
// a value, ';' and a space; values may be lists (items separated by ','),
// quoted texts, hexadecimal data or nested lists in braces; lines that begin
// with '#' are comments. A list works on one text buffer (read from a file,
// built in memory, or borrowed from another list) and on one current line in
// it: lookups search the current line only, so a file is read line by line.
//
// Files are plain, packed into an 'RCCD' container, or scrambled with a
// one-byte key. A plain text is ASCII or UTF-8 (a byte order mark is
// skipped); a file counts as scrambled only when its descrambled start is
// ASCII text and its raw start is not UTF-8, so accented text is never
// taken for a scrambled file.
//
// Every scan is bounded by the end of the text the list looks at: the text's
// terminator, or the view end of a borrowed text (which need not be
// terminated). Hostile files get status -1 or a failed lookup, never a read
// beyond the text.
//
// A file list with the write flag writes its text when destroyed, through a
// temporary file renamed over the old one, so a crash during the write
// leaves the old file whole.
//
// A view borrows the text of the list or memory it was pointed at; that text
// must outlive the view and must not be reallocated meanwhile (appending to
// the owner may do that). Writing to a view first copies the viewed text into
// a buffer of the list's own.
//
// A list is used by one thread at a time. Not copyable: it owns its buffers.
class PropertyList
{
public:
    // 'RCCD', the container tag of compressed files (stored as "RCCD").
    static constexpr std::uint32_t kCompressedTag = 0x44434352u;
    // The scramble key. Its top bit is set, so scrambled ASCII always starts
    // with a byte of 128 or more; its next bit too, so a scrambled letter
    // becomes a UTF-8 continuation byte, which no UTF-8 text starts with.
    static constexpr unsigned char kScrambleKey = 0xF5;
    // Bytes at the start of a text that must look like text.
    static constexpr int kCheckLength = 32;
    // Deepest nesting of brace lists a scan follows; deeper is malformed.
    static constexpr int kMaxNesting = 64;
    // Files above this size (256 MiB) are not read.
    static constexpr long long kMaxFileSize = 268435456;

    static constexpr int kWriterCapacity = 200000;
    static constexpr int kDefaultCapacity = 20000;
    static constexpr int kCopyExtra = 128;
    static constexpr int kGrowth = 65536;
    static constexpr int kMargin = 32;
    static constexpr int kDataMargin = 8;

    // One entry of the integer cache: a name and the integers of its value.
    struct Int32Info {
        PString fName;
        TArray<int> fValues;
    };

    // With `write` set: an empty text of kWriterCapacity bytes written to
    // `path` (when not null) at destruction, packed when `compress` is set.
    // Otherwise reads the file; status -1 when it is missing, unreadable or
    // not text.
    PropertyList(char const* path, bool write, bool compress = false);
    // An empty writable text of kDefaultCapacity bytes and no path.
    PropertyList();
    // See SetTo(PropertyList*, bool).
    PropertyList(PropertyList* other, bool copy);
    // A view of [start, end); then skips leading empty and comment lines.
    PropertyList(char* start, char* end);
    PropertyList(PropertyList const&) = delete;
    PropertyList& operator=(PropertyList const&) = delete;
    ~PropertyList();

    // Without `copy`: a view of the other list's text from its current line
    // (with its view end and write flag, no path). With `copy`: an owned
    // copy of its current line. Empties the integer cache.
    void SetTo(PropertyList* other, bool copy);
    // A view of [start, end) (a null end: to the terminator), descrambled in
    // place when it is scrambled. Clears the write flag and the path and
    // empties the integer cache.
    void SetTo(char* start, char* end);
    // Reads the bytes of a file as the reading constructor does (container,
    // scramble, text check, leading lines); the list owns a copy. The write
    // flag and the path stay. The status: 0, or -1 with an empty text.
    [[nodiscard]] int SetToFileData(void const* bytes, std::size_t length);

    int InitCheck() const { return fStatus; }
    // Empties the text, clears the write flag, the view end and the path.
    void Clear();

    // --- The current line ------------------------------------------------
    char* GetLineStart() const { return fLine; }
    // The first CR from the current line on or, without one, the first LF,
    // or the end of the text.
    char* GetLineEnd() const;
    // Moves past the next line break (CR LF and LF CR count as one) and past
    // following comment lines. -1 when no line break follows (the current
    // line is then the end of the text).
    int SkipLine();
    // The property `name` on the current line from `offset` on ("name=" or
    // "_name="), or null.
    char* LocateName(char const* name, int offset = 0);

    // --- Reading (0 when found, -1 otherwise) -----------------------------
    // The index-th integer of the value list; cached per name until SetTo.
    [[nodiscard]] int GetInt32(char const* name, int* value, int index = 0);
    [[nodiscard]] int GetFloat(char const* name, float* value, int index = 0);
    // The index-th item as text; the count continues into later properties
    // of the same name on the line. A missing name empties the text.
    [[nodiscard]] int GetString(char const* name, PString& text, int index = 0);
    // The same into a buffer of `bufferSize` bytes: a longer item is cut at a
    // character boundary, and the buffer is always terminated.
    [[nodiscard]] int GetString(char const* name, char* buffer, int bufferSize, int index);
    template <int N> [[nodiscard]] int GetString(char const* name, char (&buffer)[N], int index = 0)
    {
        return GetString(name, buffer, N, index);
    }
    [[nodiscard]] int GetStringWithEscapeSequenceConversion(char const* name, char* buffer,
                                                            int bufferSize, int index);
    template <int N>
    [[nodiscard]] int GetStringWithEscapeSequenceConversion(char const* name, char (&buffer)[N],
                                                            int index = 0)
    {
        return GetStringWithEscapeSequenceConversion(name, buffer, N, index);
    }
    // Decodes the index-th item as hexadecimal bytes into the list's data
    // buffer, valid until the next GetData or the list's end.
    [[nodiscard]] int GetData(char const* name, void** data, int* count, int index = 0);
    // Points `list` at the inside of the index-th brace list of the value.
    [[nodiscard]] int GetSubList(char const* name, PropertyList* list, int index = 0);

    // --- Writing ----------------------------------------------------------
    // New properties go to the end of the text; a name that already has a
    // property on the current line gets the value appended to that
    // property's list. 0, or -1 for a null argument or a failed growth.
    int AddInt32(char const* name, int value);
    int AddFloat(char const* name, float value);
    int AddString(char const* name, char const* text);
    int AddStringWithEscapeSequenceConversion(char const* name, char const* text);
    // The local date and time: kind 0 "YYYY-MM-DD", 1 "YYYY-MM-DD hh:mm",
    // 2 "YYYY-MM-DD hh:mm:ss", 3 "hh:mm", 4 "hh:mm:ss"; -1 for other kinds.
    int AddDate(char const* name, int kind);
    int AddSubList(char const* name, PropertyList* list);
    int AddData(char const* name, void const* data, int count);
    int AddRawText(char const* text);
    // Appends CR LF; the new empty line becomes the current line.
    int AddNewline();
    // Writes '#', the text and CR LF at the start of the current line, which
    // must be empty (-1 otherwise), and moves to the line after it.
    int AddComment(char const* text);
    // Removes the first property of the name from the current line, with the
    // ';' after it; returns where it was, or null.
    char* RemoveName(char const* name);
    // Scrambles the text in place.
    void Cypher();

    // Where the property starting at `text` ends after its first value and
    // the spaces and tabs after it; null when malformed. `text` is
    // terminated.
    static char* FindEndOfTag(char* text);

private:
    void ReleaseText();
    void AdoptEmpty(int capacity);
    void ReadFile(char const* path);
    bool IsLineEnd(char const* p) const;
    // Forgets where the last search for a CR ended (the text changed).
    void ForgetCarriageReturn() { fCRSearchFrom = nullptr; }
    bool IsEnd(char const* p) const { return p >= fEnd || *p == '\0'; }
    char* Locate(char const* name, int offset, bool* prefixed);
    char* ValueListEnd(char* value) const;
    char* ValueItem(char const* name, int index, char** itemEnd);
    int FindItem(char const* name, int index, char** start, char** end, bool* quoted);
    bool MakeWritable();
    bool Reserve(std::size_t extra, int margin);
    int InsertAt(std::size_t offset, char const* bytes, std::size_t count, int margin);
    int AddItem(char const* name, char const* newProperty, char const* furtherItem, int margin);
    void SkipLeadingLines();
    void Save();

    bool fWrite = false;
    bool fCompress = false;
    char* fText = nullptr;
    int fCapacity = 0;
    bool fOwnsText = false;
    char* fLine = nullptr;
    // Lookups stop here; null: at the terminator.
    char* fViewEnd = nullptr;
    // Where the text ends for every scan: the terminator or the view end,
    // whichever comes first. Never null once the list is set up.
    char* fEnd = nullptr;
    // The last search for a CR: it started at fCRSearchFrom and ended at
    // fCRFound (the CR, or the end of the text), over this text and end. A
    // walk through the lines asks from ever later starts; while no CR lies
    // between, the answer stands, so a long text without CRs is searched
    // once rather than once a line.
    mutable char const* fCRSearchFrom = nullptr;
    mutable char* fCRFound = nullptr;
    mutable char const* fCRSearchText = nullptr;
    mutable char const* fCRSearchEnd = nullptr;
    PString fPath;
    int fStatus = 0;
    std::unique_ptr<unsigned char[]> fData;
    std::size_t fDataCapacity = 0;
    TObjectList<Int32Info*> fIntCache;
};

// Copies `text` into `out` (`outSize` bytes, always terminated), writing LF
// as backslash-r, CR as backslash-n and '"' as backslash-quote. 0, or -1
// when the result was cut (never inside an escape).
int AddEscapeSequences(char const* text, char* out, std::size_t outSize);
// In place: backslash-quote becomes '"', backslash-n and backslash-r become
// CR; other backslashes stay.
void RemoveEscapeSequences(char* text);
// In place: '"' becomes '\'' and ISO 8859-1 letters become plain letters
// (other bytes from 128 on '?'); a backslash protects the byte after it.
void ConvertQuotationMarkToSingleQuote(unsigned char* text);
// The scramble (and descramble) of `count` bytes in place.
void ProcessData(char* bytes, int count);
// The first `c` outside quoted texts, or the terminator.
char* LookForNextChar(char* text, char c);
