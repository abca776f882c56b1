// The Pitch Bend CC module per slice: a bend of +50 % over 2 semitones, its
// two parameters read for the voice's note; beside Partials::ApplyPitchBend
// with the same factor alone. See ModuleBenchVoice.h for the counters.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/shapers/PitchBendCC.h"

namespace
{

const int sPitchBendCCRegistered = bench_modules::RegisterFilter<PitchBendCC>(
    "PitchBendCC/RenderPartials", [](PitchBendCC& module) { module.pitch_bend.SetValue(50.0f); },
    [](Partials& set) { set.ApplyPitchBend(PitchBendCC::BendFactor(50.0f, 2.0f)); });

} // namespace
