#pragma once

// What the Partial Editor tests and the sound manager's benchmark tests
// share: a manager whose one channel plays a Partial Editor, and the
// measurement of rendered audio (partial frequencies and levels from a
// Hann-windowed FFT).

#include "engine/analysis/fft.h"
#include "engine/modules/sources/SourcePartials.h"
#include "tests/engine/modules/EqualTemperament.h"
#include "tests/engine/modules/SourceSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace test_support
{

// The magnitude spectrum of `count` samples (a power of two) taken every
// `stride` floats, under a Hann window.
class Spectrum
{
public:
    Spectrum(float const* samples, int count, int stride, double rate)
        : fBinHz(rate / count), fBins(static_cast<size_t>(count))
    {
        for (int i = 0; i < count; i++) {
            const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / count);
            fBins[static_cast<size_t>(i)] = {samples[static_cast<size_t>(i) * stride] * window,
                                             0.0};
        }
        fValid = CFFT::Forward(fBins.data(), static_cast<unsigned int>(count));
    }

    bool Valid() const { return fValid; }

    // The level of a partial near `hz`: the root of the power in the main
    // lobe around it, which does not depend on where the partial falls
    // between bins. Only ratios of levels mean something.
    double Level(double hz) const
    {
        double power = 0.0;
        ForLobe(hz, [&power](int, double p) { power += p; });
        return std::sqrt(power);
    }

    // The power-weighted centre of the main lobe around `hz`, in Hz.
    double Frequency(double hz) const
    {
        double power = 0.0;
        double moment = 0.0;
        ForLobe(hz, [&](int k, double p) {
            power += p;
            moment += p * k;
        });
        return power > 0.0 ? moment / power * fBinHz : 0.0;
    }

    double BinHz() const { return fBinHz; }

private:
    template <typename Function> void ForLobe(double hz, Function&& function) const
    {
        const int centre = static_cast<int>(std::lround(hz / fBinHz));
        const int half = static_cast<int>(fBins.size() / 2);
        for (int k = centre - kLobe; k <= centre + kLobe; k++) {
            if (k > 0 && k < half)
                function(k, fBins[static_cast<size_t>(k)].Norm());
        }
    }

    static constexpr int kLobe = 3;
    double fBinHz;
    std::vector<complex> fBins;
    bool fValid = false;
};

// A sound of eight voices with one Partial Editor (SourceSound.h).
class PartialEditorSound : public OneSourceSound<SourcePartials>
{
public:
    // Skips the start of the voices, then measures kMeasured samples.
    Spectrum Measure()
    {
        Render(2048);
        return Spectrum(Render(kMeasured).data(), kMeasured, 1, kRate);
    }
};

// Replaces the set's partials by (frequency, amplitude) pairs at phase 0.
inline void Fill(Partials& set, std::vector<std::pair<float, float>> const& partials)
{
    set.Reset();
    for (auto const& [frequency, amplitude] : partials)
        set.AddPartial(frequency, amplitude, 0.0f);
    set.RecalculateAmplitudes();
}

} // namespace test_support
