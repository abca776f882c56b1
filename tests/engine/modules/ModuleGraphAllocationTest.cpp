// Every modifier of the partial-set family in one graph, behind a Waveforms
// source, beside a second queue played by a Partial Editor: after the first
// notes have sized what the voices need, seconds of notes on all 32 voices,
// controller moves, releases and retriggers allocate nothing on the thread
// that renders.

#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/envelopes/Decay.h"
#include "engine/modules/filters/EvenOddHarmonicsCC.h"
#include "engine/modules/filters/Filter.h"
#include "engine/modules/filters/FilterCC.h"
#include "engine/modules/filters/HarmonicsSetterCC.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "engine/modules/filters/OctaveFilter.h"
#include "engine/modules/filters/OctaveFilterCC.h"
#include "engine/modules/envelopes/RandomDecay.h"
#include "engine/modules/filters/ResonanceCC.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/modules/modulators/Tremolo.h"
#include "engine/modules/modulators/TremoloCC.h"
#include "engine/modules/modulators/Vibrato.h"
#include "engine/modules/modulators/VibratoCC.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// Builds one sound with two processor queues, drives it with packed MIDI words and renders it
// block by block, counting allocations once a warm-up has run. The constructor chains the modules
// behind the preset's source, and the test plays, moves controllers and renders through the same
// object, so voices and the sample clock carry over from one call to the next. The warm-up must
// come before counting starts, because first-use allocations are allowed only there. The rendered
// energy shows that the graph was sounding while the count was taken.
constexpr int kGraphRate = 48000;
constexpr int kGraphBlock = 256;

class ModuleGraph
{
public:
    ModuleGraph()
    {
        manager.SetSamplingRate(kGraphRate);
        sound = manager.CreatePresetWithAPartialSource();
        ProcessorQueue* queue = sound != nullptr ? sound->queues.ItemAt(0) : nullptr;
        PartialProcessor* last = queue != nullptr ? queue->FirstProcessor() : nullptr;
        // dynamic_cast of a null pointer yields null, so this one test also covers a missing
        // sound, queue or processor. A constructor cannot use the ASSERT macros, so it records a
        // failure and returns with moduleCount still 0, which stops the test at its own assertion.
        if (dynamic_cast<SimpleWaveforms*>(last) == nullptr) {
            ADD_FAILURE() << "the default sound holds no Waveforms source";
            return;
        }
        static_cast<SimpleWaveforms*>(last)->SetHarmonicCount(64);

        // Kept in its own variable because its points are added after the loop below, whose Reset
        // would discard any added sooner. The last level is 1 - 0.0015 * 399 = 0.4015, so the
        // envelope never falls to zero.
        auto* envelope = new InstrumentEnvelope();
        PartialProcessor* modules[] = {new Filter(),       new OctaveFilter(),    new FilterCC(),
                                       new ResonanceCC(),  new OctaveFilterCC(),  new HarmonicsSetterCC(),
                                       new EvenOddHarmonicsCC(), new Tremolo(),   new Vibrato(),
                                       new TremoloCC(),    new VibratoCC(),       new Decay(),
                                       new RandomDecay(),  envelope};
        // Each module goes in behind the one before it, so the array order is the processing
        // order, starting right after the source.
        for (PartialProcessor* module : modules) {
            module->Reset();
            EXPECT_TRUE(sound->InsertProcessorAfter(module, last, nullptr)) << module->processor_class;
            last = module;
        }
        moduleCount = static_cast<int>(std::size(modules));
        // Reset leaves the envelope empty: four seconds of a slowly falling
        // level.
        for (int i = 0; i < 400; i++)
            envelope->envelope.AddItem(1.0f - 0.0015f * static_cast<float>(i));

        // A second queue played by a Partial Editor.
        auto* editor = new SourcePartials();
        editor->Reset();
        auto* second = new ProcessorQueue();
        second->AddProcessor(editor, nullptr);
        sound->AddProcessorQueue(second);
    }

    void Play(int note, bool on)
    {
        // Status sits in the low byte, then note, then velocity: note 60 on gives 0x643C90. The
        // channel bits stay 0.
        manager.HandleExternalMIDIEvent((on ? 0x90u : 0x80u) | static_cast<std::uint32_t>(note) << 8 |
                                        (on ? 100u : 64u) << 16);
    }

    void Controller(int number, int value)
    {
        manager.HandleExternalMIDIEvent(0xB0u | static_cast<std::uint32_t>(number) << 8 |
                                        static_cast<std::uint32_t>(value) << 16);
    }

    // Renders `seconds`; the sum of squares of what came out.
    double Render(double seconds)
    {
        double energy = 0.0;
        // The cast drops a partial block: 0.3 s is 56.25 blocks, so 56 are rendered.
        const int blocks = static_cast<int>(seconds * kGraphRate / kGraphBlock);
        for (int b = 0; b < blocks; b++) {
            manager.RenderFloatStereo(time, kGraphBlock, left, right);
            // The clock runs on across calls, so successive renders form one continuous stream.
            time += kGraphBlock;
            // Only the left channel enters the sum.
            for (int i = 0; i < kGraphBlock; i++)
                energy += static_cast<double>(left[i]) * left[i];
        }
        return energy;
    }

    SoundManager manager;
    Sound* sound = nullptr;
    int moduleCount = 0;
    std::uint64_t time = 0;
    float left[kGraphBlock] = {};
    float right[kGraphBlock] = {};
};

TEST(ModuleGraph, ThirtyTwoVoicesThroughEveryModuleAllocateNothingAfterWarmUp)
{
    ModuleGraph graph;
    ASSERT_NE(graph.sound, nullptr);
    ASSERT_EQ(graph.moduleCount, 14);
    // The note counts below rest on this limit: 32 notes fill the voices and 40 exceed them.
    ASSERT_EQ(graph.sound->MaximumPolyphony(), 32);

    // Warm-up: every voice once.
    for (int note = 40; note < 72; note++)
        graph.Play(note, true);
    EXPECT_GT(graph.Render(0.3), 0.0) << "the graph plays nothing";
    for (int note = 40; note < 72; note++)
        graph.Play(note, false);
    graph.Render(0.3);

    // Counting starts here, so note and controller handling is measured along with rendering.
    test_support::AllocationScope scope;
    double energy = 0.0;
    for (int round = 0; round < 6; round++) {
        // All 32 voices, then controller moves, releases and retriggers
        // (more notes than voices: voices are stolen).
        for (int i = 0; i < 40; i++)
            graph.Play(36 + (i * 7 + round) % 48, true);
        energy += graph.Render(0.2);
        // The modulo keeps values within 0 to 127: controller 74 in round 0 gets 814 % 128 = 46.
        for (int number : {1, 2, 7, 11, 74})
            graph.Controller(number, (round * 37 + number * 11) % 128);
        energy += graph.Render(0.1);
        // Even steps are released first and odd ones later, so held and released notes sound
        // together. As 7 and 48 share no factor, the 40 notes of a round are distinct.
        for (int i = 0; i < 40; i += 2)
            graph.Play(36 + (i * 7 + round) % 48, false);
        energy += graph.Render(0.15);
        for (int i = 1; i < 40; i += 2)
            graph.Play(36 + (i * 7 + round) % 48, false);
        energy += graph.Render(0.1);
    }
    EXPECT_EQ(scope.Count(), 0u);
    // A NaN or infinite left sample stays in the running sum, so one check covers all rounds.
    EXPECT_TRUE(std::isfinite(energy));
    EXPECT_GT(energy, 0.0);
}

} // namespace
