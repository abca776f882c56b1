/*
 * Checks AIFFFile, and the SoundFile facade over it, against expectations made elsewhere: files
 * and decodings from sox, fixtures from a Python script, and bytes written out by hand. The small
 * helpers come first: they run shell commands, load and store files, and build chunk images.
 * Reading tests get a file from sox, the script or Image, decode it through ReadAll, and compare
 * with sox's decoding or with known samples. Writing tests let the AIFFFile go out of scope before
 * they look at the result, since the file is compared only after its writer is gone. Each test
 * works in its own TempFolder.
 */
#include "engine/audiofile/AIFFFile.h"
#include "engine/audiofile/SoundFile.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

// Expected samples come from sox (an independent reader and writer of AIFF
// files) and from Python's aifc module, never from the code under test.

namespace
{

using Bytes = std::vector<uint8_t>;
using test_support::TempFolder;

// Tags cross the AIFFFile interface in the byte order that HostToBigEndian32 produces, so lookups
// and comparisons of returned tags both go through this helper.
constexpr uint32_t Tag(const char* text)
{
    return HostToBigEndian32(make_fourcc(text));
}

// Makes one shell word of any text. A single quote cannot be escaped inside single quotes, so it
// closes the quoting, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command; its standard output (binary-safe) goes to `output`.
int Shell(const std::string& command, std::string* output = nullptr)
{
    // Error output is thrown away, so a missing tool or a wrong option shows up only in the exit
    // status.
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        // The pipe is drained even when nobody wants the text. Closing it early could end the
        // command with a broken pipe and spoil the status that the tests check.
        if (output != nullptr)
            output->append(buffer, got);
    }
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code. A command killed by a signal has no exit code
    // and is reported as -1, like a pipe that could not be opened.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes Output(const std::string& command)
{
    std::string text;
    // This is an EXPECT because the ASSERT macros cannot be used in a function that returns a
    // value. After a failure the caller carries on with whatever output arrived.
    EXPECT_EQ(Shell(command, &text), 0) << command;
    return Bytes(text.begin(), text.end());
}

// The samples as sox decodes them, as raw signed integers of `bits` bits
// in the given byte order ("-L" little-endian, "-B" big-endian).
Bytes SoxRaw(const std::string& path, int bits, const char* order)
{
    // The final "-" sends the raw samples to standard output, where Shell collects them. No header
    // is written, so the result can be compared byte for byte.
    return Output("sox " + Quote(path) + " -t raw -e signed -b " + std::to_string(bits) + " " +
                  order + " -");
}

// Works only for options of "sox --i" that print one integer; here these are -s for frames, -r for
// rate, -c for channels and -b for bits. Returns -1 when the command fails or prints no number.
long long SoxInfo(const std::string& path, const char* option)
{
    std::string text;
    if (Shell(std::string("sox --i ") + option + " " + Quote(path), &text) != 0)
        return -1;
    std::istringstream in(text);
    long long value = -1;
    in >> value;
    // A failed extraction stores 0 in the value, so the stream state has to be checked to tell "no
    // number" from a real zero.
    return in ? value : -1;
}

std::string FixtureScript()
{
    // The two literals are joined by the compiler, so VAXO_SOURCE_DIR must be defined as a quoted
    // string.
    return VAXO_SOURCE_DIR "/tests/fixtures/audiofile/make_aiff_fixtures.py";
}

Bytes ReadFile(const std::string& path)
{
    // A file that cannot be opened yields an empty vector, the same as an empty file. Callers that
    // need to tell the two apart must check for it themselves.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    // The stream is closed when the function returns, so the file can be opened by a reader
    // straight afterwards. Truncation matters to the tests that write to the same path again and
    // again.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The caller must make sure that four bytes exist from `at` on. The bytes are widened to uint32_t
// before shifting, because a value of 0x80 or more shifted by 24 would not fit an int.
uint32_t BigEndian32At(const Bytes& bytes, size_t at)
{
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// Position of the first occurrence of `text` in the bytes, or npos.
size_t Find(const Bytes& bytes, const char* text)
{
    // The string is built from a range, so zero bytes in the file do not end it; only `text` ends
    // at its first zero. The search knows nothing of chunk boundaries, so the chunk headers looked
    // for must come before any data that might contain the same letters.
    const std::string haystack(bytes.begin(), bytes.end());
    return haystack.find(text);
}

// Hand-made AIFF images, big-endian.
class Image
{
public:
    Image& Text(const char* text)
    {
        // Only the characters are added, without the terminating zero, so a four-letter id takes
        // exactly four bytes.
        fBytes.insert(fBytes.end(), text, text + std::strlen(text));
        return *this;
    }
    Image& U8(uint32_t value)
    {
        // The cast keeps the low 8 bits. U16 and U32 rely on that: U16(0x1234) passes 0x12 and
        // then 0x1234, of which 0x34 remains.
        fBytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    Image& U16(uint32_t value) { return U8(value >> 8).U8(value); }
    Image& U32(uint32_t value) { return U16(value >> 16).U16(value); }
    Image& Raw(const Bytes& bytes)
    {
        fBytes.insert(fBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A chunk with its size and, for odd sizes, a pad byte.
    Image& Chunk(const char* id, const Bytes& data)
    {
        // The stored size leaves out the pad byte. Three bytes of data are recorded as 3 but take
        // 8 + 3 + 1 = 12 bytes in the image.
        Text(id).U32(static_cast<uint32_t>(data.size())).Raw(data);
        if (data.size() % 2 != 0)
            U8(0);
        return *this;
    }
    Bytes Form(const char* type) const
    {
        // Wraps a copy, so the body stays as it is. The size counts the four bytes of the form
        // type and the chunks, but not "FORM" and the size field themselves.
        Image form;
        form.Text("FORM").U32(static_cast<uint32_t>(4 + fBytes.size())).Text(type).Raw(fBytes);
        return form.fBytes;
    }
    const Bytes& Get() const { return fBytes; }

private:
    Bytes fBytes;
};

// 8000 as an 80-bit extended number: the exponent 0x400B less the bias 0x3FFF is 12, and the
// mantissa 0xFA00... stands for 1.953125, which times 4096 gives 8000.
const Bytes kRate8000 = {0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0};

// "COMM" of a plain AIFF: channels, frames, bits, 8000 Hz.
Bytes Common(uint32_t channels, uint32_t frames, uint32_t bits)
{
    Image common;
    // The fields take 2 + 4 + 2 + 10 = 18 bytes, the size that the offset sums in the tests below
    // count on.
    common.U16(channels).U32(frames).U16(bits).Raw(kRate8000);
    return common.Get();
}

Bytes SoundData(const Bytes& samples, uint32_t offset = 0)
{
    Image sound;
    // The data of "SSND" starts with the offset and a block size of 0. The `offset` filler bytes
    // are 0xEE, so a reader that does not skip them returns values that differ from the samples.
    sound.U32(offset).U32(0).Raw(Bytes(offset, 0xEE)).Raw(samples);
    return sound.Get();
}

// Reads everything through one of the readers, a block of `block` frames at
// a time; the buffer is checked for writes past what was read.
template <typename Read> Bytes ReadAll(AIFFFile& file, int frameBytes, int64_t block, Read read)
{
    // Collects blocks until a read returns a nonzero status. Readers therefore have to report the
    // end of the sound as an error with zero frames, not as a success with none.
    Bytes all;
    for (;;) {
        // Each pass gets a fresh buffer filled with 0xA5, with 16 bytes more than the block needs.
        // These catch writes past a full block, and the unused rest of the buffer catches writes
        // past a short one.
        Bytes buffer(static_cast<size_t>(block * frameBytes) + 16, 0xA5);
        int64_t frames = block;
        if (read(file, buffer.data(), &frames) != 0) {
            EXPECT_EQ(frames, 0);
            break;
        }
        EXPECT_GT(frames, 0);
        EXPECT_LE(frames, block);
        const size_t got = static_cast<size_t>(frames * frameBytes);
        for (size_t i = got; i < buffer.size(); i++) {
            // One failure is enough for a block, so the scan stops at the first changed byte.
            if (buffer[i] != 0xA5) {
                ADD_FAILURE() << "the reader wrote past the frames it reported, at byte " << i;
                break;
            }
        }
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
    }
    return all;
}

// The three adapters give the AIFFFile readers one signature, so that ReadAll can drive any of
// them with a byte buffer.
int RawRead(AIFFFile& file, uint8_t* buffer, int64_t* frames)
{
    return file.ReadFrames(buffer, frames);
}

int NativeRead(AIFFFile& file, uint8_t* buffer, int64_t* frames)
{
    return file.ReadFramesNative(buffer, frames);
}

int Int16Read(AIFFFile& file, uint8_t* buffer, int64_t* frames)
{
    // Here ReadAll must be given two bytes per channel as the frame size, whatever the stored
    // sample width is, because this reader delivers 16-bit values.
    return file.ReadFrames_s16(reinterpret_cast<int16_t*>(buffer), frames);
}

// The top 16 bits of each sample, from sox's 32-bit little-endian decoding
// (sox places every sample in the top bits of its 32-bit output).
Bytes Top16Bits(const Bytes& raw32)
{
    // In a little-endian 32-bit sample the upper half is in bytes 2 and 3: 78 56 34 12 gives 34
    // 12, which is 0x1234. The lower half is dropped without rounding, and the reader is expected
    // to do the same.
    Bytes out;
    for (size_t i = 0; i + 4 <= raw32.size(); i += 4) {
        out.push_back(raw32[i + 2]);
        out.push_back(raw32[i + 3]);
    }
    return out;
}

using test_support::CaseName;

// --- The sampling rate --------------------------------------------------------------

struct ExtendedCase {
    const char* name;
    Bytes bytes;
    double value;
};

TEST(AIFFExtended, ConvertsBothWays)
{
    // Each pair is checked in both directions and must match exactly. For 44100 the exponent
    // 0x400E is 15 above the bias and the mantissa starts with 0xAC44, which is 44100 itself.
    // Values such as one third end in 0xA800 because a double has 53 significant bits, so the low
    // 11 of the 64 mantissa bits are zero.
    const ExtendedCase cases[] = {
        {"44100", {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},
        {"48000", {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 48000.0},
        {"8000", kRate8000, 8000.0},
        {"1", {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1.0},
        {"0.5", {0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0.5},
        {"-44100", {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, -44100.0},
        {"one third", {0x3F, 0xFD, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xA8, 0x00}, 1.0 / 3.0},
        {"pi", {0x40, 0x00, 0xC9, 0x0F, 0xDA, 0xA2, 0x21, 0x68, 0xC0, 0x00}, M_PI},
        {"1e-300", {0x3C, 0x1A, 0xAB, 0x70, 0xFE, 0x17, 0xC7, 0x9A, 0xC8, 0x00}, 1e-300},
        {"zero", Bytes(10, 0), 0.0},
    };
    for (const ExtendedCase& c : cases) {
        EXPECT_EQ(ConvertFromIeeeExtended(c.bytes.data()), c.value) << c.name;
        uint8_t written[10];
        ConvertToIeeeExtended(c.value, written);
        EXPECT_EQ(Bytes(written, written + 10), c.bytes) << c.name;
    }
}

TEST(AIFFExtended, ReadsInfinityAndNaN)
{
    const double inf = std::numeric_limits<double>::infinity();
    const Bytes infinity = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    // The extended format stores the leading mantissa bit explicitly. This infinity lacks it and
    // must still be read as one, since it is also the form the writer produces.
    const Bytes bareInfinity = {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes negativeInfinity = {0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    const Bytes nan = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0};
    // Only the very last mantissa bit marks this as NaN, so a reader that looked at the upper
    // mantissa word alone would take it for infinity.
    const Bytes nanLow = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(ConvertFromIeeeExtended(infinity.data()), inf);
    EXPECT_EQ(ConvertFromIeeeExtended(bareInfinity.data()), inf);
    EXPECT_EQ(ConvertFromIeeeExtended(negativeInfinity.data()), -inf);
    EXPECT_TRUE(std::isnan(ConvertFromIeeeExtended(nan.data())));
    EXPECT_TRUE(std::isnan(ConvertFromIeeeExtended(nanLow.data())));

    // Zero of either sign is ten zero bytes; what the format cannot hold
    // has the exponent 0x7FFF and no mantissa.
    uint8_t written[10];
    ConvertToIeeeExtended(-0.0, written);
    EXPECT_EQ(Bytes(written, written + 10), Bytes(10, 0));
    ConvertToIeeeExtended(inf, written);
    EXPECT_EQ(Bytes(written, written + 10), bareInfinity);
    ConvertToIeeeExtended(-inf, written);
    EXPECT_EQ(Bytes(written, written + 10), Bytes({0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
    // NaN does not survive a round trip: it is written as the same ten bytes as positive infinity.
    ConvertToIeeeExtended(std::numeric_limits<double>::quiet_NaN(), written);
    EXPECT_EQ(Bytes(written, written + 10), bareInfinity);
}

// sox stores the rate of every file it writes; both conversions must agree
// with it, and the reader must report it.
TEST(AIFFExtended, MatchesTheRatesSoxWrites)
{
    TempFolder folder("aiff");
    // The rates differ in exponent as well as in mantissa. 2822400 is 64 times 44100, so it has
    // the same mantissa and an exponent that is 6 higher.
    for (int rate : {7, 8000, 11025, 22050, 44100, 48000, 96000, 192000, 2822400}) {
        const std::string path = folder.At("rate.aiff");
        // The suffix in "4s" makes sox count samples instead of seconds, so the file holds four
        // frames. The same path is overwritten for each rate.
        ASSERT_EQ(Shell("sox -r " + std::to_string(rate) + " -n -b 16 " + Quote(path) +
                        " synth 4s sine 440"),
                  0);
        const Bytes file = ReadFile(path);
        const size_t common = Find(file, "COMM");
        ASSERT_NE(common, std::string::npos);
        // Skips the 8 bytes of chunk id and size, then the 8 bytes of channels, frames and bits,
        // to reach the ten bytes of the rate.
        const uint8_t* stored = file.data() + common + 8 + 8;
        EXPECT_EQ(ConvertFromIeeeExtended(stored), rate);
        uint8_t written[10];
        ConvertToIeeeExtended(rate, written);
        EXPECT_EQ(Bytes(written, written + 10), Bytes(stored, stored + 10)) << rate;
        AIFFFile reader(path.c_str(), kAudioFileModeRead);
        ASSERT_NE(reader.Format(), nullptr);
        EXPECT_EQ(reader.Format()->rate, rate);
    }
}

// --- Reading files made by sox --------------------------------------------------------

struct SoxCase {
    // Also used as the stem of the file name in the temporary folder.
    const char* name;
    const char* type; // sox output type: aiff, or aifc ("NONE")
    int channels;
    int bits;
    int rate;
    int frames;
};

class AIFFReadsSox : public testing::TestWithParam<SoxCase>
{
};

TEST_P(AIFFReadsSox, DeliversTheSamplesSoxDecodes)
{
    // One file is decoded four times: as stored bytes, in host order, as 16-bit values, and
    // through the facade. The expected bytes are decoded by sox from the same file, so the noise
    // in it need not be known beforehand.
    const SoxCase& c = GetParam();
    TempFolder folder("aiff");
    const std::string path = folder.At(std::string(c.name) + "." + c.type);
    ASSERT_EQ(Shell("sox -R -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
                    " -n -t " + c.type + " -b " + std::to_string(c.bits) + " " + Quote(path) +
                    " synth " + std::to_string(c.frames) + "s whitenoise"),
              0)
        << "sox is needed (scripts/bootstrap.sh installs it)";
    // The comparisons below take the frame count for granted, so it is first confirmed with sox
    // itself.
    ASSERT_EQ(SoxInfo(path, "-s"), c.frames);

    AIFFFile file(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), kAudioFileOk);
    EXPECT_EQ(file.IsAIFC(), std::string(c.type) == "aifc");
    EXPECT_FALSE(file.IsLittleEndian());
    const AudioFormat* format = file.Format();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->format, kAudioFormatPCM);
    EXPECT_EQ(format->channels, c.channels);
    EXPECT_EQ(format->bits, c.bits);
    EXPECT_EQ(format->rate, c.rate);
    EXPECT_EQ(file.GetFrameCount(), c.frames);

    // Multiplied before dividing: two channels of 24 bits give 48 / 8 = 6 bytes.
    const int frameBytes = c.channels * c.bits / 8;
    // Stored bytes, host-order bytes, and 16-bit values, each in blocks that
    // do not divide the length.
    const Bytes raw = ReadAll(file, frameBytes, 97, RawRead);
    EXPECT_EQ(raw, SoxRaw(path, c.bits, "-B"));
    // ReadAll stops only at the end of the sound, so each further pass has to go back to the first
    // frame.
    ASSERT_EQ(file.SeekToFrame(0), 0);
    const Bytes native = ReadAll(file, frameBytes, 97, NativeRead);
    // Little-endian output from sox stands for host order here, which holds on a little-endian
    // host.
    EXPECT_EQ(native, SoxRaw(path, c.bits, "-L"));
    ASSERT_EQ(file.SeekToFrame(0), 0);
    const Bytes values = ReadAll(file, c.channels * 2, 97, Int16Read);
    // sox is asked for 32 bits and the upper half is cut out here. Asking it for 16 bits directly
    // could round or dither the deeper samples, and the low bits would then differ.
    EXPECT_EQ(values, Top16Bits(SoxRaw(path, 32, "-L")));

    // The facade hands over the stored bytes in one call.
    SoundFile facade(path.c_str(), kSoundFileAIFF, kAudioFileModeRead);
    ASSERT_EQ(facade.InitCheck(), kAudioFileOk);
    // Room for ten frames more than the file has, so the request exceeds the sound and must be
    // shortened to the real count.
    Bytes all(static_cast<size_t>(c.frames + 10) * frameBytes);
    int64_t frames = c.frames + 10;
    ASSERT_EQ(facade.ReadFrames(all.data(), &frames), 0);
    EXPECT_EQ(frames, c.frames);
    all.resize(static_cast<size_t>(frames * frameBytes));
    EXPECT_EQ(all, raw);
}

// Where a frame has an odd number of bytes and the frame count is odd too, the sound data has an
// odd length and needs a pad byte: 7 mono frames of 24 bits are 21 bytes. The files of 3, 5 and 7
// frames are also shorter than a single block of 97.
INSTANTIATE_TEST_SUITE_P(Files, AIFFReadsSox,
                         testing::Values(SoxCase{"aiff_8bit_mono_odd", "aiff", 1, 8, 8000, 1001},
                                         SoxCase{"aiff_8bit_stereo", "aiff", 2, 8, 11025, 7},
                                         SoxCase{"aiff_16bit_mono_odd", "aiff", 1, 16, 44100, 1001},
                                         SoxCase{"aiff_16bit_stereo", "aiff", 2, 16, 44100, 1000},
                                         SoxCase{"aiff_24bit_mono_odd", "aiff", 1, 24, 48000, 7},
                                         SoxCase{"aiff_24bit_stereo", "aiff", 2, 24, 96000, 513},
                                         SoxCase{"aiff_32bit_mono", "aiff", 1, 32, 22050, 100},
                                         SoxCase{"aiff_32bit_stereo", "aiff", 2, 32, 44100, 33},
                                         SoxCase{"aifc_8bit_mono_odd", "aifc", 1, 8, 8000, 3},
                                         SoxCase{"aifc_16bit_stereo", "aifc", 2, 16, 44100, 999},
                                         SoxCase{"aifc_24bit_mono", "aifc", 1, 24, 48000, 5}),
                         CaseName<SoxCase>);

// --- AIFC "sowt" and "twos" -------------------------------------------------------------

struct ByteOrderCase {
    const char* name;
    // The four-letter compression type, passed to the fixture script as its first argument and
    // then looked for in the file.
    const char* compression;
    int channels;
    int frames;
};

class AIFFByteOrder : public testing::TestWithParam<ByteOrderCase>
{
};

// Little-endian "sowt" samples must not be swapped like big-endian ones.
TEST_P(AIFFByteOrder, DecodesLikeSox)
{
    const ByteOrderCase& c = GetParam();
    TempFolder folder("aiff");
    const std::string path = folder.At("order.aifc");
    ASSERT_EQ(Shell("python3 " + Quote(FixtureScript()) + " " + c.compression + " " + Quote(path) +
                    " " + std::to_string(c.channels) + " 44100 " + std::to_string(c.frames)),
              0);
    // The file really is AIFC of that compression (a look at its bytes).
    const Bytes bytes = ReadFile(path);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "AIFC");
    const size_t common = Find(bytes, "COMM");
    ASSERT_NE(common, std::string::npos);
    // The compression type follows the 8 bytes of chunk header and the 18 bytes that a plain
    // "COMM" has, so it starts at 26.
    EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(common) + 26,
                          bytes.begin() + static_cast<long>(common) + 30),
              c.compression);
    const bool little = std::string(c.compression) == "sowt";

    AIFFFile file(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), kAudioFileOk);
    ASSERT_NE(file.Format(), nullptr);
    EXPECT_EQ(file.Format()->format, kAudioFormatPCM);
    EXPECT_EQ(file.Format()->bits, 16);
    EXPECT_EQ(file.IsLittleEndian(), little);

    const int frameBytes = c.channels * 2;
    const Bytes expectedNative = SoxRaw(path, 16, "-L");
    // Makes sure that sox really delivered the whole sound, so that the comparisons below do not
    // run against empty or shortened data.
    ASSERT_EQ(expectedNative.size(), static_cast<size_t>(c.frames * frameBytes));
    // The plain reader must leave the stored order alone, so its result is little-endian for
    // "sowt" and big-endian for "twos". With 16-bit samples the other two readers must both arrive
    // at the same host-order bytes.
    EXPECT_EQ(ReadAll(file, frameBytes, 64, RawRead), SoxRaw(path, 16, little ? "-L" : "-B"));
    ASSERT_EQ(file.SeekToFrame(0), 0);
    EXPECT_EQ(ReadAll(file, frameBytes, 64, NativeRead), expectedNative);
    ASSERT_EQ(file.SeekToFrame(0), 0);
    EXPECT_EQ(ReadAll(file, frameBytes, 64, Int16Read), expectedNative);

    // Frames appended to the file are stored in its own byte order.
    Bytes appended(static_cast<size_t>(2 * frameBytes));
    // The bytes are 0x31, 0x41, 0x51 and so on, all different, so a swapped pair or an exchanged
    // channel cannot go unnoticed.
    for (size_t i = 0; i < appended.size(); i++)
        appended[i] = static_cast<uint8_t>(0x31 + 0x10 * i);
    {
        AIFFFile update(path.c_str(), kAudioFileModeReadWrite);
        ASSERT_EQ(update.InitCheck(), kAudioFileOk);
        // The two frames are handed over in host order; for "twos" they have to be swapped on a
        // little-endian host before they are stored.
        ASSERT_EQ(update.WriteFrames(appended.data(), 2), 0);
    }
    Bytes all = expectedNative;
    all.insert(all.end(), appended.begin(), appended.end());
    EXPECT_EQ(SoxRaw(path, 16, "-L"), all);
}

INSTANTIATE_TEST_SUITE_P(Files, AIFFByteOrder,
                         testing::Values(ByteOrderCase{"sowt_mono", "sowt", 1, 7},
                                         ByteOrderCase{"sowt_stereo", "sowt", 2, 1000},
                                         ByteOrderCase{"twos_stereo", "twos", 2, 33}),
                         CaseName<ByteOrderCase>);

TEST(AIFFFile, RefusesFloatAIFCAndDeliversNothing)
{
    TempFolder folder("aiff");
    const std::string path = folder.At("float.aifc");
    ASSERT_EQ(Shell("sox -r 8000 -n -t aifc -e floating-point -b 32 " + Quote(path) +
                    " synth 16s sine 440"),
              0);
    AIFFFile file(path.c_str(), kAudioFileModeRead);
    EXPECT_EQ(file.InitCheck(), kAudioFileUnsupportedFormat);
    // The format is reported even though the file is refused, so a caller can see what it
    // contains. The reads below must still fail and set the frame count to zero.
    ASSERT_NE(file.Format(), nullptr);
    EXPECT_EQ(file.Format()->format, kAudioFormatFloat);
    Bytes buffer(64 * 4);
    int64_t frames = 64;
    EXPECT_EQ(file.ReadFrames(buffer.data(), &frames), kAudioFileError);
    EXPECT_EQ(frames, 0);
    frames = 64;
    EXPECT_EQ(file.ReadFrames_s16(reinterpret_cast<int16_t*>(buffer.data()), &frames),
              kAudioFileError);
    EXPECT_EQ(frames, 0);
    char text[128];
    EXPECT_FALSE(AIFFFile::GetInfo(path.c_str(), text));
    EXPECT_STREQ(text, "AIFF [open error]");

    // Nor is anything appended to it.
    const Bytes before = ReadFile(path);
    {
        AIFFFile update(path.c_str(), kAudioFileModeReadWrite);
        EXPECT_EQ(update.InitCheck(), kAudioFileUnsupportedFormat);
        EXPECT_EQ(update.WriteFrames(buffer.data(), 4), kAudioFileError);
    }
    // Compared after the update object is gone, so this also covers anything that closing the file
    // might write.
    EXPECT_EQ(ReadFile(path), before);
}

// --- Reading hand-made files -------------------------------------------------------------

TEST(AIFFFile, ReadsOnlyTheSoundChunkAndHonoursItsOffset)
{
    TempFolder folder("aiff");
    const std::string path = folder.At("layout.aiff");
    const Bytes samples = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04};
    Image body;
    // The filler in front of the samples and the text chunk right behind them are there to show up
    // in the result if the reader starts too early or runs on too far.
    body.Chunk("COMM", Common(1, 4, 16))
        .Chunk("SSND", SoundData(samples, 6))
        .Chunk("ANNO", {'h', 'i', 0});
    WriteFile(path, body.Form("AIFF"));
    ASSERT_EQ(SoxRaw(path, 16, "-B"), samples); // sox reads it the same way

    AIFFFile file(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), kAudioFileOk);
    int frameSize = 0;
    // The sum is the FORM header (12), "COMM" with its header (26), the "SSND" header (8), offset
    // and block size (8), the filler (6), and one frame of 2 bytes, 62 in all.
    EXPECT_EQ(file.FindOffsetForFrame(1, &frameSize), 12 + 26 + 8 + 8 + 6 + 2);
    EXPECT_EQ(frameSize, 2);
    EXPECT_EQ(file.FindOffsetForFrame(-1), -1);
    // The lookup uses the RIFF-style tag, and the "ANNO" chunk answers to it.
    EXPECT_STREQ(file.GetInfo(Tag("ICMT")), "hi");

    Bytes buffer(20, 0);
    int64_t frames = 10; // more than the chunk holds
    ASSERT_EQ(file.ReadFrames(buffer.data(), &frames), 0);
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), samples);
    frames = 1;
    // With no frames left, a read fails and sets the count to zero. ReadAll depends on this to
    // stop.
    EXPECT_EQ(file.ReadFrames(buffer.data(), &frames), kAudioFileError);
    EXPECT_EQ(frames, 0);

    ASSERT_EQ(file.SeekToFrame(3), 0);
    frames = 10;
    ASSERT_EQ(file.ReadFrames(buffer.data(), &frames), 0);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(buffer[1], 0x04);
    // The seek itself returns 0, yet the read that follows finds no frames.
    ASSERT_EQ(file.SeekToFrame(-1), 0);
    frames = 1;
    EXPECT_EQ(file.ReadFrames(buffer.data(), &frames), kAudioFileError);
    EXPECT_EQ(frames, 0);
    frames = -1;
    EXPECT_EQ(file.ReadFrames(buffer.data(), &frames), kAudioFileError);
    // A negative count is refused and left as it was, unlike at the end of the sound, where the
    // count becomes zero.
    EXPECT_EQ(frames, -1);
    EXPECT_EQ(file.ReadFrames(nullptr, &frames), kAudioFileError);
}

TEST(AIFFFile, ListsTextChunksOfTheForm)
{
    TempFolder folder("aiff");
    const std::string path = folder.At("texts.aiff");
    Image body;
    body.Chunk("COMM", Common(1, 1, 16))
        .Chunk("NAME", {'T', 'u', 'n', 'e'})
        .Chunk("SSND", SoundData({0x12, 0x34}))
        .Chunk("COMT", {'x', 'y', 0})
        .Chunk("AUTH", {'M', 'e'}); // not terminated in the file
    WriteFile(path, body.Form("AIFF"));

    AIFFFile file(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), kAudioFileOk);
    uint32_t tag = 0;
    // The index counts text chunks only, in file order, so "COMM" and "SSND" are passed over. The
    // tag returned is the id of the chunk in the file, not its RIFF-style counterpart.
    EXPECT_STREQ(file.GetInfoAt(0, &tag), "Tune");
    EXPECT_EQ(tag, Tag("NAME"));
    int extra = 7;
    EXPECT_STREQ(file.GetInfoAt(1, &tag, &extra), "xy");
    EXPECT_EQ(tag, Tag("COMT"));
    // The third argument is not written for these chunks, so the caller's value stays.
    EXPECT_EQ(extra, 7);
    // The chunk holds just two letters, so the reader has to supply the terminating zero.
    EXPECT_STREQ(file.GetInfoAt(2, &tag), "Me");
    EXPECT_EQ(file.GetInfoAt(3, &tag), nullptr);
    EXPECT_EQ(file.GetInfoAt(-1, &tag), nullptr);
    // Lookup by RIFF-style tag: "INAM" finds "NAME" and "IART" finds "AUTH". A tag without a
    // matching chunk gives a null pointer.
    EXPECT_STREQ(file.GetInfo(Tag("INAM")), "Tune");
    EXPECT_STREQ(file.GetInfo(Tag("IART")), "Me");
    EXPECT_EQ(file.GetInfo(Tag("ICOP")), nullptr);
    EXPECT_EQ(file.GetInfo(Tag("ISFT")), nullptr);
}

TEST(AIFFFile, IdentifiesAndDescribesFiles)
{
    TempFolder folder("aiff");
    const std::string path = folder.At("stereo.aiff");
    // 40 frames of 4 bytes are 160 bytes of sound alone, which puts the file above the 100 bytes
    // that Identify asks for.
    ASSERT_EQ(Shell("sox -r 44100 -c 2 -n -b 16 " + Quote(path) + " synth 40s sine 440"), 0);
    EXPECT_TRUE(AIFFFile::Identify(path.c_str()));
    char text[128];
    EXPECT_TRUE(AIFFFile::GetInfo(path.c_str(), text));
    EXPECT_STREQ(text, "AIFF stereo 16-bit PCM @ 44100 Hz");

    const std::string missing = folder.At("missing.aiff");
    EXPECT_FALSE(AIFFFile::Identify(missing.c_str()));
    EXPECT_FALSE(AIFFFile::GetInfo(missing.c_str(), text));
    EXPECT_STREQ(text, "AIFF [open error]");
    // A null path gives a different text from a file that cannot be opened. With a null text
    // buffer the call just returns false.
    EXPECT_FALSE(AIFFFile::GetInfo(nullptr, text));
    EXPECT_STREQ(text, "AIFF [prg error]");
    EXPECT_FALSE(AIFFFile::GetInfo(path.c_str(), nullptr));

    // Fewer than 100 bytes, though valid.
    const std::string small = folder.At("small.aiff");
    Image body;
    // The whole image has 12 + 26 + 18 = 56 bytes. Identify turns it down for its size, while
    // GetInfo opens and describes it.
    body.Chunk("COMM", Common(1, 1, 16)).Chunk("SSND", SoundData({0, 1}));
    WriteFile(small, body.Form("AIFF"));
    EXPECT_FALSE(AIFFFile::Identify(small.c_str()));
    EXPECT_TRUE(AIFFFile::GetInfo(small.c_str(), text));
    EXPECT_STREQ(text, "AIFF mono 16-bit PCM @ 8000 Hz");
}

// --- Writing -------------------------------------------------------------------------------

struct WriteCase {
    const char* name;
    uint32_t format;
    // Passed on to Init to choose between the "AIFC" and "AIFF" form types.
    bool aifc;
    int channels;
    int bits;
    int rate;
    int frames;
};

class AIFFWrites : public testing::TestWithParam<WriteCase>
{
};

// Host-order samples in, a file that sox reads back to the same samples.
TEST_P(AIFFWrites, FilesThatSoxReadsBack)
{
    const WriteCase& c = GetParam();
    TempFolder folder("aiff");
    const std::string path = folder.At(std::string(c.name) + ".aiff");
    const int frameBytes = c.channels * c.bits / 8;
    Bytes samples(static_cast<size_t>(c.frames * frameBytes));
    // A fixed seed gives the same samples in every run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (uint8_t& byte : samples) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        byte = static_cast<uint8_t>(seed >> 24);
    }
    {
        AIFFFile file(path.c_str(), kAudioFileModeCreate);
        ASSERT_EQ(file.InitCheck(), kAudioFileOk);
        const AudioFormat format{c.format, static_cast<int16_t>(c.channels),
                                 static_cast<int16_t>(c.bits), c.rate};
        // Init has to come first, as the format it receives decides how the frames are stored.
        ASSERT_EQ(file.Init(format, c.aifc), 0);
        // In three calls of uneven length.
        const int first = c.frames / 3;
        // The third call gets the remainder, so no frame is lost to integer division: 7 frames go
        // out as 2, 3 and 2. In 8-bit mono that leaves an odd five bytes after the second call,
        // and a pad byte put there would end up among the samples.
        const int second = c.frames / 2;
        ASSERT_EQ(file.WriteFrames(samples.data(), first), 0);
        ASSERT_EQ(file.WriteFrames(samples.data() + first * frameBytes, second), 0);
        ASSERT_EQ(file.WriteFrames(samples.data() + (first + second) * frameBytes,
                                   c.frames - first - second),
                  0);
    }
    EXPECT_EQ(SoxInfo(path, "-r"), c.rate);
    EXPECT_EQ(SoxInfo(path, "-c"), c.channels);
    EXPECT_EQ(SoxInfo(path, "-b"), c.bits);
    EXPECT_EQ(SoxInfo(path, "-s"), c.frames);

    // AIFF holds signed samples: unsigned ones arrive with their top bit
    // flipped.
    Bytes expected = samples;
    if (c.format == kAudioFormatUnsignedPCM) {
        // Starts at the most significant byte of the first little-endian sample and steps by whole
        // samples: bytes 1, 3, 5 for 16 bits, and each byte for 8 bits. The unsigned midpoint 0x80
        // thus becomes the signed 0x00.
        for (size_t i = c.bits / 8 - 1; i < expected.size(); i += c.bits / 8)
            expected[i] ^= 0x80;
    }
    EXPECT_EQ(SoxRaw(path, c.bits, "-L"), expected);

    // The file is exactly as long as "FORM" says, pad byte included.
    const Bytes bytes = ReadFile(path);
    ASSERT_GE(bytes.size(), 12u);
    // The stored size leaves out the first 8 bytes of the file, "FORM" and the size itself.
    EXPECT_EQ(bytes.size(), BigEndian32At(bytes, 4) + 8u);
    EXPECT_EQ(bytes.size() % 2, 0u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), c.aifc ? "AIFC" : "AIFF");

    AIFFFile reader(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(reader.InitCheck(), kAudioFileOk);
    // The file is read back as signed samples, so unsigned input is compared in its flipped form
    // here too.
    EXPECT_EQ(ReadAll(reader, frameBytes, 1000, NativeRead), expected);
}

// The odd 8-bit and 24-bit mono cases need a pad byte, as 7, 11 and 15 bytes of sound are odd
// lengths. The long case writes 40001 frames of 4 bytes, 160004 bytes in all.
INSTANTIATE_TEST_SUITE_P(
    Files, AIFFWrites,
    testing::Values(WriteCase{"pcm_8bit_mono_odd", kAudioFormatPCM, false, 1, 8, 8000, 7},
                    WriteCase{"pcm_16bit_stereo", kAudioFormatPCM, false, 2, 16, 44100, 1000},
                    WriteCase{"pcm_16bit_stereo_long", kAudioFormatPCM, false, 2, 16, 48000, 40001},
                    WriteCase{"pcm_24bit_mono_odd", kAudioFormatPCM, false, 1, 24, 96000, 5},
                    WriteCase{"pcm_24bit_stereo", kAudioFormatPCM, false, 2, 24, 44100, 100},
                    WriteCase{"pcm_32bit_mono", kAudioFormatPCM, false, 1, 32, 22050, 33},
                    WriteCase{"aifc_16bit_mono", kAudioFormatPCM, true, 1, 16, 11025, 9},
                    WriteCase{"unsigned_8bit_mono", kAudioFormatUnsignedPCM, true, 1, 8, 8000, 11}),
    CaseName<WriteCase>);

TEST(AIFFFile, WritesTheSmallestPlainAIFFByteForByte)
{
    TempFolder folder("aiff");
    const std::string path = folder.At("two.aiff");
    {
        AIFFFile file(path.c_str(), kAudioFileModeCreate);
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatPCM, 1, 16, 44100}, false), 0);
        // The first value shows a wrong byte order, since its two bytes differ, and the second a
        // wrong sign, since -2 must be stored as FF FE.
        const int16_t samples[2] = {0x0102, -2};
        ASSERT_EQ(file.WriteFrames(samples, 2), 0);
    }
    const Bytes expected = {'F',  'O',  'R',  'M',  0, 0, 0, 50, 'A', 'I', 'F', 'F',              //
                            'C',  'O',  'M',  'M',  0, 0, 0, 18, 0,   1,   0,   0,   0, 2, 0, 16, //
                            0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0,  0,   0,                          //
                            'S',  'S',  'N',  'D',  0, 0, 0, 12, 0,   0,   0,   0,   0, 0, 0, 0,
                            0x01, 0x02, 0xFF, 0xFE};
    // The sizes follow from the layout: "SSND" has 8 bytes of offset and block size and 4 of
    // samples, which is 12, and the form has 4 + 26 + 20 = 50.
    EXPECT_EQ(ReadFile(path), expected);
}

