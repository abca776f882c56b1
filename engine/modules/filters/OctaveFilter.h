#pragma once

#include "engine/modules/filters/TimelineFilter.h"

#include <cstdint>

// Modifier module "Octave Filter" (class 11): one octave's curve of gain,
// x from 1 to 2, applied to every octave. Each partial's frequency is
// folded into that octave (harmonic numbers into 1..2, or Hertz into
// C4..C5) before the curve is read; the curves sit on a timeline as in
// Filter.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class OctaveFilter : public TimelineFilter
{
public:
    static constexpr std::uint32_t kPresetTag = 0x4F466C74; // 'OFlt'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    OctaveFilter();
    ~OctaveFilter() override;

protected:
    // Level 1 at x 1 and at x 2: every partial passes unchanged.
    void InitialCurve(MultiSegmentCurve& curve) const override;
    void ApplyCurve(Partials& set, FreqEnvelope const& curve) const override;
};
