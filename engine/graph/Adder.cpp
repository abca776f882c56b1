#include "engine/graph/Adder.h"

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
    count = count < 0 ? 0 : count;
    ResizeInstanceArray(adder_instances, count);
    adder_instance_count = count;
}

void Adder::InitializeInstance(int voice)
{
    if (AdderInstance* record = AdderInstanceAt(voice))
        record->inputs.MakeEmpty();
    PartialProcessor::InitializeInstance(voice);
}

void Adder::AddInput(int voice, PartialList* list)
{
    if (AdderInstance* record = AdderInstanceAt(voice))
        record->inputs.AddItem(list);
}

int Adder::CountInputs(int voice) const
{
    AdderInstance const* record = AdderInstanceAt(voice);
    return record != nullptr ? record->inputs.CountItems() : 0;
}