TEST(AIFFFile, WritesAIFCHeadersAndTexts)
{
    TempFolder folder("aiff");
    const std::string path = folder.At("texts.aifc");
    {
        AIFFFile file(path.c_str(), kAudioFileModeCreate);
        EXPECT_EQ(file.AddInfo(Tag("IART"), "Me"), kAudioFileError); // before Init
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatPCM, 1, 16, 8000}, true), 0);
        EXPECT_EQ(file.AddInfo(Tag("IART"), "Me"), 0);
        // There is no AIFF chunk for this tag here, so the text is refused and nothing takes its
        // place.
        EXPECT_EQ(file.AddInfo(Tag("ISFT"), "Vaxo"), kAudioFileError);
        EXPECT_EQ(file.AddInfo(Tag("INAM"), nullptr), kAudioFileError);
        EXPECT_EQ(file.AddInfo(Tag("INAM"), std::string(65534, 'x').c_str()), kAudioFileError);
        // The longest text that is accepted. With its terminating zero it takes 65534 bytes,
        // already an even number; one more character would need 65535, or 65536 once rounded up to
        // even as in the "AUTH" chunk below.
        EXPECT_EQ(file.AddInfo(Tag("INAM"), std::string(65533, 'x').c_str()), 0);
        const int16_t samples[3] = {1, 2, 3};
        ASSERT_EQ(file.WriteFrames(samples, 3), 0);
    }
    const Bytes bytes = ReadFile(path);
    EXPECT_EQ(bytes.size(), BigEndian32At(bytes, 4) + 8u);
    const size_t version = Find(bytes, "FVER");
    ASSERT_NE(version, std::string::npos);
    EXPECT_EQ(BigEndian32At(bytes, version + 4), 4u);
    EXPECT_EQ(BigEndian32At(bytes, version + 8), 0xA2805140u);
    const size_t common = Find(bytes, "COMM");
    ASSERT_NE(common, std::string::npos);
    // The 18 bytes of a plain "COMM" are followed by the compression type (4), a length byte (1),
    // the 14 letters of the name and a pad byte (1), which makes 38.
    EXPECT_EQ(BigEndian32At(bytes, common + 4), 38u);
    // The length of 20 is given because the last byte is a zero, which would otherwise be taken as
    // the end of the literal. 0x0E is the length of "not compressed".
    EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(common) + 26,
                          bytes.begin() + static_cast<long>(common) + 46),
              std::string("NONE\x0Enot compressed\0", 20));
    const size_t author = Find(bytes, "AUTH");
    ASSERT_NE(author, std::string::npos);
    // The stored size is 4 for a text of two letters: the terminating zero and the byte that makes
    // the length even are both counted as data.
    EXPECT_EQ(Bytes(bytes.begin() + static_cast<long>(author) + 4,
                    bytes.begin() + static_cast<long>(author) + 12),
              Bytes({0, 0, 0, 4, 'M', 'e', 0, 0}));

    EXPECT_EQ(SoxInfo(path, "-s"), 3);
    EXPECT_EQ(SoxRaw(path, 16, "-L"), Bytes({1, 0, 2, 0, 3, 0}));
    AIFFFile reader(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(reader.InitCheck(), kAudioFileOk);
    EXPECT_STREQ(reader.GetInfo(Tag("IART")), "Me");
    ASSERT_NE(reader.GetInfo(Tag("INAM")), nullptr);
    EXPECT_EQ(std::strlen(reader.GetInfo(Tag("INAM"))), 65533u);
}

