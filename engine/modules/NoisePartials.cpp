/*
 * Describes a source module for drawn noise and keeps one record per voice for it.
 * SetMaximumInstanceCount must have sized the voice array before NoisePartialInstanceAt has a
 * record to return. Presets consist of the tag and version header alone, and mutation is left to
 * helpers that work on the module as a whole.
 */
#include "engine/modules/NoisePartials.h"

#include "engine/modules/ModuleSupport.h"

NoisePartials::NoisePartials()
{
    kind = kKindSource;
    processor_class = kClassNoisePartials;
    help_text = "This is a simple noise editor.\nDraw noise with the pencil, the partials are "
                "automatically generated.\nPhases and frequencies are randomized to reduce the "
                "'machine gun'\neffect but to get a convincing noise you should further "
                "randomize\npartials, e.g. by using [b]Jitter&Shimmer[/b].";
    Reset();
}

NoisePartials::~NoisePartials() = default;

void NoisePartials::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int NoisePartials::UnflattenPreset(PBuffer& buffer)
{
    // The two version constants bound what is accepted; a format change has to move them together
    // with kPresetVersion, or newly written records would be refused.
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void NoisePartials::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(noise_partial_instances, count);
    // Negative counts are stored as 0, so the member never goes below zero.
    noise_partial_instance_count = count < 0 ? 0 : count;
}

NoisePartials::NoisePartialInstance* NoisePartials::NoisePartialInstanceAt(int voice)
{
    return ClampedInstance(noise_partial_instances, voice);
}

NoisePartials::NoisePartialInstance const* NoisePartials::NoisePartialInstanceAt(int voice) const
{
    return ClampedInstance(noise_partial_instances, voice);
}

void NoisePartials::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void NoisePartials::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
