#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"

#include <cstdint>

// Modifier module "Pitch Bend CC" (class 16): bends every frequency of the
// partials passing through it by Pitch Bend (-100 % to +100 %) of Pitch Bend
// Range semitones, both modulatable, so that a controller or an automation
// other than the pitch wheel can bend one branch of the graph.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class PitchBendCC : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x50426E64; // 'PBnd'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    PitchBendCC();
    ~PitchBendCC() override;

    // Tag, version, then the range's and the bend's 'MPar' records.
    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, a record cut short or a refused
    // parameter record; the module is then unchanged and the position back
    // where the record starts.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Multiplies the next frequencies of every set of the input list by
    // BendFactor for the voice's note (note 0 without one), updates their
    // phase increments at the sound's sampling rate (the source set them for
    // the unbent frequencies) and passes the list on. Audio thread:
    // allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Range 2 semitones, bend 0; controller assignments stay.
    void Reset() override;
    // Draws nothing: false.
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Pitch Bend Range and Pitch Bend, both disabled; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // 2^(bend / 100 x range / 12): the product in float, the power in
    // double. Exactly 1 for a bend or range of 0.
    static float BendFactor(float bendPercent, float rangeSemitones);

    MIDIParameter pitch_bend_range{"Pitch Bend Range",
                                   "%.2f",
                                   "semitones",
                                   0.0f,
                                   48.0f,
                                   1.0f,
                                   1.0f,
                                   2.0f,
                                   this,
                                   "Pitch bend range in semitones"};
    MIDIParameter pitch_bend{
        "Pitch Bend", "%.3f", "%",  -100.0f, 100.0f,
        0.001f,       5.0f,   0.0f, this,    "Pitch bend between -100% and +100%"};
};
