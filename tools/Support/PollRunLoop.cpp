/*
 * Serves timers, descriptor handlers and the host's connection from one poll call per round.
 * RunOnce works out how long it may sleep, polls, and then serves the host's connection, the ready
 * descriptors and the due timers, in that order. Callbacks may change the registrations while a
 * round is under way, so handlers are checked against the current lists before they are called.
 * Registration takes one reference per entry, which unregistration or the destructor gives back.
 */
#include "tools/Support/PollRunLoop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>

PollRunLoop::PollRunLoop(bool refuseTimers) : fRefuseTimers(refuseTimers) {}

PollRunLoop::~PollRunLoop()
{
    for (Timer& timer : fTimers)
        timer.handler->release();
    for (Handler& handler : fHandlers)
        handler.handler->release();
}

// Compares pointers and does not touch the handler, so it can be asked about one that has already
// been released.
bool PollRunLoop::IsRegistered(vst3::ITimerHandler* handler) const
{
    return std::any_of(fTimers.begin(), fTimers.end(),
                       [handler](const Timer& timer) { return timer.handler == handler; });
}

bool PollRunLoop::IsRegistered(vst3::IEventHandler* handler, vst3::FileDescriptor fd) const
{
    return std::any_of(fHandlers.begin(), fHandlers.end(), [handler, fd](const Handler& entry) {
        return entry.handler == handler && entry.fd == fd;
    });
}

void PollRunLoop::RunOnce(int maxWaitMs)
{
    const Clock::time_point now = Clock::now();
    auto wait = std::chrono::milliseconds(std::max(0, maxWaitMs));
    for (const Timer& timer : fTimers) {
        // Rounded up: a wait cut down to the whole milliseconds before the
        // due time would end early and poll again and again, at no cost of
        // time, until the timer is due.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(timer.due - now);
        // The earliest due time wins, and an overdue timer makes the wait zero. With a limit of 50
        // ms and a timer due in 12.3 ms, the wait is 13 ms.
        wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
    }
    // Events the host's connection has already read wake no poll.
    const bool hostPending = fHostFD >= 0 && fHostPending();
    // The poll still takes place, without sleeping, so descriptors and timers get their turn while
    // the host is busy.
    if (hostPending)
        wait = std::chrono::milliseconds(0);
    std::vector<pollfd> fds;
    for (const Handler& handler : fHandlers)
        fds.push_back(pollfd{handler.fd, POLLIN, 0});
    // Added last, so that fds.back() below is the host's entry.
    if (fHostFD >= 0)
        fds.push_back(pollfd{fHostFD, POLLIN, 0});
    // A failed poll, such as one interrupted by a signal, returns -1: no descriptor handler is
    // called, but due timers are still served.
    const int ready = poll(fds.data(), nfds_t(fds.size()), int(wait.count()));
    fWakeUps++;
    // A connection that hung up is dispatched too: Xlib then reports it,
    // rather than the loop polling a dead descriptor again and again.
    if (fHostFD >= 0 &&
        (hostPending || (ready > 0 && (fds.back().revents & (POLLIN | POLLHUP | POLLERR)) != 0)))
        fHostDispatch();

    // Handlers may unregister themselves or others while they run: each is
    // looked up again before it is called.
    if (ready > 0) {
        const std::vector<Handler> handlers = fHandlers;
        for (std::size_t i = 0; i < fds.size() && i < handlers.size(); i++) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            if (IsRegistered(handlers[i].handler, handlers[i].fd)) {
                fHandlerCalls++;
                handlers[i].handler->onFDIsSet(handlers[i].fd);
            }
        }
    }
    // Read again after the wait and the handlers, so timers that came due in the meantime are
    // served in this round.
    const Clock::time_point after = Clock::now();
    // Collected first and called afterwards: onTimer may add or remove timers, which would upset a
    // walk over fTimers.
    std::vector<vst3::ITimerHandler*> due;
    for (Timer& timer : fTimers) {
        if (timer.due > after)
            continue;
        // The next due time is set before the call, so a handler that registers itself anew keeps
        // its new interval. With an interval of 20 and a due time of 100, a round at 105 sets 120;
        // one at 170 sets 170, so a single further call follows at once in place of those missed
        // at 120, 140 and 160.
        due.push_back(timer.handler);
        // A loop that fell behind does not catch up with a burst.
        timer.due = std::max(timer.due + timer.interval, after);
    }
    for (vst3::ITimerHandler* handler : due) {
        if (IsRegistered(handler)) {
            fTimerCalls++;
            handler->onTimer();
        }
    }
}

