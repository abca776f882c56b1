/*
 * Checks how the samples of an audio channel become an envelope, one level per time step scaled so
 * that the loudest is 1, and how an envelope is smoothed and halved. Signals come from sox or from
 * WAV bytes built here, are imported into a FileBuffer and go through ConvertFileToEnvelope, whose
 * levels are compared with values derived from the signal's shape. The smoothing and halving tests
 * need no audio and start from levels written out in the test. Steps that are tiny, huge or not a
 * number and header rates at the limits of int get cases of their own, as do inputs that must
 * leave the envelope empty.
 */
#include "engine/analysis/AmplitudeEnvelope.h"

#include "engine/audiofile/FileBuffer.h"
#include "framework/ApplicationKit/TData.h"
#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/engine/audiofile/ByteBuilder.h"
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

// Copies the levels into a std::vector, so that two envelopes can be compared whole with
// EXPECT_EQ.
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
    // The 1 after the step length asks for a leading zero: 44100 / 441 = 100 levels and the zero
    // make 101.
    ConvertFileToEnvelope(file, envelope, 0, 10.0f, 1, 0, 0);
    ASSERT_EQ(envelope.CountItems(), 101);
    EXPECT_EQ(envelope[0], 0.0f);
    // The sine peaks at 0.5, yet its levels are 1, because they are relative to the loudest one.
    for (int i = 1; i < 101; i++)
        ASSERT_NEAR(envelope[i], 1.0f, 1e-3f) << i;

    // The array still holds the 101 levels from above, which the call must replace. Starting at
    // frame 22050 leaves 22050 / 441 = 50 steps, and without the leading zero the first level is
    // already 1.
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
    // Levels expected once trailing silence is dropped, which is also the number of steps the fade
    // itself lasts.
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
        // The crest nearest the loud end of a step can lie up to half a cycle (50 samples) inside
        // it, so the level only comes close to the fade's value there.
        ASSERT_NEAR(envelope[i], c.level(i, c.steps), 0.02f) << i;
    }
    // Compared without a tolerance: scaling must bring the loudest level to exactly 1.
    EXPECT_EQ(largest, 1.0f);
}

// A fade-out is loudest where a step starts, so its levels run from 1 down to 0.01 (i = 99 of
// 100). A fade-in is loudest where a step ends, hence i + 1: from 0.02 up to 1 in 50 steps. In the
// last case 22050 frames of fade give 50 levels, and the 50 steps of padding after them must not
// be counted.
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
        // As long as the tone but silent, which separates a channel without signal from one
        // without frames.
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
    // At 1 kHz a step of 0.2 ms would be 0.2 frames and is raised to one, as are zero, negative
    // and NaN steps. A step of 1e30 ms does not fit an int and is held to the 100 frames of the
    // channel, giving one level. With 99 ms the first step takes 99 frames and the second the one
    // left over.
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
        // A NaN level fails here as well, since comparisons with NaN are false.
        for (float level : envelope)
            ASSERT_TRUE(level >= 0.0f && level <= 1.0f) << c.name;
    }
}

} // namespace

namespace amplitude_envelope_test
{

// A 16-bit mono PCM WAV image of `frames` frames of a square wave of full
// scale, its header stating `rate`.
std::vector<uint8_t> SquareWAV(uint32_t rate, int frames)
{
    test_support::ByteBuilder data;
    // 0x7FFF and 0x8001 are 32767 and -32767, equal in size, so a step of a single frame reaches
    // full level on either half of the wave. With 0x8000 (-32768) the positive frames would fall
    // about 0.00003 short of 1, outside the test's tolerance.
    for (int i = 0; i < frames; i++)
        data.U16(i % 2 == 0 ? 0x7FFF : 0x8001);
    test_support::ByteBuilder file;
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the fmt chunk with its
    // header, 8 of the data chunk's header and the samples. For 40 frames that is 36 + 80 = 116.
    file.Text("RIFF").U32(uint32_t(4 + 24 + 8 + data.Size())).Text("WAVE");
    // The byte rate is the rate times 2 bytes a frame. It wraps in 32 bits for rates above
    // 2147483647, which is well defined for unsigned values.
    file.Text("fmt ").U32(16).U16(1).U16(1).U32(rate).U32(rate * 2u).U16(2).U16(16);
    file.Text("data").U32(uint32_t(data.Size())).Append(data.Bytes());
    return file.Bytes();
}

// Rates a header may state: a step below one frame (the file's rate too
// low for the resolution) counts one frame, and a rate near the largest
// int neither overflows nor gives more than one step.
TEST(AmplitudeEnvelopeRates, EveryRateGivesWholeStepsWithinTheChannel)
{
    struct Case {
        const char* name;
        uint32_t rate;
        float stepMs;
        int levels;
    };
    TempFolder folder("envelope-rates");
    // 100 Hz at 4 ms is 0.4 frames, raised to one, so 40 frames give 40 levels; 1 kHz at 10 ms is
    // 10 frames, so 4. The largest int at 4 ms is over 8 million frames a step, held to the 40
    // there are.
    for (const Case& c : {Case{"100 Hz at 4 ms: one frame a step", 100, 4.0f, 40},
                          Case{"1 Hz at 100 ms", 1, 100.0f, 40},
                          Case{"250 Hz at 4 ms: exactly one frame", 250, 4.0f, 40},
                          Case{"1 kHz at 10 ms", 1000, 10.0f, 4},
                          Case{"largest int", 2147483647u, 4.0f, 1},
                          Case{"past the largest int", 4000000000u, 4.0f, 1},
                          Case{"no rate", 0, 4.0f, 0}}) {
        const std::string path = folder.At("square.wav");
        ASSERT_TRUE(test_support::WriteFileBytes(path, SquareWAV(c.rate, 40))) << c.name;
        FileBuffer file;
        if (file.ImportAudioFile(PString(path.c_str())) != 0) {
            // A reader may refuse a rate it cannot hold; nothing to convert.
            EXPECT_TRUE(c.rate == 0 || c.rate > 2147483647u) << c.name;
            continue;
        }
        TArray<float> envelope;
        ConvertFileToEnvelope(file, envelope, 0, c.stepMs, 0, 0, 0);
        EXPECT_EQ(envelope.CountItems(), c.levels) << c.name;
        for (float level : envelope)
            EXPECT_NEAR(level, 1.0f, 1e-6f) << c.name;
    }
}

} // namespace amplitude_envelope_test

