/*
 * Sets up the module's identity, keeps one record per voice and delegates preset headers and
 * mutation to the shared module helpers. SetMaximumInstanceCount sizes the voice array, and both
 * forms of DecayInstanceAt look records up in it. A pointer obtained from them should not be kept
 * across a change of the voice count, since the array may be resized.
 */
#include "engine/modules/Decay.h"

#include "engine/modules/ModuleSupport.h"

Decay::Decay()
{
    kind = kKindModifier;
    processor_class = kClassDecay;
    flags = 0xC7;
    help_text =
        "Each partial has its own decay rate when using this module.\nIf the decay is 0%, there is "
        "no decay, the partial is sustained.\nThe bigger the decay rate the faster the decay "
        "is.\nDecay is set up as a function of [i]absolute[/i] or [i]partial[/i] frequency.\nTime "
        "cannot be used, only MIDI CC to set up the decay envelopes.";
    Reset();
}

Decay::~Decay() = default;

void Decay::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int Decay::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void Decay::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(decay_instances, count);
    // A negative count is recorded as 0: -3 gives 0, while 8 stays 8.
    decay_instance_count = count < 0 ? 0 : count;
}

Decay::DecayInstance* Decay::DecayInstanceAt(int voice)
{
    return ClampedInstance(decay_instances, voice);
}

Decay::DecayInstance const* Decay::DecayInstanceAt(int voice) const
{
    return ClampedInstance(decay_instances, voice);
}

void Decay::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void Decay::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
