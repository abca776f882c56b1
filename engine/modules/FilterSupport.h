#pragma once

#include "engine/shaping/FreqEnvelope.h"

#include <cstdint>

class MIDIParameter;
class PBuffer;

// What the spectral filter modules (Filter, Octave Filter, Filter CC,
// Resonance CC) share beyond ModuleSupport: reading parameter records all
// or nothing, the frequency ranges of the two mappings, and the drawing of
// random frequency settings. Called off the audio thread, under the mutex of
// the module's sound (or before the module joins one).

// Reads `count` 'MPar' records into the parameters, all or none: every
// record is checked on trial first (CheckParameterRecords), so that a
// refused one leaves every parameter, and the automations they reach, as
// they were. 0, or -1 with the position back where the records start.
[[nodiscard]] int UnflattenParametersOrKeep(PBuffer& buffer, MIDIParameter* const* parameters,
                                            int count);

// Frequency parameters in Hertz: 0..24000 (bandwidth 1..24000), steps 0.1
// and 1, "%.Af", "Hz"; in harmonic numbers 0..200 (bandwidth 1..200), steps
// 0.1 and 1, "%.1f", no unit. Any other mapping changes nothing. Set values
// are kept.
void ApplyFrequencyRanges(FreqMapping mapping, MIDIParameter& frequency, MIDIParameter& bandwidth);

// A random frequency setting: harmonics with probability 0.6 (frequency in
// 2..30, bandwidth in 2..20), else Hertz (20..10000 and 20..2000). The
// ranges of the drawn mapping are applied before the values are set, so
// that Hertz values are not cut to the harmonic ranges. Returns the mapping.
FreqMapping GenerateFrequencySettings(MIDIParameter& frequency, MIDIParameter& bandwidth);

// Mutation amounts run from 0.01 to 1; a larger one counts as 1. False for
// amounts that are not above 0 (and NaN), which change nothing.
bool UsableMutationAmount(float& amount);

// True for the two mappings the filters work in.
inline bool IsFilterMapping(std::int32_t mapping)
{
    return mapping == FreqMappingHertz || mapping == FreqMappingHarmonic;
}
