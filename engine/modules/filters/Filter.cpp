/*
 * Fills in what TimelineFilter leaves to its subclasses: the curve to start from, the way a curve
 * acts on a set of partials, and the record's third field, which here carries the harmonic range.
 */
#include "engine/modules/filters/Filter.h"

#include "engine/partials/Partials.h"

Filter::Filter() : TimelineFilter(kPresetTag, "Filter Timeline", "Filter timeline")
{
    processor_class = kClassFilter;
    flags = 0xC7;
    help_text = "Flexible filter that is controlled by time or MIDI CC's.\nYou can build any type "
                "of filters without limitations:\nhigh-pass, low-pass, band-pass, "
                "band-reject...\nThe filter works on either partials, or absolute "
                "frequency.\n\nAdd resonance by using the [b]Resonance CC[/b] processor.";
    Reset();
}

Filter::~Filter() = default;

void Filter::InitialCurve(MultiSegmentCurve& curve) const
{
    curve.ResetTo(0.0f, 1.0f, 1.0f, CurveExponential);
}

void Filter::ApplyCurve(Partials& set, FreqEnvelope const& curve) const
{
    set.MultiplyWithEnvelope(curve);
}

std::uint32_t Filter::ThirdField() const
{
    return static_cast<std::uint32_t>(harmonic_range);
}

void Filter::TakeThirdField(std::int32_t value)
{
    // A stored 0 or -1 turns into 200, while 64 is kept as it is.
    harmonic_range = value > 0 ? value : kDefaultHarmonicRange;
}
