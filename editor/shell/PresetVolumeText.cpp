#include "editor/shell/PresetVolumeText.h"

#include "engine/partials/Conversions.h"
#include "ui/icons/Bitmaps.h"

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

std::uint32_t PresetVolumeIcon(float gain)
{
    // The same test as the text's, so that the icon is muted exactly when
    // the text reads silence.
    float const gainDb = GainTodB(gain, -100.0f);
    if (gainDb <= kPresetVolumeFloordB)
        return IconCode("vol!");
    if (gainDb < kPresetVolumeLowBelowdB)
        return IconCode("volo");
    if (gainDb < kPresetVolumeHighFromdB)
        return IconCode("volm");
    return IconCode("volu");
}
