#include "framework/KernelKit/WorkerThread.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/KernelKit/PThread.h"

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace
{
constexpr const char* kDefaultWorkerName = "worker_thread";
}

// One per worker, shared by the owner and the thread; whichever drops the
// last reference frees it. The end-of-thread event lives here rather than in
// the worker object so that the thread never touches an owner that may be
// gone, and so that an owner arriving after the thread ended sees it at once.
//
// fMutex guards fStop and fDone. fFunction and fName are set before the
// thread starts and read only by it afterwards.
struct WorkerThread::SharedState final : WorkerThread::WorkerThreadToken {
    void Release()
    {
        if (fReferences.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    mutable std::mutex fMutex;
    std::condition_variable fEnded; // signalled once fDone is set
    bool fStop = false;
    bool fDone = false;
    Function fFunction;
    // The thread's own copy: a worker destroyed before its thread started
    // must not leave the thread reading the worker's name.
    PString fName;
    std::atomic<thread_id> fThreadID{0};
    std::atomic<std::int32_t> fReferences{2}; // the owner's and the thread's
};

bool WorkerThread::WorkerThreadToken::StopRequested() const
{
    const auto* shared = static_cast<const SharedState*>(this);
    std::lock_guard<std::mutex> guard(shared->fMutex);
    return shared->fStop;
}

int WorkerThread::worker_thread(void* argument)
{
    // The constructor took this thread's reference before starting it, so the
    // state outlives an owner that stops at once.
    auto* shared = static_cast<SharedState*>(argument);
    shared->fThreadID.store(PThread::FindCurrent(), std::memory_order_release);
    PThread::SetCurrentName(shared->fName.IsEmpty() ? kDefaultWorkerName : shared->fName.String());

    for (;;) {
        {
            std::lock_guard<std::mutex> guard(shared->fMutex);
            if (shared->fStop)
                break;
        }
        if (!shared->fFunction)
            break;
        bool again = false;
        try {
            again = shared->fFunction(shared);
        } catch (...) {
            again = false; // nothing leaves the thread; a throwing function ends it
        }
        if (!again)
            break;
    }

    {
        std::lock_guard<std::mutex> guard(shared->fMutex);
        shared->fDone = true;
        // Under the mutex: the waiter cannot see fDone, return and release
        // the state while this call still touches the condition.
        shared->fEnded.notify_all();
    }
    shared->Release();
    return 0;
}

WorkerThread::WorkerThread(Function function, const PString& name, bool lowPriority) : fName(name)
{
    auto* shared = new SharedState;
    shared->fFunction = std::move(function);
    shared->fName = name;
    fShared = shared;

    PThread thread(fName.IsEmpty() ? kDefaultWorkerName : fName.String(), worker_thread,
                   lowPriority ? kLowThreadPriority : kDefaultThreadPriority, shared);
    if (thread.Resume() != kStatusOk) {
        {
            std::lock_guard<std::mutex> guard(shared->fMutex);
            shared->fDone = true;
        }
        shared->Release(); // the reference the thread would have dropped
    }
    // Leaving scope detaches the thread: it runs on by itself and its
    // resources go back to the system when it ends.
}

WorkerThread::~WorkerThread()
{
    assert(!fLocker.IsLocked() && "worker destroyed while its lock is held");
    Stop();
}

void WorkerThread::Stop()
{
    if (fShared == nullptr)
        return;
    SharedState* shared = fShared;
    fShared = nullptr;
    {
        std::lock_guard<std::mutex> guard(shared->fMutex);
        shared->fStop = true;
    }
    shared->Release();
}

void WorkerThread::StopAndWaitForTermination()
{
    if (fShared == nullptr)
        return;
    SharedState* shared = fShared;
    fShared = nullptr;
    {
        std::unique_lock<std::mutex> guard(shared->fMutex);
        shared->fStop = true;
        // Called by the function itself, the thread cannot end before this
        // returns: it stops after the current call instead.
        if (shared->fThreadID.load(std::memory_order_acquire) != PThread::FindCurrent())
            shared->fEnded.wait(guard, [shared] { return shared->fDone; });
    }
    shared->Release();
}

bool WorkerThread::IsRunning() const
{
    if (fShared == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(fShared->fMutex);
    return !fShared->fDone;
}
