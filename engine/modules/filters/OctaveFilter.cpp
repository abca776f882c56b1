/*
 * Gives the timeline filter its starting curve, flat over one octave, and the step that applies a
 * curve to a set of partials.
 */
#include "engine/modules/filters/OctaveFilter.h"

#include "engine/partials/Partials.h"

OctaveFilter::OctaveFilter()
    : TimelineFilter(kPresetTag, "Octave Filter Timeline", "Octave Filter timeline")
{
    processor_class = kClassOctaveFilter;
    flags = 0xE7;
    help_text =
        "The connection between harmonics and musical notes.\nOctave filter amplifies/attenuates "
        "partials in octave distance.\nYou specify the filter curve for one octave, it is used for "
        "all octaves.\nThe filter can be controlled by time or MIDI CC's.";
    // Virtual calls made in the base constructor cannot reach this class's InitialCurve; from this
    // body on they can.
    Reset();
}

OctaveFilter::~OctaveFilter() = default;

void OctaveFilter::InitialCurve(MultiSegmentCurve& curve) const
{
    curve.ResetTo(1.0f, 1.0f, 1.0f, CurveExponential);
    curve.AddPoint(2.0f, 1.0f, 1.0f, CurveExponential, false);
}

void OctaveFilter::ApplyCurve(Partials& set, FreqEnvelope const& curve) const
{
    set.ApplyOctaveFilter(curve);
}
