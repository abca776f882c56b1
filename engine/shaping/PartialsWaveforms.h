#pragma once

#include <cstdint>

// Arguments and helpers of the partial set's waveform, harmonic-series,
// noise-band and FM generators (declared in Partials, defined in
// PartialsWaveforms.cpp).

// The speaker whose formants Partials::SetFormants uses: 0 to 2, three sets
// of measured vowel formants, lowest voice first.
enum FormantType : int32_t {};
// The vowel, 0 to 5.
enum FormantVowel : int32_t {};

inline constexpr int kFormantTypeCount = 3;
inline constexpr int kFormantVowelCount = 6;

// n! as a double; 1 for n of 0 or less (infinite above 170).
double factorial(int n);

// The Bessel function of the first kind J_n(x), as float. Up to |x| = 25
// it is the power series (x/2)^n sum t_m, t_m = t_(m-1) (-x^2/4) / (m (n+m)),
// summed in double precision while a term exceeds 0.0001 of the sum. Beyond
// that the alternating series loses every digit in cancellation (at x = 50
// it gives J_0 = 2366 instead of 0.056), so larger arguments take Miller's
// backward recurrence. Negative orders reflect: J_-n = (-1)^n J_n. 0 for
// |x| beyond kMaxBesselArgument and for infinite x; NaN for NaN.
float my_bessel(int n, float x);
inline constexpr float kMaxBesselArgument = 10000.0f;
