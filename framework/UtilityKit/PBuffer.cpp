#include "framework/UtilityKit/PBuffer.h"

#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PReadFile.h"
#include "framework/UtilityKit/PSaveFile.h"
#include "framework/UtilityKit/PString.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

static_assert(sizeof(short) == 2 && sizeof(int) == 4 && sizeof(long) == 8 &&
                  sizeof(long long) == 8 && sizeof(float) == 4 && sizeof(double) == 8,
              "the stored widths assume the LP64 data model");

namespace
{

// Combined by exclusive or with the first 8 stream bytes of containers that
// carry the default tag, as one native 64-bit word, so that such containers
// do not start with a recognisable zlib header. The value is arbitrary (the
// 64-bit golden-ratio constant) but fixed: changing it makes every stored
// default-tag container unreadable.
constexpr std::uint64_t kDefaultTagStreamMask = 0x9E3779B97F4A7C15ull;

constexpr int kContainerHeaderSize = 12;
constexpr int kFlatHeaderSize = 16;

// Inflate output grows in steps from here, doubling up to the raw length, so
// that a small container claiming a huge raw length costs no more memory than
// it actually produces before it fails.
constexpr int kInflateFirstBlock = 64 * 1024;

// Reads 4 bytes at `offset` of `buffer` when they lie before its size.
bool PeekWord(PBuffer const& buffer, int offset, std::uint32_t& value)
{
    if (buffer.Data() == nullptr || offset < 0 || buffer.Size() - offset < 4) {
        value = 0;
        return false;
    }
    std::memcpy(&value, buffer.Data() + offset, 4);
    return true;
}

struct InflateChunk {
    std::uint8_t const* bytes;
    std::size_t length;
};

// Inflates the chunks, in order, into a fresh block of exactly `rawLength`
// bytes. Null (nothing kept) for a stream that fails, ends early, holds more
// or fewer than `rawLength` bytes, or does not end within the chunks. A raw
// length of 0 returns null with `ok` set.
std::uint8_t* InflateExactly(InflateChunk const* chunks, int chunkCount, int rawLength, bool& ok)
{
    ok = false;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return nullptr;

    std::uint8_t* block = nullptr;
    int capacity = 0;
    // Once the block is full, inflate gets one spare byte instead: the end of
    // the stream may still need input without output, and a byte written
    // there shows that the stream holds more than the raw length.
    std::uint8_t spare = 0;
    bool usingSpare = false;
    if (rawLength > 0) {
        capacity = std::min(rawLength, kInflateFirstBlock);
        block = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(capacity)));
        if (block == nullptr) {
            inflateEnd(&stream);
            return nullptr;
        }
        stream.next_out = block;
        stream.avail_out = static_cast<uInt>(capacity);
    }

    int result = Z_OK;
    bool failed = false;
    for (int i = 0; i < chunkCount && !failed && result != Z_STREAM_END; ++i) {
        // zlib takes the input as non-const but never writes through it.
        stream.next_in = const_cast<Bytef*>(chunks[i].bytes);
        stream.avail_in = static_cast<uInt>(chunks[i].length);
        while (stream.avail_in > 0) {
            if (stream.avail_out == 0) {
                if (usingSpare) {
                    failed = true; // more output than the raw length
                    break;
                }
                if (capacity == rawLength) {
                    stream.next_out = &spare;
                    stream.avail_out = 1;
                    usingSpare = true;
                } else {
                    const int grown = capacity > rawLength / 2 ? rawLength : capacity * 2;
                    auto* larger = static_cast<std::uint8_t*>(
                        std::realloc(block, static_cast<std::size_t>(grown)));
                    if (larger == nullptr) {
                        failed = true;
                        break;
                    }
                    block = larger;
                    stream.next_out = block + capacity;
                    stream.avail_out = static_cast<uInt>(grown - capacity);
                    capacity = grown;
                }
            }
            result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                break;
            // Z_BUF_ERROR with a full output only asks for more room, which
            // the next round gives; anything else is a corrupt stream.
            if (result != Z_OK && !(result == Z_BUF_ERROR && stream.avail_out == 0)) {
                failed = true;
                break;
            }
        }
    }
    const bool complete = !failed && result == Z_STREAM_END &&
                          stream.total_out == static_cast<uLong>(rawLength);
    inflateEnd(&stream);
    if (!complete) {
        std::free(block);
        return nullptr;
    }
    ok = true;
    return block;
}

} // namespace

