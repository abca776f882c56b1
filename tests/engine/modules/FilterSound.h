#pragma once

// What the spectral filter tests share: a sound manager at 48 kHz whose
// sound plays a Waveforms sawtooth through the module under test, the level
// of each harmonic in the rendered output (from a Hann-windowed FFT), the
// record checks every module must pass, and the checks of random generation
// and mutation the filter modules have in common.

#include "engine/analysis/fft.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/partials/LookupTables.h"
#include "engine/shaping/FreqEnvelope.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/engine/modules/EqualTemperament.h"
#include "tests/engine/modules/ModulePresetBytes.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace test_support
{

inline constexpr double kPi = 3.14159265358979323846;

inline double Decibels(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

// Seeds the process-wide generator, so that Generate and Mutate draw the
// same values again.
inline void SeedRandom(std::uint64_t seed)
{
    rnd_context context{seed * 0x9E3779B97F4A7C15ull + 1, seed ^ 0xD1B54A32D192ED03ull};
    rnd_setseed_global(&context);
}

// The mutate options a module hands out, deleted with this list.
struct MutateOptions {
    MutateOptions() = default;
    MutateOptions(MutateOptions const&) = delete;
    MutateOptions& operator=(MutateOptions const&) = delete;
    ~MutateOptions()
    {
        for (ProcessorParameterMutateOption* option : list)
            delete option;
    }
    // A blank option (number 0) past the end.
    ProcessorParameterMutateOption const& At(int index) const
    {
        static ProcessorParameterMutateOption const kNone{};
        ProcessorParameterMutateOption const* option = list.ItemAt(index);
        return option != nullptr ? *option : kNone;
    }

    TList<ProcessorParameterMutateOption*> list;
};

// The module-preset record of a fresh module after `setup`.
template <typename Module, typename Setup> std::vector<std::uint8_t> PresetBytesAfter(Setup&& setup)
{
    Module module;
    setup(module);
    return PresetBytes(module);
}

// The bytes the module adds to the sound record ('Trns' and preset).
inline std::vector<std::uint8_t> SoundRecordBytes(PartialProcessor const& module)
{
    PBuffer buffer;
    module.Flatten(buffer);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

// Reads bytes as a module-preset record; the position read up to comes
// back in *position.
inline int ReadPreset(PartialProcessor& module, std::vector<std::uint8_t> bytes,
                      int* position = nullptr)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    const int status = module.UnflattenPreset(buffer);
    if (position != nullptr)
        *position = buffer.Position();
    return status;
}

// A sound manager at 48 kHz with one sound: a Waveforms source playing a
// sawtooth of `harmonics` harmonics, followed by the module under test.
// Notes are played and controllers moved through the manager's MIDI entry,
// and the mono mix is rendered block by block.
class FilterSound
{
public:
    static constexpr int kRate = 48000;
    static constexpr int kBlock = 256;
    // Samples analysed; 5.86 Hz per bin.
    static constexpr int kWindow = 8192;

    // Takes the caller's reference to the module.
    explicit FilterSound(PartialProcessor* module, int harmonics = 32)
    {
        p_build_lookup_tables();
        sound = manager.CreatePresetWithAPartialSource();
        manager.SetSamplingRate(kRate);
        ProcessorQueue* queue = sound != nullptr ? sound->queues.ItemAt(0) : nullptr;
        source =
            queue != nullptr ? dynamic_cast<SimpleWaveforms*>(queue->FirstProcessor()) : nullptr;
        if (source == nullptr) {
            ADD_FAILURE() << "the default sound has no Waveforms source";
            module->Release();
            return;
        }
        for (MIDIParameter* level :
             {&source->sine, &source->triangle, &source->square, &source->even_harmonics,
              &source->odd_harmonics, &source->octaves, &source->fifths})
            level->SetValue(0.0f);
        source->saw.SetValue(100.0f);
        source->SetHarmonicCount(harmonics);
        inserted = sound->InsertProcessorAfter(module, source, nullptr);
        if (!inserted)
            module->Release();
    }

    void NoteOn(int note)
    {
        manager.HandleExternalMIDIEvent(0x90u | unsigned(note) << 8 | 100u << 16);
    }
    void NoteOff(int note)
    {
        manager.HandleExternalMIDIEvent(0x80u | unsigned(note) << 8 | 64u << 16);
    }
    void Control(int controller, int value)
    {
        manager.HandleExternalMIDIEvent(0xB0u | unsigned(controller) << 8 | unsigned(value) << 16);
    }

    // Renders `blocks` blocks of kBlock samples into `out`.
    void Render(int blocks, std::vector<float>& out)
    {
        out.assign(static_cast<size_t>(blocks * kBlock), 0.0f);
        for (int i = 0; i < blocks; i++) {
            manager.RenderFloat(time, kBlock, out.data() + i * kBlock);
            time += kBlock;
        }
    }

    // Lets the attack settle (a quarter of a second), then renders the
    // analysis window.
    std::vector<float> RenderSteady()
    {
        std::vector<float> out;
        Render(kRate / 4 / kBlock + 1, out);
        Render(kWindow / kBlock, out);
        return out;
    }

    SoundManager manager;
    Sound* sound = nullptr;
    SimpleWaveforms* source = nullptr; // owned by the sound's queue
    bool inserted = false;
    unsigned long long time = 0;
};

// The spectrum of kWindow samples under a Hann window.
class SteadySpectrum
{
public:
    explicit SteadySpectrum(std::vector<float> const& samples)
    {
        const int n = static_cast<int>(samples.size());
        fBins.resize(samples.size());
        for (int i = 0; i < n; i++) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / n);
            fBins[static_cast<size_t>(i)] = {samples[static_cast<size_t>(i)] * w, 0.0};
        }
        fValid = CFFT::Forward(fBins.data(), static_cast<unsigned>(n));
    }

    // The amplitude of a steady sine at hz: the energy of the bins within
    // four of its frequency (the window's main lobe and its near side
    // lobes), which does not depend on where between bins the tone falls.
    // By Parseval, a sine of amplitude A puts 3 N^2 A^2 / 32 there.
    double Amplitude(double hz) const
    {
        if (!fValid)
            return -1.0;
        const double n = static_cast<double>(fBins.size());
        const int centre = static_cast<int>(std::lround(hz * n / FilterSound::kRate));
        double energy = 0.0;
        for (int k = centre - 4; k <= centre + 4; k++) {
            if (k > 0 && k < static_cast<int>(n / 2))
                energy += fBins[static_cast<size_t>(k)].Norm();
        }
        return std::sqrt(32.0 * energy / (3.0 * n * n));
    }

private:
    std::vector<complex> fBins;
    bool fValid = false;
};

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

