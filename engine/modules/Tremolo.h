#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/Vibrato.h"

#include <cstdint>

// Modifier module "Tremolo" (class 6).
//
// It carries its catalogue data, its module-preset record's header and the common
// mutation rules; its settings, content and rendering are still to come,
// so it passes what reaches it through unchanged.
// Its voices use the per-voice record of Vibrato, with which it shares its
// design.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class Tremolo : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x5472656D; // 'Trem'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    Tremolo();
    ~Tremolo() override;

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
    Vibrato::VibratoInstance* VibratoInstanceAt(int voice);
    Vibrato::VibratoInstance const* VibratoInstanceAt(int voice) const;

    TArray<Vibrato::VibratoInstance> vibrato_instances{0, 128};
    std::int32_t vibrato_instance_count = 0;
};
