#pragma once

// What the Partial Editor tests and the sound manager's benchmark tests
// share: a manager whose one channel plays a Partial Editor, and the
// measurement of rendered audio (partial frequencies and levels from a
// Hann-windowed FFT).

#include "engine/analysis/fft.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/SourcePartials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace test_support
{

inline double NoteHz(double note)
{
    return 440.0 * std::exp2((note - 69.0) / 12.0);
}

// The magnitude spectrum of `count` samples (a power of two) taken every
// `stride` floats, under a Hann window.
class Spectrum
{
public:
    Spectrum(float const* samples, int count, int stride, double rate)
        : fBinHz(rate / count), fBins(static_cast<size_t>(count))
    {
        constexpr double kPi = 3.14159265358979323846;
        for (int i = 0; i < count; i++) {
            const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * i / count);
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

// A sound manager at 48 kHz whose one channel (byte 0) plays a sound of
// eight voices with one Partial Editor in one queue. Notes go in as MIDI
// messages, audio comes out as the unscaled mono mix.
class PartialEditorSound
{
public:
    static constexpr int kRate = 48000;
    static constexpr int kBlock = 512;

    PartialEditorSound()
    {
        auto* queue = new ProcessorQueue();
        module = new SourcePartials();
        queue->AddProcessor(module, nullptr);
        sound = new Sound();
        sound->SetMaximumPolyphony(8);
        sound->AddProcessorQueue(queue);
        manager.AddChannel(new SoundChannel(0, sound));
        manager.SetSamplingRate(kRate);
    }

    void NoteOn(int note)
    {
        manager.HandleExternalMIDIEvent(0x90u | static_cast<unsigned>(note) << 8 | 100u << 16);
    }
    // A 14-bit bend on MIDI channel 1.
    void Bend(int word)
    {
        manager.HandleExternalMIDIEvent(0xE0u | static_cast<unsigned>(word & 0x7F) << 8 |
                                        static_cast<unsigned>(word >> 7) << 16);
    }

    // The next `frames` samples, rendered block by block into a buffer
    // that holds kMeasured samples without growing.
    std::vector<float> const& Render(int frames)
    {
        fOut.assign(static_cast<size_t>(frames), 0.0f);
        for (int done = 0; done < frames; done += kBlock) {
            const int count = std::min(kBlock, frames - done);
            manager.RenderFloat(fTime, count, fOut.data() + done);
            fTime += static_cast<unsigned long long>(count);
        }
        return fOut;
    }

    // Skips the start of the voices, then measures kMeasured samples.
    Spectrum Measure()
    {
        Render(2048);
        return Spectrum(Render(kMeasured).data(), kMeasured, 1, kRate);
    }

    static constexpr int kMeasured = 16384;
    SoundManager manager;
    Sound* sound = nullptr;           // owned by its channel
    SourcePartials* module = nullptr; // owned by the sound's queue

private:
    unsigned long long fTime = 0;
    std::vector<float> fOut = std::vector<float>(kMeasured);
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
