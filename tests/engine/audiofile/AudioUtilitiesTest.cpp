/*
 * Checks the helpers for loading and saving files, testing paths, reading little-endian numbers
 * and rearranging 16-bit samples. The file tests work in a TempFolder of their own and prepare
 * content with WriteFileBytes, so they depend on no existing path. The sample tests use small
 * arrays, some with spare elements or known values that reveal a write beyond the intended frames.
 */
#include "engine/audiofile/AudioUtilities.h"

#include "tests/engine/audiofile/ByteBuilder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using test_support::ReadFileBytes;
using test_support::TempFolder;
using test_support::WriteFileBytes;

namespace
{

TEST(AudioUtilitiesTest, BLoadReadsWholeRegularFiles)
{
    TempFolder folder;
    const std::string path = folder.At("three");
    ASSERT_TRUE(WriteFileBytes(path, {7, 8, 9}));
    void* block = nullptr;
    // This overload allocates the block itself and hands it to the caller, who releases it with
    // std::free.
    ASSERT_EQ(BLoad(path.c_str(), &block), 3);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "\x07\x08\x09", 3), 0);
    std::free(block);

    // Any recognizable address will do: it must survive each of the calls below. A missing file, a
    // folder and an empty file all return 0 without setting the pointer, so there is nothing to
    // free.
    void* untouched = &folder;
    EXPECT_EQ(BLoad(folder.At("missing").c_str(), &untouched), 0);
    EXPECT_EQ(BLoad(folder.Path().c_str(), &untouched), 0);
    EXPECT_EQ(untouched, &folder);
    ASSERT_TRUE(WriteFileBytes(folder.At("empty"), {}));
    EXPECT_EQ(BLoad(folder.At("empty").c_str(), &untouched), 0);
    EXPECT_EQ(untouched, &folder);

    uint8_t buffer[2] = {};
    // With a buffer of the caller's own, the size is a limit: 2 of the 3 bytes are read.
    EXPECT_EQ(BLoad(path.c_str(), buffer, 2), 2);
    EXPECT_EQ(buffer[1], 8);
    EXPECT_EQ(BLoad(folder.Path().c_str(), buffer, 2), 0);
}

TEST(AudioUtilitiesTest, BSaveReplacesTheWholeContent)
{
    TempFolder folder;
    const std::string path = folder.At("ten");
    ASSERT_TRUE(WriteFileBytes(path, std::vector<uint8_t>(10, 0xEE)));
    // The old content is longer than the new one, so the file has to shrink from 10 bytes to 4.
    EXPECT_EQ(BSave(path.c_str(), "abcd", 4), 4);
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(BSave(folder.At("new").c_str(), "xy", 2), 2);
    EXPECT_EQ(ReadFileBytes(folder.At("new")).size(), 2u);
    // Failure has two forms: 0 when the parent folder is missing, a negative status when the path
    // is a folder. A nonzero result alone does not mean that data was saved.
    EXPECT_EQ(BSave(folder.At("missing/inside").c_str(), "xy", 2), 0);
    EXPECT_LT(BSave(folder.Path().c_str(), "xy", 2), 0); // a folder: the file layer's status
}

TEST(AudioUtilitiesTest, PathTests)
{
    TempFolder folder;
    const std::string path = folder.At("file");
    ASSERT_TRUE(WriteFileBytes(path, {1}));
    EXPECT_TRUE(FileExists(path.c_str()));
    // FileExists accepts folders as well, while PathExists is true for the folder and false for
    // the file.
    EXPECT_TRUE(FileExists(folder.Path().c_str()));
    EXPECT_FALSE(FileExists(folder.At("missing").c_str()));
    EXPECT_FALSE(FileExists(nullptr));
    EXPECT_TRUE(PathExists(folder.Path().c_str()));
    EXPECT_FALSE(PathExists(path.c_str()));
    EXPECT_TRUE(FileCanBeOpenedForWriting(path.c_str()));
    EXPECT_FALSE(FileCanBeOpenedForWriting(folder.Path().c_str()));
    EXPECT_FALSE(FileCanBeOpenedForWriting(folder.At("missing").c_str()));
    EXPECT_FALSE(FileExists(folder.At("missing").c_str())); // nothing was created
}

TEST(AudioUtilitiesTest, ReplacesOnlyTheListedCharacters)
{
    // The text is changed in place and keeps its length, so it must be a writable array. The colon
    // and both slashes stay, which leaves the separators of a path intact.
    char text[] = "a?b|c:d\"e*f<g>h/i\\j";
    ReplaceInvalidFilenameCharacters(text);
    EXPECT_STREQ(text, "a_b_c:d_e_f_g_h/i\\j");
    ReplaceInvalidFilenameCharacters(nullptr);
}

