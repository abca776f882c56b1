#pragma once

// What the tests of the source modules share: a sound manager at 48 kHz
// whose one channel (byte 0) plays a sound (SoundHarness), of eight voices
// with one source module (OneSourceSound); notes go in as MIDI messages,
// audio comes out as the unscaled mono mix, rendered block by block. Also
// the module-preset record of a module as bytes, and reading one placed
// behind other bytes.

#include "engine/graph/ProcessorQueue.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/engine/modules/ModulePresetBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace test_support
{

// A sound played by a manager's channel 0: MIDI in, the unscaled mono mix
// out, block by block.
class SoundHarness
{
public:
    static constexpr int kRate = 48000;
    static constexpr int kBlock = 512;
    static constexpr int kMeasured = 16384;

    void Midi(unsigned message) { manager.HandleExternalMIDIEvent(message); }
    void NoteOn(int note, int velocity = 100)
    {
        Midi(0x90u | static_cast<unsigned>(note) << 8 | static_cast<unsigned>(velocity) << 16);
    }
    void NoteOff(int note, int velocity = 0)
    {
        Midi(0x80u | static_cast<unsigned>(note) << 8 | static_cast<unsigned>(velocity) << 16);
    }
    // A 14-bit bend on MIDI channel 1.
    void Bend(int word)
    {
        Midi(0xE0u | static_cast<unsigned>(word & 0x7F) << 8 |
             static_cast<unsigned>(word >> 7) << 16);
    }

    // The next `frames` samples, into a buffer that holds kMeasured samples
    // from the start and does not grow once it has held as many.
    std::vector<float> const& Render(int frames)
    {
        out.assign(static_cast<size_t>(frames), 0.0f);
        for (int done = 0; done < frames; done += kBlock) {
            const int count = std::min(kBlock, frames - done);
            manager.RenderFloat(time, count, out.data() + done);
            time += static_cast<std::uint64_t>(count);
        }
        return out;
    }

    SoundManager manager;
    Sound* sound = nullptr; // owned by its channel
    std::vector<float> out = std::vector<float>(kMeasured);
    std::uint64_t time = 0;

protected:
    // `played` becomes the sound of channel 0, at kRate.
    void Play(Sound* played)
    {
        sound = played;
        manager.AddChannel(new SoundChannel(0, sound));
        manager.SetSamplingRate(kRate);
    }
};

template <typename Module> class OneSourceSound : public SoundHarness
{
public:
    static constexpr int kVoices = 8;

    // Where the module goes: into a queue of its own that the sound then
    // takes, or into the sound's graph as the panel inserts it (so that it
    // meets the sound's roster on joining).
    enum class Placement { kOwnQueue, kInserted };

    explicit OneSourceSound(Placement placement = Placement::kOwnQueue)
    {
        if (placement == Placement::kInserted) {
            auto* empty = new Sound();
            empty->SetMaximumPolyphony(kVoices);
            Play(empty);
            module = new Module();
            inserted = sound->InsertProcessorAfter(module, nullptr, nullptr);
            return;
        }
        queue = new ProcessorQueue();
        module = new Module();
        queue->AddProcessor(module, nullptr);
        auto* own = new Sound();
        own->SetMaximumPolyphony(kVoices);
        own->AddProcessorQueue(queue); // before the channel: not on its roster
        Play(own);
    }

    // Behind the last module of the own queue; the sound takes the module.
    template <typename Other> Other* Add(Other* other)
    {
        EXPECT_TRUE(sound->InsertProcessorAfter(other, queue->LastProcessor(), nullptr));
        return other;
    }

    ProcessorQueue* queue = nullptr; // the own queue, owned by the sound
    Module* module = nullptr;        // owned by the sound's graph
    bool inserted = false;           // with Placement::kInserted
};

// The tag of a record's modulated-parameter block ('MPar').
inline constexpr std::uint32_t kMPar = 0x4D506172;

// Reads `bytes` as a module-preset record placed behind four other bytes;
// the status, and the position the reader left relative to the record's
// start in *position when given.
template <typename Module>
int LoadPreset(Module& module, std::vector<std::uint8_t> const& bytes, int* position = nullptr)
{
    std::vector<std::uint8_t> framed = {1, 2, 3, 4};
    framed.insert(framed.end(), bytes.begin(), bytes.end());
    PBuffer buffer(framed.data(), static_cast<int>(framed.size()));
    buffer.SetPosition(4);
    const int status = module.UnflattenPreset(buffer);
    if (position != nullptr)
        *position = buffer.Position() - 4;
    return status;
}

// Expects `bytes` (placed behind four other bytes) refused with the
// buffer position back at the record's start, and the module unchanged: its
// module-preset record as before.
template <typename Module>
void ExpectRefusedAndUnchanged(Module& module, std::vector<std::uint8_t> const& bytes)
{
    const std::vector<std::uint8_t> before = PresetBytes(module);
    int position = -1;
    EXPECT_EQ(LoadPreset(module, bytes, &position), -1);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(PresetBytes(module), before);
}

} // namespace test_support
