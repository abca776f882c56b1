/*
 * Scales even, odd and remaining harmonics of each input set by three levels, in place.
 * RenderPartials reads the levels for the voice's note and applies them to the whole list, either
 * replacing or changing amplitudes according to the mode. The same level array serves presets,
 * random generation and mutation, so its order and size matter to all of them.
 */
#include "engine/modules/EvenOddHarmonicsCC.h"

#include "engine/modules/HarmonicLevelModules.h"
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
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    FlattenHarmonicLevels(buffer, &mode, levels, kLevelCount);
}

int EvenOddHarmonicsCC::UnflattenPreset(PBuffer& buffer)
{
    // The start is noted before the header moves the read position, because the level reader takes
    // it along with the buffer.
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;
    return UnflattenHarmonicLevels(buffer, start, &mode, levels, kLevelCount);
}

void EvenOddHarmonicsCC::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                                        PartialList** out)
{
    if (in != nullptr) {
        // The note and the three levels are read once per call, so every set in the list is
        // filtered alike.
        const std::uint8_t note = HarmonicLevelNote(*this, voice);
        const float even = levels[kEven].GetValue(note);
        const float odd = levels[kOdd].GetValue(note);
        const float other = levels[kOthers].GetValue(note);
        const bool replace = mode == kHarmonicLevelModeReplace;
        for (Partials* set : *in) {
            if (set == nullptr)
                continue;
            set->ApplyEvenOddFilter(replace, even, odd, other);
            // A sum of levels in the denormal range has no finite inverse;
            // the partials it belongs to are silent either way.
            if (replace && !std::isfinite(set->one_per_sum_of_amplitudes))
                set->SetOnePerSumOfAmplitudes(1.0f);
        }
    }
    // The same list goes out, null included, since the filtering was done in its own sets.
    if (out != nullptr)
        *out = in;
}

void EvenOddHarmonicsCC::Reset()
{
    for (MIDIParameter& level : levels)
        level.RestoreDefaultValue();
    mode = kHarmonicLevelModeChange;
}

bool EvenOddHarmonicsCC::Generate()
{
    // Only the levels are drawn; the mode is not passed and keeps its value.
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
