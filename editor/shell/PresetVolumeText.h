#pragma once

#include "framework/UtilityKit/PString.h"

#include <cstdint>

// The preset volume as the editor shows it, on the status line's volume
// button and in the volume pop-up alike: a linear gain in decibels with one
// decimal ("-6.0 dB"), and "-∞ dB" at or below the quietest level the
// pop-up's slider offers (where the gain becomes exactly 0). One function
// for both, so that the two never disagree. A NaN or negative gain counts as
// silence. Any thread.
inline constexpr float kPresetVolumeFloordB = -60.0f;
PString FormatPresetVolume(float gain);

// Texts that between them are at least as wide as any FormatPresetVolume
// can give for a gain the pop-up can set (-60 to +12 dB): what a label
// showing it is sized for.
inline constexpr char const* kPresetVolumeWidestTexts[] = {"-\xE2\x88\x9E dB", "-00.0 dB",
                                                           "-88.8 dB"};

// The speaker the status line shows beside the preset volume, by the level
// FormatPresetVolume writes: struck through only for silence ("-∞ dB"),
// else with one wave below -24 dB, two below 0 dB and three from 0 dB up.
// An icon code of the icon provider. Any thread.
inline constexpr float kPresetVolumeLowBelowdB = -24.0f;
inline constexpr float kPresetVolumeHighFromdB = 0.0f;
std::uint32_t PresetVolumeIcon(float gain);
