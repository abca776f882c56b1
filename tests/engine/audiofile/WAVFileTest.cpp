/*
 * Checks WAVFile in both directions against independent tools and against files whose bytes are
 * spelled out here. Files made by sox or Python are read and compared with sox's own decoding;
 * files written by WAVFile are handed to sox, walked chunk by chunk in Python and read back.
 * Hand-built images cover padding, missing or refused format chunks, partial frames and sampler
 * loops. Writers live in inner scopes or helpers, so they are destroyed before their file is
 * examined. Samples from both sides are brought to float first, which lets one tolerance serve all
 * the sample formats.
 */
#include "engine/audiofile/WAVFile.h"

#include "tests/engine/audiofile/ByteBuilder.h"
#include "tests/engine/audiofile/SoxTool.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using test_support::ByteBuilder;
using test_support::ReadFileBytes;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::SoxDecodeToFloat;
using test_support::SoxInfo;
using test_support::TempFolder;
using test_support::WriteFileBytes;

namespace
{

constexpr uint32_t kTagINAM = 0x494E414Du; // 'INAM'

// Decodes little-endian interleaved samples the way the WAV format defines
// them (integers scaled by 2^(bits - 1), floats as they are).
std::vector<float> DecodeSamples(const std::vector<uint8_t>& bytes, bool isFloat, int bits)
{
    // The loop condition drops an incomplete sample at the end of the bytes. Integers are taken as
    // signed, which fits the 16, 24 and 32-bit cases that come through here; 8-bit WAV samples are
    // unsigned and would need their own branch.
    const int width = bits / 8;
    std::vector<float> out;
    for (size_t at = 0; at + width <= bytes.size(); at += width) {
        // Assembled in 64 bits, low byte first, whatever the byte order of the host. The bytes
        // 0x34 0x12 give 0x1234.
        uint64_t raw = 0;
        for (int i = 0; i < width; i++)
            raw |= uint64_t{bytes[at + i]} << (8 * i);
        if (isFloat && bits == 32) {
            float value;
            const auto word = static_cast<uint32_t>(raw);
            std::memcpy(&value, &word, 4);
            out.push_back(value);
        } else if (isFloat) {
            double value;
            std::memcpy(&value, &raw, 8);
            out.push_back(static_cast<float>(value));
        } else {
            // Moves the sample's sign bit up to bit 63 and back down, which copies it into the
            // upper bits. For 24 bits the shift is 40: raw 0x800000 becomes -8388608, and scaling
            // by 2^-23 gives -1.0.
            const int shift = 64 - bits;
            const auto value = static_cast<int64_t>(raw << shift) >> shift;
            out.push_back(static_cast<float>(std::ldexp(static_cast<double>(value), 1 - bits)));
        }
    }
    return out;
}

// Reads every frame through the reader.
std::vector<uint8_t> ReadAllFrames(WAVFile& file, int64_t* frames)
{
    // Needs a file that has a format: the pointer is used at once without a check, so the callers
    // assert Format() first.
    const AudioFormat* format = file.Format();
    const int64_t request = 1000000;
    std::vector<uint8_t> buffer(static_cast<size_t>(format->FrameSize()) * 4096);
    std::vector<uint8_t> all;
    *frames = 0;
    for (;;) {
        // Set anew in each round, because ReadFrames replaces it with the number delivered. With
        // 101 frames, the first round asks for 4096 and gets 101, and the second finds nothing
        // left and ends the loop.
        int64_t count = static_cast<int64_t>(buffer.size()) / format->FrameSize();
        count = std::min(count, request);
        // The end of the samples and a failed read look the same here: both give a non-zero
        // result. The callers therefore compare the frame total with the number they expect.
        if (file.ReadFrames(buffer.data(), &count) != 0)
            break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + count * format->FrameSize());
        *frames += count;
    }
    return all;
}

// --- Files written by sox ---------------------------------------------------------

struct WAVSoxCase {
    // Names both the temporary file and the test instance, so it must be unique in the suite and
    // hold only letters, digits and underscores.
    const char* name;
    const char* type; // "wavpcm": plain format tags; "wav": extensible above 16 bits or 2 channels
    bool isFloat;
    int bits;
    int channels;
    int rate;
    // Samples per channel. In the cases whose name ends in "odd" this count is odd, which need not
    // make the byte count odd.
    int frames;
    bool extensible; // what the file's tag must be
};

// Empty, because the parameter carries everything a test needs; the temporary folder is made in
// the test body.
class WAVFileSoxTest : public ::testing::TestWithParam<WAVSoxCase>
{
};

TEST_P(WAVFileSoxTest, ReadsFormatAndFramesAsSoxDecodesThem)
{
    VAXO_REQUIRE_SOX();
    const WAVSoxCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.At(std::string(c.name) + ".wav");
    // -D turns dithering off, so sox adds no noise of its own to the samples. The "s" after the
    // frame count makes it a count of samples instead of seconds.
    std::ostringstream command;
    // Rate and channels before -n, so that sox neither resamples nor remixes.
    command << "sox -D -r " << c.rate << " -c " << c.channels << " -n -b " << c.bits << " -e "
            << (c.isFloat ? "floating-point" : "signed-integer") << " -t " << c.type << " "
            << ShellQuote(path) << " synth " << c.frames << "s sine 440 sine 1250 vol 0.8";
    ASSERT_EQ(RunCommand(command.str()), 0) << command.str();

    // The fixture is what the case claims: extensible or a plain tag.
    const std::vector<uint8_t> image = ReadFileBytes(path);
    // The tag sits in bytes 20 and 21, after the 12-byte RIFF header and the 8-byte header of the
    // "fmt " chunk, so at least 22 bytes must be there before it is read.
    ASSERT_GE(image.size(), 22u);
    // 0xFFFE marks the extensible form. If sox chose another form than the case expects, the test
    // would still pass on its samples but would no longer cover the form it is meant for.
    const unsigned tag = image[20] | image[21] << 8;
    EXPECT_EQ(tag == 0xFFFE, c.extensible) << "tag " << tag;

    WAVFile file(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), kAudioFileOk);
    const AudioFormat* format = file.Format();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->format, c.isFloat ? kAudioFormatFloat : kAudioFormatPCM);
    EXPECT_EQ(format->channels, c.channels);
    EXPECT_EQ(format->bits, c.bits);
    EXPECT_EQ(format->rate, c.rate);
    EXPECT_EQ(file.LengthInFrames(), c.frames);

    int64_t frames = 0;
    const std::vector<uint8_t> bytes = ReadAllFrames(file, &frames);
    EXPECT_EQ(frames, c.frames);
    const std::vector<float> ours = DecodeSamples(bytes, c.isFloat, c.bits);
    // An empty vector here means that sox could not decode the file.
    const std::vector<float> theirs = SoxDecodeToFloat(path);
    ASSERT_EQ(ours.size(), theirs.size());
    // Needed besides the comparison of the two sizes: two empty vectors would agree with each
    // other and the loop would then check nothing.
    ASSERT_EQ(theirs.size(), static_cast<size_t>(c.frames) * c.channels);
    // The tolerance is about three steps of a 16-bit sample (one step is 1/32768, about 0.00003),
    // so it allows for rounding but not for a wrong byte order or scale.
    for (size_t i = 0; i < ours.size(); i++)
        ASSERT_NEAR(ours[i], theirs[i], 1e-4) << "sample " << i;
}

