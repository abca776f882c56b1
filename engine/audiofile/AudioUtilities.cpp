/*
 * Moves whole files between disk and memory, and 16-bit samples between buffer layouts. The load
 * and save functions each open their own PFile, check it, and leave the transfer to ReadAll or
 * WriteAll, which repeat partial steps until the count is reached or progress stops. The ReadLSB
 * functions share the two ReadLittleEndian overloads and advance the descriptor or stream, so
 * successive calls walk through the data. The sample helpers work only on the caller's buffers and
 * return early when a required pointer is null.
 */
#include "engine/audiofile/AudioUtilities.h"

#include "framework/ApplicationKit/PFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{

// PFile moves at most an int's worth of bytes per call.
constexpr int64_t kMaxStep = std::numeric_limits<int>::max() / 2;

// Loops because one Read may deliver less than asked. A failure after some bytes have arrived
// returns their count, so a negative status means that nothing was read.
int64_t ReadAll(PFile& file, uint8_t* buffer, int64_t size)
{
    int64_t done = 0;
    while (done < size) {
        const int step = static_cast<int>(std::min(size - done, kMaxStep));
        const int got = file.Read(buffer + done, step);
        if (got < 0)
            return done > 0 ? done : got;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// Mirrors ReadAll: a count below `length` means that a later step failed or that Write took
// nothing.
int64_t WriteAll(PFile& file, const uint8_t* data, int64_t length)
{
    int64_t done = 0;
    while (done < length) {
        const int step = static_cast<int>(std::min(length - done, kMaxStep));
        const int put = file.Write(data + done, step);
        if (put < 0)
            return done > 0 ? done : put;
        if (put == 0)
            break;
        done += put;
    }
    return done;
}

// The tests run left to right: a null path never reaches SetTo, and the kind of file is asked only
// after SetTo has succeeded.
bool OpenRegularFile(PFile& file, const char* path)
{
    return path != nullptr && file.SetTo(path, PFile::kReadOnly) == 0 && file.DoesExist() &&
           file.IsFile();
}

} // namespace

// Sizes the block by Size(), then fills it with ReadAll. Bytes beyond a short count hold whatever
// malloc left there, so the returned count bounds what may be used.
int64_t BLoad(const char* path, void** block)
{
    if (block == nullptr)
        return 0;
    PFile file;
    if (!OpenRegularFile(file, path))
        return 0;
    const long long size = file.Size();
    // Tested before the cast to size_t, where a negative size would turn into a huge request.
    if (size <= 0)
        return 0;
    auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (data == nullptr)
        return 0;
    *block = data;
    return ReadAll(file, data, size);
}

// A longer file is cut off without notice: a result equal to `size` does not tell whether more
// follows.
int64_t BLoad(const char* path, void* buffer, int64_t size)
{
    if (buffer == nullptr || size <= 0)
        return 0;
    PFile file;
    if (!OpenRegularFile(file, path))
        return 0;
    return ReadAll(file, static_cast<uint8_t*>(buffer), size);
}

int64_t BSave(const char* path, const void* data, int64_t length)
{
    // Null `data` passes only with length 0; the loop in WriteAll then does not run and the
    // pointer is never used.
    if (path == nullptr || (data == nullptr && length > 0) || length < 0)
        return 0;
    PFile file;
    if (file.SetTo(path, PFile::kReadWriteCreate) != 0)
        return 0;
    const int64_t written = WriteAll(file, static_cast<const uint8_t*>(data), length);
    // Cut an older, longer file after what was written.
    file.Truncate();
    return written;
}

bool FileExists(const char* path)
{
    if (path == nullptr)
        return false;
    PFile file(path, PFile::kReadOnly);
    return file.InitCheck() == 0 && file.DoesExist();
}

bool PathExists(const char* path)
{
    if (path == nullptr)
        return false;
    PFile file(path, PFile::kReadOnly);
    return file.InitCheck() == 0 && file.DoesExist() && file.IsDirectory();
}

bool FileCanBeOpenedForWriting(const char* path)
{
    if (path == nullptr)
        return false;
    // Uses kReadWrite and not the kReadWriteCreate of BSave, since a test must not create the file
    // it asks about.
    PFile file(path, PFile::kReadWrite);
    return file.InitCheck() == 0 && file.DoesExist() && file.IsFile();
}

void ReplaceInvalidFilenameCharacters(char* text)
{
    if (text == nullptr)
        return;
    // Stopping at the terminator also matters for strchr, which would find '\0' at the end of the
    // set and report a match. "a?b*.wav" becomes "a_b_.wav".
    for (char* c = text; *c != '\0'; c++) {
        if (std::strchr("\"*<>?|", *c) != nullptr)
            *c = '_';
    }
}

// --- Little-endian readers -------------------------------------------------------------

namespace
{

// Reads `count` bytes; those missing at the end of the data stay 0.
uint32_t ReadLittleEndian(int descriptor, int count)
{
    // Zeroed first, so with only 0x34 left a 16-bit read gives 0x0034. `count` must not exceed 4,
    // the size of this array.
    uint8_t bytes[4] = {};
    int done = 0;
    while (done < count) {
        const ssize_t got = ::read(descriptor, bytes + done, static_cast<size_t>(count - done));
        if (got <= 0)
            break;
        done += static_cast<int>(got);
    }
    // The first byte read is the lowest: 0x34 0x12 gives 0x1234. Widening to unsigned before the
    // shift keeps a high top byte away from a sign bit.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

uint32_t ReadLittleEndian(std::FILE* stream, int count)
{
    uint8_t bytes[4] = {};
    if (stream != nullptr)
        (void)std::fread(bytes, 1, static_cast<size_t>(count), stream);
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

} // namespace

uint8_t ReadLSB8(int descriptor)
{
    return static_cast<uint8_t>(ReadLittleEndian(descriptor, 1));
}

uint16_t ReadLSB16(int descriptor)
{
    return static_cast<uint16_t>(ReadLittleEndian(descriptor, 2));
}

uint32_t ReadLSB32(int descriptor)
{
    return ReadLittleEndian(descriptor, 4);
}

uint8_t ReadLSB8_(std::FILE* stream)
{
    return static_cast<uint8_t>(ReadLittleEndian(stream, 1));
}

uint16_t ReadLSB16_(std::FILE* stream)
{
    return static_cast<uint16_t>(ReadLittleEndian(stream, 2));
}

uint32_t ReadLSB32_(std::FILE* stream)
{
    return ReadLittleEndian(stream, 4);
}

// --- Sample buffers ------------------------------------------------------------------

void ConvertBufferEndianness16(const void* source, void* destination, int32_t count)
{
    if (source == nullptr || destination == nullptr)
        return;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    // Byte-wise, so the buffers need no 16-bit alignment and may be the same.
    for (int32_t i = 0; i < count; i++) {
        // Both bytes are fetched before either is stored; when converting in place, the first
        // store would otherwise destroy `low`.
        const uint8_t low = in[2 * i];
        const uint8_t high = in[2 * i + 1];
        out[2 * i] = high;
        out[2 * i + 1] = low;
    }
}

void ConvertUnsignedBigEndianBufferToPCM16(const void* source, void* destination, int32_t count)
{
    ConvertBufferEndianness16(source, destination, count);
}

void Interleave_stereo_16_bit(int16_t* output, int32_t bytes, const int16_t* left,
                              const int16_t* right)
{
    if (output == nullptr || left == nullptr || right == nullptr)
        return;
    // Whole frames only: 10 bytes give 2 frames, and the last 2 bytes of the output stay as they
    // were.
    const int32_t frames = bytes / 4;
    for (int32_t i = 0; i < frames; i++) {
        output[2 * i] = left[i];
        output[2 * i + 1] = right[i];
    }
}

void Interleave_quad_16_bit(int16_t* output, int32_t bytes, const int16_t* c0, const int16_t* c1,
                            const int16_t* c2, const int16_t* c3)
{
    if (output == nullptr || c0 == nullptr || c1 == nullptr || c2 == nullptr || c3 == nullptr)
        return;
    const int32_t frames = bytes / 8;
    for (int32_t i = 0; i < frames; i++) {
        output[4 * i] = c0[i];
        output[4 * i + 1] = c1[i];
        output[4 * i + 2] = c2[i];
        output[4 * i + 3] = c3[i];
    }
}

void Deinterleave_stereo_16_bit(const int16_t* input, int32_t bytes, int16_t* left, int16_t* right)
{
    if (input == nullptr)
        return;
    const int32_t frames = bytes / 4;
    if (left != nullptr) {
        for (int32_t i = 0; i < frames; i++)
            left[i] = input[2 * i];
    }
    if (right != nullptr) {
        for (int32_t i = 0; i < frames; i++)
            right[i] = input[2 * i + 1];
    }
}

void Deinterleave_quad_16_bit(const int16_t* input, int32_t bytes, int16_t* c0, int16_t* c1,
                              int16_t* c2, int16_t* c3)
{
    // Unlike the stereo version, a single absent output stops the whole call.
    if (input == nullptr || c0 == nullptr || c1 == nullptr || c2 == nullptr || c3 == nullptr)
        return;
    const int32_t frames = bytes / 8;
    for (int32_t i = 0; i < frames; i++) {
        c0[i] = input[4 * i];
        c1[i] = input[4 * i + 1];
        c2[i] = input[4 * i + 2];
        c3[i] = input[4 * i + 3];
    }
}

void AddInt16Samples(int16_t* destination, const int16_t* source, int32_t count)
{
    if (destination == nullptr || source == nullptr || count <= 0)
        return;
    for (int32_t i = 0; i < count; i++) {
        // Summed in 32 bits, where two 16-bit values cannot overflow, then limited: 30000 + 10000
        // gives 32767. The range is symmetric, so a -32768 in the destination becomes -32767 even
        // when 0 is added.
        int32_t sum = int32_t{destination[i]} + source[i];
        sum = sum > 32767 ? 32767 : sum;
        sum = sum < -32767 ? -32767 : sum;
        destination[i] = static_cast<int16_t>(sum);
    }
}
