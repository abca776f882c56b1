/*
 * Bends the frequencies of the partials in a voice by a percentage of a range in semitones. Both
 * parameters are read for the same note and combined by BendFactor into one frequency ratio, which
 * is applied to each set before its phase increments are recomputed. The presets hold the two
 * parameters and no further setting. Random generation leaves the module alone.
 */
#include "engine/modules/shapers/PitchBendCC.h"

#include "engine/modules/filters/FilterSupport.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/modules/shapers/PartialShaperSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/partials/Partials.h"

#include <cmath>

PitchBendCC::PitchBendCC()
{
    kind = kKindModifier;
    processor_class = kClassPitchBendCC;
    flags = 0x47;
    help_text = "Pitch bending controlled by MIDI CC or automation.";
    Reset();
}

PitchBendCC::~PitchBendCC() = default;

void PitchBendCC::FlattenPreset(PBuffer& buffer) const
{
    FlattenModuleRecord(buffer, kPresetTag, kPresetVersion, {}, {&pitch_bend_range, &pitch_bend});
}

int PitchBendCC::UnflattenPreset(PBuffer& buffer)
{
    // The order must match FlattenPreset, range first and bend second, because the records are
    // read back by position in this list.
    MIDIParameter* const stored[] = {&pitch_bend_range, &pitch_bend};
    return ReadShaperRecord(
        buffer, ShaperRecordLayout(kPresetTag, kOldestPresetVersion, kNewestPresetVersion), nullptr,
        stored, 2);
}

// Half a bend over 2 semitones is 1 semitone, a factor of 2^(1/12) or about 1.059; -100 % over 12
// semitones gives 0.5, an octave down.
float PitchBendCC::BendFactor(float bendPercent, float rangeSemitones)
{
    const float semitones = bendPercent / 100.0f * rangeSemitones;
    return static_cast<float>(std::pow(2.0, static_cast<double>(semitones) / 12.0));
}

void PitchBendCC::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                                 PartialList** out)
{
    ApplyToSets(in, [this, voice] {
        const std::uint8_t note = ShaperNote(InstanceAt(voice), false);
        const float factor = BendFactor(pitch_bend.GetValue(note), pitch_bend_range.GetValue(note));
        const float rate = SourcePitch::SamplingRate(GetSound());
        // The oscillators step by the increments the source set for the
        // unbent frequencies: without new ones the bend would not play.
        return [factor, rate](Partials& set) {
            // The exact comparison works because a zero bend or range gives a power of exactly 1.
            // The set then keeps the increments it arrived with.
            if (factor == 1.0f)
                return;
            set.ApplyPitchBend(factor);
            set.UpdateDeltaPhases_Next(rate);
        };
    });
    PassOn(in, out);
}

void PitchBendCC::Reset()
{
    pitch_bend_range.RestoreDefaultValue();
    pitch_bend.RestoreDefaultValue();
}

bool PitchBendCC::Generate()
{
    // Reports that nothing was drawn; range and bend keep their values.
    return false;
}

void PitchBendCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Options 1 and 2 are the range and the bend, in the order declared.
    MutateEffectiveOptions(options, amount, [this](std::int32_t number, float usable) {
        (void)MutateNumberedParameter(*this, number, usable);
    });
}

void PitchBendCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    // The final 0 offers both options switched off, where the other shapers pass 1. The numbers 1
    // and 2 come back through Mutate, so they must stay in step with the parameter order.
    AppendMutateOption(options, pitch_bend_range.Name(), 1, 0);
    AppendMutateOption(options, pitch_bend.Name(), 2, 0);
}
