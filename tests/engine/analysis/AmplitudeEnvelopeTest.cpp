#include "engine/analysis/AmplitudeEnvelope.h"

#include "engine/audiofile/FileBuffer.h"
#include "framework/ApplicationKit/TData.h"
#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using test_support::CaseNamer;
using test_support::LoadSoxSynth;
using test_support::TempFolder;

namespace
{

std::vector<float> Levels(const TArray<float>& envelope)
{
    return std::vector<float>(envelope.begin(), envelope.end());
}

TArray<float> Envelope(const std::vector<float>& levels)
{
    TArray<float> envelope;
    for (float level : levels)
        envelope.AddItem(level);
    return envelope;
}

// --- Envelopes of sox signals ------------------------------------------------------

TEST(AmplitudeEnvelopeFromFile, SteadySineGivesLevelsOfOne)
{
    VAXO_REQUIRE_SOX();
    TempFolder folder("envelope");
    FileBuffer file;
    ASSERT_TRUE(LoadSoxSynth(file, folder, "sine", 44100, 44100, "sine 441 vol 0.5"));

    // 10 ms at 44.1 kHz: 441 samples (4.41 cycles) per level.
    TArray<float> envelope;
    ConvertFileToEnvelope(file, envelope, 0, 10.0f, 1, 0, 0);
    ASSERT_EQ(envelope.CountItems(), 101);
    EXPECT_EQ(envelope[0], 0.0f);
    for (int i = 1; i < 101; i++)
        ASSERT_NEAR(envelope[i], 1.0f, 1e-3f) << i;

    ConvertFileToEnvelope(file, envelope, 0, 10.0f, 0, 22050, 0);
    EXPECT_EQ(envelope.CountItems(), 50);
    EXPECT_NEAR(envelope[0], 1.0f, 1e-3f);
}

struct FadeCase {
    const char* name;
    const char* effects;
    float stepMs;
    // Expected level of step i of `steps`, from the fade's shape.
    float (*level)(int i, int steps);
    int steps;
};

class AmplitudeEnvelopeFadeTest : public ::testing::TestWithParam<FadeCase>
{
};

// One second at 44.1 kHz with sox's linear fades; a step's level is the
// fade's level at the louder end of the step.
TEST_P(AmplitudeEnvelopeFadeTest, FollowsTheFade)
{
    VAXO_REQUIRE_SOX();
    const FadeCase& c = GetParam();
    TempFolder folder("envelope");
    FileBuffer file;
    ASSERT_TRUE(LoadSoxSynth(file, folder, "fade", 44100, 44100, c.effects));

    TArray<float> envelope;
    ConvertFileToEnvelope(file, envelope, 0, c.stepMs, 0, 0, 0);
    ASSERT_EQ(envelope.CountItems(), c.steps);
    float largest = 0.0f;
    for (int i = 0; i < c.steps; i++) {
        largest = std::max(largest, envelope[i]);
        ASSERT_NEAR(envelope[i], c.level(i, c.steps), 0.02f) << i;
    }
    EXPECT_EQ(largest, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Fades, AmplitudeEnvelopeFadeTest,
    ::testing::Values(
        FadeCase{"FadeOut", "sine 441 fade t 0 1 1", 10.0f,
                 [](int i, int steps) { return 1.0f - float(i) / float(steps); }, 100},
        FadeCase{"FadeIn", "sine 441 fade t 1", 20.0f,
                 [](int i, int steps) { return float(i + 1) / float(steps); }, 50},
        // Half a second of fade, then silence: the silent levels at the end
        // are dropped.
        FadeCase{"FadeOutThenSilence", "sine 441 fade t 0 0.5 0.5 pad 0 22050s", 10.0f,
                 [](int i, int steps) { return 1.0f - float(i) / float(steps); }, 50}),
    CaseNamer());

// --- Edge cases -------------------------------------------------------------------

class AmplitudeEnvelopeEdgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VAXO_REQUIRE_SOX();
        // 100 frames at 1 kHz: a 1 ms step is one frame.
        ASSERT_TRUE(LoadSoxSynth(fTone, fFolder, "tone", 1000, 100, "sine 100"));
        ASSERT_TRUE(LoadSoxSynth(fSilence, fFolder, "silence", 1000, 100, "sine 100 vol 0"));
    }

    TempFolder fFolder{"envelope"};
    FileBuffer fTone;
    FileBuffer fSilence;
};

