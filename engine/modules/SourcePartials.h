#pragma once

#include "engine/graph/PartialProcessor.h"

#include <cstdint>

// Source module "Partial Editor" (class 1).
//
// It carries its catalogue data, its module-preset record's header and the common
// mutation rules; its settings, content and rendering are still to come,
// so it produces no partials yet.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class SourcePartials : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x53726350; // 'SrcP'
    static constexpr std::uint32_t kPresetVersion = 2;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 2;

    // The state of one voice.
    struct SourcePartialInstance {
    };

    SourcePartials();
    ~SourcePartials() override;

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
    SourcePartialInstance* SourcePartialInstanceAt(int voice);
    SourcePartialInstance const* SourcePartialInstanceAt(int voice) const;

    TArray<SourcePartialInstance> source_partial_instances{0, 128};
    std::int32_t source_partial_instance_count = 0;
};
