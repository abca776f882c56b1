#pragma once

#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"

#include <algorithm>
#include <cmath>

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

// The largest of 1024 evenly spaced samples of one cycle of a harmonic set
// in editing form (phases in cycles), at least 0, with every harmonic
// summed in double precision and the set's normalisation factor applied:
// what the clipping adjustments bring to 1.
inline double OneCyclePeakOf(Partials const& set)
{
    constexpr int kPoints = 1024;
    constexpr double kTwoPi = 6.28318530717958647692;
    double peak = 0.0;
    for (int n = 0; n < kPoints; n++) {
        double sample = 0.0;
        for (int i = 0; i < set.GetPartialCount(); i++)
            sample += set.GetAmplitude(i) *
                      std::sin(kTwoPi * (static_cast<double>(set.GetFrequency(i)) * n / kPoints +
                                         set.GetPhaseInternal(i)));
        peak = std::max(peak, sample);
    }
    return peak * set.one_per_sum_of_amplitudes;
}

} // namespace test_support
