#pragma once

#include <cstddef>
#include <cstdint>

// Sample formats of the audio-file layer, the WAVE format record they are
// stored as, the wider media-format record and the four-character-code
// helpers shared by the WAV and AIFF readers and writers.

// Status and result codes of every audio-file call.
inline constexpr int kAudioFileOk = 0;
// The file cannot be opened; a frame or info call got a missing buffer, a
// negative count or the wrong mode; a read or write moved no bytes.
inline constexpr int kAudioFileError = -1;
// The first chunk is not the container of the file type (RIFF/WAVE,
// FORM/AIFF, FORM/AIFC).
inline constexpr int kAudioFileNotRecognized = -2;
// The sample format is not supported, or its numbers are out of range
// (no channels, no bits, more than 64 bits, a rate that is not positive).
inline constexpr int kAudioFileUnsupportedFormat = -3;
// The chunk structure is damaged: a chunk runs past the end of the file, a
// container is shorter than its list type, a format chunk is too short, the
// nesting is too deep or the file holds too many chunks.
inline constexpr int kAudioFileDamaged = -4;
// The facade's file type is neither kSoundFileWAV nor kSoundFileAIFF.
inline constexpr int kAudioFileUnknownType = -10;

// Open modes of every format object and of the facade.
inline constexpr int kAudioFileModeRead = 0;
inline constexpr int kAudioFileModeCreate = 1; // truncates an existing file
inline constexpr int kAudioFileModeReadWrite = 2;

// Format codes.
inline constexpr uint32_t kAudioFormatUnknown = 0;
inline constexpr uint32_t kAudioFormatPCM = 1; // signed integers
inline constexpr uint32_t kAudioFormatUnsignedPCM = 2;
inline constexpr uint32_t kAudioFormatFloat = 3;
inline constexpr uint32_t kAudioFormatULaw = 4;
inline constexpr uint32_t kAudioFormatALaw = 5;
inline constexpr uint32_t kAudioFormatADPCM = 6;

// The sample format both file kinds report and accept. Native byte order.
struct AudioFormat {
    uint32_t format; // one of the format codes above
    int16_t channels;
    int16_t bits; // per sample
    int32_t rate; // frames per second

    // Integer division: 12 bits take 2 bytes, 24 bits take 3.
    int BytesPerSample() const { return (bits + 7) / 8; }
    int FrameSize() const { return channels * BytesPerSample(); }
};

// WAVE format tags.
inline constexpr uint16_t kWaveFormatPCM = 1;
inline constexpr uint16_t kWaveFormatADPCM = 2;
inline constexpr uint16_t kWaveFormatIEEEFloat = 3;
inline constexpr uint16_t kWaveFormatALaw = 6;
inline constexpr uint16_t kWaveFormatULaw = 7;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// The 16-byte record at the start of a "fmt " chunk, held in native order
// (the file stores every field little-endian).
struct RIFF_WAVEFORMATEX {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t averageBytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
};
static_assert(sizeof(RIFF_WAVEFORMATEX) == 16);

// The extensible form (tag 0xFFFE) carries its real format in a 16-byte
// sub-format GUID at byte 24 of the chunk; its first two bytes hold the
// format tag and the other fourteen are these.
inline constexpr int kWaveFormatExtensibleSize = 40;
inline constexpr int kWaveSubFormatOffset = 24;
inline constexpr uint8_t kWaveSubFormatGUIDTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct EncodedAudioFormat {
    uint32_t unused; // never read here
    int16_t channels;
    int16_t bits;
    int32_t rate;
    uint32_t encoding; // 4 u-law, 5 a-law, 6 and 7 two ADPCM variants
};

// Media kinds.
inline constexpr uint32_t kMediaRawAudio = 1;
inline constexpr uint32_t kMediaRawVideo = 2;
inline constexpr uint32_t kMediaEncodedAudio = 3;
inline constexpr uint32_t kMediaEncodedVideo = 4;

struct RawVideoFormat {
    uint32_t pixelFormat;
    int32_t width;
    int32_t height;
};

struct EncodedVideoFormat {
    RawVideoFormat raw;
    uint32_t codec;
    uint32_t secondCodec;
};

// A kind and the description that kind uses; only the member of the kind is
// meaningful.
struct MediaFormat {
    uint32_t kind;
    AudioFormat rawAudio;
    RawVideoFormat rawVideo;
    EncodedAudioFormat encodedAudio;
    EncodedVideoFormat encodedVideo;
};

// The format of a bare 16-byte record. The extensible tag gives "unknown":
// its real format is in the sub-format, which this record does not hold
// (see ConvertWAVEFormatChunkToAudioFormat).
void ConvertWAVEFORMATEXtoAudioFormat(const RIFF_WAVEFORMATEX& wfx, AudioFormat& fmt);
// The format of a whole "fmt " chunk as stored in the file (little-endian
// bytes). An extensible record takes its format code from its sub-format
// GUID (unknown when the GUID is not one of the standard sub-formats or the
// chunk is too short to hold it). kAudioFileDamaged when fewer than 16 bytes
// are given, else 0.
[[nodiscard]] int ConvertWAVEFormatChunkToAudioFormat(const uint8_t* data, uint32_t size,
                                                      AudioFormat& fmt);
// Unsigned PCM is written as PCM here.
void ConvertAudioFormatToWAVEFORMATEX(const AudioFormat& fmt, RIFF_WAVEFORMATEX& wfx);
void ConvertEncodedAudioFormatToWAVEFORMATEX(const EncodedAudioFormat& efmt,
                                             RIFF_WAVEFORMATEX& wfx);
// The record as the 16 little-endian bytes of a "fmt " chunk, and back.
void StoreWAVEFORMATEX(const RIFF_WAVEFORMATEX& wfx, uint8_t bytes[16]);
void LoadWAVEFORMATEX(const uint8_t bytes[16], RIFF_WAVEFORMATEX& wfx);

bool AreSameMediaFormats(const MediaFormat& a, const MediaFormat& b);
bool AreSameBasicMediaFormats(const MediaFormat& a, const MediaFormat& b);
bool AreSameVideoSize(const MediaFormat& a, const MediaFormat& b);
// Bytes of one uncompressed video frame; 0 for the audio kinds.
int64_t RawImageSize(const MediaFormat& m);

// The first four characters of text, the first in the lowest byte: the
// value of a little-endian read of the four file bytes. Missing characters
// of a shorter text count as 0.
constexpr uint32_t make_fourcc(const char* text)
{
    uint32_t code = 0;
    for (int i = 0; i < 4 && text[i] != '\0'; i++)
        code |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
    return code;
}

// Chunk ids that more than one of the RIFF and AIFF files know.
inline constexpr uint32_t kIdRIFF = make_fourcc("RIFF");
inline constexpr uint32_t kIdFORM = make_fourcc("FORM");
inline constexpr uint32_t kIdLIST = make_fourcc("LIST");
inline constexpr uint32_t kIdINFO = make_fourcc("INFO");
inline constexpr uint32_t kIdJUNK = make_fourcc("JUNK");

// Reverse the byte order; the host is little-endian, so each converts both
// ways. HostToBigEndian32('INAM') == make_fourcc("INAM").
constexpr uint32_t HostToBigEndian32(uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}
constexpr uint16_t HostToBigEndian16(uint16_t value)
{
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

// The words of the one-line file descriptions ("stereo", "PCM"), and the
// size of the text buffer those descriptions are written into.
constexpr std::size_t kAudioFileDescriptionSize = 128;
const char* AudioChannelsDescription(int channels);
const char* AudioFormatDescription(uint32_t format);