TEST(AIFFFile, CompletesAFileWithoutFrames)
{
    TempFolder folder("aiff");
    const std::string path = folder.At("empty.aiff");
    {
        AIFFFile file(path.c_str(), kAudioFileModeCreate);
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatPCM, 2, 24, 48000}, false), 0);
        // Neither a null buffer nor a count of zero is accepted, and neither attempt may leave a
        // trace in the finished file.
        EXPECT_EQ(file.WriteFrames(nullptr, 1), kAudioFileError);
        const uint8_t sample[6] = {};
        EXPECT_EQ(file.WriteFrames(sample, 0), kAudioFileError);
    }
    // sox refuses AIFF files without samples, even its own, so the bytes
    // are checked by hand: an empty "SSND" with its offset and block size.
    const Bytes expected = {'F',  'O',  'R',  'M',  0, 0, 0, 46, 'A', 'I', 'F', 'F',              //
                            'C',  'O',  'M',  'M',  0, 0, 0, 18, 0,   2,   0,   0,   0, 0, 0, 24, //
                            0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0,  0,   0,                          //
                            'S',  'S',  'N',  'D',  0, 0, 0, 8,  0,   0,   0,   0,   0, 0, 0, 0};
    // The form size of 46 is the type (4), "COMM" with its header (26) and a "SSND" that has just
    // its header, offset and block size (16).
    EXPECT_EQ(ReadFile(path), expected);
}

