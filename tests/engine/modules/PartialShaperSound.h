#pragma once

// What the tests of the parameter-driven partial shapers (Pitch Bend CC,
// PWM, Inharmonicity, Harmonizer, Compressor) share beyond FilterSound.h:
// the steady output of a played note, the frequency of a partial in it, the
// hostile records every shaper must refuse, and the sweeps over seeds that
// check generation and mutation of their amounts.
//
// Frequencies are found as the peak of a Hann-windowed DFT taken at exact
// frequencies: scanned in steps of kScanStep Hz around where the partial
// should be, then refined by a parabola through the peak and its two
// neighbours. A steady partial's peak lies at its frequency; the partials
// of the tests lie more than a hundred hertz apart, where the window leaks
// nothing measurable.

#include "tests/engine/modules/FilterSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace test_support
{

// Amplitude of the sinusoid at `hz` in samples at FilterSound::kRate.
inline double ToneAmplitude(std::vector<float> const& samples, double hz)
{
    const std::size_t n = samples.size();
    const std::complex<double> turn = std::polar(1.0, -2.0 * kPi * hz / FilterSound::kRate);
    std::complex<double> phasor = 1.0;
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < n; i++) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / n);
        sum += w * static_cast<double>(samples[i]) * phasor;
        phasor *= turn;
    }
    return n > 0 ? 4.0 * std::abs(sum) / static_cast<double>(n) : 0.0;
}

// The frequency of the strongest partial within `around` +- `span` Hz.
inline double PeakHz(std::vector<float> const& samples, double around, double span)
{
    constexpr double kScanStep = 0.25;
    double best = around - span;
    double bestAmplitude = -1.0;
    for (double hz = around - span; hz <= around + span; hz += kScanStep) {
        const double a = ToneAmplitude(samples, hz);
        if (a > bestAmplitude) {
            bestAmplitude = a;
            best = hz;
        }
    }
    const double below = ToneAmplitude(samples, best - kScanStep);
    const double above = ToneAmplitude(samples, best + kScanStep);
    const double curve = below - 2.0 * bestAmplitude + above;
    return curve < 0.0 ? best + 0.5 * kScanStep * (below - above) / curve : best;
}

// Every proper prefix of a good record is refused, and so are another tag,
// each of the versions listed and each change of one word, leaving the
// module as it was (ExpectRefused).
template <typename Module>
void ExpectHostileRecordsRefused(Module& module, std::vector<std::uint8_t> const& good,
                                 std::vector<std::uint32_t> const& refusedVersions,
                                 std::vector<WordChange> const& changes)
{
    for (size_t cut = 0; cut < good.size(); cut++)
        ExpectRefused(module, std::vector<std::uint8_t>(good.begin(), good.begin() + long(cut)),
                      "cut at " + std::to_string(cut));
    ExpectRefused(module, WithWord(good, 0, 0x4D506172), "another tag");
    for (const std::uint32_t version : refusedVersions)
        ExpectRefused(module, WithWord(good, 4, version), "version " + std::to_string(version));
    for (WordChange const& change : changes)
        ExpectRefused(module, WithWord(good, change.offset, change.value), change.what);
}

// Generation over 300 seeds, each on a fresh module after `setup`: the
// value `value` reads lies in [low, high] every time and below `middle`
// about half the time (110 to 190 draws); `each` may check more of every
// module generated.
template <typename Module>
void ExpectGeneratedOverRange(std::function<void(Module&)> const& setup,
                              std::function<float(Module const&)> const& value, float low,
                              float high, float middle,
                              std::function<void(Module const&)> const& each = nullptr)
{
    int below = 0;
    for (std::uint64_t seed = 1; seed <= 300; seed++) {
        Module module;
        setup(module);
        SeedRandom(seed);
        ASSERT_TRUE(module.Generate());
        const float drawn = value(module);
        EXPECT_GE(drawn, low);
        EXPECT_LE(drawn, high);
        below += drawn < middle;
        if (each)
            each(module);
    }
    EXPECT_GT(below, 110);
    EXPECT_LT(below, 190);
}

// Mutation at `amount` with every option the module hands out, over 30
// seeds, each on a fresh module after `setup`: the value `value` reads
// stays within [low, high] and leaves `start` for some seed; `each` may
// check more of every module mutated.
template <typename Module>
void ExpectMutatedWithin(std::function<void(Module&)> const& setup, float amount,
                         std::function<float(Module const&)> const& value, float start, float low,
                         float high, std::function<void(Module const&)> const& each = nullptr)
{
    bool moved = false;
    for (std::uint64_t seed = 1; seed <= 30; seed++) {
        Module module;
        setup(module);
        MutateOptions options;
        module.GetMutateOptions(options.list);
        SeedRandom(seed);
        module.Mutate(options.list, amount);
        const float mutated = value(module);
        moved |= mutated != start;
        EXPECT_GE(mutated, low);
        EXPECT_LE(mutated, high);
        if (each)
            each(module);
    }
    EXPECT_TRUE(moved);
}

} // namespace test_support