// "pcm24_mono_odd" is the case with an odd number of sample bytes, 101 * 3 = 303. In the others
// the sample width or the channel count makes the product even, as with 101 frames of 16-bit mono,
// which take 202 bytes.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, WAVFileSoxTest,
    ::testing::Values(WAVSoxCase{"pcm16_mono_odd", "wavpcm", false, 16, 1, 44100, 101, false},
                      WAVSoxCase{"pcm16_stereo", "wavpcm", false, 16, 2, 44100, 100, false},
                      WAVSoxCase{"pcm24_mono_odd", "wavpcm", false, 24, 1, 48000, 101, false},
                      WAVSoxCase{"pcm24_stereo", "wavpcm", false, 24, 2, 48000, 64, false},
                      WAVSoxCase{"pcm32_stereo_odd", "wavpcm", false, 32, 2, 22050, 101, false},
                      WAVSoxCase{"float32_stereo_odd", "wavpcm", true, 32, 2, 44100, 101, false},
                      WAVSoxCase{"float64_mono_odd", "wavpcm", true, 64, 1, 8000, 77, false},
                      WAVSoxCase{"ext_pcm16_3ch_odd", "wav", false, 16, 3, 44100, 101, true},
                      WAVSoxCase{"ext_pcm24_stereo_odd", "wav", false, 24, 2, 96000, 101, true},
                      WAVSoxCase{"ext_pcm32_mono", "wav", false, 32, 1, 44100, 50, true},
                      // sox writes float with tag 3 even as "wav"; the extensible
                      // float form comes from Python below.
                      WAVSoxCase{"float32_3ch_odd", "wav", true, 32, 3, 44100, 101, false}),
    [](const ::testing::TestParamInfo<WAVSoxCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// One file for the Python script to make. There is no rate, since the command line fixes it at
// 48000, and no float flag, since both cases are float.
struct ExtensibleFloatCase {
    const char* name;
    int bits;
    int channels;
    int frames;
};

// Kept apart from the sox suite because these fixtures come from the Python script and so need
// python3 as well as sox.
class WAVFileExtensibleFloatTest : public ::testing::TestWithParam<ExtensibleFloatCase>
{
};

TEST_P(WAVFileExtensibleFloatTest, ReadsFloatAsSoxDecodesIt)
{
    VAXO_REQUIRE_SOX();
    VAXO_REQUIRE_PYTHON();
    const ExtensibleFloatCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.At(std::string(c.name) + ".wav");
    // Built from the source folder's path, so the script is found whatever folder the tests are
    // started from.
    const std::string script =
        std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/audiofile/make_extensible_float_wav.py";
    // The arguments go by position: path, bits, channels, rate, frames. A script that fails ends
    // with a non-zero status and stops the test here, before a missing file could be taken for a
    // reader fault.
    ASSERT_EQ(RunCommand("python3 " + ShellQuote(script) + " " + ShellQuote(path) + " " +
                         std::to_string(c.bits) + " " + std::to_string(c.channels) + " 48000 " +
                         std::to_string(c.frames)),
              0);

    WAVFile file(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), kAudioFileOk);
    ASSERT_NE(file.Format(), nullptr);
    EXPECT_EQ(file.Format()->format, kAudioFormatFloat);
    EXPECT_EQ(file.Format()->bits, c.bits);
    int64_t frames = 0;
    // ReadAllFrames has set `frames` by the time this statement ends, so the count can be checked
    // on the next line.
    const std::vector<float> ours = DecodeSamples(ReadAllFrames(file, &frames), true, c.bits);
    EXPECT_EQ(frames, c.frames);
    const std::vector<float> theirs = SoxDecodeToFloat(path);
    ASSERT_EQ(theirs.size(), static_cast<size_t>(c.frames) * c.channels);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); i++)
        ASSERT_NEAR(ours[i], theirs[i], 1e-4) << "sample " << i;
}

// Both cases hold 808 bytes of samples, once as 101 frames of two 4-byte floats and once as 101
// frames of one 8-byte float, so the sample width has to come from the format chunk.
INSTANTIATE_TEST_SUITE_P(Fixtures, WAVFileExtensibleFloatTest,
                         ::testing::Values(ExtensibleFloatCase{"float32_stereo_odd", 32, 2, 101},
                                           ExtensibleFloatCase{"float64_mono_odd", 64, 1, 101}),
                         [](const ::testing::TestParamInfo<ExtensibleFloatCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// --- Files written here --------------------------------------------------------------

struct WriteCase {
    // Becomes part of the file name and the test name, with the same limits on characters as in
    // the sox cases.
    const char* name;
    uint32_t format;
    int bits;
    int channels;
    int rate;
    // Should be at least 2: the test writes the frames in two blocks, and WriteFrames refuses a
    // block of 0 frames.
    int frames;
    const char* info; // an INFO name to add, or null
};

// Runs one write-and-verify pass for each WriteCase; the cases differ in format, width, channel
// count and INFO text.
class WAVFileWriteTest : public ::testing::TestWithParam<WriteCase>
{
};

// Samples from a formula, stored as the format wants them.
std::vector<uint8_t> MakeSamples(const WriteCase& c, std::vector<float>* values)
{
    // Returns the bytes to hand to WriteFrames and appends to `values` what a reader should decode
    // from them, one float for each sample in interleaved order.
    std::vector<uint8_t> bytes;
    const int count = c.frames * c.channels;
    for (int i = 0; i < count; i++) {
        // The factor 0.75 leaves headroom, so scaling to full range cannot overflow: a 32-bit
        // sample stays within about 1.6e9, below 2^31.
        const double x = std::sin(i * 0.37) * 0.75;
        if (c.format == kAudioFormatFloat && c.bits == 32) {
            const auto value = static_cast<float>(x);
            uint8_t raw[4];
            std::memcpy(raw, &value, 4);
            bytes.insert(bytes.end(), raw, raw + 4);
            values->push_back(value);
        } else if (c.format == kAudioFormatFloat) {
            uint8_t raw[8];
            std::memcpy(raw, &x, 8);
            bytes.insert(bytes.end(), raw, raw + 8);
            values->push_back(static_cast<float>(x));
        } else {
            // For 16 bits and i = 1, x is about 0.27121, which scales to 8887 (0x22B7) and is
            // stored as the bytes B7 22.
            const auto value = static_cast<int64_t>(std::lround(x * std::ldexp(1.0, c.bits - 1)));
            for (int b = 0; b < c.bits / 8; b++)
                bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * b)));
            // The expected value is taken from the rounded integer and not from x, so the rounding
            // done here does not count as an error of the file.
            values->push_back(
                static_cast<float>(std::ldexp(static_cast<double>(value), 1 - c.bits)));
        }
    }
    return bytes;
}