// --- Construction, copies and ownership -----------------------------------

PBuffer::PBuffer(void* data, int size) noexcept
{
    if (data != nullptr && size > 0) {
        fData = static_cast<std::uint8_t*>(data);
        fSize = size;
        fBorrowed = true;
    }
}

PBuffer::PBuffer(PBuffer const& other)
{
    if (other.fData == nullptr || other.fSize <= 0)
        return;
    auto* copy = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(other.fSize)));
    if (copy == nullptr)
        return;
    std::memcpy(copy, other.fData, static_cast<std::size_t>(other.fSize));
    AdoptBlock(copy, other.fSize, other.fPosition);
}

PBuffer::PBuffer(PBuffer&& other) noexcept
    : fData(other.fData), fSize(other.fSize), fPosition(other.fPosition),
      fBorrowed(other.fBorrowed)
{
    other.fData = nullptr;
    other.fSize = 0;
    other.fPosition = 0;
    other.fBorrowed = false;
}

PBuffer::~PBuffer()
{
    Release();
}

PBuffer& PBuffer::operator=(PBuffer const& other)
{
    if (this == &other)
        return *this;
    PBuffer copy(other);
    *this = std::move(copy);
    return *this;
}

PBuffer& PBuffer::operator=(PBuffer&& other) noexcept
{
    if (this == &other)
        return *this;
    Release();
    fData = other.fData;
    fSize = other.fSize;
    fPosition = other.fPosition;
    fBorrowed = other.fBorrowed;
    other.fData = nullptr;
    other.fSize = 0;
    other.fPosition = 0;
    other.fBorrowed = false;
    return *this;
}

void PBuffer::Release() noexcept
{
    if (fData != nullptr && !fBorrowed)
        std::free(fData);
    fData = nullptr;
    fSize = 0;
    fPosition = 0;
    fBorrowed = false;
}

void PBuffer::AdoptBlock(std::uint8_t* data, int size, int position) noexcept
{
    Release();
    if (data == nullptr || size <= 0) {
        std::free(data);
        return;
    }
    fData = data;
    fSize = size;
    fPosition = std::clamp(position, 0, size);
}

void PBuffer::SetPosition(int position) noexcept
{
    fPosition = std::clamp(position, 0, fSize);
}

int PBuffer::MakeAvailable(int size)
{
    if (size < 0)
        return -1;
    if (fData != nullptr && size <= fSize)
        return 0;
    if (size == 0)
        return 0;
    return ResizeBlock(size) ? 0 : -1;
}

// --- Growth and raw appends/extractions ----------------------------------

bool PBuffer::Reserve(int count, int reserve)
{
    if (count < 0)
        return false;
    const long long needed = static_cast<long long>(fPosition) + count;
    if (needed > INT_MAX)
        return false;
    if (fData != nullptr && needed <= fSize)
        return true;
    // The reserve is only a speed-up; near the limit the buffer grows to
    // INT_MAX rather than failing.
    const long long least = std::min<long long>(std::max(needed + reserve, 1LL), INT_MAX);
    // A full buffer grows by at least half its size, so that every byte is
    // copied a bounded number of times however the record is written.
    long long wanted = least;
    if (fData != nullptr)
        wanted = std::min<long long>(
            std::max(least, static_cast<long long>(fSize) + fSize / 2), INT_MAX);
    // When the generous size cannot be had, the one the append needs may.
    if (ResizeBlock(static_cast<int>(wanted)))
        return true;
    return wanted > least && ResizeBlock(static_cast<int>(least));
}

bool PBuffer::ResizeBlock(int size)
{
    std::uint8_t* block = nullptr;
    if (fData != nullptr && !fBorrowed) {
        // realloc may extend the block in place (or remap its pages) instead
        // of copying it.
        block = static_cast<std::uint8_t*>(std::realloc(fData, static_cast<std::size_t>(size)));
        if (block == nullptr)
            return false;
    } else {
        block = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
        if (block == nullptr)
            return false;
        if (fData != nullptr)
            std::memcpy(block, fData, static_cast<std::size_t>(std::min(fSize, size)));
    }
    fData = block;
    fSize = size;
    fBorrowed = false;
    fPosition = std::min(fPosition, size);
    return true;
}

