#pragma once

// A sound manager whose channel 0 plays a sound of one source module in a
// queue of its own: the module a spectral editor edits, rendered as the
// plug-in renders it.

#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace test_support
{

template <class Module> struct SourceModuleSound {
    explicit SourceModuleSound(float rate, int polyphony = 4)
    {
        p_build_lookup_tables();
        source = new Module();
        auto* queue = new ProcessorQueue();
        queue->AddProcessor(source, nullptr);
        sound = new Sound();
        sound->SetMaximumPolyphony(polyphony);
        sound->AddProcessorQueue(queue);
        manager.AddChannel(new SoundChannel(0, sound));
        manager.SetSamplingRate(rate);
    }

    SoundManager manager;
    Sound* sound = nullptr;   // owned by its channel
    Module* source = nullptr; // owned by the sound's graph
};

// The magnitudes of harmonics 1..n of `fundamental` in `count` samples
// at `rate`; a whole number of its periods keeps them from leaking. The
// phase origin is the first sample: only magnitudes are compared.
inline std::vector<double> HarmonicLevels(const float* samples, int count, double fundamental,
                                          double rate, int n)
{
    std::vector<double> levels;
    for (int k = 1; k <= n; k++) {
        const double w = 2 * std::numbers::pi * fundamental * k / rate;
        double re = 0, im = 0;
        for (int i = 0; i < count; i++) {
            re += samples[i] * std::cos(w * i);
            im -= samples[i] * std::sin(w * i);
        }
        levels.push_back(std::sqrt(re * re + im * im) / count);
    }
    return levels;
}

// The partial editor's module ("Partial Editor") and the noise editor's
// ("Noise Editor").
using PartialSourceSound = SourceModuleSound<SourcePartials>;
using NoiseSourceSound = SourceModuleSound<NoisePartials>;

} // namespace test_support
