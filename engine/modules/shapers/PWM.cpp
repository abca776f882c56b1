/*
 * Shapes partial amplitudes into the spectrum of a pulse wave with a variable duty cycle. The duty
 * cycle is a modulatable parameter whose bounds run downward, so Generate and Mutate set it
 * through SetWithinPlayedInterval. The type is a plain integer, stored ahead of the parameter in
 * presets and drawn by a helper shared by both random paths.
 */
#include "engine/modules/shapers/PWM.h"

#include "engine/modules/filters/FilterSupport.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/modules/shapers/PartialShaperSupport.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PRandom.h"
#include "framework/UtilityKit/PString.h"

#include <cmath>

namespace
{

// Percent limits for random draws; they match the bounds of duty_cycle in ascending order and must
// change along with them.
constexpr float kLowestDuty = 1.0f;
constexpr float kHighestDuty = 50.0f;

bool IsPWMType(std::int32_t type)
{
    return type >= PWM::kTypeNormal && type <= PWM::kTypeAggressive;
}

// Truncation picks the type, so a draw of 1.7 gives type 1.
std::int32_t DrawType()
{
    // The integer part of a value in [0, 3); a draw of exactly 3 counts as 2.
    const auto type = static_cast<std::int32_t>(GetRandomValueBetween(0.0f, 3.0f, nullptr));
    return type > PWM::kTypeAggressive ? PWM::kTypeAggressive : type;
}

} // namespace

PWM::PWM()
{
    kind = kKindModifier;
    processor_class = kClassPWM;
    flags = 0x147;
    help_text = "Pulse width modulation.";
    Reset();
}

PWM::~PWM() = default;

void PWM::FlattenPreset(PBuffer& buffer) const
{
    FlattenModuleRecord(buffer, kPresetTag, kPresetVersion, {static_cast<std::uint32_t>(pwm_type)},
                        {&duty_cycle});
}

int PWM::UnflattenPreset(PBuffer& buffer)
{
    MIDIParameter* const stored[] = {&duty_cycle};
    ShaperRecordLayout layout(kPresetTag, kOldestPresetVersion, kNewestPresetVersion);
    layout.accept = IsPWMType;
    return ReadShaperRecord(buffer, layout, &pwm_type, stored, 1);
}

void PWM::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                         PartialList** out)
{
    ApplyToSets(in, [this, voice] {
        // At 20 % the duty is 0.2, so harmonic 5 gets |sin(pi)| = 0 and vanishes, while harmonic 1
        // is scaled by |sin(0.2 pi)|, about 0.59, before any weighting by type.
        const float duty = duty_cycle.GetValue(ShaperNote(InstanceAt(voice), false)) / 100.0f;
        const std::int32_t type = pwm_type;
        return [duty, type](Partials& set) { set.ApplyPWMDuty(duty, type); };
    });
    PassOn(in, out);
}

void PWM::Reset()
{
    pwm_type = kTypeStrong;
    duty_cycle.RestoreDefaultValue();
}

bool PWM::Generate()
{
    pwm_type = DrawType();
    // Drawn over the interval the values play in: through
    // SetDefaultValueAndCheckRange every value would end at the maximum of
    // 1 %, since the range is built from 50 down to 1.
    SetWithinPlayedInterval(duty_cycle, GetRandomValueBetween(kLowestDuty, kHighestDuty, nullptr));
    return true;
}

void PWM::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateEffectiveOptions(options, amount, [this](std::int32_t number, float usable) {
        if (number == 1) {
            // Half the width of the window around the current value: a usable amount of 0.2 gives
            // 4.9, so 20 % moves to somewhere between 15.1 % and 24.9 %. Near an end the window
            // can reach outside the interval, and such draws land on the bound.
            const float half = 0.5f * usable * (kHighestDuty - kLowestDuty);
            const float value = duty_cycle.Value();
            SetWithinPlayedInterval(duty_cycle,
                                    GetRandomValueBetween(value - half, value + half, nullptr));
        } else if (number == 2 && usable >= kDiscreteMutationAmount) {
            // The type has no distance to move by, so it is redrawn outright and may come out the
            // same as before.
            pwm_type = DrawType();
        }
    });
}

void PWM::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendMutateOption(options, duty_cycle.Name(), 1, 1);
    // The type is not a MIDIParameter with a name of its own, hence the literal. The number 2 must
    // match the test in Mutate.
    AppendMutateOption(options, PString("PWM Type"), 2, 1);
}
