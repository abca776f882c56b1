// The Compressor module per slice: an expansion of -30 %, read for the
// voice's note; beside Partials::CompressPartials with the same amount
// alone. Expansion takes the longer path, with the final rescaling of the
// set. See ModuleBenchVoice.h for the counters.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/shapers/Compressor.h"

namespace
{

const int sCompressorRegistered = bench_modules::RegisterFilter<Compressor>(
    "Compressor/RenderPartials", [](Compressor& module) { module.compression.SetValue(-30.0f); },
    [](Partials& set) { set.CompressPartials(-0.3f); });

} // namespace
