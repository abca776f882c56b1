/*
 * Filters the partial sets of a voice in place, with cutoff, bandwidth and curve read from
 * MIDI-controllable parameters for the voice's note. Filter type, frequency mapping and curve type
 * are plain members beside those parameters. The mapping decides the ranges of frequency and
 * bandwidth, so code that changes it also reapplies the ranges. A preset holds the three choices
 * and then the three parameter records, and loading checks them all before it changes a setting.
 */
#include "engine/modules/FilterCC.h"

#include "engine/modules/FilterSupport.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <initializer_list>

namespace
{

// These numbers join GetMutateOptions, which hands them out, to the switch in Mutate. They are
// fixed here because the filter type is a plain member, not a MIDIParameter that could be numbered
// by its place in a list.
enum MutateOption : std::int32_t {
    kMutateFrequency = 1,
    kMutateBandwidth = 2,
    kMutateCurve = 3,
    kMutateFilterType = 4,
};

// A filter type from the draw of a whole number in 0..4 (4 only on the
// rare draw of exactly 1, which counts as the last type).
std::int32_t DrawFilterType()
{
    const int type = GetRandomValueBetween(0, 4, nullptr);
    return type > FilterCC::kBandReject ? FilterCC::kBandReject : type;
}

// Takes the enumerators from CurveExponential to CurveBrickwall as one unbroken range; a preset
// with a value outside it is refused.
bool IsCurveType(std::int32_t value)
{
    return value >= CurveExponential && value <= CurveBrickwall;
}

} // namespace

FilterCC::FilterCC()
{
    kind = kKindModifier;
    processor_class = kClassFilterCC;
    flags = 0x147;
    help_text =
        "High-pass, low-pass, band-pass or band-reject filter controllable MIDI CC's or "
        "automation.\n'Bandwidth' for HPF and LPF means the frequency range between the 0dB and "
        "fully attenuated signal.\nThis filter works on either harmonics or absolute frequencies.";
    // Within the constructor this runs FilterCC's own Reset, so a new module starts with the
    // harmonic ranges already applied.
    Reset();
}

FilterCC::~FilterCC() = default;

void FilterCC::FlattenPreset(PBuffer& buffer) const
{
    PCheckedWriter out(buffer);
    out.Put(kPresetTag);
    out.Put(kPresetVersion);
    out.Put(static_cast<std::uint32_t>(filter_type));
    out.Put(static_cast<std::uint32_t>(freq_mapping));
    out.Put(static_cast<std::uint32_t>(curve_type));
    // Two reserved values hold the places that UnflattenPreset skips; without them the parameter
    // records would be read from the wrong position.
    out.Put(std::uint32_t{0});
    out.Put(std::uint32_t{0});
    // The order must match the array in UnflattenPreset. Once a write has failed, no further
    // record is appended.
    for (MIDIParameter const* parameter : {&frequency, &bandwidth, &curve}) {
        if (!out.Failed())
            out.Merge(parameter->Flatten(buffer));
    }
    (void)out.Finish();
}

int FilterCC::UnflattenPreset(PBuffer& buffer)
{
    // Taken before the header, so that a later refusal goes back to the tag and not just to the
    // end of the header.
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;
    PCheckedReader in(buffer);
    // The choices are read into locals first, so that a refused record leaves the module as it
    // was.
    std::int32_t type = 0;
    std::int32_t mapping = 0;
    std::int32_t curveType = 0;
    std::uint32_t reserved = 0;
    in.Get(type);
    in.Get(mapping);
    in.Get(curveType);
    in.Get(reserved);
    in.Get(reserved);
    if (in.Failed() || type < kLowPass || type > kBandReject || !IsFilterMapping(mapping) ||
        !IsCurveType(curveType)) {
        buffer.SetPosition(start);
        return -1;
    }
    MIDIParameter* const stored[] = {&frequency, &bandwidth, &curve};
    if (UnflattenParametersOrKeep(buffer, stored, 3) != 0) {
        buffer.SetPosition(start);
        return -1;
    }
    filter_type = type;
    freq_mapping = static_cast<FreqMapping>(mapping);
    curve_type = static_cast<CurveType>(curveType);
    // Must follow the assignment of freq_mapping, from which the ranges are chosen.
    UpdateMIDIParameterRangesForFreqMapping();
    return 0;
}

void FilterCC::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                              PartialList** out)
{
    if (in != nullptr) {
        // Without a note the values are those of note 0.
        ProcessorInstance const* instance = InstanceAt(voice);
        const std::uint8_t note = instance != nullptr && instance->note >= 0
                                      ? static_cast<std::uint8_t>(instance->note)
                                      : std::uint8_t{0};
        // Read once per call, so that the whole list is filtered with the same values.
        const float cutoff = frequency.GetValue(note);
        const float width = bandwidth.GetValue(note);
        const float power = ConvertShape0To1ToExponential(curve.GetValue(note));
        for (Partials* set : *in) {
            if (set != nullptr)
                set->ApplyFilter(filter_type, freq_mapping, cutoff, width, curve_type, power);
        }
    }
    // The same list goes on, changed in place; a null `in` is passed on as null.
    if (out != nullptr)
        *out = in;
}

// The mapping is set before the ranges are applied, so frequency ends up with 0..200 and bandwidth
// with 1..200 whichever mapping was in force.
void FilterCC::Reset()
{
    filter_type = kLowPass;
    freq_mapping = FreqMappingHarmonic;
    curve_type = CurveExponential;
    frequency.RestoreDefaultValue();
    bandwidth.RestoreDefaultValue();
    curve.RestoreDefaultValue();
    UpdateMIDIParameterRangesForFreqMapping();
}

bool FilterCC::Generate()
{
    filter_type = DrawFilterType();
    // Applies the ranges of the drawn mapping itself, so no range update is needed afterwards.
    freq_mapping = GenerateFrequencySettings(frequency, bandwidth);
    DrawParameter(curve, 0.0f, 1.0f);
    curve_type = CurveExponential;
    return true;
}

void FilterCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Also caps the local amount: 1.7 goes on as 1, so a parameter moves by at most half its
    // range.
    if (!UsableMutationAmount(amount))
        return;
    for (ProcessorParameterMutateOption const* option : options) {
        if (option == nullptr || !MutateOptionTakesEffect(*option))
            continue;
        switch (option->number) {
        case kMutateFrequency:
            MutateParameter(frequency, amount);
            break;
        case kMutateBandwidth:
            MutateParameter(bandwidth, amount);
            break;
        case kMutateCurve:
            MutateParameter(curve, amount);
            break;
        case kMutateFilterType:
            // Keeps the type for amounts below 0.5; from there on it may also draw the type
            // already set.
            filter_type = MutateChoice(filter_type, amount, kLowPass, kBandReject);
            break;
        default:
            break;
        }
    }
}

void FilterCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendMutateOption(options, frequency.Name(), kMutateFrequency, 1);
    AppendMutateOption(options, bandwidth.Name(), kMutateBandwidth, 1);
    AppendMutateOption(options, curve.Name(), kMutateCurve, 1);
    AppendMutateOption(options, "Filter Type", kMutateFilterType, 1);
}

void FilterCC::UpdateMIDIParameterRangesForFreqMapping()
{
    ApplyFrequencyRanges(freq_mapping, frequency, bandwidth);
}
