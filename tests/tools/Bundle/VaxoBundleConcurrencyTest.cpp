// The built bundle driven as a DAW drives it from two threads: the instance
// is made and set up on the main thread, blocks are processed on an audio
// thread, and the main thread reads parameters and saves the state while
// they run.

#include "tools/VaxoHost/HostSession.h"
#include "tools/VaxoHost/MemoryStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

using namespace vst3;

namespace
{

class LevelSink final : public RenderSink
{
public:
    int Write(const float* left, const float* right, int frames) override
    {
        for (int i = 0; i < frames; i++) {
            fPeak = std::max(fPeak, static_cast<double>(std::fabs(left[i])));
            if (left[i] != right[i])
                fUnequal++;
        }
        return 0;
    }

    double fPeak = 0.0;
    int fUnequal = 0;
};

} // namespace

TEST(VaxoBundleConcurrencyTest, ProcessesOnAnAudioThreadWhileTheMainThreadSavesState)
{
    HostSession session;
    std::string error;
    ASSERT_EQ(session.Open(VAXO_BUNDLE_PATH, error), 0) << error;
    RenderSettings settings;
    settings.blockFrames = 64;
    settings.tailSeconds = 0.2;
    Timeline timeline;
    ASSERT_EQ(timeline.AddNotes({{60, 0.0, 0.4, 100, 1}, {67, 0.1, 0.4, 100, 1}}, settings.sampleRate), 0);
    ASSERT_EQ(timeline.AddParameter(0.2, 0, 0.5, settings.sampleRate), 0);
    timeline.Sort();

    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(session.Instance().SetUp(settings.sampleRate, settings.blockFrames, kRealtime, error), 0)
            << error;
        LevelSink sink;
        RenderReport report;
        std::atomic<bool> done{false};
        int status = -1;
        std::string renderError;
        std::thread audio([&] {
            status = Render(session.Instance(), timeline, settings, sink, report, renderError);
            done = true;
        });
        int saves = 0;
        // At least one save, also when the render ends before this thread
        // first looks (a loaded machine may not run it until then).
        do {
            MemoryStream stream;
            EXPECT_EQ(session.Instance().GetState(stream), 0);
            EXPECT_FALSE(stream.Bytes().empty());
            const double gain = session.Instance().Controller()->getParamNormalized(0);
            EXPECT_TRUE(gain >= 0.0 && gain <= 1.0);
            saves++;
        } while (!done.load());
        audio.join();
        session.Instance().Stop();
        EXPECT_EQ(status, 0) << renderError;
        EXPECT_EQ(report.failedBlocks, 0);
        EXPECT_EQ(report.nonFiniteSamples, 0);
        EXPECT_GT(sink.fPeak, 0.01);
        EXPECT_LE(sink.fPeak, 1.0);
        EXPECT_EQ(sink.fUnequal, 0);
        EXPECT_GE(saves, 1);
    }
}
