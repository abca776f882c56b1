// The sound manager's benchmark sounds, its rendering test and its two
// benchmarks: the waveforms their Partial Editor holds (against the series
// written out here), the pitch and spectrum of what RunTest renders, the
// figure each benchmark reports, and the arguments they refuse.

#include "engine/modules/sources/SourcePartials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "tests/engine/modules/SourcePartialsSound.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using test_support::NoteHz;
using test_support::Spectrum;

using test_support::CaseName;

// The Partial Editor of the manager's only sound; null when there is none.
SourcePartials* BenchmarkSource(SoundManager& manager)
{
    if (manager.channels.CountItems() != 1)
        return nullptr;
    SoundChannel* channel = manager.channels.ItemAt(0);
    if (channel == nullptr || channel->sound == nullptr || channel->midi_channel != 0)
        return nullptr;
    Sound& sound = *channel->sound;
    if (sound.queues.CountItems() != 1 || sound.queues.ItemAt(0)->CountProcessors() != 1)
        return nullptr;
    return dynamic_cast<SourcePartials*>(sound.queues.ItemAt(0)->FirstProcessor());
}

// Signed amplitude of a partial in editing form: -a is a at half a cycle.
double Signed(Partials const& set, int i)
{
    return set.GetPhaseInternal(i) == 0.5f ? -set.GetAmplitude(i) : set.GetAmplitude(i);
}

struct WaveformCase {
    std::string name;
    int type;
    int count;
    std::vector<double> amplitudes; // of harmonics 1, 2, 3 ...
};

// Failures name the case instead of dumping its bytes.
void PrintTo(WaveformCase const& c, std::ostream* os)
{
    *os << c.name;
}

class BenchmarkSound : public testing::TestWithParam<WaveformCase>
{
};

TEST_P(BenchmarkSound, HoldsItsWaveformInOneSourceOf32Voices)
{
    WaveformCase const& c = GetParam();
    SoundManager manager;
    manager.CreatePresetWithAPartialSource();
    (void)manager.tuning.SetReferenceFrequency(415.0f);
    ASSERT_EQ(manager.SetupBenchmarkSound(c.type, c.count), 0);

    SourcePartials* source = BenchmarkSource(manager);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(manager.channels.ItemAt(0)->sound->MaximumPolyphony(), 32);
    EXPECT_EQ(manager.tuning.GetReferenceFrequency(), 440.0f) << "the tuning is reset";
    Partials const& set = source->partials;
    ASSERT_EQ(set.GetPartialCount(), static_cast<int>(c.amplitudes.size()));
    for (int i = 0; i < set.GetPartialCount(); i++) {
        EXPECT_EQ(set.GetFrequency(i), static_cast<float>(i + 1)) << i;
        EXPECT_NEAR(Signed(set, i), c.amplitudes[static_cast<size_t>(i)], 1e-6) << i;
    }
}

const WaveformCase kWaveforms[] = {
    {"Triangle",
     SoundManager::kBenchmarkTriangle,
     8,
     {1.0, 0.0, -1.0 / 9, 0.0, 1.0 / 25, 0.0, -1.0 / 49, 0.0}},
    {"Sine", SoundManager::kBenchmarkSine, 8, {1.0}},
    {"Square", SoundManager::kBenchmarkSquare, 6, {1.0, 0.0, 1.0 / 3, 0.0, 1.0 / 5, 0.0}},
    {"Sawtooth", SoundManager::kBenchmarkSawtooth, 5, {0.5, 0.25, 0.5 / 3, 0.125, 0.1}},
};

INSTANTIATE_TEST_SUITE_P(Types, BenchmarkSound, testing::ValuesIn(kWaveforms),
                         CaseName<WaveformCase>);

TEST(BenchmarkSoundSetup, AnotherTypeLeavesTheQueueEmptyAndBadCountsChangeNothing)
{
    SoundManager manager;
    ASSERT_EQ(manager.SetupBenchmarkSound(7, 10), 0);
    ASSERT_EQ(manager.channels.CountItems(), 1);
    Sound* sound = manager.channels.ItemAt(0)->sound;
    ASSERT_EQ(sound->queues.CountItems(), 1);
    EXPECT_EQ(sound->queues.ItemAt(0)->CountProcessors(), 0);

    for (int count : {0, -1, SoundManager::kMaxBenchmarkPartials + 1}) {
        EXPECT_EQ(manager.SetupBenchmarkSound(SoundManager::kBenchmarkTriangle, count), -1)
            << count;
        EXPECT_EQ(manager.channels.ItemAt(0)->sound, sound) << count;
    }
}

// --- RunTest ----------------------------------------------------------------------------

struct TestCase {
    std::string name;
    int type;
    double baseHz;
    std::vector<double> levels; // of harmonics 1, 2, 3 ... relative to the first; 0: silent
};

// Failures name the case instead of dumping its bytes.
void PrintTo(TestCase const& c, std::ostream* os)
{
    *os << c.name;
}

class RunTestRenders : public testing::TestWithParam<TestCase>
{
};

