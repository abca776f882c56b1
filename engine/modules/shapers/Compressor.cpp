/*
 * Narrows or widens the loudness spread of the partials in a voice by one percentage. While
 * rendering, the outer lambda reads the parameter for the voice's note, and the lambda it returns
 * carries just the resulting fraction to each set. Presets, random drawing and mutation all work
 * on that same parameter through the shared module helpers.
 */
#include "engine/modules/shapers/Compressor.h"

#include "engine/modules/filters/FilterSupport.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/modules/shapers/PartialShaperSupport.h"
#include "engine/partials/Partials.h"

Compressor::Compressor()
{
    kind = kKindModifier;
    processor_class = kClassCompressor;
    flags = 0x147;
    help_text =
        "Compressor changes the proportions between quiet and loud frequencies.\nFor values 0 to "
        "100% it amplifies quiet frequencies and attenuates loud frequencies.\nFor negative values "
        "it makes loud partials even louder, and attenuates quiet partials.";
    Reset();
}

Compressor::~Compressor() = default;

void Compressor::FlattenPreset(PBuffer& buffer) const
{
    FlattenModuleRecord(buffer, kPresetTag, kPresetVersion, {}, {&compression});
}

int Compressor::UnflattenPreset(PBuffer& buffer)
{
    MIDIParameter* const stored[] = {&compression};
    return ReadShaperRecord(
        buffer, ShaperRecordLayout(kPresetTag, kOldestPresetVersion, kNewestPresetVersion), nullptr,
        stored, 1);
}

void Compressor::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                                PartialList** out)
{
    ApplyToSets(in, [this, voice] {
        // Percent becomes a signed fraction: 20 % gives 0.2 and -100 % gives -1, the sign choosing
        // between narrowing and widening.
        const float c = compression.GetValue(ShaperNote(InstanceAt(voice), true)) / 100.0f;
        return [c](Partials& set) { set.CompressPartials(c); };
    });
    PassOn(in, out);
}

void Compressor::Reset()
{
    compression.RestoreDefaultValue();
}

bool Compressor::Generate()
{
    // These bounds repeat the parameter's declared range, so a change there must be made here too.
    DrawParameter(compression, -100.0f, 100.0f);
    return true;
}

void Compressor::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateEffectiveOptions(options, amount, [this](std::int32_t number, float usable) {
        (void)MutateNumberedParameter(*this, number, usable);
    });
}

void Compressor::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    // Mutate gets this number back and passes it to MutateNumberedParameter, so 1 must keep
    // meaning the compression.
    AppendMutateOption(options, compression.Name(), 1, 1);
}
