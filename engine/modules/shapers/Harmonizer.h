#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/ApplicationKit/TData.h"

#include <cstdint>

// Modifier module "Harmonizer" (class 28): pulls the frequencies of the
// partials passing through it toward the nearest whole harmonic, or, by the
// snap setting, toward the nearest half or quarter harmonic, by Amount
// (0 % leaves them, 100 % puts them on it).
//
// Threads: as PartialProcessor (under the mutex of its sound).
class Harmonizer : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x48726D6E; // 'Hrmn'
    static constexpr std::uint32_t kPresetVersion = 2;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 2;

    // The snap choices: whole, half and quarter harmonics.
    static constexpr int kSnapWhole = 1;
    static constexpr int kSnapHalf = 2;
    static constexpr int kSnapQuarter = 4;

    Harmonizer();
    ~Harmonizer() override;

    // Tag, version 2, the amount's 'MPar' record, then the snap as a 'Data'
    // record.
    void FlattenPreset(PBuffer& buffer) const override;
    // Reads versions 1 and 2; a version-1 record sets the snap to whole
    // harmonics. -1 for another tag or version, a record cut short, a
    // refused parameter record, or a snap that is not a 32-bit 'Data'
    // record of 1, 2 or 4; the module is then unchanged and the position
    // back where the record starts.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Pulls the next frequencies of every set of the input list by the
    // amount for the voice's note (its note-off note without one, else note
    // 0), updates their phase increments at the sound's sampling rate and
    // passes the list on; an amount of 0 or a snap other than 1, 2 or 4
    // changes nothing. Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Amount 50 %, whole harmonics; controller assignments stay.
    void Reset() override;
    // Amount drawn from 0 to 100 %; the snap stays. True.
    bool Generate() override;
    // Option 1 moves the amount; the snap is not mutated.
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Amount, enabled; the caller owns it.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    static bool IsSnap(std::int32_t value)
    {
        return value == kSnapWhole || value == kSnapHalf || value == kSnapQuarter;
    }

    MIDIParameter harmonization{"Amount", "%.1f", "%",   0.0f, 100.0f,
                                0.1f,     1.0f,   50.0f, this, "Amount of harmonization (0%-100%)"};
    TData<int> snap{kSnapWhole,
                    "Select if partial frequencies should approach whole harmonics, or between "
                    "harmonics\n• Half Harmonics: 0.5x, 1x, 1.5x, 2x, 2.5x...\n• Quarter "
                    "Harmonics: 0.25x, 0.5x, 0.75x, 1x, 1.25x, 1.5x, 1.75x, 2x...\n",
                    {{kSnapWhole, "Whole Harmonics"},
                     {kSnapHalf, "Half Harmonics"},
                     {kSnapQuarter, "Quarter Harmonics"}}};
};