// Amplitudes of harmonics 1 to `count` of the note in the steady output of
// a sound whose module is set up by `setup` (the module muted when `muted`).
template <typename Module>
std::vector<double> HarmonicAmplitudes(std::function<void(Module&)> const& setup, int note,
                                       int count, bool muted, int harmonics = 32)
{
    const SteadySpectrum spectrum(SteadyOutput<Module>(setup, note, harmonics, muted));
    std::vector<double> amplitudes;
    for (int k = 1; k <= count; k++)
        amplitudes.push_back(spectrum.Amplitude(NoteHz(note) * k));
    return amplitudes;
}

// A case of a parameterised sound test: the module's setup and the gain it
// should give harmonic k of the note.
template <typename Module> struct GainCase {
    std::string name;
    std::function<void(Module&)> setup;
    std::function<double(int)> gain;
};

// Silenced harmonics must lie this far below their unfiltered level; the
// oscillator's own spurs stay below it.
inline constexpr double kSilentDb = -70.0;

// Compares the gain the module gave each harmonic (filtered over unfiltered
// amplitude) with the expected gain: within 0.05 dB where the gain is at
// least 0.01, below kSilentDb where it is 0.
template <typename Module>
void ExpectHarmonicGains(std::function<void(Module&)> const& setup, int note, int count,
                         std::function<double(int)> const& gain, int harmonics = 32)
{
    const std::vector<double> dry = HarmonicAmplitudes<Module>(setup, note, count, true, harmonics);
    const std::vector<double> wet =
        HarmonicAmplitudes<Module>(setup, note, count, false, harmonics);
    for (int k = 1; k <= count; k++) {
        const double measured = wet[size_t(k - 1)] / dry[size_t(k - 1)];
        const double expected = gain(k);
        if (expected == 0.0) {
            EXPECT_LT(Decibels(measured), kSilentDb) << "harmonic " << k << " should be silent";
        } else if (expected >= 0.01) {
            EXPECT_NEAR(Decibels(measured), Decibels(expected), 0.05) << "harmonic " << k;
        }
    }
}

// Heap allocations while the sound renders `blocks` blocks, after a warm-up
// of the same length with the note already playing.
inline std::size_t RenderAllocations(FilterSound& sound, int blocks)
{
    std::vector<float> out(FilterSound::kBlock);
    for (int i = 0; i < blocks; i++) {
        sound.manager.RenderFloat(sound.time, FilterSound::kBlock, out.data());
        sound.time += FilterSound::kBlock;
    }
    AllocationScope scope;
    for (int i = 0; i < blocks; i++) {
        sound.manager.RenderFloat(sound.time, FilterSound::kBlock, out.data());
        sound.time += FilterSound::kBlock;
    }
    return scope.Count();
}

