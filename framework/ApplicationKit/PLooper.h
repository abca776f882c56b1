#pragma once

#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PLock.h"
#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/ThreadID.h"
#include "framework/UtilityKit/TList.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class Context;
class PThread;

// PLooper: a message queue served by a thread of its own. Any thread posts
// copies of messages; the looper's thread takes them one at a time, holds the
// looper lock while it delivers each, and hands it to the first receiver the
// message or the looper names (see DispatchMessage). The application object,
// every window and contexts that ask for one are loopers.
//
// Threads: any thread posts, adds and removes handlers, takes the looper lock
// through Lock, acquires, releases and quits. Only the looper's thread
// delivers; it takes the looper lock before it takes an entry out of the
// queue, so a message is never out of the queue and undelivered while
// another thread holds the lock (Quit and RevokeMessageHandler rely on it).
// Besides it, only Quit and RevokeMessageHandler remove entries. The owner
// (the thread that made the looper) names it, sets its user data and runs
// it.
//
// Locks, in this order (a thread holding a later one never takes an earlier
// one):
//   1. fLooperLock: held by the looper's thread from taking a message out of
//      the queue to the end of its delivery, and taken by other threads
//      through Lock, so they exclude the looper's handlers. Recursive for
//      its owner.
//   2. fQueueLock: guards the queue and the handler list; held only for the
//      list operation itself, never while anything is called.
// fThreadMutex guards the thread object and is never held together with the
// two above.
//
// Lifetime: reference counted. The creator holds the first reference;
// Acquire adds one, Release drops one, and dropping the last one quits the
// looper. Quit ends the looper's thread and gives up the caller's reference;
// the memory goes when no reference is left and the thread has ended, so a
// handler may quit (or release) its own looper: the looper stays alive
// until its thread leaves the delivery. A looper named "APP" is never
// deleted by the count; its owner destroys it.
class PLooper
{
public:
    // '****' in a handler matches every message code.
    static constexpr std::uint32_t kAnyMessage = 0x2A2A2A2Au;
    // '_QRQ': asks the looper to quit (see DispatchMessage).
    static constexpr std::uint32_t kQuitRequest = 0x5F515251u;
    // 'LMBD': carries a function to run on the looper's thread (PostLambda).
    static constexpr std::uint32_t kLambdaMessage = 0x4C4D4244u;
    // 'temp': the code of messages posted with a handler function alone.
    static constexpr std::uint32_t kTemporaryMessage = 0x74656D70u;

    static constexpr int kMaxNameLength = 63;
    static constexpr char const* kDefaultName = "unnamed looper";
    // A looper of this name stays allocated when its last reference goes.
    static constexpr char const* kStaticLooperName = "APP";

    // Up to 63 characters of the name; kDefaultName for null. Reference count
    // 1; the thread is not started.
    explicit PLooper(char const* name = nullptr);
    // Stops and joins a thread that still runs (a looper should end through
    // Quit; this is the safety net for owners of a static looper), then frees
    // the queue and the handlers.
    virtual ~PLooper();
    PLooper(PLooper const&) = delete;
    PLooper& operator=(PLooper const&) = delete;

    // Owner's thread, before Run or while no other thread reads the name.
    char const* Name() const { return fName; }
    // Null empties the name; otherwise its first 63 characters are kept.
    void SetName(char const* name);
    void SetUserData(void* data) { fUserData = data; }
    void* UserData() const { return fUserData; }

    void Acquire();
    // Drops one reference. Dropping the last one quits the looper (which
    // also frees it) and answers true; otherwise false.
    bool Release();
    std::int32_t CountReferences() const { return fReferences.load(std::memory_order_acquire); }

    // --- Handlers ---------------------------------------------------------------
    // Newest first. Adding a handler already registered (same code, callback
    // and cookie) does nothing. Always 0.
    int AddMessageHandler(std::uint32_t what, PMessagePlainHandler callback, void* cookie);
    // Removes the first handler with that code, callback and cookie: 0, or -1
    // when there is none. A delivery in progress may still be calling it.
    [[nodiscard]] int RemoveMessageHandler(std::uint32_t what, PMessagePlainHandler callback,
                                           void* cookie);
    // For a cookie about to be freed: removes every handler of any code with
    // that callback and cookie, and drops the queued messages posted to that
    // callback and cookie. It holds the looper lock while it does, so a
    // delivery in progress ends first; once it returns, no delivery calls
    // the callback with the cookie (unless someone adds or posts it again).
    // On the looper's thread (a handler revoking itself) it does not wait.
    // The caller holds no lock a delivery may wait for (nor a window's view
    // lock, which ranks after the looper lock). Returns the handlers removed.
    int RevokeMessageHandler(PMessagePlainHandler callback, void* cookie);

    // --- Posting ----------------------------------------------------------------
    // Every variant queues a copy, so the caller keeps its message, and
    // answers 0 (-1 only for a null message). Messages posted once Quit has
    // begun are dropped undelivered.
    int PostMessage(PMessage* message);
    int PostMessage(int what);
    // Targets the caller's message at the context first, unless it already
    // names a target or a plain handler.
    int PostMessage(PMessage* message, Context* target);
    int PostMessage(std::uint32_t what, Context* target);
    // Moves the function into the caller's message as its handler function
    // and clears its cookie.
    int PostMessage(PMessage* message, PMessageHandlerFunction function);
    // A new 'temp' message whose handler function is the one given.
    int PostMessage(PMessageHandlerFunction function);
    // A message built by InitMessage, delivered to the plain handler with
    // its cookie.
    int PostMessage(std::uint32_t what, PMessagePlainHandler handler, void* cookie,
                    char const* name1 = nullptr, void const* value1 = nullptr,
                    char const* name2 = nullptr, void const* value2 = nullptr,
                    char const* name3 = nullptr, void const* value3 = nullptr,
                    char const* name4 = nullptr, void const* value4 = nullptr,
                    char const* name5 = nullptr, void const* value5 = nullptr,
                    char const* name6 = nullptr, void const* value6 = nullptr,
                    char const* name7 = nullptr, void const* value7 = nullptr);
    int PostMessage(std::uint32_t what, char const* name1, void const* value1,
                    char const* name2 = nullptr, void const* value2 = nullptr,
                    char const* name3 = nullptr, void const* value3 = nullptr,
                    char const* name4 = nullptr, void const* value4 = nullptr,
                    char const* name5 = nullptr, void const* value5 = nullptr,
                    char const* name6 = nullptr, void const* value6 = nullptr,
                    char const* name7 = nullptr, void const* value7 = nullptr);
    // Runs the function once on the looper's thread. The message carries it
    // as the pointer field "lambda"; the function is freed with the last copy
    // of the message, delivered or not.
    int PostLambda(std::function<void()> function);

