/*
 * Collects the partial lists that several branches deliver for a voice in a slice and hands on one
 * list naming all their sets. AddInput gathers the lists, CountInputs tells how many have come,
 * and RenderPartials merges them, into the first list when it has room and otherwise into the
 * voice's own list. That own list is sized beforehand by PrepareForInput, so the merge into it
 * never grows it. The gathered lists have to be cleared through ResetBeforeRendering before the
 * next slice is collected.
 */
#include "engine/graph/Adder.h"

#include <algorithm>

namespace
{

// Bounds that keep a hostile call from asking for absurd lists; what a
// sound really takes is held to kMaxSoundRoomBytes first.
constexpr int kMostSets = 1 << 16;

// Items a list takes without growing.
int Room(PList const& list)
{
    // A list uses its inline slots until it has a heap block, so the larger of the two is what it
    // can hold without allocating.
    return std::max(list.HeapCapacity(), PList::kInlineSlots);
}

} // namespace

Adder::Adder()
{
    kind = kKindAdder;
    processor_class = kClassAdder;
}

Adder::~Adder() = default;

Adder::AdderInstance* Adder::AdderInstanceAt(int voice)
{
    // The array clamps the index itself; only an empty one has no record.
    return adder_instances.IsEmpty() ? nullptr : &adder_instances[voice];
}

Adder::AdderInstance const* Adder::AdderInstanceAt(int voice) const
{
    return const_cast<Adder*>(this)->AdderInstanceAt(voice);
}

void Adder::ResetBeforeRendering(int voice)
{
    // Lists left from the previous slice would otherwise be merged again and would raise the count
    // of inputs for this one.
    PartialProcessor::ResetBeforeRendering(voice);
    if (AdderInstance* record = AdderInstanceAt(voice))
        record->inputs.MakeEmpty();
}

void Adder::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList*, PartialList** out)
{
    if (out == nullptr)
        return;
    AdderInstance* record = AdderInstanceAt(voice);
    PartialList* merged = record != nullptr ? record->inputs.FirstItem() : nullptr;
    *out = merged;
    if (merged == nullptr)
        return;
    // Counts the sets of all lists up to the first null one; the number of lists counted also
    // bounds the copy below.
    int total = 0;
    int lists = 0;
    for (; lists < record->inputs.CountItems(); lists++) {
        PartialList const* input = record->inputs.ItemAt(lists);
        if (input == nullptr)
            break;
        total += input->CountItems();
    }
    // If the first list holds 8 sets with room for 8 and the second brings 3, the total of 11 does
    // not fit and the voice's own list is used. The first list is then left unchanged.
    if (total > Room(*merged) && record->merged) {
        PartialList& own = *record->merged;
        own.MakeEmpty();
        const int room = Room(own);
        for (int i = 0; i < lists; i++) {
            PartialList const* input = record->inputs.ItemAt(i);
            const int count = input != nullptr ? input->CountItems() : 0;
            for (int k = 0; k < count; k++) {
                // The room is a hard limit: with room for 16 and 18 sets arriving, the last 2 are
                // left out and counted in fSkipped.
                if (own.CountItems() < room)
                    own.AddItem(input->ItemAt(k));
                else
                    fSkipped++;
            }
        }
        *out = &own;
        return;
    }
    // Starts at 1, because the sets of the first list are already in place.
    for (int i = 1; i < record->inputs.CountItems(); i++) {
        PartialList const* input = record->inputs.ItemAt(i);
        if (input == nullptr)
            break;
        // Counted once: should a branch hand on the very list that arrived
        // first, the loop must not chase its own appends.
        const int count = input->CountItems();
        for (int k = 0; k < count; k++)
            merged->AddItem(input->ItemAt(k));
    }
}

void Adder::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    // A negative count is taken as 0, which leaves no records; the methods that look one up then
    // get null.
    count = count < 0 ? 0 : count;
    ResizeInstanceArray(adder_instances, count);
    adder_instance_count = count;
    // Fresh records get the room the last capacity pass asked for.
    PrepareForInput(fInputCapacity);
}

void Adder::PrepareForInput(GraphCapacity in)
{
    PartialProcessor::PrepareForInput(in);
    const int sets = std::clamp<int>(in.sets, 0, kMostSets);
    const int lists = std::clamp(sources.CountItems(), 0, kMostSets);
    for (AdderInstance& record : adder_instances) {
        // A record that was moved from has lost its list and gets a new one before its capacity is
        // read.
        if (!record.merged)
            record.merged = std::make_unique<PartialList>();
        // Lists are only ever enlarged here, and enlarging one empties it, so this must not run
        // while a slice is being collected or its result is still in use.
        if (record.merged->HeapCapacity() < sets)
            record.merged->MakeEmptyAndSetSize(sets);
        if (record.inputs.HeapCapacity() < lists)
            record.inputs.MakeEmptyAndSetSize(lists);
    }
}

std::size_t Adder::RoomBytesFor(GraphCapacity in, int voices) const
{
    // Counts one pointer for each set and each source, per voice. With 10 sets, 3 sources, 4
    // voices and 8-byte pointers that is 13 * 4 * 8 = 416 bytes.
    const std::size_t items = static_cast<std::size_t>(std::clamp<int>(in.sets, 0, kMostSets)) +
                              static_cast<std::size_t>(std::max(sources.CountItems(), 0));
    return static_cast<std::size_t>(std::max(voices, 0)) * items * sizeof(void*);
}

void Adder::InitializeInstance(int voice)
{
    if (AdderInstance* record = AdderInstanceAt(voice))
        record->inputs.MakeEmpty();
    PartialProcessor::InitializeInstance(voice);
}

void Adder::AddInput(int voice, PartialList* list)
{
    // A null list is stored as well, so CountInputs also counts a branch that delivered nothing.
    if (AdderInstance* record = AdderInstanceAt(voice))
        record->inputs.AddItem(list);
}

int Adder::CountInputs(int voice) const
{
    AdderInstance const* record = AdderInstanceAt(voice);
    return record != nullptr ? record->inputs.CountItems() : 0;
}
