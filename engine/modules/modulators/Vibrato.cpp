/*
 * Bends each partial's frequency by its own LFO, one slice at a time, using the curves and phase
 * slot the base class hands to Modulate.
 */
#include "engine/modules/modulators/Vibrato.h"

#include "engine/modules/sources/SourcePitch.h"
#include "engine/partials/Partials.h"

Vibrato::Vibrato() : TremoloVibrato(kPresetTag, kResetDepth)
{
    processor_class = kClassVibrato;
    help_text = "The vibrato effect applies oscillation on the partial frequencies.\nLFO depth and "
                "rate is set up as a function of\n[i]absolute[/i] or [i]partial[/i] frequency and "
                "can change in time or\nby one or more MIDI CC's.";
}

Vibrato::~Vibrato() = default;

void Vibrato::Modulate(Partials& set, FreqEnvelope const& depth, FreqEnvelope const& rate, int slot,
                       float length)
{
    set.ApplyVibrato(depth, rate, slot, length, lfo_shape);
    // Must come after ApplyVibrato: the increments are taken from the next frequencies it has just
    // changed, and would otherwise miss this slice's modulation.
    set.UpdateDeltaPhases_Next(SourcePitch::SamplingRate(GetSound()));
}
