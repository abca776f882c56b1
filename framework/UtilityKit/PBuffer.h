#pragma once

#include <cstddef>
#include <cstdint>

class DataItem;
class PRect;
class PString;

// PBuffer: the growable byte buffer through which every persisted object
// passes. Records are written with typed appends (operator+=) and read back
// with typed extractions (operator-=) in native (little-endian) byte order;
// one position serves both. The buffer also loads and saves whole files,
// packs its content into a tagged zlib container, and has a flat form of its
// own ('PBuf').
//
// Invariant: 0 <= Position() <= Size(). A buffer being written holds its
// content in bytes [0, Position()); Size() may exceed it by the growth
// reserve. A buffer being read (after Load, Unzip or an extraction into it)
// holds its content in [0, Size()) and Position() says how far it was read.
//
// Ownership: the buffer owns its bytes unless it was constructed over outside
// memory ("borrowed"). Appends that fit write into the borrowed bytes; an
// append that has to grow copies them into a block of its own and leaves the
// outside memory alone from then on. Extractions never write to the bytes.
//
// Growth: an append that does not fit grows the buffer geometrically, to at
// least half as much again as its size, so a record written value by value
// costs time in proportion to its length (appends are amortised constant).
// A buffer's first block is sized to the append: typed appends reserve
// 16,384 bytes beyond what they need, bulk copies (buffers, the flat form's
// bytes) take exactly their bytes; Load, Unzip and MakeAvailable make blocks
// of exactly the size asked. A growth that would take the size past INT_MAX
// fails: the buffer is left unchanged and the append writes nothing (callers
// see nothing appended).
//
// Extractions read a value only when all of its bytes lie before Size();
// otherwise the target gets 0 (an empty text for texts) and the position
// stays.
//
// Not thread-safe: a buffer is used by one thread at a time.
class PBuffer
{
public:
    // 'PBuf', the magic of the flat form, stored as the bytes "fuBP".
    static constexpr std::uint32_t kFlatMagic = 0x50427566u;
    // 'enc0', the container tag Zip writes for a tag of 0 (bytes "0cne").
    static constexpr std::uint32_t kDefaultZipTag = 0x656E6330u;
    // 'RCCD', the container tag of the compressed property-list files.
    static constexpr std::uint32_t kPropertyListZipTag = 0x44434352u;
    // Either container length above this (100 MiB) is refused by Unzip.
    static constexpr int kMaxZipLength = 104857600;
    // The largest file Load reads (the size must fit an int with a byte to
    // spare for the terminator).
    static constexpr long long kMaxLoadBytes = 2147483646;
    // The fewest extra bytes a growing typed append reserves.
    static constexpr int kAppendReserve = 16384;

    PBuffer() noexcept = default;
    // Borrows `size` bytes at `data` (position 0); they are never freed by the
    // buffer. A negative size or null data gives an empty buffer.
    PBuffer(void* data, int size) noexcept;
    // Owned copy of the source's size bytes, with the same position.
    PBuffer(PBuffer const& other);
    // Takes over data, size, position and the borrowed flag; the source
    // becomes empty.
    PBuffer(PBuffer&& other) noexcept;
    virtual ~PBuffer();

    // Releases the owned bytes and becomes an owned copy of the source; an
    // empty source gives an empty buffer; self-assignment changes nothing.
    PBuffer& operator=(PBuffer const& other);
    PBuffer& operator=(PBuffer&& other) noexcept;

    // --- Accessors -------------------------------------------------------
    std::uint8_t* Data() noexcept { return fData; }
    std::uint8_t const* Data() const noexcept { return fData; }
    int Size() const noexcept { return fSize; }
    int Position() const noexcept { return fPosition; }
    // Clamped into [0, Size()]: callers set 0 before reading back what they
    // wrote, or Size() after filling the bytes through Data().
    void SetPosition(int position) noexcept;
    // Size() - Position(); never negative.
    int Remaining() const noexcept { return fSize - fPosition; }
    bool IsBorrowed() const noexcept { return fBorrowed; }
    // Raises the size to exactly `size` bytes when smaller (exact growth;
    // the new bytes are undefined). Position and content are kept. 0 on
    // success, -1 for a negative size (nothing changes).
    [[nodiscard]] int MakeAvailable(int size);

