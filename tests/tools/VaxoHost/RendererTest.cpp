/*
 * Checks both ends of offline rendering: the sink that writes a WAV file and the limits Render
 * enforces before it produces anything. A WAVSink goes through Open, any number of Writes and then
 * Commit; the file appears under its name at Commit, and a sink destroyed before that leaves
 * nothing behind. Render is given an instance that was never set up, so each call here must fail,
 * first for its settings and at last for the instance.
 */
#include "tools/VaxoHost/Renderer.h"

#include "tests/support/TempFolder.h"
#include "tools/VaxoHost/HostApplication.h"
#include "tools/VaxoHost/PluginInstance.h"
#include "tools/VaxoHost/PluginModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using test_support::TempFolder;

namespace
{

uint32_t Little32(const std::vector<uint8_t>& bytes, size_t at)
{
    // The caller must make sure that four bytes are there. The top byte is widened before the
    // shift, since as an int a value of 0x80 or more would run into the sign bit.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (uint32_t{bytes[at + 3]} << 24);
}

} // namespace

TEST(RendererTest, WAVSinkWritesInterleavedFloatsUnderItsNameOnlyOnCommit)
{
    TempFolder folder("renderer");
    const std::string path = folder.At("out.wav");
    WAVSink sink;
    std::string error;
    ASSERT_EQ(sink.Open(path, 44100.0, error), 0) << error;
    const float left[3] = {0.5f, -1.0f, 0.25f};
    const float right[3] = {-0.5f, 1.0f, 0.0f};
    ASSERT_EQ(sink.Write(left, right, 3), 0);
    // A second block must follow the first, so the file should hold 3 + 1 frames, eight samples
    // with left before right.
    ASSERT_EQ(sink.Write(left, right, 1), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(sink.Commit(error), 0) << error;

    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The least a WAV file can take: 12 bytes of RIFF header, 8 + 16 for the format chunk and 8
    // for the head of the data chunk.
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WAVE");
    // The "fmt " and "data" chunks, found by walking the chunk list.
    size_t at = 12;
    std::vector<float> samples;
    while (at + 8 <= bytes.size()) {
        const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        const uint32_t size = Little32(bytes, at + 4);
        if (id == "fmt ") {
            EXPECT_EQ(bytes[at + 8] | (bytes[at + 9] << 8), 3);    // IEEE float
            EXPECT_EQ(bytes[at + 10] | (bytes[at + 11] << 8), 2);  // channels
            EXPECT_EQ(Little32(bytes, at + 12), 44100u);
            EXPECT_EQ(bytes[at + 22] | (bytes[at + 23] << 8), 32); // bits
        } else if (id == "data") {
            // Checked before the copy, which trusts the size the file states.
            ASSERT_LE(at + 8 + size, bytes.size());
            samples.resize(size / 4);
            std::memcpy(samples.data(), bytes.data() + at + 8, size);
        }
        // RIFF pads a chunk of odd size with one byte that its size does not count.
        at += 8 + size + (size & 1);
    }
    EXPECT_EQ(samples, (std::vector<float>{0.5f, -0.5f, -1.0f, 1.0f, 0.25f, 0.0f, 0.5f, -0.5f}));
    // Only the file itself is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(RendererTest, WAVSinkLeavesNothingWhenItCannotWriteOrIsNotCommitted)
{
    TempFolder folder("renderer");
    std::string error;
    {
        WAVSink sink;
        EXPECT_NE(sink.Open(folder.At("missing/out.wav"), 48000.0, error), 0);
        EXPECT_FALSE(error.empty());
        const float sample = 0.0f;
        // After a failed Open the sink must refuse the later calls too.
        EXPECT_NE(sink.Write(&sample, &sample, 1), 0);
        EXPECT_NE(sink.Commit(error), 0);
    }
    {
        WAVSink sink;
        ASSERT_EQ(sink.Open(folder.At("abandoned.wav"), 48000.0, error), 0) << error;
    }
    // Covers both sinks, and any temporary file as well as the final names.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(RendererTest, RefusesBadSettingsAndRendersTooLongForAWAVFile)
{
    HostComponentHandler handler;
    PluginModule module(HostApplication::Shared());
    PluginInstance instance(module, HostApplication::Shared(), handler);
    // Accepts all samples, so a failure of Render cannot come from the sink.
    class NullSink final : public RenderSink
    {
    public:
        int Write(const float*, const float*, int) override { return 0; }
    } sink;
    RenderReport report;
    std::string error;
    Timeline timeline;

    RenderSettings settings;
    // The plus turns each lambda into a plain function pointer; without it the list would mix
    // different types and not compile.
    for (auto change : {+[](RenderSettings& s) { s.sampleRate = 7999.0; },
                        +[](RenderSettings& s) { s.sampleRate = 1e300; },
                        +[](RenderSettings& s) { s.blockFrames = 0; },
                        +[](RenderSettings& s) { s.blockFrames = kMaxBlockFrames + 1; },
                        +[](RenderSettings& s) { s.tempo = 0.0; },
                        +[](RenderSettings& s) { s.tailSeconds = -1.0; },
                        +[](RenderSettings& s) { s.lengthSeconds = 3601.0; }}) {
        // Fresh defaults each time, so that one bad value alone causes the refusal.
        RenderSettings bad;
        change(bad);
        error.clear();
        EXPECT_NE(Render(instance, timeline, bad, sink, report, error), 0);
        EXPECT_FALSE(error.empty());
    }

    // An hour at 384 kHz is more than a 4 GiB file holds.
    settings.sampleRate = kMaxSampleRate;
    settings.lengthSeconds = 3600.0;
    // 384000 x 3600 is 1382400000 frames, and at 8 bytes a frame (two floats) that is about 11 GB.
    EXPECT_GT(RenderFrames(timeline, settings), kMaxRenderFrames);
    EXPECT_NE(Render(instance, timeline, settings, sink, report, error), 0);
    EXPECT_NE(error.find("longer"), std::string::npos) << error;
    EXPECT_EQ(report.frames, 0);

    // Within the limits, an instance that is not set up is refused.
    settings.lengthSeconds = 1.0;
    // One second at 384000 frames a second: the set length alone decides the count. These settings
    // are valid, so the refusal below is due to the instance.
    EXPECT_EQ(RenderFrames(timeline, settings), 384000);
    EXPECT_NE(Render(instance, timeline, settings, sink, report, error), 0);
}
