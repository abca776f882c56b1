#include "engine/analysis/SpectralPeaks.h"

#include "engine/analysis/AnalysisWindows.h"
#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/support/NonFinite.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using test_support::CaseNamer;

namespace
{

using test_support::kInf;
using test_support::kNaN;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A spectrum without a sampling rate (as one imported from a file): bin i
// at spacing x (i + 1) Hz with the given amplitude, its level 20 log10 of it
// (at least -100) and phase i radians.
AudioSpectrum HandSpectrum(const std::vector<float>& amplitudes, float spacing = 10.0f)
{
    AudioSpectrum spectrum;
    for (size_t i = 0; i < amplitudes.size(); i++) {
        const float a = amplitudes[i];
        const float level = a > 0.0f ? std::max(20.0f * std::log10(a), -100.0f) : -100.0f;
        spectrum.Bins().AddItem({spacing * float(i + 1), a, level, float(i)});
    }
    return spectrum;
}

struct Sine {
    double frequency;
    double amplitude;
};

// `count` samples of a sum of sines at `rate`.
std::vector<float> SumOfSines(const std::vector<Sine>& sines, int rate, int count)
{
    std::vector<float> samples(count, 0.0f);
    for (int n = 0; n < count; n++) {
        double value = 0.0;
        for (const Sine& sine : sines)
            value += sine.amplitude * std::sin(kTwoPi * sine.frequency * n / rate);
        samples[n] = float(value);
    }
    return samples;
}

// The transform of all the samples under a window of their length.
AudioSpectrum WindowedSpectrum(const std::vector<float>& samples, int rate,
                               void (*generate)(float*, int))
{
    const int size = int(samples.size());
    TArray<float> window;
    window.setsize(size);
    generate(window.Data(), size);
    window.SetCount(size);
    AudioSpectrum spectrum;
    spectrum.AnalyseFloatBuffer(samples.data(), size, rate, size, &window);
    return spectrum;
}

// --- Peaks of hand-made bins ------------------------------------------------------------

struct PeakCase {
    std::string name;
    std::vector<float> amplitudes; // bins at 10, 20, 30 ... Hz
    bool strict;
    std::vector<float> frequencies; // the peaks found (linear parabola)
    std::vector<float> heights;
};

class SpectralPeaksFindTest : public ::testing::TestWithParam<PeakCase>
{
};

TEST_P(SpectralPeaksFindTest, FindsTheTabulatedPeaks)
{
    const PeakCase& row = GetParam();
    const AudioSpectrum spectrum = HandSpectrum(row.amplitudes);
    PeakList list;
    list.peaks.AddItem({1.0f, 1.0f, 1.0f, 1.0f}); // emptied first
    float loudest = -1.0f;
    FindPeaksQ(spectrum, list, loudest, -100.0f, 0.0f, 1e6f, false, row.strict);
    ASSERT_EQ(list.peaks.CountItems(), int(row.frequencies.size()));
    float expectedLoudest = 0.0f;
    float loudestHeight = 0.0f;
    for (size_t i = 0; i < row.frequencies.size(); i++) {
        EXPECT_NEAR(list.peaks[int(i)].frequency, row.frequencies[i], 1e-4f) << i;
        if (std::isinf(row.heights[i])) {
            EXPECT_EQ(list.peaks[int(i)].amplitude, row.heights[i]) << i;
        } else {
            EXPECT_NEAR(list.peaks[int(i)].amplitude, row.heights[i], 1e-5f) << i;
        }
        if (row.heights[i] > loudestHeight) {
            loudestHeight = row.heights[i];
            expectedLoudest = row.frequencies[i];
        }
    }
    EXPECT_NEAR(loudest, expectedLoudest, 1e-4f);
}

// Offsets worked by hand: p = (c - a) / (2 (2b - c - a)), height
// b - (a - c) p / 4, frequency f(k) + 10 p.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpectralPeaksFindTest,
    ::testing::Values(
        // Four bins examine bin 1 only: p = 0.4 / 2.8.
        PeakCase{"FourBinsExamineBinOne",
                 {0.1f, 1, 0.5f, 0.2f},
                 false,
                 {20 + 10 * (0.4f / 2.8f)},
                 {1 + 0.1f * (0.4f / 2.8f)}},
        PeakCase{"FourBinsStrictNeedsTheFallBeyond", {0.1f, 1, 0.5f, 0.6f}, true, {}, {}},
        PeakCase{"ThreeBinsFindNothing", {0.1f, 1, 0.5f}, false, {}, {}},
        PeakCase{"NoBins", {}, false, {}, {}},
        // Rising over bins 2, 3, 4 and falling over 5, 6: a strict peak at 4.
        PeakCase{"StrictPeak",
                 {0.1f, 0.2f, 0.3f, 0.4f, 0.9f, 0.5f, 0.2f, 0.1f},
                 true,
                 {50 + 10 * (0.1f / 1.8f)},
                 {0.9f + 0.025f * (0.1f / 1.8f)}},
        // Bumps of one bin beside a rising neighbour: peaks only when not strict.
        PeakCase{"BumpsAreNotStrictPeaks",
                 {0.1f, 0.5f, 0.3f, 0.6f, 0.2f, 0.1f, 0.05f, 0.01f},
                 true,
                 {},
                 {}},
        PeakCase{"BumpsArePeaks",
                 {0.1f, 0.5f, 0.3f, 0.6f, 0.2f, 0.1f, 0.05f, 0.01f},
                 false,
                 {20 + 10 * (0.2f / 1.2f), 40 + 10 * (-0.1f / 1.4f)},
                 {0.5f + 0.05f * (0.2f / 1.2f), 0.6f + 0.025f * (0.1f / 1.4f)}},
        // The last two bins are never examined.
        PeakCase{"LastCandidateIsNMinusThree", {0.1f, 0.2f, 0.3f, 0.4f, 0.9f, 0.5f}, false, {}, {}},
        // NaN compares false both ways: neither it nor its neighbours are peaks;
        // an infinite bin has no finite parabola and keeps its own frequency.
        PeakCase{"NaNBinsAreSkipped",
                 {0.1f, kNaN, 0.2f, 0.1f, 0.5f, 0.1f, kNaN, 0.1f},
                 false,
                 {50},
                 {0.5f}},
        PeakCase{
            "InfiniteBinKeepsItsFrequency", {0.1f, kInf, 0.2f, 0.1f, 0.05f}, false, {20}, {kInf}}),
    CaseNamer());

