/*
 * Converts frequency settings between harmonic numbers and Hertz by multiplying or dividing by one
 * reference fundamental, and writes the result back into a parameter within its range.
 */
#include "editor/panels/filters/FrequencyUnits.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/parameters/MIDIParameter.h"

#include <algorithm>
#include <cmath>

float ReferenceFundamentalHz(PartialProcessor const* module)
{
    const float hz = SourcePitch::NoteFrequency(module != nullptr ? module->GetSound() : nullptr,
                                                kFrequencyUnitsReferenceNote);
    // A frequency that is NaN, infinite, zero or negative is replaced by 440, so callers can
    // divide by the result.
    return std::isfinite(hz) && hz > 0.0f ? hz : kFrequencyUnitsFallbackHz;
}

float ConvertFrequencyValue(float value, FreqMapping from, FreqMapping to, float fundamentalHz)
{
    if (!std::isfinite(value))
        return 0.0f;
    if (!std::isfinite(fundamentalHz) || !(fundamentalHz > 0.0f))
        return value;
    // At a fundamental of 440, harmonic 2 becomes 880 Hz, and the division below turns 880 back
    // into 2.
    if (from == FreqMappingHarmonic && to == FreqMappingHertz)
        return value * fundamentalHz;
    if (from == FreqMappingHertz && to == FreqMappingHarmonic)
        return value / fundamentalHz;
    return value;
}

void ConvertParameterValue(MIDIParameter& parameter, FreqMapping from, FreqMapping to,
                           float fundamentalHz)
{
    const float converted = ConvertFrequencyValue(parameter.Value(), from, to, fundamentalHz);
    // std::clamp needs its lower bound first, so the limits are sorted in case the parameter's
    // range runs downwards.
    const float lowest = std::min(parameter.Minimum(), parameter.Maximum());
    const float highest = std::max(parameter.Minimum(), parameter.Maximum());
    parameter.SetValue(std::clamp(converted, lowest, highest));
}