void PBuffer::Append(void const* bytes, int count, int reserve)
{
    if (count <= 0)
        return;
    // The source may lie in this buffer's own bytes (b += b, b.AddBuffer(b)),
    // which growth frees: remember it as an offset.
    auto const* source = static_cast<std::uint8_t const*>(bytes);
    long long ownOffset = -1;
    if (fData != nullptr && source >= fData && source < fData + fSize)
        ownOffset = source - fData;
    if (!Reserve(count, reserve))
        return;
    if (ownOffset >= 0)
        source = fData + ownOffset;
    std::memmove(fData + fPosition, source, static_cast<std::size_t>(count));
    fPosition += count;
}

void PBuffer::Extract(void* out, int count) noexcept
{
    if (fData != nullptr && Remaining() >= count) {
        std::memcpy(out, fData + fPosition, static_cast<std::size_t>(count));
        fPosition += count;
    } else {
        std::memset(out, 0, static_cast<std::size_t>(count));
    }
}

// --- Typed appends ---------------------------------------------------------

#define PBUFFER_APPEND(Type)                                                                      \
    PBuffer& PBuffer::operator+=(Type value)                                                      \
    {                                                                                             \
        Append(&value, sizeof value, kAppendReserve);                                             \
        return *this;                                                                             \
    }

PBUFFER_APPEND(char)
PBUFFER_APPEND(signed char)
PBUFFER_APPEND(unsigned char)
PBUFFER_APPEND(short)
PBUFFER_APPEND(unsigned short)
PBUFFER_APPEND(int)
PBUFFER_APPEND(unsigned int)
PBUFFER_APPEND(long)
PBUFFER_APPEND(unsigned long)
PBUFFER_APPEND(long long)
PBUFFER_APPEND(unsigned long long)
PBUFFER_APPEND(float)
PBUFFER_APPEND(double)

#undef PBUFFER_APPEND

PBuffer& PBuffer::operator+=(PRect const& rect)
{
    float const edges[4] = {rect.left, rect.top, rect.right, rect.bottom};
    Append(edges, sizeof edges, kAppendReserve);
    return *this;
}

PBuffer& PBuffer::AddRect(PRect rect)
{
    return *this += rect;
}

PBuffer& PBuffer::operator+=(char const* text)
{
    if (text == nullptr)
        text = "";
    const std::size_t length = std::strlen(text);
    if (length >= static_cast<std::size_t>(INT_MAX))
        return *this;
    // The text and its NUL in one append, so that a failing growth writes
    // neither.
    Append(text, static_cast<int>(length) + 1, kAppendReserve);
    return *this;
}

PBuffer& PBuffer::AddString(char const* text)
{
    return *this += text;
}

PBuffer& PBuffer::operator+=(PString const& text)
{
    return *this += text.String();
}

PBuffer& PBuffer::operator+=(PBuffer const& other)
{
    if (other.fData == nullptr || other.fSize <= 0)
        return *this;
    Append(other.fData, other.fPosition, 0);
    return *this;
}

PBuffer& PBuffer::AddBuffer(PBuffer const& other)
{
    const int count = other.fData != nullptr ? other.fPosition : 0;
    // Room for both first, so that the length is never written without the
    // bytes.
    if (!Reserve(4 + count, kAppendReserve))
        return *this;
    const auto length = static_cast<std::uint32_t>(count);
    Append(&length, 4, kAppendReserve);
    // When other is this buffer, its bytes [0, count) are still in place:
    // the length went after them.
    Append(other.fData, count, kAppendReserve);
    return *this;
}

// --- Typed extractions -----------------------------------------------------

#define PBUFFER_EXTRACT(Type)                                                                     \
    PBuffer& PBuffer::operator-=(Type& value)                                                     \
    {                                                                                             \
        Extract(&value, sizeof value);                                                            \
        return *this;                                                                             \
    }

#define PBUFFER_EXTRACT_POINTER(Type)                                                             \
    PBuffer& PBuffer::operator-=(Type* value)                                                     \
    {                                                                                             \
        Type local;                                                                               \
        Extract(&local, sizeof local);                                                            \
        if (value != nullptr)                                                                     \
            *value = local;                                                                       \
        return *this;                                                                             \
    }

