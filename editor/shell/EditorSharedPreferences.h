#pragma once

// Display settings that belong to the curve, partial and spectral editors and
// to the parameter sliders, bound to keys of the editor's settings by
// QorinEditor. They hold these initial values until the first editor has
// read its preferences; every editor then reads and writes them, so the last
// one destroyed decides what is stored. Main thread only (the editors read
// them while drawing under the view lock of the window that the main thread
// builds).
extern float max_lfo_rate;                // 20 until read; the stored default is 10
extern int use_degrees_for_labels;        // phase labels in degrees
extern int pref_frequency_scale_kind;     // ruler scale of the spectral editors
extern int use_dB_for_amplitude;          // partial amplitudes in dB
extern int dB_for_maximum_amplitude;      // dB shown for the largest partial
extern int number_of_decibels_to_display; // 80 until read; the stored default is 60
extern int midi_slider_precision_mode;    // sliders move a tenth of a pixel's step
