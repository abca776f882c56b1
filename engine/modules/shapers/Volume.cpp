/*
 * Scales every partial of the incoming list in place by one decibel gain and hands the same list
 * on, so no copy is made. The gain is read once per render call and applied to the whole list. The
 * preset record holds the header, stored_value and the gain parameter, and reading must follow
 * that order.
 */
#include "engine/modules/shapers/Volume.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/partials/Conversions.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

Volume::Volume()
{
    kind = kKindModifier;
    processor_class = kClassVolume;
    flags = 0x147;
    help_text =
        "Amplify or attenuate incoming partials. Use this module for\nadjusting the partials "
        "volumes in a branch of the processing network.\nFor global adjustments, the "
        "preset volume is to be used in the top bar.";
    Reset();
}

Volume::~Volume() = default;

void Volume::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    buffer += stored_value;
    (void)gain.Flatten(buffer);
}

int Volume::UnflattenPreset(PBuffer& buffer)
{
    // Kept so that a record that ends before the integer puts the buffer back where it was.
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;
    PCheckedReader in(buffer);
    std::int32_t value = 0;
    if (!in.Get(value)) {
        buffer.SetPosition(start);
        return -1;
    }
    // Assigned before the gain is read, so a refused gain record still leaves the new stored_value
    // in place.
    stored_value = value;
    return gain.Unflatten(buffer) == 0 ? 0 : -1;
}

void Volume::RenderPartials(int, std::uint64_t, std::uint64_t, PartialList* in, PartialList** out)
{
    // The gain does not depend on a voice's note: controllers and
    // automations move it for all voices alike.
    const float gainDb = gain.GetValue(MIDIParameter::kNoNote);
    // A gain of 0 dB is a factor of 1, so the multiplication is skipped.
    if (gainDb != 0.0f && in != nullptr) {
        const float factor = dBToGain(gainDb, kFloorDb);
        for (Partials* set : *in) {
            if (set != nullptr)
                set->MultiplyWithValue(factor);
        }
    }
    if (out != nullptr)
        *out = in;
}

void Volume::Reset()
{
    // stored_value keeps what the last record gave it.
    gain.RestoreDefaultValue();
}

bool Volume::Generate()
{
    DrawParameter(gain, 0.5f, 1.1f);
    return true;
}

void Volume::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Option 1 is the gain; the span is the width of its range (96 dB).
    MutateParametersByOptionNumber(*this, options, amount);
}

void Volume::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendMutateOption(options, gain.Name(), 1, 0);
}
