/*
 * Supplies the catalogue data of the natural envelope modifier and keeps an array with one record
 * per voice, sized by SetMaximumInstanceCount; presets and mutation go through the shared helpers.
 */
#include "engine/modules/InstrumentEnvelope.h"

#include "engine/modules/ModuleSupport.h"

InstrumentEnvelope::InstrumentEnvelope()
{
    kind = kKindModifier;
    processor_class = kClassInstrumentEnvelope;
    flags = 0x4F;
    help_text = "Use an envelope sampled from real physical instruments.";
    Reset();
}

InstrumentEnvelope::~InstrumentEnvelope() = default;

void InstrumentEnvelope::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int InstrumentEnvelope::UnflattenPreset(PBuffer& buffer)
{
    // Versions 1 and 2 are both accepted and read alike. FlattenPreset writes 2, so a version 1
    // preset that is loaded and saved comes out as version 2.
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void InstrumentEnvelope::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(instrument_envelope_instances, count);
    // Kept at 0 or above: a count of -1 is stored as 0.
    instrument_envelope_instance_count = count < 0 ? 0 : count;
}

InstrumentEnvelope::InstrumentEnvelopeInstance*
InstrumentEnvelope::InstrumentEnvelopeInstanceAt(int voice)
{
    return ClampedInstance(instrument_envelope_instances, voice);
}

InstrumentEnvelope::InstrumentEnvelopeInstance const*
InstrumentEnvelope::InstrumentEnvelopeInstanceAt(int voice) const
{
    return ClampedInstance(instrument_envelope_instances, voice);
}

void InstrumentEnvelope::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void InstrumentEnvelope::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