// Walks the RIFF chunks with Python (pad bytes after odd sizes) and prints
// their ids; "end" when the walk ends exactly at the end of the file and the
// RIFF size matches the file.
std::string PythonChunkWalk(const std::string& path)
{
    // A failed assertion in the script makes Python exit with a non-zero status. The walk enters a
    // LIST after its 4-byte type and applies the same rule inside it: the chunks must end exactly
    // where the enclosing size says. A missing pad byte or a wrong size therefore shows up as an
    // error and not as a strange list of ids.
    const char* script = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'RIFF' and data[8:12] == b'WAVE'
assert struct.unpack('<I', data[4:8])[0] == len(data) - 8, 'riff size'
def walk(at, end, out):
    while at < end:
        cid = data[at:at + 4].decode('latin-1'); size = struct.unpack('<I', data[at + 4:at + 8])[0]
        if cid == 'LIST':
            out.append('LIST:' + data[at + 8:at + 12].decode('latin-1'))
            walk(at + 12, at + 8 + size, out)
        else:
            out.append(cid.strip())
        at += 8 + size + (size & 1)
    assert at == end, 'walk ended at %d, not %d' % (at, end)
out = []
walk(12, len(data), out)
print(' '.join(out) + ' end')
)PY";
    std::string output;
    // Comes back as ordinary text that matches none of the expected chunk lists, so the caller's
    // comparison fails and prints it.
    if (RunCommand("python3 -c " + ShellQuote(script) + " " + ShellQuote(path), &output) != 0)
        return "python walk failed";
    // print ends its output with a newline, which would spoil the exact comparison.
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// The lines in which sox warns or fails while it reads the file, both for
// `sox --i` and for `sox <file> -n stat` (whose report also goes to the
// error stream, so only the warning lines are kept).
std::string SoxComplaints(const std::string& path)
{
    const std::string quoted = ShellQuote(path);
    std::string errors;
    // The group's error stream goes into the pipe; RunCommand discards only
    // what reaches the error stream outside it.
    if (RunCommand("{ sox --i " + quoted + " >/dev/null; sox " + quoted + " -n stat; } 2>&1",
                   &errors) != 0)
        return "sox failed: " + errors;
    // The group's exit status is that of its last command, the `stat` run. A failure of `sox --i`
    // alone is seen only through the lines it printed.
    std::istringstream lines(errors);
    std::string complaints;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("WARN") != std::string::npos || line.find("FAIL") != std::string::npos)
            complaints += line + "\n";
    }
    return complaints;
}

// Covers the whole way out and back: two blocks are written, sox reports the header and decodes
// the samples, Python checks the chunk layout, and a second WAVFile reads the result.
TEST_P(WAVFileWriteTest, WrittenFileIsAcceptedBySox)
{
    VAXO_REQUIRE_SOX();
    VAXO_REQUIRE_PYTHON();
    const WriteCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.At(std::string(c.name) + ".wav");
    std::vector<float> values;
    const std::vector<uint8_t> samples = MakeSamples(c, &values);
    {
        // Ends with the inner scope, so the tools below see the file after its writer is gone.
        WAVFile file(path.c_str(), kAudioFileModeCreate);
        ASSERT_EQ(file.InitCheck(), kAudioFileOk);
        const AudioFormat format{c.format, static_cast<int16_t>(c.channels),
                                 static_cast<int16_t>(c.bits), c.rate};
        ASSERT_EQ(file.Init(format), kAudioFileOk);
        if (c.info != nullptr) {
            // Added before any samples, yet the chunk list expected below has the INFO list after
            // "data": the call order does not decide the place in the file.
            ASSERT_EQ(file.AddInfo(kTagINAM, c.info), kAudioFileOk);
        }
        // In two blocks, as the sample writer does.
        const int first = c.frames / 2;
        // Bytes per frame, needed because the second block's address is counted in bytes. For 101
        // frames of 24-bit mono the blocks are 50 and 51 frames, and the second starts at byte
        // 150.
        const int frameSize = c.channels * c.bits / 8;
        ASSERT_EQ(file.WriteFrames(samples.data(), first), kAudioFileOk);
        ASSERT_EQ(file.WriteFrames(samples.data() + first * frameSize, c.frames - first),
                  kAudioFileOk);
    }
    EXPECT_EQ(SoxInfo(path, "-r"), c.rate);
    EXPECT_EQ(SoxInfo(path, "-c"), c.channels);
    EXPECT_EQ(SoxInfo(path, "-b"), c.bits);
    EXPECT_EQ(SoxInfo(path, "-s"), c.frames);
    const std::vector<float> decoded = SoxDecodeToFloat(path);
    // Guards the loop below, which indexes both vectors by the length of one.
    ASSERT_EQ(decoded.size(), values.size());
    for (size_t i = 0; i < values.size(); i++)
        ASSERT_NEAR(decoded[i], values[i], 1e-4) << "sample " << i;
    EXPECT_EQ(PythonChunkWalk(path),
              c.info != nullptr ? "fmt data LIST:INFO INAM end" : "fmt data end");
    // Float "fmt " chunks without their extension size make sox warn.
    EXPECT_EQ(SoxComplaints(path), "");

    // And it reads back here.
    WAVFile again(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(again.InitCheck(), kAudioFileOk);
    EXPECT_EQ(again.LengthInFrames(), c.frames);
    if (c.info != nullptr) {
        EXPECT_STREQ(again.GetInfo(kTagINAM), c.info);
    }
}

// "float64_mono_odd" splits its 3 frames into blocks of 1 and 2. The INFO texts have lengths of 1
// and 4, so with the terminating zero one is even and the other needs padding.
INSTANTIATE_TEST_SUITE_P(
    Formats, WAVFileWriteTest,
    ::testing::Values(WriteCase{"pcm16_stereo", kAudioFormatPCM, 16, 2, 44100, 101, nullptr},
                      // 303 bytes of samples: the pad byte must precede the INFO list.
                      WriteCase{"pcm24_mono_odd_info", kAudioFormatPCM, 24, 1, 48000, 101, "Take"},
                      WriteCase{"pcm32_stereo_info", kAudioFormatPCM, 32, 2, 96000, 33, "Song"},
                      WriteCase{"float32_stereo", kAudioFormatFloat, 32, 2, 22050, 57, nullptr},
                      WriteCase{"float64_mono_odd", kAudioFormatFloat, 64, 1, 8000, 3, "x"}),
    [](const ::testing::TestParamInfo<WriteCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// The two small files whose every byte is known.
std::vector<uint8_t> MinimalHeader(uint32_t riffSize)
{
    // The RIFF size is the only variable part. The rest describes 16-bit stereo at 44100 Hz: 4
    // bytes per frame, 44100 * 4 = 176400 bytes per second, and 12 bytes of samples. A test with
    // another data size has to patch byte 40 itself.
    return ByteBuilder()
        .Text("RIFF")
        .U32(riffSize)
        .Text("WAVE")
        .Text("fmt ")
        .U32(16)
        .U16(1)
        .U16(2)
        .U32(44100)
        .U32(176400)
        .U16(4)
        .U16(16)
        .Text("data")
        .U32(12)
        .Bytes();
}

// Three frames of 4 bytes each. The values are all different, so swapped or shifted bytes cannot
// go unnoticed; read as 16-bit little-endian, the first sample is 0x0201.
const std::vector<uint8_t> kThreeFrames = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Shared ground for the tests on small files. googletest makes a new fixture object for each test,
// so names such as "info.wav" can be used by several tests without clashing.
class WAVFileTest : public ::testing::Test
{
protected:
    // The local writer is destroyed on return, so callers can read the file at once. An ASSERT
    // that fails in here leaves only this helper: the calling test goes on and fails on what it
    // finds.
    void WriteThreeFrames(const std::string& path, const char* info)
    {
        WAVFile file(path.c_str(), kAudioFileModeCreate);
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatPCM, 2, 16, 44100}), 0);
        if (info != nullptr) {
            ASSERT_EQ(file.AddInfo(kTagINAM, info), 0);
        }
        ASSERT_EQ(file.WriteFrames(kThreeFrames.data(), 3), 0);
    }

    TempFolder fFolder;
};

