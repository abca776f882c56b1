/*
 * Backs the filter modules with parameter loading that takes all records or none, and with ranges
 * and random settings that follow the frequency mapping. Loading runs over the same bytes twice,
 * first into trial parameters and then into the real ones.
 */
#include "engine/modules/FilterSupport.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"

int UnflattenParametersOrKeep(PBuffer& buffer, MIDIParameter* const* parameters, int count)
{
    const int start = buffer.Position();
    if (CheckParameterRecords(buffer, parameters, count) != 0)
        return -1;
    // The trial left the position after the last record.
    buffer.SetPosition(start);
    // The records read whole on trial; they read the same way for real.
    if (UnflattenParameters(buffer, parameters, count) != 0) {
        buffer.SetPosition(start);
        return -1;
    }
    return 0;
}

void ApplyFrequencyRanges(FreqMapping mapping, MIDIParameter& frequency, MIDIParameter& bandwidth)
{
    if (mapping == FreqMappingHertz) {
        frequency.SetRangeAndFormat(0.0f, 24000.0f, 0.1f, 1.0f, "%.Af", "Hz");
        bandwidth.SetRangeAndFormat(1.0f, 24000.0f, 0.1f, 1.0f, "%.Af", "Hz");
    } else if (mapping == FreqMappingHarmonic) {
        frequency.SetRangeAndFormat(0.0f, 200.0f, 0.1f, 1.0f, "%.1f", "");
        bandwidth.SetRangeAndFormat(1.0f, 200.0f, 0.1f, 1.0f, "%.1f", "");
    }
}

FreqMapping GenerateFrequencySettings(MIDIParameter& frequency, MIDIParameter& bandwidth)
{
    const bool harmonic = rndflt() < 0.6f;
    const FreqMapping mapping = harmonic ? FreqMappingHarmonic : FreqMappingHertz;
    // With harmonic ranges still in force, a drawn 5000 Hz would be cut to 200.
    ApplyFrequencyRanges(mapping, frequency, bandwidth);
    if (harmonic) {
        DrawParameter(frequency, 2.0f, 30.0f);
        DrawParameter(bandwidth, 2.0f, 20.0f);
    } else {
        DrawParameter(frequency, 20.0f, 10000.0f);
        DrawParameter(bandwidth, 20.0f, 2000.0f);
    }
    return mapping;
}

bool UsableMutationAmount(float& amount)
{
    // Written as a negation so that NaN, which fails every comparison, is turned away too; `amount
    // <= 0.0f` would let it through.
    if (!(amount > 0.0f))
        return false;
    if (amount > 1.0f)
        amount = 1.0f;
    return true;
}
