/*
 * Sets up a source module and forwards its preset, voice and mutation work to shared helpers. The
 * constructor fills in the catalogue fields, saving and loading exchange a header with no settings
 * behind it, and the voice array is resized in step with the base class. GetMutateOptions appends
 * the kind of option list that Mutate takes.
 */
#include "engine/modules/SourcePartials.h"

#include "engine/modules/ModuleSupport.h"

SourcePartials::SourcePartials()
{
    kind = kKindSource;
    processor_class = kClassSourcePartials;
    help_text = "This is a full-fledged partial editor.\nYou rarely need to edit partials as you "
                "can use the simpler [b]Waveforms[/b]\nas a signal source.\nOn the other hand you "
                "can import a wavetable (whole or single frame)\nor import partials from CSV "
                "files, or just use standard waveforms.\nYou can drop a wavetable file directly on "
                "the editor or on the workspace!";
    // Called once the fields above are set. Inside a constructor this call cannot reach an
    // override in a class derived from this one.
    Reset();
}

SourcePartials::~SourcePartials() = default;

void SourcePartials::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int SourcePartials::UnflattenPreset(PBuffer& buffer)
{
    // Versions 1 and 2 are both accepted, while FlattenPreset writes 2.
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

void SourcePartials::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(source_partial_instances, count);
    // A negative count is recorded as 0.
    source_partial_instance_count = count < 0 ? 0 : count;
}

SourcePartials::SourcePartialInstance* SourcePartials::SourcePartialInstanceAt(int voice)
{
    return ClampedInstance(source_partial_instances, voice);
}

SourcePartials::SourcePartialInstance const*
SourcePartials::SourcePartialInstanceAt(int voice) const
{
    return ClampedInstance(source_partial_instances, voice);
}

void SourcePartials::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void SourcePartials::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
