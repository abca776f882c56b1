/*
 * Registers a modifier module with its class, flags and help text, and connects it to the shared
 * preset and mutation helpers. Saving writes a tag and version header without any filter settings.
 */
#include "engine/modules/OctaveFilter.h"

#include "engine/modules/ModuleSupport.h"

OctaveFilter::OctaveFilter()
{
    kind = kKindModifier;
    processor_class = kClassOctaveFilter;
    flags = 0xE7;
    help_text =
        "The connection between harmonics and musical notes.\nOctave filter amplifies/attenuates "
        "partials in octave distance.\nYou specify the filter curve for one octave, it is used for "
        "all octaves.\nThe filter can be controlled by time or MIDI CC's.";
    Reset();
}

OctaveFilter::~OctaveFilter() = default;

void OctaveFilter::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int OctaveFilter::UnflattenPreset(PBuffer& buffer)
{
    // Returns the helper's status unchanged, so the caller sees directly whether tag and version
    // matched.
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void OctaveFilter::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void OctaveFilter::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    // Mutate matches options by number, so both calls must work on the same parameter set.
    AppendParameterMutateOptions(*this, options);
}
