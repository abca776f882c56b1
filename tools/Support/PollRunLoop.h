#pragma once

#include "tools/Support/HostRunLoop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

// The tool hosts' run loop (vaxo-viewhost, vaxo-host editor), as a VST3
// host offers it to a plug-in view on Linux: repeating timers and descriptor handlers, served by
// poll on the thread that calls RunOnce (the host's UI thread), beside the host's own connection
// when it watches one. Handlers are kept with a reference from registration to unregistration;
// the loop releases what is still registered when it goes.
//
// It lives on its owner's stack: the references others take on it are
// counted but never delete it.
class PollRunLoop final : public HostRunLoop
{
public:
    // With refuseTimers every registerTimer fails, as with a host that has
    // no timers.
    explicit PollRunLoop(bool refuseTimers = false);
    ~PollRunLoop();
    PollRunLoop(const PollRunLoop&) = delete;
    PollRunLoop& operator=(const PollRunLoop&) = delete;

    void RunOnce(int maxWaitMs) override;
    void WatchHostConnection(int fd, std::function<bool()> pending,
                             std::function<void()> dispatch) override;
    // Serves timers and descriptors for `milliseconds`.
    void RunFor(int milliseconds);
    int CountTimers() const override { return int(fTimers.size()); }
    int CountEventHandlers() const override { return int(fHandlers.size()); }
    // The references others hold on the loop, plus its owner's one.
    int References() const { return int(fReferences); }
    long TimerCalls() const override { return fTimerCalls; }
    long HandlerCalls() const override { return fHandlerCalls; }
    long WakeUps() const override { return fWakeUps; }

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;
    vst3::tresult registerEventHandler(vst3::IEventHandler* handler,
                                       vst3::FileDescriptor fd) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler,
                                vst3::TimerInterval milliseconds) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        vst3::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };
    struct Handler {
        vst3::IEventHandler* handler;
        vst3::FileDescriptor fd;
    };
    bool IsRegistered(vst3::ITimerHandler* handler) const;
    bool IsRegistered(vst3::IEventHandler* handler, vst3::FileDescriptor fd) const;

    bool fRefuseTimers;
    vst3::uint32 fReferences = 1;
    long fTimerCalls = 0;
    long fHandlerCalls = 0;
    long fWakeUps = 0;
    std::vector<Timer> fTimers;
    std::vector<Handler> fHandlers;
    int fHostFD = -1;
    std::function<bool()> fHostPending;
    std::function<void()> fHostDispatch;
};
