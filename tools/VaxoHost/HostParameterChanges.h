#pragma once

// The host's parameter changes of one block: IParameterChanges with one
// IParamValueQueue per changed parameter.
//
// Capacities are fixed when the object is made (queues, and points per
// queue); a full list or queue refuses more and counts it, so nothing grows
// while blocks are processed. A queue keeps its points in sample-offset
// order, as plug-ins expect; a second point at an offset already present
// replaces its value. Owned by the host and handed to one process call at a
// time, so addRef and release only count. One thread at a time.

#include "platform/vst3/VST3Interfaces.h"

#include <memory>
#include <vector>

class HostParamValueQueue final : public vst3::IParamValueQueue
{
public:
    HostParamValueQueue() = default;
    HostParamValueQueue(const HostParamValueQueue&) = delete;
    HostParamValueQueue& operator=(const HostParamValueQueue&) = delete;
    ~HostParamValueQueue() = default;

    vst3::tresult queryInterface(vst3::TUID const iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;
    vst3::ParamID getParameterId() override;
    vst3::int32 getPointCount() override;
    vst3::tresult getPoint(vst3::int32 index, vst3::int32& sampleOffset,
                           vst3::ParamValue& value) override;
    vst3::tresult addPoint(vst3::int32 sampleOffset, vst3::ParamValue value,
                           vst3::int32& index) override;

    void Reset(vst3::ParamID id, int capacity);
    int Refused() const { return fRefused; }

private:
    struct Point {
        vst3::int32 offset;
        vst3::ParamValue value;
    };

    vst3::ParamID fID = vst3::kNoParamId;
    std::vector<Point> fPoints;
    int fCount = 0;
    int fRefused = 0;
};

class HostParameterChanges final : public vst3::IParameterChanges
{
public:
    HostParameterChanges(int queueCapacity, int pointCapacity);
    HostParameterChanges(const HostParameterChanges&) = delete;
    HostParameterChanges& operator=(const HostParameterChanges&) = delete;
    ~HostParameterChanges() = default;

    vst3::tresult queryInterface(vst3::TUID const iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;
    vst3::int32 getParameterCount() override;
    vst3::IParamValueQueue* getParameterData(vst3::int32 index) override;
    // The queue of `id`, made when the block has none yet; null with index -1
    // when every queue is taken.
    vst3::IParamValueQueue* addParameterData(vst3::ParamID const& id, vst3::int32& index) override;

    void Clear() { fCount = 0; }
    // Changes refused because the list or a queue was full, since
    // construction.
    int Refused() const;

private:
    std::unique_ptr<HostParamValueQueue[]> fQueues;
    int fQueueCapacity = 0;
    int fPointCapacity = 0;
    int fCount = 0;
    int fRefusedQueues = 0;
};
