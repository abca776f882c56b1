/*
 * Applies a resonant peak to sets of partials and keeps the settings that shape it. Four
 * modulatable parameters (centre, bandwidth, gain, curve) are joined by a frequency mapping and a
 * curve type; RenderPartials evaluates the parameters for the voice's note and changes the sets in
 * place. The mapping also decides the ranges of centre and bandwidth, so Reset and UnflattenPreset
 * refresh those ranges after setting it.
 */
#include "engine/modules/ResonanceCC.h"

#include "engine/modules/FilterSupport.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <initializer_list>

namespace
{

// These numbers link the options from GetMutateOptions to the cases in Mutate, so both must use
// the same ones.
enum MutateOption : std::int32_t {
    kMutateCenterFrequency = 1,
    kMutateBandwidth = 2,
    kMutateGain = 3,
    kMutateCurve = 4,
};

// Relies on CurveExponential and CurveBrickwall being the first and last values of the
// enumeration; a curve type added outside them would be refused on loading.
bool IsCurveType(std::int32_t value)
{
    return value >= CurveExponential && value <= CurveBrickwall;
}

} // namespace

ResonanceCC::ResonanceCC()
{
    kind = kKindModifier;
    processor_class = kClassResonanceCC;
    flags = 0x147;
    help_text =
        "Resonant filter that is controlled by time or MIDI CC's.\nThis filter makes a resonant "
        "peak in the spectrum.\nIt works on either harmonics or absolute frequencies.";
    // During construction this runs the Reset of this class, even if a derived class overrides it.
    Reset();
}

ResonanceCC::~ResonanceCC() = default;

void ResonanceCC::FlattenPreset(PBuffer& buffer) const
{
    PCheckedWriter out(buffer);
    out.Put(kPresetTag);
    out.Put(kPresetVersion);
    out.Put(static_cast<std::uint32_t>(freq_mapping));
    out.Put(static_cast<std::uint32_t>(curve_type));
    // Two zero words hold reserved places that UnflattenPreset reads past.
    out.Put(std::uint32_t{0});
    out.Put(std::uint32_t{0});
    // The record keeps Gain before the bandwidth.
    for (MIDIParameter const* parameter : {&center_frequency, &gain, &bandwidth, &curve}) {
        // After a failed write no further parameter is appended; Merge brings each parameter's own
        // status into the writer.
        if (!out.Failed())
            out.Merge(parameter->Flatten(buffer));
    }
    (void)out.Finish();
}

int ResonanceCC::UnflattenPreset(PBuffer& buffer)
{
    // Taken before the header, so a later refusal rewinds over the whole record.
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;
    PCheckedReader in(buffer);
    // Mapping and curve type wait in locals until the parameters have been read too, so a refused
    // record leaves both members as they were.
    std::int32_t mapping = 0;
    std::int32_t curveType = 0;
    std::uint32_t reserved = 0;
    in.Get(mapping);
    in.Get(curveType);
    // Both reserved words must be consumed, or the parameters would be read eight bytes too early;
    // their values are ignored.
    in.Get(reserved);
    in.Get(reserved);
    if (in.Failed() || !IsFilterMapping(mapping) || !IsCurveType(curveType)) {
        buffer.SetPosition(start);
        return -1;
    }
    // Must list the parameters in the order FlattenPreset writes them, with gain ahead of
    // bandwidth.
    MIDIParameter* const stored[] = {&center_frequency, &gain, &bandwidth, &curve};
    if (UnflattenParametersOrKeep(buffer, stored, 4) != 0) {
        buffer.SetPosition(start);
        return -1;
    }
    freq_mapping = static_cast<FreqMapping>(mapping);
    curve_type = static_cast<CurveType>(curveType);
    UpdateMIDIParameterRangesForFreqMapping();
    return 0;
}

// Filters in place: the list handed to out is the same one that came in, or null if none came.
void ResonanceCC::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                                 PartialList** out)
{
    if (in != nullptr) {
        // Without a note the values are those of note 0.
        ProcessorInstance const* instance = InstanceAt(voice);
        const std::uint8_t note = instance != nullptr && instance->note >= 0
                                      ? static_cast<std::uint8_t>(instance->note)
                                      : std::uint8_t{0};
        // The parameters are evaluated once per call, so all sets in the list get the same peak.
        const float centre = center_frequency.GetValue(note);
        const float width = bandwidth.GetValue(note);
        const float gainDb = gain.GetValue(note);
        const float power = ConvertShape0To1ToExponential(curve.GetValue(note));
        for (Partials* set : *in) {
            if (set != nullptr)
                set->ApplyResonance(freq_mapping, centre, gainDb, width, curve_type, power);
        }
    }
    if (out != nullptr)
        *out = in;
}

void ResonanceCC::Reset()
{
    freq_mapping = FreqMappingHarmonic;
    curve_type = CurveSinc;
    center_frequency.RestoreDefaultValue();
    bandwidth.RestoreDefaultValue();
    gain.RestoreDefaultValue();
    curve.RestoreDefaultValue();
    UpdateMIDIParameterRangesForFreqMapping();
}

bool ResonanceCC::Generate()
{
    // The helper receives both frequency parameters and returns the mapping that goes with them.
    freq_mapping = GenerateFrequencySettings(center_frequency, bandwidth);
    DrawParameter(gain, gain.Minimum(), gain.Maximum());
    DrawParameter(curve, 0.0f, 1.0f);
    // The curve type is not drawn: a generated sound uses the sinc curve.
    curve_type = CurveSinc;
    return true;
}

void ResonanceCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    if (!UsableMutationAmount(amount))
        return;
    for (ProcessorParameterMutateOption const* option : options) {
        // Null entries and options that do not take effect leave their parameter alone.
        if (option == nullptr || !MutateOptionTakesEffect(*option))
            continue;
        switch (option->number) {
        case kMutateCenterFrequency:
            MutateParameter(center_frequency, amount);
            break;
        case kMutateBandwidth:
            MutateParameter(bandwidth, amount);
            break;
        case kMutateGain:
            MutateParameter(gain, amount);
            break;
        case kMutateCurve:
            MutateParameter(curve, amount);
            break;
        default:
            break;
        }
    }
}

void ResonanceCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendMutateOption(options, center_frequency.Name(), kMutateCenterFrequency, 1);
    AppendMutateOption(options, bandwidth.Name(), kMutateBandwidth, 1);
    AppendMutateOption(options, gain.Name(), kMutateGain, 1);
    AppendMutateOption(options, curve.Name(), kMutateCurve, 1);
}

void ResonanceCC::UpdateMIDIParameterRangesForFreqMapping()
{
    ApplyFrequencyRanges(freq_mapping, center_frequency, bandwidth);
}
