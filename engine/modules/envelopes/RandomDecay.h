#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"

#include <cstdint>

// Modifier module "Random Decay" (class 26): every partial of a voice dies
// away at its own exponential rate, drawn when the note starts uniformly
// around an average (both modulatable parameters); the rates stay fixed for
// the rest of the note. A voice ends once every partial of one of its
// partial sets has died away (as with Decay, through the module's finished
// flag, without the sound-stopper flag).
//
// The rate-to-factor rule and the per-span decay are Decay's; the
// per-partial gains and factors live in two extra-data slots of each
// partial set, sized by the source with its sets, so the module keeps only
// a flag per voice.
//
// Threads: as PartialProcessor (under the mutex of its sound). Rates are
// drawn from the process-wide generator on the audio thread.
class RandomDecay : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x52446563; // 'RDec'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;
    static constexpr std::uint32_t kPresetParameterCount = 2;
    // Generate draws the difference from 0 up to this.
    static constexpr float kGeneratedDifferenceLimit = 0.5f;

    RandomDecay();
    ~RandomDecay() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, or when either parameter record is cut
    // short or damaged; the module is then unchanged. The stored count is
    // not read.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // At the first span after a voice's note-on, draws every partial's rate
    // in average +- difference (held to 0..1) for the voice's note; at every
    // span, lowers each partial's gain over the span and scales its next
    // amplitude by it. Marks the voice ended when a set has died away. The
    // list passes on. Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    void SetMaximumInstanceCount(int count) override;
    // Rates to be drawn at the next span, then the base record.
    void InitializeInstance(int voice) override;
    // The base's bookkeeping, then rates to be drawn at the next span.
    void NoteOn(int voice, std::uint64_t time, std::int8_t note, float velocity,
                bool legato) override;
    // Both parameters back to their defaults.
    void Reset() override;
    // Average over its whole range, difference within 0..0.5.
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // The flag of a voice, the index clamped into the array; null while the
    // array is empty.
    std::uint8_t* RatesComputedAt(int voice);

    MIDIParameter average_decay_rate{"Average Decay Rate",
                                     "%.3p",
                                     "%",
                                     0.0f,
                                     1.0f,
                                     0.01f,
                                     0.1f,
                                     0.2f,
                                     this,
                                     "Average decay rate used for partials"};
    MIDIParameter max_difference{"Max. Difference From Average",
                                 "%.3p",
                                 "%",
                                 0.0f,
                                 1.0f,
                                 0.01f,
                                 0.1f,
                                 0.1f,
                                 this,
                                 "Maximum random difference from the average decay rate"};

    // One entry per voice: whether the decay rates of each voice have been computed.
    TArray<std::uint8_t> rates_computed{0, 128};
    std::int32_t rates_computed_count = 0;
};
