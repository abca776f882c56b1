/*
 * Pulls partial frequencies toward a grid of whole, half or quarter harmonics. The strength is a
 * modulatable parameter read for the voice's note, while the grid is a plain setting that no note
 * affects. Rendering changes the frequencies first and then derives the phase increments from
 * them. In a preset the grid follows the parameter record, so loading goes through the trailer
 * hook of the shared record reader.
 */
#include "engine/modules/shapers/Harmonizer.h"

#include "engine/modules/filters/FilterSupport.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/modules/shapers/PartialShaperSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/partials/Partials.h"
#include "framework/ApplicationKit/DataItem.h"
#include "framework/UtilityKit/PBuffer.h"

Harmonizer::Harmonizer()
{
    kind = kKindModifier;
    processor_class = kClassHarmonizer;
    flags = 0x167;
    help_text = "Move partials to nearest harmonics (whole number multiple of fundamental "
                "frequency).\nThere is an option to use half (e.g. 1.5x, 2.5x...) or quarter "
                "harmonics (1.25x, 1.5x, 1.75x...)";
    Reset();
}

Harmonizer::~Harmonizer() = default;

void Harmonizer::FlattenPreset(PBuffer& buffer) const
{
    FlattenModuleRecord(buffer, kPresetTag, kPresetVersion, {}, {&harmonization});
    // The snap must come after the parameter record, since the trailer in UnflattenPreset looks
    // for it there.
    buffer += DataItem(static_cast<int>(snap.Value()));
}

int Harmonizer::UnflattenPreset(PBuffer& buffer)
{
    int snapRead = kSnapWhole; // what a version-1 record means
    ShaperRecordLayout layout(kPresetTag, kOldestPresetVersion, kNewestPresetVersion);
    // The trailer writes to a local variable, not to the member, because the reader can still
    // refuse the record after this has run.
    layout.trailer = [&snapRead](PBuffer& in, std::uint32_t version) {
        // A version 1 record ends with its parameter, so nothing is read and snapRead keeps the
        // whole-harmonic default.
        if (version < 2)
            return true;
        DataItem item;
        if (item.Unflatten(in) != 0 || item.BaseType() != DataItem::kDataInt32)
            return false;
        snapRead = item.GetInt32();
        return IsSnap(snapRead);
    };
    MIDIParameter* const stored[] = {&harmonization};
    if (ReadShaperRecord(buffer, layout, nullptr, stored, 1) != 0)
        return -1;
    // Reached once the whole record has been taken, so a refused one leaves the old snap in place.
    snap.SetInt32(snapRead);
    return 0;
}

void Harmonizer::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                                PartialList** out)
{
    ApplyToSets(in, [this, voice] {
        const std::uint8_t note = ShaperNote(InstanceAt(voice), true);
        const float pull = harmonization.GetValue(note) / 100.0f;
        const int type = snap.Value();
        const float rate = SourcePitch::SamplingRate(GetSound());
        // New frequencies need new oscillator increments to play (as in
        // Inharmonicity).
        return [pull, type, rate](Partials& set) {
            // Leaving here also skips the increment update, so an untouched set keeps the
            // increments it came with.
            if (pull == 0.0f || !IsSnap(type))
                return;
            // At full pull a partial at 2.3 times the fundamental lands on 2 with type 1, on 2.5
            // with type 2 and on 2.25 with type 4.
            set.Harmonize(pull, type);
            set.UpdateDeltaPhases_Next(rate);
        };
    });
    PassOn(in, out);
}

void Harmonizer::Reset()
{
    harmonization.RestoreDefaultValue();
    snap.SetInt32(kSnapWhole);
}

bool Harmonizer::Generate()
{
    DrawParameter(harmonization, 0.0f, 100.0f);
    return true;
}

void Harmonizer::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateEffectiveOptions(options, amount, [this](std::int32_t number, float usable) {
        (void)MutateNumberedParameter(*this, number, usable);
    });
}

void Harmonizer::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendMutateOption(options, harmonization.Name(), 1, 1);
}
