/*
 * Gives the module its catalogue identity and help text, saves and loads a preset record made of a
 * header alone, and hands mutation to the shared parameter helpers. Writing and reading use the
 * same tag, so a saved record is recognised when it is loaded.
 */
#include "engine/modules/Compressor.h"

#include "engine/modules/ModuleSupport.h"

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
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int Compressor::UnflattenPreset(PBuffer& buffer)
{
    // No setting follows the header, so the helper's result is the outcome of the whole load.
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

bool Compressor::Generate()
{
    return true;
}

void Compressor::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void Compressor::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