void PollRunLoop::WatchHostConnection(int fd, std::function<bool()> pending,
                                      std::function<void()> dispatch)
{
    // The descriptor and both functions are set or cleared together, which lets RunOnce test
    // fHostFD alone before calling either function.
    const bool valid = fd >= 0 && pending && dispatch;
    fHostFD = valid ? fd : -1;
    fHostPending = valid ? std::move(pending) : nullptr;
    fHostDispatch = valid ? std::move(dispatch) : nullptr;
}

// Zero or a negative time returns without a single round. The remainder is rounded up, so 0.4 ms
// left becomes a wait of 1 ms instead of a string of empty polls, and the end may be overrun
// slightly.
void PollRunLoop::RunFor(int milliseconds)
{
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
    for (auto now = Clock::now(); now < end; now = Clock::now())
        RunOnce(int(std::chrono::ceil<std::chrono::milliseconds>(end - now).count()));
}

vst3::tresult PollRunLoop::queryInterface(const vst3::TUID iid, void** obj)
{
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (!vst3::IIDEqual(iid, vst3::FUnknown::kIID) && !vst3::IIDEqual(iid, vst3::IRunLoop::kIID))
        return vst3::kNoInterface;
    *obj = static_cast<vst3::IRunLoop*>(this);
    addRef();
    return vst3::kResultOk;
}

vst3::uint32 PollRunLoop::addRef()
{
    return ++fReferences;
}

vst3::uint32 PollRunLoop::release()
{
    // The owner's share is never given up, so the count does not fall below 1.
    return fReferences > 1 ? --fReferences : 1;
}

vst3::tresult PollRunLoop::registerEventHandler(vst3::IEventHandler* handler,
                                                vst3::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return vst3::kInvalidArgument;
    // A repeated pair succeeds without a second reference, which keeps one reference for one
    // entry.
    if (IsRegistered(handler, fd))
        return vst3::kResultOk;
    handler->addRef();
    fHandlers.push_back(Handler{handler, fd});
    return vst3::kResultOk;
}

// Drops every descriptor of this handler, with one release for each entry removed.
vst3::tresult PollRunLoop::unregisterEventHandler(vst3::IEventHandler* handler)
{
    bool found = false;
    for (auto it = fHandlers.begin(); it != fHandlers.end();) {
        if (it->handler == handler) {
            it->handler->release();
            it = fHandlers.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found ? vst3::kResultOk : vst3::kInvalidArgument;
}

vst3::tresult PollRunLoop::registerTimer(vst3::ITimerHandler* handler,
                                         vst3::TimerInterval milliseconds)
{
    // Checked before the arguments, so a loop without timers gives the same answer to every call.
    if (fRefuseTimers)
        return vst3::kNotImplemented;
    if (handler == nullptr || milliseconds == 0 || milliseconds > 3600 * 1000)
        return vst3::kInvalidArgument;
    const auto interval = std::chrono::milliseconds(milliseconds);
    // A handler has at most one timer. Registering it again changes the interval in place and
    // counts from now, without another reference.
    for (Timer& timer : fTimers) {
        if (timer.handler == handler) {
            timer.interval = interval;
            timer.due = Clock::now() + interval;
            return vst3::kResultOk;
        }
    }
    handler->addRef();
    fTimers.push_back(Timer{handler, interval, Clock::now() + interval});
    return vst3::kResultOk;
}

vst3::tresult PollRunLoop::unregisterTimer(vst3::ITimerHandler* handler)
{
    for (auto it = fTimers.begin(); it != fTimers.end(); ++it) {
        if (it->handler == handler) {
            // The entry is erased before the release, so a handler that calls back into the loop
            // as it goes no longer finds itself registered.
            vst3::ITimerHandler* gone = it->handler;
            fTimers.erase(it);
            gone->release();
            return vst3::kResultOk;
        }
    }
    return vst3::kInvalidArgument;
}
