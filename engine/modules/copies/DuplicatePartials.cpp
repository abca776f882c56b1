/*
 * Adds a transposed copy of the incoming partials, voice by voice, and stores, randomises and
 * sizes the settings behind that. RenderPartials lets the input list pass by default, then
 * replaces it with the voice's own list once there is a mix and room for the copies. The copies
 * live in per-voice records that the sizing methods prepare beforehand through the shared CopyRoom
 * helpers, so rendering only looks them up and refreshes them. Presets, Reset, Generate and Mutate
 * all work on the same three settings: mix, detune and multiplier.
 */
#include "engine/modules/copies/DuplicatePartials.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/filters/FilterSupport.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"
#include "framework/UtilityKit/PRandom.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{

// A multiplier from kDrawnMultipliers, by the integer part of a random
// value in [0, 6) (the rare draw of 6 counts as the last).
float DrawMultiplier()
{
    // The range is split into equal steps of one, so each choice is about equally likely: a draw
    // of 3.7 truncates to index 3, which is the multiplier 2.
    constexpr int kChoices = static_cast<int>(std::size(DuplicatePartials::kDrawnMultipliers));
    const int drawn = static_cast<int>(GetRandomValueBetween(0.0f, float(kChoices), nullptr));
    return DuplicatePartials::kDrawnMultipliers[std::clamp(drawn, 0, kChoices - 1)];
}

} // namespace

DuplicatePartials::DuplicatePartials()
{
    kind = kKindModifier;
    processor_class = kClassDuplicatePartials;
    flags = 0x147;
    help_text = "Multiply the duplicated partial frequencies and mix with the original "
                "partials.\nSome interesting frequency ratios are offered. With detune option.";
    // During construction this virtual call reaches this class's own Reset, not one of a class
    // derived from it.
    Reset();
}

DuplicatePartials::~DuplicatePartials() = default;

// The order written here is the order UnflattenPreset reads. "Detune" has to stay last, because a
// version 1 record ends after "Mix".
void DuplicatePartials::FlattenPreset(PBuffer& buffer) const
{
    PCheckedWriter out(buffer);
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    out.Put(std::uint32_t{0});
    out.Put(multiplier.Value());
    out.Merge(mix.Flatten(buffer));
    out.Merge(detune.Flatten(buffer));
    // A record the buffer could not take whole is refused by its reader.
    (void)out.Finish();
}

int DuplicatePartials::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    std::uint32_t version = 0;
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               &version) != 0)
        return -1;
    PCheckedReader in(buffer);
    std::uint32_t reserved = 0;
    float read = 0.0f;
    in.Get(reserved);
    in.Get(read);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well.
    if (in.Failed() || !(read >= kLowestMultiplier && read <= kHighestMultiplier))
        return RefuseRecord(buffer, start);
    // Anything from 0.333 up to just below 0.334 becomes exactly kOneThird, the value listed among
    // the multiplier's choices; 0.3333 times 1000 floors to 333, for example.
    if (std::floor(1000.0f * read) == 333.0f)
        read = kOneThird;
    MIDIParameter* stored[] = {&mix, &detune};
    // A version 1 record makes this read only the first entry, "Mix". The multiplier is assigned
    // after this call, so a refused parameter record leaves it as it was.
    if (UnflattenParametersOrKeep(buffer, stored, version >= 2 ? 2 : 1) != 0)
        return RefuseRecord(buffer, start);
    multiplier.SetFloat(read);
    return 0;
}

