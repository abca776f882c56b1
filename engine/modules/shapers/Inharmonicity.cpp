/*
 * Stretches partial frequencies the way a stiff string does, using a single coefficient per voice.
 * The coefficient comes either from the amount parameter or, with the piano flag set, from the
 * pitch of the note. RenderPartials works it out through Coefficient, bends the frequencies of
 * each set and then refreshes their phase increments. The flag is stored in presets as the one
 * word ahead of the parameter record.
 */
#include "engine/modules/shapers/Inharmonicity.h"

#include "engine/modules/filters/FilterSupport.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/modules/shapers/PartialShaperSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/partials/Conversions.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PRandom.h"

#include <cmath>

namespace
{

// Acceptance test for the stored piano flag, called by ReadShaperRecord before anything is
// assigned.
bool IsFlag(std::int32_t value)
{
    return value == 0 || value == 1;
}

} // namespace

Inharmonicity::Inharmonicity()
{
    kind = kKindModifier;
    processor_class = kClassInharmonicity;
    flags = 0x147;
    help_text =
        "Inharmonicity is the degree to which the frequencies of partials (overtones)\ndepart from "
        "whole multiples of the fundamental frequency.\nInharmonicity is present in sounds "
        "produced by string instruments, such as\nthe piano or the guitar and can be precisely "
        "simulated in additive synthesis.";
    Reset();
}

Inharmonicity::~Inharmonicity() = default;

void Inharmonicity::FlattenPreset(PBuffer& buffer) const
{
    FlattenModuleRecord(buffer, kPresetTag, kPresetVersion, {static_cast<std::uint32_t>(piano)},
                        {&inharmonicity_amount});
}

int Inharmonicity::UnflattenPreset(PBuffer& buffer)
{
    MIDIParameter* const stored[] = {&inharmonicity_amount};
    ShaperRecordLayout layout(kPresetTag, kOldestPresetVersion, kNewestPresetVersion);
    layout.accept = IsFlag;
    return ReadShaperRecord(buffer, layout, &piano, stored, 1);
}

// An amount of 3 gives 10^-4, which moves harmonic 10 to 10 x sqrt(1.01), about 10.05. In piano
// mode a note of 440 Hz gives e^(15.46 - 24.6), about 1.07 x 10^-4, so the two modes nearly agree
// there.
float Inharmonicity::Coefficient(float amountValue, bool forPiano, std::uint8_t note)
{
    if (forPiano) {
        const double hz = PitchToLinearFrequency(static_cast<float>(note));
        return static_cast<float>(std::exp(2.54 * std::log(hz) - 24.6));
    }
    return static_cast<float>(std::pow(10.0, static_cast<double>(amountValue) - 7.0));
}

void Inharmonicity::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                                   PartialList** out)
{
    ApplyToSets(in, [this, voice] {
        // A voice without a note uses note 0 even if it has a note-off note, and in piano mode the
        // coefficient then follows the pitch of note 0.
        const std::uint8_t note = ShaperNote(InstanceAt(voice), false);
        // The piano's coefficient does not read the amount.
        const bool pianoMode = piano != 0;
        const float b =
            Coefficient(pianoMode ? 0.0f : inharmonicity_amount.GetValue(note), pianoMode, note);
        const float rate = SourcePitch::SamplingRate(GetSound());
        return [b, rate](Partials& set) {
            // There is no early exit for a neutral setting: even an amount of 0 gives a
            // coefficient of 10^-7, not zero.
            set.ApplyInharmonicity(b);
            set.UpdateDeltaPhases_Next(rate);
        };
    });
    PassOn(in, out);
}

void Inharmonicity::Reset()
{
    piano = 0;
    inharmonicity_amount.RestoreDefaultValue();
}

bool Inharmonicity::Generate()
{
    piano = rndflt() >= 0.5f ? 1 : 0;
    // The amount is drawn even when the piano flag came out as 1; it then has no effect until the
    // flag is cleared.
    DrawParameter(inharmonicity_amount, 0.0f, 4.0f);
    return true;
}

void Inharmonicity::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateEffectiveOptions(options, amount, [this](std::int32_t number, float usable) {
        (void)MutateNumberedParameter(*this, number, usable);
    });
}

void Inharmonicity::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendMutateOption(options, inharmonicity_amount.Name(), 1, 1);
}
