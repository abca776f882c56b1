#pragma once

// The amplitude display settings the editors draw and hit-test with, set to
// known values for a test and put back afterwards.

#include "editor/shell/EditorSharedPreferences.h"

namespace test_support
{

// Apply saves the settings and sets linear amplitudes over a 60 dB span
// topped at 0 dB; Restore puts the saved ones back.
class AmplitudeDisplaySettings
{
public:
    void Apply()
    {
        savedDb = use_dB_for_amplitude;
        savedSpan = number_of_decibels_to_display;
        savedTop = dB_for_maximum_amplitude;
        use_dB_for_amplitude = 0;
        number_of_decibels_to_display = 60;
        dB_for_maximum_amplitude = 0;
    }
    void Restore()
    {
        use_dB_for_amplitude = savedDb;
        number_of_decibels_to_display = savedSpan;
        dB_for_maximum_amplitude = savedTop;
    }

private:
    int savedDb = 0;
    int savedSpan = 0;
    int savedTop = 0;
};

} // namespace test_support
