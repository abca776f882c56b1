/*
 * Translates between the little-endian WAVE format record and the AudioFormat used in memory, and
 * compares and describes media formats. Reading goes from raw bytes through LoadWAVEFORMATEX to a
 * tag, which an extensible chunk replaces with its sub-format, and then to a format code. Writing
 * runs the other way: a format or encoding code picks the tag, FillWAVEFORMATEX derives the sizes,
 * and StoreWAVEFORMATEX lays out the bytes. The functions keep no state between calls.
 */
#include "engine/audiofile/AudioFormat.h"

#include <cstring>

namespace
{

uint16_t LittleEndian16(const uint8_t* bytes)
{
    // Building the value from single bytes works at any alignment: 0x44 0xAC gives 0xAC44, which
    // is 44100.
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t LittleEndian32(const uint8_t* bytes)
{
    // Each byte is widened to unsigned before the shift, as a promoted int shifted by 24 could
    // reach the sign bit.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

void StoreLittleEndian16(uint16_t value, uint8_t* bytes)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

void StoreLittleEndian32(uint32_t value, uint8_t* bytes)
{
    for (int i = 0; i < 4; i++)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t FormatCodeForTag(uint16_t tag)
{
    // The signed view turns 0xFFFF into -1 and the extensible tag 0xFFFE into -2, which lands in
    // the default case.
    switch (static_cast<int16_t>(tag)) {
    case -1: // 0xFFFF, the development tag
    case 1:
        return kAudioFormatPCM;
    case 2:
        return kAudioFormatADPCM;
    case 3:
        return kAudioFormatFloat;
    case 6:
        return kAudioFormatALaw;
    case 7:
        return kAudioFormatULaw;
    default: // 0, 4, 5, the extensible tag and everything else
        return kAudioFormatUnknown;
    }
}

void FillWAVEFORMATEX(uint16_t tag, int16_t channels, int16_t bits, int32_t rate,
                      RIFF_WAVEFORMATEX& wfx)
{
    // Samples are rounded up to whole bytes: 2 channels of 24 bits give 2 * 3 = 6 bytes a frame,
    // and at 48000 frames a second 288000 bytes a second.
    const int frameSize = channels * ((bits + 7) / 8);
    wfx.formatTag = tag;
    wfx.channels = static_cast<uint16_t>(channels);
    wfx.samplesPerSecond = static_cast<uint32_t>(rate);
    // The product is taken in unsigned arithmetic, so a huge rate wraps around instead of
    // overflowing a signed int.
    wfx.averageBytesPerSecond = static_cast<uint32_t>(rate) * static_cast<uint32_t>(frameSize);
    wfx.blockAlign = static_cast<uint16_t>(frameSize);
    wfx.bitsPerSample = static_cast<uint16_t>(bits);
}

} // namespace

void ConvertWAVEFORMATEXtoAudioFormat(const RIFF_WAVEFORMATEX& wfx, AudioFormat& fmt)
{
    // The numbers are carried over without a range test, so a zero channel count or rate in the
    // record reaches the caller as it is.
    fmt.format = FormatCodeForTag(wfx.formatTag);
    fmt.channels = static_cast<int16_t>(wfx.channels);
    fmt.bits = static_cast<int16_t>(wfx.bitsPerSample);
    fmt.rate = static_cast<int32_t>(wfx.samplesPerSecond);
}

int ConvertWAVEFormatChunkToAudioFormat(const uint8_t* data, uint32_t size, AudioFormat& fmt)
{
    if (data == nullptr || size < sizeof(RIFF_WAVEFORMATEX)) {
        // The result is cleared on failure, so the caller never sees leftovers of an earlier
        // format.
        fmt = AudioFormat{};
        return kAudioFileDamaged;
    }
    RIFF_WAVEFORMATEX wfx;
    LoadWAVEFORMATEX(data, wfx);
    if (wfx.formatTag == kWaveFormatExtensible) {
        // The extension: a 16-bit size (at least 22), valid bits, channel
        // mask, then the sub-format GUID whose first two bytes are the tag.
        uint16_t subFormat = 0;
        // The size test has to come first, because the other conditions read beyond the 16 bytes
        // checked above. The tail comparison starts at byte 26, after the two tag bytes. With a
        // matching tail, bytes 24 and 25 holding 03 00 yield tag 3, float; a failed test leaves
        // tag 0, which becomes the unknown format.
        if (size >= kWaveFormatExtensibleSize && LittleEndian16(data + 16) >= 22 &&
            std::memcmp(data + kWaveSubFormatOffset + 2, kWaveSubFormatGUIDTail,
                        sizeof(kWaveSubFormatGUIDTail)) == 0)
            subFormat = LittleEndian16(data + kWaveSubFormatOffset);
        // The sub-format cannot itself be extensible.
        wfx.formatTag = subFormat == kWaveFormatExtensible ? 0 : subFormat;
    }
    ConvertWAVEFORMATEXtoAudioFormat(wfx, fmt);
    // An unknown format still counts as success here; the caller has to look at the format code to
    // reject it.
    return kAudioFileOk;
}

void ConvertAudioFormatToWAVEFORMATEX(const AudioFormat& fmt, RIFF_WAVEFORMATEX& wfx)
{
    // Indexed by format code, so the order must follow the kAudioFormat constants. Codes 4 and 5
    // map crosswise to tags 7 and 6, and codes 1 and 2 share tag 1, so unsigned PCM reads back as
    // PCM.
    static constexpr uint16_t kTags[] = {0, 1, 1, 3, 7, 6, 2};
    // Codes past the end of the table get tag 0, the same as unknown.
    const uint16_t tag = fmt.format < 7 ? kTags[fmt.format] : 0;
    FillWAVEFORMATEX(tag, fmt.channels, fmt.bits, fmt.rate, wfx);
}

void ConvertEncodedAudioFormatToWAVEFORMATEX(const EncodedAudioFormat& efmt, RIFF_WAVEFORMATEX& wfx)
{
    uint16_t tag = 0;
    // Both ADPCM encodings end up with one tag, so the record no longer tells them apart. Other
    // encodings keep tag 0.
    switch (efmt.encoding) {
    case 4:
        tag = kWaveFormatULaw;
        break;
    case 5:
        tag = kWaveFormatALaw;
        break;
    case 6:
    case 7:
        tag = kWaveFormatADPCM;
        break;
    default:
        break;
    }
    FillWAVEFORMATEX(tag, efmt.channels, efmt.bits, efmt.rate, wfx);
}

void StoreWAVEFORMATEX(const RIFF_WAVEFORMATEX& wfx, uint8_t bytes[16])
{
    // Fields are stored one at a time at fixed offsets, so the bytes do not depend on the host's
    // byte order.
    StoreLittleEndian16(wfx.formatTag, bytes);
    StoreLittleEndian16(wfx.channels, bytes + 2);
    StoreLittleEndian32(wfx.samplesPerSecond, bytes + 4);
    StoreLittleEndian32(wfx.averageBytesPerSecond, bytes + 8);
    StoreLittleEndian16(wfx.blockAlign, bytes + 12);
    StoreLittleEndian16(wfx.bitsPerSample, bytes + 14);
}

void LoadWAVEFORMATEX(const uint8_t bytes[16], RIFF_WAVEFORMATEX& wfx)
{
    // Uses the same offsets as StoreWAVEFORMATEX; the two must change together. All 16 bytes must
    // be present, since no length is passed in.
    wfx.formatTag = LittleEndian16(bytes);
    wfx.channels = LittleEndian16(bytes + 2);
    wfx.samplesPerSecond = LittleEndian32(bytes + 4);
    wfx.averageBytesPerSecond = LittleEndian32(bytes + 8);
    wfx.blockAlign = LittleEndian16(bytes + 12);
    wfx.bitsPerSample = LittleEndian16(bytes + 14);
}

// --- Media formats ------------------------------------------------------------------

bool AreSameMediaFormats(const MediaFormat& a, const MediaFormat& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case kMediaRawAudio:
        return a.rawAudio.bits == b.rawAudio.bits && a.rawAudio.channels == b.rawAudio.channels &&
               a.rawAudio.format == b.rawAudio.format && a.rawAudio.rate == b.rawAudio.rate;
    case kMediaRawVideo:
        return a.rawVideo.pixelFormat == b.rawVideo.pixelFormat &&
               a.rawVideo.width == b.rawVideo.width && a.rawVideo.height == b.rawVideo.height;
    case kMediaEncodedAudio:
        // Channels, bits and rate play no part for encoded audio, unlike the raw case above.
        return a.encodedAudio.encoding == b.encodedAudio.encoding;
    case kMediaEncodedVideo:
        return a.encodedVideo.codec == b.encodedVideo.codec &&
               a.encodedVideo.secondCodec == b.encodedVideo.secondCodec &&
               a.encodedVideo.raw.width == b.encodedVideo.raw.width &&
               a.encodedVideo.raw.height == b.encodedVideo.raw.height;
    // A kind outside the four known ones equals nothing, not even itself.
    default:
        return false;
    }
}

bool AreSameBasicMediaFormats(const MediaFormat& a, const MediaFormat& b)
{
    if (a.kind != b.kind)
        return false;
    // A looser test than AreSameMediaFormats: raw audio that differs only in rate matches, and so
    // does video that differs only in size or second codec.
    switch (a.kind) {
    case kMediaRawAudio:
        return a.rawAudio.format == b.rawAudio.format;
    case kMediaRawVideo:
        return a.rawVideo.pixelFormat == b.rawVideo.pixelFormat;
    case kMediaEncodedAudio:
        return a.encodedAudio.encoding == b.encodedAudio.encoding;
    case kMediaEncodedVideo:
        return a.encodedVideo.codec == b.encodedVideo.codec;
    default:
        return false;
    }
}

namespace
{

// The result points into the argument and is valid only as long as that object lives. Null means
// the kind has no picture.
const RawVideoFormat* VideoPart(const MediaFormat& m)
{
    if (m.kind == kMediaRawVideo)
        return &m.rawVideo;
    if (m.kind == kMediaEncodedVideo)
        return &m.encodedVideo.raw;
    return nullptr;
}

} // namespace

bool AreSameVideoSize(const MediaFormat& a, const MediaFormat& b)
{
    const RawVideoFormat* va = VideoPart(a);
    const RawVideoFormat* vb = VideoPart(b);
    // The kinds are not compared, so raw and encoded video of equal dimensions match, while an
    // audio format on either side gives false.
    return va != nullptr && vb != nullptr && va->width == vb->width && va->height == vb->height;
}

int64_t RawImageSize(const MediaFormat& m)
{
    const RawVideoFormat* video = VideoPart(m);
    if (video == nullptr)
        return 0;
    // Pixel formats not listed below count as 4 bytes a pixel.
    int64_t bytesPerPixel = 4;
    switch (video->pixelFormat) {
    case 3:
    case 5:
    case 0x4003:
    case 0x4023:
        bytesPerPixel = 3;
        break;
    case 0x4000:
    case 0x4001:
    case 0x4004:
    case 0x4020:
    case 0x4021:
    case 0x4024:
        bytesPerPixel = 2;
        break;
    default:
        break;
    }
    // Widening the width first makes the whole product 64-bit. A 640 by 480 picture at 3 bytes a
    // pixel gives 921600; no row padding is added.
    return int64_t{video->width} * video->height * bytesPerPixel;
}

const char* AudioChannelsDescription(int channels)
{
    switch (channels) {
    case 1:
        return "mono";
    case 2:
        return "stereo";
    case 3:
        return "3-channel";
    case 4:
        return "4-channel";
    default:
        return ">4-channel";
    }
}

const char* AudioFormatDescription(uint32_t format)
{
    // Unsigned PCM has no case of its own and is described as "unknown".
    switch (format) {
    case kAudioFormatPCM:
        return "PCM";
    case kAudioFormatFloat:
        return "float";
    case kAudioFormatULaw:
        return "u-law";
    case kAudioFormatALaw:
        return "a-law";
    case kAudioFormatADPCM:
        return "ADPCM";
    default:
        return "unknown";
    }
}
