#pragma once

// A sound that uses every module of the catalogue at once: each source in a
// queue of its own, every modifier behind the Waveforms source of the first
// queue, each module at its reset settings. The Natural Envelope gets two
// seconds of a falling level (reset leaves it empty, which would end every
// voice at once).

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"

namespace test_support
{

// Builds it as the manager's only sound; the number of modules placed, or
// -1 when the graph refused one.
inline int BuildEveryModuleSound(SoundManager& manager)
{
    Sound* sound = manager.CreatePresetWithAPartialSource();
    ProcessorQueue* first = sound != nullptr ? sound->queues.ItemAt(0) : nullptr;
    PartialProcessor* last = first != nullptr ? first->FirstProcessor() : nullptr;
    if (last == nullptr)
        return -1;
    int placed = 1;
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
        } else {
            if (!sound->InsertProcessorAfter(module, last, nullptr))
                return -1;
            last = module;
        }
        placed++;
    }
    return placed;
}

} // namespace test_support
