/*
 * Fills in the catalogue data of a modifier module and forwards its preset and mutation calls to
 * shared helpers, with a preset record that is just a tag and version header.
 */
#include "engine/modules/PWM.h"

#include "engine/modules/ModuleSupport.h"

PWM::PWM()
{
    kind = kKindModifier;
    processor_class = kClassPWM;
    flags = 0x147;
    help_text = "Pulse width modulation.";
    Reset();
}

PWM::~PWM() = default;

void PWM::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int PWM::UnflattenPreset(PBuffer& buffer)
{
    // The tag must match the one FlattenPreset writes.
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

bool PWM::Generate()
{
    return true;
}

void PWM::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void PWM::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