TEST_F(WAVFileTest, MinimalFileIsByteExact)
{
    const std::string path = fFolder.At("minimal.wav");
    WriteThreeFrames(path, nullptr);
    // 48 is the file size of 56 less the 8 bytes of "RIFF" and the size field: 4 for "WAVE", 24
    // for the format chunk, 8 for the data header and 12 for the samples.
    std::vector<uint8_t> expected = MinimalHeader(48);
    expected.insert(expected.end(), kThreeFrames.begin(), kThreeFrames.end());
    EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST_F(WAVFileTest, InfoListFollowsTheSamplesByteExact)
{
    const std::string path = fFolder.At("info.wav");
    WriteThreeFrames(path, "Song");
    // The list adds 26 bytes: an 8-byte chunk header and a content of 18. That content is "INFO"
    // (4), the INAM header (8) and the text (6).
    std::vector<uint8_t> expected = MinimalHeader(48 + 26);
    expected.insert(expected.end(), kThreeFrames.begin(), kThreeFrames.end());
    // The INAM size of 6 counts "Song", its terminating zero and one more zero that makes the
    // length even, so here the padding is part of the stored size.
    const std::vector<uint8_t> list = ByteBuilder()
                                          .Text("LIST")
                                          .U32(18)
                                          .Text("INFO")
                                          .Text("INAM")
                                          .U32(6)
                                          .Text("Song")
                                          .Zeros(2)
                                          .Bytes();
    expected.insert(expected.end(), list.begin(), list.end());
    EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST_F(WAVFileTest, OddSampleDataIsPaddedBeforeTheInfoList)
{
    const std::string path = fFolder.At("odd.wav");
    {
        WAVFile file(path.c_str(), kAudioFileModeCreate);
        // Mono with 8 bits gives frames of one byte, the simplest way to an odd number of sample
        // bytes.
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatPCM, 1, 8, 8000}), 0);
        ASSERT_EQ(file.AddInfo(kTagINAM, "abc"), 0);
        const uint8_t samples[3] = {0x80, 0x90, 0xA0};
        ASSERT_EQ(file.WriteFrames(samples, 3), 0);
    }
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // 44 header bytes, 3 samples, the pad byte, then "LIST" (size 4 + 12).
    ASSERT_EQ(bytes.size(), 44u + 3 + 1 + 8 + 16);
    EXPECT_EQ(bytes[40], 3); // the data size keeps the odd count
    EXPECT_EQ(bytes[47], 0); // the pad byte
    EXPECT_EQ(std::string(bytes.begin() + 48, bytes.begin() + 52), "LIST");
    // The RIFF size does include the pad byte: the file has 72 bytes, so 64 is expected. Two bytes
    // of the field are enough for a file this small.
    EXPECT_EQ(bytes[4] | bytes[5] << 8, static_cast<int>(bytes.size()) - 8);

    WAVFile file(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), 0);
    EXPECT_EQ(file.LengthInFrames(), 3);
    EXPECT_STREQ(file.GetInfo(kTagINAM), "abc");
    uint32_t tag = 0;
    EXPECT_STREQ(file.GetInfoAt(0, &tag), "abc");
    EXPECT_EQ(tag, kTagINAM);
    // There is one INFO entry, so index 1 is past the end and gives null. A caller can step
    // through the entries until that happens.
    EXPECT_EQ(file.GetInfoAt(1, &tag), nullptr);
}

TEST_F(WAVFileTest, FileWithoutFramesGetsCompleteHeaders)
{
    const std::string path = fFolder.At("empty.wav");
    {
        WAVFile file(path.c_str(), kAudioFileModeCreate);
        // No WriteFrames follows: Init and the end of the object must be enough to produce the
        // headers.
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatPCM, 2, 16, 44100}), 0);
    }
    // 36 is what remains of the RIFF size without samples: 4 + 24 + 8.
    std::vector<uint8_t> expected = MinimalHeader(36);
    expected[40] = 0; // data size 0
    EXPECT_EQ(ReadFileBytes(path), expected);
}

