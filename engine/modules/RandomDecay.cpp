/*
 * Describes a modifier module, keeps one rates_computed entry per voice and forwards presets and
 * mutation to shared helpers. The preset record is a tag and version header, so no decay rates are
 * stored in it.
 */
#include "engine/modules/RandomDecay.h"

#include "engine/modules/ModuleSupport.h"

RandomDecay::RandomDecay()
{
    kind = kKindModifier;
    processor_class = kClassRandomDecay;
    flags = 0x147;
    help_text = "Each partial has its own decay rate which is set up randomly.\n";
    Reset();
}

RandomDecay::~RandomDecay() = default;

void RandomDecay::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int RandomDecay::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void RandomDecay::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    // The array follows the base class's voice count, so that each voice has its own entry.
    ResizeInstanceArray(rates_computed, count);
    // A count of -4 is stored as 0.
    rates_computed_count = count < 0 ? 0 : count;
}

bool RandomDecay::Generate()
{
    return true;
}

void RandomDecay::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void RandomDecay::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