TEST(SpectralPeaksTest, FindPeaksQChecksLevelAndOpenFrequencyRange)
{
    // Peaks at 30 Hz (level 0 dB), 60 Hz (-20.9 dB) and 90 Hz (-6 dB).
    const AudioSpectrum spectrum = HandSpectrum(
        {0.01f, 0.01f, 1, 0.01f, 0.01f, 0.09f, 0.01f, 0.01f, 0.5f, 0.01f, 0.01f, 0.01f});
    PeakList list;
    float loudest = 0.0f;
    FindPeaksQ(spectrum, list, loudest, -20.0f, 0.0f, 1000.0f, false, false);
    ASSERT_EQ(list.peaks.CountItems(), 2) << "-20.9 dB is below -20 dB";
    EXPECT_FLOAT_EQ(list.peaks[0].frequency, 30.0f);
    EXPECT_FLOAT_EQ(list.peaks[1].frequency, 90.0f);
    EXPECT_FLOAT_EQ(loudest, 30.0f);
    // Phase in cycles, level as in the bin.
    EXPECT_FLOAT_EQ(list.peaks[0].phase, float(2.0 / kTwoPi));
    EXPECT_FLOAT_EQ(list.peaks[1].other, spectrum.Bins()[8].other);

    FindPeaksQ(spectrum, list, loudest, -30.0f, 30.0f, 90.0f, false, false);
    ASSERT_EQ(list.peaks.CountItems(), 1) << "the range is open at both ends";
    EXPECT_FLOAT_EQ(list.peaks[0].frequency, 60.0f);
    EXPECT_FLOAT_EQ(loudest, 60.0f);
}

