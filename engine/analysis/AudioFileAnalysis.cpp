#include "engine/analysis/AudioFileAnalysis.h"

#include "engine/analysis/AnalysisWindows.h"
#include "engine/analysis/AudioSpectrum.h"
#include "engine/analysis/PeakList.h"
#include "engine/analysis/SpectralPeaks.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/partials/Conversions.h"

#include <algorithm>
#include <cmath>

namespace
{

// The peaks an instrument note is built from.
constexpr float kLowestPeakHz = 30.0f;
constexpr float kHighestPeakHz = 2000.0f;
// The window covers this many periods of the lowest frequency.
constexpr double kPeriodsPerWindow = 4.0;
// The least window whose transform has bins to find a peak in (4 bins).
constexpr int kShortestWindow = 2;
// W below this keeps N = 2^(floor(log2 W) + 2) within the transform.
constexpr int kLongestWindow = AudioSpectrum::kMaxTransformSize / 2 - 1;

// T in milliseconds of a timed strategy at position p, or 0 for strategy 0,
// or -1 for a value that names no strategy.
float StepMilliseconds(SamplingStrategy strategy, int position, float rate)
{
    const bool firstSecond = float(position) < rate;
    const bool secondSecond = !firstSecond && float(position) < 2.0f * rate;
    switch (strategy) {
    case kSamplingFixedStep:
        return 0.0f;
    case kSamplingEvery50ms:
        return 50.0f;
    case kSamplingEvery100ms:
        return 100.0f;
    case kSamplingEvery200ms:
        return 200.0f;
    case kSamplingEvery300ms:
        return 300.0f;
    case kSamplingEvery400ms:
        return 400.0f;
    case kSamplingEvery500ms:
        return 500.0f;
    case kSampling50msThen100ms:
        return firstSecond ? 50.0f : 100.0f;
    case kSampling50msThen100msThen200ms:
        return firstSecond ? 50.0f : secondSecond ? 100.0f : 200.0f;
    case kSampling100msThen200ms:
        return firstSecond ? 100.0f : 200.0f;
    case kSampling100msThen200msThen300ms:
        return firstSecond ? 100.0f : secondSecond ? 200.0f : 300.0f;
    }
    return -1.0f;
}

// The position after p, computed in float and truncated; positions past
// `limit` come back as `limit`, which ends the walk without converting a
// float beyond int.
int NextPosition(int position, const AudioFileAnalysisPlan& plan, SamplingStrategy strategy,
                 float rate, int limit)
{
    const float milliseconds = StepMilliseconds(strategy, position, rate);
    const float next = milliseconds > 0.0f ? float(position) + rate * milliseconds / 1000.0f
                                           : float(position + plan.fixedStep);
    if (!(next < float(limit)))
        return limit;
    // At least one sample on, whatever the rounding did.
    return std::max(int(next), position + 1);
}

} // namespace

bool PlanAudioFileAnalysis(float rate, float lowestFrequency, float stepSeconds,
                           AudioFileAnalysisPlan& plan)
{
    if (!(rate > 0.0f && std::isfinite(rate) && lowestFrequency > 0.0f &&
          std::isfinite(lowestFrequency)))
        return false;
    // In double: a tiny lowest frequency or a huge rate must not overflow int.
    const double window = std::floor(kPeriodsPerWindow * rate / lowestFrequency);
    if (!(window >= kShortestWindow && window <= kLongestWindow))
        return false;
    const double step = stepSeconds > 0.0f ? double(std::floor(rate * stepSeconds))
                                           : std::floor(0.5 * rate / lowestFrequency);

    const int length = int(window);
    int exponent = 0;
    while ((2 << exponent) <= length)
        exponent++;
    plan.windowLength = length;
    plan.transformSize = 1 << (exponent + 2);
    // A step beyond the channel's longest possible length ends the walk
    // after one window all the same.
    plan.fixedStep = step >= 1.0 ? int(std::min(step, double(FileBuffer::kMaxFrames))) : 0;
    return true;
}

int AnalyseAudioFile(const FileBuffer& file, TList<PeakList*>& lists, int channel,
                     float stepSeconds, float lowestFrequency, SamplingStrategy strategy,
                     float frequencyDivisor, float minimumPeakDb, float stopLevelDb)
{
    const float rate = file.SamplingRate();
    AudioFileAnalysisPlan plan;
    if (channel >= file.CountChannels() || StepMilliseconds(strategy, 0, rate) < 0.0f ||
        !PlanAudioFileAnalysis(rate, lowestFrequency, stepSeconds, plan))
        return -1;
    // A step under one sample would analyse the same window for ever. Every
    // timed step is at least the first one.
    const bool stepped = strategy == kSamplingFixedStep
                             ? plan.fixedStep >= 1
                             : rate * StepMilliseconds(strategy, 0, rate) >= 1000.0f;
    if (!stepped)
        return -1;

    channel = std::max(channel, 0);
    const int limit = file.Channel(channel).CountItems() - plan.windowLength;
    // A stop level at or below the floor never stops the walk: its
    // threshold is 0.
    constexpr float kFloorDb = -100.0f;
    const float threshold = dBToGain(stopLevelDb, kFloorDb);
    const bool divide = frequencyDivisor != 1.0f;

    TArray<float> window;
    window.resize(plan.windowLength);
    window.SetCount(plan.windowLength);
    GenerateBlackmanHarrisWindow(window.Data(), plan.windowLength);

    for (int position = 0; position < limit;
         position = NextPosition(position, plan, strategy, rate, limit)) {
        AudioSpectrum spectrum;
        const float peak = spectrum.AnalyseFileBuffer(file, channel, position, plan.windowLength,
                                                      plan.transformSize, &window);
        if (threshold > peak)
            break;
        spectrum.SetDecibelsComparedToBiggestPeak();
        auto* list = new PeakList;
        list->time = float(position) / rate;
        float loudest = 0.0f;
        FindPeaksQ(spectrum, *list, loudest, minimumPeakDb, kLowestPeakHz, kHighestPeakHz, true,
                   true);
        if (divide)
            list->DivideFrequency(frequencyDivisor);
        lists.AddItem(list);
    }
    return 0;
}
