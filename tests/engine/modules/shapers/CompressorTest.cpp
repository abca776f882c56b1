// The Compressor module: the levels it gives the six harmonics of a
// sawtooth played through the sound manager (each harmonic measured in the
// rendered output, with and without the module), its record in both
// versions, random generation and mutation, reset, and rendering without
// allocation.
//
// Expected levels follow the definition on the unprocessed amplitudes a
// with mean m: c >= 0 gives a - (a - m) c; c < 0 gives a (1 - c) from m up
// and a (1 + c) below it; either way the result is scaled back to the old
// sum of amplitudes. With 1/k amplitudes the mean of six lies between
// harmonics 2 and 3.

#include "engine/modules/shapers/Compressor.h"
#include "tests/engine/modules/PartialShaperSound.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace
{

using test_support::CaseName;

constexpr int kCompressedNote = 45; // 110 Hz
constexpr int kCompressedHarmonics = 6;
// A silenced harmonic beside loud ones, whose level rose by up to 6 dB.
constexpr double kSilentDb = -60.0;

std::vector<double> Compressed(std::vector<double> a, double c)
{
    const double before = std::accumulate(a.begin(), a.end(), 0.0);
    const double mean = before / static_cast<double>(a.size());
    for (double& x : a)
        x = c >= 0.0 ? x - (x - mean) * c : std::max(0.0, x * (x >= mean ? 1.0 - c : 1.0 + c));
    const double after = std::accumulate(a.begin(), a.end(), 0.0);
    for (double& x : a)
        x *= after > 0.0 ? before / after : 1.0;
    return a;
}

struct LevelCase {
    std::string name;
    float value;        // the parameter's set value
    double compression; // what it plays as, from -1 to 1
};

class CompressorLevels : public testing::TestWithParam<LevelCase>
{
};

TEST_P(CompressorLevels, ReshapeTheSpectrumOfAPlayedNoteKeepingItsSum)
{
    LevelCase const& c = GetParam();
    const auto setup = [&c](Compressor& m) { m.compression.SetValue(c.value); };
    const std::vector<double> dry = test_support::HarmonicAmplitudes<Compressor>(
        setup, kCompressedNote, kCompressedHarmonics, true, kCompressedHarmonics);
    const std::vector<double> wet = test_support::HarmonicAmplitudes<Compressor>(
        setup, kCompressedNote, kCompressedHarmonics, false, kCompressedHarmonics);
    const std::vector<double> expected = Compressed(dry, c.compression);
    for (int k = 0; k < kCompressedHarmonics; k++) {
        if (expected[size_t(k)] == 0.0)
            EXPECT_LT(test_support::Decibels(wet[size_t(k)] / dry[size_t(k)]), kSilentDb)
                << "harmonic " << k + 1;
        else
            EXPECT_NEAR(test_support::Decibels(wet[size_t(k)] / expected[size_t(k)]), 0.0, 0.05)
                << "harmonic " << k + 1;
    }
}

const LevelCase kLevels[] = {
    {"FullCompressionLevelsEveryPartialAtTheMean", 100.0f, 1.0},
    {"TheDefaultTwentyPercent", 20.0f, 0.2},
    {"NoCompressionChangesNothing", 0.0f, 0.0},
    {"HalfExpansion", -50.0f, -0.5},
    {"FullExpansionSilencesPartialsBelowTheMean", -100.0f, -1.0},
    {"ValuesBeyondTheRangePlayAtItsLimit", -400.0f, -1.0},
};

INSTANTIATE_TEST_SUITE_P(Levels, CompressorLevels, testing::ValuesIn(kLevels), CaseName<LevelCase>);

TEST(CompressorSound, RenderingAllocatesNothingAfterWarmUp)
{
    auto* module = new Compressor();
    module->compression.AddMIDIController(1, -1);
    test_support::ExpectRenderingAllocatesNothing(module, kCompressedNote, kCompressedNote + 4);
}

// --- Record -----------------------------------------------------------------

void ConfigureCompressor(Compressor& module)
{
    module.compression.SetValue(-42.5f);
    module.compression.AddMIDIController(74, -1);
}

TEST(CompressorRecord, RoundTripsByteForByte)
{
    test_support::ExpectRecordsRoundTripAfter<Compressor>(ConfigureCompressor);
}

TEST(CompressorRecord, WritesVersionOneAndReadsVersionTwo)
{
    const std::vector<std::uint8_t> bytes = test_support::RecordLaidOut<Compressor>(
        ConfigureCompressor, {0x436D7072, 1, MIDIParameter::kRecordTag}, {"Compression"});
    for (std::uint32_t version : {1u, 2u}) {
        Compressor module;
        int position = 0;
        ASSERT_EQ(
            test_support::ReadPreset(module, test_support::WithWord(bytes, 4, version), &position),
            0)
            << version;
        EXPECT_EQ(position, static_cast<int>(bytes.size()));
        EXPECT_EQ(module.compression.Value(), -42.5f);
    }
}

TEST(CompressorRecord, DamagedOrHostileRecordsLeaveTheModuleUnchanged)
{
    const std::vector<std::uint8_t> good =
        test_support::PresetBytesAfter<Compressor>(ConfigureCompressor);
    Compressor module;
    module.compression.SetValue(60.0f);
    test_support::ExpectHostileRecordsRefused(
        module, good, {0, 3, 0xFFFFFFFFu},
        {
            {"damaged compression record", 8, 0},
            {"huge assignment count", 8 + 8 + sizeof "Compression" + 4, 0x40000000},
        });
    EXPECT_EQ(module.compression.Value(), 60.0f);
}

// --- Settings -----------------------------------------------------------------

TEST(CompressorSettings, ResetRestoresTheDefaultAndKeepsAssignments)
{
    Compressor expected;
    expected.compression.AddMIDIController(74, -1);
    EXPECT_EQ(expected.compression.Value(), 20.0f);
    Compressor module;
    ConfigureCompressor(module);
    module.Reset();
    EXPECT_EQ(test_support::PresetBytes(module), test_support::PresetBytes(expected));
}

TEST(CompressorGenerate, DrawsCompressionAndExpansionOverTheRange)
{
    // About half of them expand (below 0).
    test_support::ExpectGeneratedOverRange<Compressor>(
        [](Compressor&) {}, [](Compressor const& m) { return m.compression.Value(); }, -100.0f,
        100.0f, 0.0f);
}

TEST(CompressorMutate, MovesTheCompressionWithinHalfTheAmountOfItsRange)
{
    Compressor names;
    test_support::ExpectMutateOptions(names, {{"Compression", 1}});
    // 0.1: up to +-10 from the default 20.
    test_support::ExpectMutatedWithin<Compressor>(
        [](Compressor&) {}, 0.1f, [](Compressor const& m) { return m.compression.Value(); }, 20.0f,
        10.0f, 30.0f);
}

TEST(CompressorMutate, RepeatsFromTheSameSeed)
{
    test_support::ExpectGenerateAndMutateRepeat<Compressor>(0.3f, 29);
}

} // namespace
