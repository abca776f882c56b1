/*
 * Gives a noise source module its catalogue entry, its voice records and its preset and mutation
 * hooks. The preset record is only a header of tag and version, so loading one decides whether the
 * record is accepted and brings in no settings. SetMaximumInstanceCount sizes the voice array that
 * both NoiseInstanceAt accessors read, while Mutate and GetMutateOptions pass the module itself to
 * shared helpers.
 */
#include "engine/modules/Noise.h"

#include "engine/modules/ModuleSupport.h"

Noise::Noise()
{
    kind = kKindSource;
    processor_class = kClassNoise;
    flags = 0x147;
    help_text = "Generate white or pink band-limited noise around the center frequency.\nFor "
                "band-limited noise generation many partials are placed inside the\nfrequency "
                "range, with a random offset to reduce the 'machine gun' effect.\n\nWarning! The "
                "audio level can become high, so experiment carefully!";
    Reset();
}

Noise::~Noise() = default;

void Noise::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int Noise::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void Noise::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(noise_instances, count);
    // The stored count has a floor of 0: -1 is kept as 0, 16 stays 16.
    noise_instance_count = count < 0 ? 0 : count;
}

Noise::NoiseInstance* Noise::NoiseInstanceAt(int voice)
{
    return ClampedInstance(noise_instances, voice);
}

Noise::NoiseInstance const* Noise::NoiseInstanceAt(int voice) const
{
    return ClampedInstance(noise_instances, voice);
}

bool Noise::Generate()
{
    return true;
}

void Noise::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void Noise::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
