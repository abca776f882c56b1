/*
 * Sets up a modifier module's catalogue data and leaves presets and mutation to the shared module
 * helpers; its preset record carries a tag and version but no bend settings.
 */
#include "engine/modules/PitchBendCC.h"

#include "engine/modules/ModuleSupport.h"

PitchBendCC::PitchBendCC()
{
    kind = kKindModifier;
    processor_class = kClassPitchBendCC;
    help_text = "Pitch bending controlled by MIDI CC or automation.";
    Reset();
}

PitchBendCC::~PitchBendCC() = default;

void PitchBendCC::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int PitchBendCC::UnflattenPreset(PBuffer& buffer)
{
    // Tag and version range are the whole check; the helper's status is the result.
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void PitchBendCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void PitchBendCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
