#pragma once

// A sound manager at 48 kHz whose one channel plays a sound of eight voices
// with an FM source in one queue, modules appended behind it; notes go in as
// MIDI messages, audio comes out as the unscaled mono mix, measured with the
// Hann-windowed spectrum of SourcePartialsSound.h.

#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/FrequencyModulator.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "tests/engine/modules/SourcePartialsSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace test_support
{

class FrequencyModulatorSound
{
public:
    static constexpr int kRate = 48000;
    static constexpr int kBlock = 512;
    static constexpr int kVoices = 8;

    FrequencyModulatorSound()
    {
        p_build_lookup_tables();
        queue = new ProcessorQueue();
        source = new FrequencyModulator();
        queue->AddProcessor(source, nullptr);
        sound = new Sound();
        sound->SetMaximumPolyphony(kVoices);
        sound->AddProcessorQueue(queue);
        manager.AddChannel(new SoundChannel(0, sound));
        manager.SetSamplingRate(kRate);
    }

    // Lets the index reach 0, where the spectrum is the carrier alone.
    void AllowIndexZero()
    {
        source->index.SetRangeAndFormat(0.0f, 50.0f, 0.01f, 0.1f, "%.Af", "");
    }

    // Behind the last module; the sound takes the module.
    template <typename Module> Module* Add(Module* module)
    {
        EXPECT_TRUE(sound->InsertProcessorAfter(module, queue->LastProcessor(), nullptr));
        return module;
    }

    void NoteOn(int note, int velocity = 100)
    {
        manager.HandleExternalMIDIEvent(0x90u | static_cast<unsigned>(note) << 8 |
                                        static_cast<unsigned>(velocity) << 16);
    }
    void NoteOff(int note)
    {
        manager.HandleExternalMIDIEvent(0x80u | static_cast<unsigned>(note) << 8 | 64u << 16);
    }

    // The next `frames` samples, into a buffer that does not grow once it
    // has held as many.
    std::vector<float> const& Render(int frames)
    {
        out.assign(static_cast<std::size_t>(frames), 0.0f);
        for (int done = 0; done < frames; done += kBlock) {
            const int count = std::min(kBlock, frames - done);
            manager.RenderFloat(time, count, out.data() + done);
            time += static_cast<std::uint64_t>(count);
        }
        return out;
    }

    // Skips the start of the voices, then measures `measured` samples (a
    // power of two).
    Spectrum Measure(int measured = 16384)
    {
        Render(4096);
        return Spectrum(Render(measured).data(), measured, 1, kRate);
    }

    SoundManager manager;
    Sound* sound = nullptr;               // owned by its channel
    ProcessorQueue* queue = nullptr;      // owned by the sound
    FrequencyModulator* source = nullptr; // owned by the queue
    std::vector<float> out;
    std::uint64_t time = 0;
};

} // namespace test_support
