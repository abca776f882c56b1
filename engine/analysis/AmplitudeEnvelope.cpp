#include "engine/analysis/AmplitudeEnvelope.h"

#include "engine/audiofile/FileBuffer.h"
#include "framework/ApplicationKit/TData.h"

#include <algorithm>
#include <cmath>

namespace
{

// Levels below this at the end of an envelope are silence and dropped.
constexpr float kSilentLevel = 0.0001f;

// Multiplies every level by 1 / the largest; levels that are all 0 (or
// none) stay as they are instead of turning into NaN.
void Normalise(TArray<float>& envelope, float largest)
{
    if (!(largest > 0.0f))
        return;
    const float factor = 1.0f / largest;
    for (float& level : envelope)
        level *= factor;
}

} // namespace

void ConvertFileToEnvelope(const FileBuffer& file, TArray<float>& envelope, int channel,
                           float stepMs, int startWithZero, int firstSample, int /*unused*/)
{
    envelope.SetCount(0);
    if (channel >= file.CountChannels())
        return;
    const TArray<float>& channelSamples = file.Channel(std::max(channel, 0));
    const float* samples = channelSamples.Data();
    const int length = channelSamples.CountItems();
    // Whole frames per second, as the step is counted; in double, since a
    // rate at or near the largest int would not convert to one.
    const double rate = std::floor(double(file.SamplingRate()));

    if (startWithZero != 0)
        envelope.AddItem(0.0f);
    const int first = std::max(firstSample, 0);
    float largest = 0.0f;
    if (first < length) {
        // A step below one sample would never advance, and one that is not
        // a number or beyond the channel would not convert to an int.
        const double exactStep = rate * double(stepMs) * 0.001;
        int step = 1;
        if (exactStep >= double(length))
            step = length;
        else if (exactStep >= 1.0)
            step = int(exactStep);
        const int levels = (length - first + step - 1) / step;
        envelope.check_if_resizing_is_needed_and_resize(levels);
        for (int p = first; p < length;) {
            const int end = length - p > step ? p + step : length;
            float high = 0.0f;
            float low = 0.0f;
            for (int i = p; i < end; i++) {
                high = std::max(high, samples[i]);
                low = std::min(low, samples[i]);
            }
            const float level = (high - low) * 0.5f;
            largest = std::max(largest, level);
            envelope.AddItem(level);
            p = end;
        }
    }
    Normalise(envelope, largest);
    while (!envelope.IsEmpty() && envelope[envelope.CountItems() - 1] < kSilentLevel)
        envelope.SetCount(envelope.CountItems() - 1);
}

void SmoothEnvelope(TArray<float>& envelope)
{
    const int count = envelope.CountItems();
    if (count == 0)
        return;
    const TArray<float> copy(envelope);
    for (int i = 1; i < count - 1; i++)
        envelope[i] = (copy[i - 1] + copy[i] + copy[i + 1]) * 0.333f;
    float largest = 0.0f;
    for (float level : envelope)
        largest = std::max(largest, level);
    Normalise(envelope, largest);
}

bool DownscaleEnvelope(TArray<float>& envelope, TData<float>& stepLength)
{
    float length = 0.0f;
    stepLength.Get(length);
    const float doubled = length * 2.0f;
    // An item with a range must keep its step length inside it.
    if (stepLength.Maximum() > stepLength.Minimum() && !(doubled <= stepLength.Maximum()))
        return false;
    SmoothEnvelope(envelope);
    const int count = envelope.CountItems();
    int kept = 0;
    for (int i = 0; i < count; i += 2)
        envelope[kept++] = envelope[i];
    envelope.SetCount(kept);
    stepLength.Set(doubled);
    return true;
}
