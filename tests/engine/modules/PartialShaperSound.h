#pragma once

// What the tests of the parameter-driven partial shapers (Pitch Bend CC,
// PWM, Inharmonicity, Harmonizer, Compressor) share beyond FilterSound.h:
// the steady output of a played note, the frequency of a partial in it, and
// the hostile records every shaper must refuse.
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

// The steady output (FilterSound::RenderSteady) of a note played on a
// sawtooth of `harmonics` harmonics through the module after `setup`
// (muted when `muted`).
template <typename Module>
std::vector<float> SteadyOutput(std::function<void(Module&)> const& setup, int note, int harmonics,
                                bool muted)
{
    auto* module = new Module();
    setup(*module);
    module->muted = muted ? 1 : 0;
    FilterSound sound(module, harmonics);
    EXPECT_TRUE(sound.inserted);
    sound.NoteOn(note);
    return sound.RenderSteady();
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

} // namespace test_support
