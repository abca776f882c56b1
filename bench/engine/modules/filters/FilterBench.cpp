// The Filter module per slice: a timeline between two keyframes of eight
// points over Hertz, the position (40 %) read for the voice's note and the
// curve blended, then every partial multiplied by it; beside
// Partials::MultiplyWithEnvelope with the blended curve alone. See
// ModuleBenchVoice.h for the counters.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/filters/Filter.h"

namespace
{

const int sFilterRegistered = bench_modules::RegisterTimelineFilter<Filter>(
    "Filter/RenderPartials", {8, 0.0f, 2500.0f, 1.5f, CurveExponential, FreqMappingHertz},
    [](Partials& set, FreqEnvelope const& curve) { set.MultiplyWithEnvelope(curve); });

} // namespace
