/*
 * Weights the partials of each set with thirteen levels, either scaling amplitudes or replacing
 * them. The mode and the levels are the only state: rendering reads them for the voice's note,
 * while presets, Reset and Generate write them. The shared harmonic level helpers do the record
 * handling, the reading and the drawing, so this code mainly adds the mode and the limit on
 * normalisation.
 */
#include "engine/modules/filters/HarmonicsSetterCC.h"

#include "engine/modules/filters/HarmonicLevelModules.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"

HarmonicsSetterCC::HarmonicsSetterCC()
{
    kind = kKindModifier;
    processor_class = kClassHarmonicsSetterCC;
    flags = 0x157;
    help_text = "Replace or change important harmonics in an existing signal";
    Reset();
}

HarmonicsSetterCC::~HarmonicsSetterCC() = default;

void HarmonicsSetterCC::FlattenPreset(PBuffer& buffer) const
{
    FlattenHarmonicLevelPreset(buffer, kPresetTag, kPresetVersion, &mode, levels, kLevelCount);
}

int HarmonicsSetterCC::UnflattenPreset(PBuffer& buffer)
{
    return UnflattenHarmonicLevelPreset(buffer, kPresetTag, kOldestPresetVersion,
                                        kNewestPresetVersion, &mode, levels, kLevelCount);
}

void HarmonicsSetterCC::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                                       PartialList** out)
{
    // Read once and captured by value, so one call treats all its sets in the same mode.
    const bool replace = mode == kHarmonicLevelModeReplace;
    ApplyHarmonicLevels<kLevelCount>(*this, voice, levels, in, out,
                                     [replace](Partials& set, float const* level) {
                                         // The setter runs first because the limit below corrects
                                         // the factor it leaves. Named levels adding up to 4 keep
                                         // their factor of 0.25, while a sum of 0.25 would give 4
                                         // and is held to 1. The negated comparison also catches
                                         // NaN.
                                         set.ApplyHarmonicSetter(replace, level);
                                         // The factor is 1 / sum, so above 1 means a sum below 1.
                                         if (replace && !(set.one_per_sum_of_amplitudes <= 1.0f))
                                             set.SetOnePerSumOfAmplitudes(1.0f);
                                     });
}

void HarmonicsSetterCC::Reset()
{
    for (MIDIParameter& level : levels)
        level.RestoreDefaultValue();
    mode = kHarmonicLevelModeChange;
}

bool HarmonicsSetterCC::Generate()
{
    DrawHarmonicLevels(levels, kLevelCount);
    return true;
}

void HarmonicsSetterCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Option n is level n; the span is the whole range. The mode stays.
    MutateParametersByOptionNumber(*this, options, amount);
}

void HarmonicsSetterCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
