#pragma once

// A sound that uses every module of the catalogue at once, each module at
// its reset settings; the Natural Envelope gets two seconds of a falling
// level (reset leaves it empty, which would end every voice at once). Two
// forms:
// - kSourcesApart: each source in a queue of its own, every modifier behind
//   the Waveforms source of the first queue (only that chain is heard);
// - kSourcesIntoAdder: the six sources joined by an adder, the 27
//   modifiers in one chain behind it (everything is heard).

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"

#include <vector>

namespace test_support
{

enum class EveryModuleForm { kSourcesApart, kSourcesIntoAdder };

// Builds it as the manager's only sound; the number of modules placed (the
// adder not counted), or -1 when the graph refused one. The modifiers, in
// chain order, go to `modifiers` when given.
inline int BuildEveryModuleSound(SoundManager& manager,
                                 EveryModuleForm form = EveryModuleForm::kSourcesApart,
                                 std::vector<PartialProcessor*>* modifiers = nullptr)
{
    Sound* sound = manager.CreatePresetWithAPartialSource();
    ProcessorQueue* first = sound != nullptr ? sound->queues.ItemAt(0) : nullptr;
    PartialProcessor* waveforms = first != nullptr ? first->FirstProcessor() : nullptr;
    if (waveforms == nullptr)
        return -1;
    PartialProcessor* adder = nullptr;
    if (form == EveryModuleForm::kSourcesIntoAdder) {
        adder = CreateProcessorForClass(kClassAdder);
        auto* adderQueue = new ProcessorQueue();
        adderQueue->AddProcessor(adder, nullptr);
        sound->AddProcessorQueue(adderQueue);
        if (!sound->ConnectProcessors(adder, waveforms))
            return -1;
    }
    int placed = 1;
    PartialProcessor* last = adder != nullptr ? adder : waveforms;
    for (int number = 1; number <= kClassLast; number++) {
        const auto id = static_cast<ProcessorClass>(number);
        if (id == kClassAdder || id == kClassSplitter || id == kClassSimpleWaveforms)
            continue;
        PartialProcessor* module = CreateProcessorForClass(id);
        if (module == nullptr)
            continue;
        module->Reset();
        if (auto* envelope = dynamic_cast<InstrumentEnvelope*>(module)) {
            for (int i = 0; i < 200; i++)
                envelope->envelope.AddItem(1.0f - 0.003f * static_cast<float>(i));
        }
        if (module->kind == PartialProcessor::kKindSource) {
            auto* queue = new ProcessorQueue();
            queue->AddProcessor(module, nullptr);
            sound->AddProcessorQueue(queue);
            if (adder != nullptr && !sound->ConnectProcessors(adder, module))
                return -1;
        } else {
            if (!sound->InsertProcessorAfter(module, last, nullptr))
                return -1;
            if (modifiers != nullptr)
                modifiers->push_back(module);
            last = module;
        }
        placed++;
    }
    return placed;
}

} // namespace test_support
