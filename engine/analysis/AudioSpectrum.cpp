/*
 * Turns a stretch of samples into frequency bins and works on those bins afterwards: levels, a
 * fundamental, and exchange with partial sets and text files. A file analysis fits the stretch
 * into the channel and hands it to the plain-array analysis, which applies the window, pads with
 * zeros and lets ApplyDFT pick a transform; both transforms deliver through StoreBins. Later calls
 * edit the same bin list in place, so their order matters: Export and SetPartialCount drop bins
 * for whatever runs next. Amplitude and dB level are separate values in a bin, and a change to one
 * reaches the other only through a conversion.
 */
#include "engine/analysis/AudioSpectrum.h"

#include "engine/analysis/fft.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/partials/Conversions.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCLocale.h"
#include "framework/UtilityKit/PSaveFile.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace
{

// The limit in dB passed to every GainTodB and dBToGain call here, so both directions work with
// the same floor.
constexpr float kFloorDb = -100.0f;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The largest absolute value of the samples, from 0 up.
float PeakOf(const float* samples, int count)
{
    // An empty stretch gives 0. A NaN sample is passed over, because std::max keeps its first
    // argument when the comparison fails.
    float peak = 0.0f;
    for (int i = 0; i < count; i++)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// Differences within 10 % of each other (and of one sign) form a group.
bool SameGroup(float difference, float reference)
{
    // A product above 0 needs two nonzero differences of one sign, which also keeps the division
    // below away from zero. Two differences of 0 therefore do not match each other, and NaN
    // matches nothing.
    if (!(difference * reference > 0.0f))
        return false;
    const float a = std::fabs(difference);
    const float b = std::fabs(reference);
    // Larger over smaller makes the test symmetric: 100 and 109 give 0.09 and match, 100 and 111
    // give 0.11 and do not.
    return std::max(a, b) / std::min(a, b) - 1.0f < 0.1f;
}

// 1 / the largest amplitude of the bins; a largest of 0 counts as 0.0001.
float ReciprocalOfLargest(const TArray<freq_ampl>& bins)
{
    float largest = 0.0f;
    for (const freq_ampl& bin : bins)
        largest = std::max(largest, bin.amplitude);
    // The substitute keeps the reciprocal finite: bins that are all 0 get the factor 10,000 and
    // stay 0.
    return 1.0f / (largest == 0.0f ? 0.0001f : largest);
}

// strtod in the C locale: the host may have set one whose decimal separator
// is a comma, which spectrum files never use.
double ParseNumber(const char* text, const char** end)
{
    const locale_t cLocale = p_c_locale();
    char* stop = nullptr;
    // Without a C locale object the host's separator applies. Text that holds no number gives 0
    // and leaves stop at its start, so a caller can carry on from there.
    const double value = cLocale != static_cast<locale_t>(nullptr)
                             ? ::strtod_l(text, &stop, cLocale)
                             : std::strtod(text, &stop);
    *end = stop;
    return value;
}

bool IsNewline(char c)
{
    return c == '\r' || c == '\n';
}
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "%.6f" without the locale's decimal separator.
void AppendFixed(std::string& text, float value)
{
    char digits[400]; // room for the widest double in fixed notation
    const auto result = std::to_chars(digits, digits + sizeof digits, double(value),
                                      std::chars_format::fixed, 6);
    // to_chars writes no terminating zero, so the end it returns sets the length.
    text.append(digits, result.ptr);
}

} // namespace

AudioSpectrum::AudioSpectrum() : fBins(0, TArray<freq_ampl>::kDefaultGrowthStep) {}

float AudioSpectrum::AnalyseFileBuffer(const FileBuffer& file, int channel, int start, int length,
                                       int size, const TArray<float>* window)
{
    if (channel >= file.CountChannels())
        return 0.0f;
    // Taken from the requested length before the clamp below: a stretch cut short by the channel
    // still gets a transform of the requested size, padded with zeros.
    if (size == 0)
        size = length;
    if (size > kMaxTransformSize)
        return 0.0f;
    const TArray<float>& samples = file.Channel(std::max(channel, 0));
    const int available = samples.CountItems();
    // A length past the channel would read beyond it.
    length = std::clamp(length, 0, std::min(available, kMaxTransformSize));
    // Keeps start + length inside the channel: with 1,000 samples, a length of 256 and a start of
    // 900, the start becomes 744.
    start = std::clamp(start, 0, available - length);

    AnalyseFloatBuffer(samples.Data() + start, length, int(file.SamplingRate()), size, window);
    // The call above stored the rate cut to an integer; this puts back the file's own value.
    fSamplingRate = file.SamplingRate();
    return PeakOf(samples.Data() + start, length);
}

void AudioSpectrum::AnalyseFloatBuffer(const float* samples, int count, int rate, int size,
                                       const TArray<float>* window)
{
    // A null array counts as no samples, so with a size given the transform runs over zeros alone.
    count = samples != nullptr ? std::clamp(count, 0, kMaxTransformSize) : 0;
    if (size == 0)
        size = count;
    size = std::min(size, kMaxTransformSize);

    // Scratch memory per call: analyses on several threads never share it.
    std::vector<float> buffer(std::max(size, 0), 0.0f);
    // A size below the count uses only the first samples; a larger one leaves zeros behind them,
    // 1,048 of them for 1,000 samples at size 2,048.
    const int taken = std::min(count, int(buffer.size()));
    // An empty window has no entry to repeat and counts as none.
    const bool windowed = window != nullptr && !window->IsEmpty();
    for (int i = 0; i < taken; i++)
        buffer[i] = windowed ? samples[i] * (*window)[i] : samples[i];

    ApplyDFT(buffer.data(), size, rate);
    fAnalysedLength = count;
    fTransformSize = size;
    fSamplingRate = float(rate);
}

void AudioSpectrum::ApplyDFT(const float* samples, int size, int rate)
{
    // The size is compared first, so a negative one never reaches the cast to unsigned.
    if (size >= 64 && CFFT::IsPowerOfTwo(unsigned(size)))
        ApplyDFT_Fast(samples, size, rate);
    else
        ApplyDFT_Slow(samples, size, rate);
}

template <typename Spectrum>
void AudioSpectrum::StoreBins(const Spectrum& transform, int count, int size, int rate)
{
    fBins.SetCount(0);
    fBins.check_if_resizing_is_needed_and_resize(count);
    // A sine of amplitude a that fits a whole number of times into N samples sums to a x N / 2 in
    // its bin, the other half lying in the mirrored upper bin. With N = 8 and a = 0.5 the
    // magnitude is 2, and 2 / 4 gives 0.5 back.
    const double half = double(size) / 2.0;
    for (int k = 1; k <= count; k++) {
        const complex value = transform[k];
        // The real part is the first argument, so the angle counts from the imaginary axis: in the
        // direct transform a cosine (re > 0, im = 0) gets pi / 2 and a sine (re = 0, im < 0) gets
        // pi. Negative angles then move up by one turn.
        double phase = std::atan2(value.re, value.im);
        if (phase < 0.0)
            phase += kTwoPi;
        freq_ampl bin;
        // Multiplied as double because rate x k can pass the int range: 96,000 x 32,768 is over 3
        // thousand million.
        bin.frequency = float(double(rate) * k / size);
        bin.amplitude = float(std::sqrt(value.Norm()) / half);
        bin.other = GainTodB(bin.amplitude, kFloorDb);
        bin.phase = float(phase);
        fBins.AddItem(bin);
    }
    fBinSpacing = count >= 2 ? fBins[1].frequency - fBins[0].frequency : 0.0f;
}

void AudioSpectrum::ApplyDFT_Fast(const float* samples, int size, int rate)
{
    // Repeated here because this method can be called without ApplyDFT. The direct transform also
    // takes the null and too short inputs, for which it clears the bins.
    if (samples == nullptr || size < 2 || !CFFT::IsPowerOfTwo(unsigned(size))) {
        ApplyDFT_Slow(samples, size, rate);
        return;
    }
    std::vector<complex> data(size);
    for (int n = 0; n < size; n++)
        data[n] = {samples[n], 0.0};
    if (!CFFT::Forward(data.data(), unsigned(size)))
        return;
    StoreBins(data, size / 2, size, rate);
}

void AudioSpectrum::ApplyDFT_Slow(const float* samples, int size, int rate)
{
    // Clears the bins and spacing, so results of an earlier transform do not pass for this one.
    if (samples == nullptr || size < 2) {
        fBins.SetCount(0);
        fBinSpacing = 0.0f;
        return;
    }
    // One period of cosine and sine, indexed by k x n mod N: every term of
    // the sum reads the table instead of calling the functions.
    std::vector<double> cosine(size);
    std::vector<double> sine(size);
    for (int m = 0; m < size; m++) {
        cosine[m] = std::cos(kTwoPi * m / size);
        sine[m] = std::sin(kTwoPi * m / size);
    }
    // For real samples X[N - k] mirrors X[k], so the upper half adds nothing. An odd size rounds
    // down: 7 samples give k = 1 to 3.
    const int count = size / 2;
    // One entry more than needed, so that the index is k itself; entry 0 stays unused.
    std::vector<complex> transform(count + 1);
    for (int k = 1; k <= count; k++) {
        double re = 0.0;
        double im = 0.0;
        // m follows k x n mod N without forming the product. As k is at most N / 2, m + k stays
        // below 2N and one subtraction is enough: N = 8 and k = 3 step through 0, 3, 6, 1, 4, 7,
        // 2, 5.
        int m = 0;
        for (int n = 0; n < size; n++) {
            re += samples[n] * cosine[m];
            im -= samples[n] * sine[m];
            m += k;
            if (m >= size)
                m -= size;
        }
        transform[k] = {re, im};
    }
    StoreBins(transform, count, size, rate);
}

void AudioSpectrum::SetPartialCount(int n)
{
    if (n >= 0 && n < fBins.CountItems())
        fBins.SetCount(n);
}

void AudioSpectrum::Export(Partials* target, float fundamental)
{
    if (target == nullptr)
        return;
    // harmonic_mode is read further down, so the mode that counts is the one in force after this
    // reset.
    target->Reset();
    // Cut first: the search for the fundamental is quadratic in the worst
    // case, and only the exported bins should decide it.
    if (fBins.CountItems() > kMaxExportedPartials)
        fBins.SetCount(kMaxExportedPartials);
    // A given fundamental is kept and later reported by Fundamental(); for 0 the search overwrites
    // it.
    fFundamental = fundamental;
    if (fundamental == 0.0f)
        FindFundamental();
    // No usable fundamental (no bins, or one at 0 Hz) leaves Hz.
    const bool divide = target->harmonic_mode != 0 && fFundamental > 0.0f &&
                        std::isfinite(fFundamental);
    for (const freq_ampl& bin : fBins) {
        // With a fundamental of 440 Hz, a bin at 880 Hz is exported as 2.
        const float frequency = divide ? bin.frequency / fFundamental : bin.frequency;
        target->AddPartial(frequency, bin.amplitude, float(bin.phase / kTwoPi));
    }
    // Transform bins already rise in frequency, but bins read from a text file or edited through
    // Bins() may come in another order.
    target->Sort();
}

float AudioSpectrum::FindFundamental()
{
    fFundamental = FindFundamental(fBins, nullptr);
    return fFundamental;
}

float AudioSpectrum::FindFundamental(const TArray<freq_ampl>& entries, int* index)
{
    const int count = entries.CountItems();
    if (count == 0) {
        if (index != nullptr)
            *index = -1;
        return 0.0f;
    }
    // The reference is the difference that opened the group. It does not move as members join, so
    // a group cannot drift away from its first value.
    struct Group {
        float reference;
        int members;
    };
    std::vector<Group> groups;
    const auto join = [&groups](float difference) {
        for (Group& group : groups) {
            if (SameGroup(difference, group.reference)) {
                group.members++;
                return;
            }
        }
        groups.push_back({difference, 1});
    };
    // For 100, 200, 300 and 400 Hz the differences are 100, then 100 and 200, then 100 and 200:
    // the group of 100 has three members and wins over the group of 200 with two.
    for (int i = 1; i < count; i++) {
        join(entries[i].frequency - entries[i - 1].frequency);
        // Looking two entries back bridges a stray peak: 100, 200, 230 and 300 Hz still give 100
        // twice, the second time from 300 - 200.
        if (i >= 2)
            join(entries[i].frequency - entries[i - 2].frequency);
    }

    // The spacing most entries share: for harmonics k x f that is f itself,
    // the differences over two entries (2 f) being one fewer.
    int chosen = 0;
    // A single entry forms no differences and stays chosen as entry 0.
    if (!groups.empty()) {
        const Group* best = &groups[0];
        for (const Group& group : groups)
            if (group.members > best->members)
                best = &group;
        float distance = std::fabs(entries[0].frequency - best->reference);
        for (int i = 1; i < count; i++) {
            const float d = std::fabs(entries[i].frequency - best->reference);
            if (d < distance) {
                distance = d;
                chosen = i;
            }
        }
    }
    if (index != nullptr)
        *index = chosen;
    // An entry's own frequency is returned, not the spacing: 300, 400 and 500 Hz share a spacing
    // of 100 but give 300.
    return entries[chosen].frequency;
}

float AudioSpectrum::FindBiggestAmplitude() const
{
    float largest = 0.0f;
    for (const freq_ampl& bin : fBins)
        largest = std::max(largest, bin.amplitude);
    return largest;
}

int AudioSpectrum::Import(const Partials* source)
{
    fBins.SetCount(0);
    if (source == nullptr)
        return 0;
    // Harmonic-mode partials hold multiples of the base frequency, so this brings them to Hz.
    const float multiplier = source->harmonic_mode != 0 ? source->base_frequency : 1.0f;
    const int count = source->GetPartialCount();
    fBins.check_if_resizing_is_needed_and_resize(std::max(count, 0));
    for (int i = 0; i < count; i++)
        fBins.AddItem({source->GetFrequency(i) * multiplier, source->GetAmplitude(i), 0.0f,
                       source->GetPhaseRadian(i)});
    // The largest amplitude is known only once all partials are in, so scaling and levels take a
    // second pass.
    const float factor = ReciprocalOfLargest(fBins);
    for (freq_ampl& bin : fBins) {
        bin.amplitude *= factor;
        bin.other = GainTodB(bin.amplitude, kFloorDb);
    }
    return fBins.CountItems();
}

int AudioSpectrum::ConvertAmplitudesTodB(bool normalise)
{
    const float factor = normalise ? ReciprocalOfLargest(fBins) : 1.0f;
    for (freq_ampl& bin : fBins) {
        if (normalise)
            bin.amplitude *= factor;
        bin.other = GainTodB(bin.amplitude, kFloorDb);
    }
    return fBins.CountItems();
}

void AudioSpectrum::ConvertdBToAmplitudes(bool relative)
{
    if (relative && !fBins.IsEmpty()) {
        // Starts from a real level instead of 0, because all levels may be negative.
        float largest = fBins[0].other;
        for (const freq_ampl& bin : fBins)
            largest = std::max(largest, bin.other);
        // Levels of -20 and -6 become -14 and 0.
        for (freq_ampl& bin : fBins)
            bin.other -= largest;
    }
    for (freq_ampl& bin : fBins)
        bin.amplitude = dBToGain(bin.other, kFloorDb);
}

int AudioSpectrum::SetDecibelsComparedToBiggestPeak()
{
    const float factor = ReciprocalOfLargest(fBins);
    for (freq_ampl& bin : fBins)
        bin.other = GainTodB(bin.amplitude * factor, kFloorDb);
    return fBins.CountItems();
}

int AudioSpectrum::ImportCSV(const PString& path)
{
    PBuffer file;
    const int loaded = file.Load(path, true, kMaxCSVFileBytes);
    if (loaded != 0)
        return loaded == kStatusFileTooLarge ? loaded : -1;
    const char* text = reinterpret_cast<const char*>(file.Data());
    const char* const end = text + file.Size();
    // The zero Load appended ends every number; a zero inside the file ends
    // the text there.
    const char* at = text;
    // Passes over the header line without looking at its content.
    while (at < end && *at != '\0' && !IsNewline(*at))
        at++;

    bool havePrevious = false;
    float previous = 0.0f;
    bool spacingFound = false;
    float spacing = 0.0f;
    std::string line;
    const int before = fBins.CountItems();
    for (;;) {
        // Takes CR LF as one break and skips empty lines, which therefore add no bin.
        while (at < end && IsNewline(*at))
            at++;
        if (at >= end || *at == '\0')
            break;
        // Checked only when another line follows, so a file of exactly kMaxCSVBins lines passes.
        // Cutting back to the old count removes what this call appended.
        if (fBins.CountItems() - before >= kMaxCSVBins) {
            fBins.SetCount(before);
            return kStatusFileTooLarge;
        }
        const char* lineEnd = at;
        while (lineEnd < end && *lineEnd != '\0' && !IsNewline(*lineEnd))
            lineEnd++;
        // The number parser skips line breaks as white space, so on the full text a missing level
        // would be taken from the next line. The copy ends where the line does.
        line.assign(at, lineEnd);
        at = lineEnd;

        const char* p = nullptr;
        // In "440, -6" this reads 440 and leaves p at the comma; after stepping over it, the
        // second call skips the blank and reads -6. A missing level gives 0, and a phase column is
        // left unread.
        const auto frequency = float(ParseNumber(line.c_str(), &p));
        while (IsBlank(*p))
            p++;
        if (*p == ',')
            p++;
        const auto level = float(ParseNumber(p, &p));
        fBins.AddItem({frequency, 0.0f, level, 0.0f});

        // The first rising pair whose lower frequency is above 0 sets the spacing: 0, 100, 200
        // skips the pair from 0 and takes 200 - 100.
        if (havePrevious && previous > 0.0f && !spacingFound) {
            spacing = frequency - previous;
            spacingFound = spacing > 0.0f;
        }
        havePrevious = true;
        previous = frequency;
    }
    fBinSpacing = spacing;
    // Covers the whole list, so bins present before the call also get their amplitudes from their
    // levels.
    for (freq_ampl& bin : fBins)
        bin.amplitude = dBToGain(bin.other, kFloorDb);
    return 0;
}

int AudioSpectrum::ExportCSV(const PString& path, bool withPhase) const
{
    std::string text = withPhase ? "Frequency,dB,Phase(Radian)\n" : "Frequency,dB\n";
    // Values are written from `other`, not from the amplitude, so the levels must be up to date
    // before exporting.
    for (const freq_ampl& bin : fBins) {
        AppendFixed(text, bin.frequency);
        text += ", ";
        AppendFixed(text, bin.other);
        if (withPhase) {
            text += ", ";
            AppendFixed(text, bin.phase);
        }
        text += '\n';
    }
    return p_save_file_atomically(path.String(), text.data(), text.size()) == 0 ? 0 : -1;
}
