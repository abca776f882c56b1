/*
 * Shapes a band of the spectrum around a centre, with four modulatable parameters plus a frequency
 * mapping and a curve type. Rendering reads the parameters for the voice's note and leaves the
 * filtering to the set. The mapping decides the ranges of centre and bandwidth, so code that
 * changes it has to bring those ranges into line afterwards, as Reset and UnflattenPreset do.
 */
#include "engine/modules/filters/ResonanceCC.h"

#include "engine/modules/filters/FilterSupport.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"

ResonanceCC::ResonanceCC()
{
    kind = kKindModifier;
    processor_class = kClassResonanceCC;
    flags = 0x147;
    help_text =
        "Resonant filter that is controlled by time or MIDI CC's.\nThis filter makes a resonant "
        "peak in the spectrum.\nIt works on either harmonics or absolute frequencies.";
    Reset();
}

ResonanceCC::~ResonanceCC() = default;

void ResonanceCC::FlattenPreset(PBuffer& buffer) const
{
    // Two reserved words follow the settings; the record keeps Gain before
    // the bandwidth.
    FlattenModuleRecord(
        buffer, kPresetTag, kPresetVersion,
        {static_cast<std::uint32_t>(freq_mapping), static_cast<std::uint32_t>(curve_type), 0, 0},
        {&center_frequency, &gain, &bandwidth, &curve});
}

int ResonanceCC::UnflattenPreset(PBuffer& buffer)
{
    FilterRecordSettings read;
    // The order must be the writer's, gain before bandwidth; otherwise each would be loaded from
    // the other's record.
    MIDIParameter* const stored[] = {&center_frequency, &gain, &bandwidth, &curve};
    if (UnflattenFilterRecord(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion, 0,
                              read, stored, 4) != 0)
        return -1;
    // The settings were read into a local and reach the members only here, after the whole record
    // was accepted.
    freq_mapping = static_cast<FreqMapping>(read.mapping);
    curve_type = static_cast<CurveType>(read.curve_type);
    // Has to follow the new mapping, since the ranges are chosen from the member.
    UpdateMIDIParameterRangesForFreqMapping();
    return 0;
}

void ResonanceCC::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                                 PartialList** out)
{
    // Without a note the values are those of note 0.
    ApplyToSetsAtNote(in, InstanceAt(voice), [this](std::uint8_t note) {
        const float centre = center_frequency.GetValue(note);
        const float width = bandwidth.GetValue(note);
        const float gainDb = gain.GetValue(note);
        const float power = ConvertShape0To1ToExponential(curve.GetValue(note));
        // The outer function reads the parameters for a note and returns this one, which keeps the
        // values by copy, so the work for each set needs no further parameter reads.
        return [this, centre, width, gainDb, power](Partials& set) {
            // Gain goes before width here; both are floats, so swapping them would still compile.
            set.ApplyResonance(freq_mapping, centre, gainDb, width, curve_type, power);
        };
    });
    PassOn(in, out);
}

void ResonanceCC::Reset()
{
    freq_mapping = FreqMappingHarmonic;
    curve_type = CurveSinc;
    center_frequency.RestoreDefaultValue();
    bandwidth.RestoreDefaultValue();
    gain.RestoreDefaultValue();
    curve.RestoreDefaultValue();
    // Comes after the mapping is set back to harmonics, so centre and bandwidth do not keep the
    // ranges of a Hertz mapping.
    UpdateMIDIParameterRangesForFreqMapping();
}

bool ResonanceCC::Generate()
{
    // The returned mapping belongs to the centre and bandwidth just drawn, so it must be stored
    // along with them.
    freq_mapping = GenerateFrequencySettings(center_frequency, bandwidth);
    DrawParameter(gain, gain.Minimum(), gain.Maximum());
    DrawParameter(curve, 0.0f, 1.0f);
    // The curve type is fixed rather than drawn; the random part of the shape is the Curve value
    // above.
    curve_type = CurveSinc;
    return true;
}

void ResonanceCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Options 1 to 4 are the parameters in the order they are declared.
    MutateEffectiveOptions(options, amount, [this](std::int32_t number, float usable) {
        (void)MutateNumberedParameter(*this, number, usable);
    });
}

void ResonanceCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}

// Call this after each direct change of freq_mapping, as assigning the field does not touch the
// parameters.
void ResonanceCC::UpdateMIDIParameterRangesForFreqMapping()
{
    ApplyFrequencyRanges(freq_mapping, center_frequency, bandwidth);
}
