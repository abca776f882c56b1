#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"

#include <cstdint>

// Modifier module "Octave Filter CC" (class 12): folds every partial's
// harmonic number into one octave (1 to 2, by powers of two) and multiplies
// its amplitude by the level of the group that position belongs to: the
// octaves (1), the fifths (3/2), the quarters (5/4, 7/4), the odd eighths
// (9/8 ... 15/8), or all others. Positions are compared exactly, so only
// partials right on those ratios belong to a named group. The levels are
// modulatable parameters read for each voice's note; the module has no
// per-voice state of its own.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class OctaveFilterCC : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x4F466C43; // 'OFlC'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    // The levels, in the order of the records and the mutate options.
    enum Level { kOctaves = 0, kFifths, kQuarters, kEighths, kOthers, kLevelCount };

    OctaveFilterCC();
    ~OctaveFilterCC() override;

    // Tag, version, the level count (u32) and the five 'MPar' records.
    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, a record cut short, a count other than
    // five or a refused level record; the module is then unchanged and the
    // position back at the record.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Multiplies every set of the input list by the levels read for the
    // voice's note and passes the list on. Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Every level's set value back to 1; assignments stay.
    void Reset() override;
    // Every level uniformly over 0..4.
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // One option per level; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    MIDIParameter levels[kLevelCount] = {
        {"Level 1x (Octave)", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of harmonics at octave distance: \n1, 2, 4, 8, 16, etc times the fundamental "
         "frequency"},
        {"Level 3/2x", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of harmonics half way between 1 and 2:\n3, 6, 12, 24, 48, etc times the "
         "fundamental frequency"},
        {"Level 5/4x, 7/4x", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of harmonics 5, 7, 10, 14, 20, 28, etc."},
        {"Level 9/8x, 11/8x...", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of harmonics 9, 11, 13, 15, 18, 22, etc"},
        {"All Other Levels", "%.3Lf", "", 0.0f, 4.0f, 0.001f, 0.01f, 1.0f, this,
         "Level of all other harmonics not belonging to previous groups"},
    };
};
