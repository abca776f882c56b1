#pragma once

#include "engine/graph/PartialProcessor.h"

#include <cstdint>

// Modifier module "Natural Envelope" (class 27).
//
// It carries its catalogue data, its module-preset record's header and the common
// mutation rules; its settings, content and rendering are still to come,
// so it passes what reaches it through unchanged.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class InstrumentEnvelope : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x496E7345; // 'InsE'
    static constexpr std::uint32_t kPresetVersion = 2;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 2;

    // The state of one voice.
    struct InstrumentEnvelopeInstance {
    };

    InstrumentEnvelope();
    ~InstrumentEnvelope() override;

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
    InstrumentEnvelopeInstance* InstrumentEnvelopeInstanceAt(int voice);
    InstrumentEnvelopeInstance const* InstrumentEnvelopeInstanceAt(int voice) const;

    TArray<InstrumentEnvelopeInstance> instrument_envelope_instances{0, 128};
    std::int32_t instrument_envelope_instance_count = 0;
};