// A float record is followed by its extension size (cbSize) of 0, which
// moves the "data" chunk two bytes on; appending later keeps the record.
TEST_F(WAVFileTest, FloatFormatChunkCarriesItsExtensionSize)
{
    const std::string path = fFolder.At("float.wav");
    const float first[2] = {0.5f, -0.25f};
    {
        WAVFile file(path.c_str(), kAudioFileModeCreate);
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatFloat, 2, 32, 48000}), 0);
        ASSERT_EQ(file.WriteFrames(first, 1), 0);
    }
    {
        // Opened for appending without Init: the format of the new frame comes from the chunk
        // already in the file.
        WAVFile file(path.c_str(), kAudioFileModeReadWrite);
        ASSERT_EQ(file.InitCheck(), 0);
        const float second[2] = {-1.0f, 1.0f};
        ASSERT_EQ(file.WriteFrames(second, 1), 0);
    }
    // The format chunk takes 8 + 18 = 26 bytes here, and two frames of 8 bytes make 16 bytes of
    // data, so the RIFF size is 4 + 26 + 8 + 16 = 54. The byte rate is 48000 * 8 = 384000.
    ByteBuilder expected;
    expected.Text("RIFF")
        .U32(4 + 26 + 8 + 16)
        .Text("WAVE")
        .Text("fmt ")
        .U32(18)
        .U16(3)
        .U16(2)
        .U32(48000)
        .U32(384000)
        .U16(8)
        .U16(32)
        .U16(0) // cbSize
        .Text("data")
        .U32(16);
    std::vector<uint8_t> bytes = expected.Bytes();
    const float samples[4] = {0.5f, -0.25f, -1.0f, 1.0f};
    // Takes the floats as they lie in memory, which equals the file's byte order only on a
    // little-endian host.
    const auto* raw = reinterpret_cast<const uint8_t*>(samples);
    bytes.insert(bytes.end(), raw, raw + sizeof(samples));
    EXPECT_EQ(ReadFileBytes(path), bytes);

    WAVFile file(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), 0);
    EXPECT_EQ(file.Format()->format, kAudioFormatFloat);
    EXPECT_EQ(file.LengthInFrames(), 2);
}

TEST_F(WAVFileTest, UnsignedPCMIsWrittenWithTagZero)
{
    const std::string path = fFolder.At("unsigned.wav");
    {
        WAVFile file(path.c_str(), kAudioFileModeCreate);
        // No frames are needed, as the header is written without them; the tag is read from bytes
        // 20 and 21.
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatUnsignedPCM, 1, 8, 8000}), 0);
    }
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 22u);
    EXPECT_EQ(bytes[20] | bytes[21] << 8, 0);
}

// --- Reading hand-made files ---------------------------------------------------------

ByteBuilder FormatChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    // Bits are rounded up to whole bytes per sample: 16-bit stereo gives 4, and the 4-bit mono
    // format used further down gives 1 instead of 0.
    const uint16_t frame = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    ByteBuilder chunk;
    chunk.Text("fmt ")
        .U32(16)
        .U16(tag)
        .U16(channels)
        .U32(rate)
        .U32(rate * frame)
        .U16(frame)
        .U16(bits);
    return chunk;
}

std::vector<uint8_t> RIFFOf(const std::vector<uint8_t>& body)
{
    // The RIFF size covers "WAVE" and the body, hence the 4. Nothing is padded here, so a body
    // with an odd-sized chunk must already hold its pad byte.
    ByteBuilder file;
    file.Text("RIFF").U32(static_cast<uint32_t>(body.size() + 4)).Text("WAVE").Append(body);
    return file.Bytes();
}

TEST_F(WAVFileTest, OddChunkWithPadBeforeDataDoesNotDisturbReading)
{
    ByteBuilder body;
    body.Append(FormatChunk(1, 1, 8000, 16).Bytes());
    body.Text("odd ").U32(3).Text("xyz").U8(0); // and its pad byte
    body.Text("data").U32(4).U16(0x1234).U16(0x5678);
    const std::string path = fFolder.At("odd_chunk.wav");
    ASSERT_TRUE(WriteFileBytes(path, RIFFOf(body.Bytes())));

    WAVFile file(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), 0);
    ASSERT_NE(file.DataEntry(), nullptr);
    // 12 bytes of RIFF header, 24 of format chunk, 12 of the odd chunk (8 + 3 + 1 pad) and 8 of
    // data header put the samples at 56. A reader that ignored the pad byte would look for the
    // "data" id one byte too early.
    EXPECT_EQ(file.DataEntry()->offset, 12 + 24 + 12 + 8);
    int16_t samples[2] = {};
    int64_t frames = 2;
    ASSERT_EQ(file.ReadFrames(samples, &frames), 0);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(samples[0], 0x1234);
    EXPECT_EQ(samples[1], 0x5678);
}

TEST_F(WAVFileTest, ExtensibleFloatIsNotTakenForIntegers)
{
    // WAVE_FORMAT_EXTENSIBLE with the IEEE float sub-format
    // 00000003-0000-0010-8000-00AA00389B71.
    ByteBuilder body;
    // The size of 40 is made up of the 16-byte basic record, the 2-byte extension size and the
    // 22-byte extension. The tag here is 0xFFFE, so the basic record alone does not tell floats
    // from integers.
    body.Text("fmt ").U32(40).U16(0xFFFE).U16(1).U32(8000).U32(32000).U16(4).U16(32);
    // The extension: its size, 32 valid bits, the channel mask and the 16-byte sub-format, whose
    // first field of 3 is the float tag.
    body.U16(22)
        .U16(32)
        .U32(4)
        .U32(3)
        .U16(0)
        .U16(0x0010)
        .U8(0x80)
        .U8(0x00)
        .U8(0x00)
        .U8(0xAA)
        .U8(0x00)
        .U8(0x38)
        .U8(0x9B)
        .U8(0x71);
    body.Text("data").U32(4).U32(0x3F000000); // 0.5f
    const std::string path = fFolder.At("ext_float.wav");
    ASSERT_TRUE(WriteFileBytes(path, RIFFOf(body.Bytes())));

    WAVFile file(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), 0);
    ASSERT_NE(file.Format(), nullptr);
    EXPECT_EQ(file.Format()->format, kAudioFormatFloat);
    EXPECT_EQ(file.Format()->bits, 32);
}

struct ReadCase {
    const char* name;
    int64_t seek;    // first frame
    int64_t request; // frames asked for
    // What ReadFrames must return; the seek before it succeeds in every case.
    int result;
    int64_t frames; // frames delivered
};

// Runs one seek and one read for each case, always on the same file content.
class WAVFileReadTest : public ::testing::TestWithParam<ReadCase>
{
};

// 16-bit stereo with 5 whole frames and two stray bytes of a sixth.
TEST_P(WAVFileReadTest, DeliversOnlyWholeRemainingFrames)
{
    const ReadCase& c = GetParam();
    TempFolder folder;
    ByteBuilder body;
    body.Append(FormatChunk(1, 2, 44100, 16).Bytes());
    // 22 bytes are 11 samples: five frames of 4 bytes and half a frame. The samples count up from
    // 0, so frame f holds the values 2f and 2f + 1 and each value tells where it was read.
    body.Text("data").U32(22);
    for (int i = 0; i < 11; i++)
        body.U16(static_cast<uint32_t>(i));
    const std::string path = folder.At("five.wav");
    ASSERT_TRUE(WriteFileBytes(path, RIFFOf(body.Bytes())));

    WAVFile file(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), 0);
    EXPECT_EQ(file.LengthInFrames(), 5);
    // Seeking answers 0 even for a negative frame or one far past the end. The refusal comes only
    // with the read that follows.
    EXPECT_EQ(file.SeekToFrame(c.seek), 0);
    // The -1 marks samples that were not written; the file holds no such value.
    std::vector<int16_t> buffer(64, -1);
    int64_t frames = c.request;
    EXPECT_EQ(file.ReadFrames(buffer.data(), &frames), c.result);
    EXPECT_EQ(frames, c.frames);
    // For a seek to 3 and a request of 20, two frames arrive with the samples 6, 7, 8, 9. When a
    // read fails, `frames` is 0 and the loop does not run, so the largest seek value is never
    // doubled.
    for (int64_t i = 0; i < frames * 2; i++)
        EXPECT_EQ(buffer[static_cast<size_t>(i)], c.seek * 2 + i);
    // Nothing beyond the frames delivered was touched.
    EXPECT_EQ(buffer[static_cast<size_t>(frames * 2)], -1);
}