// A sound playing the module (which it takes) renders two held notes, with
// the first as the warm-up, without allocating.
inline void ExpectRenderingAllocatesNothing(PartialProcessor* module, int firstNote, int secondNote)
{
    FilterSound sound(module);
    ASSERT_TRUE(sound.inserted);
    sound.NoteOn(firstNote);
    sound.NoteOn(secondNote);
    EXPECT_EQ(RenderAllocations(sound, 16), 0u);
}

// The record written by `configured` reads into a fresh module of the same
// class, which writes the same bytes again; so does what the module adds to
// the sound record, and the record of a whole sound manager playing it.
template <typename Module> void ExpectRecordsRoundTrip(Module const& configured)
{
    const std::vector<std::uint8_t> preset = PresetBytes(configured);
    Module copy;
    int position = 0;
    ASSERT_EQ(ReadPreset(copy, preset, &position), 0);
    EXPECT_EQ(position, static_cast<int>(preset.size()));
    EXPECT_EQ(PresetBytes(copy), preset);

    std::vector<std::uint8_t> inSound = SoundRecordBytes(configured);
    Module other;
    PBuffer buffer(inSound.data(), static_cast<int>(inSound.size()));
    ASSERT_EQ(other.Unflatten(buffer), 0);
    EXPECT_EQ(buffer.Position(), static_cast<int>(inSound.size()));
    EXPECT_EQ(SoundRecordBytes(other), inSound);

    auto* played = new Module();
    ASSERT_EQ(ReadPreset(*played, preset), 0);
    FilterSound sound(played);
    ASSERT_TRUE(sound.inserted);
    PBuffer first;
    ASSERT_EQ(sound.manager.Flatten(first), 0);
    std::vector<std::uint8_t> whole(first.Data(), first.Data() + first.Position());
    SoundManager again;
    PBuffer in(whole.data(), static_cast<int>(whole.size()));
    ASSERT_EQ(again.Unflatten(in), 0);
    PBuffer second;
    ASSERT_EQ(again.Flatten(second), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(second.Data(), second.Data() + second.Position()), whole);
}

// A record refused: -1, the module's record unchanged, the position back at
// the start.
template <typename Module>
void ExpectRefused(Module& module, std::vector<std::uint8_t> const& bytes, std::string const& what)
{
    const std::vector<std::uint8_t> before = PresetBytes(module);
    int position = -1;
    EXPECT_EQ(ReadPreset(module, bytes, &position), -1) << what;
    EXPECT_EQ(position, 0) << what;
    EXPECT_EQ(PresetBytes(module), before) << what << ": the module changed";
}

// Every proper prefix of a good record is refused, and so are another tag
// and another version.
template <typename Module>
void ExpectDamagedRecordsRefused(Module& module, std::vector<std::uint8_t> good)
{
    for (size_t cut = 0; cut < good.size(); cut++)
        ExpectRefused(module, std::vector<std::uint8_t>(good.begin(), good.begin() + long(cut)),
                      "cut at " + std::to_string(cut));
    std::vector<std::uint8_t> bytes = good;
    bytes[0] ^= 0x01;
    ExpectRefused(module, bytes, "another tag");
    for (std::uint32_t version : {0u, 2u, 0xFFFFFFFFu}) {
        bytes = good;
        std::memcpy(bytes.data() + 4, &version, 4);
        ExpectRefused(module, bytes, "version " + std::to_string(version));
    }
}

// One 32-bit word of a good record overwritten, and what that stands for.
struct WordChange {
    char const* what;
    size_t offset;
    std::uint32_t value;
};

// The damaged records of ExpectDamagedRecordsRefused are refused, and so is
// the good record with each of the changes, after `adjust` (when given) has
// had its say on the changed bytes.
template <typename Module>
void ExpectChangedRecordsRefused(
    Module& module, std::vector<std::uint8_t> const& good, std::vector<WordChange> const& changes,
    std::function<void(WordChange const&, std::vector<std::uint8_t>&)> const& adjust = {})
{
    ExpectDamagedRecordsRefused(module, good);
    for (WordChange const& change : changes) {
        std::vector<std::uint8_t> bytes = good;
        std::memcpy(bytes.data() + change.offset, &change.value, 4);
        if (adjust)
            adjust(change, bytes);
        ExpectRefused(module, bytes, change.what);
    }
}

// The record starts with these 32-bit words.
inline void ExpectRecordStartsWith(std::vector<std::uint8_t> const& bytes,
                                   std::vector<std::uint32_t> const& words)
{
    const size_t size = words.size() * sizeof(std::uint32_t);
    ASSERT_GE(bytes.size(), size);
    EXPECT_EQ(std::memcmp(bytes.data(), words.data(), size), 0);
}

// Overwrites the 32-bit word at a byte offset.
inline std::vector<std::uint8_t> WithWord(std::vector<std::uint8_t> bytes, size_t offset,
                                          std::uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
}

