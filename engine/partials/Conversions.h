#pragma once

// Pitch, frequency, level and tempo conversions shared by the engine, the
// modules and the editors. Single precision unless noted.

// MIDI pitch (fractional) of a frequency in Hz; 0 for 0 Hz or below.
float LinearFrequencyToPitch(float freqHz);
// Frequency in Hz of a MIDI pitch.
float PitchToLinearFrequency(float pitch);
// Octaves of a frequency above a reference frequency.
float LinearFrequencyToLogarithmic(float freqHz, float referenceHz);
// Frequency that lies the given number of octaves above a reference.
float LogarithmicFrequencyToLinear(float octaves, float referenceHz);

// Level in dB of a linear gain, never below the floor.
float GainTodB(float gain, float floorDb);
// Linear gain of a level in dB; 0 at or below the floor.
float dBToGain(float gainDb, float floorDb);

float QuarterNotesToMilliseconds(float quarterNotes, float tempoBpm);
// Rate in Hz whose period is a note length in 1/256 of a quarter note.
float BeatToHz(int lengthBeat256, float tempoBpm);
// Note length in 1/256 of a quarter note whose rate is the given one.
int HzToBeat(float rateHz, float tempoBpm);

// Linear interpolation between (x1, a1) and (x2, a2); extrapolates outside.
float InterpolateAmpl(float x, float x1, float a1, float x2, float a2);
// Either output may be null.
void InterpolateFreqAmpl(float t, float p, float q, float r, float s, float* first,
                         float* second);

// A smooth bell on [-1, 1] with small side dips: 1 at 0, 0 at +-1 and outside.
float Sinc(float x);
// Table lookup of Sinc; x is clamped into [-1, 1]. Needs the lookup tables.
float SincFast(float x);