// The largest request would overflow if it were multiplied by the 4-byte frame before being cut to
// the 4 frames left. Frame 5 is where only the stray bytes remain, which do not count as a frame.
// A request for 0 frames is an error, not an empty success.
INSTANTIATE_TEST_SUITE_P(
    Requests, WAVFileReadTest,
    ::testing::Values(ReadCase{"all", 0, 5, 0, 5}, ReadCase{"more_than_left", 3, 20, 0, 2},
                      ReadCase{"huge_request", 1, std::numeric_limits<int64_t>::max(), 0, 4},
                      ReadCase{"only_the_stray_bytes_left", 5, 1, -1, 0},
                      ReadCase{"past_the_end", 9, 1, -1, 0},
                      ReadCase{"huge_seek", std::numeric_limits<int64_t>::max(), 1, -1, 0},
                      ReadCase{"negative_seek", -1, 1, -1, 0},
                      ReadCase{"zero_frames", 0, 0, -1, 0}),
    [](const ::testing::TestParamInfo<ReadCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST_F(WAVFileTest, FrameCallsRefuseBadArgumentsAndModes)
{
    const std::string path = fFolder.At("args.wav");
    WriteThreeFrames(path, nullptr);
    WAVFile reader(path.c_str(), kAudioFileModeRead);
    int16_t buffer[8];
    int64_t frames = 7;
    // Bad arguments are refused before the count is changed, unlike a read that finds no frames,
    // which sets it to 0.
    EXPECT_EQ(reader.ReadFrames(nullptr, &frames), -1);
    EXPECT_EQ(frames, 7); // untouched
    EXPECT_EQ(reader.ReadFrames(buffer, nullptr), -1);
    frames = -1;
    EXPECT_EQ(reader.ReadFrames(buffer, &frames), -1);
    EXPECT_EQ(frames, -1);
    EXPECT_EQ(reader.WriteFrames(buffer, 1), -1);
    EXPECT_EQ(reader.FindOffsetForFrame(-1), -1);
    // The byte offset of this frame does not fit into 64 bits, so the call must refuse it instead
    // of returning a wrapped value.
    EXPECT_EQ(reader.FindOffsetForFrame(std::numeric_limits<int64_t>::max()), -1);
    int frameSize = 0;
    // Frame 2 starts two 4-byte frames after the 44-byte header, at 52. The frame size comes back
    // through the optional second argument.
    EXPECT_EQ(reader.FindOffsetForFrame(2, &frameSize), 44 + 8);
    EXPECT_EQ(frameSize, 4);

    WAVFile writer(fFolder.At("new.wav").c_str(), kAudioFileModeCreate);
    frames = 1;
    // A file in create mode cannot be read, even with valid arguments.
    EXPECT_EQ(writer.ReadFrames(buffer, &frames), -1);
    EXPECT_EQ(writer.WriteFrames(buffer, 1), -1); // before Init: no format
    ASSERT_EQ(writer.Init(AudioFormat{kAudioFormatPCM, 1, 16, 8000}), 0);
    EXPECT_EQ(writer.WriteFrames(nullptr, 1), -1);
    EXPECT_EQ(writer.WriteFrames(buffer, 0), -1);
    // The count times the 2-byte frame would overflow, so it must be refused before the buffer is
    // touched: only 8 samples are there.
    EXPECT_EQ(writer.WriteFrames(buffer, std::numeric_limits<int64_t>::max()), -1);
}

TEST_F(WAVFileTest, FrameSizeZeroRefusesFrames)
{
    WAVFile writer(fFolder.At("zero.wav").c_str(), kAudioFileModeCreate);
    // Init accepts 0 channels, which makes the frame size 0. The calls that would have to divide
    // by it or write with it must answer -1 instead.
    ASSERT_EQ(writer.Init(AudioFormat{kAudioFormatPCM, 0, 16, 8000}), 0);
    int16_t buffer[4] = {};
    EXPECT_EQ(writer.WriteFrames(buffer, 1), -1);
    EXPECT_EQ(writer.LengthInFrames(), -1);
}

TEST_F(WAVFileTest, FileWithoutFormatChunkOpensWithoutFrames)
{
    ByteBuilder body;
    body.Text("data").U32(4).U32(0);
    const std::string path = fFolder.At("noformat.wav");
    ASSERT_TRUE(WriteFileBytes(path, RIFFOf(body.Bytes())));
    WAVFile file(path.c_str(), kAudioFileModeRead);
    // A missing format chunk does not make opening fail. Callers must therefore test Format() for
    // null as well as InitCheck(), since each frame call here answers -1.
    EXPECT_EQ(file.InitCheck(), 0);
    EXPECT_EQ(file.Format(), nullptr);
    EXPECT_EQ(file.LengthInFrames(), -1);
    EXPECT_EQ(file.FrameSize(), -1);
    EXPECT_EQ(file.FindOffsetForFrame(0), -1);
    int16_t buffer[4];
    int64_t frames = 1;
    EXPECT_EQ(file.ReadFrames(buffer, &frames), -1);
    // The arguments were valid, so the count is set to the number delivered, 0, and not left at 1.
    EXPECT_EQ(frames, 0);
}

TEST_F(WAVFileTest, RefusedFormatDeliversNoFrames)
{
    ByteBuilder body;
    body.Append(FormatChunk(2, 1, 8000, 4).Bytes()); // ADPCM
    body.Text("data").U32(4).U32(0x12345678);
    const std::string path = fFolder.At("adpcm.wav");
    ASSERT_TRUE(WriteFileBytes(path, RIFFOf(body.Bytes())));
    WAVFile file(path.c_str(), kAudioFileModeRead);
    // The status is an error, but the parsed format can still be asked for, so a caller is able to
    // say what kind of file was refused.
    EXPECT_EQ(file.InitCheck(), kAudioFileUnsupportedFormat);
    ASSERT_NE(file.Format(), nullptr); // the directory stays parsed
    EXPECT_EQ(file.Format()->format, kAudioFormatADPCM);
    uint8_t buffer[8];
    int64_t frames = 1;
    EXPECT_EQ(file.ReadFrames(buffer, &frames), -1);
    EXPECT_EQ(frames, 0);
}

TEST_F(WAVFileTest, OpenFailuresGiveTheirStatus)
{
    WAVFile missing(fFolder.At("missing.wav").c_str(), kAudioFileModeRead);
    EXPECT_EQ(missing.InitCheck(), kAudioFileError);
    // A folder exists but holds no samples; it gets the same status as a missing file.
    WAVFile folderPath(fFolder.Path().c_str(), kAudioFileModeRead);
    EXPECT_EQ(folderPath.InitCheck(), kAudioFileError);
    // A null path must end in an error status and not in a crash, and must leave no format behind.
    WAVFile unset(nullptr, kAudioFileModeRead);
    EXPECT_EQ(unset.InitCheck(), kAudioFileError);
    EXPECT_EQ(unset.Format(), nullptr);
}

TEST_F(WAVFileTest, SecondSetToForgetsTheFirstFile)
{
    const std::string first = fFolder.At("first.wav");
    const std::string second = fFolder.At("second.wav");
    WriteThreeFrames(first, "One");
    {
        WAVFile file(second.c_str(), kAudioFileModeCreate);
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatFloat, 1, 32, 8000}), 0);
        const float sample = 0.25f;
        ASSERT_EQ(file.WriteFrames(&sample, 1), 0);
    }
    WAVFile file(first.c_str(), kAudioFileModeRead);
    ASSERT_STREQ(file.GetInfo(kTagINAM), "One");
    // Reuses an object that has already parsed a file. The second file has no INFO list, so a name
    // that is still found could only be left over from the first.
    ASSERT_EQ(file.SetTo(second.c_str(), kAudioFileModeRead), 0);
    EXPECT_EQ(file.GetInfo(kTagINAM), nullptr);
    EXPECT_EQ(file.INFOEntry(), nullptr);
    EXPECT_EQ(file.Format()->format, kAudioFormatFloat);
    EXPECT_EQ(file.LengthInFrames(), 1);
    EXPECT_EQ(file.CountDirectoryEntries(), 4); // root, RIFF, fmt, data
}