TEST(AIFFFile, RefusesFormatsAndModesItCannotWrite)
{
    TempFolder folder("aiff");
    const std::string path = folder.At("refused.aiff");
    {
        AIFFFile file(path.c_str(), kAudioFileModeCreate);
        EXPECT_EQ(file.Init(AudioFormat{kAudioFormatFloat, 1, 32, 8000}, true),
                  kAudioFileUnsupportedFormat);
        // The form entry exists although Init failed, so its presence does not mean that frames
        // can be written; the write below still fails.
        EXPECT_NE(file.FORMEntry(), nullptr);
        const float sample = 0.5f;
        EXPECT_EQ(file.WriteFrames(&sample, 1), kAudioFileError);
    }
    {
        // Creating the file again at the same path must replace what the refused attempt left
        // there.
        AIFFFile file(path.c_str(), kAudioFileModeCreate);
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatPCM, 1, 16, 8000}, false), 0);
        const int16_t sample = 5;
        ASSERT_EQ(file.WriteFrames(&sample, 1), 0);
    }
    AIFFFile reader(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(reader.InitCheck(), kAudioFileOk);
    const int16_t sample = 5;
    EXPECT_EQ(reader.WriteFrames(&sample, 1), kAudioFileError);
    EXPECT_EQ(reader.Init(AudioFormat{kAudioFormatPCM, 1, 16, 8000}, false), 0); // rewrites COMM
    // Without a path there is no file to write to, so Init has to fail instead of recording the
    // format.
    AIFFFile closed(nullptr, kAudioFileModeCreate);
    EXPECT_EQ(closed.Init(AudioFormat{kAudioFormatPCM, 1, 16, 8000}, false), kAudioFileError);
}

