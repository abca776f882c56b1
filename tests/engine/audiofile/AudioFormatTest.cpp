/*
 * Checks the translation between WAVE format records and the engine's own format structs, and the
 * helpers around them. Two parameterized suites read records, one from a filled struct and one
 * from raw chunk bytes built by a helper, and compare the resulting format code. Plain tests then
 * cover the opposite direction, byte order, four-character codes, and comparison and image size of
 * media formats.
 */
#include "engine/audiofile/AudioFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Pairs a record's tag with the engine's code. The two numberings differ, for example tag 7 is
// code 4 and tag 2 is code 6, and 0 stands for a format not known.
struct TagCase {
    uint16_t tag;
    uint32_t code;
};

class WAVETagTest : public ::testing::TestWithParam<TagCase>
{
};

TEST_P(WAVETagTest, BareRecordGivesItsFormatCode)
{
    RIFF_WAVEFORMATEX wfx{GetParam().tag, 2, 44100, 176400, 4, 16};
    // The format starts at 99, a code no case expects, so a result of 0 proves that the conversion
    // wrote it.
    AudioFormat fmt{99, 0, 0, 0};
    ConvertWAVEFORMATEXtoAudioFormat(wfx, fmt);
    EXPECT_EQ(fmt.format, GetParam().code);
    EXPECT_EQ(fmt.channels, 2);
    EXPECT_EQ(fmt.bits, 16);
    EXPECT_EQ(fmt.rate, 44100);
}

// The extensible tag says nothing without its sub-format: unknown.
INSTANTIATE_TEST_SUITE_P(Tags, WAVETagTest,
                         ::testing::Values(TagCase{0, 0}, TagCase{1, 1}, TagCase{2, 6},
                                           TagCase{3, 3}, TagCase{4, 0}, TagCase{5, 0},
                                           TagCase{6, 5}, TagCase{7, 4}, TagCase{0x55, 0},
                                           TagCase{0xFFFE, 0}, TagCase{0xFFFF, 1}));

// A "fmt " chunk image: the 16-byte record and, for the extensible form,
// cbSize 22, valid bits, channel mask and the sub-format GUID.
std::vector<uint8_t> FormatChunk(uint16_t tag, uint16_t bits, int subFormat, bool standardGUID,
                                 size_t size)
{
    // All fields are little-endian: 0x44, 0xAC is 44100. The block size of 8 fits two channels of
    // 32 bits. Tag uses both of its bytes, but bits only the low one, so it must stay below 256.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(tag),
                                  static_cast<uint8_t>(tag >> 8),
                                  2,
                                  0,
                                  0x44,
                                  0xAC,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  8,
                                  0,
                                  static_cast<uint8_t>(bits),
                                  0};
    // A negative sub-format leaves the extension out, whatever the tag says.
    if (subFormat >= 0) {
        // The sub-format code is the first byte of the GUID, at offset 24 of the chunk; the bytes
        // after it are the fixed tail that marks the code as a WAVE tag.
        const uint8_t extension[24] = {22,   0,    static_cast<uint8_t>(bits),
                                       0,    3,    0,
                                       0,    0,    static_cast<uint8_t>(subFormat),
                                       0,    0,    0,
                                       0,    0,    0x10,
                                       0,    0x80, 0,
                                       0,    0xAA, 0,
                                       0x38, 0x9B, 0x71};
        // Appended byte by byte: gcc 12 takes the range insert of a fixed
        // array for an overrun in the sanitizer build.
        for (const uint8_t byte : extension)
            bytes.push_back(byte);
        // Offset 30 lies in that fixed tail, so the sub-format code still reads as before but no
        // longer belongs to the standard GUID.
        if (!standardGUID)
            bytes[30] = 0x11;
    }
    // Cuts the chunk short or pads it with zeros. A plain record of size 18 gets a cbSize of 0
    // this way, and size 39 loses the last GUID byte.
    bytes.resize(size);
    return bytes;
}

// One chunk image and its outcome. The status and the code are separate results: an unknown format
// is read successfully and gives code 0.
struct ChunkCase {
    const char* name;
    uint16_t tag;
    int subFormat;
    bool standardGUID;
    size_t size;
    int status;
    uint32_t code;
};

class WAVEFormatChunkTest : public ::testing::TestWithParam<ChunkCase>
{
};

TEST_P(WAVEFormatChunkTest, ExtensibleRecordsTakeTheirSubFormat)
{
    const ChunkCase& c = GetParam();
    const std::vector<uint8_t> bytes = FormatChunk(c.tag, 32, c.subFormat, c.standardGUID, c.size);
    AudioFormat fmt{99, 0, 0, 0};
    EXPECT_EQ(
        ConvertWAVEFormatChunkToAudioFormat(bytes.data(), static_cast<uint32_t>(bytes.size()), fmt),
        c.status);
    // Checked on failure too: a damaged chunk must replace the 99 with 0 and not leave an old code
    // standing.
    EXPECT_EQ(fmt.format, c.code);
    if (c.status == 0) {
        EXPECT_EQ(fmt.channels, 2);
        EXPECT_EQ(fmt.bits, 32);
        EXPECT_EQ(fmt.rate, 44100);
    }
}

