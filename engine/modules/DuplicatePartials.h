#pragma once

#include "engine/graph/PartialProcessor.h"

#include <cstdint>

// Modifier module "Duplicate" (class 30).
//
// It carries its catalogue data, its module-preset record's header and the common
// mutation rules; its settings, content and rendering are still to come,
// so it passes what reaches it through unchanged.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class DuplicatePartials : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x4475706C; // 'Dupl'
    static constexpr std::uint32_t kPresetVersion = 2;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 2;

    // The state of one voice.
    struct DuplicatePartialsInstance {
    };

    DuplicatePartials();
    ~DuplicatePartials() override;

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
    DuplicatePartialsInstance* DuplicatePartialsInstanceAt(int voice);
    DuplicatePartialsInstance const* DuplicatePartialsInstanceAt(int voice) const;

    TArray<DuplicatePartialsInstance> duplicate_partials_instances{0, 128};
    std::int32_t duplicate_partials_instance_count = 0;
};
