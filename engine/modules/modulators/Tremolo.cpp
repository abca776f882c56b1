/*
 * Directs the curve-driven LFO of TremoloVibrato at amplitudes: the base class prepares curves,
 * slot and phase restarts, and Modulate passes them with the current shape to one set.
 */
#include "engine/modules/modulators/Tremolo.h"

#include "engine/partials/Partials.h"

Tremolo::Tremolo() : TremoloVibrato(kPresetTag, kResetDepth)
{
    processor_class = kClassTremolo;
    help_text = "The tremolo effect applies oscillation on the partial amplitudes.\nLFO depth and "
                "rate is set up as a function of\n[i]absolute[/i] or [i]partial[/i] frequency and "
                "can change in time or\nby one or more MIDI CC's.";
}

Tremolo::~Tremolo() = default;

void Tremolo::Modulate(Partials& set, FreqEnvelope const& depth, FreqEnvelope const& rate, int slot,
                       float length)
{
    set.ApplyTremolo(depth, rate, slot, length, lfo_shape);
}
