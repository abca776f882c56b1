/*
 * Turns an audio file into a module's amplitude envelope and edits that envelope afterwards. Small
 * helpers judge the file, word the texts and hold the settings to usable values; the functions
 * that take a module change it. Import, smoothing and downscaling each work on a local TArray and
 * hold the sound's mutex only to copy levels out or in, so the computing runs unlocked. The two
 * that start from the module's own levels compare point counts before writing back, and
 * sample_length is set only once the mutex is free.
 */
#include "editor/panels/envelopes/EnvelopeImport.h"

#include "editor/panels/ParameterColumn.h"
#include "engine/analysis/AmplitudeEnvelope.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "framework/ApplicationKit/TData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

bool EnvelopeFileIsUsable(int importResult, const FileBuffer& file)
{
    // The channel count is tested before Channel(0) is asked for, so a file without channels is
    // not indexed. A NaN sampling rate fails the last comparison too.
    return importResult == 0 && file.CountChannels() >= 1 && file.Channel(0).CountItems() >= 1 &&
           file.SamplingRate() > 0.0f;
}

PString DescribeEnvelopeFile(const FileBuffer& file)
{
    const int frames = file.CountChannels() > 0 ? file.Channel(0).CountItems() : 0;
    const double rate = double(file.SamplingRate());
    // A rate of 0 gives 0 ms instead of a division by zero; 22050 frames at 44100 Hz give 500.00.
    const double ms = rate > 0.0 ? double(frames) * 1000.0 / rate : 0.0;
    char text[96];
    std::snprintf(text, sizeof text, "%d samples, %.2f msec at %.0f Hz", frames, ms, rate);
    return PString(text);
}

int EnvelopeChannelChoices(const FileBuffer& file)
{
    const int channels = file.CountChannels();
    return channels < 2 ? 0 : std::min(channels, kMaxEnvelopeChannels);
}

PString EnvelopeChannelLabel(int index)
{
    char text[32];
    std::snprintf(text, sizeof text, "Channel %d", index);
    return PString(text);
}

int UsableEnvelopeResolution(std::int32_t setting)
{
    // A setting out of range is replaced, not clamped: 3 and 101 both become 10, while 4 and 100
    // pass.
    if (setting < int(InstrumentEnvelope::kMinimumSampleLengthMs) ||
        setting > int(InstrumentEnvelope::kMaximumSampleLengthMs))
        return kDefaultEnvelopeResolution;
    return int(setting);
}

PString EnvelopeInfoText(int points, float sampleLengthMs)
{
    char text[96];
    std::snprintf(text, sizeof text, "[*0.9]%d envelope points, each %.0f msec[/*]", points,
                  double(sampleLengthMs));
    return PString(text);
}

const char* EnvelopeDownscaleRefusal(int points, float sampleLengthMs)
{
    if (points < kMinDownscalePoints)
        return kTooFewEnvelopePoints;
    // Negated so that a NaN length is refused as well. With a largest length of 100 ms, 50 passes
    // and 51 does not.
    if (!(sampleLengthMs * 2.0f <= InstrumentEnvelope::kMaximumSampleLengthMs))
        return kTooBigSampleLength;
    return nullptr;
}

void ImportEnvelopeIntoModule(InstrumentEnvelope& module, const FileBuffer& file, int channel,
                              int resolutionMs, int startFromZero)
{
    const int resolution = UsableEnvelopeResolution(resolutionMs);
    // Converted outside the lock: the audio thread only waits for the swap.
    TArray<float> levels;
    ConvertFileToEnvelope(file, levels, channel, float(resolution), startFromZero, 0, 0);
    // In milliseconds: 200 points of 10 ms last 2000. A sustain point at 2500 then moves to 1000,
    // one at 1500 stays, and a negative one is left alone.
    const float duration = float(levels.CountItems()) * float(resolution);
    EditUnderSoundMutex(&module, [&] {
        module.envelope = levels;
        if (module.sustain_point >= 0.0f && !(module.sustain_point < duration))
            module.sustain_point = duration * 0.5f;
    });
    // Outside the mutex: the item tells its subscribers, which may take the
    // view lock (taken before the mutex, never inside it). The level
    // computation reads the length anew at each note.
    module.sample_length.Set(float(resolution));
}

void SmoothModuleEnvelope(InstrumentEnvelope& module)
{
    TArray<float> levels;
    EditUnderSoundMutex(&module, [&] { levels = module.envelope; });
    SmoothEnvelope(levels);
    EditUnderSoundMutex(&module, [&] {
        // Only when no one replaced the envelope meanwhile.
        if (levels.CountItems() == module.envelope.CountItems())
            module.envelope = levels;
    });
}

const char* DownscaleModuleEnvelope(InstrumentEnvelope& module)
{
    TArray<float> levels;
    EditUnderSoundMutex(&module, [&] { levels = module.envelope; });
    const float lengthMs = module.sample_length.Value();
    if (const char* refusal = EnvelopeDownscaleRefusal(levels.CountItems(), lengthMs))
        return refusal;
    // The module's range goes with the copy, so that the doubling is held
    // to it here too.
    TData<float> length(lengthMs, InstrumentEnvelope::kMinimumSampleLengthMs,
                        InstrumentEnvelope::kMaximumSampleLengthMs, 1.0f, 1.0f);
    // Taken before DownscaleEnvelope changes the copy, as the swap compares the module's count
    // with the count the copy started from.
    const int before = levels.CountItems();
    if (!DownscaleEnvelope(levels, length))
        return kTooBigSampleLength;
    bool swapped = false;
    EditUnderSoundMutex(&module, [&] {
        // Only when no one replaced the envelope meanwhile.
        swapped = module.envelope.CountItems() == before;
        if (swapped)
            module.envelope = levels;
    });
    // The length changes only together with the points, which keeps the duration: 100 points of 10
    // ms become 50 of 20 ms, still 1000 ms.
    if (swapped)
        module.sample_length.Set(length.Value());
    return nullptr;
}

float PlaceSustainPoint(InstrumentEnvelope& module)
{
    // Negative or NaN counts as not set, while a stored 0 is kept. With 200 points of 10 ms the
    // marker lands at 1000 ms.
    if (module.sustain_point < 0.0f || std::isnan(module.sustain_point))
        module.sustain_point =
            float(module.envelope.CountItems()) * 0.5f * module.sample_length.Value();
    return module.sustain_point;
}
