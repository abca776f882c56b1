/*
 * Turns the partials of a voice into difference and sum components: RenderPartials shifts the
 * input sets down in place and appends per-voice copies, shifted up, to an output list that
 * belongs to the voice. The copies live in ring_modulator_instances; SetMaximumInstanceCount,
 * PrepareCopies and PrepareForInput size them beforehand, so that rendering only has to refresh
 * them. freq_mapping decides both how the modulator value is applied and which range it has, so
 * Reset and UnflattenPreset update the range right after they set the mapping.
 */
#include "engine/modules/copies/RingModulator.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/filters/FilterSupport.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

RingModulator::RingModulator()
{
    kind = kKindModifier;
    processor_class = kClassRingModulator;
    flags = 0x147;
    help_text =
        "Ring modulation is the multiplication of two bipolar audio signals by each other.\nIn "
        "additive synthesis additional partials appear as the sum and difference of the\ncarrier "
        "and modulator frequencies. The original partials are not present in the \nresulting "
        "signal. The modulator is a simple sine wave with frequency control. \nFor 'key follow' "
        "you need to specify the modulator in harmonics.";
    Reset();
}

RingModulator::~RingModulator() = default;

void RingModulator::FlattenPreset(PBuffer& buffer) const
{
    PCheckedWriter out(buffer);
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    out.Put(static_cast<std::uint32_t>(freq_mapping));
    // The modulator writes its own record straight to the buffer, so its result is merged into the
    // writer for Finish to cover both.
    out.Merge(modulator.Flatten(buffer));
    // A record the buffer could not take whole is refused by its reader.
    (void)out.Finish();
}

int RingModulator::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;
    PCheckedReader in(buffer);
    std::uint32_t mapping = 0;
    // The mapping stays in an unsigned local until the parameter record has been accepted too; a
    // refusal at either step leaves freq_mapping as it was.
    in.Get(mapping);
    if (in.Failed() ||
        (mapping != std::uint32_t{kMappingHertz} && mapping != std::uint32_t{kMappingHarmonics}))
        return RefuseRecord(buffer, start);
    MIDIParameter* stored[] = {&modulator};
    if (UnflattenParametersOrKeep(buffer, stored, 1) != 0)
        return RefuseRecord(buffer, start);
    freq_mapping = static_cast<std::int32_t>(mapping);
    // The range still belongs to the mapping in force before loading, so it has to be replaced
    // here.
    UpdateMIDIParameterRangesForFreqMapping();
    return 0;
}

void RingModulator::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                                   PartialList** out)
{
    // Passing the input on first means that each early return below still hands the next module a
    // valid result.
    PassOn(in, out);
    RingModulatorInstance* record = RingModulatorInstanceAt(voice);
    if (in == nullptr || record == nullptr)
        return;
    const float f = modulator.GetValue(NoteOrZero(InstanceAt(voice)));
    // With a modulator of 0 the sum and the difference would both equal the original partial, so
    // copies would only double it.
    if (f == 0.0f)
        return;
    const bool harmonics = freq_mapping == kMappingHarmonics;
    // The copies follow the input sets in a list of the voice's own,
    // prepared for as many as can reach the module: appending to `in`
    // could outgrow the storage of a list another module owns.
    PartialList* list = record->copies.StartOutput(*in);
    if (list == nullptr)
        return;
    if (out != nullptr)
        *out = list;
    // The count comes from the input list, not from the list being appended to; k also selects the
    // voice's persistent copy for that position.
    const int positions = in->CountItems();
    for (int k = 0; k < positions; k++) {
        Partials* set = in->ItemAt(k);
        // The copy has to be refreshed before the set is shifted, since both start from the
        // original frequencies. In Hertz with f = 100, a partial at 440 Hz becomes 540 Hz in the
        // copy and 340 Hz in the set.
        Partials* copy = set != nullptr ? record->copies.Refresh(k, *set) : nullptr;
        // Without a copy the set is left unshifted, so that no difference appears without its sum.
        if (copy == nullptr)
            continue;
        if (harmonics) {
            copy->ApplyRingModulationPartials(f);
            set->ApplyRingModulationPartials(-f);
        } else {
            copy->ApplyRingModulation(f);
            set->ApplyRingModulation(-f);
        }
        const float rate = SamplingRateFor(*this, *set);
        // The frequencies have just moved, so the phase steps of both sets are derived again, with
        // one rate for the pair.
        set->UpdateDeltaPhases_Next(rate);
        copy->UpdateDeltaPhases_Next(rate);
        list->AddItem(copy);
    }
}

void RingModulator::SetMaximumInstanceCount(int count)
{
    // copy_room carries the room from the last preparation, so a changed polyphony gets copies of
    // the same size.
    PrepareCopyInstances(*this, ring_modulator_instances, ring_modulator_instance_count, copy_room,
                         count);
}

void RingModulator::PrepareCopies(int positions, int partials)
{
    PrepareCopyRecords(ring_modulator_instances, copy_room, positions, partials);
}

GraphCapacity RingModulator::OutputCapacity(GraphCapacity in) const
{
    // Three sets coming in can leave as six.
    return in.WithCopies(1);
}

std::size_t RingModulator::RoomBytesFor(GraphCapacity in, int voices) const
{
    return CopyRecordBytesFor(in, voices);
}

void RingModulator::PrepareForInput(GraphCapacity in)
{
    PartialProcessor::PrepareForInput(in);
    PrepareCopyRecordsFor(ring_modulator_instances, copy_room, in);
}

std::size_t RingModulator::CopyBytes() const
{
    return CopyRecordBytes(ring_modulator_instances);
}

void RingModulator::InitializeInstance(int voice)
{
    ClearCopyInstance(*this, RingModulatorInstanceAt(voice), voice);
}

void RingModulator::Reset()
{
    // The mapping comes first because the range update reads it; the default of 10 then lands in
    // the harmonics range of 0 to 20.
    freq_mapping = kMappingHarmonics;
    UpdateMIDIParameterRangesForFreqMapping();
    modulator.RestoreDefaultValue();
}

bool RingModulator::Generate()
{
    // The mapping is not drawn, so the same numbers mean Hertz or harmonics depending on what is
    // set.
    DrawParameter(modulator, 0.01f, 1.1f);
    return true;
}

void RingModulator::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void RingModulator::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}

void RingModulator::UpdateMIDIParameterRangesForFreqMapping()
{
    if (freq_mapping == kMappingHertz)
        modulator.SetRangeAndFormat(0.0f, 8000.0f, 0.1f, 1.0f, "%.Af", "");
    else
        modulator.SetRangeAndFormat(0.0f, 20.0f, 0.01f, 0.1f, "%.2f", "");
}

RingModulator::RingModulatorInstance* RingModulator::RingModulatorInstanceAt(int voice)
{
    return ClampedInstance(ring_modulator_instances, voice);
}

RingModulator::RingModulatorInstance const* RingModulator::RingModulatorInstanceAt(int voice) const
{
    return ClampedInstance(ring_modulator_instances, voice);
}