    // --- Typed appends at the position (each returns the buffer) ---------
    PBuffer& operator+=(char value);               // 1 byte
    PBuffer& operator+=(signed char value);        // 1 byte
    PBuffer& operator+=(unsigned char value);      // 1 byte
    PBuffer& operator+=(short value);              // 2 bytes
    PBuffer& operator+=(unsigned short value);     // 2 bytes
    PBuffer& operator+=(int value);                // 4 bytes
    PBuffer& operator+=(unsigned int value);       // 4 bytes
    PBuffer& operator+=(long value);               // 8 bytes
    PBuffer& operator+=(unsigned long value);      // 8 bytes
    PBuffer& operator+=(long long value);          // 8 bytes
    PBuffer& operator+=(unsigned long long value); // 8 bytes
    PBuffer& operator+=(float value);              // 4 bytes, binary32
    PBuffer& operator+=(double value);             // 8 bytes, binary64
    // No width is natural for a bool; say which one.
    PBuffer& operator+=(bool value) = delete;
    // 16 bytes: left, top, right, bottom as binary32.
    PBuffer& operator+=(PRect const& rect);
    PBuffer& AddRect(PRect rect);
    // The text's bytes and one NUL, no length prefix. Null appends "".
    PBuffer& operator+=(char const* text);
    PBuffer& AddString(char const* text);
    PBuffer& operator+=(PString const& text);
    // The item's 'Data' record, written by the item (DataItem::Flatten).
    // These four are defined in DataItem.cpp, so that this kit does not
    // depend on the application kit.
    PBuffer& operator+=(DataItem const& item);
    PBuffer& AddDataItem(DataItem const& item);
    // The other buffer's bytes [0, its position), no length; exact growth.
    PBuffer& operator+=(PBuffer const& other);
    // A 4-byte length n = the other buffer's position, then its bytes
    // [0, n); both with the growth reserve.
    PBuffer& AddBuffer(PBuffer const& other);

    // --- Typed extractions at the position (each returns the buffer) -----
    // The pointer forms skip the store for a null pointer but still advance.
    PBuffer& operator-=(char& value);
    PBuffer& operator-=(signed char& value);
    PBuffer& operator-=(unsigned char& value);
    PBuffer& operator-=(unsigned char* value);
    PBuffer& operator-=(short& value);
    PBuffer& operator-=(unsigned short& value);
    PBuffer& operator-=(unsigned short* value);
    PBuffer& operator-=(int& value);
    PBuffer& operator-=(unsigned int& value);
    PBuffer& operator-=(unsigned int* value);
    PBuffer& operator-=(long& value);
    PBuffer& operator-=(unsigned long& value);
    PBuffer& operator-=(long long& value);
    PBuffer& operator-=(unsigned long long& value);
    PBuffer& operator-=(unsigned long long* value);
    PBuffer& operator-=(float& value);
    PBuffer& operator-=(double& value);
    PBuffer& operator-=(bool& value) = delete;
    // Four floats read one by one: edges cut off by the end become 0.
    PBuffer& operator-=(PRect& rect);
    PBuffer& operator-=(PRect* rect);
    // A text up to the first NUL (or to the size when none follows); the
    // position moves past the NUL.
    PBuffer& operator-=(PString& text);
    PBuffer& operator-=(PString* text);
    PBuffer& GetString(PString& text);
    PString GetString();
    // A text up to its NUL, for readers of records: false, with nothing read
    // and the position kept, when no NUL lies in the remaining bytes (a cut
    // record).
    bool GetTerminatedString(PString& text);
    // A 'Data' record read by the item (DataItem::Unflatten); GetDataItem
    // returns its status.
    PBuffer& operator-=(DataItem& item);
    [[nodiscard]] int GetDataItem(DataItem& item);
    // Everything from the position to the size, appended to `target` at its
    // position (exact growth); both positions advance.
    PBuffer& operator-=(PBuffer& target);
    // A 4-byte length n, then n bytes (at most what remains) appended to
    // `target`; both positions advance.
    PBuffer& GetBuffer(PBuffer& target);
    // At most `count` bytes (nothing for count <= 0), limited to what
    // remains, appended to `target`; both positions advance.
    PBuffer& GetBuffer(PBuffer& target, int count);

