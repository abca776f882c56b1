/*
 * Sets up the harmonics-setting modifier's catalogue data and leaves its preset header and
 * parameter mutation to the shared helpers; Generate draws nothing and reports success.
 */
#include "engine/modules/HarmonicsSetterCC.h"

#include "engine/modules/ModuleSupport.h"

HarmonicsSetterCC::HarmonicsSetterCC()
{
    kind = kKindModifier;
    processor_class = kClassHarmonicsSetterCC;
    flags = 0x157;
    help_text = "Replace or change important harmonics in an existing signal";
    Reset();
}

HarmonicsSetterCC::~HarmonicsSetterCC() = default;

void HarmonicsSetterCC::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int HarmonicsSetterCC::UnflattenPreset(PBuffer& buffer)
{
    // The null pointer means the version is not asked for: whichever accepted version was found,
    // nothing further is read here.
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

bool HarmonicsSetterCC::Generate()
{
    return true;
}

void HarmonicsSetterCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void HarmonicsSetterCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
