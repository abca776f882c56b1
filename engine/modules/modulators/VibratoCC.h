#pragma once

#include "engine/modules/modulators/TremoloVibrato.h"

#include <cstdint>

// Modifier module "Vibrato CC" (class 18): one LFO per voice (or one for
// the module) multiplies every frequency of the voice by 1 + depth x LFO;
// rate and depth are parameters for controllers, macros and automations
// (see TremoloVibratoCC).
//
// Threads: as PartialProcessor (under the mutex of its sound).
class VibratoCC : public TremoloVibratoCC
{
public:
    static constexpr std::uint32_t kPresetTag = 0x56696243; // 'VibC'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    VibratoCC();
    ~VibratoCC() override;

    // Sine, rate 0..5 Hz, depth 0..2 %.
    bool Generate() override;

protected:
    void ApplyFactor(Partials& set, float factor) override;
};
