/*
 * Keeps the events of one block in a vector sized once at construction: addEvent copies into the
 * next free slot, getEvent copies out by index, and Clear resets only the count, so the slots are
 * reused.
 */
#include "tools/VaxoHost/HostEventList.h"

#include <algorithm>

using namespace vst3;

// A negative capacity becomes 0, and such a list refuses every event.
HostEventList::HostEventList(int capacity) : fEvents(static_cast<size_t>(std::max(capacity, 0)))
{
}

tresult HostEventList::queryInterface(TUID const iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (IIDEqual(iid, FUnknown::kIID) || IIDEqual(iid, IEventList::kIID)) {
        addRef();
        *obj = static_cast<IEventList*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 HostEventList::addRef()
{
    return static_cast<uint32>(++fReferences);
}

uint32 HostEventList::release()
{
    return static_cast<uint32>(--fReferences);
}

int32 HostEventList::getEventCount()
{
    return fCount;
}

tresult HostEventList::getEvent(int32 index, Event& e)
{
    // The limit is fCount, not the capacity: slots beyond it may hold events from before Clear.
    if (index < 0 || index >= fCount)
        return kInvalidArgument;
    e = fEvents[static_cast<size_t>(index)];
    return kResultOk;
}

tresult HostEventList::addEvent(Event& e)
{
    if (fCount >= Capacity()) {
        fRefused++;
        return kOutOfMemory;
    }
    fEvents[static_cast<size_t>(fCount++)] = e;
    return kResultOk;
}
