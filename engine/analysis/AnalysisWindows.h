#pragma once

// Analysis windows: each generator writes n values (nothing for n <= 0 or no
// array), with M = n - 1 in the formulas; a window of one value is 1. The
// cosine arguments are formed in double precision and rounded to float
// before the cosine, the sums in float.
//
// Threads: any; the generators only write the array they are given.

// 1.
void GenerateRectangularWindow(float* values, int n);
// 0.5 (1 - cos(2 pi i / M)).
void GenerateHannWindow(float* values, int n);
// 0.54 - 0.46 cos(2 pi i / M).
void GenerateHammingWindow(float* values, int n);
// 0.42 - 0.5 cos(2 pi i / M) + 0.08 cos(4 pi i / M).
void GenerateBlackmanWindow(float* values, int n);
// 0.35875 - 0.48829 cos(2 pi i / M) + 0.14128 cos(4 pi i / M)
// - 0.01168 cos(6 pi i / M); the whole-file analysis uses it.
void GenerateBlackmanHarrisWindow(float* values, int n);
// 1 - |(i - M / 2) / (M / 2)|.
void GenerateTriangularWindow(float* values, int n);
// 1 - 2 |(i - M / 2) / M|: the same values as the triangular window.
void GenerateBartlettWindow(float* values, int n);
