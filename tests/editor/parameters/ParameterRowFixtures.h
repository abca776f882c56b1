#pragma once

// A parameter of a module in a sound of a sound manager, as the module
// panels hand them to the parameter rows, and the shown window the rows'
// input tests press into.

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"

#include <memory>
#include <vector>

namespace test_support
{

// A sound manager with its default sound; parameters made here belong to
// the sound's first module (and so reach the manager's roster) and go
// before the manager.
class ParameterSound
{
public:
    ParameterSound()
    {
        Sound* sound = manager.CreatePresetWithAPartialSource();
        ProcessorQueue* queue = sound != nullptr ? sound->queues.ItemAt(0) : nullptr;
        module = queue != nullptr ? queue->FirstProcessor() : nullptr;
    }

    // Kept until the sound goes, after the windows of a fixture that quits
    // them in its TearDown: the roster's animation may still ask a row for
    // its parameter until the row is gone.
    MIDIParameter* Make(const char* format, float minimum, float maximum, float value,
                        float fine = 0.1f, float coarse = 1.0f, const char* unit = "")
    {
        parameters.push_back(std::make_unique<MIDIParameter>(
            "Depth", format, unit, minimum, maximum, fine, coarse, value, module, "How deep."));
        return parameters.back().get();
    }

    MIDIParameterRoster* Roster() { return manager.GetMIDIParameterRoster(); }

    SoundManager manager;
    PartialProcessor* module = nullptr;
    std::vector<std::unique_ptr<MIDIParameter>> parameters; // before the manager goes
};

// A parameter of no module: no sound, no manager, no roster.
inline std::unique_ptr<MIDIParameter> LoneParameter(const char* format, float minimum,
                                                    float maximum, float value, float fine = 0.1f,
                                                    float coarse = 1.0f)
{
    return std::make_unique<MIDIParameter>("Lone", format, "", minimum, maximum, fine, coarse,
                                           value, nullptr, "");
}

} // namespace test_support
