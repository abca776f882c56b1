#pragma once

// Sounds for the harmonic level modules (Octave Filter CC, Harmonic
// Modifier, Even/Odd Harmonics Filter), played through a sound manager at
// 48 kHz with MIDI notes, and the measure of a rendered partial's amplitude.
//
// Two sources feed the module under test:
// - the manager's default sound, its Waveforms source set to a sawtooth,
//   for audible results against the same sound without the module;
// - TableSource, which plays partials at the harmonic numbers of a table,
//   each at amplitude 1, over a base frequency it sets itself. It is a sound
//   stopper that never ends, so the sound's built-in envelope stays out and
//   every rendered partial's amplitude is exactly the level the module gave
//   it (times the set's normalisation).
//
// The measure is a Hann-windowed DFT at exactly the partial's frequency over
// a whole number of its cycles, where the window has no leakage into other
// partials on whole cycles.

#include "engine/graph/PartialList.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "tests/engine/modules/EqualTemperament.h"
#include "tests/support/ParamCaseName.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace test_support
{

inline constexpr int kLevelRate = 48000;

inline constexpr unsigned NoteOnMessage(int note, int velocity = 100)
{
    return 0x90u | static_cast<unsigned>(note) << 8 | static_cast<unsigned>(velocity) << 16;
}

inline constexpr unsigned NoteOffMessage(int note)
{
    return 0x80u | static_cast<unsigned>(note) << 8 | 64u << 16;
}

// A partial of a table, by harmonic number, and the level that applies to
// it (an index into the module's levels).
struct GroupedPartial {
    float harmonic;
    int group;
};

// A set level as the modules play it: within 0..4, NaN at the low end.
inline double PlayedLevel(float value)
{
    return std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 4.0);
}

// Amplitude of the sinusoid at `hz` in the samples.
inline double AmplitudeAt(std::vector<float> const& samples, double hz)
{
    constexpr double kTwoPi = 6.283185307179586;
    const std::size_t n = samples.size();
    const std::complex<double> turn = std::polar(1.0, -kTwoPi * hz / kLevelRate);
    std::complex<double> phasor = 1.0;
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    for (std::size_t i = 0; i < n; i++) {
        const double w = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / n);
        sum += w * static_cast<double>(samples[i]) * phasor;
        weights += w;
        phasor *= turn;
    }
    return weights > 0.0 ? 2.0 * std::abs(sum) / weights : 0.0;
}

// Plays partials at the harmonic numbers of its table, amplitude 1 each,
// over a base frequency of `baseHz` x (the voice's note / `baseNote`).
class TableSource : public PartialProcessor
{
public:
    TableSource(std::vector<float> harmonics, double baseHz, int baseNote = 60)
        : fHarmonics(std::move(harmonics)), fBaseHz(baseHz), fBaseNote(baseNote)
    {
        kind = kKindSource;
        processor_class = kClassSimpleWaveforms;
        flags |= kFlagSoundStopper;
    }

    void SetMaximumInstanceCount(int count) override
    {
        PartialProcessor::SetMaximumInstanceCount(count);
        while (static_cast<int>(fVoices.size()) < std::max(count, 1)) {
            auto voice = std::make_unique<Voice>();
            voice->set.Reset(); // a new set holds a default series
            for (float h : fHarmonics)
                voice->set.AddPartial(h, 1.0f, 0.0f);
            voice->set.ConvertPhasesFromEditing();
            fVoices.push_back(std::move(voice));
        }
    }

    void RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList*,
                        PartialList** out) override
    {
        const int last = static_cast<int>(fVoices.size()) - 1;
        Voice& v = *fVoices[static_cast<std::size_t>(std::clamp(voice, 0, last))];
        for (int i = 0; i < static_cast<int>(fHarmonics.size()); i++) {
            v.set.SetNextFrequency(i, fHarmonics[static_cast<std::size_t>(i)]);
            v.set.SetNextAmplitude(i, 1.0f);
        }
        v.set.SetOnePerSumOfAmplitudes(1.0f);
        const int note = std::max<int>(InstanceAt(voice)->note, 0);
        v.set.SetBaseFrequency(static_cast<float>(fBaseHz * note / fBaseNote), kLevelRate, false);
        v.list.MakeEmpty();
        v.list.AddItem(&v.set);
        *out = &v.list;
    }

    // The base frequency the voice of `note` plays.
    double BaseHz(int note) const { return fBaseHz * note / fBaseNote; }

