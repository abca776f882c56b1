/*
 * Describes the FM source module to the catalogue, handles its preset header and keeps one record
 * per voice. SetMaximumInstanceCount sizes the record array, and FrequencyModulatorInstanceAt
 * looks voices up in it. Generation reports success without drawing anything, while mutation works
 * through the module's parameter list.
 */
#include "engine/modules/FrequencyModulator.h"

#include "engine/modules/ModuleSupport.h"

FrequencyModulator::FrequencyModulator()
{
    kind = kKindSource;
    processor_class = kClassFrequencyModulator;
    flags = 0x147;
    help_text = "Frequency modulation (FM) is a form of sound synthesis whereby the frequency of a "
                "waveform\nis changed by modulating its frequency with a modulator. The frequency "
                "of an oscillator is\naltered in accordance with the amplitude of a modulating "
                "signal.\nFM synthesis can create both harmonic and inharmonic sounds. To "
                "synthesize harmonic sounds,\nthe modulating signal must have a harmonic "
                "relationship to the original carrier signal.\nAs the amount of frequency "
                "modulation increases, the sound grows progressively complex.\nThrough the use of "
                "modulators with frequencies that are non-integer multiples of the carrier\nsignal "
                "(i.e.inharmonic), inharmonic bell-like and percussive spectra can be created.";
    Reset();
}

FrequencyModulator::~FrequencyModulator() = default;

void FrequencyModulator::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int FrequencyModulator::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void FrequencyModulator::SetMaximumInstanceCount(int count)
{
    // The base class is given the same count, so that one voice index serves both its instances
    // and the records here.
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(frequency_modulator_instances, count);
    // A negative count is recorded as 0, so the stored number can serve as a loop bound.
    frequency_modulator_instance_count = count < 0 ? 0 : count;
}

// The index is clamped, not refused: with 8 records, voice 9 gets record 7 and voice -1 gets
// record 0. Callers still have to expect null while the array is empty.
FrequencyModulator::FrequencyModulatorInstance*
FrequencyModulator::FrequencyModulatorInstanceAt(int voice)
{
    return ClampedInstance(frequency_modulator_instances, voice);
}

FrequencyModulator::FrequencyModulatorInstance const*
FrequencyModulator::FrequencyModulatorInstanceAt(int voice) const
{
    return ClampedInstance(frequency_modulator_instances, voice);
}

bool FrequencyModulator::Generate()
{
    return true;
}

void FrequencyModulator::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void FrequencyModulator::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
