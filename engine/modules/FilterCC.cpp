#include "engine/modules/FilterCC.h"

#include "engine/modules/ModuleSupport.h"

FilterCC::FilterCC()
{
    kind = kKindModifier;
    processor_class = kClassFilterCC;
    flags = 0x147;
    help_text =
        "High-pass, low-pass, band-pass or band-reject filter controllable MIDI CC's or "
        "automation.\n'Bandwidth' for HPF and LPF means the frequency range between the 0dB and "
        "fully attenuated signal.\nThis filter works on either harmonics or absolute frequencies.";
    Reset();
}

FilterCC::~FilterCC() = default;

void FilterCC::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int FilterCC::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

bool FilterCC::Generate()
{
    return true;
}

void FilterCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void FilterCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
