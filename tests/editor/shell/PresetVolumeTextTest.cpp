#include "editor/shell/PresetVolumeText.h"
#include "ui/icons/Bitmaps.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace
{

// Expected texts worked out by hand: 20 x log10(gain), one decimal.
TEST(PresetVolumeText, ShowsDecibelsAndSilenceBelowTheSliderFloor)
{
    struct Case {
        float gain;
        char const* text;
    };
    Case const cases[] = {
        {1.0f, "0.0 dB"},
        {0.5f, "-6.0 dB"},             // -6.02
        {3.98107f, "12.0 dB"},         // 10^(12/20), the slider's top
        {0.0011f, "-59.2 dB"},         // -59.17, just above the floor
        {0.0009f, "-\xE2\x88\x9E dB"}, // -60.9
        {0.0f, "-\xE2\x88\x9E dB"},
        {-0.5f, "-\xE2\x88\x9E dB"},
        {std::numeric_limits<float>::quiet_NaN(), "-\xE2\x88\x9E dB"},
    };
    for (Case const& entry : cases) {
        SCOPED_TRACE(entry.gain);
        EXPECT_STREQ(FormatPresetVolume(entry.gain).String(), entry.text);
    }
}

// Muted exactly where the text reads silence; the waves by level.
TEST(PresetVolumeText, SpeakerIsMutedOnlyForSilence)
{
    struct Case {
        float gain;
        std::uint32_t icon;
    };
    Case const cases[] = {
        {0.0f, IconCode("vol!")},     {std::numeric_limits<float>::quiet_NaN(), IconCode("vol!")},
        {0.0009f, IconCode("vol!")}, // -60.9 dB
        {0.0011f, IconCode("volo")}, // -59.2 dB, the quietest level shown as a number
        {0.06f, IconCode("volo")},   // -24.4 dB
        {0.07f, IconCode("volm")},   // -23.1 dB
        {0.5f, IconCode("volm")},    // -6 dB, a new preset's
        {0.99f, IconCode("volm")},    {1.0f, IconCode("volu")},
        {3.98107f, IconCode("volu")}, // +12 dB
    };
    for (Case const& entry : cases) {
        SCOPED_TRACE(entry.gain);
        EXPECT_EQ(PresetVolumeIcon(entry.gain), entry.icon);
        EXPECT_EQ(PresetVolumeIcon(entry.gain) == IconCode("vol!"),
                  FormatPresetVolume(entry.gain) == PString("-\xE2\x88\x9E dB"));
    }
}

} // namespace
