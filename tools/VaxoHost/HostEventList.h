#pragma once

// HostEventList: the host's IEventList of one block. Its capacity is fixed
// when it is made; addEvent on a full list is refused (kOutOfMemory) and
// counted, so the list never grows while blocks are processed. Owned by the
// host and handed to one process call at a time, so addRef and release only
// count. One thread at a time.

#include "platform/vst3/VST3Interfaces.h"

#include <vector>

class HostEventList final : public vst3::IEventList
{
public:
    explicit HostEventList(int capacity);
    HostEventList(const HostEventList&) = delete;
    HostEventList& operator=(const HostEventList&) = delete;
    ~HostEventList() = default;

    vst3::tresult queryInterface(vst3::TUID const iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;
    vst3::int32 getEventCount() override;
    vst3::tresult getEvent(vst3::int32 index, vst3::Event& e) override;
    vst3::tresult addEvent(vst3::Event& e) override;

    void Clear() { fCount = 0; }
    int Capacity() const { return static_cast<int>(fEvents.size()); }
    // Events refused because the list was full, since construction.
    int Refused() const { return fRefused; }
    int References() const { return fReferences; }

private:
    std::vector<vst3::Event> fEvents;
    int fCount = 0;
    int fRefused = 0;
    int fReferences = 0;
};
