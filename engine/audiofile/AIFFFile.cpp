#include "engine/audiofile/AIFFFile.h"
#include "framework/UtilityKit/PReadFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace
{

constexpr uint32_t kIdAIFF = make_fourcc("AIFF");
constexpr uint32_t kIdAIFC = make_fourcc("AIFC");
constexpr uint32_t kIdCOMM = make_fourcc("COMM");
constexpr uint32_t kIdSSND = make_fourcc("SSND");
constexpr uint32_t kIdFVER = make_fourcc("FVER");
constexpr uint32_t kIdNAME = make_fourcc("NAME");
constexpr uint32_t kIdAUTH = make_fourcc("AUTH");
constexpr uint32_t kIdANNO = make_fourcc("ANNO");
constexpr uint32_t kIdCOMT = make_fourcc("COMT");
constexpr uint32_t kIdCopyright = make_fourcc("(c) ");

// "COMM": channels (2), sample frames (4), bits (2), rate (10); AIFC then
// has the compression type (4) and its name (a Pascal string, padded to an
// even length).
constexpr uint32_t kCommonSize = 18;
constexpr uint32_t kCompressionOffset = 18;
constexpr uint32_t kCommonSizeAIFC = 22;
constexpr uint32_t kRateOffset = 8;
// "SSND": the offset and block-size fields before the samples.
constexpr uint32_t kSoundHeaderSize = 8;
// The AIFC version written into "FVER" (AIFC version 1, May 1990).
constexpr uint32_t kAIFCVersion1 = 0xA2805140;
// What AIFC files written here name their compression.
constexpr char kNoCompressionName[] = "not compressed";

// The widest integer sample AIFF holds.
constexpr int kMaxBits = 32;
// INFO texts are at most this long (as in the WAV writer).
constexpr size_t kMaxInfoText = 65534;
// WriteFrames converts at most this many bytes at a time.
constexpr int64_t kConversionBlock = 65536;

struct TagMapping {
    uint32_t tag; // multi-character constant, first character highest
    uint32_t id;  // chunk id as make_fourcc packs it
};

constexpr uint32_t Tag(const char* text)
{
    return HostToBigEndian32(make_fourcc(text));
}

constexpr TagMapping kTextTags[] = {
    {Tag("IART"), kIdAUTH},
    {Tag("ICMT"), kIdANNO},
    {Tag("ICOP"), kIdCopyright},
    {Tag("INAM"), kIdNAME},
};

uint32_t ChunkIdForTag(uint32_t tag)
{
    for (const TagMapping& mapping : kTextTags) {
        if (mapping.tag == tag)
            return mapping.id;
    }
    return 0;
}

bool IsTextChunk(uint32_t id)
{
    return id == kIdCopyright || id == kIdNAME || id == kIdAUTH || id == kIdANNO || id == kIdCOMT;
}

uint16_t BigEndian16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

uint32_t BigEndian32(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

void StoreBigEndian16(uint16_t value, uint8_t* bytes)
{
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
}

void StoreBigEndian32(uint32_t value, uint8_t* bytes)
{
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

uint32_t FormatForCompression(uint32_t compression)
{
    switch (compression) {
    case make_fourcc("NONE"):
    case make_fourcc("twos"):
    case make_fourcc("sowt"):
        return kAudioFormatPCM;
    case make_fourcc("fl32"):
    case make_fourcc("FL32"):
        return kAudioFormatFloat;
    case make_fourcc("ulaw"):
        return kAudioFormatULaw;
    case make_fourcc("alaw"):
        return kAudioFormatALaw;
    case make_fourcc("ima4"):
        return kAudioFormatADPCM;
    default:
        return kAudioFormatUnknown;
    }
}

// The stored rate as the integer the format reports, 0 when it is not a
// number from 1 to 2^31 - 1 (infinity and NaN included: converting those
// to an integer is undefined).
int32_t RateFrom(const uint8_t* bytes)
{
    const double rate = ConvertFromIeeeExtended(bytes);
    if (!(rate >= 1.0 && rate < 2147483648.0))
        return 0;
    return static_cast<int32_t>(rate);
}

// Reverses the bytes of every sample in place; used both ways between the
// host's order and big-endian.
void ReverseSampleBytes(uint8_t* bytes, int64_t count, int bytesPerSample)
{
    switch (bytesPerSample) {
    case 2:
        for (int64_t i = 0; i < count; i++, bytes += 2)
            std::swap(bytes[0], bytes[1]);
        break;
    case 3:
        for (int64_t i = 0; i < count; i++, bytes += 3)
            std::swap(bytes[0], bytes[2]);
        break;
    case 4:
        for (int64_t i = 0; i < count; i++, bytes += 4) {
            std::swap(bytes[0], bytes[3]);
            std::swap(bytes[1], bytes[2]);
        }
        break;
    default:
        break;
    }
}

} // namespace

// --- Sampling rate ------------------------------------------------------------------

double ConvertFromIeeeExtended(const uint8_t bytes[10])
{
    const int exponent = (bytes[0] & 0x7F) << 8 | bytes[1];
    const uint32_t high = BigEndian32(bytes + 2);
    const uint32_t low = BigEndian32(bytes + 6);
    double value;
    if (exponent == 0 && high == 0 && low == 0) {
        value = 0.0;
    } else if (exponent == 0x7FFF) {
        // Infinity has nothing below the integer bit; anything else is NaN.
        value = (high & 0x7FFFFFFFu) == 0 && low == 0 ? std::numeric_limits<double>::infinity()
                                                      : std::numeric_limits<double>::quiet_NaN();
    } else {
        value = std::ldexp(static_cast<double>(high), exponent - 16383 - 31) +
                std::ldexp(static_cast<double>(low), exponent - 16383 - 63);
    }
    return (bytes[0] & 0x80) != 0 ? -value : value;
}

void ConvertToIeeeExtended(double value, uint8_t bytes[10])
{
    std::memset(bytes, 0, 10);
    if (value == 0.0)
        return;
    int sign = 0;
    if (std::signbit(value)) {
        sign = 0x8000;
        value = -value;
    }
    int field = 0x7FFF;
    uint32_t high = 0;
    uint32_t low = 0;
    int exponent = 0;
    double mantissa = std::isfinite(value) ? std::frexp(value, &exponent) : 1.0;
    if (exponent <= 16384 && mantissa < 1.0) {
        field = exponent + 16382;
        if (field < 0) {
            mantissa = std::ldexp(mantissa, field);
            field = 0;
        }
        const double scaled = std::ldexp(mantissa, 32);
        const double top = std::floor(scaled);
        high = static_cast<uint32_t>(top);
        low = static_cast<uint32_t>(std::floor(std::ldexp(scaled - top, 32)));
    }
    StoreBigEndian16(static_cast<uint16_t>(field | sign), bytes);
    StoreBigEndian32(high, bytes + 2);
    StoreBigEndian32(low, bytes + 6);
}

void ConvertAIFFSamplesToNative(void* samples, int64_t count, int bytesPerSample, bool littleEndian)
{
    if (samples == nullptr || count <= 0 || littleEndian)
        return;
    ReverseSampleBytes(static_cast<uint8_t*>(samples), count, bytesPerSample);
}

// --- Life cycle ---------------------------------------------------------------------

AIFFFile::AIFFFile(const char* path, int mode) : AudioFileWriter(true, true)
{
    if (path != nullptr)
        fStatus = SetTo(path, mode);
}

AIFFFile::~AIFFFile()
{
    if (IsOpen())
        (void)WriteAIFF();
}

void AIFFFile::Reset()
{
    ResetWriteState();
    fFormat = AudioFormat{};
    fAIFC = false;
    fLittleEndian = false;
    fUnsignedSamples = false;
    fCurrentFrame = 0;
    fSoundOffset = 0;
    fFORM = nullptr;
    fINFO = nullptr;
    fCommon = nullptr;
    fSound = nullptr;
    fJunk = nullptr;
}

int AIFFFile::SetTo(const char* path, int mode)
{
    // A file written through this object is completed before another one is
    // opened; nothing of the old directory survives.
    if (IsOpen())
        (void)WriteAIFF();
    Reset();
    fStatus = OpenFile(path, mode);
    if (fStatus != kAudioFileOk || fMode == kAudioFileModeCreate)
        return fStatus;

    const ChunkVisitor visitor{this, &AIFFFile::VisitList, &AIFFFile::VisitChunk};
    fStatus = ParseFile(visitor);
    if (fStatus == kAudioFileOk)
        fStatus = CheckParsedChunks();
    return fStatus;
}

int AIFFFile::VisitList(void* context, RIFFDirEntry& entry, bool& info)
{
    auto* self = static_cast<AIFFFile*>(context);
    if (self->fFORM == nullptr && entry.id == kIdFORM &&
        (entry.listType == kIdAIFF || entry.listType == kIdAIFC)) {
        self->fFORM = &entry;
        self->fAIFC = entry.listType == kIdAIFC;
    }
    if (entry.id == kIdLIST && entry.listType == kIdINFO) {
        info = true;
        if (self->fINFO == nullptr)
            self->fINFO = &entry;
    }
    return self->fFORM != nullptr ? kAudioFileOk : kAudioFileNotRecognized;
}

bool AIFFFile::VisitChunk(void* context, RIFFDirEntry& entry, bool info, uint32_t& dataKind)
{
    auto* self = static_cast<AIFFFile*>(context);
    switch (entry.id) {
    case kIdCOMM:
        self->fCommon = &entry;
        dataKind = kChunkDataAIFFCommon;
        return true;
    case kIdSSND:
        self->fSound = &entry;
        dataKind = kChunkDataSoundData;
        break;
    case kIdFVER:
        dataKind = kChunkDataAIFCVersion;
        break;
    case kIdJUNK:
        if (self->fJunk == nullptr)
            self->fJunk = &entry;
        return false;
    default:
        if (IsTextChunk(entry.id))
            return true;
        break;
    }
    // Chunks inside an INFO list are loaded too; the parser has checked that
    // each lies within the file, so nothing loaded outgrows the file.
    if (!info)
        dataKind = kChunkDataNone;
    return info;
}

int AIFFFile::CheckParsedChunks()
{
    if (fCommon != nullptr) {
        const uint32_t size = fCommon->data != nullptr ? fCommon->dataSize : 0;
        // Too short for its fields, or for an AIFC compression type: the
        // fields would be read past the chunk.
        if (size < kCommonSize || (fAIFC && size < kCommonSizeAIFC) ||
            (size > kCommonSize && size < kCommonSizeAIFC))
            return kAudioFileDamaged;
        if (!ReadFormat() || fFormat.format != kAudioFormatPCM)
            return kAudioFileUnsupportedFormat;
        if (fFormat.channels <= 0 || fFormat.bits <= 0 || fFormat.bits > kMaxBits ||
            fFormat.rate <= 0)
            return kAudioFileUnsupportedFormat;
        fLittleEndian =
            fAIFC && std::memcmp(fCommon->data.get() + kCompressionOffset, "sowt", 4) == 0;
    }
    if (fSound != nullptr) {
        uint8_t offset[4];
        if (fSound->size < kSoundHeaderSize || ReadAt(fSound->offset, offset, 4) != 4)
            return kAudioFileDamaged;
        fSoundOffset = BigEndian32(offset);
        if (fSoundOffset > fSound->size - kSoundHeaderSize)
            return kAudioFileDamaged;
    }
    // A frame count that claims more samples than the file holds would make
    // a caller that sizes its buffer from it allocate for nothing (up to 2^32
    // frames of up to 2^17 bytes).
    if (fCommon != nullptr) {
        const int64_t held =
            fSound != nullptr ? int64_t{fSound->size} - kSoundHeaderSize - fSoundOffset : 0;
        if (GetFrameCount() * fFormat.FrameSize() > held)
            return kAudioFileDamaged;
    }
    return kAudioFileOk;
}

// --- Format ---------------------------------------------------------------------------

bool AIFFFile::ReadFormat()
{
    if (fCommon == nullptr || fCommon->data == nullptr || fCommon->dataSize < kCommonSize)
        return false;
    const uint8_t* data = fCommon->data.get();
    uint32_t format = kAudioFormatPCM;
    if (fCommon->dataSize >= kCommonSizeAIFC) {
        uint32_t compression;
        std::memcpy(&compression, data + kCompressionOffset, 4);
        format = FormatForCompression(compression);
    } else if (fCommon->dataSize > kCommonSize) {
        format = kAudioFormatUnknown; // a cut-off compression type
    }
    fFormat.format = format;
    fFormat.channels = static_cast<int16_t>(BigEndian16(data));
    fFormat.bits = static_cast<int16_t>(BigEndian16(data + 6));
    fFormat.rate = RateFrom(data + kRateOffset);
    return true;
}

const AudioFormat* AIFFFile::Format()
{
    return ReadFormat() ? &fFormat : nullptr;
}

int64_t AIFFFile::GetFrameCount() const
{
    if (fCommon == nullptr || fCommon->data == nullptr || fCommon->dataSize < 6)
        return 0;
    return BigEndian32(fCommon->data.get() + 2);
}

int AIFFFile::ReadyFrameSize()
{
    if (fStatus != kAudioFileOk || fSound == nullptr || !ReadFormat())
        return 0;
    const int bytesPerSample = fFormat.BytesPerSample();
    if (fFormat.channels <= 0 || bytesPerSample <= 0 || bytesPerSample > 4)
        return 0;
    return fFormat.FrameSize();
}

int64_t AIFFFile::SoundDataStart() const
{
    return fSound->offset + kSoundHeaderSize + fSoundOffset;
}

int64_t AIFFFile::SoundDataEnd() const
{
    return fSound->offset + int64_t{fSound->size};
}

// --- Reading --------------------------------------------------------------------------

int AIFFFile::SeekToFrame(int64_t frame)
{
    fCurrentFrame = frame;
    return kAudioFileOk;
}

int64_t AIFFFile::FindOffsetForFrame(int64_t frame, int* frameSize)
{
    if (frame < 0 || fSound == nullptr || !ReadFormat())
        return -1;
    const int size = fFormat.FrameSize();
    if (size <= 0)
        return -1;
    if (frameSize != nullptr)
        *frameSize = size;
    return SoundDataStart() + frame * size;
}

int AIFFFile::ReadFrames(void* buffer, int64_t* frames)
{
    if (buffer == nullptr || frames == nullptr || *frames < 0 || fMode == kAudioFileModeCreate)
        return kAudioFileError;
    // A refused or damaged file delivers nothing: a float or compressed
    // file's bytes would be taken for PCM samples.
    const int frameSize = ReadyFrameSize();
    if (frameSize <= 0 || fCurrentFrame < 0) {
        *frames = 0;
        return kAudioFileError;
    }
    // Whole frames only, and never past the chunk: what follows it (a pad
    // byte, other chunks) is not sample data.
    const int64_t available = (SoundDataEnd() - SoundDataStart()) / frameSize - fCurrentFrame;
    const int64_t wanted = std::min(*frames, std::max<int64_t>(available, 0));
    int64_t bytes = 0;
    if (wanted > 0)
        bytes = ReadAt(SoundDataStart() + fCurrentFrame * frameSize, buffer, wanted * frameSize);
    const int64_t framesRead = bytes > 0 ? bytes / frameSize : 0;
    *frames = framesRead;
    if (framesRead <= 0)
        return kAudioFileError;
    fCurrentFrame += framesRead;
    return kAudioFileOk;
}

int AIFFFile::ReadFramesNative(void* buffer, int64_t* frames)
{
    const int status = ReadFrames(buffer, frames);
    if (status == kAudioFileOk)
        ConvertAIFFSamplesToNative(buffer, *frames * fFormat.channels, fFormat.BytesPerSample(),
                                   fLittleEndian);
    return status;
}

int AIFFFile::ReadFrames_s16(int16_t* buffer, int64_t* frames)
{
    if (buffer == nullptr || frames == nullptr || *frames < 0 || fMode == kAudioFileModeCreate)
        return kAudioFileError;
    const int frameSize = ReadyFrameSize();
    if (frameSize <= 0) {
        *frames = 0;
        return kAudioFileError;
    }
    const int bytesPerSample = fFormat.BytesPerSample();
    if (bytesPerSample == 2) {
        // The samples fill the buffer exactly; turn them around in place.
        const int status = ReadFramesNative(buffer, frames);
        return status;
    }

    // Wider and narrower samples go through the conversion buffer, a block
    // at a time, so that it never grows beyond one block.
    const int64_t blockFrames = std::max<int64_t>(1, kConversionBlock / frameSize);
    if (!ReserveConversion(blockFrames * frameSize)) {
        *frames = 0;
        return kAudioFileError;
    }
    // The most significant byte of a sample, and the one below it.
    const int high = fLittleEndian ? bytesPerSample - 1 : 0;
    const int next = fLittleEndian ? bytesPerSample - 2 : 1;
    const int64_t requested = *frames;
    int64_t done = 0;
    int16_t* out = buffer;
    while (done < requested) {
        int64_t count = std::min(blockFrames, requested - done);
        if (ReadFrames(fConversion.get(), &count) != kAudioFileOk)
            break;
        const uint8_t* in = fConversion.get();
        const int64_t samples = count * fFormat.channels;
        for (int64_t i = 0; i < samples; i++, in += bytesPerSample) {
            const int lowByte = bytesPerSample > 1 ? in[next] : 0;
            *out++ = static_cast<int16_t>(static_cast<uint16_t>(in[high] << 8 | lowByte));
        }
        done += count;
    }
    *frames = done;
    return done > 0 ? kAudioFileOk : kAudioFileError;
}

bool AIFFFile::ReserveConversion(int64_t bytes)
{
    if (bytes <= fConversionCapacity)
        return true;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    if (block == nullptr)
        return false;
    fConversion = std::move(block);
    fConversionCapacity = bytes;
    return true;
}

// --- Writing --------------------------------------------------------------------------

int AIFFFile::Init(const AudioFormat& format, bool aifc)
{
    if (fCommon != nullptr && fCommon->data != nullptr && fCommon->dataSize >= kCommonSize) {
        uint8_t* data = fCommon->data.get();
        StoreBigEndian16(static_cast<uint16_t>(format.channels), data);
        StoreBigEndian16(static_cast<uint16_t>(format.bits), data + 6);
        ConvertToIeeeExtended(format.rate, data + kRateOffset);
        fCommon->dataDirty = true;
        fUnsignedSamples = format.format == kAudioFormatUnsignedPCM;
        return kAudioFileOk;
    }
    // A new directory goes only into a file opened for writing that has
    // none yet: two directories in one list would mix their chunks.
    if (!IsOpen() || fMode == kAudioFileModeRead || fRoot != nullptr)
        return kAudioFileError;

    fAIFC = aifc;
    fLittleEndian = false;
    fUnsignedSamples = format.format == kAudioFormatUnsignedPCM;
    AddRootEntry();
    fFORM = AddDirectoryEntry(kIdFORM, aifc ? kIdAIFC : kIdAIFF, 4, fRoot);
    if (aifc) {
        std::unique_ptr<uint8_t[]> version = NewChunkData(4);
        StoreBigEndian32(kAIFCVersion1, version.get());
        AddDirectoryEntry(kIdFVER, 0, 4, fFORM, kChunkDataAIFCVersion, std::move(version));
    }
    switch (format.format) {
    case kAudioFormatUnknown:
    case kAudioFormatFloat:
    case kAudioFormatULaw:
    case kAudioFormatALaw:
    case kAudioFormatADPCM:
        return kAudioFileUnsupportedFormat;
    default:
        break;
    }

    // The name is a count byte and the text, padded to an even length.
    constexpr uint32_t kNameLength = sizeof(kNoCompressionName) - 1;
    constexpr uint32_t kNameBytes = (1 + kNameLength + 1) & ~1u;
    const uint32_t commonSize = aifc ? kCommonSizeAIFC + kNameBytes : kCommonSize;
    std::unique_ptr<uint8_t[]> common = NewChunkData(commonSize);
    uint8_t* data = common.get();
    StoreBigEndian16(static_cast<uint16_t>(format.channels), data);
    StoreBigEndian32(0, data + 2); // the frame count is filled in at completion
    StoreBigEndian16(static_cast<uint16_t>(format.bits), data + 6);
    ConvertToIeeeExtended(format.rate, data + kRateOffset);
    if (aifc) {
        std::memcpy(data + kCompressionOffset, "NONE", 4);
        data[kCommonSizeAIFC] = static_cast<uint8_t>(kNameLength);
        std::memcpy(data + kCommonSizeAIFC + 1, kNoCompressionName, kNameLength);
    }
    fCommon =
        AddDirectoryEntry(kIdCOMM, 0, commonSize, fFORM, kChunkDataAIFFCommon, std::move(common));
    fSound = AddDirectoryEntry(kIdSSND, 0, kSoundHeaderSize, fFORM, kChunkDataSoundData,
                               NewChunkData(kSoundHeaderSize));
    return kAudioFileOk;
}

int AIFFFile::WriteFrames(const void* data, int64_t frames)
{
    // A file that did not open cleanly (a refused format, damaged chunks)
    // is not appended to.
    if (data == nullptr || frames <= 0 || fMode == kAudioFileModeRead || fStatus != kAudioFileOk ||
        fSound == nullptr || !ReadFormat())
        return kAudioFileError;
    const int frameSize = fFormat.FrameSize();
    const int bytesPerSample = fFormat.BytesPerSample();
    if (frameSize <= 0 || bytesPerSample > 4)
        return kAudioFileError;

    // The header area of a new file runs up to and including the offset and
    // block-size fields.
    if (!ReserveHeader(fSound, int64_t{fSound->size} - kSoundHeaderSize - fSoundOffset,
                       fSound->offset + kSoundHeaderSize))
        return kAudioFileError;
    if (!HasRoomFor(SoundDataStart(), frames, frameSize))
        return kAudioFileError;

    // AIFF holds big-endian signed samples: reverse each sample's bytes
    // (not for an opened "sowt" file, whose samples are in the host's order),
    // and move unsigned samples to signed by flipping their top bit.
    const int64_t blockFrames = std::max<int64_t>(1, kConversionBlock / frameSize);
    if (!ReserveConversion(blockFrames * frameSize))
        return kAudioFileError;
    const auto* source = static_cast<const uint8_t*>(data);
    int64_t position = SoundDataStart() + SampleBytes();
    int64_t written = 0;
    const int64_t bytes = frames * frameSize;
    while (written < bytes) {
        const int64_t count = std::min(blockFrames * frameSize, bytes - written);
        uint8_t* block = fConversion.get();
        std::memcpy(block, source + written, static_cast<size_t>(count));
        const int64_t samples = count / bytesPerSample;
        if (!fLittleEndian)
            ReverseSampleBytes(block, samples, bytesPerSample);
        if (fUnsignedSamples) {
            const int64_t top = fLittleEndian ? bytesPerSample - 1 : 0;
            for (int64_t i = 0; i < samples; i++)
                block[i * bytesPerSample + top] ^= 0x80;
        }
        const int64_t moved = WriteAt(position, block, count);
        if (moved > 0) {
            written += moved;
            position += moved;
        }
        if (moved != count)
            break;
    }
    return CountWritten(written, bytes, frameSize);
}

int AIFFFile::AddInfo(uint32_t tag, const char* text)
{
    const uint32_t id = ChunkIdForTag(tag);
    if (text == nullptr || fFORM == nullptr || id == 0)
        return kAudioFileError;
    const size_t length = std::strlen(text);
    if (length >= kMaxInfoText)
        return kAudioFileError;
    // The text, its zero and a pad byte when that makes the size even.
    const auto size = static_cast<uint32_t>((length + 2) & ~size_t{1});
    std::unique_ptr<uint8_t[]> data = NewChunkData(size);
    std::memcpy(data.get(), text, length);
    RIFFDirEntry* entry = AddDirectoryEntry(id, 0, size, fFORM, kChunkDataNone, std::move(data));
    entry->headerDirty = true;
    entry->dataDirty = true;
    return kAudioFileOk;
}

const char* AIFFFile::GetInfo(uint32_t tag)
{
    const uint32_t id = ChunkIdForTag(tag);
    if (id == 0)
        return nullptr;
    RIFFDirEntry* entry = GetDirectoryEntry(FindDirectoryEntry(id));
    if (entry == nullptr || entry->data == nullptr)
        return nullptr;
    return reinterpret_cast<const char*>(entry->data.get());
}

const char* AIFFFile::GetInfoAt(int index, uint32_t* tag, void* /*extra*/)
{
    if (fFORM == nullptr || index < 0)
        return nullptr;
    int seen = 0;
    const int count = fDirectory.CountItems();
    for (int i = fDirectory.IndexOf(fFORM) + 1; i < count; i++) {
        RIFFDirEntry* entry = fDirectory.ItemAt(i);
        if (entry == nullptr || entry->depth <= fFORM->depth)
            break;
        if (entry->parent != fFORM || !IsTextChunk(entry->id) || seen++ != index)
            continue;
        if (tag != nullptr)
            *tag = HostToBigEndian32(entry->id);
        return entry->data != nullptr ? reinterpret_cast<const char*>(entry->data.get()) : nullptr;
    }
    return nullptr;
}

bool AIFFFile::HasChanges() const
{
    const int count = fDirectory.CountItems();
    for (int i = 1; i < count; i++) {
        const RIFFDirEntry* entry = fDirectory.ItemAt(i);
        if (entry != nullptr && (entry->headerDirty || entry->dataDirty))
            return true;
    }
    return false;
}

int AIFFFile::WriteAIFF()
{
    if (fMode == kAudioFileModeRead || fSound == nullptr || fCommon == nullptr || !IsOpen())
        return kAudioFileOk;
    if (fMode == kAudioFileModeReadWrite && !HeaderReserved() && !HasChanges())
        return kAudioFileOk; // nothing was changed
    const int64_t sampleBytes = SampleBytes();
    // The exact size, odd or not: the layout adds the pad byte after it.
    fSound->size = static_cast<uint32_t>(kSoundHeaderSize + fSoundOffset + sampleBytes);
    RecalculateOffsets();

    if (fCommon->data != nullptr && fCommon->dataSize >= kCommonSize && ReadFormat()) {
        const int frameSize = fFormat.FrameSize();
        const int64_t frames = frameSize > 0 ? sampleBytes / frameSize : FramesWritten();
        StoreBigEndian32(static_cast<uint32_t>(frames), fCommon->data.get() + 2);
    }
    // Beside the chunks after the samples: the frame count in "COMM", the
    // version in "FVER", and the offset and block-size fields of a new file
    // (zeros), also when no frame was written.
    for (int i = 1; i < fDirectory.CountItems(); i++) {
        RIFFDirEntry* entry = fDirectory.ItemAt(i);
        if ((entry == fCommon || entry == fSound || entry->dataKind == kChunkDataAIFCVersion) &&
            entry->data != nullptr)
            entry->dataDirty = true;
    }
    return CompleteChunks(fSound);
}

// --- Static helpers -------------------------------------------------------------------

bool AIFFFile::Identify(const char* path)
{
    if (path == nullptr)
        return false;
    int descriptor = -1;
    if (p_open_file_for_reading(path, LLONG_MAX, &descriptor, nullptr) != 0)
        return false;
    uint8_t head[100];
    const ssize_t got = ::pread(descriptor, head, sizeof(head), 0);
    ::close(descriptor);
    return got == static_cast<ssize_t>(sizeof(head)) && std::memcmp(head, "FORM", 4) == 0 &&
           (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
}

bool AIFFFile::GetInfo(const char* path, char* text)
{
    if (path == nullptr) {
        if (text != nullptr)
            std::snprintf(text, kAudioFileDescriptionSize, "AIFF [prg error]");
        return false;
    }
    if (text == nullptr)
        return false;
    AIFFFile file(path, kAudioFileModeRead);
    const AudioFormat* format = file.InitCheck() == kAudioFileOk ? file.Format() : nullptr;
    if (format == nullptr || format->format != kAudioFormatPCM) {
        std::snprintf(text, kAudioFileDescriptionSize, "AIFF [open error]");
        return false;
    }
    std::snprintf(text, kAudioFileDescriptionSize, "AIFF %s %d-bit %s @ %d Hz",
                  AudioChannelsDescription(format->channels), format->bits, AudioFormatDescription(format->format),
                  format->rate);
    return true;
}
