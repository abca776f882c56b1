/*
 * Supplies the catalogue data of the modifier that moves partials to harmonics, with a header-only
 * preset and a Generate that changes nothing.
 */
#include "engine/modules/Harmonizer.h"

#include "engine/modules/ModuleSupport.h"

Harmonizer::Harmonizer()
{
    kind = kKindModifier;
    processor_class = kClassHarmonizer;
    flags = 0x167;
    help_text = "Move partials to nearest harmonics (whole number multiple of fundamental "
                "frequency).\nThere is an option to use half (e.g. 1.5x, 2.5x...) or quarter "
                "harmonics (1.25x, 1.5x, 1.75x...)";
    Reset();
}

Harmonizer::~Harmonizer() = default;

void Harmonizer::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int Harmonizer::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

bool Harmonizer::Generate()
{
    return true;
}

void Harmonizer::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Each option that takes effect moves its parameter within a window as wide as amount times
    // the parameter's range, centred on the present value.
    MutateParametersByOptionNumber(*this, options, amount);
}

void Harmonizer::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
