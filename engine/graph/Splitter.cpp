#include "engine/graph/Splitter.h"

#include "engine/graph/ProcessorQueue.h"

namespace
{

// A fresh set holding everything of `source`, phases as they are.
Partials* FullCopy(Partials const* source)
{
    Partials* copy = new Partials();
    if (source != nullptr)
        source->CopyTo(*copy, 0, 1.0f, false);
    return copy;
}

// Makes `copy` follow `list` set by set: the same number of sets, each taking
// the targets of its counterpart while keeping its own running state.
// Allocates only for sets `copy` has never held.
void Refresh(PartialList& copy, PartialList const* list)
{
    const int count = list != nullptr ? list->CountItems() : 0;
    // The copy list owns its sets: removal frees them.
    while (copy.CountItems() > count)
        copy.RemoveItem(copy.CountItems() - 1);
    for (int i = copy.CountItems(); i < count; i++)
        copy.AddItem(FullCopy(list->ItemAt(i)));
    for (int i = 0; i < count; i++) {
        Partials const* source = list->ItemAt(i);
        Partials* target = copy.ItemAt(i);
        if (source != nullptr && target != nullptr)
            source->CopyAllButPhaseAndAmplitudeAndFreqTo(*target);
    }
}

} // namespace

// --- SplitterInstance ----------------------------------------------------------

Splitter::SplitterInstance::~SplitterInstance()
{
    Clear();
}

Splitter::SplitterInstance::SplitterInstance(SplitterInstance&& other) noexcept : input(other.input)
{
    other.input = nullptr;
    copies.SwapLists(&other.copies);
    outputs.SwapLists(&other.outputs);
}

Splitter::SplitterInstance& Splitter::SplitterInstance::operator=(SplitterInstance&& other) noexcept
{
    if (this != &other) {
        Clear();
        input = other.input;
        other.input = nullptr;
        copies.SwapLists(&other.copies);
        outputs.SwapLists(&other.outputs);
    }
    return *this;
}

void Splitter::SplitterInstance::Clear()
{
    input = nullptr;
    // The outputs only name the copies' sets, so they go first.
    outputs.MakeEmpty();
    copies.MakeEmpty();
}

// --- Splitter ------------------------------------------------------------------

Splitter::Splitter()
{
    kind = kKindSplitter;
    processor_class = kClassSplitter;
}

Splitter::~Splitter() = default;

Splitter::SplitterInstance* Splitter::SplitterInstanceAt(int voice)
{
    // The array clamps the index itself; only an empty one has no record.
    return splitter_instances.IsEmpty() ? nullptr : &splitter_instances[voice];
}

void Splitter::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    count = count < 0 ? 0 : count;
    ResizeInstanceArray(splitter_instances, count);
    splitter_instance_count = count;
}

void Splitter::InitializeInstance(int voice)
{
    if (SplitterInstance* record = SplitterInstanceAt(voice))
        record->Clear();
    PartialProcessor::InitializeInstance(voice);
}

void Splitter::FanOut(int voice, PartialList* list)
{
    SplitterInstance* record = SplitterInstanceAt(voice);
    if (record == nullptr)
        return;
    const int branches = targets.CountItems();
    // At the end of its queue the first branch takes `list` itself; inside a
    // queue the queue goes on with it and every branch needs a copy.
    const bool endsQueue = queue == nullptr || queue->LastProcessor() == this;
    int needed = branches;
    if (endsQueue) {
        record->input = list;
        needed = branches > 0 ? branches - 1 : 0;
    } else {
        record->input = nullptr;
    }

    // Existing copies follow the list first, also in a slice that adds
    // branches, so that no branch receives last slice's targets. Surplus
    // copies are kept and refreshed: a branch may come back.
    for (int k = 0; k < record->copies.CountItems(); k++) {
        if (PartialList* copy = record->copies.ItemAt(k))
            Refresh(*copy, list);
    }
    while (record->copies.CountItems() < needed) {
        PartialList* copy = new PartialList();
        copy->SetOwning(true);
        const int count = list != nullptr ? list->CountItems() : 0;
        for (int i = 0; i < count; i++)
            copy->AddItem(FullCopy(list->ItemAt(i)));
        record->copies.AddItem(copy);
        record->outputs.AddItem(new PartialList());
    }

    // Output k names copy k's sets; emptying keeps the list's storage, so
    // this grows only when a copy holds more sets than ever before.
    const int pairs = record->copies.CountItems() < record->outputs.CountItems()
                          ? record->copies.CountItems()
                          : record->outputs.CountItems();
    for (int k = 0; k < pairs; k++) {
        PartialList* output = record->outputs.ItemAt(k);
        PartialList const* copy = record->copies.ItemAt(k);
        if (output == nullptr || copy == nullptr)
            continue;
        output->MakeEmpty();
        for (int i = 0; i < copy->CountItems(); i++)
            output->AddItem(copy->ItemAt(i));
    }
}