// Offset of the n-th (from 0) 'MPar' record in a record's bytes.
inline size_t ParameterRecordOffset(std::vector<std::uint8_t> const& bytes, int n)
{
    const std::uint32_t tag = MIDIParameter::kRecordTag;
    for (size_t i = 0; i + 4 <= bytes.size(); i++) {
        if (std::memcmp(bytes.data() + i, &tag, 4) == 0 && n-- == 0)
            return i;
    }
    ADD_FAILURE() << "no such parameter record";
    return 0;
}

// ExpectRecordsRoundTrip for a fresh module after `configure`.
template <typename Module, typename Configure>
void ExpectRecordsRoundTripAfter(Configure&& configure)
{
    Module module;
    configure(module);
    ExpectRecordsRoundTrip(module);
}

// The module-preset record of a fresh module after `configure`, checked to
// start with `words` and to hold parameter records named `names`, in that
// order.
template <typename Module, typename Configure>
std::vector<std::uint8_t> RecordLaidOut(Configure&& configure,
                                        std::vector<std::uint32_t> const& words,
                                        std::vector<char const*> const& names)
{
    const std::vector<std::uint8_t> bytes = PresetBytesAfter<Module>(configure);
    ExpectRecordStartsWith(bytes, words);
    for (size_t i = 0; i < names.size(); i++) {
        // The name follows the record's tag and version.
        const size_t at = ParameterRecordOffset(bytes, static_cast<int>(i)) + 8;
        EXPECT_STREQ(reinterpret_cast<char const*>(bytes.data() + at), names[i]);
    }
    return bytes;
}

// The mutate options the module hands out: these names and enabled states,
// numbered from 1.
inline void ExpectMutateOptions(PartialProcessor& module,
                                std::vector<std::pair<char const*, int>> const& expected)
{
    MutateOptions options;
    module.GetMutateOptions(options.list);
    ASSERT_EQ(options.list.CountItems(), static_cast<int>(expected.size()));
    for (int i = 0; i < static_cast<int>(expected.size()); i++) {
        EXPECT_STREQ(options.At(i).name.String(), expected[size_t(i)].first);
        EXPECT_EQ(options.At(i).number, i + 1);
        EXPECT_EQ(options.At(i).enabled, expected[size_t(i)].second);
    }
}

// Generation followed by a mutation with every option the module hands out
// gives the same record from the same seed and another from the next seed.
template <typename Module> void ExpectGenerateAndMutateRepeat(float amount, std::uint64_t seed)
{
    auto run = [amount](std::uint64_t from) {
        Module module;
        SeedRandom(from);
        module.Generate();
        MutateOptions options;
        module.GetMutateOptions(options.list);
        module.Mutate(options.list, amount);
        return PresetBytes(module);
    };
    EXPECT_EQ(run(seed), run(seed));
    EXPECT_NE(run(seed), run(seed + 1));
}

// The frequency settings of many generated filter modules
// (GenerateFrequencySettings): each inside the ranges of the mapping
// drawn, and about half of them in Hertz.
struct DrawnFrequencies {
    // Checks one module's settings: its two parameters have the ranges of
    // the mapping drawn before its values were set, so that Hertz values
    // are not cut to the harmonic maximum of 200.
    void Check(FreqMapping mapping, MIDIParameter const& frequency, MIDIParameter const& bandwidth)
    {
        const float f = frequency.Value();
        const float b = bandwidth.Value();
        if (mapping == FreqMappingHarmonic) {
            EXPECT_EQ(frequency.Maximum(), 200.0f);
            EXPECT_EQ(bandwidth.Maximum(), 200.0f);
            EXPECT_TRUE(f >= 2.0f && f <= 30.0f) << f;
            EXPECT_TRUE(b >= 2.0f && b <= 20.0f) << b;
        } else {
            ASSERT_EQ(mapping, FreqMappingHertz);
            hertz++;
            EXPECT_EQ(frequency.Maximum(), 24000.0f);
            EXPECT_EQ(bandwidth.Maximum(), 24000.0f);
            EXPECT_TRUE(f >= 20.0f && f <= 10000.0f) << f;
            EXPECT_TRUE(b >= 20.0f && b <= 2000.0f) << b;
            aboveTwoHundred += (f > 200.0f) + (b > 200.0f);
        }
    }

    // After 300 modules: Hertz for 80 to 160 of them (probability 0.4), and
    // more values above 200 than modules in Hertz.
    void ExpectShares() const
    {
        EXPECT_GT(hertz, 80);
        EXPECT_LT(hertz, 160);
        EXPECT_GT(aboveTwoHundred, hertz);
    }

    int hertz = 0;
    int aboveTwoHundred = 0;
};

} // namespace test_support
