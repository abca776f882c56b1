#pragma once

#include "tools/Support/HostRunLoop.h"

#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

// The run loop of a GTK-based host, for measuring what a plug-in view costs
// such a host: the view's timers are GLib timeouts (g_timeout_add), its
// descriptors GLib unix fd sources (g_unix_fd_add), and the host's own X
// connection a source that asks Xlib for pending events before and after
// every poll, as GDK's X11 event source does. RunOnce is one
// g_main_context_iteration that may block.
//
// The sources live on a main context of the loop's own, so that nothing
// else in the process (a GLib user inside a plug-in) is served by it.
// Handlers are kept with a reference from registration to unregistration;
// the loop releases what is still registered when it goes. It lives on its
// owner's stack: the references others take on it are counted but never
// delete it.
//
// Threads: the thread that calls RunOnce (the host's UI thread).
class GLibRunLoop final : public HostRunLoop
{
public:
    GLibRunLoop();
    ~GLibRunLoop();
    GLibRunLoop(const GLibRunLoop&) = delete;
    GLibRunLoop& operator=(const GLibRunLoop&) = delete;

    void RunOnce(int maxWaitMs) override;
    void WatchHostConnection(int fd, std::function<bool()> pending,
                             std::function<void()> dispatch) override;
    int CountTimers() const override { return int(fTimers.size()); }
    int CountEventHandlers() const override { return int(fHandlers.size()); }
    long TimerCalls() const override { return fTimerCalls; }
    long HandlerCalls() const override { return fHandlerCalls; }
    long WakeUps() const override { return fWakeUps; }
    // The references others hold on the loop, plus its owner's one.
    int References() const { return int(fReferences); }

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;
    vst3::tresult registerEventHandler(vst3::IEventHandler* handler,
                                       vst3::FileDescriptor fd) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler,
                                vst3::TimerInterval milliseconds) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

    struct Timer;
    struct Handler;
    struct HostSource;

private:
    void RemoveHostSource();
    void SetWaitLimit(int milliseconds);

    GMainContext* fContext;
    vst3::uint32 fReferences = 1;
    long fTimerCalls = 0;
    long fHandlerCalls = 0;
    long fWakeUps = 0;
    std::vector<Timer*> fTimers;
    std::vector<Handler*> fHandlers;
    GSource* fHostSource = nullptr;
    // The bound of RunOnce's wait: a repeating timeout of the host's own,
    // remade only when the bound changes.
    GSource* fWaitLimit = nullptr;
    int fWaitLimitMs = -1;
};