TEST(SpectralPeaksTest, FindPeaksFillsASpectrumWithTheBinsAmplitudes)
{
    const AudioSpectrum spectrum = HandSpectrum({0.1f, 0.5f, 0.3f, 0.6f, 0.2f, 0.1f, 0.9f, 0.1f});
    AudioSpectrum peaks = HandSpectrum({1, 2, 3});
    float loudest = 0.0f;
    FindPeaks(spectrum, peaks, loudest, -100.0f, 65.0f);
    // Bin 6 (70 Hz) lies above the maximum frequency and past n - 3.
    ASSERT_EQ(peaks.Bins().CountItems(), 2);
    EXPECT_NEAR(peaks.Bins()[0].frequency, 20 + 10 * (0.2f / 1.2f), 1e-4f);
    EXPECT_EQ(peaks.Bins()[0].amplitude, 0.5f) << "FindPeaks keeps the bin's amplitude";
    EXPECT_EQ(peaks.Bins()[0].phase, 1.0f) << "phase stays in radians";
    EXPECT_NEAR(loudest, 40 + 10 * (-0.1f / 1.4f), 1e-4f);

    float only = 0.0f;
    FindPeaks(spectrum, only, -100.0f, 65.0f);
    EXPECT_EQ(only, loudest);

    // Searched into itself, the spectrum becomes its peaks.
    AudioSpectrum same = spectrum;
    FindPeaks(same, same, loudest, -100.0f, 65.0f);
    EXPECT_EQ(same.Bins().CountItems(), 2);
}

// --- The parabolas ----------------------------------------------------------------------

TEST(SpectralPeaksTest, QuadraticInterpolationOfHandValues)
{
    float offset = 9.0f;
    float peak = 9.0f;
    float curvature = 9.0f;
    QuadraticInterpolation(HandSpectrum({0.5f, 1, 0.5f}), 1, offset, peak, curvature);
    EXPECT_EQ(offset, 0.0f);
    EXPECT_EQ(peak, 1.0f);
    EXPECT_FLOAT_EQ(curvature, -0.5f);

    QuadraticInterpolation(HandSpectrum({0, 1, 0.5f}), 1, offset, peak, curvature);
    EXPECT_FLOAT_EQ(offset, 1.0f / 6.0f);
    EXPECT_NEAR(peak, 1.0208f, 1e-4f);
    EXPECT_FLOAT_EQ(curvature, -0.75f);

    // A straight line has no vertex: the bin itself.
    QuadraticInterpolation(HandSpectrum({0.5f, 0.5f, 0.5f}), 1, offset, peak, curvature);
    EXPECT_EQ(offset, 0.0f);
    EXPECT_EQ(peak, 0.5f);
    EXPECT_EQ(curvature, 0.0f);

    // Outside 0 < k < n - 1: offset and curvature 0, peak untouched.
    for (int k : {0, 2, -1, 1 << 30}) {
        offset = curvature = peak = 9.0f;
        QuadraticInterpolation(HandSpectrum({0, 1, 0.5f}), k, offset, peak, curvature);
        EXPECT_EQ(offset, 0.0f) << k;
        EXPECT_EQ(curvature, 0.0f) << k;
        EXPECT_EQ(peak, 9.0f) << k;
    }
}

TEST(SpectralPeaksTest, QuadraticInterpolationLogOfHandValues)
{
    // ln 0.5, ln 1, ln 0.25: p = 0.5 ln 2 / (-3 ln 2) = -1/6 bins of 100 Hz,
    // amplitude e^(ln 2 / 24).
    float frequency = 0.0f;
    float amplitude = 0.0f;
    QuadraticInterpolationLog(HandSpectrum({0.5f, 1, 0.25f}, 100.0f), 1, frequency, amplitude);
    EXPECT_NEAR(frequency, 200.0f - 100.0f / 6.0f, 1e-3f);
    EXPECT_NEAR(amplitude, std::exp(std::log(2.0f) / 24.0f), 1e-5f);
    EXPECT_NEAR(amplitude, 1.029f, 1e-3f);

    // A neighbour of 0 has no logarithm: the bin itself.
    QuadraticInterpolationLog(HandSpectrum({0, 1, 0.25f}, 100.0f), 1, frequency, amplitude);
    EXPECT_EQ(frequency, 200.0f);
    EXPECT_EQ(amplitude, 1.0f);

    frequency = amplitude = 9.0f;
    QuadraticInterpolationLog(HandSpectrum({0.5f, 1, 0.25f}), 2, frequency, amplitude);
    QuadraticInterpolationLog(HandSpectrum({}), 0, frequency, amplitude);
    EXPECT_EQ(frequency, 9.0f);
    EXPECT_EQ(amplitude, 9.0f);
}

