#include "framework/ApplicationKit/PLooper.h"

#include "framework/ApplicationKit/Context.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/KernelKit/PThread.h"

#include <cassert>
#include <cstring>
#include <utility>
#include <vector>

namespace
{

// Kinds of queue entries, compared as native integers.
constexpr std::uint32_t kEntryMessage = 0x4D534750u; // 'MSGP' a posted message
constexpr std::uint32_t kEntryStop = 0x58585821u;    // 'XXX!' queued by Quit

// Threads of loopers that quit from their own handler. Such a thread cannot
// join itself, and nobody waits for it; it parks its thread object here as
// the last thing it does and is joined by the next Run or Quit of any
// looper, by JoinEndedLooperThreads, or when the library unloads. A parked
// thread only returns, so joining it never waits long and never deadlocks.
class ThreadReaper
{
public:
    ThreadReaper() = default;
    ThreadReaper(ThreadReaper const&) = delete;
    ThreadReaper& operator=(ThreadReaper const&) = delete;
    ~ThreadReaper() { (void)JoinAll(); }

    void Park(std::unique_ptr<PThread> thread)
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fThreads.push_back(std::move(thread));
    }

    int JoinAll()
    {
        std::vector<std::unique_ptr<PThread>> threads;
        {
            std::lock_guard<std::mutex> guard(fMutex);
            threads.swap(fThreads);
        }
        // Joined outside the mutex: a thread on its way to Park must not
        // wait for us.
        int joined = 0;
        for (auto& thread : threads) {
            if (thread->WaitFor() == kStatusOk)
                joined++;
        }
        return joined;
    }

private:
    std::mutex fMutex;
    std::vector<std::unique_ptr<PThread>> fThreads;
};

ThreadReaper& Reaper()
{
    static ThreadReaper reaper;
    return reaper;
}

void CopyName(char* out, std::size_t size, char const* name)
{
    if (name == nullptr) {
        out[0] = '\0';
        return;
    }
    std::size_t length = std::strlen(name);
    if (length > size - 1)
        length = size - 1;
    std::memcpy(out, name, length);
    out[length] = '\0';
}

// The field name after a known type prefix, or null when the prefix is none
// of ours.
char const* StripPrefix(char const* name, char const* prefix)
{
    const std::size_t length = std::strlen(prefix);
    return std::strncmp(name, prefix, length) == 0 ? name + length : nullptr;
}

void AddInitField(PMessage* message, char const* name, void const* value)
{
    const auto bits = reinterpret_cast<std::uintptr_t>(value);
    char const* field = nullptr;
    if ((field = StripPrefix(name, "b:")) != nullptr) {
        message->AddBool(field, value != nullptr);
    } else if ((field = StripPrefix(name, "f:")) != nullptr) {
        if (value != nullptr)
            message->AddFloat(field, *static_cast<float const*>(value));
    } else if ((field = StripPrefix(name, "i:")) != nullptr ||
               (field = StripPrefix(name, "i32:")) != nullptr) {
        message->AddInt32(field, static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
    } else if ((field = StripPrefix(name, "i16:")) != nullptr) {
        message->AddInt16(field, static_cast<std::int16_t>(static_cast<std::uint16_t>(bits)));
    } else if ((field = StripPrefix(name, "i8:")) != nullptr) {
        message->AddInt8(field, static_cast<std::int8_t>(static_cast<std::uint8_t>(bits)));
    } else if ((field = StripPrefix(name, "p:")) != nullptr) {
        message->AddPointer(field, value);
    } else if ((field = StripPrefix(name, "s:")) != nullptr) {
        message->AddString(field, static_cast<char const*>(value));
    }
}

} // namespace

struct PLooper::QueueEntry {
    std::uint32_t kind = 0;
    PMessage* message = nullptr; // owned; null for the stop entry

    ~QueueEntry() { delete message; }
};

struct PLooper::MessageHandler {
    std::uint32_t what = 0;
    void* cookie = nullptr;
    PMessagePlainHandler callback = nullptr;
};

PLooper::PLooper(char const* name)
{
    CopyName(fName, sizeof fName, name != nullptr ? name : kDefaultName);
}

