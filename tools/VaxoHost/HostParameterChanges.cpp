/*
 * Stores parameter changes as a fixed array of queues, each with a fixed array of points.
 * addParameterData finds or claims the queue of a parameter, and addPoint then sorts a point into
 * it; the reader goes through getParameterData and getPoint. Clear on the list resets only its
 * count, and a queue is emptied when it is claimed again.
 */
#include "tools/VaxoHost/HostParameterChanges.h"

#include <algorithm>

using namespace vst3;

// The queues live in an array owned by their list and are never handed out
// beyond one process call, so their reference counts are not kept.
tresult HostParamValueQueue::queryInterface(TUID const iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (IIDEqual(iid, FUnknown::kIID) || IIDEqual(iid, IParamValueQueue::kIID)) {
        *obj = static_cast<IParamValueQueue*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 HostParamValueQueue::addRef()
{
    return 1;
}

uint32 HostParamValueQueue::release()
{
    return 1;
}

ParamID HostParamValueQueue::getParameterId()
{
    return fID;
}

int32 HostParamValueQueue::getPointCount()
{
    return fCount;
}

tresult HostParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= fCount)
        return kInvalidArgument;
    sampleOffset = fPoints[static_cast<size_t>(index)].offset;
    value = fPoints[static_cast<size_t>(index)].value;
    return kResultOk;
}

tresult HostParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // Searches from the end, so points arriving in order need no shifting. With offsets 0, 64 and
    // 128 stored, 32 stops at position 1 and moves 64 and 128 up, while 64 stops at 2 and replaces
    // the value at 1.
    int at = fCount;
    while (at > 0 && fPoints[static_cast<size_t>(at - 1)].offset > sampleOffset)
        at--;
    if (at > 0 && fPoints[static_cast<size_t>(at - 1)].offset == sampleOffset) {
        fPoints[static_cast<size_t>(at - 1)].value = value;
        index = at - 1;
        return kResultOk;
    }
    // Checked after the replacement above, so a full queue still takes a new value for an offset
    // it holds.
    if (fCount >= static_cast<int>(fPoints.size())) {
        fRefused++;
        index = -1;
        return kOutOfMemory;
    }
    for (int i = fCount; i > at; i--)
        fPoints[static_cast<size_t>(i)] = fPoints[static_cast<size_t>(i - 1)];
    fPoints[static_cast<size_t>(at)] = {sampleOffset, value};
    fCount++;
    index = at;
    return kResultOk;
}

void HostParamValueQueue::Reset(ParamID id, int capacity)
{
    fID = id;
    fCount = 0;
    // The points are allocated only when the size changes. The list's constructor does this once,
    // and later calls with the same capacity reuse the memory. fRefused is left alone, since it
    // counts since construction.
    if (static_cast<int>(fPoints.size()) != capacity)
        fPoints.assign(static_cast<size_t>(std::max(capacity, 0)), Point{0, 0.0});
}

HostParameterChanges::HostParameterChanges(int queueCapacity, int pointCapacity)
    : fQueues(new HostParamValueQueue[static_cast<size_t>(std::max(queueCapacity, 0))]),
      fQueueCapacity(std::max(queueCapacity, 0)), fPointCapacity(std::max(pointCapacity, 0))
{
    for (int i = 0; i < fQueueCapacity; i++)
        fQueues[static_cast<size_t>(i)].Reset(kNoParamId, fPointCapacity);
}

tresult HostParameterChanges::queryInterface(TUID const iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (IIDEqual(iid, FUnknown::kIID) || IIDEqual(iid, IParameterChanges::kIID)) {
        *obj = static_cast<IParameterChanges*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 HostParameterChanges::addRef()
{
    return 1;
}

uint32 HostParameterChanges::release()
{
    return 1;
}

int32 HostParameterChanges::getParameterCount()
{
    return fCount;
}

IParamValueQueue* HostParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= fCount)
        return nullptr;
    // The array is never reallocated, so the pointer lasts as long as the list, but after Clear
    // the queue may be claimed for another parameter.
    return &fQueues[static_cast<size_t>(index)];
}

IParamValueQueue* HostParameterChanges::addParameterData(ParamID const& id, int32& index)
{
    // Searched before the capacity check, so a parameter that has a queue gets it even when all
    // are taken.
    for (int i = 0; i < fCount; i++) {
        if (fQueues[static_cast<size_t>(i)].getParameterId() == id) {
            index = i;
            return &fQueues[static_cast<size_t>(i)];
        }
    }
    if (fCount >= fQueueCapacity) {
        fRefusedQueues++;
        index = -1;
        return nullptr;
    }
    index = fCount;
    HostParamValueQueue& queue = fQueues[static_cast<size_t>(fCount++)];
    queue.Reset(id, fPointCapacity);
    return &queue;
}

int HostParameterChanges::Refused() const
{
    int refused = fRefusedQueues;
    // Goes through all queues, not just the fCount in use, because those released by Clear still
    // hold their counts.
    for (int i = 0; i < fQueueCapacity; i++)
        refused += fQueues[static_cast<size_t>(i)].Refused();
    return refused;
}