TEST(SpectralPeaksTest, LogInterpolationOfATransformMatchesBinNumbersTimesRateOverSize)
{
    constexpr int kRate = 44100;
    constexpr int kSize = 4096;
    const AudioSpectrum spectrum =
        WindowedSpectrum(SumOfSines({{1001.3, 1.0}}, kRate, kSize), kRate, GenerateHannWindow);

    int k = 0;
    for (int i = 1; i < spectrum.Bins().CountItems(); i++)
        if (spectrum.Bins()[i].amplitude > spectrum.Bins()[k].amplitude)
            k = i;
    const double la = std::log(spectrum.Bins()[k - 1].amplitude);
    const double lb = std::log(spectrum.Bins()[k].amplitude);
    const double lc = std::log(spectrum.Bins()[k + 1].amplitude);
    const double p = 0.5 * (la - lc) / (la - 2 * lb + lc);
    float frequency = 0.0f;
    float amplitude = 0.0f;
    QuadraticInterpolationLog(spectrum, k, frequency, amplitude);
    EXPECT_NEAR(frequency, (k + 1 + p) * kRate / kSize, 1e-3);
    EXPECT_NEAR(frequency, 1001.3, 0.05);
}

// --- Peaks of sums of sines -------------------------------------------------------------

struct SinesCase {
    std::string name;
    bool logarithmic;
    bool strict;
    double frequencyTolerance; // Hz; bins are 44100 / 8192 = 5.38 Hz apart
    double amplitudeTolerance; // relative
};

class SpectralPeaksSinesTest : public ::testing::TestWithParam<SinesCase>
{
};

// Three sines between the bins, under the Blackman-Harris window the
// whole-file analysis uses: its coherent gain 0.35875 scales each amplitude,
// and its side lobes lie below -92 dB, far under the -60 dB asked for.
TEST_P(SpectralPeaksSinesTest, FindsTheSinesWithTheirLevels)
{
    const SinesCase& row = GetParam();
    constexpr int kRate = 44100;
    constexpr int kSize = 8192;
    const std::vector<Sine> sines = {{440.0, 0.5}, {1000.7, 0.25}, {1530.3, 0.05}};
    AudioSpectrum spectrum =
        WindowedSpectrum(SumOfSines(sines, kRate, kSize), kRate, GenerateBlackmanHarrisWindow);
    spectrum.SetDecibelsComparedToBiggestPeak();

    PeakList list;
    float loudest = 0.0f;
    FindPeaksQ(spectrum, list, loudest, -60.0f, 30.0f, 2000.0f, row.logarithmic, row.strict);
    ASSERT_EQ(list.peaks.CountItems(), int(sines.size()));
    for (size_t i = 0; i < sines.size(); i++) {
        const freq_ampl& peak = list.peaks[int(i)];
        EXPECT_NEAR(peak.frequency, sines[i].frequency, row.frequencyTolerance) << i;
        EXPECT_NEAR(peak.amplitude / 0.35875, sines[i].amplitude,
                    sines[i].amplitude * row.amplitudeTolerance)
            << i;
        // Levels relative to the loudest bin: 20 log10 of the amplitude ratio.
        EXPECT_NEAR(peak.other, 20.0 * std::log10(sines[i].amplitude / 0.5), 0.5) << i;
    }
    EXPECT_NEAR(loudest, 440.0, row.frequencyTolerance);
}

INSTANTIATE_TEST_SUITE_P(Interpolations, SpectralPeaksSinesTest,
                         ::testing::Values(SinesCase{"LogarithmicStrict", true, true, 0.1, 0.005},
                                           SinesCase{"Linear", false, false, 0.4, 0.02}),
                         CaseNamer());

