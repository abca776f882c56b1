/*
 * Describes a ring modulation module and manages one RingModulatorInstance per voice.
 * SetMaximumInstanceCount sizes the voice array next to the base class's own data, and the const
 * and non-const accessors look records up in it. Presets hold a tag and version header, and
 * mutation goes through the helpers that number the module's parameters.
 */
#include "engine/modules/RingModulator.h"

#include "engine/modules/ModuleSupport.h"

RingModulator::RingModulator()
{
    kind = kKindModifier;
    processor_class = kClassRingModulator;
    flags = 0x147;
    help_text =
        "Ring modulation is the multiplication of two bipolar audio signals by each other.\nIn "
        "additive synthesis additional partials appear as the sum and difference of the\ncarrier "
        "and modulator frequencies. The original partials are not present in the \nresulting "
        "signal. The modulator is a simple sine wave with frequency control. \nFor 'key follow' "
        "you need to specify the modulator in harmonics.";
    Reset();
}

RingModulator::~RingModulator() = default;

void RingModulator::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int RingModulator::UnflattenPreset(PBuffer& buffer)
{
    // Any version between the oldest and newest constants is accepted; the tag keeps records of
    // other modules out.
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void RingModulator::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(ring_modulator_instances, count);
    // The count member never holds a negative number: -2 becomes 0, 32 stays 32.
    ring_modulator_instance_count = count < 0 ? 0 : count;
}

RingModulator::RingModulatorInstance* RingModulator::RingModulatorInstanceAt(int voice)
{
    // The voice index is clamped, so an index past the end yields a record belonging to another
    // voice.
    return ClampedInstance(ring_modulator_instances, voice);
}

RingModulator::RingModulatorInstance const* RingModulator::RingModulatorInstanceAt(int voice) const
{
    return ClampedInstance(ring_modulator_instances, voice);
}

bool RingModulator::Generate()
{
    return true;
}

void RingModulator::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void RingModulator::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
