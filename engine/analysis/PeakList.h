#pragma once

#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

// PeakList: the spectral peaks found in one analysis window, stamped with
// the window's position in the file. The whole-file analysis appends one per
// window and the instrument model keeps them. Each peak is a freq_ampl
// (Partials.h): frequency in Hz, amplitude, level in dB in `other`, phase in
// cycles (the operation that fills the list says which it writes).
//
// Threads: a PeakList belongs to one thread at a time; nothing here locks.
class PeakList
{
public:
    PeakList();

    // Amplitude descending, frequency ascending; both stable, and a NaN sorts
    // last so that a broken peak never breaks the sort.
    void SortByAmplitudes();
    void SortByFrequencies();

    // "%.3f sec: " with the time.
    PString Dump() const;
    // "%.3fs: %d peaks  " with the time and the number of peaks.
    PString DumpShort() const;

    // Replaces the peaks by the partials (frequency as stored, amplitude,
    // level 0, phase as stored, in cycles); the number of peaks. A null
    // source leaves no peaks.
    int ImportFrom(const Partials* source);

    // The peak frequency with the most peaks within 1 Hz of one of its
    // multiples, when at least 4 are (the first of equal counts); else 0.
    float DetectBaseFrequency() const;
    // Indices, in peak order, of the peaks within 1 Hz of a multiple of
    // DetectBaseFrequency; none without a base frequency.
    TArray<int> GetHarmonics() const;

    // The loudest peak (the first of equal ones), null without peaks.
    freq_ampl* FindBiggestPeak();
    const freq_ampl* FindBiggestPeak() const;
    float SumPeakAmplitudes() const;
    // Divides every frequency by d; a divisor of 0 (or one that is not
    // finite) would turn them into infinities and changes nothing.
    void DivideFrequency(float d);

    // Always true; the list stays as it is (peaks whose frequencies form a
    // harmonic series are not merged).
    bool CheckHarmonicSeries() const;

    // Position of the analysed window in the file, in seconds.
    float time = 0.0f;
    TArray<freq_ampl> peaks;
};

// Measures over bin arrays; they serve the spectrum's bins and peak lists
// alike.

// tolerance >= |a - b|.
bool isClose(double a, double b, double tolerance);
// The number of entries whose frequency lies within tolerance of a whole
// multiple (1, 2, 3 ...) of base. A base that is not above 0 (or not finite)
// has no multiples and counts none.
int countHarmonics(const TArray<freq_ampl>& entries, double base, double tolerance);
// The entry frequency that, taken as base, counts the most harmonics among
// all entries (the first of equal counts); 0 without entries or when that
// count is below minimumCount. Quadratic in the number of entries.
double findBaseFrequency(const TArray<freq_ampl>& entries, double tolerance, int minimumCount);
// The sum of the squared amplitudes.
float calculateTotalPower(const TArray<freq_ampl>& entries);
// The power of peaks / the power of all; 0 when the latter is 0.
float calculateTNR(const TArray<freq_ampl>& all, const TArray<freq_ampl>& peaks);
// The sum of the amplitudes.
float calculateSumOfAplitudes(const TArray<freq_ampl>& entries);
