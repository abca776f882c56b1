#pragma once

#include "engine/analysis/AudioSpectrum.h"
#include "engine/analysis/PeakList.h"

// Peak picking and spectral measures over the bins of an AudioSpectrum.
// A bin k is a peak when its amplitude is above both neighbours; its
// frequency and amplitude are refined with a parabola through bins k - 1,
// k, k + 1, through the amplitudes (linear) or their logarithms. A bin or
// neighbour that is NaN is never a peak, and a parabola that gives no finite
// vertex leaves the bin's own frequency and amplitude.
//
// Threads: none of their own; each call works on the objects it is given
// (the measures on peak lists of their own).

// Empties `peaks` and fills its bins with the peaks of bins 1 .. n - 3 whose
// level is above minimumDb and frequency below maximumHz (linear parabola,
// level and phase in radians of the bin). `loudest` = frequency of the
// loudest peak, 0 when none. Fewer than 4 bins find nothing.
void FindPeaks(const AudioSpectrum& spectrum, AudioSpectrum& peaks, float& loudest, float minimumDb,
               float maximumHz);
// The same search; only `loudest` is returned.
void FindPeaks(const AudioSpectrum& spectrum, float& loudest, float minimumDb, float maximumHz);

// Empties the list's peaks and fills them with the peaks of bins 1 .. n - 3
// above minimumDb strictly between minimumHz and maximumHz; `strict` asks
// also that the amplitudes fall on from each neighbour to the next bin out.
// Peaks carry the interpolated frequency and amplitude, the bin's level and
// its phase in cycles. `loudest` = frequency of the loudest peak, 0 when
// none. The bin spacing is sampling rate / transform size, or the distance
// of the first two bins when the spectrum has no rate.
void FindPeaksQ(const AudioSpectrum& spectrum, PeakList& list, float& loudest, float minimumDb,
                float minimumHz, float maximumHz, bool logarithmic, bool strict);

// For 0 < k < n - 1: offset of the vertex of the parabola through the
// amplitudes of bins k - 1, k, k + 1 in bins, its amplitude `peak`, and the
// curvature 0.5 (a - 2b + c). Otherwise offset = curvature = 0 and peak is
// not written. A parabola without a vertex (a straight line) gives offset
// 0 and peak = the amplitude of bin k.
void QuadraticInterpolation(const AudioSpectrum& spectrum, int k, float& offset, float& peak,
                            float& curvature);
// For 0 < k < n - 1: vertex of the parabola through the natural logarithms
// of the absolute amplitudes, as frequency in Hz and amplitude. Otherwise
// nothing is written.
void QuadraticInterpolationLog(const AudioSpectrum& spectrum, int k, float& frequency,
                               float& amplitude);

// The sum of the squared bin amplitudes.
float CalculateTotalPower(const AudioSpectrum& spectrum);
// The share of the power in the peaks between 70 and 2,000 Hz above -20 dB;
// 0 for a silent spectrum.
float CalculateTNR(const AudioSpectrum& spectrum);
// Spectral flatness, geometric over arithmetic mean of the amplitudes, 0 to
// 1; 0 without bins, for silence and whenever a bin is 0 (the geometric
// mean of a spectrum with a silent bin is 0).
float CalculateSFM(const AudioSpectrum& spectrum);
// True when the flatness is above 0.2 or the share of the power outside the
// peaks (`remainder` = 1 - CalculateTNR) above 0.6. Without bins true, and
// neither output is written.
bool IsNoise(const AudioSpectrum& spectrum, float& flatness, float& remainder);
// Pairs of peaks (120 to 2,000 Hz, above -40 dB) whose frequency ratio lies
// within 0.1 of a whole number, per peak; 0 without peaks.
float CalculateHarmonicStrength(const AudioSpectrum& spectrum);
