#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/copies/DuplicateRingCopies.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/ApplicationKit/TData.h"

#include <bit>
#include <cstddef>
#include <cstdint>

// Modifier module "Duplicate" (class 30): for every set of the input list it
// adds a copy whose frequencies are multiplied by a musical ratio (and
// detuned by up to 2 %), mixed with the input set by "Mix", and appends the
// copy to the list.
//
// Each voice keeps one persistent copy per position of the input list (see
// DuplicateRingCopies), prepared when the polyphony is set.
//
// Threads: as PartialProcessor (under the mutex of its sound).
// RenderPartials and InitializeInstance run on the audio thread.
class DuplicatePartials : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x4475706C; // 'Dupl'
    static constexpr std::uint32_t kPresetVersion = 2;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 2;

    // The thirds are stored just below 1/3, 4/3 and 5/3.
    static constexpr float kOneThird = std::bit_cast<float>(0x3eaaaaaau);
    static constexpr float kFourThirds = std::bit_cast<float>(0x3faaaaaau);
    static constexpr float kFiveThirds = std::bit_cast<float>(0x3fd55555u);
    static constexpr float kDefaultMultiplier = 0.5f;
    // Records holding a multiplier outside the choices' span are refused.
    static constexpr float kLowestMultiplier = 0.25f;
    static constexpr float kHighestMultiplier = 4.0f;
    // What generation and the mutation of the multiplier pick from.
    static constexpr float kDrawnMultipliers[] = {0.25f, kOneThird, 0.5f, 2.0f, 3.0f, 4.0f};

    // Mutate option numbers.
    static constexpr std::int32_t kMutateMix = 1;
    static constexpr std::int32_t kMutateMultiplier = 2;
    static constexpr std::int32_t kMutateDetune = 3;

    // The state of one voice: its copies.
    struct DuplicatePartialsInstance {
        DuplicateRingCopies copies;
    };

    DuplicatePartials();
    ~DuplicatePartials() override;

    // Version 2: a reserved word 0, the multiplier, "Mix" and "Detune".
    void FlattenPreset(PBuffer& buffer) const override;
    // Reads versions 1 (no "Detune": it keeps its value) and 2. -1, with the
    // module and the buffer position unchanged, for another tag or version,
    // a record cut short, a multiplier that is not a number within 0.25..4
    // or a refused parameter record. A multiplier of 0.333.. reads as the
    // stored third.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Appends a mixed copy for every set of the input list (nothing at a
    // mix of 0) and passes the list on. Audio thread: allocates nothing; the
    // list handed on is the voice's own (the input sets, then the copies).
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
    // "Mix" and "Detune" at their defaults (assignments kept), multiplier
    // 1/2.
    void Reset() override;
    // "Mix" in 0..100, "Detune" in -2..2, a multiplier from
    // kDrawnMultipliers. True.
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // "Mix", "Multiplier" and "Detune", all enabled; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    DuplicatePartialsInstance* DuplicatePartialsInstanceAt(int voice);
    DuplicatePartialsInstance const* DuplicatePartialsInstanceAt(int voice) const;

    MIDIParameter mix{
        "Mix", "%.Af", "%",    0.0f, 100.0f,
        0.1f,  1.0f,   100.0f, this, "Amplitude of the duplicated partials (0%-100%)"};
    TData<float> multiplier{kDefaultMultiplier,
                            "Select frequency multiplier",
                            {{0.25f, "1/4"},
                             {kOneThird, "1/3"},
                             {0.5f, "1/2"},
                             {1.125f, "9/8 (Major Tone)"},
                             {1.2f, "6/5 (Minor Third)"},
                             {1.25f, "5/4 (Major Third)"},
                             {kFourThirds, "4/3 (Perfect Fourth)"},
                             {1.5f, "3/2 (Perfect Fifth)"},
                             {1.6f, "8/5 (Minor Sixth)"},
                             {kFiveThirds, "5/3 (Major Sixth)"},
                             {1.75f, "7/4 (Harmonic Seventh)"},
                             {1.8f, "9/5 (Minor Seventh)"},
                             {1.875f, "15/8 (Major Seventh)"},
                             {2.0f, "2 (Octave)"},
                             {2.5f, "2.5"},
                             {3.0f, "3"},
                             {3.5f, "3.5"},
                             {4.0f, "4"}}};
    MIDIParameter detune{
        "Detune", "%.Af", "%",  -2.0f, 2.0f,
        0.1f,     1.0f,   0.0f, this,  "Detune amount for the duplicated partials (-2% - +2%)"};

    TArray<DuplicatePartialsInstance> duplicate_partials_instances{0, 128};
    std::int32_t duplicate_partials_instance_count = 0;
    CopyRoom copy_room;
};
