#pragma once

// What the tests of the copying modules (Detune, Duplicate, Ring Modulator,
// Delay) share for lists of several sets: sine sources an octave apart
// joined by adders with the module behind them, the level of the sound
// around each source, and the sound of the sources together compared with
// the sounds of each source alone, added.

#include "engine/analysis/fft.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <vector>

namespace test_support
{

// How the sources meet before the module.
enum class SinesJoin {
    kAlone,     // one source, the module right behind it
    kOneAdder,  // every source into one adder, the module behind it
    kTwoAdders, // the first two into an adder, that and the third into another
};

// Sine sources playing 220 Hz and the octaves above it (source k at
// 220 x 2^k Hz), joined as `join` says and followed by `module` (the sound
// takes it). With `only` at 0 or above, the same graph with only that
// source playing: the others hand on their set, silent.
struct JoinedSines {
    static constexpr int kRate = 48000;
    static constexpr int kNote = 57; // 220 Hz
    // The steady part analysed: 2^19 samples (10.9 s, 0.09 Hz a bin), so
    // that copies a few tenths of a hertz apart stand apart instead of
    // beating within the window.
    static constexpr int kWindow = 1 << 19;

    JoinedSines(int count, SinesJoin join, PartialProcessor* module, int only = -1) : s(kRate)
    {
        Sound* sound = s.sound;
        std::vector<PartialProcessor*> sources;
        for (int k = 0; k < count; k++) {
            SimpleWaveforms* source = k == 0 ? s.waveforms : new SimpleWaveforms();
            if (source == nullptr)
                break;
            if (k > 0) {
                auto* queue = new ProcessorQueue();
                queue->AddProcessor(source, nullptr);
                sound->AddProcessorQueue(queue);
            }
            for (MIDIParameter* level :
                 {&source->sine, &source->triangle, &source->saw, &source->square,
                  &source->even_harmonics, &source->odd_harmonics, &source->octaves,
                  &source->fifths})
                level->SetValue(0.0f);
            source->sine.SetValue(only < 0 || only == k ? 50.0f : 0.0f);
            source->SetHarmonicCount(1);
            source->octave_adjustment.SetInt32(k);
            sources.push_back(source);
        }
        PartialProcessor* last = sources.empty() ? nullptr : sources[0];
        if (join == SinesJoin::kOneAdder)
            last = Adder(sources);
        else if (join == SinesJoin::kTwoAdders && sources.size() == 3)
            last = Adder({Adder({sources[0], sources[1]}), sources[2]});
        built = last != nullptr && sound->InsertProcessorAfter(module, last, nullptr);
        if (!built)
            module->Release();
    }

    // A queue of its own that begins with an adder of `inputs`; null when
    // a connection was refused.
    PartialProcessor* Adder(std::vector<PartialProcessor*> const& inputs)
    {
        PartialProcessor* adder = CreateProcessorForClass(kClassAdder);
        auto* queue = new ProcessorQueue();
        queue->AddProcessor(adder, nullptr);
        s.sound->AddProcessorQueue(queue);
        for (PartialProcessor* input : inputs) {
            if (input == nullptr || !s.sound->ConnectProcessors(adder, input))
                return nullptr;
        }
        return adder;
    }

    // The steady sound of the note: a quarter of a second to settle, then
    // kWindow samples.
    std::vector<float> Steady()
    {
        s.NoteOn(kNote);
        s.Render(kRate / 4 / ManagedSound::kBlock);
        const std::size_t start = s.out.size();
        s.Render(kWindow / ManagedSound::kBlock + 1);
        return {s.out.begin() + long(start), s.out.begin() + long(start) + kWindow};
    }

    static double SourceHz(int k) { return 220.0 * std::ldexp(1.0, k); }

    ManagedSound s;
    bool built = false;
};

// The level in dB of everything from `low` to `high` Hz in `samples`: the
// power of those bins of a Hann-windowed spectrum, scaled so that a sine of
// amplitude 1 (alone in the band) reads 0 dB.
inline double BandLevelDb(std::vector<float> const& samples, double rate, double low, double high)
{
    const auto n = static_cast<int>(samples.size());
    std::vector<complex> bins(samples.size());
    for (int i = 0; i < n; i++)
        bins[std::size_t(i)] = {
            samples[std::size_t(i)] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n)), 0.0};
    if (!CFFT::Forward(bins.data(), static_cast<unsigned>(n)))
        return -1000.0;
    double power = 0.0;
    const double bin = rate / n;
    const int last = std::min(static_cast<int>(std::floor(high / bin)), n / 2 - 1);
    for (int k = std::max(static_cast<int>(std::ceil(low / bin)), 1); k <= last; k++)
        power += bins[std::size_t(k)].Norm();
    // A sine of amplitude A puts 3 N^2 A^2 / 32 into its lobe.
    return 10.0 * std::log10(std::max(32.0 * power / (3.0 * n * n), 1e-30));
}

// The level around each of the first `sets` sources, within a twelfth of an
// octave of it (Detune's copies at its reset amount lie within 1.7 %).
inline std::vector<double> SourceLevelsDb(std::vector<float> const& samples, int sets)
{
    std::vector<double> levels;
    for (int k = 0; k < sets; k++) {
        const double hz = JoinedSines::SourceHz(k);
        levels.push_back(BandLevelDb(samples, JoinedSines::kRate, hz / 1.06, hz * 1.06));
    }
    return levels;
}

// The sound of three sources through one adder and a module from `make`,
// against the three sounds of the same graph with one source playing each,
// added: success when they agree within a thousandth of the peak, that is
// when what the module does to a set and its copies does not depend on what
// the other sets carry.
inline testing::AssertionResult SoundsAsEachSourceAloneAdded(
    std::function<PartialProcessor*()> const& make)
{
    JoinedSines all(3, SinesJoin::kOneAdder, make());
    if (!all.built)
        return testing::AssertionFailure() << "the module was not inserted";
    const std::vector<float> together = all.Steady();
    std::vector<double> sum(together.size(), 0.0);
    for (int k = 0; k < 3; k++) {
        JoinedSines one(3, SinesJoin::kOneAdder, make(), k);
        if (!one.built)
            return testing::AssertionFailure() << "the module was not inserted";
        const std::vector<float> alone = one.Steady();
        for (std::size_t n = 0; n < sum.size(); n++)
            sum[n] += alone[n];
    }
    double peak = 0.0;
    double difference = 0.0;
    for (std::size_t n = 0; n < sum.size(); n++) {
        peak = std::max(peak, std::fabs(sum[n]));
        difference = std::max(difference, std::fabs(sum[n] - together[n]));
    }
    if (!(peak > 0.05))
        return testing::AssertionFailure() << "silent: peak " << peak;
    if (!(difference < 1e-3 * peak))
        return testing::AssertionFailure()
               << "the sources together differ from their sum by " << difference << " (peak "
               << peak << ")";
    return testing::AssertionSuccess();
}

} // namespace test_support
