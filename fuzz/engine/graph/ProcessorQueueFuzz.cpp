#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/partials/LookupTables.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// Feeds arbitrary bytes to the 'Queu' reader, which builds modules of every
// class and hands each its own record. A refused record may leave the
// modules read before the fault; they must be whole. An accepted queue must
// survive a write and a second read unchanged.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The connections of a record read on its own are queue ids, not queues;
// nothing resolves them here, so they are dropped before anything writes.
void DropConnections(ProcessorQueue& queue)
{
    for (int i = 0; i < queue.CountProcessors(); i++) {
        PartialProcessor* module = queue.processors.ItemAt(i);
        Check(module != nullptr && module->queue == &queue);
        module->sources.MakeEmpty();
        module->targets.MakeEmpty();
    }
}

std::vector<uint8_t> Flat(ProcessorQueue const& queue)
{
    PBuffer buffer;
    queue.Flatten(buffer);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    p_build_lookup_tables();
    std::vector<uint8_t> bytes(data, data + size);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    ProcessorQueue queue;
    const int result = queue.Unflatten(input);
    Check(input.Position() <= static_cast<int>(size));
    DropConnections(queue);
    if (result != 0)
        return 0;

    const std::vector<uint8_t> written = Flat(queue);
    std::vector<uint8_t> copy = written;
    PBuffer again(copy.data(), static_cast<int>(copy.size()));
    ProcessorQueue reread;
    Check(reread.Unflatten(again) == 0);
    Check(again.Position() == static_cast<int>(copy.size()));
    Check(reread.CountProcessors() == queue.CountProcessors() && reread.id == queue.id);
    Check(Flat(reread) == written);
    return 0;
}