    // --- Whole-buffer operations ----------------------------------------
    // A copy of this buffer with `other` appended as by operator+=.
    PBuffer operator+(PBuffer const& other) const;
    // The byte at the index clamped into [0, Size() - 1]; 0 without data.
    std::uint8_t operator[](int index) const noexcept;
    // Equal when both are empty, or when sizes and all size bytes match (so
    // equal content with different growth reserves differs).
    bool operator==(PBuffer const& other) const noexcept;
    bool operator!=(PBuffer const& other) const noexcept { return !(*this == other); }
    // Empty < non-empty; then the smaller size; then memcmp.
    bool operator<(PBuffer const& other) const noexcept;

    // Reads the whole file: the size becomes exactly the file length (+1 for
    // a terminating NUL when `terminate` is set), position 0, owned. Only a
    // regular file of at most `maxBytes` (never above kMaxLoadBytes) is read,
    // and the open never waits (see framework/UtilityKit/PReadFile.h). On
    // failure the buffer is unchanged and the status says why: -1 for a null
    // path or no memory, kStatusEntryNotFound when nothing is at the path,
    // kStatusCannotRead, kStatusIsAFolder, kStatusNotARegularFile or
    // kStatusFileTooLarge.
    [[nodiscard]] int Load(char const* path, bool terminate = false, long long maxBytes = kMaxLoadBytes);
    [[nodiscard]] int Load(PString const& path, bool terminate = false,
                           long long maxBytes = kMaxLoadBytes);
    // Writes bytes [0, Position()) to the file, replacing it atomically (see
    // p_save_file_atomically). 0 on success, -1 on failure with the old file
    // untouched.
    [[nodiscard]] int Save(char const* path) const;
    [[nodiscard]] int Save(PString const& path) const;
    // Prints bytes [0, Position()) to standard output as a C array named
    // `name`, `bytesPerLine` bytes per line (at least 1).
    void DumpAsCArray(char const* name, int bytesPerLine = 16) const;

    // Appends the container of bytes [0, Position()) to `output`, which
    // should be empty. A tag of 0 stores kDefaultZipTag and masks the first
    // 8 stream bytes. 0 on success, -1 when compression or growth fails
    // (the output's content and position are then unchanged).
    [[nodiscard]] int Zip(PBuffer& output, std::uint32_t tag = 0) const;
    // Reads one container from `input` at its position (the tag already
    // read when `tagConsumed` is set) into this buffer: size = the raw
    // length, position 0. The input's bytes are never changed; its position
    // advances past the container on success. -1 on any fault, with this
    // buffer and the input's position unchanged.
    [[nodiscard]] int Unzip(PBuffer& input, bool tagConsumed = false);
    // Zip of this buffer with tag 0.
    PBuffer Zipped() const;
    // Unzip of the container at this buffer's position; empty on failure.
    // This buffer's position is not moved.
    PBuffer Unzipped() const;

    // The flat form: 'PBuf', size, position, borrowed flag (4 bytes each),
    // then bytes [0, position). -1 when `target` cannot grow (unchanged).
    [[nodiscard]] virtual int Flatten(PBuffer& target) const;
    // Reads the flat form at the source's position: this buffer becomes an
    // owned buffer of exactly the stored position bytes, positioned at their
    // end (ready for further appends). The stored size and flag are not
    // used. -1 for a wrong magic, a header cut short, or a stored position
    // that is negative or larger than what remains; this buffer and the
    // source's position are then unchanged.
    [[nodiscard]] virtual int Unflatten(PBuffer& source);

private:
    // Makes room for `count` bytes at the position. An empty buffer gets
    // position + count + reserve bytes; a full one grows to the larger of
    // that and 1.5 times its size (at most INT_MAX). False (nothing changes)
    // when position + count would pass INT_MAX or no memory is had.
    bool Reserve(int count, int reserve);
    // Makes the block `size` bytes long, keeping the content that fits, and
    // owned. False (nothing changes) when no memory is had.
    bool ResizeBlock(int size);
    void Append(void const* bytes, int count, int reserve);
    // Copies `count` bytes at the position to `out` and advances, or zeroes
    // `out` and stays when fewer remain.
    void Extract(void* out, int count) noexcept;
    void Release() noexcept;
    void AdoptBlock(std::uint8_t* data, int size, int position) noexcept;

    std::uint8_t* fData = nullptr;
    int fSize = 0;
    int fPosition = 0;
    bool fBorrowed = false;
};

// Combines each of `count` 32-bit words at `words`, in place, with `value`
// by exclusive or.
void memxor32(int* words, int count, int value);
