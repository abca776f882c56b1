#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/sound/Sound.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace test_support
{

// A sound with a forked and joined graph of catalogue modules, so that its
// record holds module data, routers and connections:
// Waveforms -> Splitter -> (Volume, Detune) -> Adder, Volume.
// A polyphony above 0 is set on the sound; 0 keeps the default.
inline Sound* ForkedSound(int polyphony = 0)
{
    auto queueOf = [](std::initializer_list<ProcessorClass> classes) {
        auto* queue = new ProcessorQueue();
        for (ProcessorClass id : classes)
            queue->AddProcessor(CreateProcessorForClass(id), nullptr);
        return queue;
    };
    auto* sound = new Sound();
    ProcessorQueue* source = queueOf({kClassSimpleWaveforms, kClassSplitter});
    ProcessorQueue* left = queueOf({kClassVolume});
    ProcessorQueue* right = queueOf({kClassDetune});
    ProcessorQueue* join = queueOf({kClassAdder, kClassVolume});
    for (ProcessorQueue* queue : {source, left, right, join})
        sound->AddProcessorQueue(queue);
    EXPECT_TRUE(sound->ConnectProcessors(left->FirstProcessor(), source->LastProcessor()));
    EXPECT_TRUE(sound->ConnectProcessors(right->FirstProcessor(), source->LastProcessor()));
    EXPECT_TRUE(sound->ConnectProcessors(join->FirstProcessor(), left->LastProcessor()));
    EXPECT_TRUE(sound->ConnectProcessors(join->FirstProcessor(), right->LastProcessor()));
    if (polyphony > 0)
        sound->SetMaximumPolyphony(polyphony);
    return sound;
}

} // namespace test_support
