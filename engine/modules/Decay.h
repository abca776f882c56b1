#pragma once

#include "engine/graph/PartialProcessor.h"

#include <cstdint>

// Modifier module "Decay" (class 25).
//
// It carries its catalogue data, its module-preset record's header and the common
// mutation rules; its settings, content and rendering are still to come,
// so it passes what reaches it through unchanged.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class Decay : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x44656379; // 'Decy'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    // The state of one voice.
    struct DecayInstance {
    };

    Decay();
    ~Decay() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or a version it cannot read; the module is then
    // unchanged.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    void SetMaximumInstanceCount(int count) override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    DecayInstance* DecayInstanceAt(int voice);
    DecayInstance const* DecayInstanceAt(int voice) const;

    TArray<DecayInstance> decay_instances{0, 128};
    std::int32_t decay_instance_count = 0;
};
