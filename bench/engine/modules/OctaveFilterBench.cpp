// The Octave Filter module per slice: a timeline between two keyframes of
// five points over the octave (harmonic numbers), the position (40 %) read
// for the voice's note and the curve blended, then every partial folded
// into the octave and multiplied; beside Partials::ApplyOctaveFilter with
// the blended curve alone. See FilterVoice.h for the counters.

#include "bench/engine/modules/FilterVoice.h"
#include "engine/modules/OctaveFilter.h"
#include "engine/shaping/FreqEnvelopeArray.h"

namespace
{

FreqEnvelope Keyframe(float position, float level)
{
    FreqEnvelope keyframe;
    for (int i = 0; i <= 4; i++)
        keyframe.curve.AddPoint(1.0f + 0.25f * static_cast<float>(i), i % 2 ? level : 1.0f, 1.0f,
                                CurveExponentialConnected, false);
    keyframe.freq_mapping = FreqMappingHarmonic;
    keyframe.position = position;
    return keyframe;
}

void Setup(OctaveFilter& module)
{
    module.keyframes.envelopes = TArray<FreqEnvelope>();
    module.keyframes.envelopes.AddItem(Keyframe(0.0f, 0.9f));
    module.keyframes.envelopes.AddItem(Keyframe(1.0f, 0.5f));
    module.KeyframesChanged();
    module.timeline.SetValue(40.0f);
}

FreqEnvelope Blended()
{
    FreqEnvelope out;
    FreqEnvelopeArray::InterpolatePointByPoint(Keyframe(0.0f, 0.9f), Keyframe(1.0f, 0.5f), 0.4f,
                                               out);
    return out;
}

const int sRegistered = bench_filters::Register<OctaveFilter>(
    "OctaveFilter/RenderPartials", Setup,
    [curve = Blended()](Partials& set) { set.ApplyOctaveFilter(curve); });

} // namespace