TEST(AIFFFile, AppendsFramesToAnExistingFile)
{
    TempFolder folder("aiff");
    const std::string path = folder.At("append.aiff");
    {
        AIFFFile file(path.c_str(), kAudioFileModeCreate);
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatPCM, 1, 8, 8000}, false), 0);
        ASSERT_EQ(file.AddInfo(Tag("INAM"), "Take"), 0);
        // Three 8-bit frames make an odd length, so the finished file has a pad byte behind them.
        // Frames appended later must take its place, not follow it.
        const int8_t samples[3] = {1, 2, 3};
        ASSERT_EQ(file.WriteFrames(samples, 3), 0);
    }
    {
        AIFFFile file(path.c_str(), kAudioFileModeReadWrite);
        ASSERT_EQ(file.InitCheck(), kAudioFileOk);
        const int8_t samples[2] = {-4, -5};
        ASSERT_EQ(file.WriteFrames(samples, 2), 0);
    }
    EXPECT_EQ(SoxInfo(path, "-s"), 5);
    // The five samples must be contiguous: a zero between 3 and 0xFC would be the old pad byte. -4
    // and -5 are 0xFC and 0xFB in two's complement.
    EXPECT_EQ(SoxRaw(path, 8, "-L"), Bytes({1, 2, 3, 0xFC, 0xFB}));
    AIFFFile reader(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(reader.InitCheck(), kAudioFileOk);
    // The text was added before the frames and must still be found after the sound has grown.
    EXPECT_STREQ(reader.GetInfo(Tag("INAM")), "Take");
}

