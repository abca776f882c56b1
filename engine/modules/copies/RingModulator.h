#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/copies/DuplicateRingCopies.h"
#include "engine/parameters/MIDIParameter.h"

#include <cstddef>
#include <cstdint>

// Modifier module "Ring Modulator" (class 33): every partial becomes a
// difference and a sum component with a sine modulator. The sets of the
// input list move down by the modulator frequency (differences below 0 fold
// back above it), and a copy of each, moved up by it, is appended to the
// list. The modulator is in Hertz or, to follow the key, in harmonics.
//
// Each voice keeps one persistent copy per position of the input list (see
// DuplicateRingCopies), prepared when the polyphony is set.
//
// Threads: as PartialProcessor (under the mutex of its sound).
// RenderPartials and InitializeInstance run on the audio thread; panels call
// UpdateMIDIParameterRangesForFreqMapping under the sound's mutex too.
class RingModulator : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x524D6F64; // 'RMod'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    enum Mapping : std::int32_t {
        kMappingHertz = 0,     // panel label "Hertz"
        kMappingHarmonics = 1, // panel label "Harmonics"
    };
    static constexpr float kDefaultModulator = 10.0f;

    // The state of one voice: its copies.
    struct RingModulatorInstance {
        DuplicateRingCopies copies;
    };

    RingModulator();
    ~RingModulator() override;

    // Mapping, then the "Modulator" record.
    void FlattenPreset(PBuffer& buffer) const override;
    // -1, with the module and the buffer position unchanged, for another
    // tag or version, a record cut short, a mapping other than 0 or 1 or a
    // refused parameter record. Applies the ranges of the mapping read, so a
    // loaded module plays right away.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Moves every set of the input list down and appends a copy moved up
    // (nothing at a modulator of 0), and passes the list on. Audio thread:
    // allocates nothing; the list handed on is the voice's own (the input
    // sets, then the copies).
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Sizes the per-voice records and prepares their copies; off the audio
    // thread.
    void SetMaximumInstanceCount(int count) override;
    // The voice has no copies in use any more.
    void InitializeInstance(int voice) override;
    // Prepares every voice's copies for `positions` input sets of up to
    // `partials` partials (see CopyRoom), also for the polyphony set later;
    // voices lose the copies in use. Allocates: not on the audio thread.
    void PrepareCopies(int positions, int partials);
    // One copy more for every set.
    GraphCapacity OutputCapacity(GraphCapacity in) const override;
    std::size_t RoomBytesFor(GraphCapacity in, int voices) const override;
    // Copies for every set that can reach the module, as large as the
    // largest.
    void PrepareForInput(GraphCapacity in) override;
    // Bytes every voice's copies take.
    std::size_t CopyBytes() const;
    // Harmonics, with their ranges, and the modulator at 10 (assignments
    // kept).
    void Reset() override;
    // The modulator in 0.01..1.1 in either mapping. True.
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // "Modulator", enabled; the caller owns it.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // Gives the modulator the range, steps and presentation of the current
    // mapping: 0..8000 Hz (steps 0.1 and 1, "%.Af") or 0..20 harmonics
    // (0.01 and 0.1, "%.2f"). The set value is kept.
    void UpdateMIDIParameterRangesForFreqMapping();

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    RingModulatorInstance* RingModulatorInstanceAt(int voice);
    RingModulatorInstance const* RingModulatorInstanceAt(int voice) const;

    MIDIParameter modulator{"Modulator", "%.2f",
                            "",          0.0f,
                            20.0f,       0.01f,
                            0.1f,        kDefaultModulator,
                            this,        "Modulator Frequency (either in hertz or in harmonics)"};
    std::int32_t freq_mapping = kMappingHarmonics;

    TArray<RingModulatorInstance> ring_modulator_instances{0, 128};
    std::int32_t ring_modulator_instance_count = 0;
    CopyRoom copy_room;
};