PLooper::~PLooper()
{
    // A looper that still runs here was deleted by its owner rather than
    // quit: end the thread before the queue and the locks go.
    if (!IsQuitting())
        StopThread();

    // Deleted on its own thread (it quit from a handler): the thread is
    // parked for joining as the very last step below, since whatever runs
    // after parking must not join threads itself.
    std::unique_ptr<PThread> ownThread;
    {
        std::lock_guard<std::mutex> guard(fThreadMutex);
        if (fThread != nullptr) {
            if (fThreadID.load(std::memory_order_acquire) == PThread::FindCurrent())
                ownThread = std::move(fThread);
            else
                (void)fThread->WaitFor();
            fThread.reset();
        }
    }

    // A thread that got the lock after Quit released it lets it go at once
    // (Lock sees the quitting flag); wait until it has, so the lock is never
    // destroyed while held.
    assert(!fLooperLock.IsLockedByCurrentThread() && "looper destroyed while its lock is held");
    fLooperLock.lock();
    fLooperLock.unlock();

    for (int i = 0; i < fQueue.CountItems(); i++)
        delete fQueue.ItemAt(i);
    fQueue.MakeEmpty();
    for (int i = 0; i < fHandlers.CountItems(); i++)
        delete fHandlers.ItemAt(i);
    fHandlers.MakeEmpty();

    if (ownThread != nullptr)
        Reaper().Park(std::move(ownThread));
}

void PLooper::SetName(char const* name)
{
    CopyName(fName, sizeof fName, name);
}

void PLooper::Acquire()
{
    fReferences.fetch_add(1, std::memory_order_relaxed);
}

