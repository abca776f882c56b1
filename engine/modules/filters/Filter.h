#pragma once

#include "engine/modules/filters/TimelineFilter.h"

#include <cstdint>

// Modifier module "Filter" (class 5): a filter of any shape, drawn as
// curves of gain over frequency (in Hertz or harmonic numbers) on a
// timeline that a controller, an automation or passing time moves through.
// Each partial's amplitude is multiplied by the curve at its frequency.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class Filter : public TimelineFilter
{
public:
    static constexpr std::uint32_t kPresetTag = 0x46696C74; // 'Filt'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;
    static constexpr std::int32_t kDefaultHarmonicRange = 200;

    Filter();
    ~Filter() override;

    // The highest harmonic the panel's harmonic view spans; kept in the
    // record, not used by the sound. A record holding 0 or less gives the
    // default.
    std::int32_t harmonic_range = kDefaultHarmonicRange;

protected:
    // One point at x 0, level 1: every partial passes unchanged.
    void InitialCurve(MultiSegmentCurve& curve) const override;
    void ApplyCurve(Partials& set, FreqEnvelope const& curve) const override;
    std::uint32_t ThirdField() const override;
    void TakeThirdField(std::int32_t value) override;
};
