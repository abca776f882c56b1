#include "engine/audiofile/FileBuffer.h"

#include "engine/audiofile/AIFFFile.h"
#include "engine/audiofile/AudioFormat.h"
#include "engine/audiofile/SoundFile.h"
#include "engine/audiofile/WAVFile.h"
#include "framework/ApplicationKit/PFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace
{

// Bytes read per call. Large files are read in pieces of this size, so the
// raw bytes never need a second copy of the file in memory.
constexpr int64_t kReadBytes = 1 << 20;

// How one stored sample becomes a float.
enum class SampleCoding {
    kUnsigned8,  // WAV 8-bit: offset binary
    kSigned8,    // AIFF 8-bit
    kSigned16LE, // WAV, AIFC "sowt"
    kSigned16BE, // AIFF, AIFC "NONE" and "twos"
    kSigned24LE,
    kSigned24BE,
    kSigned32LE,
    kSigned32BE,
    kFloat32LE,
    kFloat64LE,
};

// The reader of one file. The format objects are used directly rather than
// through SoundFile because decoding AIFF needs the byte order of the
// samples, which only AIFFFile can tell ("sowt" is little-endian, every
// other AIFF and AIFC big-endian).
class SampleReader
{
public:
    // 0, or the reader's status.
    int Open(const char* path, int type)
    {
        fType = type;
        if (type == kSoundFileWAV) {
            fWAV = std::make_unique<WAVFile>(path, kAudioFileModeRead);
            return fWAV->InitCheck();
        }
        fAIFF = std::make_unique<AIFFFile>(path, kAudioFileModeRead);
        return fAIFF->InitCheck();
    }

    const AudioFormat* Format() { return fWAV ? fWAV->Format() : fAIFF->Format(); }

    int ReadFrames(void* buffer, int64_t* frames)
    {
        return fWAV ? fWAV->ReadFrames(buffer, frames) : fAIFF->ReadFrames(buffer, frames);
    }

    // False for a sample format this import cannot decode.
    bool Coding(const AudioFormat& format, SampleCoding& coding) const
    {
        const int bytes = format.BytesPerSample();
        if (format.format == kAudioFormatFloat) {
            // Only WAV holds float samples here; AIFFFile refuses them.
            if (fType != kSoundFileWAV)
                return false;
            if (bytes == 4)
                coding = SampleCoding::kFloat32LE;
            else if (bytes == 8)
                coding = SampleCoding::kFloat64LE;
            else
                return false;
            return true;
        }
        if (format.format != kAudioFormatPCM)
            return false;
        // Samples narrower than their container (12 bits in 2 bytes, 20 in 3)
        // are stored left-justified in both formats, so decoding the whole
        // container scales them correctly.
        const bool little = fType == kSoundFileWAV || fAIFF->IsLittleEndian();
        switch (bytes) {
        case 1:
            coding = fType == kSoundFileWAV ? SampleCoding::kUnsigned8 : SampleCoding::kSigned8;
            return true;
        case 2:
            coding = little ? SampleCoding::kSigned16LE : SampleCoding::kSigned16BE;
            return true;
        case 3:
            coding = little ? SampleCoding::kSigned24LE : SampleCoding::kSigned24BE;
            return true;
        case 4:
            coding = little ? SampleCoding::kSigned32LE : SampleCoding::kSigned32BE;
            return true;
        default:
            return false;
        }
    }

private:
    int fType = kSoundFileWAV;
    std::unique_ptr<WAVFile> fWAV;
    std::unique_ptr<AIFFFile> fAIFF;
};

inline uint32_t Load16LE(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t Load16BE(const uint8_t* p)
{
    return uint32_t(p[1]) | uint32_t(p[0]) << 8;
}
inline uint32_t Load24LE(const uint8_t* p)
{
    return Load16LE(p) | uint32_t(p[2]) << 16;
}
inline uint32_t Load24BE(const uint8_t* p)
{
    return Load16BE(p + 1) | uint32_t(p[0]) << 16;
}
inline uint32_t Load32LE(const uint8_t* p)
{
    return Load16LE(p) | Load16LE(p + 2) << 16;
}
inline uint32_t Load32BE(const uint8_t* p)
{
    return Load16BE(p + 2) | Load16BE(p) << 16;
}

// Sign from the top bit of a `bits`-wide value.
inline int32_t SignExtend(uint32_t value, int bits)
{
    const uint32_t sign = uint32_t(1) << (bits - 1);
    return int32_t(value ^ sign) - int32_t(sign);
}

template <SampleCoding kCoding> inline float Decode(const uint8_t* p)
{
    if constexpr (kCoding == SampleCoding::kUnsigned8)
        return float(int(p[0]) - 128) * (1.0f / 128.0f);
    else if constexpr (kCoding == SampleCoding::kSigned8)
        return float(SignExtend(p[0], 8)) * (1.0f / 128.0f);
    else if constexpr (kCoding == SampleCoding::kSigned16LE)
        return float(SignExtend(Load16LE(p), 16)) / 32767.0f;
    else if constexpr (kCoding == SampleCoding::kSigned16BE)
        return float(SignExtend(Load16BE(p), 16)) / 32767.0f;
    else if constexpr (kCoding == SampleCoding::kSigned24LE)
        return float(SignExtend(Load24LE(p), 24)) / 8388607.0f;
    else if constexpr (kCoding == SampleCoding::kSigned24BE)
        return float(SignExtend(Load24BE(p), 24)) / 8388607.0f;
    else if constexpr (kCoding == SampleCoding::kSigned32LE)
        return float(double(int32_t(Load32LE(p))) * 0x1p-31);
    else if constexpr (kCoding == SampleCoding::kSigned32BE)
        return float(double(int32_t(Load32BE(p))) * 0x1p-31);
    else if constexpr (kCoding == SampleCoding::kFloat32LE) {
        const uint32_t bits = Load32LE(p);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    } else {
        const uint64_t bits = uint64_t(Load32LE(p)) | uint64_t(Load32LE(p + 4)) << 32;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return float(value);
    }
}

// Decodes `frames` interleaved frames into the channels from frame `first`.
template <SampleCoding kCoding>
void DecodeFrames(const uint8_t* data, int frames, int sampleBytes, TArray<TArray<float>>& channels,
                  int first)
{
    const int count = channels.CountItems();
    for (int c = 0; c < count; c++) {
        float* out = channels[c].Data() + first;
        const uint8_t* in = data + std::size_t(c) * sampleBytes;
        const std::size_t stride = std::size_t(count) * sampleBytes;
        for (int i = 0; i < frames; i++, in += stride)
            out[i] = Decode<kCoding>(in);
    }
}

void DecodeFrames(SampleCoding coding, const uint8_t* data, int frames, int sampleBytes,
                  TArray<TArray<float>>& channels, int first)
{
    switch (coding) {
    case SampleCoding::kUnsigned8:
        return DecodeFrames<SampleCoding::kUnsigned8>(data, frames, sampleBytes, channels, first);
    case SampleCoding::kSigned8:
        return DecodeFrames<SampleCoding::kSigned8>(data, frames, sampleBytes, channels, first);
    case SampleCoding::kSigned16LE:
        return DecodeFrames<SampleCoding::kSigned16LE>(data, frames, sampleBytes, channels, first);
    case SampleCoding::kSigned16BE:
        return DecodeFrames<SampleCoding::kSigned16BE>(data, frames, sampleBytes, channels, first);
    case SampleCoding::kSigned24LE:
        return DecodeFrames<SampleCoding::kSigned24LE>(data, frames, sampleBytes, channels, first);
    case SampleCoding::kSigned24BE:
        return DecodeFrames<SampleCoding::kSigned24BE>(data, frames, sampleBytes, channels, first);
    case SampleCoding::kSigned32LE:
        return DecodeFrames<SampleCoding::kSigned32LE>(data, frames, sampleBytes, channels, first);
    case SampleCoding::kSigned32BE:
        return DecodeFrames<SampleCoding::kSigned32BE>(data, frames, sampleBytes, channels, first);
    case SampleCoding::kFloat32LE:
        return DecodeFrames<SampleCoding::kFloat32LE>(data, frames, sampleBytes, channels, first);
    case SampleCoding::kFloat64LE:
        return DecodeFrames<SampleCoding::kFloat64LE>(data, frames, sampleBytes, channels, first);
    }
}

bool HasWAVExtension(const PString& path)
{
    return path.EndsWith(".wav") || path.EndsWith(".WAV");
}

int64_t FileSize(const PString& path)
{
    PFile file(path, PFile::kReadOnly);
    if (file.InitCheck() != 0 || !file.IsFile())
        return -1;
    return file.Size();
}

} // namespace

FileBuffer::FileBuffer() = default;

FileBuffer::FileBuffer(const PString& path)
{
    // Callers of this form test the channels, not the result.
    (void)ImportAudioFile(path);
}

int FileBuffer::CountFrames() const
{
    return fChannels.IsEmpty() ? 0 : fChannels[0].CountItems();
}

const TArray<float>& FileBuffer::Channel(int channel) const
{
    static const TArray<float> sNoChannel;
    return fChannels.IsEmpty() ? sNoChannel : fChannels[channel];
}

float FileBuffer::Sample(int channel, int frame) const
{
    const TArray<float>& samples = Channel(channel);
    return samples.IsEmpty() ? 0.0f : samples[frame];
}

int FileBuffer::ImportAudioFile(const PString& path)
{
    // The file size bounds every allocation below: no more frames are
    // expected than the file could hold, whatever its headers claim.
    const int64_t fileSize = FileSize(path);
    if (fileSize <= 0)
        return -1;

    const int firstType = HasWAVExtension(path) ? kSoundFileWAV : kSoundFileAIFF;
    SampleReader reader;
    int status = reader.Open(path.String(), firstType);
    if (status == kAudioFileNotRecognized) {
        // A WAV named ".Wav" or an AIFF named ".wav" still opens.
        reader = SampleReader();
        status =
            reader.Open(path.String(), firstType == kSoundFileWAV ? kSoundFileAIFF : kSoundFileWAV);
    }
    if (status != kAudioFileOk)
        return -1;
    const AudioFormat* formatPointer = reader.Format();
    if (formatPointer == nullptr)
        return -1;
    const AudioFormat format = *formatPointer;
    SampleCoding coding;
    if (format.channels <= 0 || format.rate <= 0 || !reader.Coding(format, coding))
        return -1;
    const int sampleBytes = format.BytesPerSample();
    const int64_t frameSize = format.FrameSize();
    const int64_t maxFrames = std::min<int64_t>(kMaxFrames, fileSize / frameSize);
    if (maxFrames <= 0)
        return -1;

    const int64_t chunkFrames = std::clamp<int64_t>(kReadBytes / frameSize, 1, maxFrames);
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow)
                                       uint8_t[std::size_t(chunkFrames * frameSize)]);
    if (!raw)
        return -1;

    TArray<TArray<float>> channels(0, TArray<float>::kDefaultGrowthStep);
    int64_t framesDone = 0;
    int64_t capacity = 0;
    while (framesDone < maxFrames) {
        int64_t frames = std::min(chunkFrames, maxFrames - framesDone);
        if (reader.ReadFrames(raw.get(), &frames) != kAudioFileOk || frames <= 0)
            break;
        frames = std::min(frames, maxFrames - framesDone);
        if (channels.IsEmpty()) {
            for (int c = 0; c < format.channels; c++)
                channels.AddItemDirect();
        }
        if (framesDone + frames > capacity) {
            // Doubling keeps the copies linear; the cap keeps the arrays
            // within what the file can hold.
            capacity = std::min(std::max(framesDone + frames, 2 * capacity), maxFrames);
            for (TArray<float>& samples : channels)
                samples.resize(int(capacity));
        }
        for (TArray<float>& samples : channels)
            samples.SetCount(int(framesDone + frames));
        DecodeFrames(coding, raw.get(), int(frames), sampleBytes, channels, int(framesDone));
        framesDone += frames;
    }
    if (framesDone == 0)
        return -1;

    fFileName = path;
    fSamplingRate = float(format.rate);
    fChannels = std::move(channels);
    return 0;
}

float FrequencyForNote(int note)
{
    return float(440.0 * std::exp2((double(note) - 69.0) / 12.0));
}
