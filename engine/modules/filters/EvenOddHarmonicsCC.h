#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"

#include <cstdint>

// Modifier module "Even/Odd Harmonics Filter" (class 14): gives the partials
// on even harmonics, those on odd harmonics (the fundamental among them) and
// all others (not on a whole harmonic number) a level each. In "Change" mode
// the amplitudes are multiplied by their levels; in "Replace" mode every
// partial takes its level as amplitude and the set is normalised by the sum
// of the levels given out. The levels are modulatable parameters read for
// each voice's note; the module has no per-voice state of its own.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class EvenOddHarmonicsCC : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x45764F64; // 'EvOd'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    // The levels, in the order of the records and the mutate options.
    enum Level { kEven = 0, kOdd, kOthers, kLevelCount };

    EvenOddHarmonicsCC();
    ~EvenOddHarmonicsCC() override;

    // Tag, version, the mode (u32), the level count (u32) and the three
    // 'MPar' records.
    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, a record cut short, a count other than
    // three or a refused level record; the module is then unchanged and the
    // position back at the record. A stored mode above 0 is "Replace".
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Applies the levels read for the voice's note to every set of the input
    // list in the module's mode and passes the list on. A normalisation that
    // comes out infinite (levels too small to divide by) is left at 1.
    // Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Every level's set value back to 1 (assignments stay), mode "Change".
    void Reset() override;
    // Every level uniformly over 0..4; the mode stays.
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // One option per level; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // kHarmonicLevelModeChange or kHarmonicLevelModeReplace.
    std::int32_t mode = 0;
    MIDIParameter levels[kLevelCount] = {
        {"Even Harmonics", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of even harmonics"},
        {"Odd Harmonics", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of odd harmonics"},
        {"Other Partials", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of other partials that are not integer\nmultiple of the fundamental frequency"},
    };
};
