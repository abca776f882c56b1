/*
 * Provides the module's identity and help text, a preset record consisting of a header, and one
 * record per voice, with mutation left to the shared parameter helpers. The voice array is sized
 * in SetMaximumInstanceCount and read through DetuneInstanceAt, whose const and non-const forms
 * use the same clamped lookup.
 */
#include "engine/modules/Detune.h"

#include "engine/modules/ModuleSupport.h"

Detune::Detune()
{
    kind = kKindModifier;
    processor_class = kClassDetune;
    flags = 0x147;
    help_text =
        "Detune mixes 1 to 8 detuned oscillators in the signal. Here you have\nMIDI controlled "
        "depth, mix and phase control for the detuned oscillators.\nIt is very useful for creating "
        "supersaw/hypersaw presets and making 'thin' sounds 'fat'.\nAny waveforms are usable, not "
        "just sawtooth, but sawtooth and square\nsounds the best of the basic waveforms because of "
        "the strong harmonics.\n\n[b]Warning![/b] Detune multiplies the number of partials used!";
    Reset();
}

Detune::~Detune() = default;

void Detune::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int Detune::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void Detune::SetMaximumInstanceCount(int count)
{
    // The base class is given the new count as well, so its own handling of voices and the array
    // here follow the same call.
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(detune_instances, count);
    // The stored count is never negative: -1 is kept as 0.
    detune_instance_count = count < 0 ? 0 : count;
}

Detune::DetuneInstance* Detune::DetuneInstanceAt(int voice)
{
    return ClampedInstance(detune_instances, voice);
}

Detune::DetuneInstance const* Detune::DetuneInstanceAt(int voice) const
{
    return ClampedInstance(detune_instances, voice);
}

bool Detune::Generate()
{
    // Reports success without changing any setting.
    return true;
}

void Detune::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void Detune::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
