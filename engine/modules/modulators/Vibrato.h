#pragma once

#include "engine/modules/modulators/TremoloVibrato.h"

#include <cstdint>

// Modifier module "Vibrato" (class 7): every partial's frequency oscillates
// with an LFO of its own, at the rate and depth that curves over frequency
// give it (see TremoloVibrato). Next frequency x (1 + depth x LFO); the
// next phase increments follow at once.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class Vibrato : public TremoloVibrato
{
public:
    static constexpr std::uint32_t kPresetTag = 0x56696272; // 'Vibr'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;
    // The constant depth curve Reset gives: +-1 % of the frequency.
    static constexpr float kResetDepth = 0.01f;

    Vibrato();
    ~Vibrato() override;

protected:
    void Modulate(Partials& set, FreqEnvelope const& depth, FreqEnvelope const& rate, int slot,
                  float length) override;
};
