/*
 * Tests AudioSpectrum from samples to bins and from bins to its other forms: partial sets, decibel
 * levels and text files. Signals come from sox or are computed in place, while the tests of
 * searching, exporting and converting fill the bin list by hand so that expected values can be
 * worked out exactly. Most of the file-based cases go through AnalyseFileBuffer, and the cycle
 * tests follow it with Export, which needs the bins to be there. Several tests reuse one spectrum
 * on purpose, to show whether a call replaces, extends or keeps the earlier bins.
 */
#include "engine/analysis/AudioSpectrum.h"

#include "engine/audiofile/FileBuffer.h"
#include "engine/partials/Partials.h"
#include "framework/KernelKit/PStatus.h"
#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using test_support::CaseNamer;
using test_support::LoadSoxSynth;
using test_support::TempFolder;

namespace
{

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Bins at the given frequencies, amplitude 1.
TArray<freq_ampl> Entries(const std::vector<float>& frequencies)
{
    TArray<freq_ampl> entries;
    // The four values of a bin are frequency, amplitude, level in dB (the field `other`) and phase
    // in radians.
    for (float f : frequencies)
        entries.AddItem({f, 1.0f, 0.0f, 0.0f});
    return entries;
}

// Replaces the bin list through the reference that Bins() gives. Nothing is analysed, so levels
// and amplitudes need not agree until a conversion is called.
void SetBins(AudioSpectrum& spectrum, const std::vector<freq_ampl>& bins)
{
    spectrum.Bins().SetCount(0);
    for (const freq_ampl& bin : bins)
        spectrum.Bins().AddItem(bin);
}

// Reads in binary mode so that line endings are compared exactly as written. A file that can't be
// opened gives an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates first, so a test that writes the same path again starts from an empty file.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// --- One wave cycle from sox ----------------------------------------------------------

// One cycle of a sox signal at rate / samples Hz, analysed and exported with
// fundamental 0 into a harmonic-mode partial set, as the wavetable importers
// do.
struct AnalysedCycle {
    AudioSpectrum spectrum;
    Partials partials;
    float peak = 0.0f;
};

// Returns false if the signal can't be loaded, leaving `cycle` untouched. The frequency is rate /
// samples so that one cycle fills the stretch exactly and harmonic k falls on bin k - 1; 44100 /
// 1024, for example, gives about 43.07 Hz.
[[nodiscard]] bool AnalyseSoxCycle(const std::string& shape, int rate, int samples,
                                   AnalysedCycle& cycle)
{
    TempFolder folder("spectrum");
    FileBuffer file;
    const double frequency = double(rate) / samples;
    if (!LoadSoxSynth(file, folder, "cycle", rate, samples, shape + " " + std::to_string(frequency)))
        return false;
    // A transform size of 0 takes the length of the stretch itself, so no zeros are added. The
    // analysis must come before Export, which reads the bins it leaves.
    cycle.peak = cycle.spectrum.AnalyseFileBuffer(file, 0, 0, samples, 0, nullptr);
    cycle.spectrum.Export(&cycle.partials, 0.0f);
    return true;
}

struct CycleCase {
    const char* name;
    int rate;
    int samples; // one cycle
};

class OneSineCycleTest : public ::testing::TestWithParam<CycleCase>
{
};

// Both transforms (1024 is a power of two, 1000 and 10 are not) turn one
// cycle of a sine of amplitude 1 into one partial of amplitude 1 at
// harmonic 1.
TEST_P(OneSineCycleTest, BecomesOnePartialOfAmplitudeOne)
{
    VAXO_REQUIRE_SOX();
    const CycleCase& c = GetParam();
    AnalysedCycle cycle;
    ASSERT_TRUE(AnalyseSoxCycle("sine", c.rate, c.samples, cycle));
    const AudioSpectrum& spectrum = cycle.spectrum;
    const Partials& partials = cycle.partials;

    // With 10 samples the angles step by 36 degrees and pass the crest at 72 and 108, so the
    // highest sample is about 0.951 rather than 1.
    float samplePeak = 0.0f; // a short cycle may miss the crest
    for (int n = 0; n < c.samples; n++)
        samplePeak = std::max(samplePeak, std::fabs(std::sin(kTwoPi * float(n) / float(c.samples))));
    EXPECT_NEAR(cycle.peak, samplePeak, 1e-3f);
    EXPECT_EQ(spectrum.TransformSize(), c.samples);
    EXPECT_EQ(spectrum.AnalysedLength(), c.samples);
    EXPECT_EQ(spectrum.SamplingRate(), float(c.rate));
    // There is no bin for 0 Hz: the list runs from harmonic 1 to harmonic samples / 2, so 10
    // samples give 5 bins.
    EXPECT_EQ(spectrum.Bins().CountItems(), c.samples / 2);
    const double frequency = double(c.rate) / c.samples;
    EXPECT_NEAR(spectrum.BinSpacing(), frequency, frequency * 1e-5);
    EXPECT_NEAR(spectrum.Fundamental(), frequency, frequency * 1e-5);

    ASSERT_EQ(partials.GetPartialCount(), c.samples / 2);
    EXPECT_NEAR(partials.GetFrequency(0), 1.0f, 1e-5f);
    EXPECT_NEAR(partials.GetAmplitude(0), 1.0f, 2e-3f);
    // Index 0 is harmonic 1, so the check of the remaining, near-silent harmonics starts at index
    // 1.
    for (int i = 1; i < partials.GetPartialCount(); i++)
        ASSERT_LT(partials.GetAmplitude(i), 1e-3f) << "harmonic " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Sizes, OneSineCycleTest,
                         ::testing::Values(CycleCase{"Fast1024", 44100, 1024},
                                           CycleCase{"Direct1000", 44100, 1000},
                                           CycleCase{"Direct10", 41860, 10}),
                         CaseNamer());

class SawtoothCycleTest : public ::testing::TestWithParam<CycleCase>
{
};

// A sawtooth's harmonic k has 1/k of the first harmonic's amplitude (2/pi
// for a ramp from -1 to 1).
TEST_P(SawtoothCycleTest, HarmonicsFallAsOneOverK)
{
    VAXO_REQUIRE_SOX();
    const CycleCase& c = GetParam();
    AnalysedCycle cycle;
    ASSERT_TRUE(AnalyseSoxCycle("sawtooth", c.rate, c.samples, cycle));
    const Partials& partials = cycle.partials;
    // The loop below reads 16 partials, so a shorter set has to stop the test here.
    ASSERT_GE(partials.GetPartialCount(), 16);
    const float first = partials.GetAmplitude(0);
    EXPECT_NEAR(first, 2.0f / std::numbers::pi_v<float>, 0.01f);
    // The tolerance shrinks with the harmonic: for k = 4 the ratio must be 0.25 within 0.0025. A
    // fixed tolerance would say little about the weak upper harmonics.
    for (int k = 1; k <= 16; k++) {
        EXPECT_NEAR(partials.GetFrequency(k - 1), float(k), 1e-4f);
        EXPECT_NEAR(partials.GetAmplitude(k - 1) / first, 1.0f / k, 0.01f / k) << "k = " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SawtoothCycleTest,
                         ::testing::Values(CycleCase{"Fast1024", 44100, 1024},
                                           CycleCase{"Direct1600", 44000, 1600}),
                         CaseNamer());

// A cycle has rate / frequency samples, such as 44000 / 27.5 = 1600 or 41860 / 4186 = 10. If that
// weren't whole, the rounded cycle would have another frequency than the one the test expects.
struct PitchCase {
    const char* name;
    const char* shape; // sox synth type
    double frequency;
    int rate; // a whole number of samples per cycle
};

class FundamentalOfCycleTest : public ::testing::TestWithParam<PitchCase>
{
};

// The importers analyse one cycle and export with fundamental 0: the
// spectrum finds the cycle's frequency itself and the strongest partial is
// harmonic 1, whatever the wave shape.
TEST_P(FundamentalOfCycleTest, FindsTheGeneratingFrequency)
{
    VAXO_REQUIRE_SOX();
    const PitchCase& c = GetParam();
    AnalysedCycle cycle;
    // Rounding instead of truncating keeps a quotient that lands just below a whole number from
    // losing a sample.
    ASSERT_TRUE(AnalyseSoxCycle(c.shape, c.rate, int(std::lround(c.rate / c.frequency)), cycle));
    EXPECT_NEAR(cycle.spectrum.Fundamental(), c.frequency, c.frequency * 1e-4);
    const Partials& partials = cycle.partials;
    ASSERT_GT(partials.GetPartialCount(), 0);
    // The strict comparison keeps the lowest harmonic when two are equally strong.
    int strongest = 0;
    for (int i = 1; i < partials.GetPartialCount(); i++)
        if (partials.GetAmplitude(i) > partials.GetAmplitude(strongest))
            strongest = i;
    EXPECT_NEAR(partials.GetFrequency(strongest), 1.0f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FundamentalOfCycleTest,
                         ::testing::Values(PitchCase{"Sine27_5", "sine", 27.5, 44000},
                                           PitchCase{"Square27_5", "square", 27.5, 44000},
                                           PitchCase{"Sawtooth27_5", "sawtooth", 27.5, 44000},
                                           PitchCase{"Sine440", "sine", 440.0, 44000},
                                           PitchCase{"Square440", "square", 440.0, 44000},
                                           PitchCase{"Sawtooth440", "sawtooth", 440.0, 44000},
                                           PitchCase{"Sine1000Fast", "sine", 1000.0, 64000},
                                           PitchCase{"Square1000Fast", "square", 1000.0, 64000},
                                           PitchCase{"Sawtooth1000Fast", "sawtooth", 1000.0, 64000},
                                           PitchCase{"Sine4186", "sine", 4186.0, 41860},
                                           PitchCase{"Square4186", "square", 4186.0, 41860},
                                           PitchCase{"Sawtooth4186", "sawtooth", 4186.0, 41860}),
                         CaseNamer());

// --- The two transforms --------------------------------------------------------------

class TransformAgreementTest : public ::testing::TestWithParam<int>
{
};

// The direct transform is scaled and oriented like the fast one: the same
// samples give the same frequencies, amplitudes, levels and phases.
TEST_P(TransformAgreementTest, DirectAndFastGiveTheSameBins)
{
    const int size = GetParam();
    // Seeding with the size makes the noise the same on every run, so a failure can be repeated.
    std::mt19937 rng{unsigned(size)};
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> samples(size);
    for (float& s : samples)
        s = unit(rng);
    // A strong, off-zero-phase partial makes a misoriented phase obvious.
    for (int n = 0; n < size; n++)
        samples[n] += 4.0f * std::sin(kTwoPi * 3.0f * float(n) / float(size) + 0.7f);

    AudioSpectrum fast;
    AudioSpectrum direct;
    // Both transforms are called by name, bypassing the choice ApplyDFT makes by size. The fast
    // one needs a power of two, so the sizes given to this test must stay powers of two.
    fast.ApplyDFT_Fast(samples.data(), size, 48000);
    direct.ApplyDFT_Slow(samples.data(), size, 48000);
    ASSERT_EQ(fast.Bins().CountItems(), size / 2);
    ASSERT_EQ(direct.Bins().CountItems(), size / 2);
    EXPECT_FLOAT_EQ(fast.BinSpacing(), direct.BinSpacing());
    // Index 2 is harmonic 3, where the sine of amplitude 4 was added. This fixes the absolute
    // scale, which comparing the two transforms with each other could not do.
    EXPECT_GT(fast.Bins()[2].amplitude, 3.9f);
    for (int k = 0; k < size / 2; k++) {
        const freq_ampl& a = fast.Bins()[k];
        const freq_ampl& b = direct.Bins()[k];
        // Frequencies must be equal to the last bit, while amplitudes, levels and phases may
        // differ by the rounding of two different summations.
        ASSERT_EQ(a.frequency, b.frequency) << k;
        ASSERT_NEAR(a.amplitude, b.amplitude, 1e-4f) << k;
        ASSERT_NEAR(a.other, b.other, 1e-2f) << k;
        // Phases compared on the circle.
        ASSERT_NEAR(std::sin(a.phase - b.phase), 0.0f, 1e-3f) << k;
        // The sine is also near 0 for phases half a turn apart; a positive cosine rules out such a
        // sign flip.
        ASSERT_GT(std::cos(a.phase - b.phase), 0.0f) << k;
        // The direct transform's phase is in the range 0 to 2 pi; the small margin above allows
        // for float rounding.
        ASSERT_GE(b.phase, 0.0f);
        ASSERT_LT(b.phase, kTwoPi + 1e-5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransformAgreementTest, ::testing::Values(64, 256, 2048));

TEST(AudioSpectrumTransform, SizesBelowTwoGiveNoBins)
{
    const float samples[2] = {1.0f, -1.0f};
    AudioSpectrum spectrum;
    // Two samples at 100 Hz leave a single bin at half the rate, 50 Hz. With no second bin, the
    // spacing is reported as 0.
    spectrum.ApplyDFT(samples, 2, 100);
    ASSERT_EQ(spectrum.Bins().CountItems(), 1);
    EXPECT_EQ(spectrum.Bins()[0].frequency, 50.0f);
    EXPECT_EQ(spectrum.BinSpacing(), 0.0f);
    // The same spectrum still holds the bin from above, so a count of 0 shows that a too small or
    // negative size clears the list.
    spectrum.ApplyDFT(samples, 1, 100);
    EXPECT_EQ(spectrum.Bins().CountItems(), 0);
    spectrum.ApplyDFT(samples, -5, 100);
    EXPECT_EQ(spectrum.Bins().CountItems(), 0);
}

// --- Analysing a file: ranges ---------------------------------------------------------

class AnalyseRangeTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on fFile
    // being loaded.
    void SetUp() override
    {
        VAXO_REQUIRE_SOX();
        // 3000 frames: a sine whose level grows, so every stretch differs.
        ASSERT_TRUE(LoadSoxSynth(fFile, fFolder, "ramp", 8000, 3000, "sine 100 fade t 3000s"));
    }

    // The bins of a plain analysis from `start` over `length` frames.
    std::vector<float> Amplitudes(int start, int length)
    {
        // A new spectrum for each call keeps the two sides of a comparison independent. Size 0 and
        // no window give length / 2 bins, so 100 frames give 50.
        AudioSpectrum spectrum;
        spectrum.AnalyseFileBuffer(fFile, 0, start, length, 0, nullptr);
        std::vector<float> amplitudes;
        for (const freq_ampl& bin : spectrum.Bins())
            amplitudes.push_back(bin.amplitude);
        return amplitudes;
    }

    // Declared before fFile and therefore destroyed after it.
    TempFolder fFolder{"spectrum"};
    FileBuffer fFile;
};

TEST_F(AnalyseRangeTest, RefusedRequestsLeaveTheBins)
{
    // The file has one channel, so channel 1 is already out of range. A size of 0 means the length
    // of the stretch.
    struct Case {
        const char* name;
        int channel;
        int size;
    };
    for (const Case& c : {Case{"size above 65536", 0, 65537}, Case{"channel = count", 1, 0},
                          Case{"channel past count", 7, 0}}) {
        AudioSpectrum spectrum;
        // A valid analysis of 64 frames first leaves 32 bins. Had the refused request for 128
        // frames gone through, there would be 64, so the counts below tell the two apart.
        spectrum.AnalyseFileBuffer(fFile, 0, 0, 64, 0, nullptr);
        EXPECT_EQ(spectrum.AnalyseFileBuffer(fFile, c.channel, 0, 128, c.size, nullptr), 0.0f)
            << c.name;
        EXPECT_EQ(spectrum.Bins().CountItems(), 32) << c.name;
        EXPECT_EQ(spectrum.TransformSize(), 64) << c.name;
    }
}

TEST_F(AnalyseRangeTest, StretchesPastTheChannelAreMovedOrCut)
{
    // A late start moves back so that the stretch ends with the channel.
    EXPECT_EQ(Amplitudes(2990, 100), Amplitudes(2900, 100));
    // A start before the channel begins at its first frame.
    EXPECT_EQ(Amplitudes(-50, 100), Amplitudes(0, 100));
    // A length beyond the channel is cut to it instead of reading past.
    AudioSpectrum spectrum;
    // The 5000 frames are cut to the channel's 3000, which moves the start from 100 to 0; zeros
    // fill the transform up to 8192. The peak is near 1 because the stretch includes the loud end
    // of the ramp.
    const float peak = spectrum.AnalyseFileBuffer(fFile, 0, 100, 5000, 8192, nullptr);
    EXPECT_EQ(spectrum.AnalysedLength(), 3000);
    EXPECT_EQ(spectrum.TransformSize(), 8192);
    EXPECT_NEAR(peak, 1.0f, 0.02f);
    // A length of 0 isn't treated like the refused requests: it returns 0 too, but empties the
    // bins.
    EXPECT_EQ(spectrum.AnalyseFileBuffer(fFile, 0, 0, 0, 0, nullptr), 0.0f);
    EXPECT_EQ(spectrum.Bins().CountItems(), 0);
}

TEST_F(AnalyseRangeTest, WindowAndZeroPaddingShapeTheTransform)
{
    // A window of one entry repeats it: halving every sample halves every bin.
    TArray<float> half;
    half.AddItem(0.5f);
    AudioSpectrum plain;
    AudioSpectrum windowed;
    const float peak = plain.AnalyseFileBuffer(fFile, 0, 1000, 80, 0, nullptr);
    // The returned peak is that of the samples before the window is applied, so it equals the
    // plain one although every bin is halved.
    EXPECT_EQ(windowed.AnalyseFileBuffer(fFile, 0, 1000, 80, 0, &half), peak);
    for (int k = 0; k < plain.Bins().CountItems(); k++)
        ASSERT_NEAR(windowed.Bins()[k].amplitude, plain.Bins()[k].amplitude * 0.5f, 1e-5f);

    // Padding 80 samples to 128 keeps the samples and adds zeros: bins at
    // rate / 128 spacing, the fast transform, same total energy.
    AudioSpectrum padded;
    // The 80 frames alone would give 40 bins 100 Hz apart; padded to 128 they give 64 bins 62.5 Hz
    // apart.
    padded.AnalyseFileBuffer(fFile, 0, 1000, 80, 128, nullptr);
    EXPECT_EQ(padded.Bins().CountItems(), 64);
    EXPECT_FLOAT_EQ(padded.BinSpacing(), 8000.0f / 128.0f);
}

TEST(AudioSpectrumFloatBuffer, CountsAndSizesAreCutToTheLargestTransform)
{
    std::vector<float> samples(70000, 0.25f);
    AudioSpectrum spectrum;
    // More samples than the largest transform are cut here, whereas AnalyseFileBuffer refuses a
    // size above the limit.
    spectrum.AnalyseFloatBuffer(samples.data(), 70000, 44100, 0, nullptr);
    EXPECT_EQ(spectrum.TransformSize(), AudioSpectrum::kMaxTransformSize);
    EXPECT_EQ(spectrum.AnalysedLength(), AudioSpectrum::kMaxTransformSize);
    EXPECT_EQ(spectrum.Bins().CountItems(), AudioSpectrum::kMaxTransformSize / 2);
    // Only 100 samples are passed, and the oversized transform is cut to the limit too; the rest
    // of it is padding.
    spectrum.AnalyseFloatBuffer(samples.data(), 100, 44100, 100000, nullptr);
    EXPECT_EQ(spectrum.TransformSize(), AudioSpectrum::kMaxTransformSize);
    // A null buffer clears the bins left by the call before instead of keeping them.
    spectrum.AnalyseFloatBuffer(nullptr, 100, 44100, 0, nullptr);
    EXPECT_EQ(spectrum.Bins().CountItems(), 0);
}

// --- Fundamental ---------------------------------------------------------------------

struct FundamentalCase {
    const char* name;
    std::vector<float> frequencies;
    float fundamental;
    int index;
};

class FindFundamentalTest : public ::testing::TestWithParam<FundamentalCase>
{
};

TEST_P(FindFundamentalTest, TakesTheSpacingMostEntriesShare)
{
    const FundamentalCase& c = GetParam();
    // 99 matches no expected index, so a search that forgot to write its result would fail.
    int index = 99;
    EXPECT_EQ(AudioSpectrum::FindFundamental(Entries(c.frequencies), &index), c.fundamental);
    EXPECT_EQ(index, c.index);
}

// In ScatteredHarmonics the gaps are 98, 103, 96, 103 and 102, which count as one spacing; the
// entry closest to it is 101. In OneStrayEntry four gaps of 50 outvote the single gap of 83.
INSTANTIATE_TEST_SUITE_P(
    Entries, FindFundamentalTest,
    ::testing::Values(FundamentalCase{"FourHarmonics", {100, 200, 300, 400}, 100, 0},
                      FundamentalCase{"TwoHarmonics", {100, 200}, 100, 0},
                      FundamentalCase{"OneEntry", {440}, 440, 0},
                      FundamentalCase{"NoEntry", {}, 0, -1},
                      // Measured peaks scatter a little; within 10 % they group.
                      FundamentalCase{"ScatteredHarmonics", {101, 199, 302, 398, 501, 603}, 101, 0},
                      // Harmonics 2 to 6 without the first: the spacing names 110 Hz,
                      // and the entry closest to it is the second harmonic.
                      FundamentalCase{"MissingFundamental", {220, 330, 440, 550, 660}, 220, 0},
                      // A partial off the series is outvoted.
                      FundamentalCase{"OneStrayEntry", {50, 100, 150, 200, 250, 333}, 50, 0},
                      FundamentalCase{"AllAtZero", {0, 0, 0}, 0, 0}),
    CaseNamer());

TEST(AudioSpectrumFundamental, MemberFormStoresTheResult)
{
    AudioSpectrum spectrum;
    // With no bins the search gives 0 rather than failing.
    EXPECT_EQ(spectrum.FindFundamental(), 0.0f);
    SetBins(spectrum, {{100, 1, 0, 0}, {200, 1, 0, 0}, {300, 1, 0, 0}});
    EXPECT_EQ(spectrum.FindFundamental(), 100.0f);
    EXPECT_EQ(spectrum.Fundamental(), 100.0f);
}

// --- Export, import and the bin list -------------------------------------------------

TEST(AudioSpectrumExport, FrequenciesFollowTheTargetsMode)
{
    AudioSpectrum spectrum;
    // The bins are out of order on purpose, to show that the exported partials are sorted by
    // frequency. The quarter-turn phase belongs to the 200 Hz bin and must move with it.
    SetBins(spectrum, {{200, 0.5f, 0, kTwoPi * 0.25f}, {100, 1, 0, 0}, {300, 0.25f, 0, 0}});

    Partials harmonic;
    // Fundamental 0 asks Export to search for it. It finds 100 Hz, and a harmonic-mode target
    // receives multiples of that: 200 / 100 = 2.
    spectrum.Export(&harmonic, 0.0f);
    EXPECT_EQ(spectrum.Fundamental(), 100.0f);
    ASSERT_EQ(harmonic.GetPartialCount(), 3);
    EXPECT_EQ(harmonic.GetFrequency(0), 1.0f); // sorted
    EXPECT_EQ(harmonic.GetFrequency(1), 2.0f);
    EXPECT_EQ(harmonic.GetAmplitude(1), 0.5f);
    // Bins keep phase in radians and partials in cycles, so pi / 2 becomes 0.25.
    EXPECT_NEAR(harmonic.GetPhaseInternal(1), 0.25f, 1e-6f); // cycles

    // Dividing by 1 leaves the numbers in hertz even though the target is in harmonic mode.
    spectrum.Export(&harmonic, 1.0f);
    EXPECT_EQ(harmonic.GetFrequency(2), 300.0f);

    Partials absolute;
    // With harmonic mode off the given fundamental isn't used for scaling: 300 Hz stays 300
    // instead of becoming 300 / 50 = 6.
    absolute.harmonic_mode = 0;
    spectrum.Export(&absolute, 50.0f);
    EXPECT_EQ(absolute.GetFrequency(2), 300.0f);
}

TEST(AudioSpectrumExport, UnusableFundamentalLeavesHertz)
{
    // Bins at 0 Hz make the search find 0; dividing by it would give
    // infinite frequencies.
    AudioSpectrum spectrum;
    SetBins(spectrum, {{0, 1, 0, 0}, {0, 0.5f, 0, 0}, {0, 0.25f, 0, 0}});
    Partials partials;
    spectrum.Export(&partials, 0.0f);
    ASSERT_EQ(partials.GetPartialCount(), 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(partials.GetFrequency(i), 0.0f);

    // `partials` still holds three entries from the export above, so a count of 0 shows that
    // Export replaces the target's contents even when it has nothing to write.
    AudioSpectrum empty;
    empty.Export(&partials, 0.0f);
    EXPECT_EQ(partials.GetPartialCount(), 0);
    EXPECT_EQ(empty.Fundamental(), 0.0f);
}

TEST(AudioSpectrumExport, WritesAtMost4096Partials)
{
    // Frequencies rise while amplitudes fall, so the 4096 bins kept are both the lowest and the
    // strongest; the test doesn't tell which of the two decides.
    AudioSpectrum spectrum;
    for (int k = 1; k <= 5000; k++)
        spectrum.Bins().AddItem({10.0f * k, 1.0f / k, 0, 0});
    Partials partials;
    spectrum.Export(&partials, 10.0f);
    EXPECT_EQ(partials.GetPartialCount(), 4096);
    // Export shortens the spectrum's own list as well, so a caller that needs all the bins
    // afterwards must keep a copy.
    EXPECT_EQ(spectrum.Bins().CountItems(), 4096);
    EXPECT_EQ(partials.GetFrequency(4095), 4096.0f);
}

TEST(AudioSpectrumBins, SetPartialCountOnlyShortens)
{
    struct Case {
        int n;
        int kept;
    };
    // A larger count adds no bins and a negative one is ignored, but 0 is a valid count and
    // empties the list.
    for (const Case& c : {Case{10, 10}, Case{600, 512}, Case{512, 512}, Case{0, 0}, Case{-1, 512}}) {
        AudioSpectrum spectrum;
        for (int k = 0; k < 512; k++)
            spectrum.Bins().AddItem({float(k), 1, 0, 0});
        spectrum.SetPartialCount(c.n);
        EXPECT_EQ(spectrum.Bins().CountItems(), c.kept) << c.n;
    }
}

TEST(AudioSpectrumBins, ImportTakesPartialsInHertzNormalised)
{
    Partials partials;
    partials.Reset();
    partials.AddPartial(1.0f, 0.5f, 0.25f);
    partials.AddPartial(2.0f, 0.25f, 0.0f);
    // In harmonic mode a partial's frequency is a multiple of this base: 2 * 110 = 220 Hz.
    partials.base_frequency = 110.0f;
    AudioSpectrum spectrum;
    ASSERT_EQ(spectrum.Import(&partials), 2);
    const TArray<freq_ampl>& bins = spectrum.Bins();
    EXPECT_EQ(bins[0].frequency, 110.0f);
    EXPECT_EQ(bins[1].frequency, 220.0f);
    // Amplitudes are divided by the largest, 0.5, so 0.5 and 0.25 become 1 and 0.5. The level
    // follows the scaled value: 20 * log10(0.5) is about -6.02 dB.
    EXPECT_EQ(bins[0].amplitude, 1.0f);
    EXPECT_EQ(bins[1].amplitude, 0.5f);
    EXPECT_NEAR(bins[1].other, -6.0206f, 1e-3f);
    EXPECT_NEAR(bins[0].phase, std::numbers::pi_v<float> / 2.0f, 1e-6f);

    partials.harmonic_mode = 0; // Hz: no multiplier
    // The count is still 2, so a second import replaces the bins of the first rather than adding
    // to them.
    ASSERT_EQ(spectrum.Import(&partials), 2);
    EXPECT_EQ(spectrum.Bins()[1].frequency, 2.0f);

    // When the largest amplitude is 0 there is nothing to scale by: amplitudes stay 0 and levels
    // take the floor of -100 dB.
    Partials silent;
    silent.Reset();
    silent.AddPartial(1.0f, 0.0f, 0.0f);
    ASSERT_EQ(spectrum.Import(&silent), 1);
    EXPECT_EQ(spectrum.Bins()[0].amplitude, 0.0f);
    EXPECT_EQ(spectrum.Bins()[0].other, -100.0f);
}

TEST(AudioSpectrumBins, LevelConversions)
{
    AudioSpectrum spectrum;
    SetBins(spectrum, {{100, 0.5f, 0, 0}, {200, 0.25f, 0, 0}, {300, 0.0f, 0, 0}});
    // Without normalising, levels are relative to amplitude 1, so 0.5 gives -6.02 dB.
    EXPECT_EQ(spectrum.ConvertAmplitudesTodB(false), 3);
    EXPECT_NEAR(spectrum.Bins()[0].other, -6.0206f, 1e-3f);
    EXPECT_EQ(spectrum.Bins()[2].other, -100.0f); // amplitude 0: the floor

    // Now levels are relative to the strongest bin: 0.5 becomes 0 dB and 0.25 becomes -6.02 dB.
    // Only the levels are written.
    EXPECT_EQ(spectrum.SetDecibelsComparedToBiggestPeak(), 3);
    EXPECT_NEAR(spectrum.Bins()[0].other, 0.0f, 1e-5f);
    EXPECT_NEAR(spectrum.Bins()[1].other, -6.0206f, 1e-3f);
    EXPECT_EQ(spectrum.Bins()[0].amplitude, 0.5f); // unchanged

    // With true the amplitudes themselves are rescaled, so 0.5 and 0.25 turn into 1 and 0.5.
    spectrum.ConvertAmplitudesTodB(true);
    EXPECT_EQ(spectrum.Bins()[0].amplitude, 1.0f);
    EXPECT_EQ(spectrum.Bins()[1].amplitude, 0.5f);

    // Here the levels are the input, and the zero amplitudes are there to be overwritten. The
    // loudest level, -6 dB, is raised to 0 and the others by the same 6 dB, so -12 becomes -6, an
    // amplitude of about 0.501.
    SetBins(spectrum, {{100, 0, -12, 0}, {200, 0, -6, 0}, {300, 0, -100, 0}});
    spectrum.ConvertdBToAmplitudes(true);
    EXPECT_NEAR(spectrum.Bins()[0].amplitude, 0.501187f, 1e-5f);
    EXPECT_EQ(spectrum.Bins()[1].amplitude, 1.0f);
    EXPECT_NEAR(spectrum.Bins()[2].amplitude, 1.995262e-5f, 1e-9f); // moved up to -94 dB
    // The amplitude is the same without normalising, which shows that the call before stored the
    // raised levels; from the original -12 dB it would be about 0.251.
    spectrum.ConvertdBToAmplitudes(false);
    EXPECT_NEAR(spectrum.Bins()[0].amplitude, 0.501187f, 1e-5f);

    // With only silence there is no peak to compare to, so the level is the floor instead of the
    // result of dividing by 0.
    AudioSpectrum silent;
    SetBins(silent, {{100, 0, 0, 0}});
    silent.SetDecibelsComparedToBiggestPeak();
    EXPECT_EQ(silent.Bins()[0].other, -100.0f);
    EXPECT_EQ(silent.FindBiggestAmplitude(), 0.0f);
}

// --- Spectrum text files ---------------------------------------------------------------

TEST(AudioSpectrumCSV, ExportWritesTheFormatAndImportReadsItBack)
{
    TempFolder folder("spectrum");
    AudioSpectrum spectrum;
    SetBins(spectrum, {{100, 1, 0, 1.5f}, {150.5f, 0.5f, -6.5f, 0}, {201, 0.1f, -20, 3}});
    // The dB column comes from the stored level, not from the amplitude: the first two bins would
    // otherwise have to be converted first. The flag adds the phase column and its heading.
    ASSERT_EQ(spectrum.ExportCSV(PString(folder.At("p.csv").c_str()), true), 0);
    EXPECT_EQ(ReadText(folder.At("p.csv")), "Frequency,dB,Phase(Radian)\n"
                                             "100.000000, 0.000000, 1.500000\n"
                                             "150.500000, -6.500000, 0.000000\n"
                                             "201.000000, -20.000000, 3.000000\n");
    ASSERT_EQ(spectrum.ExportCSV(PString(folder.At("n.csv").c_str()), false), 0);
    EXPECT_EQ(ReadText(folder.At("n.csv")),
              "Frequency,dB\n100.000000, 0.000000\n150.500000, -6.500000\n"
              "201.000000, -20.000000\n");

    AudioSpectrum read;
    SetBins(read, {{10, 0, -6, 0}}); // kept; the file's bins are appended
    ASSERT_EQ(read.ImportCSV(PString(folder.At("p.csv").c_str())), 0);
    ASSERT_EQ(read.Bins().CountItems(), 4);
    EXPECT_EQ(read.Bins()[2].frequency, 150.5f);
    EXPECT_EQ(read.Bins()[2].other, -6.5f);
    // The file has no amplitudes, so they are derived from the levels: -6.5 dB gives 0.473, not
    // the 0.5 of the exported bin.
    EXPECT_NEAR(read.Bins()[2].amplitude, 0.473151f, 1e-5f);
    // The file holds phase 3 for this bin, but import leaves phases at 0, so a round trip doesn't
    // preserve them.
    EXPECT_EQ(read.Bins()[3].phase, 0.0f);
    EXPECT_NEAR(read.Bins()[0].amplitude, 0.501187f, 1e-5f); // old bins too
    // This is the step between neighbouring bins of the file, 150.5 - 100, not the 90 Hz between
    // the kept bin and the first one read.
    EXPECT_EQ(read.BinSpacing(), 50.5f);
}

struct TextCase {
    const char* name;
    const char* text;
    std::vector<float> frequencies;
    std::vector<float> levels;
    float spacing;
};

class SpectrumTextTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(SpectrumTextTest, ReadsEveryLineAfterTheHeader)
{
    const TextCase& c = GetParam();
    TempFolder folder("spectrum");
    WriteText(folder.At("s.csv"), c.text);
    AudioSpectrum spectrum;
    ASSERT_EQ(spectrum.ImportCSV(PString(folder.At("s.csv").c_str())), 0);
    // Stops before the loop if the counts differ, as the loop indexes the expected lists by bin.
    ASSERT_EQ(spectrum.Bins().CountItems(), int(c.frequencies.size()));
    for (int i = 0; i < spectrum.Bins().CountItems(); i++) {
        EXPECT_EQ(spectrum.Bins()[i].frequency, c.frequencies[i]) << i;
        EXPECT_EQ(spectrum.Bins()[i].other, c.levels[i]) << i;
    }
    EXPECT_EQ(spectrum.BinSpacing(), c.spacing);
}

// Blank lines are skipped, a last line needs no line end, and a field that is missing or not a
// number reads as 0. For the spacing, pairs that start at 0 or fall are passed over: in 0, 5, 3, 4
// only 3 to 4 qualifies and gives 1. With no such pair the falling step itself remains, 3 - 5 =
// -2.
INSTANTIATE_TEST_SUITE_P(
    Texts, SpectrumTextTest,
    ::testing::Values(
        TextCase{"HeaderOnly", "Frequency,dB\n", {}, {}, 0}, TextCase{"Empty", "", {}, {}, 0},
        TextCase{"CRLFAndBlankLines", "F,dB\r\n\r\n10 , -3\r\n\r\n20,-4", {10, 20}, {-3, -4}, 10},
        TextCase{
            "SpacingSkipsZeroAndFalling", "h\n0,0\n5,0\n3,0\n4,0\n", {0, 5, 3, 4}, {0, 0, 0, 0}, 1},
        TextCase{"NoRisingPair", "h\n5,0\n3,0\n", {5, 3}, {0, 0}, -2},
        TextCase{"MissingFields", "h\nabc\n7\n8,\n", {0, 7, 8}, {0, 0, 0}, 1}),
    CaseNamer());

TEST(AudioSpectrumCSV, UnreadablePathsFail)
{
    TempFolder folder("spectrum");
    AudioSpectrum spectrum;
    EXPECT_EQ(spectrum.ImportCSV(PString(folder.At("missing.csv").c_str())), -1);
    // A folder is refused like a missing file, and neither failure adds bins.
    EXPECT_EQ(spectrum.ImportCSV(PString(folder.Path().c_str())), -1);
    EXPECT_EQ(spectrum.Bins().CountItems(), 0);
    // Export doesn't create the folders of its path.
    EXPECT_EQ(spectrum.ExportCSV(PString(folder.At("no/such/folder.csv").c_str()), false), -1);
}

// A file of one short line per bin is taken up to the ceiling, and one line
// more, or a file above the size limit (sparse, so nothing is written), is
// refused with the bins as they were.
TEST(AudioSpectrumCSV, BinCountAndFileSizeAreBounded)
{
    struct Case {
        const char* name;
        long long lines;  // of "1,0"; -1: a sparse file above the limit
        int status;
    };
    const Case cases[] = {
        {"AtTheCeiling", AudioSpectrum::kMaxCSVBins, 0},
        {"OneLineOver", AudioSpectrum::kMaxCSVBins + 1LL, kStatusFileTooLarge},
        {"LargerThanTheLimit", -1, kStatusFileTooLarge},
    };
    TempFolder folder("spectrum");
    const std::string path = folder.At("s.csv");
    for (const Case& c : cases) {
        if (c.lines >= 0) {
            std::string text = "Frequency,dB\n";
            for (long long i = 0; i < c.lines; i++)
                text += "1,0\n";
            WriteText(path, text);
        } else {
            WriteText(path, "Frequency,dB\n1,0\n");
            // Extends the file with zero bytes to one byte over the limit. Its start is a valid
            // header and row, so a reader that ignored the size would find a bin to add.
            ASSERT_EQ(truncate(path.c_str(), AudioSpectrum::kMaxCSVFileBytes + 1), 0);
        }
        AudioSpectrum spectrum;
        // The 5 Hz bin marks the earlier contents: it has to come first after a successful import
        // and be the only bin after a refused one.
        SetBins(spectrum, {{5.0f, 1.0f, 0.0f, 0.0f}});
        EXPECT_EQ(spectrum.ImportCSV(PString(path.c_str())), c.status) << c.name;
        // The ceiling applies to the lines of the file, so an accepted file at the ceiling leaves
        // one bin more than that in the list, counting the one already there.
        EXPECT_EQ(spectrum.Bins().CountItems(), c.status == 0 ? int(c.lines) + 1 : 1) << c.name;
        EXPECT_EQ(spectrum.Bins()[0].frequency, 5.0f) << c.name;
    }
}

} // namespace