// --- Hostile files ---------------------------------------------------------------------------

struct HostileCase {
    // The stem of the file that the fixture script writes for this case, so the two must agree.
    const char* name;
    // The status expected from InitCheck, for AIFFFile and for the facade alike.
    int status;
};

// Everything a reader can be asked must stay within the file and end.
void ExerciseReader(AIFFFile& file, size_t fileSize)
{
    // Called for refused files as well, so the format may be null. Where there is one, its rate
    // must not be negative even if the file was turned down for its rate.
    const AudioFormat* format = file.Format();
    if (format != nullptr) {
        EXPECT_GE(format->rate, 0);
    }
    (void)file.GetFrameCount();
    // Eight indexes go past the end of the list in files with fewer texts, where the lookup must
    // simply come back.
    for (int i = 0; i < 8; i++)
        (void)file.GetInfoAt(i);
    (void)file.GetInfo(Tag("INAM"));
    (void)file.FindOffsetForFrame(3);
    // The 16-bit reader turns each stored 8-bit sample into two bytes, so sound as long as the
    // file could need twice the file size. The extra 64 bytes keep the buffer from being empty for
    // an empty file.
    Bytes buffer(fileSize * 2 + 64);
    const int64_t most = static_cast<int64_t>(fileSize);
    for (int reader = 0; reader < 3; reader++) {
        // Seeking to the start must work even on a file that was refused. The ASSERT leaves only
        // this function; the calling test goes on with its next file.
        ASSERT_EQ(file.SeekToFrame(0), 0);
        // Asks for as many frames as the file has bytes. A frame takes at least one byte, so this
        // is never less than what is stored.
        int64_t frames = most;
        int status;
        if (reader == 0)
            status = file.ReadFrames(buffer.data(), &frames);
        else if (reader == 1)
            status = file.ReadFramesNative(buffer.data(), &frames);
        else
            status = file.ReadFrames_s16(reinterpret_cast<int16_t*>(buffer.data()), &frames);
        if (status == 0) {
            ASSERT_NE(format, nullptr);
            // Measured in the frame size of the format, not in what the 16-bit reader puts out, so
            // the limit is the same for all three readers.
            EXPECT_LE(frames * format->FrameSize(), most);
        } else {
            EXPECT_EQ(frames, 0);
        }
    }
}