private:
    struct Voice {
        Partials set;
        PartialList list;
    };
    std::vector<float> fHarmonics;
    double fBaseHz;
    int fBaseNote;
    std::vector<std::unique_ptr<Voice>> fVoices;
};

// A sound manager at 48 kHz with one sound: a source and, behind it, the
// module under test (or nothing). The sound owns both.
class LevelSound
{
public:
    // The default sound, its Waveforms source a sawtooth.
    explicit LevelSound(PartialProcessor* module)
    {
        manager.SetSamplingRate(kLevelRate);
        sound = manager.CreatePresetWithAPartialSource();
        ProcessorQueue* queue = sound != nullptr ? sound->queues.ItemAt(0) : nullptr;
        source = queue != nullptr ? queue->FirstProcessor() : nullptr;
        auto* waveforms = dynamic_cast<SimpleWaveforms*>(source);
        if (waveforms == nullptr)
            std::abort();
        for (MIDIParameter* level :
             {&waveforms->sine, &waveforms->triangle, &waveforms->saw, &waveforms->square,
              &waveforms->even_harmonics, &waveforms->odd_harmonics, &waveforms->octaves,
              &waveforms->fifths})
            level->SetValue(0.0f);
        waveforms->saw.SetValue(100.0f);
        Insert(module);
    }

    LevelSound(TableSource* table, PartialProcessor* module)
    {
        manager.SetSamplingRate(kLevelRate);
        sound = new Sound();
        manager.AddChannel(new SoundChannel(0, sound));
        source = table;
        if (!sound->InsertProcessorAfter(table, nullptr, nullptr))
            std::abort();
        Insert(module);
    }

    void NoteOn(int note) { manager.HandleExternalMIDIEvent(NoteOnMessage(note)); }
    void NoteOff(int note) { manager.HandleExternalMIDIEvent(NoteOffMessage(note)); }

    // The next `seconds` of the manager's mono mix.
    std::vector<float> Render(double seconds)
    {
        std::vector<float> out(static_cast<std::size_t>(seconds * kLevelRate), 0.0f);
        for (std::size_t done = 0; done < out.size(); done += kBlock) {
            const int frames = static_cast<int>(std::min<std::size_t>(kBlock, out.size() - done));
            manager.RenderFloat(time, frames, out.data() + done);
            time += static_cast<std::uint64_t>(frames);
        }
        return out;
    }

    // Renders the next `seconds` and drops them: allocates nothing itself.
    void Advance(double seconds)
    {
        for (int left = static_cast<int>(seconds * kLevelRate); left > 0; left -= kBlock) {
            const int frames = std::min(kBlock, left);
            manager.RenderFloat(time, frames, fScratch);
            time += static_cast<std::uint64_t>(frames);
        }
    }

    // Plays the note, lets it settle for `settle` seconds and returns the
    // next half second (a whole number of cycles of every partial on a
    // tenth of a harmonic of 20 Hz and up).
    std::vector<float> Play(int note, double settle = 0.1)
    {
        NoteOn(note);
        Advance(settle);
        return Render(0.5);
    }

    SoundManager manager;
    Sound* sound = nullptr;
    PartialProcessor* source = nullptr;
    std::uint64_t time = 0;

private:
    static constexpr int kBlock = 512;

    void Insert(PartialProcessor* module)
    {
        if (module != nullptr && !sound->InsertProcessorAfter(module, source, nullptr))
            std::abort();
    }

    float fScratch[kBlock] = {};
};

} // namespace test_support