TEST(AudioUtilitiesTest, LittleEndianReadersTakeTheirWidthAndZeroFillTheEnd)
{
    TempFolder folder;
    const std::string path = folder.At("lsb");
    ASSERT_TRUE(
        WriteFileBytes(path, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B}));
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    // Each reader continues where the last one stopped: bytes 1 to 4, then 5 and 6, then 7, then 8
    // to 11. At the end the result is 0, the same as for stored zeros.
    EXPECT_EQ(ReadLSB32(descriptor), 0x04030201u); // four bytes, not eight
    EXPECT_EQ(ReadLSB16(descriptor), 0x0605);
    EXPECT_EQ(ReadLSB8(descriptor), 0x07);
    EXPECT_EQ(ReadLSB32(descriptor), 0x0B0A0908u);
    EXPECT_EQ(ReadLSB16(descriptor), 0); // at the end
    ::close(descriptor);

    std::FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadLSB32_(stream), 0x04030201u);
    EXPECT_EQ(ReadLSB8_(stream), 0x05);
    // Leaves only the last byte, 0x0B, to read. It becomes the low byte, and the missing high byte
    // counts as 0.
    ASSERT_EQ(std::fseek(stream, 10, SEEK_SET), 0);
    EXPECT_EQ(ReadLSB16_(stream), 0x0B); // one byte left
    EXPECT_EQ(ReadLSB32_(stream), 0u);
    std::fclose(stream);
}

TEST(AudioUtilitiesTest, SwapsBytePairsInPlaceAndBetweenBuffers)
{
    uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    // The count is in 16-bit samples, not bytes: 3 samples cover all 6 bytes. Source and
    // destination may be the same buffer.
    ConvertBufferEndianness16(data, data, 3);
    EXPECT_EQ(std::memcmp(data, "\x02\x01\x04\x03\x06\x05", 6), 0);
    uint8_t out[4] = {};
    // The expected bytes are those of a plain swap, with no offset added to the values; the third
    // sample lies beyond the count and is left out.
    ConvertUnsignedBigEndianBufferToPCM16(data, out, 2);
    EXPECT_EQ(std::memcmp(out, "\x01\x02\x03\x04", 4), 0);
}

TEST(AudioUtilitiesTest, InterleavesWholeFramesOnly)
{
    const int16_t left[2] = {1, 2};
    const int16_t right[2] = {-1, -2};
    int16_t stereo[4] = {9, 9, 9, 9};
    // The size is in bytes of the interleaved buffer. The 2 bytes beyond the first frame are no
    // full frame, so stereo[2] keeps its 9.
    Interleave_stereo_16_bit(stereo, 6, left, right); // 6 / 4: one frame
    EXPECT_EQ(stereo[0], 1);
    EXPECT_EQ(stereo[1], -1);
    EXPECT_EQ(stereo[2], 9);

    const int16_t c0[1] = {10}, c1[1] = {11}, c2[1] = {12}, c3[1] = {13};
    int16_t quad[4] = {};
    // A quad frame is 4 x 2 = 8 bytes, so this moves one sample per channel.
    Interleave_quad_16_bit(quad, 8, c0, c1, c2, c3);
    EXPECT_EQ(quad[3], 13);
    int16_t d0[1] = {}, d1[1] = {}, d2[1] = {}, d3[1] = {};
    Deinterleave_quad_16_bit(quad, 8, d0, d1, d2, d3);
    EXPECT_EQ(d2[0], 12);

    const int16_t frames[4] = {5, 6, 7, 8};
    int16_t l[2] = {};
    // A null channel is skipped, so one side can be extracted alone: left takes samples 0 and 2,
    // the values 5 and 7.
    Deinterleave_stereo_16_bit(frames, 8, l, nullptr);
    EXPECT_EQ(l[1], 7);
    Deinterleave_stereo_16_bit(frames, 3, l, nullptr); // below one frame: nothing
}

TEST(AudioUtilitiesTest, AddsWithSymmetricSaturation)
{
    // 30000 + 10000 is limited to 32767 and the negative pair to -32767. The last sample changes
    // although 0 is added, because -32768 lies outside the symmetric range.
    int16_t destination[4] = {30000, -30000, 100, -32768};
    const int16_t source[4] = {10000, -10000, -50, 0};
    AddInt16Samples(destination, source, 4);
    EXPECT_EQ(destination[0], 32767);
    EXPECT_EQ(destination[1], -32767);
    EXPECT_EQ(destination[2], 50);
    EXPECT_EQ(destination[3], -32767);
    // A count of 0 must do nothing: adding the source again would turn the 50 in destination[2]
    // into 0. A null destination is accepted and ignored.
    AddInt16Samples(destination, source, 0);
    AddInt16Samples(nullptr, source, 4);
    EXPECT_EQ(destination[2], 50);
}

} // namespace
