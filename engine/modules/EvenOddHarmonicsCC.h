#pragma once

#include "engine/graph/PartialProcessor.h"

#include <cstdint>

// Modifier module "Even/Odd Harmonics Filter" (class 14).
//
// It carries its catalogue data, its module-preset record's header and the common
// mutation rules; its settings, content and rendering are still to come,
// so it passes what reaches it through unchanged.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class EvenOddHarmonicsCC : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x45764F64; // 'EvOd'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    EvenOddHarmonicsCC();
    ~EvenOddHarmonicsCC() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or a version it cannot read; the module is then
    // unchanged.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;
};
