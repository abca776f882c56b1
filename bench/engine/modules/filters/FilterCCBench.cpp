// The Filter CC module per slice: a band-reject over Hertz (centre 3000 Hz,
// band 2000 Hz, exponential shape), its three parameters read for the
// voice's note; beside Partials::ApplyFilter with the same arguments alone.
// See ModuleBenchVoice.h for the counters.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/filters/FilterCC.h"
#include "engine/parameters/MIDIControllers.h"

namespace
{

void SetupFilterCC(FilterCC& module)
{
    module.filter_type = FilterCC::kBandReject;
    module.freq_mapping = FreqMappingHertz;
    module.UpdateMIDIParameterRangesForFreqMapping();
    module.frequency.SetValue(3000.0f);
    module.bandwidth.SetValue(2000.0f);
    module.curve.SetValue(0.3f);
}

const int sFilterCCRegistered = bench_modules::RegisterFilter<FilterCC>(
    "FilterCC/RenderPartials", SetupFilterCC, [](Partials& set) {
        set.ApplyFilter(FilterCC::kBandReject, FreqMappingHertz, 3000.0f, 2000.0f, CurveExponential,
                        ConvertShape0To1ToExponential(0.3f));
    });

} // namespace
