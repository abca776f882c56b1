#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"

#include <cstdint>

// Modifier module "Gain" (class 20): multiplies the amplitudes of the
// partials passing through it by a gain in decibels, to balance one branch
// of the graph.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class Volume : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x566F6C75; // 'Volu'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    Volume();
    ~Volume() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, or a record cut short before the gain
    // (the module is then unchanged), or a refused gain record.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Multiplies every set of the input list by the gain (nothing at 0 dB,
    // silence at the floor) and passes the list on. Audio thread: allocates
    // nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    void Reset() override;
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // Gains at or below this level silence the partials.
    static constexpr float kFloorDb = -100.0f;

    // Kept in the record and otherwise unused.
    std::int32_t stored_value = 0;
    MIDIParameter gain{"Gain", "%.2f", "dB", -60.0f, 36.0f,
                       1.0f,   1.0f,   0.0f, this,   "Amplification in decibel"};
};
