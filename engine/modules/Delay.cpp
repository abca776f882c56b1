#include "engine/modules/Delay.h"

#include "engine/modules/ModuleSupport.h"

Delay::Delay()
{
    kind = kKindModifier;
    processor_class = kClassDelay;
    flags = 0x147;
    help_text = "Simple delay up to 1000 milliseconds.";
    Reset();
}

Delay::~Delay() = default;

void Delay::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int Delay::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void Delay::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(delay_instances, count);
    delay_instance_count = count < 0 ? 0 : count;
}

Delay::DelayInstance* Delay::DelayInstanceAt(int voice)
{
    return ClampedInstance(delay_instances, voice);
}

Delay::DelayInstance const* Delay::DelayInstanceAt(int voice) const
{
    return ClampedInstance(delay_instances, voice);
}

bool Delay::Generate()
{
    return true;
}

void Delay::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void Delay::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
