#pragma once

#include "platform/vst3/VST3Interfaces.h"

#include <functional>

// What a tool host needs of the run loop it offers a plug-in view, whichever
// loop serves it (PollRunLoop: poll; GLibRunLoop: a GLib main context, as
// GTK-based hosts have): one wait and dispatch, the host's own descriptor
// beside the plug-in's, and the counts that show how often the loop woke
// and for whom.
//
// Threads: the host's UI thread only.
class HostRunLoop : public vst3::IRunLoop
{
public:
    // Its owner deletes it (the references others take never do).
    virtual ~HostRunLoop() = default;

    // Waits at most maxWaitMs for the next due timer or a readable
    // descriptor (the host's own included), then calls the handlers
    // concerned.
    virtual void RunOnce(int maxWaitMs) = 0;

    // The host's own connection (its X display): `pending` answers whether
    // events wait that were already read off the descriptor (Xlib's queue),
    // `dispatch` reads them all. Both run on the loop's thread. One watch;
    // a second call replaces the first, and a negative fd removes it.
    virtual void WatchHostConnection(int fd, std::function<bool()> pending,
                                     std::function<void()> dispatch) = 0;

    virtual int CountTimers() const = 0;
    virtual int CountEventHandlers() const = 0;
    // onTimer calls made so far.
    virtual long TimerCalls() const = 0;
    // onFDIsSet calls made so far.
    virtual long HandlerCalls() const = 0;
    // Waits that ended, for whatever reason (a timer, a descriptor, the
    // host's connection, or the wait's own limit).
    virtual long WakeUps() const = 0;
};
