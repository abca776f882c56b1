/*
 * Sets up a modifier module that keeps one array of voice phases and leaves preset headers,
 * resizing and mutation to shared helpers. The phase array is resized together with the base
 * class's instances, so a change to one must be matched in the other.
 */
#include "engine/modules/TremoloCC.h"

#include "engine/modules/ModuleSupport.h"

TremoloCC::TremoloCC()
{
    kind = kKindModifier;
    processor_class = kClassTremoloCC;
    flags = 0x147;
    help_text = "Tremolo effect controlled by MIDI CC or automation.\n\nNote: when the rate is "
                "0.0, you can use an automated parameter\nfor the tremolo LFO. In this case the "
                "'Trigger' setting\nis ignored, the automation trigger setting will be used.";
    Reset();
}

TremoloCC::~TremoloCC() = default;

void TremoloCC::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int TremoloCC::UnflattenPreset(PBuffer& buffer)
{
    // The result of the header check is passed on as it is, since no settings follow the header.
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void TremoloCC::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(voice_phases, count);
    voice_phase_count = count < 0 ? 0 : count;
}

bool TremoloCC::Generate()
{
    // Reports success without changing a parameter.
    return true;
}

void TremoloCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void TremoloCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
