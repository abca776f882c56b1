#pragma once

// A sound manager playing its default sound (one Waveforms source) with
// modules inserted behind the source, rendered one render slice at a time,
// and the analysis the tests of the decay and envelope modules measure the
// output with.

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/engine/modules/ModulePresetBytes.h"
#include "tests/engine/modules/MutateOptions.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support
{

class ManagedSound
{
public:
    // One block is one render slice: the modules are evaluated at the end
    // of every block, at multiples of kBlock from a note-on at time 0.
    static constexpr int kBlock = SoundManager::kDefaultRenderSlice;

    explicit ManagedSound(int rate)
    {
        p_build_lookup_tables();
        manager.SetSamplingRate(rate);
        manager.master_volume = 1.0f;
        sound = manager.CreatePresetWithAPartialSource();
        if (ProcessorQueue* queue = Queue())
            waveforms = static_cast<SimpleWaveforms*>(queue->FirstProcessor());
    }

    // The queue of the source; null only when the default sound is missing.
    ProcessorQueue* Queue() const { return sound != nullptr ? sound->queues.ItemAt(0) : nullptr; }

    // The source plays harmonics 1 to `count` of a saw, or with `sine`
    // harmonic 1 alone.
    void PlayHarmonics(int count, bool sine)
    {
        for (MIDIParameter* level :
             {&waveforms->sine, &waveforms->triangle, &waveforms->saw, &waveforms->square,
              &waveforms->even_harmonics, &waveforms->odd_harmonics, &waveforms->octaves,
              &waveforms->fifths})
            level->SetValue(0.0f);
        (sine ? waveforms->sine : waveforms->saw).SetValue(50.0f);
        waveforms->SetHarmonicCount(count);
    }

    // Behind the last module of the source's queue; the sound takes the
    // module.
    template <typename Module> Module* Add(Module* module)
    {
        ProcessorQueue* queue = Queue();
        if (queue == nullptr ||
            !sound->InsertProcessorAfter(module, queue->LastProcessor(), nullptr)) {
            module->Release();
            return nullptr;
        }
        return module;
    }

    void NoteOn(int note, int velocity = 127)
    {
        manager.HandleExternalMIDIEvent(0x90u | static_cast<unsigned>(note) << 8 |
                                        static_cast<unsigned>(velocity) << 16);
    }
    // The modules see it at the end of the next block: the time returned.
    std::uint64_t NoteOff(int note)
    {
        manager.HandleExternalMIDIEvent(0x80u | static_cast<unsigned>(note) << 8 | 64u << 16);
        return time + kBlock;
    }

    void Render(int blocks)
    {
        float block[kBlock];
        for (int b = 0; b < blocks; b++) {
            manager.RenderFloatMono(time, kBlock, block);
            out.insert(out.end(), block, block + kBlock);
            time += kBlock;
        }
    }

    // Renders until no voice sounds, at most `blocks` blocks: the time at
    // which the last voice ended (the end of the block that ended it), or 0
    // when one still sounds.
    std::uint64_t RenderUntilSilent(int blocks)
    {
        for (int b = 0; b < blocks; b++) {
            Render(1);
            if (manager.CountActiveSounds() == 0)
                return time;
        }
        return 0;
    }

    std::vector<std::uint8_t> Record()
    {
        PBuffer buffer;
        if (manager.Flatten(buffer) != 0)
            return {};
        return {buffer.Data(), buffer.Data() + buffer.Position()};
    }

    SoundManager manager;
    Sound* sound = nullptr;               // owned by the manager's channel
    SimpleWaveforms* waveforms = nullptr; // owned by the sound's queue
    std::vector<float> out;               // everything rendered
    std::uint64_t time = 0;
};

// The amplitude of a sinusoid of `cycles` whole periods over samples
// [first, first + count): 2/N |sum x[n] e^(-2 pi i cycles n / N)|. Sinusoids
// of other whole numbers of periods in the window add nothing.
inline double ToneAmplitude(std::vector<float> const& samples, std::size_t first, std::size_t count,
                            double cycles)
{
    std::complex<double> sum = 0.0;
    const double step = -2.0 * 3.14159265358979323846 * cycles / static_cast<double>(count);
    for (std::size_t n = 0; n < count; n++)
        sum += static_cast<double>(samples[first + n]) *
               std::polar(1.0, step * static_cast<double>(n));
    return 2.0 * std::abs(sum) / static_cast<double>(count);
}

// The amplitude of the sine in each block that holds exactly one of its
// periods: sqrt(2 x the block's mean square).
inline std::vector<double> BlockAmplitudes(std::vector<float> const& samples, int block)
{
    std::vector<double> amplitudes;
    for (std::size_t first = 0; first + static_cast<std::size_t>(block) <= samples.size();
         first += static_cast<std::size_t>(block)) {
        double sum = 0.0;
        for (int n = 0; n < block; n++)
            sum += static_cast<double>(samples[first + static_cast<std::size_t>(n)]) *
                   samples[first + static_cast<std::size_t>(n)];
        amplitudes.push_back(std::sqrt(2.0 * sum / block));
    }
    return amplitudes;
}

// Reads bytes as a module-preset record: the reader's status.
inline int ReadPresetBytes(PartialProcessor& module, std::vector<std::uint8_t> bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    return module.UnflattenPreset(buffer);
}

// Reads `bytes` into the module: success when it refuses them (-1) and its
// record is still `before`.
inline testing::AssertionResult RefusedUnchanged(PartialProcessor& module,
                                                 std::vector<std::uint8_t> const& bytes,
                                                 std::vector<std::uint8_t> const& before)
{
    const int status = ReadPresetBytes(module, bytes);
    if (status != -1)
        return testing::AssertionFailure() << "read with status " << status;
    if (PresetBytes(module) != before)
        return testing::AssertionFailure() << "the module changed";
    return testing::AssertionSuccess();
}

// Every cut of `record` short of its end is refused, the module unchanged.
inline void ExpectEveryCutRefused(PartialProcessor& module, std::vector<std::uint8_t> const& record)
{
    const std::vector<std::uint8_t> before = PresetBytes(module);
    for (std::size_t length = 0; length < record.size(); length++)
        EXPECT_TRUE(RefusedUnchanged(
            module, std::vector<std::uint8_t>(record.begin(), record.begin() + long(length)),
            before))
            << "cut at " << length;
}

} // namespace test_support