namespace
{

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
    // The tone is mono with frames 0 to 99, so channel 1 and first sample 100 are the first values
    // past the end. Asking for a leading zero must not leave a lone zero where no level follows
    // it.
    for (const Case& c : {Case{"channel = count", &fTone, 1, 1, 0},
                          Case{"no channels", &none, 0, 1, 0},
                          Case{"silent channel", &fSilence, 0, 0, 0},
                          Case{"silent channel with leading zero", &fSilence, 0, 1, 0},
                          Case{"first sample past the end", &fTone, 0, 0, 100},
                          Case{"past the end with leading zero", &fTone, 0, 1, 500}}) {
        // Filled beforehand, so that a call which returns early without clearing the array is
        // noticed.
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

// The first and last levels are not averaged, and the factor is 0.333 rather than a third: the
// middle of Ramp is 1.5 x 0.333 = 0.4995. In Peak the middle falls to 0.333 and scaling brings it
// back to 1. AllZero has no largest level to divide by and must stay zero.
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
    EXPECT_TRUE(DownscaleEnvelope(envelope, step));
    // Smoothed: 0, 0.333, 0.667, 0.333, 0 -> normalised 0, 0.5, 1, 0.5, 0.
    ASSERT_EQ(envelope.CountItems(), 3);
    // Levels 0, 2 and 4 are kept. Without smoothing first they would all be 0 and both peaks, at 1
    // and 3, would be lost.
    EXPECT_NEAR(envelope[0], 0.0f, 1e-6f);
    EXPECT_NEAR(envelope[1], 1.0f, 1e-6f);
    EXPECT_NEAR(envelope[2], 0.0f, 1e-6f);
    EXPECT_EQ(step.Value(), 20.0f);

    // With no levels to halve the call still succeeds and doubles the step, from 20 to 40.
    TArray<float> empty;
    EXPECT_TRUE(DownscaleEnvelope(empty, step));
    EXPECT_EQ(empty.CountItems(), 0);
    EXPECT_EQ(step.Value(), 40.0f);
}

// The module's sample length is held to 4..100 ms: a doubling that would
// leave that range changes neither the levels nor the length.
TEST(DownscaleEnvelope, NeverDoublesPastTheItemsMaximum)
{
    struct Case {
        const char* name;
        float length;
        bool done;
    };
    // The doubled length decides: 50 becomes 100 and is allowed, 51 would become 102 and is
    // refused.
    for (const Case& c : {Case{"doubles to the maximum", 50.0f, true},
                          Case{"from the minimum", 4.0f, true},
                          Case{"just past the maximum", 51.0f, false},
                          Case{"at the maximum", 100.0f, false},
                          Case{"far past it", 400.0f, false},
                          Case{"not a number", std::numeric_limits<float>::quiet_NaN(), false}}) {
        TData<float> step(10.0f, 4.0f, 100.0f, 1.0f, 1.0f);
        step.Set(c.length);
        // Read back rather than taken from the case, because the item may hold a value to its
        // range when it is set.
        const float before = step.Value();
        TArray<float> envelope = Envelope({0, 1, 0, 1, 0});
        EXPECT_EQ(DownscaleEnvelope(envelope, step), c.done) << c.name;
        if (c.done) {
            EXPECT_EQ(step.Value(), before * 2.0f) << c.name;
            EXPECT_EQ(envelope.CountItems(), 3) << c.name;
        } else {
            // A refusal must come before the smoothing too, which would have turned these levels
            // into 0, 0.5, 1, 0.5, 0.
            EXPECT_EQ(Levels(envelope), std::vector<float>({0, 1, 0, 1, 0})) << c.name;
            EXPECT_TRUE(step.Value() == before || (std::isnan(before) && std::isnan(step.Value())))
                << c.name;
        }
    }
}

} // namespace