// Scales copy and input together by how far the mix is up. At 100 % both end at 0.5 of the input's
// level; at 50 % `kept` is 0.75, so the input stays at 0.75 and the copy gets 0.375. The input
// sets themselves are scaled in place, since the output list holds the same pointers.
void DuplicatePartials::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                                       PartialList** out)
{
    PassOn(in, out);
    DuplicatePartialsInstance* record = DuplicatePartialsInstanceAt(voice);
    if (in == nullptr || record == nullptr)
        return;
    const std::uint8_t note = NoteOrZero(InstanceAt(voice));
    const float g = mix.GetValue(note) / 100.0f;
    if (g == 0.0f)
        return;
    // Detune is a percentage on top of the ratio: a multiplier of 2 with a detune of 2 gives 2.04.
    const float factor = multiplier.Value() * (1.0f + detune.GetValue(note) / 100.0f);
    const float kept = 1.0f - 0.5f * g;
    // The copies follow the input sets in a list of the voice's own,
    // prepared for as many as can reach the module: appending to `in`
    // could outgrow the storage of a list another module owns.
    PartialList* list = record->copies.StartOutput(*in);
    if (list == nullptr)
        return;
    if (out != nullptr)
        *out = list;
    const int positions = in->CountItems();
    for (int k = 0; k < positions; k++) {
        Partials* set = in->ItemAt(k);
        Partials* copy = set != nullptr ? record->copies.Refresh(k, *set) : nullptr;
        if (copy == nullptr)
            continue;
        // The increments taken from the set belong to its own frequencies, so they are worked out
        // again after the bend.
        copy->ApplyPitchBend(factor);
        copy->UpdateDeltaPhases_Next(SamplingRateFor(*this, *copy));
        copy->MultiplyWithValue(g * kept);
        list->AddItem(copy);
        // The set is scaled only after its copy was refreshed from it; done earlier, `kept` would
        // count twice in the copy. A set that got no copy is skipped above and keeps its full
        // level.
        set->MultiplyWithValue(kept);
    }
}

void DuplicatePartials::SetMaximumInstanceCount(int count)
{
    // The room last stored in `copy_room` is applied again, so added voices get copies as large as
    // those of the others.
    PrepareCopyInstances(*this, duplicate_partials_instances, duplicate_partials_instance_count,
                         copy_room, count);
}

void DuplicatePartials::PrepareCopies(int positions, int partials)
{
    PrepareCopyRecords(duplicate_partials_instances, copy_room, positions, partials);
}

GraphCapacity DuplicatePartials::OutputCapacity(GraphCapacity in) const
{
    return in.WithCopies(1);
}

std::size_t DuplicatePartials::RoomBytesFor(GraphCapacity in, int voices) const
{
    return CopyRecordBytesFor(in, voices);
}

void DuplicatePartials::PrepareForInput(GraphCapacity in)
{
    // The base class takes the capacity first. An input without sets or partials then leaves the
    // current room as it is.
    PartialProcessor::PrepareForInput(in);
    PrepareCopyRecordsFor(duplicate_partials_instances, copy_room, in);
}

std::size_t DuplicatePartials::CopyBytes() const
{
    return CopyRecordBytes(duplicate_partials_instances);
}

void DuplicatePartials::InitializeInstance(int voice)
{
    // With no copy in use, the first slice of a new note makes full copies, so it starts from the
    // phases of its own input and not from those of the voice's previous note.
    ClearCopyInstance(*this, DuplicatePartialsInstanceAt(voice), voice);
}

void DuplicatePartials::Reset()
{
    mix.RestoreDefaultValue();
    detune.RestoreDefaultValue();
    multiplier.SetFloat(kDefaultMultiplier);
}

DuplicatePartials::DuplicatePartialsInstance*
DuplicatePartials::DuplicatePartialsInstanceAt(int voice)
{
    return ClampedInstance(duplicate_partials_instances, voice);
}

DuplicatePartials::DuplicatePartialsInstance const*
DuplicatePartials::DuplicatePartialsInstanceAt(int voice) const
{
    return ClampedInstance(duplicate_partials_instances, voice);
}

bool DuplicatePartials::Generate()
{
    DrawParameter(mix, 0.0f, 100.0f);
    DrawParameter(detune, -2.0f, 2.0f);
    multiplier.SetFloat(DrawMultiplier());
    return true;
}

void DuplicatePartials::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // The multiplier is a choice from a list and cannot be nudged, so it is drawn afresh, and only
    // when the usable amount reaches kDiscreteMutationAmount. The draw may land on the value
    // already set.
    MutateEffectiveOptions(options, amount, [this](std::int32_t number, float usable) {
        if (number == kMutateMix)
            MutateParameter(mix, usable);
        else if (number == kMutateDetune)
            MutateParameter(detune, usable);
        else if (number == kMutateMultiplier && usable >= kDiscreteMutationAmount)
            multiplier.SetFloat(DrawMultiplier());
    });
}

void DuplicatePartials::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendMutateOption(options, "Mix", kMutateMix, 1);
    AppendMutateOption(options, "Multiplier", kMutateMultiplier, 1);
    AppendMutateOption(options, "Detune", kMutateDetune, 1);
}
