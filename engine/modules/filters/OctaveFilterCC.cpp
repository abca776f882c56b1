/*
 * Scales partials by five levels, chosen by where each harmonic number falls inside one octave.
 * The levels are the only state, and the shared harmonic level helpers store, read and draw them.
 * Rendering takes their values for the voice's note and hands them to ApplyOctaveFilterCC for each
 * set.
 */
#include "engine/modules/filters/OctaveFilterCC.h"

#include "engine/modules/filters/HarmonicLevelModules.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"

OctaveFilterCC::OctaveFilterCC()
{
    kind = kKindModifier;
    processor_class = kClassOctaveFilterCC;
    flags = 0x177;
    help_text =
        "MIDI controlled octave filter, that allows certain harmonics.\nThe way it works: all "
        "harmonics (multipliers of fundamental frequency)\nare transformed down between 1 and 2. "
        "Parameters:\n• [b]Level 1x (Octave)[/b]: harmonics at octave distance: 1, 2, 4, 8, 16, "
        "32, etc\n• [b]Level 3/2x[/b]: harmonics half way between 1 and 2: 3, 6, 12, 24, 48, "
        "etc\n• [b]Level 5/4x, 7/4x[/b]: harmonics: 5, 7, 10, 14, 20, 28, etc\n• [b]Level 9/8x, "
        "11/8x...[/b]: harmonics: 9, 11, 13, 15, 18, 22, etc\n• [b]All Other Levels[/b]: all other "
        "harmonics not belonging to previous groups\n";
    Reset();
}

OctaveFilterCC::~OctaveFilterCC() = default;

void OctaveFilterCC::FlattenPreset(PBuffer& buffer) const
{
    // The null mode leaves that word out, so the level count directly follows tag and version.
    FlattenHarmonicLevelPreset(buffer, kPresetTag, kPresetVersion, nullptr, levels, kLevelCount);
}

int OctaveFilterCC::UnflattenPreset(PBuffer& buffer)
{
    // Null here as in the writer; with a mode pointer the stored count of 5 would be taken for the
    // mode.
    return UnflattenHarmonicLevelPreset(buffer, kPresetTag, kOldestPresetVersion,
                                        kNewestPresetVersion, nullptr, levels, kLevelCount);
}

void OctaveFilterCC::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                                    PartialList** out)
{
    ApplyHarmonicLevels<kLevelCount>(
        *this, voice, levels, in, out, [](Partials& set, float const* level) {
            // The arguments are picked by Level, so the enum order can differ from the order here
            // only if the stored records change too. Harmonic 6 folds to 6/4 = 1.5 and takes the
            // fifths' level, 11 folds to 11/8 and takes the eighths', and 17 folds to 17/16 and
            // falls to the others.
            set.ApplyOctaveFilterCC(level[kOctaves], level[kFifths], level[kQuarters],
                                    level[kEighths], level[kOthers]);
        });
}

void OctaveFilterCC::Reset()
{
    for (MIDIParameter& level : levels)
        level.RestoreDefaultValue();
}

bool OctaveFilterCC::Generate()
{
    DrawHarmonicLevels(levels, kLevelCount);
    return true;
}

void OctaveFilterCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Option n is level n; the span is the whole range.
    MutateParametersByOptionNumber(*this, options, amount);
}

void OctaveFilterCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
