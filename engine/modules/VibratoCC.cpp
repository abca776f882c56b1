/*
 * Sets up a modifier module that stores a phase array for its voices and forwards preset headers,
 * resizing and mutation to shared helpers. Each change of the instance count goes to the base
 * class first, then to the array and its stored count.
 */
#include "engine/modules/VibratoCC.h"

#include "engine/modules/ModuleSupport.h"

VibratoCC::VibratoCC()
{
    kind = kKindModifier;
    processor_class = kClassVibratoCC;
    flags = 0x147;
    help_text = "Vibrato effect controlled by MIDI CC or automation.\n\nNote: when the rate is "
                "0.0, you can use an automated parameter\nfor the vibrato LFO. In this case the "
                "'Trigger' setting\nis ignored, the automation trigger setting will be used.";
    Reset();
}

VibratoCC::~VibratoCC() = default;

void VibratoCC::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int VibratoCC::UnflattenPreset(PBuffer& buffer)
{
    // Takes the same tag that FlattenPreset writes, so a record of another module is refused with
    // -1.
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void VibratoCC::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(voice_phases, count);
    voice_phase_count = count < 0 ? 0 : count;
}

bool VibratoCC::Generate()
{
    // No parameter is drawn here; the caller is still told that generation succeeded.
    return true;
}

void VibratoCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void VibratoCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
