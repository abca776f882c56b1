#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"

#include <cstdint>

// Modifier module "Compressor" (class 31): narrows (Compression above 0)
// or widens (below 0) the spread between the quiet and the loud partials
// passing through it, keeping the sum of their amplitudes; at 100 % every
// partial of a set takes the set's mean amplitude.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class Compressor : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x436D7072; // 'Cmpr'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 2;

    Compressor();
    ~Compressor() override;

    // Tag, version 1, then the compression's 'MPar' record.
    void FlattenPreset(PBuffer& buffer) const override;
    // Reads versions 1 and 2, which hold the same fields. -1 for another tag
    // or version, a record cut short or a refused parameter record; the
    // module is then unchanged and the position back where the record
    // starts.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Compresses the next amplitudes of every set of the input list by the
    // compression for the voice's note (its note-off note without one, else
    // note 0) and passes the list on. Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Compression 20 %; controller assignments stay.
    void Reset() override;
    // Compression drawn from -100 to 100 %. True.
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Compression, enabled; the caller owns it.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    MIDIParameter compression{
        "Compression",
        "%.1f",
        "%",
        -100.0f,
        100.0f,
        0.1f,
        1.0f,
        20.0f,
        this,
        "Values 0% to 100% amplify quiet frequencies and attenuate loud frequencies.\nNegative "
        "values make loud partials even louder, and attenuate quiet partials."};
};