TEST_F(AmplitudeEnvelopeEdgeTest, StepsAreAtLeastOneSampleAndAtMostTheChannel)
{
    struct Case {
        const char* name;
        float stepMs;
        int levels;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{"one sample", 1.0f, 100}, Case{"below one sample", 0.2f, 100},
                          Case{"zero", 0.0f, 100}, Case{"negative", -5.0f, 100},
                          Case{"not a number", nan, 100}, Case{"huge", 1e30f, 1},
                          Case{"infinite", std::numeric_limits<float>::infinity(), 1},
                          Case{"just short of the channel", 99.0f, 2}}) {
        TArray<float> envelope;
        ConvertFileToEnvelope(fTone, envelope, 0, c.stepMs, 0, 0, 0);
        // A 100 Hz sine at 1 kHz has zero crossings at every 5th frame;
        // trailing levels below 0.0001 go.
        EXPECT_LE(envelope.CountItems(), c.levels) << c.name;
        EXPECT_GE(envelope.CountItems(), c.levels - 1) << c.name;
        for (float level : envelope)
            ASSERT_TRUE(level >= 0.0f && level <= 1.0f) << c.name;
    }
}

TEST_F(AmplitudeEnvelopeEdgeTest, NothingToFollowGivesAnEmptyEnvelope)
{
    struct Case {
        const char* name;
        const FileBuffer* file;
        int channel;
        int startWithZero;
        int firstSample;
    };
    const FileBuffer none;
    for (const Case& c : {Case{"channel = count", &fTone, 1, 1, 0},
                          Case{"no channels", &none, 0, 1, 0},
                          Case{"silent channel", &fSilence, 0, 0, 0},
                          Case{"silent channel with leading zero", &fSilence, 0, 1, 0},
                          Case{"first sample past the end", &fTone, 0, 0, 100},
                          Case{"past the end with leading zero", &fTone, 0, 1, 500}}) {
        TArray<float> envelope = Envelope({0.5f, 0.25f});
        ConvertFileToEnvelope(*c.file, envelope, c.channel, 10.0f, c.startWithZero,
                              c.firstSample, 0);
        EXPECT_EQ(envelope.CountItems(), 0) << c.name;
    }

    // A negative channel reads channel 0 and a negative first sample the
    // first frame.
    TArray<float> first;
    TArray<float> clamped;
    ConvertFileToEnvelope(fTone, first, 0, 10.0f, 0, 0, 0);
    ConvertFileToEnvelope(fTone, clamped, -3, 10.0f, 0, -40, 0);
    EXPECT_EQ(Levels(first), Levels(clamped));
    EXPECT_EQ(first.CountItems(), 10);
}

// --- Smoothing and downscaling ------------------------------------------------------

struct SmoothCase {
    const char* name;
    std::vector<float> levels;
    std::vector<float> smoothed;
};

class SmoothEnvelopeTest : public ::testing::TestWithParam<SmoothCase>
{
};

TEST_P(SmoothEnvelopeTest, AveragesThreeLevelsAndNormalises)
{
    const SmoothCase& c = GetParam();
    TArray<float> envelope = Envelope(c.levels);
    SmoothEnvelope(envelope);
    ASSERT_EQ(envelope.CountItems(), int(c.smoothed.size()));
    for (int i = 0; i < envelope.CountItems(); i++)
        EXPECT_NEAR(envelope[i], c.smoothed[i], 1e-6f) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Levels, SmoothEnvelopeTest,
    ::testing::Values(SmoothCase{"Peak", {0, 1, 0}, {0, 1, 0}},
                      SmoothCase{"Valley", {1, 0, 0, 1}, {1, 0.333f, 0.333f, 1}},
                      SmoothCase{"Ramp", {0, 0.5f, 1}, {0, 0.4995f, 1}},
                      SmoothCase{"Single", {0.5f}, {1}},
                      SmoothCase{"AllZero", {0, 0, 0}, {0, 0, 0}}, SmoothCase{"Empty", {}, {}}),
    CaseNamer());

TEST(DownscaleEnvelope, KeepsEveryOtherLevelAndDoublesTheStep)
{
    TArray<float> envelope = Envelope({0, 1, 0, 1, 0});
    TData<float> step(10.0f);
    DownscaleEnvelope(envelope, step);
    // Smoothed: 0, 0.333, 0.667, 0.333, 0 -> normalised 0, 0.5, 1, 0.5, 0.
    ASSERT_EQ(envelope.CountItems(), 3);
    EXPECT_NEAR(envelope[0], 0.0f, 1e-6f);
    EXPECT_NEAR(envelope[1], 1.0f, 1e-6f);
    EXPECT_NEAR(envelope[2], 0.0f, 1e-6f);
    EXPECT_EQ(step.Value(), 20.0f);

    TArray<float> empty;
    DownscaleEnvelope(empty, step);
    EXPECT_EQ(empty.CountItems(), 0);
    EXPECT_EQ(step.Value(), 40.0f);
}

} // namespace
