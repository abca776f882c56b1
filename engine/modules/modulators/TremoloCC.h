#pragma once

#include "engine/modules/modulators/TremoloVibrato.h"

#include <cstdint>

// Modifier module "Tremolo CC" (class 17): one LFO per voice (or one for
// the module) multiplies every amplitude of the voice by 1 + depth x LFO;
// rate and depth are parameters for controllers, macros and automations
// (see TremoloVibratoCC).
//
// Threads: as PartialProcessor (under the mutex of its sound).
class TremoloCC : public TremoloVibratoCC
{
public:
    static constexpr std::uint32_t kPresetTag = 0x54726D43; // 'TrmC'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    TremoloCC();
    ~TremoloCC() override;

    // Any shape, rate 0.1..5 Hz, depth 1..30 %.
    bool Generate() override;

protected:
    void ApplyFactor(Partials& set, float factor) override;
};
