/*
 * Sorts, fills and measures lists of spectral peaks and looks among them for a base frequency. The
 * search takes the entries' own frequencies as candidates and counts, through countHarmonics and
 * NearMultiple, how many entries lie near a multiple of the candidate. DetectBaseFrequency and
 * GetHarmonics pass it the same tolerance and minimum, so the indices belong to the reported
 * frequency while the peaks stay unchanged. No result is cached, and a sort makes indices taken
 * earlier stale.
 */
#include "engine/analysis/PeakList.h"

#include <algorithm>
#include <cmath>

namespace
{

// Peaks of the list within this many Hz of a multiple of the base frequency
// are its harmonics; at least kMinimumHarmonics make a base frequency.
constexpr double kHarmonicTolerance = 1.0;
constexpr int kMinimumHarmonics = 4;

// Whether some multiple m x base (m = 1, 2 ...) not above f + tolerance lies
// within tolerance of f. The multiple nearest below f + tolerance is the
// closest such one, so it is computed rather than searched: a tiny base
// would need astronomically many steps. m + 1 covers the rounding of the
// division.
bool NearMultiple(double f, double base, double tolerance)
{
    // With base 100 and tolerance 1, f = 299.5 gives m = floor(3.005) = 3 and the multiple 300,
    // 0.5 away: a match. For f = 298, m is 2: 200 is too far and 300 lies above f + tolerance =
    // 299, so there is none.
    const double m = std::floor((f + tolerance) / base);
    for (double multiple : {m, m + 1.0}) {
        const double at = multiple * base;
        // The lower limit of 1 keeps zero times the base out, which f = 0.5 would otherwise match.
        // A NaN frequency makes m NaN and fails here.
        if (multiple >= 1.0 && at <= f + tolerance && isClose(f, at, tolerance))
            return true;
    }
    return false;
}

// Strict weak orders that put NaN last.
bool LouderFirst(const freq_ampl& a, const freq_ampl& b)
{
    // With a plain > a NaN would be equivalent to both 1 and 2, which differ from one another, and
    // std::stable_sort requires an order without that. Here two NaN are equivalent and a number
    // goes before them.
    return !std::isnan(a.amplitude) && (std::isnan(b.amplitude) || a.amplitude > b.amplitude);
}

bool LowerFirst(const freq_ampl& a, const freq_ampl& b)
{
    return !std::isnan(a.frequency) && (std::isnan(b.frequency) || a.frequency < b.frequency);
}

} // namespace

PeakList::PeakList() : peaks(0, TArray<freq_ampl>::kDefaultGrowthStep) {}

void PeakList::SortByAmplitudes()
{
    std::stable_sort(peaks.begin(), peaks.end(), LouderFirst);
}

void PeakList::SortByFrequencies()
{
    std::stable_sort(peaks.begin(), peaks.end(), LowerFirst);
}

PString PeakList::Dump() const
{
    return PStringF("%.3f sec: ", double(time));
}

PString PeakList::DumpShort() const
{
    return PStringF("%.3fs: %d peaks  ", double(time), peaks.CountItems());
}

int PeakList::ImportFrom(const Partials* source)
{
    // Emptied before the null test, so a null source leaves no old peaks; time keeps its value.
    peaks.SetCount(0);
    if (source == nullptr)
        return 0;
    const int count = source->GetPartialCount();
    peaks.check_if_resizing_is_needed_and_resize(std::max(count, 0));
    for (int i = 0; i < count; i++)
        peaks.AddItem(
            {source->GetFrequency(i), source->GetAmplitude(i), 0.0f, source->GetPhaseInternal(i)});
    return peaks.CountItems();
}

float PeakList::DetectBaseFrequency() const
{
    return float(findBaseFrequency(peaks, kHarmonicTolerance, kMinimumHarmonics));
}

TArray<int> PeakList::GetHarmonics() const
{
    TArray<int> harmonics;
    const double base = findBaseFrequency(peaks, kHarmonicTolerance, kMinimumHarmonics);
    // 0 stands for no base. NearMultiple divides by the base and leaves this check to its callers.
    if (base <= 0.0)
        return harmonics;
    for (int i = 0; i < peaks.CountItems(); i++)
        if (NearMultiple(peaks[i].frequency, base, kHarmonicTolerance))
            harmonics.AddItem(i);
    return harmonics;
}

freq_ampl* PeakList::FindBiggestPeak()
{
    return const_cast<freq_ampl*>(static_cast<const PeakList*>(this)->FindBiggestPeak());
}

const freq_ampl* PeakList::FindBiggestPeak() const
{
    const freq_ampl* biggest = nullptr;
    for (const freq_ampl& peak : peaks)
        if (biggest == nullptr || LouderFirst(peak, *biggest))
            biggest = &peak;
    return biggest;
}

float PeakList::SumPeakAmplitudes() const
{
    return calculateSumOfAplitudes(peaks);
}

void PeakList::DivideFrequency(float d)
{
    if (d == 0.0f || !std::isfinite(d))
        return;
    for (freq_ampl& peak : peaks)
        peak.frequency /= d;
}

bool PeakList::CheckHarmonicSeries() const
{
    return true;
}

bool isClose(double a, double b, double tolerance)
{
    return tolerance >= std::fabs(a - b);
}

int countHarmonics(const TArray<freq_ampl>& entries, double base, double tolerance)
{
    if (!(base > 0.0) || !std::isfinite(base))
        return 0;
    int count = 0;
    for (const freq_ampl& entry : entries)
        if (NearMultiple(entry.frequency, base, tolerance))
            count++;
    return count;
}

double findBaseFrequency(const TArray<freq_ampl>& entries, double tolerance, int minimumCount)
{
    if (entries.IsEmpty())
        return 0.0;
    int best = 0;
    int bestCount = countHarmonics(entries, entries[0].frequency, tolerance);
    for (int i = 1; i < entries.CountItems(); i++) {
        const int count = countHarmonics(entries, entries[i].frequency, tolerance);
        // Strictly more, so the earliest entry wins a tie. For 100, 200, 300 and 400 Hz with
        // tolerance 1 the counts are 4, 2, 1 and 1: the result is 100 with a minimumCount of 4,
        // and 0 with 5.
        if (count > bestCount) {
            bestCount = count;
            best = i;
        }
    }
    return bestCount < minimumCount ? 0.0 : entries[best].frequency;
}

float calculateTotalPower(const TArray<freq_ampl>& entries)
{
    float power = 0.0f;
    for (const freq_ampl& entry : entries)
        power += entry.amplitude * entry.amplitude;
    return power;
}

float calculateTNR(const TArray<freq_ampl>& all, const TArray<freq_ampl>& peaks)
{
    const float total = calculateTotalPower(all);
    return total == 0.0f ? 0.0f : calculateTotalPower(peaks) / total;
}

float calculateSumOfAplitudes(const TArray<freq_ampl>& entries)
{
    float sum = 0.0f;
    for (const freq_ampl& entry : entries)
        sum += entry.amplitude;
    return sum;
}
