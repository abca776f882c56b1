#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"

#include <cstdint>

// Modifier module "PWM" (class 9): gives the partials passing through it the
// spectral comb of a pulse wave of the duty cycle PWM Duty Cycle (1 % to
// 50 %, modulatable): every amplitude times |sin(pi f duty)| at the partial's
// harmonic number f, and for the stronger types further times sqrt(f)
// ("Strong") or f ("Aggressive"), which keeps the upper partials of a
// falling spectrum audible.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class PWM : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x50574D5F; // 'PWM_'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    // The PWM types, labelled "Normal", "Strong" and "Aggressive".
    static constexpr std::int32_t kTypeNormal = 0;
    static constexpr std::int32_t kTypeStrong = 1;
    static constexpr std::int32_t kTypeAggressive = 2;

    PWM();
    ~PWM() override;

    // Tag, version, the type (32 bits), then the duty cycle's 'MPar' record.
    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, a record cut short, a type outside
    // 0..2 or a refused parameter record; the module is then unchanged and
    // the position back where the record starts.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Shapes the next amplitudes of every set of the input list with the
    // duty cycle for the voice's note (note 0 without one) and passes the
    // list on; a type outside 0..2 changes nothing. Audio thread: allocates
    // nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Type "Strong", duty cycle 20 %; controller assignments stay.
    void Reset() override;
    // A random type and a duty cycle drawn uniformly from 1 % to 50 %. True.
    bool Generate() override;
    // Option 1 moves the duty cycle by up to +-0.5 x amount x 49 %, kept
    // within 1 % to 50 %; option 2, from an amount of 0.5, draws a new type.
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // The duty cycle and "PWM Type", both enabled; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    std::int32_t pwm_type = kTypeStrong;
    // Built from 50 down to 1: a controller at 0 gives 50 %, at full travel
    // 1 %. GetValue plays values within 1 to 50.
    MIDIParameter duty_cycle{
        "PWM Duty Cycle", "%.3f", "%",   50.0f, 1.0f,
        0.001f,           5.0f,   20.0f, this,  "PWM duty cycle from 1% to 50%"};
};