TEST_P(RunTestRenders, ItsWaveformAtItsPitch)
{
    TestCase const& c = GetParam();
    constexpr int kRate = 48000;
    constexpr int kSkipped = 2048;
    constexpr int kMeasured = 16384;
    SoundManager manager;
    std::vector<float> out(2 * (kSkipped + kMeasured), 7.0f);
    ASSERT_EQ(manager.RunTest(c.type, kRate, 300, out.data(), kSkipped + kMeasured), 0);

    // The left channel: every other float.
    const Spectrum spectrum(out.data() + 2 * kSkipped, kMeasured, 2, kRate);
    ASSERT_TRUE(spectrum.Valid());
    EXPECT_NEAR(spectrum.Frequency(c.baseHz), c.baseHz, spectrum.BinHz() / 4);
    const double first = spectrum.Level(c.baseHz);
    for (size_t k = 1; k < c.levels.size(); k++) {
        const double level = spectrum.Level(c.baseHz * static_cast<double>(k + 1)) / first;
        if (c.levels[k] == 0.0)
            EXPECT_LT(level, 1e-3) << "harmonic " << k + 1;
        else
            EXPECT_NEAR(level, c.levels[k], 0.02 * c.levels[k]) << "harmonic " << k + 1;
    }
}

const TestCase kTests[] = {
    {"SineAtA4", 0, 440.0, {1.0, 0.0}},
    {"SineAtA1", 1, NoteHz(33), {1.0, 0.0, 0.0}},
    {"SineAtA9", 2, NoteHz(117), {1.0}},
    {"Triangle", 3, 440.0, {1.0, 0.0, 1.0 / 9, 0.0, 1.0 / 25}},
    {"Square", 4, 440.0, {1.0, 0.0, 1.0 / 3, 0.0, 1.0 / 5}},
    {"Sawtooth", 5, 440.0, {1.0, 0.5, 1.0 / 3, 0.25, 0.2}},
    {"SquareOfFivePartials", 4005, 440.0, {1.0, 0.0, 1.0 / 3, 0.0, 0.0, 0.0, 0.0}},
};

INSTANTIATE_TEST_SUITE_P(Types, RunTestRenders, testing::ValuesIn(kTests), CaseName<TestCase>);

struct RefusedTest {
    std::string name;
    int type;
    int rate;
    int block;
    bool withOutput;
    int frames;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(RefusedTest const& c, std::ostream* os)
{
    *os << c.name;
}

class RunTestRefuses : public testing::TestWithParam<RefusedTest>
{
};

TEST_P(RunTestRefuses, WhatItCannotRenderAndLeavesSilence)
{
    RefusedTest const& c = GetParam();
    SoundManager manager;
    manager.CreatePresetWithAPartialSource();
    Sound* before = manager.channels.ItemAt(0)->sound;
    std::vector<float> out(64, 7.0f);
    EXPECT_EQ(
        manager.RunTest(c.type, c.rate, c.block, c.withOutput ? out.data() : nullptr, c.frames),
        -1);
    EXPECT_EQ(manager.channels.ItemAt(0)->sound, before) << "the sound stays";
    const int written = c.withOutput && c.frames > 0 ? 2 * c.frames : 0;
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(out[static_cast<size_t>(i)], i < written ? 0.0f : 7.0f) << i;
}

const RefusedTest kRefused[] = {
    {"TypeSix", 6, 48000, 64, true, 16},
    {"TypeFourThousand", 4000, 48000, 64, true, 16},
    {"NegativeType", -1, 48000, 64, true, 16},
    {"TooManyPartials", 4000 + SoundManager::kMaxBenchmarkPartials + 1, 48000, 64, true, 16},
    {"NoRate", 0, 0, 64, true, 16},
    {"NoBlock", 0, 48000, 0, true, 16},
    {"NegativeBlock", 0, 48000, -8, true, 16},
    {"NoOutput", 0, 48000, 64, false, 16},
    {"NoFrames", 0, 48000, 64, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Arguments, RunTestRefuses, testing::ValuesIn(kRefused),
                         CaseName<RefusedTest>);

// --- The benchmarks ---------------------------------------------------------------------------

TEST(SoundManagerBenchmark, TheSilentBenchmarkReturnsItsMicroseconds)
{
    SoundManager manager;
    EXPECT_GT(manager.RunBenchmarkSilent(400, 48000, 512, 24), 0);
    EXPECT_EQ(manager.CountActiveNotesHeld(), 1);
    SourcePartials* source = BenchmarkSource(manager);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->partials.GetPartialCount(), 400);

    for (auto const& [partials, rate, block, blocks] :
         {std::tuple{0, 48000, 512, 4}, std::tuple{100, 0, 512, 4}, std::tuple{100, 48000, 0, 4},
          std::tuple{100, 48000, 512, 0}, std::tuple{100, 48000, 512, -3},
          std::tuple{100, 48000, SoundManager::kMaxBenchmarkBlock + 1, 1}})
        EXPECT_EQ(manager.RunBenchmarkSilent(partials, rate, block, blocks), -1)
            << partials << " " << rate << " " << block << " " << blocks;
}

// One block: the interleaved renderer writes two floats per frame, which a
// buffer of block x blocks floats would not hold.
TEST(SoundManagerBenchmark, TheBenchmarkPrintsWhatItRenderedAndHowLongItTook)
{
    SoundManager manager;
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager.RunBenchmark(100, 48000, 480, 1), 0);
    EXPECT_EQ(manager.RunBenchmark(100, 0, 480, 1), -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    // "RunBenchmark took <digits> usec - rendered ...", nothing else.
    const std::string head = "RunBenchmark took ";
    const std::string tail = " usec - rendered 0.010 sec  (100 partials, sampling_rate=48000  "
                             "buffer size=480  num_buffers=1)\n";
    ASSERT_GT(printed.size(), head.size() + tail.size()) << printed;
    const std::string digits = printed.substr(head.size(), printed.size() - head.size() - tail.size());
    EXPECT_TRUE(printed.starts_with(head) && printed.ends_with(tail)) << printed;
    EXPECT_TRUE(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
        << printed;
    EXPECT_EQ(manager.CountActiveNotesHeld(), 1);
}

} // namespace
