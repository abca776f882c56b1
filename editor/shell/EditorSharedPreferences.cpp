/*
 * Holds the single process-wide copy of each display setting, initialised before any preferences
 * load.
 */
#include "editor/shell/EditorSharedPreferences.h"

float max_lfo_rate = 20.0f;
int use_degrees_for_labels = 0;
int pref_frequency_scale_kind = 0;
int use_dB_for_amplitude = 0;
int dB_for_maximum_amplitude = 0;
int number_of_decibels_to_display = 80;
int midi_slider_precision_mode = 0;