TEST_F(WAVFileTest, AddInfoRefusesWhatItCannotStore)
{
    WAVFile file(fFolder.At("info.wav").c_str(), kAudioFileModeCreate);
    // Init creates the RIFF entry, so INFO texts can be added only after it.
    EXPECT_EQ(file.AddInfo(kTagINAM, "early"), -1); // no RIFF entry yet
    ASSERT_EQ(file.Init(AudioFormat{kAudioFormatPCM, 1, 16, 8000}), 0);
    EXPECT_EQ(file.AddInfo(kTagINAM, nullptr), -1);
    // Tests both sides of the limit: 65534 characters are refused, and the same text with one
    // character less is accepted.
    const std::string longText(65534, 'a');
    EXPECT_EQ(file.AddInfo(kTagINAM, longText.c_str()), -1);
    EXPECT_EQ(file.AddInfo(kTagINAM, longText.substr(1).c_str()), 0);
}

TEST_F(WAVFileTest, AppendingInReadWriteModeKeepsPresentFramesAndInfo)
{
    VAXO_REQUIRE_SOX();
    const std::string path = fFolder.At("append.wav");
    // Leaves an INFO list directly behind the 12 bytes of samples, which is just where the
    // appended frame has to go.
    WriteThreeFrames(path, "Song");
    {
        WAVFile file(path.c_str(), kAudioFileModeReadWrite);
        ASSERT_EQ(file.InitCheck(), 0);
        const int16_t more[2] = {100, -100};
        ASSERT_EQ(file.WriteFrames(more, 1), 0);
    }
    // sox must count the new frame too, which shows that the data size in the header has grown
    // with the samples.
    EXPECT_EQ(SoxInfo(path, "-s"), 4);
    WAVFile file(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), 0);
    EXPECT_STREQ(file.GetInfo(kTagINAM), "Song");
    int16_t frames[8] = {};
    int64_t count = 4;
    ASSERT_EQ(file.ReadFrames(frames, &count), 0);
    ASSERT_EQ(count, 4);
    // The first sample of the old frames, bytes 1 and 2 read as little-endian. The appended frame
    // is the fourth, so its samples have the indexes 6 and 7.
    EXPECT_EQ(frames[0], 0x0201);
    EXPECT_EQ(frames[6], 100);
    EXPECT_EQ(frames[7], -100);
}

TEST_F(WAVFileTest, AppendingRefusesToOverwriteChunksKeptInTheFile)
{
    ByteBuilder body;
    body.Append(FormatChunk(1, 1, 8000, 16).Bytes());
    body.Text("data").U32(2).U16(7);
    body.Text("cue ").U32(4).U32(0xAABBCCDD); // stays in the file, not in memory
    const std::string path = fFolder.At("cue.wav");
    const std::vector<uint8_t> image = RIFFOf(body.Bytes());
    ASSERT_TRUE(WriteFileBytes(path, image));
    {
        WAVFile file(path.c_str(), kAudioFileModeReadWrite);
        ASSERT_EQ(file.InitCheck(), 0);
        const int16_t more = 9;
        // One more sample would lie over the "cue " chunk that follows the data. The write has to
        // be refused, and the comparison below shows that destroying the object changes nothing
        // either.
        EXPECT_EQ(file.WriteFrames(&more, 1), -1);
    }
    EXPECT_EQ(ReadFileBytes(path), image);
}

