#include "editor/shell/PresetVolumeText.h"

#include "engine/partials/Conversions.h"

#include <cstdio>

PString FormatPresetVolume(float gain)
{
    // Below the floor the level is silence however it got there; GainTodB
    // also turns 0, negatives and NaN into its floor.
    float const gainDb = GainTodB(gain, -100.0f);
    if (gainDb <= kPresetVolumeFloordB)
        return PString("-\xE2\x88\x9E dB");
    char text[32];
    // Bounded: a float in %.1f is at most 40 digits, cut here rather than
    // overflowing; a gain that large is no preset volume anyway.
    std::snprintf(text, sizeof text, "%.1f dB", static_cast<double>(gainDb));
    return PString(text);
}
