/*
 * Directs the voice-wide LFO of TremoloVibratoCC at amplitudes: the base class computes one factor
 * per render, and ApplyFactor scales a set by it.
 */
#include "engine/modules/modulators/TremoloCC.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/partials/Partials.h"

TremoloCC::TremoloCC()
    : TremoloVibratoCC(kPresetTag, "Tremolo Rate", "Tremolo rate in Hz", "Tremolo Depth",
                       "Tremolo depth in percent")
{
    processor_class = kClassTremoloCC;
    help_text = "Tremolo effect controlled by MIDI CC or automation.\n\nNote: when the rate is "
                "0.0, you can use an automated parameter\nfor the tremolo LFO. In this case the "
                "'Trigger' setting\nis ignored, the automation trigger setting will be used.";
}

TremoloCC::~TremoloCC() = default;

bool TremoloCC::Generate()
{
    lfo_shape = DrawLFOShape();
    // Starts above 0, since a rate of 0 would turn the LFO off and leave the depth as a fixed
    // factor.
    DrawParameter(rate, 0.1f, 5.0f);
    DrawParameter(depth, 1.0f, 30.0f);
    return true;
}

void TremoloCC::ApplyFactor(Partials& set, float factor)
{
    set.ApplyTremoloCC(factor);
}
