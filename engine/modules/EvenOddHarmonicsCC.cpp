#include "engine/modules/EvenOddHarmonicsCC.h"

#include "engine/modules/ModuleSupport.h"

EvenOddHarmonicsCC::EvenOddHarmonicsCC()
{
    kind = kKindModifier;
    processor_class = kClassEvenOddHarmonicsCC;
    flags = 0x157;
    help_text = "MIDI controlled filter working on even and odd harmonics.\n";
    Reset();
}

EvenOddHarmonicsCC::~EvenOddHarmonicsCC() = default;

void EvenOddHarmonicsCC::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int EvenOddHarmonicsCC::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

bool EvenOddHarmonicsCC::Generate()
{
    return true;
}

void EvenOddHarmonicsCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void EvenOddHarmonicsCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