// --- Measures ---------------------------------------------------------------------------

TEST(SpectralPeaksMeasuresTest, FlatnessOfHandSpectra)
{
    // Geometric mean 2, arithmetic mean 2.5.
    EXPECT_FLOAT_EQ(CalculateSFM(HandSpectrum({1, 4})), 0.8f);
    EXPECT_NEAR(CalculateSFM(HandSpectrum({0.3f, 0.3f, 0.3f, 0.3f})), 1.0f, 1e-6f);
    EXPECT_EQ(CalculateSFM(HandSpectrum({})), 0.0f);
    EXPECT_EQ(CalculateSFM(HandSpectrum({0, 0, 0})), 0.0f);
    // A silent bin makes the geometric mean 0: a lone tone is not flat
    // (counted as amplitude 1 it would come out at 4, flatter than noise).
    EXPECT_EQ(CalculateSFM(HandSpectrum({1, 0, 0, 0})), 0.0f);
    EXPECT_FLOAT_EQ(CalculateTotalPower(HandSpectrum({1, 2, 3})), 14.0f);
}

TEST(SpectralPeaksMeasuresTest, TNRCountsPeaksBetween70And2000Hz)
{
    // Bins 50 .. 500 Hz at 0.1 (-20 dB) with one peak of 1 at 200 Hz: its
    // share 1 / (1 + 9 x 0.01).
    std::vector<float> amplitudes(10, 0.1f);
    amplitudes[3] = 1.0f;
    EXPECT_NEAR(CalculateTNR(HandSpectrum(amplitudes, 50.0f)), 1.0 / 1.09, 1e-6);
    // The same peak at 50 Hz lies below 70 Hz.
    std::vector<float> low(10, 0.1f);
    low[1] = 1.0f;
    EXPECT_EQ(CalculateTNR(HandSpectrum(low, 25.0f)), 0.0f);
    EXPECT_EQ(CalculateTNR(HandSpectrum(std::vector<float>(10, 0.0f))), 0.0f);
}

TEST(SpectralPeaksMeasuresTest, HarmonicStrengthCountsPairsWithWholeRatios)
{
    // Peaks at 200, 400, 600 and 750 Hz: 400/200 and 600/200 are whole,
    // 750/200 = 3.75, 600/400 = 1.5, 750/400 = 1.875, 750/600 = 1.25 are
    // not. 2 pairs / 4 peaks.
    std::vector<float> amplitudes(20, 0.01f);
    for (int bin : {3, 7, 11, 14})
        amplitudes[bin] = 1.0f;
    EXPECT_FLOAT_EQ(CalculateHarmonicStrength(HandSpectrum(amplitudes, 50.0f)), 0.5f);
    EXPECT_EQ(CalculateHarmonicStrength(HandSpectrum(std::vector<float>(20, 0.01f))), 0.0f);
    EXPECT_EQ(CalculateHarmonicStrength(HandSpectrum({})), 0.0f);
}

TEST(SpectralPeaksMeasuresTest, ToneAndNoiseFromSamples)
{
    // Sines on bins 20, 50 and 60 (10 Hz apart) without a window: the
    // other bins hold only rounding noise.
    constexpr int kRate = 40960;
    constexpr int kSize = 4096;
    const std::vector<float> tone =
        SumOfSines({{200.0, 1.0}, {500.0, 0.5}, {600.0, 0.25}}, kRate, kSize);
    AudioSpectrum spectrum;
    spectrum.AnalyseFloatBuffer(tone.data(), kSize, kRate, kSize, nullptr);
    EXPECT_NEAR(CalculateTNR(spectrum), 1.0, 1e-4);
    // 600/200 = 3 is whole, 500/200 = 2.5 and 600/500 = 1.2 are not.
    EXPECT_FLOAT_EQ(CalculateHarmonicStrength(spectrum), 1.0f / 3.0f);
    float flatness = -1.0f;
    float remainder = -1.0f;
    EXPECT_FALSE(IsNoise(spectrum, flatness, remainder));
    EXPECT_LT(flatness, 0.05f);
    EXPECT_NEAR(remainder, 0.0f, 1e-4f);

    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> noise(kSize);
    for (float& sample : noise)
        sample = uniform(random);
    spectrum.AnalyseFloatBuffer(noise.data(), kSize, kRate, kSize, nullptr);
    EXPECT_TRUE(IsNoise(spectrum, flatness, remainder));
    EXPECT_GT(flatness, 0.2f);
}

