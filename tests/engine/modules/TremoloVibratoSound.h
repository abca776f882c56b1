#pragma once

// A sound manager that plays pure tones through the LFO modules, and the
// measurements their tests take from its output: per-block amplitudes of a
// tone, instantaneous frequencies from zero crossings, and the peak of a
// spectrum.
//
// The manager runs at 44,000 Hz, so note 69 (440 Hz) has a period of exactly
// 100 samples and note 81 (880 Hz) two periods in as many: over a block of
// 100 samples the two tones are orthogonal, and a block's projection onto
// each gives that tone's amplitude exactly.

#include "engine/analysis/fft.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace test_support
{

class ToneSound
{
public:
    static constexpr int kRate = 44000;
    static constexpr int kBlock = 100; // one period of 440 Hz
    static constexpr double kPi = 3.14159265358979323846;

    // `harmonics` harmonics of equal level (1: a sine).
    explicit ToneSound(int harmonics = 1)
    {
        manager.SetSamplingRate(kRate);
        sound = manager.CreatePresetWithAPartialSource();
        // A tone at 0.25 of full scale: room for doubling, and for two voices.
        manager.master_volume = 0.25f;
        ProcessorQueue* queue = sound != nullptr ? sound->queues.ItemAt(0) : nullptr;
        if (queue != nullptr)
            source = dynamic_cast<SimpleWaveforms*>(queue->FirstProcessor());
        if (source == nullptr) {
            ADD_FAILURE() << "the default sound holds no Waveforms source";
            return;
        }
        for (MIDIParameter* level :
             {&source->sine, &source->triangle, &source->saw, &source->square,
              &source->even_harmonics, &source->odd_harmonics, &source->octaves, &source->fifths})
            level->SetValue(0.0f);
        if (harmonics <= 1) {
            source->sine.SetValue(100.0f);
            source->SetHarmonicCount(1);
        } else {
            // Harmonics 1..n of the undamped "Even Harm." and "Odd Harm."
            // series: equal levels.
            source->even_harmonics.SetValue(50.0f);
            source->even_damping.SetValue(0.0f);
            source->odd_harmonics.SetValue(50.0f);
            source->odd_damping.SetValue(0.0f);
            source->SetHarmonicCount(harmonics);
        }
        // A release long enough to measure what follows a note-off.
        sound->builtin_envelope->SetRelease(10000.0);
        last = source;
    }

    // Puts the module at the end of the queue; the sound owns it.
    template <typename Module> Module* Add(Module* module)
    {
        EXPECT_TRUE(sound->InsertProcessorAfter(module, last, nullptr));
        last = module;
        return module;
    }

    void NoteOn(int note) { manager.HandleExternalMIDIEvent(0x90u | note << 8 | 100u << 16); }
    void NoteOff(int note) { manager.HandleExternalMIDIEvent(0x80u | note << 8 | 64u << 16); }

    // Renders `seconds` more, appending to `output` unless told not to
    // (which allocates nothing here).
    void Render(double seconds, bool keep = true)
    {
        const int blocks = static_cast<int>(seconds * kRate / kBlock + 0.5);
        float left[kBlock];
        float right[kBlock];
        for (int b = 0; b < blocks; b++) {
            manager.RenderFloatStereo(time, kBlock, left, right);
            time += kBlock;
            if (keep)
                output.insert(output.end(), left, left + kBlock);
        }
    }

    // The amplitude of the tone of `hz` in every block of 100 samples.
    std::vector<double> Amplitudes(double hz) const
    {
        std::vector<double> amplitudes;
        for (std::size_t start = 0; start + kBlock <= output.size(); start += kBlock) {
            double re = 0.0;
            double im = 0.0;
            for (int n = 0; n < kBlock; n++) {
                const double angle = 2.0 * kPi * hz * static_cast<double>(start + n) / kRate;
                re += output[start + n] * std::cos(angle);
                im += output[start + n] * std::sin(angle);
            }
            amplitudes.push_back(2.0 * std::hypot(re, im) / kBlock);
        }
        return amplitudes;
    }

    // Frequencies from one upward zero crossing to the next, with the time
    // (seconds) of the second crossing; crossings placed by linear
    // interpolation.
    struct Crossing {
        double time;
        double hz;
    };
    std::vector<Crossing> Frequencies() const
    {
        std::vector<Crossing> result;
        double previous = -1.0;
        for (std::size_t i = 1; i < output.size(); i++) {
            if (!(output[i - 1] < 0.0f && output[i] >= 0.0f))
                continue;
            const double a = output[i - 1];
            const double b = output[i];
            const double at = (static_cast<double>(i - 1) + a / (a - b)) / kRate;
            if (previous >= 0.0)
                result.push_back({at, 1.0 / (at - previous)});
            previous = at;
        }
        return result;
    }

    SoundManager manager;
    Sound* sound = nullptr;
    SimpleWaveforms* source = nullptr; // owned by the sound
    PartialProcessor* last = nullptr;
    std::uint64_t time = 0;
    std::vector<float> output;
};

// A second source, an octave up, joined with the tone's source by an adder
// in front of `module`: every voice's list then holds two sets. The sound
// owns both.
inline void JoinTwoSources(ToneSound& s, PartialProcessor* module)
{
    auto* second = new SimpleWaveforms();
    second->sine.SetValue(100.0f);
    second->SetHarmonicCount(1);
    second->octave_adjustment.SetInt32(1);
    auto* upper = new ProcessorQueue();
    upper->AddProcessor(second, nullptr);
    s.sound->AddProcessorQueue(upper);
    PartialProcessor* adder = CreateProcessorForClass(kClassAdder);
    auto* joined = new ProcessorQueue();
    joined->AddProcessor(adder, nullptr);
    joined->AddProcessor(module, nullptr);
    s.sound->AddProcessorQueue(joined);
    EXPECT_TRUE(s.sound->ConnectProcessors(adder, s.source));
    EXPECT_TRUE(s.sound->ConnectProcessors(adder, second));
}

// The same notes through a sound with the module and through one with it
// muted: dividing a tone's amplitude in the first by that in the second
// leaves what the module did, whatever the envelope and the source.
template <typename Module> struct ModulePair {
    explicit ModulePair(int harmonics = 1) : on(harmonics), off(harmonics)
    {
        module = on.Add(new Module());
        twin = off.Add(new Module());
        twin->muted = 1;
    }

    // Calls function(sound, module) for both.
    template <typename Function> void Both(Function&& function)
    {
        function(on, *module);
        function(off, *twin);
    }

    // The amplitude of the tone of `hz` with the module over that without,
    // block by block (0 where the tone is silent without).
    std::vector<double> Ratio(double hz) const
    {
        const std::vector<double> modulated = on.Amplitudes(hz);
        const std::vector<double> plain = off.Amplitudes(hz);
        std::vector<double> ratio;
        for (std::size_t b = 0; b < modulated.size() && b < plain.size(); b++)
            ratio.push_back(plain[b] > 1e-9 ? modulated[b] / plain[b] : 0.0);
        return ratio;
    }

    ToneSound on;
    ToneSound off;
    Module* module = nullptr; // owned by `on`
    Module* twin = nullptr;   // owned by `off`
};

// The frequency of the largest peak of a signal sampled at `rate`, its mean
// removed, under a Hann window and zero-padded to 65,536 points (a grid far
// finer than the 0.1 Hz the tests ask for).
inline double SpectralPeakHz(std::vector<double> signal, double rate)
{
    constexpr unsigned kPoints = 65536;
    if (signal.empty() || signal.size() > kPoints)
        return -1.0;
    double mean = 0.0;
    for (double value : signal)
        mean += value;
    mean /= static_cast<double>(signal.size());
    std::vector<complex> data(kPoints, complex{0.0, 0.0});
    const double n = static_cast<double>(signal.size());
    for (std::size_t i = 0; i < signal.size(); i++) {
        const double window =
            0.5 - 0.5 * std::cos(2.0 * ToneSound::kPi * static_cast<double>(i) / n);
        data[i].re = (signal[i] - mean) * window;
    }
    if (!CFFT::Forward(data.data(), kPoints))
        return -1.0;
    std::size_t best = 1;
    for (std::size_t k = 1; k < kPoints / 2; k++) {
        if (data[k].Norm() > data[best].Norm())
            best = k;
    }
    return static_cast<double>(best) * rate / kPoints;
}

} // namespace test_support
