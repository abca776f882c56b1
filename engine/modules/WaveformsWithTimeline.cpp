/*
 * Sets up a source module with its own array of voice records and leaves preset headers, resizing,
 * clamped access and mutation to shared helpers. A saved preset consists of the header, so loading
 * one checks the tag and version and restores no settings. The instance count reaches the base
 * class, the array and the stored count in one call, which keeps the three in step.
 */
#include "engine/modules/WaveformsWithTimeline.h"

#include "engine/modules/ModuleSupport.h"

WaveformsWithTimeline::WaveformsWithTimeline()
{
    kind = kKindSource;
    processor_class = kClassWaveformsWithTimeline;
    flags = 0x147;
    help_text = "Use standard waveforms as the source for harmonics.\nMix the waveforms and morph "
                "between them like a wavetable synthesizer.\nThis is like [b]Waveforms[/b] with a "
                "timeline but without the possibility of assigning\nMIDI CC's to waveforms.";
    Reset();
}

WaveformsWithTimeline::~WaveformsWithTimeline() = default;

void WaveformsWithTimeline::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int WaveformsWithTimeline::UnflattenPreset(PBuffer& buffer)
{
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void WaveformsWithTimeline::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(waveforms_with_timeline_instances, count);
    // Held at 0 for a negative count, so the field can serve as a loop bound.
    waveforms_with_timeline_instance_count = count < 0 ? 0 : count;
}

WaveformsWithTimeline::WaveformsWithTimelineInstance*
WaveformsWithTimeline::WaveformsWithTimelineInstanceAt(int voice)
{
    // Voice -1 gives the first record and a voice past the end the last one.
    return ClampedInstance(waveforms_with_timeline_instances, voice);
}

WaveformsWithTimeline::WaveformsWithTimelineInstance const*
WaveformsWithTimeline::WaveformsWithTimelineInstanceAt(int voice) const
{
    return ClampedInstance(waveforms_with_timeline_instances, voice);
}

bool WaveformsWithTimeline::Generate()
{
    // Succeeds without drawing anything, so the module stays as it was.
    return true;
}

void WaveformsWithTimeline::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void WaveformsWithTimeline::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
