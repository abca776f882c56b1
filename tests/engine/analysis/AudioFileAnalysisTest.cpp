#include "engine/analysis/AudioFileAnalysis.h"

#include "engine/analysis/PeakList.h"
#include "engine/audiofile/FileBuffer.h"
#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/support/NonFinite.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using test_support::CaseNamer;
using test_support::LoadSoxSynth;
using test_support::SoxSynth;
using test_support::TempFolder;

namespace
{

using test_support::kInf;
using test_support::kNaN;

// The peak lists of one analysis, deleted with the object.
struct Analysis {
    Analysis() = default;
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;
    ~Analysis()
    {
        for (PeakList* list : lists)
            delete list;
    }

    // The lists appended, in order.
    std::vector<PeakList*> Lists() const
    {
        std::vector<PeakList*> found;
        for (PeakList* list : lists) {
            if (list != nullptr)
                found.push_back(list);
        }
        return found;
    }

    int result = 0;
    TList<PeakList*> lists;
};

// The analysis the instrument model runs, with the arguments a test varies.
struct Request {
    int channel = 0;
    float stepSeconds = 0.0f;
    float lowestFrequency = 50.0f;
    SamplingStrategy strategy = kSamplingEvery100ms;
    float divisor = 1.0f;
    float minimumPeakDb = -60.0f;
    float stopLevelDb = -60.0f;
};

void Analyse(const FileBuffer& file, Analysis& analysis, const Request& request = {})
{
    analysis.result = AnalyseAudioFile(file, analysis.lists, request.channel, request.stepSeconds,
                                       request.lowestFrequency, request.strategy, request.divisor,
                                       request.minimumPeakDb, request.stopLevelDb);
}

// sox's `effects` over `frames` samples at `rate`, analysed.
void AnalyseSynth(Analysis& analysis, int rate, long frames, const std::string& effects,
                  const Request& request = {})
{
    TempFolder folder("file-analysis");
    FileBuffer file;
    ASSERT_TRUE(LoadSoxSynth(file, folder, "signal", rate, frames, effects));
    Analyse(file, analysis, request);
}

// Window positions in samples from the lists' times.
std::vector<int> Positions(const Analysis& analysis, float rate)
{
    std::vector<int> positions;
    for (PeakList* list : analysis.Lists())
        positions.push_back(int(std::lround(double(list->time) * rate)));
    return positions;
}

// The loudest peak of a list; a failed expectation and a zero peak when it
// has none.
freq_ampl Loudest(const PeakList& list)
{
    const freq_ampl* peak = list.FindBiggestPeak();
    EXPECT_NE(peak, nullptr) << "no peak at " << list.time << " s";
    return peak != nullptr ? *peak : freq_ampl{};
}

// --- Window, transform and step --------------------------------------------------

struct PlanCase {
    const char* name;
    float rate;
    float lowest;
    float stepSeconds;
    bool accepted;
    int window;
    int transform;
    int step;
};

class AudioFileAnalysisPlanTable : public ::testing::TestWithParam<PlanCase>
{
};

TEST_P(AudioFileAnalysisPlanTable, WindowTransformAndStep)
{
    const PlanCase& row = GetParam();
    AudioFileAnalysisPlan plan{-1, -1, -1};
    ASSERT_EQ(PlanAudioFileAnalysis(row.rate, row.lowest, row.stepSeconds, plan), row.accepted);
    if (!row.accepted) {
        EXPECT_EQ(plan.windowLength, -1);
        return;
    }
    EXPECT_EQ(plan.windowLength, row.window);
    EXPECT_EQ(plan.transformSize, row.transform);
    EXPECT_EQ(plan.fixedStep, row.step);
    EXPECT_GT(plan.transformSize, 2 * plan.windowLength);
    EXPECT_LE(plan.transformSize, 4 * plan.windowLength);
}

// W = floor(4R / lowest), N = 2^(floor(log2 W) + 2), step floor(R x step)
// or floor(R / (2 lowest)).
INSTANTIATE_TEST_SUITE_P(
    Plans, AudioFileAnalysisPlanTable,
    ::testing::Values(PlanCase{"R44100_50Hz", 44100, 50, 0, true, 3528, 8192, 441},
                      PlanCase{"R44100_50Hz_Step20ms", 44100, 50, 0.02f, true, 3528, 8192, 882},
                      PlanCase{"R48000_100Hz", 48000, 100, 0, true, 1920, 4096, 240},
                      PlanCase{"R22050_30Hz", 22050, 30, 0, true, 2940, 8192, 367},
                      PlanCase{"WindowAPowerOfTwo", 1024, 1, 0, true, 4096, 16384, 512},
                      PlanCase{"LongestWindow", 32767, 4, 0, true, 32767, 65536, 4095},
                      PlanCase{"ShortestWindow", 8000, 16000, 0.001f, true, 2, 8, 8},
                      PlanCase{"WindowBeyondTheTransform", 32768, 4, 0, false, 0, 0, 0},
                      PlanCase{"LowestFrequency5Hz", 44100, 5, 0, false, 0, 0, 0},
                      PlanCase{"WindowUnderTwoSamples", 44100, 100000, 0.01f, false, 0, 0, 0},
                      PlanCase{"LowestFrequencyZero", 44100, 0, 0, false, 0, 0, 0},
                      PlanCase{"LowestFrequencyNegative", 44100, -50, 0, false, 0, 0, 0},
                      PlanCase{"LowestFrequencyNaN", 44100, kNaN, 0, false, 0, 0, 0},
                      PlanCase{"LowestFrequencyInfinite", 44100, kInf, 0, false, 0, 0, 0},
                      PlanCase{"RateZero", 0, 50, 0, false, 0, 0, 0},
                      PlanCase{"RateHuge", 4.294967e9f, 50, 0, false, 0, 0, 0},
                      PlanCase{"StepUnderOneSample", 44100, 50, 1e-6f, true, 3528, 8192, 0},
                      PlanCase{"HalfPeriodUnderOneSample", 100, 80, 0, true, 5, 16, 0}),
    CaseNamer());

// --- Tones found -----------------------------------------------------------------

TEST(AudioFileAnalysis, TwoTonesFoundWithTheirLevels)
{
    VAXO_REQUIRE_SOX();
    // sox's mix halves both: 440 Hz at 0.2506 and 1000 Hz 12 dB below.
    Analysis analysis;
    ASSERT_NO_FATAL_FAILURE(AnalyseSynth(analysis, 44100, 44100,
                                         "sine 1000 gain -12 synth 44100s sine mix 440 gain -6"));
    const float amplitude440 = 0.5f * std::pow(10.0f, -6.0f / 20.0f);
    const float amplitude1000 = amplitude440 * std::pow(10.0f, -12.0f / 20.0f);
    AudioFileAnalysisPlan plan;
    ASSERT_TRUE(PlanAudioFileAnalysis(44100, 50, 0, plan));
    // A sine of amplitude a gives a peak of a x (the window's mean) x W / N.
    const float scale = 0.35875f * float(plan.windowLength) / float(plan.transformSize);

    ASSERT_EQ(analysis.result, 0);
    // Positions 0, 4410 ... 39690, the last below 44100 - 3528.
    const std::vector<PeakList*> lists = analysis.Lists();
    ASSERT_EQ(lists.size(), 10u);
    for (int i = 0; i < 10; i++) {
        PeakList& list = *lists[size_t(i)];
        EXPECT_FLOAT_EQ(list.time, float(i * 4410) / 44100.0f);
        ASSERT_EQ(list.peaks.CountItems(), 2) << list.time;
        list.SortByFrequencies();
        const freq_ampl low = list.peaks[0];
        const freq_ampl high = list.peaks[1];
        EXPECT_NEAR(low.frequency, 440.0f, 0.2f);
        EXPECT_NEAR(high.frequency, 1000.0f, 0.2f);
        EXPECT_NEAR(low.amplitude / scale, amplitude440, 0.01f * amplitude440);
        EXPECT_NEAR(high.amplitude / scale, amplitude1000, 0.01f * amplitude1000);
        // Levels relative to the loudest bin.
        EXPECT_NEAR(low.other, 0.0f, 0.2f);
        EXPECT_NEAR(high.other, -12.0f, 0.3f);
    }
}

TEST(AudioFileAnalysis, FollowsASweep)
{
    VAXO_REQUIRE_SOX();
    // 200 Hz rising linearly to 1000 Hz over 2 s.
    Analysis analysis;
    ASSERT_NO_FATAL_FAILURE(AnalyseSynth(analysis, 44100, 88200, "sine 200:1000 vol 0.5",
                                         {.strategy = kSampling50msThen100msThen200ms}));
    AudioFileAnalysisPlan plan;
    ASSERT_TRUE(PlanAudioFileAnalysis(44100, 50, 0, plan));

    ASSERT_EQ(analysis.result, 0);
    // 20 positions in the first second, 10 in the second below 88200 - 3528.
    ASSERT_EQ(analysis.lists.CountItems(), 30);
    float previous = 0.0f;
    for (PeakList* list : analysis.Lists()) {
        // The frequency at the window's middle.
        const float middle = list->time + 0.5f * float(plan.windowLength) / 44100.0f;
        const freq_ampl loudest = Loudest(*list);
        EXPECT_NEAR(loudest.frequency, 200.0f + 400.0f * middle, 3.0f) << list->time;
        EXPECT_GT(loudest.frequency, previous);
        previous = loudest.frequency;
    }
}

TEST(AudioFileAnalysis, FrequenciesDividedByTheDivisor)
{
    VAXO_REQUIRE_SOX();
    TempFolder folder("file-analysis");
    FileBuffer file;
    ASSERT_TRUE(LoadSoxSynth(file, folder, "saw", 44100, 22050, "sawtooth 220 vol 0.5"));

    // Above -40 dB: sox's sawtooth aliases, 46 dB and more below the
    // fundamental.
    Analysis analysis;
    Analyse(file, analysis, {.divisor = 220.0f, .minimumPeakDb = -40.0f});
    ASSERT_EQ(analysis.result, 0);
    ASSERT_FALSE(analysis.Lists().empty());
    const PeakList& list = *analysis.Lists().front();
    // Harmonics 1 .. 9 lie between 30 and 2,000 Hz.
    ASSERT_EQ(list.peaks.CountItems(), 9);
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(list.peaks[i].frequency, float(i + 1), 0.002f) << i;

    // A divisor of 0 would make infinities: the frequencies stay in Hz.
    Analysis undivided;
    Analyse(file, undivided, {.divisor = 0.0f, .minimumPeakDb = -40.0f});
    ASSERT_FALSE(undivided.Lists().empty());
    EXPECT_NEAR(Loudest(*undivided.Lists().front()).frequency, 220.0f, 0.5f);
}

// --- Where the walk goes and where it ends -----------------------------------------

struct WalkCase {
    const char* name;
    SamplingStrategy strategy;
    float stepSeconds;
    // Milliseconds per step in the first second, the second, and afterwards.
    int gaps[3];
};

class AudioFileAnalysisWalkTable : public ::testing::TestWithParam<WalkCase>
{
};

TEST_P(AudioFileAnalysisWalkTable, StepsOfTheStrategy)
{
    VAXO_REQUIRE_SOX();
    const WalkCase& row = GetParam();
    constexpr int kRate = 8000;
    constexpr int kFrames = 3 * kRate + 500;
    Analysis analysis;
    ASSERT_NO_FATAL_FAILURE(
        AnalyseSynth(analysis, kRate, kFrames, "sine 440 vol 0.5",
                     {.stepSeconds = row.stepSeconds, .strategy = row.strategy}));
    AudioFileAnalysisPlan plan;
    ASSERT_TRUE(PlanAudioFileAnalysis(kRate, 50, row.stepSeconds, plan));
    const int limit = kFrames - plan.windowLength;

    ASSERT_EQ(analysis.result, 0);
    const std::vector<int> positions = Positions(analysis, kRate);
    ASSERT_GE(positions.size(), 2u);
    EXPECT_EQ(positions[0], 0);
    auto gapAt = [&](int p) {
        return row.gaps[p < kRate ? 0 : p < 2 * kRate ? 1 : 2] * kRate / 1000;
    };
    for (size_t i = 1; i < positions.size(); i++)
        ASSERT_EQ(positions[i] - positions[i - 1], gapAt(positions[i - 1])) << positions[i - 1];
    // Every position below the limit was analysed.
    EXPECT_LT(positions.back(), limit);
    EXPECT_GE(positions.back() + gapAt(positions.back()), limit);
}

INSTANTIATE_TEST_SUITE_P(
    Strategies, AudioFileAnalysisWalkTable,
    ::testing::Values(
        WalkCase{"FixedStep25ms", kSamplingFixedStep, 0.025f, {25, 25, 25}},
        WalkCase{"FixedHalfPeriod", kSamplingFixedStep, 0.0f, {10, 10, 10}},
        WalkCase{"Every50ms", kSamplingEvery50ms, 0, {50, 50, 50}},
        WalkCase{"Every100ms", kSamplingEvery100ms, 0, {100, 100, 100}},
        WalkCase{"Every200ms", kSamplingEvery200ms, 0, {200, 200, 200}},
        WalkCase{"Every300ms", kSamplingEvery300ms, 0, {300, 300, 300}},
        WalkCase{"Every400ms", kSamplingEvery400ms, 0, {400, 400, 400}},
        WalkCase{"Every500ms", kSamplingEvery500ms, 0, {500, 500, 500}},
        WalkCase{"Then100", kSampling50msThen100ms, 0, {50, 100, 100}},
        WalkCase{"Then100Then200", kSampling50msThen100msThen200ms, 0, {50, 100, 200}},
        WalkCase{"Then200", kSampling100msThen200ms, 0, {100, 200, 200}},
        WalkCase{"Then200Then300", kSampling100msThen200msThen300ms, 0, {100, 200, 300}}),
    CaseNamer());

TEST(AudioFileAnalysis, StopLevelEndsTheWalk)
{
    VAXO_REQUIRE_SOX();
    // Full level for 1 s, then a linear fade to silence over 1 s. The
    // windows of 640 samples reach above -7 dB (0.447) until they start past
    // 1.5 s (0.5 there): positions 0, 800 ... 12000.
    Analysis faded;
    ASSERT_NO_FATAL_FAILURE(
        AnalyseSynth(faded, 8000, 16000, "sine 440 fade t 0 2 1", {.stopLevelDb = -7.0f}));
    ASSERT_EQ(faded.result, 0);
    const std::vector<int> positions = Positions(faded, 8000);
    ASSERT_EQ(positions.size(), 16u);
    EXPECT_EQ(positions.back(), 12000);

    // A stop level at the floor never stops, even in silence: every window
    // has a list, and no peak (the loudest bin is 0, which must not divide).
    Analysis silent;
    ASSERT_NO_FATAL_FAILURE(
        AnalyseSynth(silent, 8000, 8000, "sine 440 vol 0", {.stopLevelDb = -100.0f}));
    EXPECT_EQ(silent.result, 0);
    ASSERT_EQ(silent.lists.CountItems(), 10);
    for (PeakList* list : silent.Lists())
        EXPECT_TRUE(list->peaks.IsEmpty()) << list->time;
}

// --- Analyses that append nothing -------------------------------------------------

// The bytes of the file.
std::vector<char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

// Replaces the 32-bit little-endian field `offset` bytes after the chunk id.
bool PatchChunkField(std::vector<char>& bytes, const char* chunk, size_t offset, uint32_t value)
{
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find(chunk);
    if (at == std::string::npos || at + offset + 4 > bytes.size())
        return false;
    for (int i = 0; i < 4; i++)
        bytes[at + offset + i] = char((value >> (8 * i)) & 0xff);
    return true;
}

// A 32-bit field of a file's header replaced, `offset` bytes after the id
// of `chunk`.
struct HeaderPatch {
    const char* chunk = nullptr;
    size_t offset = 0;
    uint32_t value = 0;
};

// A file of `frames` samples at 8 kHz made by sox with `effects`, its header
// patched when the row says so.
struct NothingCase {
    const char* name;
    long frames;
    const char* effects;
    Request request;
    int result;
    HeaderPatch patch = {};
};

class AudioFileAnalysisNothingTable : public ::testing::TestWithParam<NothingCase>
{
};

// Refused analyses (-1) would analyse one window for ever, divide by
// nothing, or run beyond the channel or the transform; others (0) run and
// find no window to keep. The lists keep what they held.
TEST_P(AudioFileAnalysisNothingTable, AppendsNothing)
{
    VAXO_REQUIRE_SOX();
    const NothingCase& row = GetParam();
    TempFolder folder("file-analysis");
    const std::string path = SoxSynth(folder, "tone", 8000, row.frames, row.effects);
    ASSERT_FALSE(path.empty());
    if (row.patch.chunk != nullptr) {
        std::vector<char> bytes = ReadBytes(path);
        ASSERT_TRUE(PatchChunkField(bytes, row.patch.chunk, row.patch.offset, row.patch.value));
        WriteBytes(path, bytes);
    }
    FileBuffer file;
    // The import refuses most hostile headers and leaves no channel.
    const int imported = file.ImportAudioFile(PString(path.c_str()));
    if (row.patch.chunk == nullptr) {
        ASSERT_EQ(imported, 0);
    }

    Analysis analysis;
    PeakList held;
    analysis.lists.AddItem(&held);
    Analyse(file, analysis, row.request);
    EXPECT_EQ(analysis.result, row.result);
    EXPECT_EQ(analysis.lists.CountItems(), 1);
    analysis.lists.MakeEmpty();
}

constexpr long kSecond = 8000;
constexpr const char* kTone = "sine 440";
constexpr Request kAnyLevel = {.stopLevelDb = -100.0f};

// W = 640 at 8 kHz and 50 Hz. The fmt chunk's rate lies 12 bytes after its
// id, the data chunk's size 4.
INSTANTIATE_TEST_SUITE_P(
    Analyses, AudioFileAnalysisNothingTable,
    ::testing::Values(
        NothingCase{"Strategy7", kSecond, kTone, {.strategy = SamplingStrategy(7)}, -1},
        NothingCase{"Strategy9", kSecond, kTone, {.strategy = SamplingStrategy(9)}, -1},
        NothingCase{"Strategy14", kSecond, kTone, {.strategy = SamplingStrategy(14)}, -1},
        NothingCase{"StrategyNegative", kSecond, kTone, {.strategy = SamplingStrategy(-1)}, -1},
        NothingCase{"StepUnderOneSample",
                    kSecond,
                    kTone,
                    {.stepSeconds = 1e-5f, .strategy = kSamplingFixedStep},
                    -1},
        NothingCase{"HalfPeriodUnderOneSample",
                    kSecond,
                    kTone,
                    {.lowestFrequency = 8001.0f, .strategy = kSamplingFixedStep},
                    -1},
        NothingCase{"LowestFrequencyZero", kSecond, kTone, {.lowestFrequency = 0.0f}, -1},
        NothingCase{"LowestFrequencyNaN", kSecond, kTone, {.lowestFrequency = kNaN}, -1},
        NothingCase{"LowestFrequencyTooLow", kSecond, kTone, {.lowestFrequency = 0.9f}, -1},
        NothingCase{"ChannelPastTheLast", kSecond, kTone, {.channel = 1}, -1},
        NothingCase{"HostileRateZero", kSecond, kTone, kAnyLevel, -1, {"fmt ", 12, 0}},
        NothingCase{"HostileRateHuge", kSecond, kTone, kAnyLevel, -1, {"fmt ", 12, 0xffffffffu}},
        NothingCase{"HostileRateOneHertz", kSecond, kTone, kAnyLevel, -1, {"fmt ", 12, 1}},
        // 50 ms at 19 Hz: 0.95 samples.
        NothingCase{
            "TimedStepUnderOneSample",
            kSecond,
            kTone,
            {.lowestFrequency = 5.0f, .strategy = kSamplingEvery50ms, .stopLevelDb = -100.0f},
            -1,
            {"fmt ", 12, 19}},
        NothingCase{
            "HostileDataLengthHuge", kSecond, kTone, kAnyLevel, -1, {"data", 4, 0xfffffff0u}},
        NothingCase{"SilenceBelowTheStopLevel", kSecond, "sine 440 vol 0", {}, 0},
        NothingCase{"FirstWindowBelowTheStopLevel", kSecond, kTone, {.stopLevelDb = 0.5f}, 0},
        NothingCase{"NoPositionBeforeTheWindowEnds", 640, kTone, kAnyLevel, 0}),
    CaseNamer());

TEST(AudioFileAnalysis, EmptyFileBufferRefused)
{
    FileBuffer file;
    Analysis analysis;
    Analyse(file, analysis, {.stopLevelDb = -100.0f});
    EXPECT_EQ(analysis.result, -1);
    EXPECT_TRUE(analysis.lists.IsEmpty());
}

} // namespace
