/*
 * Finds local maxima in a spectrum's bins, refines them with a parabola and derives measures of
 * tone and noise. SearchPeaks, behind both FindPeaks, refines only the frequency and keeps the
 * bin's amplitude and phase; FindPeaksQ also stores the refined height and turns the phase into
 * cycles. CalculateTNR and CalculateHarmonicStrength run FindPeaksQ into a list of their own, and
 * IsNoise combines CalculateTNR with CalculateSFM. The spectrum is only read, except when
 * FindPeaks is given the same object for its output.
 */
#include "engine/analysis/SpectralPeaks.h"

#include <cmath>
#include <numbers>

namespace
{

// Vertex of the parabola through (-1, a), (0, b), (1, c): offset in bins and
// height. A degenerate parabola (no vertex, or NaN and infinite inputs that
// make one) leaves the middle point.
struct Vertex {
    float offset;
    float height;
};

Vertex ParabolaVertex(float a, float b, float c)
{
    // For a = 1, b = 4, c = 3 the offset is 2 / (2 x 4) = 0.25 bins and the height 4 + 0.25 x 2 x
    // 0.25 = 4.125. When b is above both neighbours the offset stays within half a bin.
    const float offset = (c - a) / (2.0f * (2.0f * b - c - a));
    const float height = b - 0.25f * (a - c) * offset;
    if (!std::isfinite(offset) || std::isnan(height))
        return {0.0f, b};
    return {offset, height};
}

// The same through the logarithms of |a|, |b|, |c|; the height back as an
// amplitude. A neighbour of 0 has no logarithm and leaves the bin itself.
Vertex LogParabolaVertex(float a, float b, float c)
{
    const float la = std::log(std::fabs(a));
    const float lb = std::log(std::fabs(b));
    const float lc = std::log(std::fabs(c));
    // The formula of ParabolaVertex with numerator and denominator both negated. For 1, 4, 2 the
    // logarithms are 0, 2 and 1 times ln 2, so the offset is 1/6 and the height 4 x 2^(1/24),
    // about 4.12.
    const float offset = 0.5f * (la - lc) / (la - 2.0f * lb + lc);
    const float height = std::exp(lb - 0.25f * (la - lc) * offset);
    if (!std::isfinite(offset) || std::isnan(height))
        return {0.0f, std::fabs(b)};
    return {offset, height};
}

// Hz between bins: rate / transform size when the spectrum came from a
// transform; else the first two bins' distance (an imported spectrum, whose
// rate is 0: rate / size would put every peak at 0 Hz or divide by 0).
float PeakSpacing(const AudioSpectrum& spectrum)
{
    if (spectrum.SamplingRate() > 0.0f && spectrum.TransformSize() > 0)
        return spectrum.SamplingRate() / float(spectrum.TransformSize());
    const TArray<freq_ampl>& bins = spectrum.Bins();
    return bins.CountItems() >= 2 ? bins[1].frequency - bins[0].frequency : 0.0f;
}

// Appends the peaks of FindPeaks to `peaks` (may be null) and returns the
// loudest one's frequency.
float SearchPeaks(const TArray<freq_ampl>& bins, TArray<freq_ampl>* peaks, float minimumDb,
                  float maximumHz)
{
    const int n = bins.CountItems();
    if (n < 4)
        return 0.0f;
    const float spacing = bins[1].frequency - bins[0].frequency;
    float loudest = 0.0f;
    float loudestAmplitude = 0.0f;
    for (int k = 1; k <= n - 3; k++) {
        const freq_ampl& bin = bins[k];
        // Written as a negated "and" so that a NaN in any comparison rejects the bin. Two equal
        // bins at the top give no peak, since both comparisons are strict. The frequency limit
        // applies to the bin, before refinement.
        if (!(bin.amplitude > bins[k - 1].amplitude && bin.amplitude > bins[k + 1].amplitude &&
              bin.other > minimumDb && bin.frequency < maximumHz))
            continue;
        const Vertex vertex =
            ParabolaVertex(bins[k - 1].amplitude, bin.amplitude, bins[k + 1].amplitude);
        const freq_ampl peak = {bin.frequency + vertex.offset * spacing, bin.amplitude, bin.other,
                                bin.phase};
        if (peaks != nullptr)
            peaks->AddItem(peak);
        if (peak.amplitude > loudestAmplitude) {
            loudestAmplitude = peak.amplitude;
            loudest = peak.frequency;
        }
    }
    return loudest;
}

} // namespace

