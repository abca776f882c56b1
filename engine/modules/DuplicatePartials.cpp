/*
 * Registers the module's identity, writes and reads its preset header, keeps a record for each
 * voice and passes mutation to the shared parameter helpers. SetMaximumInstanceCount governs the
 * array that both lookups use, so voice pointers should be fetched again after the polyphony
 * changes.
 */
#include "engine/modules/DuplicatePartials.h"

#include "engine/modules/ModuleSupport.h"

DuplicatePartials::DuplicatePartials()
{
    kind = kKindModifier;
    processor_class = kClassDuplicatePartials;
    flags = 0x147;
    help_text = "Multiply the duplicated partial frequencies and mix with the original "
                "partials.\nSome interesting frequency ratios are offered. With detune option.";
    Reset();
}

DuplicatePartials::~DuplicatePartials() = default;

void DuplicatePartials::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int DuplicatePartials::UnflattenPreset(PBuffer& buffer)
{
    // The accepted range runs from version 1 to 2, while saving writes version 2, so a record of
    // the older version still loads. Raising the written version means raising the newest readable
    // one too, or the module would refuse its own records.
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void DuplicatePartials::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(duplicate_partials_instances, count);
    duplicate_partials_instance_count = count < 0 ? 0 : count;
}

DuplicatePartials::DuplicatePartialsInstance*
DuplicatePartials::DuplicatePartialsInstanceAt(int voice)
{
    return ClampedInstance(duplicate_partials_instances, voice);
}

DuplicatePartials::DuplicatePartialsInstance const*
DuplicatePartials::DuplicatePartialsInstanceAt(int voice) const
{
    return ClampedInstance(duplicate_partials_instances, voice);
}

bool DuplicatePartials::Generate()
{
    return true;
}

void DuplicatePartials::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void DuplicatePartials::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
