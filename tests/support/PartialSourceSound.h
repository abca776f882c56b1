#pragma once

// A sound manager whose channel 0 plays a sound of one partial source in a
// queue of its own: the module the partial editor edits, rendered as the
// plug-in renders it.

#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"

namespace test_support
{

struct PartialSourceSound {
    explicit PartialSourceSound(float rate, int polyphony = 4)
    {
        p_build_lookup_tables();
        source = new SourcePartials();
        auto* queue = new ProcessorQueue();
        queue->AddProcessor(source, nullptr);
        sound = new Sound();
        sound->SetMaximumPolyphony(polyphony);
        sound->AddProcessorQueue(queue);
        manager.AddChannel(new SoundChannel(0, sound));
        manager.SetSamplingRate(rate);
    }

    SoundManager manager;
    Sound* sound = nullptr;           // owned by its channel
    SourcePartials* source = nullptr; // owned by the sound's graph
};

} // namespace test_support
