/*
 * Gives even harmonics, odd harmonics and the remaining partials a level each, either scaling the
 * amplitudes or replacing them. RenderPartials supplies just the step for one set:
 * ApplyHarmonicLevels calls it with the levels, and Partials::ApplyEvenOddFilter changes the
 * partials. Saving and loading go through a shared pair of helpers that take the same tag, mode,
 * levels and count.
 */
#include "engine/modules/filters/EvenOddHarmonicsCC.h"

#include "engine/modules/filters/HarmonicLevelModules.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cmath>

EvenOddHarmonicsCC::EvenOddHarmonicsCC()
{
    kind = kKindModifier;
    processor_class = kClassEvenOddHarmonicsCC;
    flags = 0x157;
    help_text = "MIDI controlled filter working on even and odd harmonics.\n";
    Reset();
}

EvenOddHarmonicsCC::~EvenOddHarmonicsCC() = default;

void EvenOddHarmonicsCC::FlattenPreset(PBuffer& buffer) const
{
    FlattenHarmonicLevelPreset(buffer, kPresetTag, kPresetVersion, &mode, levels, kLevelCount);
}

int EvenOddHarmonicsCC::UnflattenPreset(PBuffer& buffer)
{
    return UnflattenHarmonicLevelPreset(buffer, kPresetTag, kOldestPresetVersion,
                                        kNewestPresetVersion, &mode, levels, kLevelCount);
}

void EvenOddHarmonicsCC::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                                        PartialList** out)
{
    // The mode is read once and captured by value, so the whole list is treated alike. Any value
    // other than Replace acts as Change.
    const bool replace = mode == kHarmonicLevelModeReplace;
    ApplyHarmonicLevels<kLevelCount>(
        *this, voice, levels, in, out, [replace](Partials& set, float const* level) {
            // The Level enum indexes these values, so its order must stay that of the `levels`
            // array.
            set.ApplyEvenOddFilter(replace, level[kEven], level[kOdd], level[kOthers]);
            // A sum of levels in the denormal range has no finite inverse;
            // the partials it belongs to are silent either way.
            if (replace && !std::isfinite(set.one_per_sum_of_amplitudes))
                set.SetOnePerSumOfAmplitudes(1.0f);
        });
}

void EvenOddHarmonicsCC::Reset()
{
    for (MIDIParameter& level : levels)
        level.RestoreDefaultValue();
    // The mode is no MIDIParameter, so the loop above does not cover it.
    mode = kHarmonicLevelModeChange;
}

bool EvenOddHarmonicsCC::Generate()
{
    DrawHarmonicLevels(levels, kLevelCount);
    return true;
}

void EvenOddHarmonicsCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Option n is level n; the span is the whole range. The mode stays.
    MutateParametersByOptionNumber(*this, options, amount);
}

void EvenOddHarmonicsCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
