/*
 * Gives the time or MIDI controlled filter its catalogue data, its preset header and its mutation,
 * with the shared work done in ModuleSupport. The preset written here is the tag and version
 * alone.
 */
#include "engine/modules/Filter.h"

#include "engine/modules/ModuleSupport.h"

Filter::Filter()
{
    kind = kKindModifier;
    processor_class = kClassFilter;
    flags = 0xC7;
    help_text = "Flexible filter that is controlled by time or MIDI CC's.\nYou can build any type "
                "of filters without limitations:\nhigh-pass, low-pass, band-pass, "
                "band-reject...\nThe filter works on either partials, or absolute "
                "frequency.\n\nAdd resonance by using the [b]Resonance CC[/b] processor.";
    Reset();
}

Filter::~Filter() = default;

void Filter::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int Filter::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void Filter::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

// Options are numbered by position in the module's parameter list, and Mutate turns number n back
// into the n-th parameter, so the list must keep its order between the two calls.
void Filter::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
