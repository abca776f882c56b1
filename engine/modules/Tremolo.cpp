/*
 * Sets up a modifier module whose voices are stored in Vibrato's record type, and leaves preset
 * headers, array handling and mutation to shared helpers. The voice array follows the base class's
 * instance count, and both accessors read it through the same clamp.
 */
#include "engine/modules/Tremolo.h"

#include "engine/modules/ModuleSupport.h"

Tremolo::Tremolo()
{
    kind = kKindModifier;
    processor_class = kClassTremolo;
    flags = 0xC7;
    help_text = "The tremolo effect applies oscillation on the partial amplitudes.\nLFO depth and "
                "rate is set up as a function of\n[i]absolute[/i] or [i]partial[/i] frequency and "
                "can change in time or\nby one or more MIDI CC's.";
    Reset();
}

Tremolo::~Tremolo() = default;

void Tremolo::FlattenPreset(PBuffer& buffer) const
{
    // The header is the whole record; no setting is written after it.
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int Tremolo::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void Tremolo::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(vibrato_instances, count);
    // Stored apart from the array and held at 0 for a negative count, so -1 is recorded as 0.
    vibrato_instance_count = count < 0 ? 0 : count;
}

Vibrato::VibratoInstance* Tremolo::VibratoInstanceAt(int voice)
{
    // An index past the end yields the last record, so two voice numbers can reach the same one.
    return ClampedInstance(vibrato_instances, voice);
}

Vibrato::VibratoInstance const* Tremolo::VibratoInstanceAt(int voice) const
{
    return ClampedInstance(vibrato_instances, voice);
}

void Tremolo::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void Tremolo::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
