/*
 * Sets up a modifier module and owns the array of per-voice records, whose type Tremolo also uses.
 * Preset headers, resizing and mutation go to shared helpers, and the base class and the array
 * receive the same instance count.
 */
#include "engine/modules/Vibrato.h"

#include "engine/modules/ModuleSupport.h"

Vibrato::Vibrato()
{
    kind = kKindModifier;
    processor_class = kClassVibrato;
    flags = 0xC7;
    help_text = "The vibrato effect applies oscillation on the partial frequencies.\nLFO depth and "
                "rate is set up as a function of\n[i]absolute[/i] or [i]partial[/i] frequency and "
                "can change in time or\nby one or more MIDI CC's.";
    // Comes last, after the catalogue fields are filled in.
    Reset();
}

Vibrato::~Vibrato() = default;

void Vibrato::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int Vibrato::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void Vibrato::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(vibrato_instances, count);
    // A negative count is recorded as 0, while the two calls above receive it as given.
    vibrato_instance_count = count < 0 ? 0 : count;
}

Vibrato::VibratoInstance* Vibrato::VibratoInstanceAt(int voice)
{
    // The result may be null when no instances exist, so callers have to test it.
    return ClampedInstance(vibrato_instances, voice);
}

Vibrato::VibratoInstance const* Vibrato::VibratoInstanceAt(int voice) const
{
    return ClampedInstance(vibrato_instances, voice);
}

void Vibrato::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void Vibrato::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
