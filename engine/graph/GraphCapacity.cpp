/*
 * Works out how many partials and sets can arrive at a point of the graph, so that room can be
 * made off the audio thread. SourceOutputCapacity gives the starting value for a source, and
 * Joined, Either and WithCopies combine such values where branches meet, exclude each other or are
 * multiplied. ExtraDataSlotsOf tells how many extra values a partial needs for a given module.
 */
#include "engine/graph/GraphCapacity.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/sources/FrequencyModulator.h"
#include "engine/modules/sources/Noise.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/modules/sources/WaveformsWithTimeline.h"

#include <algorithm>
#include <cstdint>

namespace
{

// Adds in 64 bits, so two 32-bit counts cannot overflow, then holds the sum between 0 and the
// limit.
std::int32_t HeldSum(std::int64_t a, std::int64_t b, std::int32_t most)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(a + b, 0, most));
}

} // namespace

GraphCapacity GraphCapacity::Joined(GraphCapacity other) const
{
    // Sets add up but are not fused, so the largest set decides the partials: {64, 2} joined with
    // {32, 3} gives {64, 5}.
    return {std::max(partials, other.partials), HeldSum(sets, other.sets, kMostSets)};
}

GraphCapacity GraphCapacity::Either(GraphCapacity other) const
{
    // Only one of the two arrives, so the same pair gives {64, 3}.
    return {std::max(partials, other.partials), std::max(sets, other.sets)};
}

GraphCapacity GraphCapacity::WithCopies(std::int32_t copies) const
{
    // The original counts along with its copies: 2 sets with 3 copies make 8.
    const std::int64_t total = std::int64_t{sets} * (std::int64_t{copies} + 1);
    return {partials, HeldSum(total, 0, kMostSets)};
}

GraphCapacity SourceOutputCapacity(PartialProcessor const& source)
{
    // Every source hands on one set per voice, never larger than the room
    // it prepared off the audio thread.
    std::int32_t partials = -1;
    // The class code picks the cast, and the cast checks it: on a mismatch partials stays at -1
    // and the source counts as unknown.
    switch (source.processor_class) {
    case kClassSimpleWaveforms:
        if (auto const* m = dynamic_cast<SimpleWaveforms const*>(&source))
            partials = m->PreparedHarmonicCount();
        break;
    case kClassNoise:
        if (auto const* m = dynamic_cast<Noise const*>(&source))
            partials = Noise::RoomForCount(m->PreparedPartials());
        break;
    case kClassNoisePartials:
        if (auto const* m = dynamic_cast<NoisePartials const*>(&source))
            partials = m->PreparedVoicePartials();
        break;
    case kClassSourcePartials:
        if (auto const* m = dynamic_cast<SourcePartials const*>(&source))
            partials = m->PreparedVoicePartials();
        break;
    case kClassWaveformsWithTimeline:
        if (auto const* m = dynamic_cast<WaveformsWithTimeline const*>(&source))
            partials = m->PreparedVoicePartials();
        break;
    case kClassFrequencyModulator:
        partials = FrequencyModulator::kMaxSpectrumPartials;
        break;
    default:
        break;
    }
    // Only -1 means unknown. A source that prepared room for 0 partials still hands on one set.
    if (partials < 0)
        return {};
    return {std::clamp(partials, 0, GraphCapacity::kMostPartials), 1};
}

int ExtraDataSlotsOf(PartialProcessor const& module)
{
    switch (module.processor_class) {
    case kClassTremolo:
    case kClassVibrato:
        return 1; // an LFO phase a partial
    case kClassDecay:
    case kClassRandomDecay:
    case kClassIrregulator:
        return 2; // a gain and its factor; two LFO phases
    default:
        return 0;
    }
}