TEST(SpectralPeaksMeasuresTest, IsNoiseOfEqualAmplitudesAndOfNoBins)
{
    float flatness = -1.0f;
    float remainder = -1.0f;
    EXPECT_TRUE(IsNoise(HandSpectrum(std::vector<float>(16, 0.2f)), flatness, remainder));
    EXPECT_NEAR(flatness, 1.0f, 1e-6f);
    EXPECT_EQ(remainder, 1.0f);

    flatness = remainder = -1.0f;
    EXPECT_TRUE(IsNoise(HandSpectrum({}), flatness, remainder));
    EXPECT_EQ(flatness, -1.0f);
    EXPECT_EQ(remainder, -1.0f);

    // A lone tone among silent bins.
    std::vector<float> tone(16, 0.0f);
    tone[5] = 1.0f;
    EXPECT_FALSE(IsNoise(HandSpectrum(tone, 20.0f), flatness, remainder));
}

// --- Hostile bins -----------------------------------------------------------------------

TEST(SpectralPeaksHostileTest, NonFiniteBinsGiveFinitePeaksOrNone)
{
    // Bumps of 0.5 between NaN bins, an infinite bin and one of -infinity
    // beside a bump, a bump with a NaN frequency and one with a NaN level.
    std::vector<float> amplitudes;
    for (int i = 0; i < 64; i++)
        amplitudes.push_back(std::vector<float>{kNaN, 0.2f, 0.5f, 0.1f}[i % 4]);
    amplitudes[40] = kInf;
    amplitudes[41] = -kInf;
    AudioSpectrum spectrum = HandSpectrum(amplitudes, 20.0f);
    spectrum.Bins()[22].frequency = kNaN;
    spectrum.Bins()[50].other = kNaN;

    for (bool logarithmic : {false, true}) {
        for (bool strict : {false, true}) {
            PeakList list;
            float loudest = 0.0f;
            FindPeaksQ(spectrum, list, loudest, -100.0f, 0.0f, 1e9f, logarithmic, strict);
            for (const freq_ampl& peak : list.peaks) {
                EXPECT_TRUE(std::isfinite(peak.frequency));
                EXPECT_FALSE(std::isnan(peak.amplitude));
            }
            EXPECT_TRUE(std::isfinite(loudest));
            // Bins 2, 6 .. 58 less 22 and 50, and the infinite bin 40.
            if (!strict) {
                EXPECT_EQ(list.peaks.CountItems(), 14);
            }
        }
    }
    float flatness = 0.0f;
    float remainder = 0.0f;
    (void)IsNoise(spectrum, flatness, remainder);
    (void)CalculateHarmonicStrength(spectrum);
    float offset = 0.0f;
    float peak = 0.0f;
    float curvature = 0.0f;
    for (int k = 0; k < 64; k++) {
        QuadraticInterpolation(spectrum, k, offset, peak, curvature);
        EXPECT_TRUE(std::isfinite(offset)) << k;
    }
}

TEST(SpectralPeaksHostileTest, ManyPeaksTakeLinearTime)
{
    // A million bins alternating up and down: half of them are peaks.
    AudioSpectrum spectrum;
    spectrum.Bins().check_if_resizing_is_needed_and_resize(1 << 20);
    for (int i = 0; i < (1 << 20); i++)
        spectrum.Bins().AddItem({float(i + 1), i % 2 == 0 ? 0.25f : 1.0f, 0.0f, 0.0f});
    PeakList list;
    float loudest = 0.0f;
    FindPeaksQ(spectrum, list, loudest, -100.0f, 0.0f, 1e9f, true, false);
    EXPECT_EQ(list.peaks.CountItems(), (1 << 19) - 1);
    EXPECT_FLOAT_EQ(loudest, 2.0f);
}

} // namespace