    // Sets `what` and adds one field per pair up to the first null name. The
    // name's prefix gives the type and is not part of the field name:
    // "b:" bool (value not null), "f:" float (*value; a null value adds
    // nothing), "i:" / "i32:" int32, "i16:", "i8:" (the value's low bits),
    // "p:" pointer, "s:" text (the value as C text). Other names add nothing.
    static void InitMessage(PMessage* message, std::uint32_t what, char const* name1 = nullptr,
                            void const* value1 = nullptr, char const* name2 = nullptr,
                            void const* value2 = nullptr, char const* name3 = nullptr,
                            void const* value3 = nullptr, char const* name4 = nullptr,
                            void const* value4 = nullptr, char const* name5 = nullptr,
                            void const* value5 = nullptr, char const* name6 = nullptr,
                            void const* value6 = nullptr, char const* name7 = nullptr,
                            void const* value7 = nullptr);

    // A snapshot: true when a queued message has that code.
    bool HasMessageInQueue(std::uint32_t what) const;
    // Snapshots for a driver that waits for the looper to fall quiet: the
    // messages queued and not yet taken (0 when the queue lock is reserved
    // for another thread), and whether the looper's thread is delivering
    // one now. Asked in that order, a message on its way from the queue to
    // its handler is found by one of them.
    int CountQueuedMessages() const;
    bool IsDelivering() const { return fDelivering.load(std::memory_order_acquire); }

    // --- Running and locking --------------------------------------------------
    // Starts the looper's thread (named after the looper, priority 10) and
    // returns its identifier; 0 when already running, quitting, or when the
    // system refused the thread.
    virtual thread_id Run();
    // False when quitting, and without waiting when the lock is reserved for
    // another thread; otherwise takes the looper lock (recursively for its
    // holder), also waiting for a delivery in progress.
    virtual bool Lock();
    // Releases one level of the looper lock when the calling thread holds it;
    // does nothing otherwise (Quit may have released the caller's levels).
    virtual void Unlock();
    // Null (0) lets every thread lock again.
    virtual void AllowLockingForOneThread(thread_id thread);
    // Delivers a message on the calling thread, which should hold the looper
    // lock. True only when the message made the looper quit.
    virtual bool DispatchMessage(PMessage* message);
    // From any thread, the looper's own handlers included. Waits for a
    // delivery in progress, drops every queued message, ends the thread (and
    // waits for it unless called on it), then gives up the caller's
    // reference. The caller must not use the looper afterwards unless it
    // holds another reference.
    virtual void Quit();

    // Asks the newest '_QRQ' handler that has a callback; true when none.
    bool QuitRequested();

    // True when the calling thread holds the looper lock (assert-locked
    // checks in handlers and in code run under Lock).
    bool IsLocked() const { return fLooperLock.IsLockedByCurrentThread(); }
    bool IsQuitting() const { return fQuitting.load(std::memory_order_acquire); }
    bool IsRunning() const;
    // The looper's thread; 0 before Run.
    thread_id Thread() const { return fThreadID.load(std::memory_order_acquire); }

    // A looper that quits from its own handler cannot join its own thread;
    // the thread is joined by the next Run or Quit of any looper, at the
    // latest when the library unloads, or here (for example by a plug-in
    // before it is unloaded). Returns how many threads it joined.
    static int JoinEndedLooperThreads();

private:
    struct QueueEntry;
    struct MessageHandler;

    static int looper_thread(void* argument);

    // The part of Quit that ends the thread; does not touch the references.
    void StopThread();
    void JoinThread();
    // Drops the caller's reference without going below 0.
    void DropQuitterReference();
    // The owners (while any reference is left) and the running thread each
    // keep the looper alive; the last of them to let go deletes it.
    void DropLifeHold();
    bool FindQuitHandler(PMessagePlainHandler* callback, void** cookie) const;

    char fName[kMaxNameLength + 1] = {};
    PSemaphore fSemaphore; // one unit per queued entry, plus wake-ups
    TList<QueueEntry*> fQueue;
    mutable shared_mutex fQueueLock;
    shared_mutex fLooperLock;
    std::mutex fThreadMutex; // guards fThread
    std::unique_ptr<PThread> fThread;
    std::atomic<bool> fQuitting{false};
    std::atomic<bool> fRunning{false};
    // Set by the looper's thread from taking a message to the end of its
    // delivery.
    std::atomic<bool> fDelivering{false};
    void* fUserData = nullptr;
    TList<MessageHandler*> fHandlers; // newest first
    std::atomic<std::int32_t> fReferences{1};
    // 1 for the owners while fReferences is above 0, plus 1 while the thread
    // runs.
    std::atomic<std::int32_t> fLifeHolds{1};
    std::atomic<thread_id> fThreadID{0};
};