// Only a chunk shorter than the 16-byte record counts as damaged. An extensible record with a
// foreign GUID, a cut one or no extension at all gives status 0 and code 0, since its real format
// cannot be told.
INSTANTIATE_TEST_SUITE_P(
    Chunks, WAVEFormatChunkTest,
    ::testing::Values(ChunkCase{"plain_pcm", 1, -1, true, 16, 0, kAudioFormatPCM},
                      ChunkCase{"plain_float_with_cbsize", 3, -1, true, 18, 0, kAudioFormatFloat},
                      ChunkCase{"extensible_pcm", 0xFFFE, 1, true, 40, 0, kAudioFormatPCM},
                      ChunkCase{"extensible_float", 0xFFFE, 3, true, 40, 0, kAudioFormatFloat},
                      ChunkCase{"extensible_alaw", 0xFFFE, 6, true, 40, 0, kAudioFormatALaw},
                      ChunkCase{"extensible_foreign_guid", 0xFFFE, 3, false, 40, 0, 0},
                      ChunkCase{"extensible_no_extension", 0xFFFE, -1, true, 16, 0, 0},
                      ChunkCase{"extensible_cut_guid", 0xFFFE, 3, true, 39, 0, 0},
                      ChunkCase{"too_short", 1, -1, true, 15, kAudioFileDamaged, 0}),
    [](const ::testing::TestParamInfo<ChunkCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST(AudioFormatTest, SizesUseWholeBytesPerSample)
{
    // Bits are rounded up to bytes per sample before multiplying: 12 bits take 2 bytes, x 2
    // channels = 4; 24 bits take 3, x 3 = 9. Without channels the size is 0.
    EXPECT_EQ((AudioFormat{1, 2, 12, 8000}.FrameSize()), 4);
    EXPECT_EQ((AudioFormat{1, 3, 24, 8000}.FrameSize()), 9);
    EXPECT_EQ((AudioFormat{3, 1, 64, 8000}.BytesPerSample()), 8);
    EXPECT_EQ((AudioFormat{1, 0, 16, 8000}.FrameSize()), 0);
}

TEST(AudioFormatTest, WritesRecordsFromFormats)
{
    RIFF_WAVEFORMATEX wfx{};
    // Unsigned PCM is written with the same tag 1 as signed PCM, so the distinction is lost in the
    // record. The sizes are derived: 2 channels x 2 bytes = 4, and 44100 x 4 = 176400.
    ConvertAudioFormatToWAVEFORMATEX(AudioFormat{kAudioFormatUnsignedPCM, 2, 16, 44100}, wfx);
    EXPECT_EQ(wfx.formatTag, 1);
    EXPECT_EQ(wfx.blockAlign, 4);
    EXPECT_EQ(wfx.averageBytesPerSecond, 176400u);
    // Indexed by format code. The record is reused between rounds, so the zeros for codes 0 and 7
    // also show that an earlier tag does not survive.
    const uint16_t expected[] = {0, 1, 1, 3, 7, 6, 2, 0};
    for (uint32_t code = 0; code < 8; code++) {
        ConvertAudioFormatToWAVEFORMATEX(AudioFormat{code, 1, 8, 8000}, wfx);
        EXPECT_EQ(wfx.formatTag, expected[code]) << code;
    }
    // Indexed by encoding, the last field of the struct; the format code stays 0 throughout.
    // Encodings 6 and 7 share tag 2, and those without a tag still get their block size of 1.
    const uint16_t encoded[] = {0, 0, 0, 0, 7, 6, 2, 2, 0};
    for (uint32_t encoding = 0; encoding < 9; encoding++) {
        ConvertEncodedAudioFormatToWAVEFORMATEX(EncodedAudioFormat{0, 1, 8, 8000, encoding}, wfx);
        EXPECT_EQ(wfx.formatTag, encoded[encoding]) << encoding;
        EXPECT_EQ(wfx.blockAlign, 1);
    }
}

TEST(AudioFormatTest, RecordBytesAreLittleEndian)
{
    const RIFF_WAVEFORMATEX wfx{1, 2, 44100, 176400, 4, 16};
    uint8_t bytes[16];
    StoreWAVEFORMATEX(wfx, bytes);
    // 44100 is 0xAC44, stored as 44 AC 00 00; 176400 is 0x2B110, stored as 10 B1 02 00.
    const uint8_t expected[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
    RIFF_WAVEFORMATEX back{};
    LoadWAVEFORMATEX(bytes, back);
    EXPECT_EQ(back.samplesPerSecond, 44100u);
    EXPECT_EQ(back.bitsPerSample, 16);
}

TEST(AudioFormatTest, FourCharacterCodes)
{
    // The first character goes into the lowest byte: 'R' is 0x52 and ends the number. Stored on a
    // little-endian machine, the code therefore reads as its text.
    EXPECT_EQ(make_fourcc("RIFF"), 0x46464952u);
    EXPECT_EQ(make_fourcc("fmt "), 0x20746D66u);
    // The constant has 'I' in its highest byte; swapping the bytes gives the form that make_fourcc
    // returns.
    EXPECT_EQ(HostToBigEndian32(0x494E414Du), make_fourcc("INAM")); // 'INAM'
    EXPECT_EQ(HostToBigEndian16(0x1234), 0x3412);
}

MediaFormat Audio(uint32_t code, int16_t channels, int16_t bits, int32_t rate)
{
    MediaFormat m{};
    m.kind = kMediaRawAudio;
    m.rawAudio = AudioFormat{code, channels, bits, rate};
    return m;
}

// Every kind other than kMediaRawVideo fills the encoded description, even an unsuitable one, so
// callers pass video kinds only. The codec and second values are dropped for raw video.
MediaFormat Video(uint32_t kind, uint32_t pixels, int32_t width, int32_t height, uint32_t codec = 0,
                  uint32_t second = 0)
{
    MediaFormat m{};
    m.kind = kind;
    if (kind == kMediaRawVideo)
        m.rawVideo = RawVideoFormat{pixels, width, height};
    else
        m.encodedVideo = EncodedVideoFormat{RawVideoFormat{pixels, width, height}, codec, second};
    return m;
}

// The full comparison and the basic one differ in what they ignore. For audio the basic one looks
// at the format code alone. For kind 2 the pixel format counts; for kind 4 the full comparison
// ignores it but compares both codes, and the basic one passes with a different second code and
// size.
TEST(MediaFormatTest, ComparesByKind)
{
    EXPECT_TRUE(AreSameMediaFormats(Audio(1, 2, 16, 44100), Audio(1, 2, 16, 44100)));
    EXPECT_FALSE(AreSameMediaFormats(Audio(1, 2, 16, 44100), Audio(1, 2, 16, 48000)));
    EXPECT_TRUE(AreSameBasicMediaFormats(Audio(1, 2, 16, 44100), Audio(1, 1, 24, 8000)));
    EXPECT_FALSE(AreSameBasicMediaFormats(Audio(1, 2, 16, 44100), Audio(3, 2, 16, 44100)));
    EXPECT_TRUE(AreSameMediaFormats(Video(2, 3, 640, 480), Video(2, 3, 640, 480)));
    EXPECT_FALSE(AreSameMediaFormats(Video(2, 3, 640, 480), Video(2, 4, 640, 480)));
    EXPECT_TRUE(AreSameMediaFormats(Video(4, 1, 640, 480, 7, 8), Video(4, 9, 640, 480, 7, 8)));
    EXPECT_FALSE(AreSameMediaFormats(Video(4, 1, 640, 480, 7, 8), Video(4, 1, 640, 480, 7, 9)));
    EXPECT_TRUE(AreSameBasicMediaFormats(Video(4, 1, 1, 1, 7, 8), Video(4, 2, 2, 2, 7, 9)));
    EXPECT_TRUE(AreSameVideoSize(Video(2, 3, 640, 480), Video(4, 1, 640, 480, 7, 8)));
    EXPECT_FALSE(AreSameVideoSize(Video(2, 3, 640, 480), Audio(1, 2, 16, 44100)));
    MediaFormat odd{};
    // A kind that is not handled equals nothing, not even itself, as its content cannot be
    // compared.
    odd.kind = 9;
    EXPECT_FALSE(AreSameMediaFormats(odd, odd));
    EXPECT_FALSE(AreSameBasicMediaFormats(odd, odd));
}

TEST(MediaFormatTest, RawImageSizeByPixelFormat)
{
    // Width x height x bytes per pixel: 640 x 480 x 2 = 614400, 10 x 10 x 3 = 300, and 10 x 10 x 4
    // = 400 for the video of kind 4. Audio has no image, hence 0.
    EXPECT_EQ(RawImageSize(Video(2, 0x4001, 640, 480)), 614400);
    EXPECT_EQ(RawImageSize(Video(2, 0x4023, 10, 10)), 300);
    EXPECT_EQ(RawImageSize(Video(4, 0x1234, 10, 10)), 400);
    EXPECT_EQ(RawImageSize(Audio(1, 2, 16, 44100)), 0);
}

} // namespace