bool PLooper::Release()
{
    std::int32_t count = fReferences.load(std::memory_order_acquire);
    while (count > 1) {
        if (fReferences.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
            return false;
    }
    // The caller holds the last reference: quitting gives it up.
    Quit();
    return true;
}

void PLooper::DropQuitterReference()
{
    std::int32_t count = fReferences.load(std::memory_order_acquire);
    while (count > 0) {
        if (fReferences.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
            if (count == 1)
                DropLifeHold();
            return;
        }
    }
}

void PLooper::DropLifeHold()
{
    if (fLifeHolds.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (std::strcmp(fName, kStaticLooperName) != 0)
        delete this;
}

// --- Handlers -------------------------------------------------------------------

int PLooper::AddMessageHandler(std::uint32_t what, PMessagePlainHandler callback, void* cookie)
{
    auto* handler = new MessageHandler{what, cookie, callback};
    {
        AutoLock guard(&fQueueLock);
        for (int i = 0; i < fHandlers.CountItems(); i++) {
            MessageHandler const* other = fHandlers.ItemAt(i);
            if (other->what == what && other->callback == callback && other->cookie == cookie) {
                delete handler;
                return kStatusOk;
            }
        }
        fHandlers.AddItem(handler, 0);
    }
    return kStatusOk;
}

int PLooper::RemoveMessageHandler(std::uint32_t what, PMessagePlainHandler callback, void* cookie)
{
    MessageHandler* removed = nullptr;
    {
        AutoLock guard(&fQueueLock);
        for (int i = 0; i < fHandlers.CountItems(); i++) {
            MessageHandler* handler = fHandlers.ItemAt(i);
            if (handler->what == what && handler->callback == callback &&
                handler->cookie == cookie) {
                removed = fHandlers.RemoveItem(i);
                break;
            }
        }
    }
    if (removed == nullptr)
        return kStatusError;
    delete removed;
    return kStatusOk;
}

int PLooper::RevokeMessageHandler(PMessagePlainHandler callback, void* cookie)
{
    // Taken directly, as StopThread takes it, not through Lock: a quitting
    // looper refuses Lock while its thread may still be in a delivery. The
    // looper's thread takes this lock before it takes a message out of the
    // queue, so while it is held every message still to be delivered is in
    // the queue, and the handler list is read anew by the next delivery.
    fLooperLock.lock();
    std::vector<MessageHandler*> removed;
    std::vector<QueueEntry*> dropped;
    {
        AutoLock guard(&fQueueLock);
        for (int i = fHandlers.CountItems() - 1; i >= 0; i--) {
            MessageHandler const* handler = fHandlers.ItemAt(i);
            if (handler != nullptr && handler->callback == callback && handler->cookie == cookie)
                removed.push_back(fHandlers.RemoveItem(i));
        }
        for (int i = fQueue.CountItems() - 1; i >= 0; i--) {
            QueueEntry const* entry = fQueue.ItemAt(i);
            PMessage const* message = entry != nullptr ? entry->message : nullptr;
            if (message != nullptr && message->PlainHandler() == callback &&
                message->Cookie() == cookie)
                dropped.push_back(fQueue.RemoveItem(i));
        }
    }
    fLooperLock.unlock();
    // Freed outside both locks: a message's destructor runs whatever its
    // handler function captured. The semaphore keeps the units of the
    // dropped entries; the looper's thread takes them as wake-ups.
    for (QueueEntry* entry : dropped)
        delete entry;
    for (MessageHandler* handler : removed)
        delete handler;
    return static_cast<int>(removed.size());
}

// --- Posting --------------------------------------------------------------------

int PLooper::PostMessage(PMessage* message)
{
    if (message == nullptr)
        return kStatusError;
    auto* entry = new QueueEntry{kEntryMessage, new PMessage(*message)};
    if (fQueueLock.MayLock()) {
        AutoLock guard(&fQueueLock);
        // Quit empties the queue under this lock after setting the flag, so
        // an entry added here is either dropped by it or never added.
        if (!IsQuitting()) {
            fQueue.AddItem(entry);
            entry = nullptr;
        }
    }
    delete entry;
    fSemaphore.Release();
    return kStatusOk;
}

int PLooper::PostMessage(int what)
{
    PMessage message(static_cast<std::uint32_t>(what));
    return PostMessage(&message);
}

int PLooper::PostMessage(PMessage* message, Context* target)
{
    if (message == nullptr)
        return kStatusError;
    if (target != nullptr && message->Target() == nullptr && message->PlainHandler() == nullptr)
        message->SetTarget(target);
    return PostMessage(message);
}

int PLooper::PostMessage(std::uint32_t what, Context* target)
{
    PMessage message(what);
    if (target != nullptr)
        message.SetTarget(target);
    return PostMessage(&message);
}

int PLooper::PostMessage(PMessage* message, PMessageHandlerFunction function)
{
    if (message == nullptr)
        return kStatusError;
    message->SetHandlerFunction(std::move(function));
    message->SetCookie(nullptr);
    return PostMessage(message);
}

int PLooper::PostMessage(PMessageHandlerFunction function)
{
    PMessage message(kTemporaryMessage);
    message.SetHandlerFunction(std::move(function));
    return PostMessage(&message);
}

int PLooper::PostMessage(std::uint32_t what, PMessagePlainHandler handler, void* cookie,
                         char const* name1, void const* value1, char const* name2,
                         void const* value2, char const* name3, void const* value3,
                         char const* name4, void const* value4, char const* name5,
                         void const* value5, char const* name6, void const* value6,
                         char const* name7, void const* value7)
{
    PMessage message;
    InitMessage(&message, what, name1, value1, name2, value2, name3, value3, name4, value4, name5,
                value5, name6, value6, name7, value7);
    message.SetPlainHandler(handler);
    message.SetCookie(cookie);
    return PostMessage(&message);
}

int PLooper::PostMessage(std::uint32_t what, char const* name1, void const* value1,
                         char const* name2, void const* value2, char const* name3,
                         void const* value3, char const* name4, void const* value4,
                         char const* name5, void const* value5, char const* name6,
                         void const* value6, char const* name7, void const* value7)
{
    PMessage message;
    InitMessage(&message, what, name1, value1, name2, value2, name3, value3, name4, value4, name5,
                value5, name6, value6, name7, value7);
    return PostMessage(&message);
}

int PLooper::PostLambda(std::function<void()> function)
{
    // The handler function owns the lambda, so a message dropped undelivered
    // (posted after Quit, or still queued when the looper quits) frees it
    // too. Copies of the message share it; the delivery runs it and lets it
    // go, so it runs once.
    auto held = std::make_shared<std::function<void()>>(std::move(function));
    PMessage message(kLambdaMessage);
    message.AddPointer("lambda", held.get());
    message.SetHandlerFunction([held](PMessage* delivered, void*) {
        if (delivered != nullptr && delivered->FindPointer("lambda") == held.get() && *held) {
            std::function<void()> run = std::move(*held);
            *held = nullptr;
            run();
        }
        return true;
    });
    return PostMessage(&message);
}

void PLooper::InitMessage(PMessage* message, std::uint32_t what, char const* name1,
                          void const* value1, char const* name2, void const* value2,
                          char const* name3, void const* value3, char const* name4,
                          void const* value4, char const* name5, void const* value5,
                          char const* name6, void const* value6, char const* name7,
                          void const* value7)
{
    if (message == nullptr)
        return;
    message->what = what;
    char const* const names[] = {name1, name2, name3, name4, name5, name6, name7};
    void const* const values[] = {value1, value2, value3, value4, value5, value6, value7};
    for (int i = 0; i < 7 && names[i] != nullptr; i++)
        AddInitField(message, names[i], values[i]);
}

bool PLooper::HasMessageInQueue(std::uint32_t what) const
{
    if (!fQueueLock.MayLock())
        return false;
    AutoLock guard(&fQueueLock);
    for (int i = 0; i < fQueue.CountItems(); i++) {
        QueueEntry const* entry = fQueue.ItemAt(i);
        if (entry->kind == kEntryMessage && entry->message->what == what)
            return true;
    }
    return false;
}

int PLooper::CountQueuedMessages() const
{
    if (!fQueueLock.MayLock())
        return 0;
    AutoLock guard(&fQueueLock);
    int count = 0;
    for (int i = 0; i < fQueue.CountItems(); i++)
        count += fQueue.ItemAt(i)->kind == kEntryMessage ? 1 : 0;
    return count;
}

// --- Running and locking ------------------------------------------------------------

thread_id PLooper::Run()
{
    (void)JoinEndedLooperThreads();

    std::lock_guard<std::mutex> guard(fThreadMutex);
    if (fRunning.load(std::memory_order_acquire) || IsQuitting())
        return 0;
    auto thread = std::make_unique<PThread>(fName, looper_thread, kDefaultThreadPriority, this);
    // The thread's hold is taken before it starts: a handler that quits the
    // looper at once must not free it under the running thread.
    fLifeHolds.fetch_add(1, std::memory_order_acq_rel);
    if (thread->Resume() != kStatusOk) {
        fLifeHolds.fetch_sub(1, std::memory_order_acq_rel);
        return 0;
    }
    fThreadID.store(thread->ID(), std::memory_order_release);
    fThread = std::move(thread);
    fRunning.store(true, std::memory_order_release);
    return fThreadID.load(std::memory_order_acquire);
}

bool PLooper::IsRunning() const
{
    return fRunning.load(std::memory_order_acquire);
}

bool PLooper::Lock()
{
    if (IsQuitting() || !fLooperLock.MayLock())
        return false;
    fLooperLock.lock();
    // Quit sets the flag while it holds the lock: a thread that waited here
    // through the quit must not go on under it.
    if (IsQuitting()) {
        fLooperLock.unlock();
        return false;
    }
    return true;
}

void PLooper::Unlock()
{
    if (fLooperLock.IsLockedByCurrentThread())
        fLooperLock.unlock();
}

void PLooper::AllowLockingForOneThread(thread_id thread)
{
    fLooperLock.AllowLockingForOneThread(thread);
}

bool PLooper::FindQuitHandler(PMessagePlainHandler* callback, void** cookie) const
{
    AutoLock guard(&fQueueLock);
    for (int i = 0; i < fHandlers.CountItems(); i++) {
        MessageHandler const* handler = fHandlers.ItemAt(i);
        if (handler->what == kQuitRequest && handler->callback != nullptr) {
            *callback = handler->callback;
            *cookie = handler->cookie;
            return true;
        }
    }
    return false;
}

bool PLooper::QuitRequested()
{
    PMessagePlainHandler callback = nullptr;
    void* cookie = nullptr;
    if (!FindQuitHandler(&callback, &cookie))
        return true;
    PMessage request(kQuitRequest);
    return callback(cookie, &request);
}

bool PLooper::DispatchMessage(PMessage* message)
{
    if (message == nullptr)
        return false;

    if (message->what == kQuitRequest) {
        bool quit = true;
        if (message->FindBool("quit", &quit) != kStatusOk)
            quit = QuitRequested();
        if (!quit)
            return false;
        Quit();
        return true;
    }

    if (message->HandlerFunction()) {
        // A copy: the function may post or change the message it was called
        // for.
        PMessageHandlerFunction function = message->HandlerFunction();
        if (function(message, message->Cookie()))
            return false;
    }
    if (message->PlainHandler() != nullptr) {
        if (message->PlainHandler()(message->Cookie(), message))
            return false;
    }
    if (message->Target() != nullptr) {
        (void)message->Target()->MessageReceived(message);
        return false;
    }

    // Each handler is copied out under the lock and called without it, so a
    // handler may add or remove handlers (its own included) while it runs.
    // The count is read again on every step; the position is not adjusted.
    for (int i = 0;; i++) {
        MessageHandler handler;
        {
            AutoLock guard(&fQueueLock);
            if (i >= fHandlers.CountItems())
                break;
            handler = *fHandlers.ItemAt(i);
        }
        if (handler.callback == nullptr)
            continue;
        if (handler.what != kAnyMessage && handler.what != message->what)
            continue;
        if (handler.callback(handler.cookie, message))
            break;
    }
    return false;
}

void PLooper::Quit()
{
    StopThread();
    DropQuitterReference();
}

void PLooper::StopThread()
{
    const thread_id self = PThread::FindCurrent();
    const bool onLooperThread = self == fThreadID.load(std::memory_order_acquire);

    // Other users of the lock see the reservation and leave it alone.
    fLooperLock.AllowLockingForOneThread(self);
    // Taken directly, not through Lock: it waits for a delivery in progress
    // (or a thread that holds Lock) to finish, also on a second quit.
    fLooperLock.lock();
    if (!fQuitting.exchange(true, std::memory_order_acq_rel)) {
        std::vector<QueueEntry*> dropped;
        {
            AutoLock guard(&fQueueLock);
            for (int i = 0; i < fQueue.CountItems(); i++)
                dropped.push_back(fQueue.ItemAt(i));
            fQueue.MakeEmpty();
            fQueue.AddItem(new QueueEntry{kEntryStop, nullptr});
        }
        // Freed outside the lock: a message's destructor runs whatever its
        // handler function captured.
        for (QueueEntry* entry : dropped)
            delete entry;
    }
    fLooperLock.unlock();
    if (!onLooperThread) {
        // A caller that quits while it holds the lock (Lock, then Quit) gives
        // it up entirely: the looper's thread may be waiting for it, and
        // Unlock does nothing for a thread that no longer holds it.
        while (fLooperLock.IsLockedByCurrentThread())
            fLooperLock.unlock();
    }
    fSemaphore.Release();

    if (!onLooperThread) {
        JoinThread();
        (void)JoinEndedLooperThreads();
    }
}

void PLooper::JoinThread()
{
    std::lock_guard<std::mutex> guard(fThreadMutex);
    if (fThread != nullptr) {
        (void)fThread->WaitFor();
        fThread.reset();
    }
}

int PLooper::JoinEndedLooperThreads()
{
    return Reaper().JoinAll();
}

int PLooper::looper_thread(void* argument)
{
    auto* looper = static_cast<PLooper*>(argument);
    // Stored here as well as by Run: a message delivered before Run has
    // stored it may already quit the looper, and Quit must know it runs on
    // the looper's own thread.
    looper->fThreadID.store(PThread::FindCurrent(), std::memory_order_release);

    for (;;) {
        if (looper->IsQuitting())
            break;
        looper->fSemaphore.Acquire();
        if (looper->IsQuitting())
            break;

        // The lock before the entry: a thread that holds the lock (Quit,
        // RevokeMessageHandler) finds every message not yet delivered in
        // the queue. Refused (quitting), the entry is dropped undelivered.
        const bool locked = looper->Lock();
        QueueEntry* entry = nullptr;
        if (looper->fQueueLock.MayLock()) {
            AutoLock guard(&looper->fQueueLock);
            entry = looper->fQueue.RemoveItem(0);
            // Under the queue lock, so that a caller that counts the queue
            // and then asks IsDelivering finds the message in one of them.
            if (entry != nullptr && entry->kind == kEntryMessage)
                looper->fDelivering.store(true, std::memory_order_release);
        }
        if (entry == nullptr || entry->kind != kEntryMessage || !locked) {
            looper->fDelivering.store(false, std::memory_order_release);
            const bool stop = entry != nullptr && entry->kind == kEntryStop;
            if (locked)
                looper->Unlock();
            delete entry;
            if (stop)
                break;
            continue;
        }

        std::unique_ptr<PMessage> message(entry->message);
        entry->message = nullptr;
        delete entry;
        bool quit = false;
        try {
            quit = looper->DispatchMessage(message.get());
        } catch (...) {
            // Nothing leaves the looper's thread; the message counts as
            // handled.
        }
        message.reset();
        looper->fDelivering.store(false, std::memory_order_release);
        // Also after a quit: the thread still holds its delivery level and
        // the lock must be free before the looper goes.
        looper->Unlock();
        if (quit)
            break;
    }

    // The last thing the thread does with the looper: it may delete it.
    looper->DropLifeHold();
    return 0;
}