TEST_F(WAVFileTest, UnknownModeReadsAndLeavesTheFileAlone)
{
    const std::string path = fFolder.At("mode.wav");
    WriteThreeFrames(path, "Song");
    const std::vector<uint8_t> before = ReadFileBytes(path);
    {
        // 7 is not one of the mode constants. The file still opens, but as if for reading: writing
        // frames is refused.
        WAVFile file(path.c_str(), 7);
        ASSERT_EQ(file.InitCheck(), 0);
        const int16_t more[2] = {1, 2};
        EXPECT_EQ(file.WriteFrames(more, 1), -1);
        EXPECT_EQ(file.AddInfo(kTagINAM, "Other"), 0); // kept in memory only
        EXPECT_EQ(file.LengthInFrames(), 3);
    }
    // Compared after the object is gone, so a late write of the changed INFO text would be
    // noticed.
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(WAVFileTest, InitRefusesAParsedFileWithoutFormat)
{
    ByteBuilder body;
    body.Text("data").U32(2).U16(1);
    const std::string path = fFolder.At("noformat.wav");
    const std::vector<uint8_t> image = RIFFOf(body.Bytes());
    ASSERT_TRUE(WriteFileBytes(path, image));
    {
        WAVFile file(path.c_str(), kAudioFileModeReadWrite);
        ASSERT_EQ(file.InitCheck(), 0);
        // The file was parsed and has no format chunk, and Init does not add one to it. The count
        // of 3 (root, RIFF, data) shows that the refused call leaves no half-made entry behind.
        EXPECT_EQ(file.Init(AudioFormat{kAudioFormatPCM, 1, 16, 8000}), -1);
        EXPECT_EQ(file.CountDirectoryEntries(), 3);
    }
    EXPECT_EQ(ReadFileBytes(path), image);
}

TEST_F(WAVFileTest, DescribesFiles)
{
    const std::string path = fFolder.At("describe.wav");
    WriteThreeFrames(path, nullptr);
    char text[128];
    EXPECT_TRUE(WAVFile::GetInfo(path.c_str(), text));
    EXPECT_STREQ(text, "WAV stereo 16-bit PCM @ 44100 Hz");
    // A failed call still fills the text with a short message that can be shown in place of the
    // description, so the result must be checked to tell the two apart.
    EXPECT_FALSE(WAVFile::GetInfo(fFolder.At("missing.wav").c_str(), text));
    EXPECT_STREQ(text, "WAV [open error]");
    EXPECT_FALSE(WAVFile::GetInfo(nullptr, text));
    EXPECT_STREQ(text, "WAV [prg error]");
    EXPECT_FALSE(WAVFile::GetInfo(path.c_str(), nullptr));
}

TEST_F(WAVFileTest, IdentifiesByHeaderAndLength)
{
    const std::string small = fFolder.At("small.wav");
    WriteThreeFrames(small, nullptr); // 56 bytes: too short
    EXPECT_FALSE(WAVFile::Identify(small.c_str()));
    const std::string large = fFolder.At("large.wav");
    {
        WAVFile file(large.c_str(), kAudioFileModeCreate);
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatPCM, 1, 16, 8000}), 0);
        // 50 samples of 2 bytes behind a 44-byte header make 144 bytes, long enough to be
        // identified.
        const std::vector<int16_t> samples(50, 1);
        ASSERT_EQ(file.WriteFrames(samples.data(), 50), 0);
    }
    EXPECT_TRUE(WAVFile::Identify(large.c_str()));
    std::vector<uint8_t> bytes = ReadFileBytes(large);
    // Byte 8 is the "W" of "WAVE". With "RIFF" and the length unchanged, this shows that the form
    // type is checked too.
    bytes[8] = 'X';
    ASSERT_TRUE(WriteFileBytes(large, bytes));
    EXPECT_FALSE(WAVFile::Identify(large.c_str()));
    EXPECT_FALSE(WAVFile::Identify(nullptr));
}

// --- Sampler loops ---------------------------------------------------------------------

struct LoopCase {
    const char* name;
    // The loop count stored in the chunk. The loop record itself is written in any case, so a
    // count of 0 tests that the count is respected.
    uint32_t loops;
    uint32_t start;
    uint32_t end;
    // The chunk is cut to this size. It must be even, as no pad byte is added.
    uint32_t chunkSize;
    bool result;
    // Expected outputs; 77 and 88 are the values set before the call and mean that nothing was
    // written.
    uint32_t startOut;
    uint32_t endOut;
};

// Builds one small file for each case and compares the result and both outputs.
class WAVFileLoopTest : public ::testing::TestWithParam<LoopCase>
{
};

TEST_P(WAVFileLoopTest, ReadsTheFirstLoop)
{
    const LoopCase& c = GetParam();
    ByteBuilder smpl;
    // Nine 4-byte fields make a 36-byte head with the loop count at byte 28. The 24-byte loop
    // record follows, with its start at byte 44 and its end at byte 48, which gives 60 bytes in
    // all.
    smpl.U32(0).U32(0).U32(22675).U32(60).U32(0).U32(0).U32(0).U32(c.loops).U32(0);
    smpl.U32(0).U32(0).U32(c.start).U32(c.end).U32(0).U32(0);
    std::vector<uint8_t> data = smpl.Bytes();
    // A size of 50 cuts through the loop's end field at bytes 48 to 51, so the start is complete
    // but the end is not.
    data.resize(c.chunkSize);
    ByteBuilder body;
    body.Append(FormatChunk(1, 1, 44100, 16).Bytes());
    body.Text("data").U32(2).U16(0);
    body.Text("smpl").U32(c.chunkSize).Append(data);
    TempFolder folder;
    const std::string path = folder.At("loop.wav");
    ASSERT_TRUE(WriteFileBytes(path, RIFFOf(body.Bytes())));
    uint32_t start = 77;
    uint32_t end = 88;
    EXPECT_EQ(ReadLoopInfoFromWAV(path.c_str(), &start, &end), c.result);
    EXPECT_EQ(start, c.startOut);
    EXPECT_EQ(end, c.endOut);
}

// The "backward" case returns false and yet stores 5000 and 1000, so the outputs mean something
// only after the result has been checked. In the other two failing cases they keep their old
// values.
INSTANTIATE_TEST_SUITE_P(
    Loops, WAVFileLoopTest,
    ::testing::Values(LoopCase{"forward", 1, 1000, 5000, 60, true, 1000, 5000},
                      LoopCase{"backward", 1, 5000, 1000, 60, false, 5000, 1000},
                      LoopCase{"no_loops", 0, 1000, 5000, 60, false, 77, 88},
                      LoopCase{"chunk_too_short", 1, 1000, 5000, 50, false, 77, 88}),
    [](const ::testing::TestParamInfo<LoopCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST_F(WAVFileTest, LoopInfoOfFileWithoutSamplerChunkIsFalse)
{
    const std::string path = fFolder.At("plain.wav");
    WriteThreeFrames(path, nullptr);
    uint32_t start = 1;
    uint32_t end = 2;
    EXPECT_FALSE(ReadLoopInfoFromWAV(path.c_str(), &start, &end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 2u);
    // A file that cannot be opened gives the same false as one without a sampler chunk.
    EXPECT_FALSE(ReadLoopInfoFromWAV(fFolder.At("missing.wav").c_str(), &start, &end));
}

TEST(INFONamesTest, TableHoldsTheTwentyThreeTagsInOrder)
{
    // The table is read by index, so both the tags and their order matter. Positions 0, 14 and 22
    // are checked: an entry added or removed between them shifts a later one and fails the test.
    EXPECT_EQ(INFONames[0].tag, 0x4941524Cu); // 'IARL'
    EXPECT_STREQ(INFONames[0].name, "Archival Location");
    EXPECT_EQ(INFONames[14].tag, kTagINAM);
    EXPECT_STREQ(INFONames[14].name, "Name");
    EXPECT_EQ(INFONames[22].tag, 0x49544348u); // 'ITCH'
    EXPECT_STREQ(INFONames[22].name, "Technician");
}

} // namespace
