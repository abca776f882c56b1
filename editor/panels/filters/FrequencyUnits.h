#pragma once

#include "engine/shaping/FreqEnvelope.h"

class MIDIParameter;
class PartialProcessor;

// Moving a frequency setting between harmonic numbers and Hertz, for the
// panels whose mode switch changes the unit of a frequency and a bandwidth
// parameter (Filter CC, Resonance CC). A harmonic number only becomes a
// frequency for a given note, so the conversion uses one reference: the
// module's sound's tuned frequency of A4 (note 69), 440 Hz without a sound
// or with a scale that gives no usable frequency there.

inline constexpr int kFrequencyUnitsReferenceNote = 69;
inline constexpr float kFrequencyUnitsFallbackHz = 440.0f;

// The reference fundamental for `module` (null allowed), a finite positive
// frequency.
float ReferenceFundamentalHz(PartialProcessor const* module);

// `value` given in the unit of `from` expressed in the unit of `to`
// (FreqMappingHertz or FreqMappingHarmonic) at `fundamentalHz`. Any other
// pair, or a fundamental that is not finite and positive, gives the value
// unchanged; a value that is not finite gives 0.
float ConvertFrequencyValue(float value, FreqMapping from, FreqMapping to, float fundamentalHz);

// Sets the set value of `parameter` to its value converted from `from` to
// `to`, kept inside the parameter's range (call after the range of `to`
// was applied).
void ConvertParameterValue(MIDIParameter& parameter, FreqMapping from, FreqMapping to,
                           float fundamentalHz);