void FindPeaks(const AudioSpectrum& spectrum, AudioSpectrum& peaks, float& loudest, float minimumDb,
               float maximumHz)
{
    if (&peaks == &spectrum) {
        // Searching a spectrum into itself would read the bins it empties.
        AudioSpectrum found;
        FindPeaks(spectrum, found, loudest, minimumDb, maximumHz);
        // Only the bins are handed over; the rest of the caller's spectrum stays as it was.
        peaks.Bins() = found.Bins();
        return;
    }
    peaks.Bins().SetCount(0);
    loudest = SearchPeaks(spectrum.Bins(), &peaks.Bins(), minimumDb, maximumHz);
}

void FindPeaks(const AudioSpectrum& spectrum, float& loudest, float minimumDb, float maximumHz)
{
    loudest = SearchPeaks(spectrum.Bins(), nullptr, minimumDb, maximumHz);
}

void FindPeaksQ(const AudioSpectrum& spectrum, PeakList& list, float& loudest, float minimumDb,
                float minimumHz, float maximumHz, bool logarithmic, bool strict)
{
    list.peaks.SetCount(0);
    loudest = 0.0f;
    const TArray<freq_ampl>& bins = spectrum.Bins();
    const int n = bins.CountItems();
    if (n < 4)
        return;
    const float spacing = PeakSpacing(spectrum);
    float loudestAmplitude = 0.0f;
    // Ending at n - 3 keeps bins[k + 2], which the strict test reads, inside the array; with 4
    // bins only bin 1 is examined.
    for (int k = 1; k <= n - 3; k++) {
        const freq_ampl& bin = bins[k];
        const float a = bins[k - 1].amplitude;
        const float b = bin.amplitude;
        const float c = bins[k + 1].amplitude;
        if (!(b > a && b > c && bin.other > minimumDb && minimumHz < bin.frequency &&
              bin.frequency < maximumHz))
            continue;
        // Strict: the amplitudes keep falling one bin further out (bin 1 has
        // no bin further left).
        if (strict && ((k >= 2 && !(bins[k - 2].amplitude <= a)) || !(bins[k + 2].amplitude <= c)))
            continue;
        const Vertex vertex = logarithmic ? LogParabolaVertex(a, b, c) : ParabolaVertex(a, b, c);
        list.peaks.AddItem({bin.frequency + vertex.offset * spacing, vertex.height, bin.other,
                            float(bin.phase / (2.0 * std::numbers::pi))});
        // Refined heights are compared here, not bin amplitudes as in SearchPeaks, so the two can
        // name different peaks: a bin of 4 between 1 and 3 counts as 4.125 and beats a symmetrical
        // peak of 4.1.
        if (vertex.height > loudestAmplitude) {
            loudestAmplitude = vertex.height;
            loudest = list.peaks[list.peaks.CountItems() - 1].frequency;
        }
    }
}

void QuadraticInterpolation(const AudioSpectrum& spectrum, int k, float& offset, float& peak,
                            float& curvature)
{
    const TArray<freq_ampl>& bins = spectrum.Bins();
    if (!(k > 0 && k < bins.CountItems() - 1)) {
        offset = 0.0f;
        curvature = 0.0f;
        return;
    }
    const float a = bins[k - 1].amplitude;
    const float b = bins[k].amplitude;
    const float c = bins[k + 1].amplitude;
    const Vertex vertex = ParabolaVertex(a, b, c);
    offset = vertex.offset;
    peak = vertex.height;
    // Negative at a maximum and 0 on a straight line: 1, 4, 3 gives 0.5 x (1 - 8 + 3) = -2.
    curvature = 0.5f * (a - 2.0f * b + c);
}

