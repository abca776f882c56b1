// The Harmonizer module per slice: half way to the nearest quarter
// harmonic, the amount read for the voice's note; beside
// Partials::Harmonize with the same arguments alone. See ModuleBenchVoice.h
// for the counters.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/shapers/Harmonizer.h"

namespace
{

const int sHarmonizerRegistered = bench_modules::RegisterFilter<Harmonizer>(
    "Harmonizer/RenderPartials",
    [](Harmonizer& module) { module.snap.SetInt32(Harmonizer::kSnapQuarter); },
    [](Partials& set) { set.Harmonize(0.5f, Harmonizer::kSnapQuarter); });

} // namespace
