#include "engine/modules/ResonanceCC.h"

#include "engine/modules/ModuleSupport.h"

ResonanceCC::ResonanceCC()
{
    kind = kKindModifier;
    processor_class = kClassResonanceCC;
    flags = 0x147;
    help_text =
        "Resonant filter that is controlled by time or MIDI CC's.\nThis filter makes a resonant "
        "peak in the spectrum.\nIt works on either harmonics or absolute frequencies.";
    Reset();
}

ResonanceCC::~ResonanceCC() = default;

void ResonanceCC::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int ResonanceCC::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

bool ResonanceCC::Generate()
{
    return true;
}

void ResonanceCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void ResonanceCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