PBUFFER_EXTRACT(char)
PBUFFER_EXTRACT(signed char)
PBUFFER_EXTRACT(unsigned char)
PBUFFER_EXTRACT(short)
PBUFFER_EXTRACT(unsigned short)
PBUFFER_EXTRACT(int)
PBUFFER_EXTRACT(unsigned int)
PBUFFER_EXTRACT(long)
PBUFFER_EXTRACT(unsigned long)
PBUFFER_EXTRACT(long long)
PBUFFER_EXTRACT(unsigned long long)
PBUFFER_EXTRACT(float)
PBUFFER_EXTRACT(double)
PBUFFER_EXTRACT_POINTER(unsigned char)
PBUFFER_EXTRACT_POINTER(unsigned short)
PBUFFER_EXTRACT_POINTER(unsigned int)
PBUFFER_EXTRACT_POINTER(unsigned long long)

#undef PBUFFER_EXTRACT
#undef PBUFFER_EXTRACT_POINTER

PBuffer& PBuffer::operator-=(PRect& rect)
{
    *this -= rect.left;
    *this -= rect.top;
    *this -= rect.right;
    *this -= rect.bottom;
    return *this;
}

PBuffer& PBuffer::operator-=(PRect* rect)
{
    PRect local;
    *this -= local;
    if (rect != nullptr)
        *rect = local;
    return *this;
}

PBuffer& PBuffer::GetString(PString& text)
{
    if (fData == nullptr || Remaining() <= 0) {
        text = "";
        return *this;
    }
    auto const* start = reinterpret_cast<char const*>(fData + fPosition);
    const int remaining = Remaining();
    auto const* end = static_cast<char const*>(std::memchr(start, 0, static_cast<std::size_t>(remaining)));
    const int length = end != nullptr ? static_cast<int>(end - start) : remaining;
    text.SetText(start, length);
    fPosition += end != nullptr ? length + 1 : length;
    return *this;
}

bool PBuffer::GetTerminatedString(PString& text)
{
    if (fData == nullptr || Remaining() <= 0)
        return false;
    if (std::memchr(fData + fPosition, 0, static_cast<std::size_t>(Remaining())) == nullptr)
        return false;
    GetString(text);
    return true;
}

PString PBuffer::GetString()
{
    PString text;
    GetString(text);
    return text;
}

PBuffer& PBuffer::operator-=(PString& text)
{
    return GetString(text);
}

PBuffer& PBuffer::operator-=(PString* text)
{
    PString local;
    GetString(local);
    if (text != nullptr)
        *text = std::move(local);
    return *this;
}

PBuffer& PBuffer::GetBuffer(PBuffer& target, int count)
{
    if (count <= 0 || &target == this || fData == nullptr)
        return *this;
    count = std::min(count, Remaining());
    if (count <= 0)
        return *this;
    const int before = target.fPosition;
    target.Append(fData + fPosition, count, 0);
    if (target.fPosition != before)
        fPosition += count;
    return *this;
}

PBuffer& PBuffer::GetBuffer(PBuffer& target)
{
    std::uint32_t length = 0;
    *this -= length;
    return GetBuffer(target, static_cast<int>(std::min<std::uint32_t>(length, INT_MAX)));
}

PBuffer& PBuffer::operator-=(PBuffer& target)
{
    return GetBuffer(target, Remaining());
}

// --- Whole-buffer operations -------------------------------------------------

PBuffer PBuffer::operator+(PBuffer const& other) const
{
    PBuffer result(*this);
    result += other;
    return result;
}

std::uint8_t PBuffer::operator[](int index) const noexcept
{
    if (fData == nullptr || fSize <= 0)
        return 0;
    return fData[std::clamp(index, 0, fSize - 1)];
}

bool PBuffer::operator==(PBuffer const& other) const noexcept
{
    const bool empty = fData == nullptr || fSize <= 0;
    const bool otherEmpty = other.fData == nullptr || other.fSize <= 0;
    if (empty || otherEmpty)
        return empty && otherEmpty;
    return fSize == other.fSize &&
           std::memcmp(fData, other.fData, static_cast<std::size_t>(fSize)) == 0;
}

bool PBuffer::operator<(PBuffer const& other) const noexcept
{
    const bool empty = fData == nullptr || fSize <= 0;
    const bool otherEmpty = other.fData == nullptr || other.fSize <= 0;
    if (empty || otherEmpty)
        return empty && !otherEmpty;
    if (fSize != other.fSize)
        return fSize < other.fSize;
    return std::memcmp(fData, other.fData, static_cast<std::size_t>(fSize)) < 0;
}