TEST(AIFFHostile, EachDamagedHeaderFailsClearly)
{
    // The statuses fall into three groups: not recognized when there is no AIFF or AIFC form at
    // all, damaged when sizes or counts contradict each other or the nesting and number of chunks
    // go too far, and unsupported when the structure holds but the channels, bits, rate or
    // compression cannot be used.
    const HostileCase cases[] = {
        {"empty", kAudioFileNotRecognized},
        {"form_only_id", kAudioFileNotRecognized},
        {"form_no_type", kAudioFileNotRecognized},
        {"riff_not_form", kAudioFileNotRecognized},
        {"form_other_type", kAudioFileNotRecognized},
        {"comm_size_10", kAudioFileDamaged},
        {"comm_size_0", kAudioFileDamaged},
        {"aifc_comm_size_18", kAudioFileDamaged},
        {"aifc_comm_size_20", kAudioFileDamaged},
        {"comm_size_past_end", kAudioFileDamaged},
        {"comm_size_ffffffff", kAudioFileDamaged},
        {"ssnd_size_past_end", kAudioFileDamaged},
        {"ssnd_size_ffffffff", kAudioFileDamaged},
        {"ssnd_size_4", kAudioFileDamaged},
        {"form_size_ffffffff", kAudioFileDamaged},
        {"form_size_past_end", kAudioFileDamaged},
        {"junk_size_ffffffff", kAudioFileDamaged},
        {"anno_size_past_end", kAudioFileDamaged},
        {"channels_negative", kAudioFileUnsupportedFormat},
        {"channels_most_negative", kAudioFileUnsupportedFormat},
        {"channels_zero", kAudioFileUnsupportedFormat},
        {"bits_negative", kAudioFileUnsupportedFormat},
        {"bits_zero", kAudioFileUnsupportedFormat},
        {"bits_40", kAudioFileUnsupportedFormat},
        {"rate_inf", kAudioFileUnsupportedFormat},
        {"rate_pseudo_inf", kAudioFileUnsupportedFormat},
        {"rate_negative_inf", kAudioFileUnsupportedFormat},
        {"rate_nan", kAudioFileUnsupportedFormat},
        {"rate_zero", kAudioFileUnsupportedFormat},
        {"rate_negative", kAudioFileUnsupportedFormat},
        {"rate_below_one", kAudioFileUnsupportedFormat},
        {"rate_above_int32", kAudioFileUnsupportedFormat},
        {"frames_ffffffff", kAudioFileDamaged},
        {"frames_ffffffff_stereo_32bit", kAudioFileDamaged},
        {"frames_more_than_stored", kAudioFileDamaged},
        {"frames_without_sound", kAudioFileDamaged},
        {"ssnd_offset_past_chunk", kAudioFileDamaged},
        {"aifc_fl32", kAudioFileUnsupportedFormat},
        {"aifc_ima4", kAudioFileUnsupportedFormat},
        {"aifc_ulaw", kAudioFileUnsupportedFormat},
        {"aifc_fl64", kAudioFileUnsupportedFormat},
        {"nested_lists_100000", kAudioFileDamaged},
        {"tiny_chunks_100000", kAudioFileDamaged},
    };
    TempFolder folder("aiff");
    ASSERT_EQ(Shell("python3 " + Quote(FixtureScript()) + " hostile " + Quote(folder.Path())), 0)
        << "python3 is needed (scripts/bootstrap.sh installs it)";
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.At(std::string(c.name) + ".aiff");
        const Bytes bytes = ReadFile(path);
        // ReadFile returns nothing for a missing file, so this catches a name that the script did
        // not write. Just one case is meant to be empty.
        ASSERT_TRUE(!bytes.empty() || std::string(c.name) == "empty");
        AIFFFile file(path.c_str(), kAudioFileModeRead);
        EXPECT_EQ(file.InitCheck(), c.status);
        ExerciseReader(file, bytes.size());
        SoundFile facade(path.c_str(), kSoundFileAIFF, kAudioFileModeRead);
        // The facade must pass the status on as it is, not replace it with a general error.
        EXPECT_EQ(facade.InitCheck(), c.status);
    }
}

