#include "engine/graph/ProcessorQueue.h"

#include "engine/graph/PartialProcessor.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <cstdint>

namespace
{

// Tag, version, id and module count.
constexpr int kHeaderBytes = 16;
// A class number and the fixed part of a processor record: no module of a
// record takes fewer bytes, which bounds the count before anything is built.
constexpr int kModuleMinimumBytes = 4 + PartialProcessor::kRecordFixedBytes;

} // namespace

ProcessorQueue::~ProcessorQueue()
{
    for (int i = 0; i < processors.CountItems(); i++) {
        PartialProcessor* processor = processors.ItemAt(i);
        if (processor == nullptr)
            continue;
        // A module still referenced elsewhere must not keep pointing at a
        // queue that is gone.
        processor->queue = nullptr;
        processor->Release();
    }
    processors.MakeEmpty();
}

void ProcessorQueue::AddProcessor(PartialProcessor* processor, PartialProcessor* after)
{
    if (processor == nullptr)
        return;
    processor->queue = this;
    const int index = after != nullptr ? processors.IndexOf(after) : -1;
    if (index >= 0)
        processors.AddItem(processor, index + 1);
    else
        processors.AddItem(processor);
    processor->AddedToQueue();
}

void ProcessorQueue::AddProcessorAsFirst(PartialProcessor* processor)
{
    if (processor == nullptr)
        return;
    processor->queue = this;
    processors.AddItem(processor, 0);
}

void ProcessorQueue::RemoveProcessor(PartialProcessor* processor)
{
    const int index = processor != nullptr ? processors.IndexOf(processor) : -1;
    if (index < 0)
        return;
    processor->queue = nullptr;
    processors.RemoveItem(index);
}

void ProcessorQueue::Flatten(PBuffer& buffer) const
{
    buffer += kRecordTag;
    buffer += kRecordVersion;
    buffer += id;
    buffer += static_cast<std::int32_t>(processors.CountItems());
    for (int i = 0; i < processors.CountItems(); i++) {
        PartialProcessor const* processor = processors.ItemAt(i);
        buffer += static_cast<std::uint32_t>(processor->processor_class);
        processor->Flatten(buffer);
    }
}

int ProcessorQueue::Unflatten(PBuffer& buffer)
{
    PCheckedReader in(buffer);
    if (in.GetRecordHeader(kRecordTag, static_cast<std::int32_t>(kRecordVersion), kHeaderBytes) !=
        0)
        return -1;
    std::int32_t readID = 0;
    std::uint32_t count = 0;
    in.Get(readID);
    in.Get(count);
    if (in.Failed() || count > static_cast<std::uint32_t>(buffer.Remaining() / kModuleMinimumBytes))
        return in.Reject();
    id = readID;

    for (std::uint32_t i = 0; i < count; i++) {
        std::uint32_t number = 0;
        if (!in.Get(number))
            return -1;
        if (number < 1 || number > kClassLast || number == kClassUnused34)
            return -1;
        PartialProcessor* processor = CreateProcessorForClass(static_cast<ProcessorClass>(number));
        if (processor == nullptr)
            return -1;
        // Set before reading: a module's own record may look at its queue.
        processor->queue = this;
        if (processor->Unflatten(buffer) != 0) {
            processor->queue = nullptr;
            processor->Release();
            return -1;
        }
        processors.AddItem(processor);
    }
    return 0;
}
