#pragma once

// What the tests of the noise sources (Noise, Noise Editor) share: a sound
// manager whose one channel plays one source module (SourceSound.h), and
// the measurement of rendered noise: the power in a frequency band and the
// slope of the power density over octaves, from a Hann-windowed FFT.

#include "engine/analysis/fft.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/engine/modules/SourceSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace test_support
{

// The power spectrum of `count` samples (a power of two) under a Hann
// window.
class PowerSpectrum
{
public:
    PowerSpectrum(std::vector<float> const& samples, double rate)
        : fBinHz(rate / static_cast<double>(samples.size()))
    {
        const size_t count = samples.size();
        std::vector<complex> bins(count);
        for (size_t i = 0; i < count; i++) {
            const double window =
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                     static_cast<double>(count));
            bins[i] = {samples[i] * window, 0.0};
        }
        fValid = CFFT::Forward(bins.data(), static_cast<unsigned int>(count));
        fPower.resize(count / 2);
        for (size_t k = 0; k < fPower.size(); k++)
            fPower[k] = bins[k].Norm();
    }

    bool Valid() const { return fValid; }

    // The power of the bins from `low` to `high` Hz.
    double Power(double low, double high) const
    {
        double sum = 0.0;
        ForBins(low, high, [&sum](double p) { sum += p; });
        return sum;
    }
    double Total() const { return Power(0.0, fBinHz * static_cast<double>(fPower.size())); }
    // The mean power per bin from `low` to `high`, in dB.
    double DensityDb(double low, double high) const
    {
        double sum = 0.0;
        int bins = 0;
        ForBins(low, high, [&](double p) {
            sum += p;
            bins++;
        });
        return bins > 0 && sum > 0.0 ? 10.0 * std::log10(sum / bins) : -400.0;
    }
    // The least-squares slope of the power density over the octave bands
    // [f, 2f) from `lowest` up `octaves` octaves, in dB per octave.
    double SlopeDbPerOctave(double lowest, int octaves) const
    {
        return OctaveSlope(lowest, octaves,
                           [this](double low, double high) { return DensityDb(low, high); });
    }
    // The same for the power of each whole octave band.
    double BandSlopeDbPerOctave(double lowest, int octaves) const
    {
        return OctaveSlope(lowest, octaves, [this](double low, double high) {
            const double power = Power(low, high);
            return power > 0.0 ? 10.0 * std::log10(power) : -400.0;
        });
    }

    // The least-squares slope of levelDb(low, high) over the octave bands
    // [f, 2f) from `lowest` up `octaves` octaves.
    template <typename Level> static double OctaveSlope(double lowest, int octaves, Level&& levelDb)
    {
        double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
        for (int k = 0; k < octaves; k++) {
            const double x = k + 0.5;
            const double low = lowest * std::exp2(k);
            const double y = levelDb(low, 2.0 * low);
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double n = octaves;
        return (n * sxy - sx * sy) / (n * sxx - sx * sx);
    }

private:
    template <typename Function> void ForBins(double low, double high, Function&& function) const
    {
        const auto first = static_cast<size_t>(std::max(0.0, std::ceil(low / fBinHz)));
        const auto last = static_cast<size_t>(std::max(0.0, std::floor(high / fBinHz)));
        for (size_t k = std::max<size_t>(first, 1); k <= last && k < fPower.size(); k++)
            function(fPower[k]);
    }

    double fBinHz;
    std::vector<double> fPower;
    bool fValid = false;
};

// A partial of an expected spectrum: frequency in Hz and amplitude.
struct Line {
    double hz;
    double amplitude;
};

// The slope of the power per octave band that `lines` carry, in dB per
// octave (the expectation a rendered PowerSpectrum is held to).
inline double BandSlopeOfLines(std::vector<Line> const& lines, double lowest, int octaves)
{
    return PowerSpectrum::OctaveSlope(lowest, octaves, [&lines](double low, double high) {
        double power = 0.0;
        for (Line const& line : lines)
            if (line.hz >= low && line.hz < high)
                power += line.amplitude * line.amplitude;
        return power > 0.0 ? 10.0 * std::log10(power) : -400.0;
    });
}

// OneSourceSound measured by its power spectrum.
template <typename Module> class SourceSound : public OneSourceSound<Module>
{
public:
    using Base = OneSourceSound<Module>;

    // Skips the start of the voices, then measures kMeasured samples.
    PowerSpectrum Measure()
    {
        this->Render(2048);
        return PowerSpectrum(this->Render(Base::kMeasured), Base::kRate);
    }
};

// A note played on a source that `setup` prepared, and the band from `low`
// to `high` Hz that must hold nearly all its power (none when `silent`).
template <typename Module> struct BandCase {
    std::string name;
    std::function<void(Module&)> setup;
    int note;
    double low;
    double high;
    bool silent;
};

// Failures name the case instead of dumping its functions.
template <typename Module> void PrintTo(BandCase<Module> const& c, std::ostream* os)
{
    *os << c.name;
}

// Expects the rendered power inside [low, high] Hz (widened by the window's
// spread), with a fair share in each half; or none at all when `silent`.
inline void ExpectBand(PowerSpectrum const& spectrum, double low, double high, bool silent)
{
    ASSERT_TRUE(spectrum.Valid());
    if (silent) {
        EXPECT_EQ(spectrum.Total(), 0.0);
        return;
    }
    ASSERT_GT(spectrum.Total(), 0.0);
    const double middle = (low + high) / 2;
    EXPECT_GT(spectrum.Power(low - 30.0, high + 30.0) / spectrum.Total(), 0.999);
    EXPECT_GT(spectrum.Power(low, middle) / spectrum.Total(), 0.2);
    EXPECT_GT(spectrum.Power(middle, high) / spectrum.Total(), 0.2);
}

// The process-wide generator started from `seed` while the object lives.
class SeededGenerator
{
public:
    explicit SeededGenerator(std::uint64_t seed) : fSaved(global_rnd_context)
    {
        global_rnd_context.s0 = 0x9E3779B97F4A7C15ull * (seed + 1);
        global_rnd_context.s1 = 0xBF58476D1CE4E5B9ull ^ seed;
    }
    ~SeededGenerator() { global_rnd_context = fSaved; }
    SeededGenerator(SeededGenerator const&) = delete;
    SeededGenerator& operator=(SeededGenerator const&) = delete;

private:
    rnd_context fSaved;
};

// A seed file of the processor-queue fuzz corpus.
inline std::vector<std::uint8_t> QueueSeed(std::string const& name)
{
    const std::string path =
        std::string(VAXO_SOURCE_DIR) + "/fuzz/engine/graph/corpus/ProcessorQueueFuzz/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace test_support
