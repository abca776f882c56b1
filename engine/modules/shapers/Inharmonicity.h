#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"

#include <cstdint>

// Modifier module "Inharmonicity" (class 10): stretches the partial
// frequencies as a stiff string does, f -> f sqrt(1 + B f^2), with the
// coefficient B = 10^(amount - 7) from the modulatable Inharmonicity, or,
// with the piano flag ("Set automatically for piano"), following the note
// as for a piano: B = e^(2.54 ln(F) - 24.6), F the note's frequency in Hz.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class Inharmonicity : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x496E4861; // 'InHa'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    Inharmonicity();
    ~Inharmonicity() override;

    // Tag, version, the piano flag (32 bits), then the amount's 'MPar'
    // record.
    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, a record cut short, a piano flag other
    // than 0 or 1 or a refused parameter record; the module is then
    // unchanged and the position back where the record starts.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Stretches the next frequencies of every set of the input list with
    // Coefficient for the voice's note (note 0 without one), updates their
    // phase increments at the sound's sampling rate and passes the list on.
    // Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Amount 3, piano flag off; controller assignments stay.
    void Reset() override;
    // Piano flag on or off at even odds, amount drawn from 0 to 4. True.
    bool Generate() override;
    // Option 1 moves the amount; the piano flag is not mutated.
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Inharmonicity, enabled; the caller owns it.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // The coefficient B for an amount, or for the note with the piano flag.
    static float Coefficient(float amountValue, bool forPiano, std::uint8_t note);

    std::int32_t piano = 0; // 1: B follows the note, the amount is ignored
    MIDIParameter inharmonicity_amount{
        "Inharmonicity",
        "%.3f",
        "",
        0.0f,
        4.0f,
        0.001f,
        1.0f,
        3.0f,
        this,
        "Inharmonicity amount; bigger values mean more inharmonicity"};
};