int PBuffer::Load(char const* path, bool terminate, long long maxBytes)
{
    if (path == nullptr)
        return -1;
    // Only a regular file has a length; a device or a pipe could feed bytes
    // without end, and a FIFO would make a plain open wait for a writer.
    int fd = -1;
    long long fileSize = 0;
    const int opened =
        p_open_file_for_reading(path, std::min(maxBytes, kMaxLoadBytes), &fd, &fileSize);
    if (opened != 0)
        return opened;
    const int length = static_cast<int>(fileSize);
    const int size = length + (terminate ? 1 : 0);
    // Read into a fresh block and swap it in only when the whole file came:
    // a failed load leaves the buffer as it was, and a reused buffer shows no
    // stale bytes past the new content.
    std::uint8_t* block = nullptr;
    if (size > 0) {
        block = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
        if (block == nullptr) {
            close(fd);
            return -1;
        }
    }
    const int status = p_read_file_bytes(fd, block, static_cast<std::size_t>(length));
    close(fd);
    if (status != 0) {
        std::free(block);
        return status;
    }
    if (terminate)
        block[length] = 0;
    AdoptBlock(block, size, 0);
    return 0;
}

int PBuffer::Load(PString const& path, bool terminate, long long maxBytes)
{
    return Load(path.String(), terminate, maxBytes);
}

int PBuffer::Save(char const* path) const
{
    const int count = fData != nullptr ? fPosition : 0;
    return p_save_file_atomically(path, fData, static_cast<std::size_t>(count));
}

int PBuffer::Save(PString const& path) const
{
    return Save(path.String());
}

void PBuffer::DumpAsCArray(char const* name, int bytesPerLine) const
{
    const int count = fData != nullptr ? fPosition : 0;
    bytesPerLine = std::max(bytesPerLine, 1);
    std::printf("uint8 %s[%d]={\n", name != nullptr ? name : "", count);
    for (int start = 0; start < count; start += bytesPerLine) {
        std::fputs("\t", stdout);
        const int end = std::min(count, start + bytesPerLine);
        for (int i = start; i < end; ++i)
            std::printf(i + 1 < count ? "0x%02X," : "0x%02X", fData[i]);
        std::fputs("\n", stdout);
    }
    std::fputs("};\n", stdout);
}

// --- Compressed container ------------------------------------------------------

int PBuffer::Zip(PBuffer& output, std::uint32_t tag) const
{
    if (&output == this)
        return -1;
    const int rawLength = fData != nullptr ? fPosition : 0;
    const uLong bound = compressBound(static_cast<uLong>(rawLength));
    if (bound > static_cast<uLong>(INT_MAX - kContainerHeaderSize))
        return -1;
    if (!output.Reserve(kContainerHeaderSize + static_cast<int>(bound), 0))
        return -1;

    std::uint8_t* header = output.fData + output.fPosition;
    std::uint8_t* stream = header + kContainerHeaderSize;
    uLongf packedLength = bound;
    static const std::uint8_t kNoBytes = 0;
    if (compress2(stream, &packedLength, rawLength > 0 ? fData : &kNoBytes,
                  static_cast<uLong>(rawLength), Z_DEFAULT_COMPRESSION) != Z_OK)
        return -1;

    const std::uint32_t storedTag = tag != 0 ? tag : kDefaultZipTag;
    if (tag == 0 && packedLength >= 8) {
        std::uint64_t word;
        std::memcpy(&word, stream, 8);
        word ^= kDefaultTagStreamMask;
        std::memcpy(stream, &word, 8);
    }
    const auto raw32 = static_cast<std::uint32_t>(rawLength);
    const auto packed32 = static_cast<std::uint32_t>(packedLength);
    std::memcpy(header, &storedTag, 4);
    std::memcpy(header + 4, &raw32, 4);
    std::memcpy(header + 8, &packed32, 4);
    output.fPosition += kContainerHeaderSize + static_cast<int>(packedLength);
    return 0;
}

