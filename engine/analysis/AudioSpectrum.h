#pragma once

#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

class FileBuffer;

// AudioSpectrum: a list of frequency bins (freq_ampl, Partials.h: frequency
// in Hz, linear amplitude, level in dB in the third float `other`, phase in
// radians, 0 .. 2 pi for transform bins) made from a stretch of samples, and
// its export into a partial set. The wavetable importers analyse one wave
// cycle: bin k of a transform over exactly one cycle lies at k times the
// cycle's frequency, so the bins are the cycle's harmonics. The peak lists
// and whole-file analyses build on the same bins.
//
// Transform bins are k = 1 .. N / 2 of the N-point transform (no DC bin);
// bin k - 1 lies at rate x k / N with amplitude |X[k]| / (N / 2), so one
// cycle of a sine of amplitude a gives a first bin of amplitude a, whether
// the fast (power of two, at least 64) or the direct transform ran.
//
// Threads: an AudioSpectrum belongs to one thread at a time. Analyses keep
// their scratch memory per call, so any number of threads may analyse at
// once, each into its own AudioSpectrum, also from one shared FileBuffer
// that no one changes meanwhile.
class AudioSpectrum
{
public:
    // The largest transform size and the most samples one analysis takes.
    static constexpr int kMaxTransformSize = 65536;
    // Export writes at most this many partials.
    static constexpr int kMaxExportedPartials = 4096;
    // The largest spectrum text file ImportCSV reads, and the most bins it
    // takes from one: thirty-two times the bins of the largest transform.
    static constexpr long long kMaxCSVFileBytes = 64LL << 20;
    static constexpr int kMaxCSVBins = 1 << 20;

    AudioSpectrum();

    // Analyses `length` samples of one channel from `start` with a transform
    // of `size` samples (0: the length; zero-padded when larger). The start
    // is moved back so that the samples end within the channel, and the
    // length is cut to the channel and to kMaxTransformSize. Each sample is
    // multiplied by window entry i when a window is given (a short window
    // repeats its last entry). The result is the largest absolute sample
    // value taken, before windowing; 0, with the bins unchanged, for a
    // channel index at or past the channel count or a size above
    // kMaxTransformSize.
    float AnalyseFileBuffer(const FileBuffer& file, int channel, int start, int length, int size,
                            const TArray<float>* window);
    // The same over a plain array of `count` samples (at most
    // kMaxTransformSize are taken); a size above kMaxTransformSize is cut to
    // it.
    void AnalyseFloatBuffer(const float* samples, int count, int rate, int size,
                            const TArray<float>* window);

    // Replaces the bins by the transform of `size` samples: the fast one for
    // powers of two from 64 on, else the direct one. Both give the same bins
    // for the same input. Sizes below 2 give no bins.
    void ApplyDFT(const float* samples, int size, int rate);
    // The radix-2 transform; a size that is not a power of two runs the
    // direct one instead.
    void ApplyDFT_Fast(const float* samples, int size, int rate);
    // The direct transform, for any size; costs N^2 / 2 multiply-adds.
    void ApplyDFT_Slow(const float* samples, int size, int rate);

    // Keeps the first n bins when there are more; never adds bins.
    void SetPartialCount(int n);

    // Empties the target and writes the first kMaxExportedPartials bins
    // into it (the rest are cut from this spectrum too), sorted by
    // frequency, phases in cycles. In a harmonic-mode target frequencies are
    // divided by the fundamental; a fundamental of 0 is found first
    // (FindFundamental), and one that is still not above 0 leaves the
    // frequencies in Hz.
    void Export(Partials* target, float fundamental);

    // Groups the differences between the frequencies of neighbouring
    // entries and of entries two apart (a difference joins the first group
    // whose first difference is within 10 %), takes the group with the most
    // members (the first of equal ones) and returns the frequency of the
    // entry closest to its difference (the earlier of equal ones). With
    // fewer than two entries the first entry's frequency; 0 without any.
    // The member form stores the result as the fundamental.
    float FindFundamental();
    // `index` (may be null) gets the chosen entry, -1 without entries.
    static float FindFundamental(const TArray<freq_ampl>& entries, int* index);

    // The largest bin amplitude, from 0 up.
    float FindBiggestAmplitude() const;

    // Replaces the bins by the partials of the source (frequencies in Hz,
    // phases in radians), amplitudes divided by the largest; the number of
    // bins.
    int Import(const Partials* source);

    // Level conversions, each over every bin; a largest value of 0 counts
    // as 0.0001.
    // Levels from amplitudes, the amplitudes first divided by the largest
    // when normalising; the number of bins.
    int ConvertAmplitudesTodB(bool normalise);
    // Amplitudes from levels, the largest level first moved to 0 dB when
    // relative.
    void ConvertdBToAmplitudes(bool relative);
    // Levels relative to the largest amplitude; amplitudes unchanged; the
    // number of bins.
    int SetDecibelsComparedToBiggestPeak();

    // Spectrum text files: a header line, then one line per bin,
    // "frequency, level" or "frequency, level, phase" in the C locale.
    // Appends a bin per line after the first (level in dB, phase 0), sets
    // the bin spacing from the frequencies and every bin's amplitude from
    // its level. 0, or -1 when the file cannot be read; kStatusFileTooLarge
    // (framework/KernelKit/PStatus.h) for a file above kMaxCSVFileBytes or
    // of more than kMaxCSVBins bin lines. On failure the bins are unchanged.
    [[nodiscard]] int ImportCSV(const PString& path);
    // Replaces the file through a temporary file; 0 or -1 (the old file
    // untouched).
    [[nodiscard]] int ExportCSV(const PString& path, bool withPhase) const;

    // Hz between neighbouring bins.
    float BinSpacing() const { return fBinSpacing; }
    float SamplingRate() const { return fSamplingRate; }
    // N, the transform's size after zero padding.
    int TransformSize() const { return fTransformSize; }
    // Samples taken from the source before zero padding.
    int AnalysedLength() const { return fAnalysedLength; }
    // The one Export used or FindFundamental found, in Hz.
    float Fundamental() const { return fFundamental; }
    const TArray<freq_ampl>& Bins() const { return fBins; }
    TArray<freq_ampl>& Bins() { return fBins; }

private:
    // Fills bins 0 .. count - 1 from X[1] .. X[count] and sets the spacing.
    template <typename Spectrum>
    void StoreBins(const Spectrum& transform, int count, int size, int rate);

    float fBinSpacing = 0.0f;
    float fSamplingRate = 0.0f;
    int fTransformSize = 0;
    int fAnalysedLength = 0;
    float fFundamental = 0.0f;
    TArray<freq_ampl> fBins;
};
