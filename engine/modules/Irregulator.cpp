/*
 * Supplies the catalogue data of the jitter and shimmer modifier and sizes its per-voice
 * phases_set array; presets hold the header alone, and Generate returns true without drawing.
 */
#include "engine/modules/Irregulator.h"

#include "engine/modules/ModuleSupport.h"

Irregulator::Irregulator()
{
    kind = kKindModifier;
    processor_class = kClassIrregulator;
    flags = 0x167;
    help_text = "This module introduces random fluctuations in partial frequencies\n(jitter) and "
                "amplitudes (shimmer) to make sounds more natural.";
    Reset();
}

Irregulator::~Irregulator() = default;

void Irregulator::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int Irregulator::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void Irregulator::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    // Resized together with the base class's instances, so that a voice index valid for one fits
    // the other. Changing only one of the two would break that match.
    ResizeInstanceArray(phases_set, count);
    phases_set_count = count < 0 ? 0 : count;
}

bool Irregulator::Generate()
{
    return true;
}

void Irregulator::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void Irregulator::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
