/*
 * Tests importing WAV and AIFF files into a FileBuffer. For the format table sox writes a file, a
 * script may rewrite its header, and the imported samples are compared with what sox decodes from
 * the same file. Small images laid out by MakeWAV and MakeAIFF cover exact sample values, index
 * clamping and damaged input. The failure fixture first loads a good file, then checks that a
 * refused import leaves that content in place. A last test imports files with exaggerated sizes in
 * a child process with limited address space.
 */
#include "engine/audiofile/FileBuffer.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using test_support::TempFolder;

// gcc names the sanitizers with macros, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VAXO_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VAXO_TEST_UNDER_SANITIZER 1
#endif
#endif
#ifndef VAXO_TEST_UNDER_SANITIZER
// The macro is defined in either case because the code below tests its value, not whether it
// exists.
#define VAXO_TEST_UNDER_SANITIZER 0
#endif

namespace
{

using Bytes = std::vector<uint8_t>;

// The script's first argument picks its job. The words sowt and extensible are followed by an
// input and an output path; float64 is followed by an output path, the rate, the channel count and
// the interleaved samples.
const std::string kVariants =
    std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/audiofile/filebuffer_variants.py";

// Wraps text in single quotes for the shell. Nothing can be escaped inside such quotes, so an
// inner quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command; its standard output goes into `output` when given.
// True when it exits with 0.
bool RunShell(const std::string& command, std::string* output = nullptr)
{
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return false;
    char buffer[65536];
    std::size_t got;
    // The pipe is drained even when the caller wants no output. Closing it early would hit a child
    // that is still writing with a broken pipe, and its exit status would no longer be 0.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output != nullptr)
            output->append(buffer, got);
    // pclose returns a wait status, not an exit code, so a command killed by a signal has to be
    // told apart before the code is read.
    const int status = pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The samples as sox decodes them, interleaved.
std::vector<float> SoxSamples(const std::string& path)
{
    // Asks sox for headerless 32-bit floats on standard output. A failed run gives an empty
    // vector, so callers compare the size with the expected count before they trust the samples.
    std::string raw;
    if (!RunShell("/usr/bin/sox " + Quote(path) + " -t f32 -", &raw))
        return {};
    // The division drops an incomplete float at the end. The bytes are copied rather than cast
    // because a string's buffer holds char, not float objects.
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

// Replaces whatever is there. The truncation test depends on this: it writes a whole file and then
// a cut of 0 bytes under the same name.
void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Little helpers to lay out hand-made files.
struct Builder {
    Bytes bytes;
    // Stops at the first zero and does not store it, so this suits four-character ids but not data
    // with zeros inside.
    Builder& Text(const char* text)
    {
        bytes.insert(bytes.end(), text, text + std::strlen(text));
        return *this;
    }
    // Stores the lowest byte first: LE(0x1234, 2) gives 34 12. Bits beyond the width are dropped,
    // and the width may be at most 8 because a larger one would shift a 64-bit value too far.
    Builder& LE(uint64_t value, int width)
    {
        for (int i = 0; i < width; i++)
            bytes.push_back(uint8_t(value >> (8 * i)));
        return *this;
    }
    // The same with the highest byte first: BE(0x1234, 2) gives 12 34.
    Builder& BE(uint64_t value, int width)
    {
        for (int i = width - 1; i >= 0; i--)
            bytes.push_back(uint8_t(value >> (8 * i)));
        return *this;
    }
    Builder& Raw(const Bytes& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};

// A plain WAV: 16-byte "fmt " and a "data" chunk; sizes as given.
Bytes MakeWAV(int tag, int channels, int bits, int rate, const Bytes& data,
              uint32_t dataSize = UINT32_MAX)
{
    // Bytes per frame, with the bits of a sample rounded up to whole bytes: 24-bit stereo gives 2
    // * 3 = 6.
    const int align = channels * ((bits + 7) / 8);
    Builder b;
    // The RIFF size counts the type (4), the format chunk (8 + 16), the data header (8) and the
    // data with its pad byte; 12 data bytes give 48. It follows the real data even when dataSize
    // makes the data chunk claim something else.
    b.Text("RIFF").LE(4 + 24 + 8 + data.size() + (data.size() & 1), 4).Text("WAVE");
    b.Text("fmt ").LE(16, 4).LE(tag, 2).LE(channels, 2).LE(rate, 4).LE(rate * align, 4);
    b.LE(align, 2).LE(bits, 2);
    // UINT32_MAX stands for the real size, so that one value cannot be used as a false claim.
    b.Text("data").LE(dataSize == UINT32_MAX ? data.size() : dataSize, 4).Raw(data);
    if (data.size() & 1)
        b.bytes.push_back(0);
    return b.bytes;
}

// A plain AIFF at 44100 Hz: "COMM" of 18 bytes and "SSND".
Bytes MakeAIFF(int channels, int bits, uint32_t frames, const Bytes& data)
{
    // AIFF stores the rate as an 80-bit extended float, hence ten bytes.
    const Bytes rate44100 = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    Builder b;
    // The FORM size counts the type (4), the COMM chunk (8 + 18) and the SSND header with its
    // offset and block size fields (8 + 8), then the data with its pad byte. Samples therefore
    // start at byte 54 of the file.
    b.Text("FORM").BE(4 + 26 + 16 + data.size() + (data.size() & 1), 4).Text("AIFF");
    b.Text("COMM").BE(18, 4).BE(channels, 2).BE(frames, 4).BE(bits, 2).Raw(rate44100);
    // The chunk size includes the two zero fields of 4 bytes that precede the samples, but not the
    // pad byte.
    b.Text("SSND").BE(8 + data.size(), 4).BE(0, 4).BE(0, 4).Raw(data);
    if (data.size() & 1)
        b.bytes.push_back(0);
    return b.bytes;
}

void ExpectSamples(const FileBuffer& buffer, const std::vector<float>& interleaved, int channels,
                   float tolerance)
{
    ASSERT_EQ(buffer.CountChannels(), channels);
    // Checked before the loops because it keeps the index below in range. Sample i of channel c
    // sits at i * channels + c, so frame 2 of the second stereo channel is item 5. A failed
    // assertion leaves just this helper, not the calling test.
    ASSERT_EQ(std::size_t(buffer.CountFrames()) * channels, interleaved.size());
    for (int c = 0; c < channels; c++) {
        const TArray<float>& samples = buffer.Channel(c);
        ASSERT_EQ(samples.CountItems(), buffer.CountFrames());
        for (int i = 0; i < samples.CountItems(); i++)
            ASSERT_NEAR(samples.Data()[i], interleaved[std::size_t(i) * channels + c], tolerance)
                << "channel " << c << " frame " << i;
    }
}

// --- Files written by sox, read back by sox as the reference ---------------------------

enum class Variant { kNone, kSowt, kExtensible };

struct SoxCase {
    // Becomes the test's name, so it must be unique in the table and hold nothing but letters,
    // digits and underscores.
    const char* name;
    const char* type;     // sox file type
    const char* encoding; // sox -e
    int bits;
    int channels;
    int rate;
    int frames;
    // The name the import sees. Its extension matters there, while sox is told the type through
    // -t.
    const char* fileName;
    // Anything but kNone sends the file made by sox through the script, and the result is what
    // gets imported.
    Variant variant;
};

// Some rows differ from others in one detail that matters: 1001 frames of 8-bit mono make an odd
// data size that needs a pad byte, and a.WAV has its extension in capitals.
const SoxCase kSoxCases[] = {
    {"WavPCM16Mono", "wavpcm", "signed-integer", 16, 1, 44100, 1001, "a.wav", Variant::kNone},
    {"WavPCM16StereoOneFrame", "wavpcm", "signed-integer", 16, 2, 48000, 1, "a.wav",
     Variant::kNone},
    {"WavPCM24Stereo", "wavpcm", "signed-integer", 24, 2, 44100, 999, "a.wav", Variant::kNone},
    {"WavPCM24StereoLong", "wavpcm", "signed-integer", 24, 2, 44100, 300007, "a.wav",
     Variant::kNone},
    {"WavPCM32Mono", "wavpcm", "signed-integer", 32, 1, 96000, 777, "a.WAV", Variant::kNone},
    {"WavPCM8Mono", "wavpcm", "unsigned-integer", 8, 1, 22050, 1001, "a.wav", Variant::kNone},
    {"WavExtensible16ThreeChannels", "wav", "signed-integer", 16, 3, 44100, 1001, "a.wav",
     Variant::kNone},
    {"WavExtensible24Mono", "wav", "signed-integer", 24, 1, 44100, 1003, "a.wav", Variant::kNone},
    {"WavExtensible32Stereo", "wav", "signed-integer", 32, 2, 32000, 333, "a.wav", Variant::kNone},
    {"WavFloat32Mono", "wav", "floating-point", 32, 1, 44100, 1001, "a.wav", Variant::kNone},
    {"WavFloat64Stereo", "wav", "floating-point", 64, 2, 44100, 1001, "a.wav", Variant::kNone},
    {"WavExtensibleFloat32Stereo", "wav", "floating-point", 32, 2, 44100, 1001, "a.wav",
     Variant::kExtensible},
    {"WavExtensibleFloat64ThreeChannels", "wav", "floating-point", 64, 3, 48000, 999, "a.wav",
     Variant::kExtensible},
    {"Aiff16Stereo", "aiff", "signed-integer", 16, 2, 44100, 1001, "a.aiff", Variant::kNone},
    {"Aiff24Mono", "aiff", "signed-integer", 24, 1, 48000, 1001, "a.aif", Variant::kNone},
    {"Aiff24StereoLong", "aiff", "signed-integer", 24, 2, 44100, 300007, "a.aif", Variant::kNone},
    {"Aiff32Stereo", "aiff", "signed-integer", 32, 2, 44100, 555, "a.aiff", Variant::kNone},
    {"Aiff8Mono", "aiff", "signed-integer", 8, 1, 11025, 1001, "a.aiff", Variant::kNone},
    {"Aifc16Stereo", "aifc", "signed-integer", 16, 2, 44100, 1001, "a.aifc", Variant::kNone},
    {"Aifc24ThreeChannels", "aifc", "signed-integer", 24, 3, 44100, 1001, "a.aifc", Variant::kNone},
    {"AifcSowt16Stereo", "aifc", "signed-integer", 16, 2, 44100, 1001, "a.aifc", Variant::kSowt},
    {"AifcSowt24Mono", "aifc", "signed-integer", 24, 1, 44100, 1001, "a.aifc", Variant::kSowt},
    {"AifcSowt32Stereo", "aifc", "signed-integer", 32, 2, 44100, 1001, "a.aifc", Variant::kSowt},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of SoxCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const SoxCase& c, std::ostream* out)
{
    *out << c.name;
}

class FileBufferSoxTest : public ::testing::TestWithParam<SoxCase>
{
};

TEST_P(FileBufferSoxTest, ImportsTheSamplesSoxReads)
{
    const SoxCase& c = GetParam();
    TempFolder folder("vaxo-filebuffer");
    // A second name, because the script reads one file and writes another. Rows without a variant
    // let sox write straight to path.
    const std::string made = folder.At(std::string("sox-") + c.fileName);
    const std::string path = folder.At(c.fileName);
    // Noise below full scale: sox clamps floats to -1 .. +1 when it decodes.
    const std::string command = "/usr/bin/sox -R -r " + std::to_string(c.rate) + " -c " +
                                std::to_string(c.channels) + " -n -b " + std::to_string(c.bits) +
                                " -e " + c.encoding + " -t " + c.type + " " +
                                Quote(c.variant == Variant::kNone ? path : made) + " synth " +
                                std::to_string(c.frames) + "s whitenoise vol 0.9";
    // With -R sox repeats the same noise on each run, and -n stands for an input without a file.
    // The s after the frame count means samples; without it the number would be taken as seconds.
    ASSERT_TRUE(RunShell(command)) << command;
    if (c.variant != Variant::kNone) {
        ASSERT_TRUE(RunShell("python3 " + Quote(kVariants) + " " +
                             (c.variant == Variant::kSowt ? "sowt " : "extensible ") + Quote(made) +
                             " " + Quote(path)));
    }
    // Decoded from path, not from made, so that a rewritten file is judged by its own content.
    const std::vector<float> expected = SoxSamples(path);
    ASSERT_EQ(expected.size(), std::size_t(c.frames) * c.channels) << "sox cannot read " << path;

    FileBuffer buffer;
    ASSERT_EQ(buffer.ImportAudioFile(PString(path.c_str())), 0);
    EXPECT_EQ(buffer.FileName(), PString(path.c_str()));
    EXPECT_EQ(buffer.SamplingRate(), float(c.rate));
    // The tolerance covers the different scaling of 16-bit integers: sox divides by 32768 and
    // FileBuffer by 32767, so 16384 reads as 0.5 there and 0.5000153 here. At full scale the gap
    // is about 3e-5.
    ExpectSamples(buffer, expected, c.channels, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Formats, FileBufferSoxTest, ::testing::ValuesIn(kSoxCases),
                         [](const ::testing::TestParamInfo<SoxCase>& param) {
                             return std::string(param.param.name);
                         });

// --- Exact values --------------------------------------------------------------

// Full-scale integers: the positive extreme is exactly 1, the negative one
// slightly beyond -1 (16-bit -1.0000305, 24-bit -1.0000001), in both byte
// orders.
TEST(FileBufferTest, ScalesIntegerExtremes)
{
    TempFolder folder("vaxo-filebuffer");
    // Both 16-bit lists hold 32767, -32768, 1 and -1, and both 24-bit lists 8388607, -8388608 and
    // 1. The 24-bit data is 9 bytes long, so those files also end with a pad byte.
    const Bytes pcm16LE = {0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00, 0xFF, 0xFF};
    const Bytes pcm16BE = {0x7F, 0xFF, 0x80, 0x00, 0x00, 0x01, 0xFF, 0xFF};
    const Bytes pcm24LE = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00};
    const Bytes pcm24BE = {0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01};
    const std::vector<float> expected16 = {1.0f, -32768.0f / 32767.0f, 1.0f / 32767.0f,
                                           -1.0f / 32767.0f};
    const std::vector<float> expected24 = {1.0f, -8388608.0f / 8388607.0f, 1.0f / 8388607.0f};
    struct Case {
        const char* name;
        Bytes file;
        // Refers to one of the two vectors above, which must outlive the table.
        const std::vector<float>& expected;
    } cases[] = {
        {"x16.wav", MakeWAV(1, 1, 16, 44100, pcm16LE), expected16},
        {"x16.aiff", MakeAIFF(1, 16, 4, pcm16BE), expected16},
        {"x24.wav", MakeWAV(1, 1, 24, 44100, pcm24LE), expected24},
        {"x24.aiff", MakeAIFF(1, 24, 3, pcm24BE), expected24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(folder.At(c.name), c.file);
        FileBuffer buffer;
        ASSERT_EQ(buffer.ImportAudioFile(PString(folder.At(c.name).c_str())), 0);
        ASSERT_EQ(buffer.CountFrames(), int(c.expected.size()));
        for (std::size_t i = 0; i < c.expected.size(); i++)
            EXPECT_FLOAT_EQ(buffer.Sample(0, int(i)), c.expected[i]) << "sample " << i;
    }
    // These two lines import nothing; they hold the decimal figures quoted above the test to the
    // quotients.
    EXPECT_NEAR(-32768.0f / 32767.0f, -1.0000305f, 1e-7f);
    EXPECT_NEAR(-8388608.0f / 8388607.0f, -1.0000001f, 1e-7f);
}

TEST(FileBufferTest, KeepsFloatSamplesBeyondFullScale)
{
    TempFolder folder("vaxo-filebuffer");
    const std::string path = folder.At("loud.wav");
    ASSERT_TRUE(RunShell("python3 " + Quote(kVariants) + " float64 " + Quote(path) +
                         " 48000 2 1.5 -2.25 0.1 1e-3 -7.75 0"));
    FileBuffer buffer;
    ASSERT_EQ(buffer.ImportAudioFile(PString(path.c_str())), 0);
    EXPECT_EQ(buffer.SamplingRate(), 48000.0f);
    // Six values in two channels make three frames. The tolerance of 0 demands that each double
    // becomes exactly the nearest float, with no clamping to -1 .. +1.
    ExpectSamples(buffer, {1.5f, -2.25f, 0.1f, 1e-3f, -7.75f, 0.0f}, 2, 0.0f);
}

TEST(FileBufferTest, CutsLongFilesAtTenMillionFrames)
{
    TempFolder folder("vaxo-filebuffer");
    const std::string path = folder.At("long.wav");
    // Three frames more than the limit, in 8-bit mono to keep the file near 10 MB. Cutting is not
    // an error, so the import still has to return 0.
    ASSERT_TRUE(RunShell("/usr/bin/sox -R -r 44100 -c 1 -n -b 8 -t wavpcm " + Quote(path) +
                         " synth 10000003s sine 440"));
    FileBuffer buffer;
    ASSERT_EQ(buffer.ImportAudioFile(PString(path.c_str())), 0);
    EXPECT_EQ(buffer.CountChannels(), 1);
    EXPECT_EQ(buffer.CountFrames(), FileBuffer::kMaxFrames);
}

// The reader is chosen by the name, but a file that reader does not
// recognise is tried with the other one.
TEST(FileBufferTest, ReadsFilesWhoseNameNamesTheOtherFormat)
{
    TempFolder folder("vaxo-filebuffer");
    // The first two bytes tell which byte order was used: 00 40 is 16384 when read as WAV and 64
    // when read as AIFF.
    const Bytes samples = {0x00, 0x40, 0x00, 0xC0};
    const struct {
        const char* name;
        Bytes file;
        float first;
    } cases[] = {
        {"mixed.Wav", MakeWAV(1, 1, 16, 44100, samples), 16384.0f / 32767.0f},
        {"wave.aif", MakeWAV(1, 1, 16, 44100, samples), 16384.0f / 32767.0f},
        {"aiff.wav", MakeAIFF(1, 16, 2, samples), 64.0f / 32767.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(folder.At(c.name), c.file);
        FileBuffer buffer;
        ASSERT_EQ(buffer.ImportAudioFile(PString(folder.At(c.name).c_str())), 0);
        EXPECT_EQ(buffer.CountFrames(), 2);
        EXPECT_FLOAT_EQ(buffer.Sample(0, 0), c.first);
    }
}

TEST(FileBufferTest, ClampsIndicesAndStartsEmpty)
{
    FileBuffer empty;
    EXPECT_TRUE(empty.FileName().IsEmpty());
    EXPECT_EQ(empty.SamplingRate(), 0.0f);
    EXPECT_EQ(empty.CountChannels(), 0);
    EXPECT_EQ(empty.CountFrames(), 0);
    // Without an import there is no channel to clamp to, so a channel comes back as an empty array
    // and a sample as 0.
    EXPECT_EQ(empty.Channel(3).CountItems(), 0);
    EXPECT_EQ(empty.Sample(-1, 5), 0.0f);

    TempFolder folder("vaxo-filebuffer");
    // Stereo frames (0.25, -0.5) and (0.75, 1.0) in 16 bits.
    const Bytes data = {0x00, 0x20, 0x00, 0xC0, 0x00, 0x60, 0xFF, 0x7F};
    WriteBytes(folder.At("s.wav"), MakeWAV(1, 2, 16, 44100, data));
    FileBuffer buffer(PString(folder.At("s.wav").c_str()));
    ASSERT_EQ(buffer.CountChannels(), 2);
    // The arguments are channel and frame, and each is clamped on its own: (-4, -9) reads (0, 0),
    // which is 8192, and (9, 99) reads (1, 1), which is 32767. Channel 7 becomes channel 1, whose
    // first sample is -16384.
    EXPECT_FLOAT_EQ(buffer.Sample(-4, -9), 8192.0f / 32767.0f);
    EXPECT_FLOAT_EQ(buffer.Sample(9, 99), 1.0f);
    EXPECT_FLOAT_EQ(buffer.Channel(7).Data()[0], -16384.0f / 32767.0f);
}

TEST(FileBufferTest, FrequencyForNoteIsEqualTempered)
{
    EXPECT_FLOAT_EQ(FrequencyForNote(69), 440.0f);
    EXPECT_FLOAT_EQ(FrequencyForNote(57), 220.0f);
    EXPECT_FLOAT_EQ(FrequencyForNote(81), 880.0f);
    // Note n lies at 440 * 2^((n - 69) / 12), so note 60 is nine semitones below 440 Hz: 440 *
    // 2^(-0.75) = 261.6256.
    EXPECT_NEAR(FrequencyForNote(60), 261.6256f, 1e-3f);
    EXPECT_NEAR(FrequencyForNote(0), 8.175799f, 1e-5f);
}

// --- Failures ------------------------------------------------------------------

// A buffer holding a good import, for checking that failures keep it.
class FileBufferFailureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fGood = fFolder.At("good.wav");
        // The 8000 Hz differ from the 44100 Hz of the files the tests below write, so a rate taken
        // over from a refused file would show.
        WriteBytes(fGood, MakeWAV(1, 1, 16, 8000, {0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F}));
        ASSERT_EQ(fBuffer.ImportAudioFile(PString(fGood.c_str())), 0);
    }

    void ExpectUnchanged() const
    {
        EXPECT_EQ(fBuffer.FileName(), PString(fGood.c_str()));
        EXPECT_EQ(fBuffer.SamplingRate(), 8000.0f);
        ASSERT_EQ(fBuffer.CountChannels(), 1);
        // Has to stop here on a wrong count: Sample clamps its index, so the next check could
        // otherwise read another frame unnoticed.
        ASSERT_EQ(fBuffer.CountFrames(), 3);
        EXPECT_FLOAT_EQ(fBuffer.Sample(0, 2), 1.0f);
    }

    // -1 and the good import kept.
    void ExpectRefused(const std::string& name, const Bytes& file)
    {
        // The name must not be good.wav, because that file would be overwritten and
        // SurvivesFlippedHeaderBytes imports it again.
        const std::string path = fFolder.At(name);
        WriteBytes(path, file);
        EXPECT_EQ(fBuffer.ImportAudioFile(PString(path.c_str())), -1);
        ExpectUnchanged();
    }

    TempFolder fFolder{"vaxo-filebuffer"};
    std::string fGood;
    FileBuffer fBuffer;
};

TEST_F(FileBufferFailureTest, RefusesWhatItCannotDecode)
{
    // Eight bytes are enough for at least one whole frame in each format below, so the refusals
    // come from the format and not from missing data.
    const Bytes frame8 = {1, 2, 3, 4, 5, 6, 7, 8};
    ExpectRefused("empty.wav", {});
    ExpectRefused("text.wav", {'h', 'e', 'l', 'l', 'o'});
    // A well-formed file without a single frame counts as a failure too.
    ExpectRefused("nodata.wav", MakeWAV(1, 1, 16, 44100, {}));
    // 64-bit integers and 16-bit floats used to import as silence.
    ExpectRefused("pcm64.wav", MakeWAV(1, 1, 64, 44100, frame8));
    ExpectRefused("float16.wav", MakeWAV(3, 1, 16, 44100, frame8));
    ExpectRefused("alaw.wav", MakeWAV(6, 1, 8, 44100, frame8));
    EXPECT_EQ(fBuffer.ImportAudioFile(PString(fFolder.At("missing.wav").c_str())), -1);
    ExpectUnchanged();
    EXPECT_EQ(fBuffer.ImportAudioFile(PString(fFolder.Path().c_str())), -1);
    ExpectUnchanged();
}

// Every truncation of a valid file, WAV and AIFF.
TEST_F(FileBufferFailureTest, RefusesEveryTruncation)
{
    const Bytes samples = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x11, 0x22, 0x33, 0x44};
    const struct {
        const char* name;
        Bytes file;
    } files[] = {
        {"t.wav", MakeWAV(1, 2, 16, 44100, samples)},
        {"t.aiff", MakeAIFF(2, 16, 3, samples)},
    };
    for (const auto& f : files) {
        {
            SCOPED_TRACE(std::string(f.name) + " whole");
            WriteBytes(fFolder.At(f.name), f.file);
            // A separate buffer, so that fBuffer keeps the good import that ExpectRefused compares
            // with. This import shows that the file is valid and that the cuts alone cause the
            // refusals.
            FileBuffer whole;
            ASSERT_EQ(whole.ImportAudioFile(PString(fFolder.At(f.name).c_str())), 0);
            EXPECT_EQ(whole.CountFrames(), 3);
        }
        // Runs up to one byte short of the whole file. Even that cut must be refused, so an import
        // does not settle for the frames that are still complete.
        for (std::size_t size = 0; size < f.file.size(); size++) {
            SCOPED_TRACE(std::string(f.name) + " cut at " + std::to_string(size));
            ExpectRefused(f.name, Bytes(f.file.begin(), f.file.begin() + long(size)));
        }
    }
}

// Every byte of a valid file's headers flipped: whatever is imported stays
// within what the file holds, and a refusal keeps the old import.
TEST_F(FileBufferFailureTest, SurvivesFlippedHeaderBytes)
{
    const Bytes samples = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    const struct {
        const char* name;
        Bytes file;
        // Bytes in front of the samples: 12 + 24 + 8 = 44 for the WAV and 12 + 26 + 16 = 54 for
        // the AIFF.
        std::size_t header;
    } files[] = {
        {"f.wav", MakeWAV(1, 2, 16, 44100, samples), 44},
        {"f.aiff", MakeAIFF(2, 16, 2, samples), 54},
    };
    for (const auto& f : files) {
        for (std::size_t at = 0; at < f.header; at++) {
            for (uint8_t mask : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
                SCOPED_TRACE(std::string(f.name) + " byte " + std::to_string(at) + " ^ " +
                             std::to_string(mask));
                Bytes file = f.file;
                file[at] ^= mask;
                const std::string path = fFolder.At(f.name);
                WriteBytes(path, file);
                FileBuffer buffer;
                if (buffer.ImportAudioFile(PString(path.c_str())) == 0) {
                    ASSERT_GE(buffer.CountChannels(), 1);
                    // A sample takes at least one byte in the formats tested here, so the file
                    // size bounds the number of samples. The product is formed in 64 bits because
                    // a damaged header could make it overflow an int.
                    EXPECT_LE(int64_t(buffer.CountFrames()) * buffer.CountChannels(),
                              int64_t(file.size()));
                    for (int c = 0; c < buffer.CountChannels(); c++)
                        EXPECT_EQ(buffer.Channel(c).CountItems(), buffer.CountFrames());
                } else {
                    // A refused import must leave a new buffer as empty as it started, with no
                    // channels or name half set.
                    EXPECT_EQ(buffer.CountChannels(), 0);
                    EXPECT_TRUE(buffer.FileName().IsEmpty());
                }
                // A flip may leave the file importable, and then fBuffer rightly holds new
                // content. Importing the good file again gives the next round a known state either
                // way.
                if (fBuffer.ImportAudioFile(PString(path.c_str())) != 0)
                    ExpectUnchanged();
                ASSERT_EQ(fBuffer.ImportAudioFile(PString(fGood.c_str())), 0);
            }
        }
    }
}

#if !VAXO_TEST_UNDER_SANITIZER
// In a death-test child: caps the address space 64 MiB above what the
// process uses, imports the file and exits with 0 when the import was
// refused, 1 when it succeeded and 3 when the cap could not be set. An
// allocation beyond the cap aborts the child.
[[noreturn]] void ImportUnderCap(const std::string& path)
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The first number in statm is the total size of the process in pages. It stays 0 when it
        // cannot be read, which leads to exit code 3 below.
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
    // Sets the soft and the hard limit alike, so the process cannot raise its limit again without
    // privileges.
    const rlimit limit = {cap, cap};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(3);
    FileBuffer buffer;
    // _Exit skips destructors of static objects and exit handlers, which belong to the parent test
    // process.
    std::_Exit(buffer.ImportAudioFile(PString(path.c_str())) == -1 ? 0 : 1);
}
#endif

// Headers that claim far more than the file holds. The import runs in a
// child process whose address space is capped 64 MiB above what it already
// uses: an allocation sized by the claims instead of the file ends it.
TEST(FileBufferTest, AllocatesNoMoreThanTheFileHolds)
{
#if VAXO_TEST_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space cap; "
                    "its max_allocation_size_mb guards this build instead";
#else
    TempFolder folder("vaxo-filebuffer");
    const Bytes frame = {1, 2, 3, 4};
    Bytes hugeAIFF = MakeAIFF(2, 16, 0xFFFFFFFFu, frame);
    // Overwrites the two highest bytes of the big-endian size: 50 becomes 0x7F7F0032.
    hugeAIFF[4] = hugeAIFF[5] = 0x7F; // FORM size
    Bytes hugeSSND = MakeAIFF(2, 16, 0xFFFFFFFFu, frame);
    // FORM takes 12 bytes, COMM 26 and the SSND id 4, so the size starts at byte 42. Its two
    // highest bytes change and 12 becomes 0x7F7F000C.
    for (std::size_t at : {std::size_t(42), std::size_t(43)})
        hugeSSND[at] = 0x7F; // SSND size
    // With 32767 channels of 8 bytes a single frame would need 262136 bytes, while the file holds
    // 4 bytes of data.
    Bytes manyChannels = MakeWAV(3, 32767, 64, 44100, frame);
    const struct {
        const char* name;
        Bytes file;
    } files[] = {
        {"data.wav", MakeWAV(1, 2, 16, 44100, frame, 0x7FFFFFF0u)},
        {"riff.wav",
         [&] {
             Bytes b = MakeWAV(1, 2, 16, 44100, frame);
             // The RIFF size is little-endian, so these four bytes make it 0x7FFFFFFF.
             b[4] = b[5] = b[6] = 0xFF;
             b[7] = 0x7F;
             return b;
         }()},
        {"form.aiff", hugeAIFF},
        {"ssnd.aiff", hugeSSND},
        {"channels.wav", manyChannels},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = folder.At(f.name);
        WriteBytes(path, f.file);
        // The call runs in a child process, so the cap does not touch this one. Success and an
        // unset cap give other exit codes and fail the test just as an aborted child does.
        EXPECT_EXIT(ImportUnderCap(path), ::testing::ExitedWithCode(0), "");
    }
#endif
}

} // namespace

#undef VAXO_TEST_UNDER_SANITIZER
