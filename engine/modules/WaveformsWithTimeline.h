#pragma once

#include "engine/graph/PartialProcessor.h"

#include <cstdint>

// Source module "Wave Morpher" (class 35).
//
// It carries its catalogue data, its module-preset record's header and the common
// mutation rules; its settings, content and rendering are still to come,
// so it produces no partials yet.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class WaveformsWithTimeline : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x57615461; // 'WaTa'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    // The state of one voice.
    struct WaveformsWithTimelineInstance {
    };

    WaveformsWithTimeline();
    ~WaveformsWithTimeline() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or a version it cannot read; the module is then
    // unchanged.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    void SetMaximumInstanceCount(int count) override;
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    WaveformsWithTimelineInstance* WaveformsWithTimelineInstanceAt(int voice);
    WaveformsWithTimelineInstance const* WaveformsWithTimelineInstanceAt(int voice) const;

    TArray<WaveformsWithTimelineInstance> waveforms_with_timeline_instances{0, 128};
    std::int32_t waveforms_with_timeline_instance_count = 0;
};
