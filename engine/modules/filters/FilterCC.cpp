/*
 * Filters the partials of a voice with a low-pass, high-pass, band-pass or band-reject shape set
 * by three parameters. RenderPartials reads the parameters for the voice's note and leaves the
 * filtering to Partials::ApplyFilter. The ranges of frequency and bandwidth depend on
 * freq_mapping, so the methods that set the mapping also see to it that the matching ranges are
 * applied. Record reading, random settings and the mutation walk come from the helpers shared with
 * other filter modules.
 */
#include "engine/modules/filters/FilterCC.h"

#include "engine/modules/filters/FilterSupport.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"

namespace
{

// After the options of the three parameters (AppendParameterMutateOptions).
constexpr std::int32_t kMutateFilterType = 4;

// A filter type from the draw of a whole number in 0..4 (4 only on the
// rare draw of exactly 1, which counts as the last type).
std::int32_t DrawFilterType()
{
    const int type = GetRandomValueBetween(0, 4, nullptr);
    return type > FilterCC::kBandReject ? FilterCC::kBandReject : type;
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
    Reset();
}

FilterCC::~FilterCC() = default;

void FilterCC::FlattenPreset(PBuffer& buffer) const
{
    // Two reserved words follow the settings.
    FlattenModuleRecord(buffer, kPresetTag, kPresetVersion,
                        {static_cast<std::uint32_t>(filter_type),
                         static_cast<std::uint32_t>(freq_mapping),
                         static_cast<std::uint32_t>(curve_type), 0, 0},
                        {&frequency, &bandwidth, &curve});
}

int FilterCC::UnflattenPreset(PBuffer& buffer)
{
    // The settings go into a temporary first and reach the members only once the whole record is
    // accepted, so a refusal changes nothing.
    FilterRecordSettings read;
    MIDIParameter* const stored[] = {&frequency, &bandwidth, &curve};
    if (UnflattenFilterRecord(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                              kBandReject + 1, read, stored, 3) != 0)
        return -1;
    filter_type = read.filter_type;
    freq_mapping = static_cast<FreqMapping>(read.mapping);
    curve_type = static_cast<CurveType>(read.curve_type);
    // This reads freq_mapping and so must follow its assignment; otherwise the parameters would
    // keep the ranges of the previous mapping.
    UpdateMIDIParameterRangesForFreqMapping();
    return 0;
}

void FilterCC::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                              PartialList** out)
{
    // Without a note the values are those of note 0.
    ApplyToSetsAtNote(in, InstanceAt(voice), [this](std::uint8_t note) {
        // These values are read once per call and shared by all sets. The returned function must
        // capture them by copy, because these locals are gone by the time it runs.
        const float cutoff = frequency.GetValue(note);
        const float width = bandwidth.GetValue(note);
        const float power = ConvertShape0To1ToExponential(curve.GetValue(note));
        return [this, cutoff, width, power](Partials& set) {
            set.ApplyFilter(filter_type, freq_mapping, cutoff, width, curve_type, power);
        };
    });
    PassOn(in, out);
}

void FilterCC::Reset()
{
    filter_type = kLowPass;
    freq_mapping = FreqMappingHarmonic;
    curve_type = CurveExponential;
    frequency.RestoreDefaultValue();
    bandwidth.RestoreDefaultValue();
    curve.RestoreDefaultValue();
    // With the harmonic mapping set above, this narrows the frequency from its declared 0..24000
    // to 0..200. The constructor gets its ranges this way too, through Reset.
    UpdateMIDIParameterRangesForFreqMapping();
}

bool FilterCC::Generate()
{
    filter_type = DrawFilterType();
    // The helper has already applied the ranges of the mapping it returns, so no further range
    // update is needed here.
    freq_mapping = GenerateFrequencySettings(frequency, bandwidth);
    DrawParameter(curve, 0.0f, 1.0f);
    curve_type = CurveExponential;
    return true;
}

void FilterCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Options 1 to 3 are the parameters in the order they are declared.
    MutateEffectiveOptions(options, amount, [this](std::int32_t number, float usable) {
        // The filter type has no MIDIParameter behind it, so number 4 is handled here; numbers 1
        // to 3 lead to the parameter list.
        if (number == kMutateFilterType)
            filter_type = MutateChoice(filter_type, usable, kLowPass, kBandReject);
        else
            (void)MutateNumberedParameter(*this, number, usable);
    });
}

void FilterCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
    // The number must be the one Mutate tests for, and it follows the 1 to 3 taken by the
    // parameters' options.
    AppendMutateOption(options, "Filter Type", kMutateFilterType, 1);
}

void FilterCC::UpdateMIDIParameterRangesForFreqMapping()
{
    ApplyFrequencyRanges(freq_mapping, frequency, bandwidth);
}