int PBuffer::Unzip(PBuffer& input, bool tagConsumed)
{
    int cursor = input.fPosition;
    std::uint32_t tag = 0;
    if (!tagConsumed) {
        if (!PeekWord(input, cursor, tag))
            return -1;
        cursor += 4;
    }
    std::uint32_t rawLength = 0;
    std::uint32_t packedLength = 0;
    if (!PeekWord(input, cursor, rawLength) || !PeekWord(input, cursor + 4, packedLength))
        return -1;
    cursor += 8;
    // Checked before anything is allocated.
    if (rawLength > static_cast<std::uint32_t>(kMaxZipLength) ||
        packedLength > static_cast<std::uint32_t>(kMaxZipLength))
        return -1;
    if (packedLength > static_cast<std::uint32_t>(input.fSize - cursor))
        return -1;

    std::uint8_t const* stream = input.fData + cursor;
    InflateChunk chunks[2];
    int chunkCount = 0;
    // The mask is undone on a copy: the input's bytes are never changed, so
    // a container can be read twice, and read from const or borrowed memory.
    std::uint8_t head[8];
    if (!tagConsumed && tag == kDefaultZipTag) {
        if (packedLength < 8)
            return -1;
        std::uint64_t word;
        std::memcpy(&word, stream, 8);
        word ^= kDefaultTagStreamMask;
        std::memcpy(head, &word, 8);
        chunks[chunkCount++] = {head, 8};
        chunks[chunkCount++] = {stream + 8, packedLength - 8};
    } else {
        chunks[chunkCount++] = {stream, packedLength};
    }

    bool ok = false;
    std::uint8_t* block = InflateExactly(chunks, chunkCount, static_cast<int>(rawLength), ok);
    if (!ok)
        return -1;
    // The input first: it may be this very buffer, whose bytes AdoptBlock
    // releases.
    input.fPosition = cursor + static_cast<int>(packedLength);
    AdoptBlock(block, static_cast<int>(rawLength), 0);
    return 0;
}

PBuffer PBuffer::Zipped() const
{
    PBuffer output;
    if (Zip(output, 0) != 0)
        return PBuffer();
    return output;
}

PBuffer PBuffer::Unzipped() const
{
    // A borrowed view, so that this buffer's position stays; Unzip never
    // writes to its input's bytes.
    PBuffer view(const_cast<std::uint8_t*>(fData), fSize);
    view.fPosition = fPosition;
    PBuffer result;
    if (result.Unzip(view, false) != 0)
        return PBuffer();
    return result;
}

// --- Flat form ---------------------------------------------------------------

int PBuffer::Flatten(PBuffer& target) const
{
    const int count = fData != nullptr && fSize > 0 ? fPosition : 0;
    std::uint32_t header[4] = {kFlatMagic, static_cast<std::uint32_t>(fSize),
                               static_cast<std::uint32_t>(fPosition), fBorrowed ? 1u : 0u};
    // Room for everything before writing anything: the header with the
    // reserve of typed appends, the bytes exactly.
    if (!target.Reserve(kFlatHeaderSize, kAppendReserve) ||
        !target.Reserve(kFlatHeaderSize + count, 0))
        return -1;
    target.Append(header, kFlatHeaderSize, kAppendReserve);
    // When target is this buffer, bytes [0, count) are unchanged: the header
    // went after them.
    target.Append(fData, count, 0);
    return 0;
}

int PBuffer::Unflatten(PBuffer& source)
{
    const int start = source.fPosition;
    std::uint32_t header[4];
    for (int i = 0; i < 4; ++i) {
        // A header cut short is refused: every writer stores all four words.
        if (!PeekWord(source, start + 4 * i, header[i]))
            return -1;
    }
    if (header[0] != kFlatMagic)
        return -1;
    const auto position = static_cast<std::int32_t>(header[2]);
    const int cursor = start + kFlatHeaderSize;
    if (position < 0 || position > source.fSize - cursor)
        return -1;

    std::uint8_t* block = nullptr;
    if (position > 0) {
        block = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(position)));
        if (block == nullptr)
            return -1;
        std::memcpy(block, source.fData + cursor, static_cast<std::size_t>(position));
    }
    // The source first: it may be this very buffer.
    source.fPosition = cursor + position;
    AdoptBlock(block, position, position);
    return 0;
}

// --- Free functions ----------------------------------------------------------

void memxor32(int* words, int count, int value)
{
    if (words == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        words[i] ^= value;
}
