/*
 * Serves a plug-in view's timers and descriptors, and the host's own connection, as GLib sources
 * on a private main context. Each registration makes a record with one handler reference and one
 * source; the record is also the callback data of that source, whose destroy notification releases
 * the handler and deletes the record. RunOnce sets a wait limit and then runs one blocking
 * iteration, in which sources of equal priority that are ready together are dispatched together.
 * The lists of timers and handlers hold what is registered now, while records may live a little
 * longer, until a running dispatch returns.
 */
#include "tools/Support/GLibRunLoop.h"

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <utility>

// A registered timer or descriptor: freed by GLib's destroy notification of
// its source's callback, which comes after a dispatch that unregistered its
// own handler has returned, so the dispatch never outlives its record.
struct GLibRunLoop::Timer {
    GLibRunLoop* loop;
    vst3::ITimerHandler* handler; // one reference
    // The loop keeps the creator's reference on the source beside the one its context holds.
    GSource* source = nullptr;
};

struct GLibRunLoop::Handler {
    GLibRunLoop* loop;
    vst3::IEventHandler* handler; // one reference
    vst3::FileDescriptor fd;
    GSource* source = nullptr;
};

// GDK's X11 event source in small: Xlib's queue is asked before the poll
// (prepare) and again when the descriptor is readable (check).
struct GLibRunLoop::HostSource {
    // The casts between GSource and HostSource rely on this member being at offset 0.
    GSource base; // first: GLib allocates the whole record
    GLibRunLoop* loop;
    gpointer tag;
    // Held by pointer because g_source_new hands out zeroed memory and runs no C++ constructor;
    // HostFinalize deletes both functions.
    std::function<bool()>* pending;  // owned
    std::function<void()>* dispatch; // owned
};

namespace
{

// Sets no time limit of its own (-1), so the poll's length is left to the other sources. TRUE
// makes the source ready before the poll, which then does not block: events already in the queue
// would not make the descriptor readable.
gboolean HostPrepare(GSource* source, gint* timeout)
{
    *timeout = -1;
    auto* host = reinterpret_cast<GLibRunLoop::HostSource*>(source);
    return (*host->pending)() ? TRUE : FALSE;
}

gboolean HostCheck(GSource* source)
{
    auto* host = reinterpret_cast<GLibRunLoop::HostSource*>(source);
    if ((g_source_query_unix_fd(source, host->tag) & G_IO_IN) == 0)
        return FALSE;
    // Readable bytes need not amount to a whole event, so the queue decides whether there is
    // anything to dispatch.
    return (*host->pending)() ? TRUE : FALSE;
}

gboolean HostDispatch(GSource* source, GSourceFunc, gpointer)
{
    auto* host = reinterpret_cast<GLibRunLoop::HostSource*>(source);
    (*host->dispatch)();
    return G_SOURCE_CONTINUE;
}

// GLib calls this when the last reference goes. A dispatch in progress holds one, so a `dispatch`
// function that replaces or removes the watch is not deleted while it runs. GLib frees the record
// itself.
void HostFinalize(GSource* source)
{
    auto* host = reinterpret_cast<GLibRunLoop::HostSource*>(source);
    delete host->pending;
    delete host->dispatch;
    host->pending = nullptr;
    host->dispatch = nullptr;
}

// GLib keeps the pointer to this table rather than a copy, so it must outlive the sources made
// from it.
GSourceFuncs sHostFuncs = {HostPrepare, HostCheck, HostDispatch, HostFinalize, nullptr, nullptr};

// Does nothing on purpose: the expiry of the timeout is what ends the poll. Continuing keeps the
// source for later waits with the same limit.
gboolean WaitLimitReached(gpointer)
{
    return G_SOURCE_CONTINUE;
}

} // namespace

GLibRunLoop::GLibRunLoop() : fContext(g_main_context_new()) {}

GLibRunLoop::~GLibRunLoop()
{
    // Destroying the sources releases the handlers (their notifications).
    for (Timer* timer : std::exchange(fTimers, {})) {
        g_source_destroy(timer->source);
        g_source_unref(timer->source);
    }
    for (Handler* handler : std::exchange(fHandlers, {})) {
        g_source_destroy(handler->source);
        g_source_unref(handler->source);
    }
    RemoveHostSource();
    SetWaitLimit(-1);
    g_main_context_unref(fContext);
}

// Makes, replaces or removes the timeout that bounds a wait. Zero gives a timeout that is due at
// once, so the iteration does not block; a negative value leaves no timeout.
void GLibRunLoop::SetWaitLimit(int milliseconds)
{
    // An unchanged limit keeps the running timeout and its phase, so a wait may be shorter than
    // the limit: with 100 ms set at time 0, a wait that begins at 70 ms ends by about 100 ms,
    // after 30.
    if (milliseconds == fWaitLimitMs)
        return;
    if (fWaitLimit != nullptr) {
        g_source_destroy(fWaitLimit);
        g_source_unref(fWaitLimit);
        fWaitLimit = nullptr;
    }
    fWaitLimitMs = milliseconds;
    if (milliseconds < 0)
        return;
    fWaitLimit = g_timeout_source_new(guint(milliseconds));
    g_source_set_callback(fWaitLimit, WaitLimitReached, nullptr, nullptr);
    (void)g_source_attach(fWaitLimit, fContext);
}

void GLibRunLoop::RunOnce(int maxWaitMs)
{
    // Without this timeout the blocking iteration could wait without end when no timer is
    // registered and no descriptor stirs.
    SetWaitLimit(std::max(0, maxWaitMs));
    (void)g_main_context_iteration(fContext, TRUE);
    fWakeUps++;
}