// Every prefix of a valid file, and the file with each byte flipped, opens
// with some status and reads within bounds.
TEST(AIFFHostile, TruncatedAndFlippedFilesStayInBounds)
{
    TempFolder folder("aiff");
    const std::string source = folder.At("source.aifc");
    // Five stereo frames are only 20 bytes of sound, which keeps the file small enough to damage
    // every byte in turn.
    ASSERT_EQ(
        Shell("sox -R -r 8000 -c 2 -n -t aifc -b 16 " + Quote(source) + " synth 5s whitenoise"), 0);
    const Bytes valid = ReadFile(source);
    ASSERT_GT(valid.size(), 60u);
    const std::string path = folder.At("damaged.aifc");
    int opened = 0;
    // Stops one short of the full length, so each prefix lacks at least its last byte and none may
    // open without an error. The first one is an empty file.
    for (size_t length = 0; length < valid.size(); length++) {
        SCOPED_TRACE(length);
        WriteFile(path, Bytes(valid.begin(), valid.begin() + static_cast<long>(length)));
        AIFFFile file(path.c_str(), kAudioFileModeRead);
        EXPECT_NE(file.InitCheck(), kAudioFileOk);
        ExerciseReader(file, length);
    }
    for (size_t at = 0; at < valid.size(); at++) {
        // Three kinds of damage for each byte: the lowest bit changes a value by one, the top bit
        // changes a sign or makes a size huge, and 0xFF inverts the whole byte.
        for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
            SCOPED_TRACE(at);
            Bytes damaged = valid;
            damaged[at] ^= flip;
            WriteFile(path, damaged);
            AIFFFile file(path.c_str(), kAudioFileModeRead);
            const int status = file.InitCheck();
            // A flipped byte may still leave a valid file, so success is allowed, but a failure
            // must have one of the three statuses for bad content.
            EXPECT_TRUE(status == 0 || status == kAudioFileNotRecognized ||
                        status == kAudioFileUnsupportedFormat || status == kAudioFileDamaged)
                << status;
            opened += status == 0;
            ExerciseReader(file, damaged.size());
        }
    }
    // Guards the loop itself: if no damaged file opened, the reads above would never have got as
    // far as delivering samples.
    EXPECT_GT(opened, 0); // flips in the samples leave the file readable
}

} // namespace
