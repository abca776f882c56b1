#pragma once

#include "engine/modules/modulators/TremoloVibrato.h"

#include <cstdint>

// Modifier module "Tremolo" (class 6): every partial's amplitude oscillates
// with an LFO of its own, at the rate and depth that curves over frequency
// give it (see TremoloVibrato). Next amplitude x (1 + depth x LFO).
//
// Threads: as PartialProcessor (under the mutex of its sound).
class Tremolo : public TremoloVibrato
{
public:
    static constexpr std::uint32_t kPresetTag = 0x5472656D; // 'Trem'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;
    // The constant depth curve Reset gives: +-20 % of the amplitude.
    static constexpr float kResetDepth = 0.2f;

    Tremolo();
    ~Tremolo() override;

protected:
    void Modulate(Partials& set, FreqEnvelope const& depth, FreqEnvelope const& rate, int slot,
                  float length) override;
};
