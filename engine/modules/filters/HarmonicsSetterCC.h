#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"

#include <cstdint>

// Modifier module "Harmonic Modifier" (class 13): gives harmonics 1 to 8,
// 12, 16, 24 and 32 a level each and every other partial (also every one
// above 32, and those off the harmonic numbers) one more. In "Change" mode
// the amplitudes are multiplied by their levels; in "Replace" mode the named
// harmonics take their levels as amplitudes and the others are multiplied
// by their level, and the set is normalised by the named levels' sum.
// Harmonic numbers are compared exactly. The levels are modulatable
// parameters read for each voice's note; the module has no per-voice state
// of its own.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class HarmonicsSetterCC : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x48617253; // 'HarS'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    // Levels 0 to 11 belong to harmonics 1 to 8, 12, 16, 24 and 32 in that
    // order; the last one to every other partial.
    static constexpr int kOthers = 12;
    static constexpr int kLevelCount = 13;

    HarmonicsSetterCC();
    ~HarmonicsSetterCC() override;

    // Tag, version, the mode (u32), the level count (u32) and the thirteen
    // 'MPar' records.
    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, a record cut short, a count other than
    // thirteen or a refused level record; the module is then unchanged and
    // the position back at the record. A stored mode above 0 is "Replace".
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Applies the levels read for the voice's note to every set of the input
    // list in the module's mode and passes the list on. In "Replace" mode the
    // normalisation never raises the set: named levels that add up to less
    // than 1 play as they are, since dividing by a sum near 0 would blow up
    // the partials the mode does not replace. Audio thread: allocates
    // nothing.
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
        {"Level 1x", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of the fundamental frequency"},
        {"Level 2x", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of the 2nd harmonics"},
        {"Level 3x", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of the 3rd harmonics"},
        {"Level 4x", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of the 4th harmonics"},
        {"Level 5x", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of the 5th harmonics"},
        {"Level 6x", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of the 6th harmonics"},
        {"Level 7x", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of the 7th harmonics"},
        {"Level 8x", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of the 8th harmonics"},
        {"Level 12x", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of the 12th harmonics"},
        {"Level 16x", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of the 16th harmonics"},
        {"Level 24x", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of the 24th harmonics"},
        {"Level 32x", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of the 32nd harmonics"},
        {"All Other Levels", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of all other harmonics, and partials that are not harmonics"},
    };
};
