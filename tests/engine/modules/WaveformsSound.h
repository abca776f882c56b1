#pragma once

#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/SimpleWaveforms.h"
#include "engine/sound/Sound.h"

namespace test_support
{

// Sets the sound to 48 kHz and gives it one queue holding a Waveforms
// module with an instance per voice; returns the module (owned by the
// sound's queue).
inline SimpleWaveforms* AddWaveformsQueueAt48kHz(Sound& sound)
{
    sound.sampling_rate = 48000;
    sound.sampling_period = 1.0f / 48000.0f;
    auto* queue = new ProcessorQueue();
    queue->id = sound.next_queue_id++;
    queue->sound = &sound;
    auto* module = new SimpleWaveforms();
    queue->AddProcessor(module, nullptr);
    module->SetMaximumInstanceCount(sound.MaximumPolyphony());
    sound.queues.AddItem(queue);
    return module;
}

} // namespace test_support
