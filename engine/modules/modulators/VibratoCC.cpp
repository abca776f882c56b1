#include "engine/modules/modulators/VibratoCC.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/partials/Partials.h"

VibratoCC::VibratoCC()
    : TremoloVibratoCC(kPresetTag, "Vibrato Rate", "Vibrato rate in Hz", "Vibrato Depth",
                       "Vibrato depth in percent")
{
    processor_class = kClassVibratoCC;
    help_text = "Vibrato effect controlled by MIDI CC or automation.\n\nNote: when the rate is "
                "0.0, you can use an automated parameter\nfor the vibrato LFO. In this case the "
                "'Trigger' setting\nis ignored, the automation trigger setting will be used.";
}

VibratoCC::~VibratoCC() = default;

bool VibratoCC::Generate()
{
    lfo_shape = kLFOSine;
    DrawParameter(rate, 0.0f, 5.0f);
    DrawParameter(depth, 0.0f, 2.0f);
    return true;
}

void VibratoCC::ApplyFactor(Partials& set, float factor)
{
    // Exactly 1 changes nothing (a voice the trigger holds back).
    if (factor == 1.0f)
        return;
    set.ApplyPitchBend(factor);
    // The oscillators take their increments from the frequencies only while
    // those move within a slice: a factor that stays the same (rate 0, or a
    // square LFO) would otherwise go unheard after its first slice.
    set.UpdateDeltaPhases_Next(SourcePitch::SamplingRate(GetSound()));
}