void GLibRunLoop::RemoveHostSource()
{
    if (fHostSource == nullptr)
        return;
    g_source_destroy(fHostSource);
    g_source_unref(fHostSource);
    fHostSource = nullptr;
}

// Replaces the current watch. The old one is removed before the arguments are looked at, so a
// negative descriptor or an empty function simply ends the watching.
void GLibRunLoop::WatchHostConnection(int fd, std::function<bool()> pending,
                                      std::function<void()> dispatch)
{
    RemoveHostSource();
    if (fd < 0 || !pending || !dispatch)
        return;
    GSource* source = g_source_new(&sHostFuncs, sizeof(HostSource));
    auto* host = reinterpret_cast<HostSource*>(source);
    host->loop = this;
    host->pending = new std::function<bool()>(std::move(pending));
    host->dispatch = new std::function<void()>(std::move(dispatch));
    // The tag is the handle by which HostCheck asks what the poll reported for this descriptor.
    host->tag = g_source_add_unix_fd(source, fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
    // GDK's event source runs before default-priority sources.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    (void)g_source_attach(source, fContext);
    fHostSource = source;
}

vst3::tresult GLibRunLoop::queryInterface(const vst3::TUID iid, void** obj)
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

vst3::uint32 GLibRunLoop::addRef()
{
    return ++fReferences;
}

vst3::uint32 GLibRunLoop::release()
{
    // The count stops at 1, the owner's share, so surplus releases neither reach zero nor wrap
    // around.
    return fReferences > 1 ? --fReferences : 1;
}

vst3::tresult GLibRunLoop::registerEventHandler(vst3::IEventHandler* handler,
                                                vst3::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return vst3::kInvalidArgument;
    // The same pair again is a success without a second reference or source. One handler on two
    // descriptors gets two records and two references.
    for (Handler* entry : fHandlers)
        if (entry->handler == handler && entry->fd == fd)
            return vst3::kResultOk;
    handler->addRef();
    auto* entry = new Handler{this, handler, fd};
    // Hang-ups and errors wake the handler as well as readable data.
    entry->source = g_unix_fd_source_new(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(entry->source,
                          G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
                              auto* self = static_cast<Handler*>(data);
                              // Counted before the call, because the handler may unregister
                              // itself. GLib holds the callback data until this function returns,
                              // so the record stays valid during the call.
                              self->loop->fHandlerCalls++;
                              self->handler->onFDIsSet(self->fd);
                              // Harmless after an unregistration from inside the call: the source
                              // is then already destroyed.
                              return G_SOURCE_CONTINUE;
                          }),
                          entry, [](gpointer data) {
                              auto* self = static_cast<Handler*>(data);
                              self->handler->release();
                              delete self;
                          });
    (void)g_source_attach(entry->source, fContext);
    fHandlers.push_back(entry);
    return vst3::kResultOk;
}

// Removes the handler from every descriptor it was registered for, not just the first; unknown
// handlers give kInvalidArgument.
vst3::tresult GLibRunLoop::unregisterEventHandler(vst3::IEventHandler* handler)
{
    bool found = false;
    for (auto it = fHandlers.begin(); it != fHandlers.end();) {
        if ((*it)->handler != handler) {
            ++it;
            continue;
        }
        // Taken out of the record first, since g_source_destroy may delete the record through the
        // notification. The list entry goes before that too, so it never points at a freed record.
        GSource* source = (*it)->source;
        it = fHandlers.erase(it);
        // The record goes with the source's notification, possibly after
        // the dispatch that called us.
        g_source_destroy(source);
        g_source_unref(source);
        found = true;
    }
    return found ? vst3::kResultOk : vst3::kInvalidArgument;
}

vst3::tresult GLibRunLoop::registerTimer(vst3::ITimerHandler* handler,
                                         vst3::TimerInterval milliseconds)
{
    // Accepts 1 to 3,600,000 ms. A refused interval returns before the unregistration below, so a
    // timer the handler already has keeps running.
    if (handler == nullptr || milliseconds == 0 || milliseconds > 3600 * 1000)
        return vst3::kInvalidArgument;
    // A GLib timeout keeps its interval: a handler registered again gets a
    // new source.
    (void)unregisterTimer(handler);
    handler->addRef();
    auto* timer = new Timer{this, handler};
    timer->source = g_timeout_source_new(guint(milliseconds));
    g_source_set_callback(
        timer->source,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<Timer*>(data);
            self->loop->fTimerCalls++;
            self->handler->onTimer();
            return G_SOURCE_CONTINUE;
        },
        timer,
        [](gpointer data) {
            auto* self = static_cast<Timer*>(data);
            self->handler->release();
            delete self;
        });
    (void)g_source_attach(timer->source, fContext);
    fTimers.push_back(timer);
    return vst3::kResultOk;
}

// Stops at the first match: registerTimer removes an earlier timer of the same handler, so there
// is at most one.
vst3::tresult GLibRunLoop::unregisterTimer(vst3::ITimerHandler* handler)
{
    for (auto it = fTimers.begin(); it != fTimers.end(); ++it) {
        if ((*it)->handler != handler)
            continue;
        // As with descriptors, the source is read before destroying it can delete the record.
        GSource* source = (*it)->source;
        fTimers.erase(it);
        g_source_destroy(source);
        g_source_unref(source);
        return vst3::kResultOk;
    }
    return vst3::kInvalidArgument;
}