void QuadraticInterpolationLog(const AudioSpectrum& spectrum, int k, float& frequency,
                               float& amplitude)
{
    const TArray<freq_ampl>& bins = spectrum.Bins();
    if (!(k > 0 && k < bins.CountItems() - 1))
        return;
    const Vertex vertex =
        LogParabolaVertex(bins[k - 1].amplitude, bins[k].amplitude, bins[k + 1].amplitude);
    frequency = bins[k].frequency + vertex.offset * PeakSpacing(spectrum);
    amplitude = vertex.height;
}

float CalculateTotalPower(const AudioSpectrum& spectrum)
{
    return calculateTotalPower(spectrum.Bins());
}

float CalculateTNR(const AudioSpectrum& spectrum)
{
    const float total = CalculateTotalPower(spectrum);
    if (total == 0.0f)
        return 0.0f;
    PeakList list;
    float loudest = 0.0f;
    // A peak contributes one squared height, so the power of its neighbouring bins falls to the
    // remainder: a lone peak 1, 4, 1 among zero bins gives 16 / 18, about 0.89, if it passes the
    // limits.
    FindPeaksQ(spectrum, list, loudest, -20.0f, 70.0f, 2000.0f, false, false);
    return calculateTotalPower(list.peaks) / total;
}

float CalculateSFM(const AudioSpectrum& spectrum)
{
    const TArray<freq_ampl>& bins = spectrum.Bins();
    const int n = bins.CountItems();
    if (n == 0)
        return 0.0f;
    double logSum = 0.0;
    double sum = 0.0;
    bool silentBin = false;
    for (const freq_ampl& bin : bins) {
        if (bin.amplitude > 0.0f) {
            logSum += std::log(double(bin.amplitude));
            sum += bin.amplitude;
        } else {
            // Negative and NaN amplitudes land here too and make the result 0.
            silentBin = true;
        }
    }
    if (sum == 0.0 || silentBin)
        return 0.0f;
    // Summing logarithms avoids a product of many amplitudes that could underflow or overflow.
    // Amplitudes 1 and 4 give a geometric mean of 2 and an arithmetic one of 2.5, hence 0.8.
    const double geometric = std::exp(logSum / n);
    const double arithmetic = sum / n;
    return float(geometric / arithmetic);
}

bool IsNoise(const AudioSpectrum& spectrum, float& flatness, float& remainder)
{
    if (spectrum.Bins().IsEmpty())
        return true;
    flatness = CalculateSFM(spectrum);
    // A silent spectrum has a TNR of 0, so its remainder is 1 and it counts as noise although its
    // flatness is 0.
    remainder = 1.0f - CalculateTNR(spectrum);
    return flatness > 0.2f || remainder > 0.6f;
}

float CalculateHarmonicStrength(const AudioSpectrum& spectrum)
{
    PeakList list;
    float loudest = 0.0f;
    FindPeaksQ(spectrum, list, loudest, -40.0f, 120.0f, 2000.0f, false, false);
    const int count = list.peaks.CountItems();
    if (count == 0)
        return 0.0f;
    int pairs = 0;
    for (int i = 0; i < count; i++) {
        for (int j = i + 1; j < count; j++) {
            // Peaks come in bin order, so with ascending bins the higher frequency is divided by
            // the lower. For 200, 400 and 500 Hz the ratios are 2, 2.5 and 1.25: one pair over
            // three peaks, about 0.33. With many peaks the result can exceed 1, as pairs can
            // outnumber peaks.
            const double ratio = double(list.peaks[j].frequency) / list.peaks[i].frequency;
            if (std::fabs(ratio - std::round(ratio)) < 0.1)
                pairs++;
        }
    }
    return float(pairs) / float(count);
}
