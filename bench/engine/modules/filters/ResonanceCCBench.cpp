// The Resonance CC module per slice: a sinc dip of -6 dB over Hertz
// (centre 3000 Hz, band 2000 Hz), its four parameters read for the voice's
// note; beside Partials::ApplyResonance with the same arguments alone. See
// ModuleBenchVoice.h for the counters.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/filters/ResonanceCC.h"
#include "engine/parameters/MIDIControllers.h"

namespace
{

void SetupResonanceCC(ResonanceCC& module)
{
    module.freq_mapping = FreqMappingHertz;
    module.UpdateMIDIParameterRangesForFreqMapping();
    module.center_frequency.SetValue(3000.0f);
    module.bandwidth.SetValue(2000.0f);
    module.gain.SetValue(-6.0f);
}

const int sResonanceCCRegistered = bench_modules::RegisterFilter<ResonanceCC>(
    "ResonanceCC/RenderPartials", SetupResonanceCC, [](Partials& set) {
        set.ApplyResonance(FreqMappingHertz, 3000.0f, -6.0f, 2000.0f, CurveSinc,
                           ConvertShape0To1ToExponential(0.2f));
    });

} // namespace
