// The Octave Filter module per slice: a timeline between two keyframes of
// five points over the octave (harmonic numbers), the position (40 %) read
// for the voice's note and the curve blended, then every partial folded
// into the octave and multiplied; beside Partials::ApplyOctaveFilter with
// the blended curve alone. See ModuleBenchVoice.h for the counters.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/filters/OctaveFilter.h"

namespace
{

const int sOctaveFilterRegistered = bench_modules::RegisterTimelineFilter<OctaveFilter>(
    "OctaveFilter/RenderPartials",
    {5, 1.0f, 0.25f, 1.0f, CurveExponentialConnected, FreqMappingHarmonic},
    [](Partials& set, FreqEnvelope const& curve) { set.ApplyOctaveFilter(curve); });

} // namespace
