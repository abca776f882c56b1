#include "framework/KernelKit/PLock.h"

#include "framework/KernelKit/PThread.h"

std::atomic<std::int64_t> shared_mutex::sRefusedUnlocks{0};

void shared_mutex::lock()
{
    const thread_id self = PThread::FindCurrent();
    if (fOwner.load(std::memory_order_relaxed) == self) {
        fCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }

    std::unique_lock<std::mutex> guard(fMutex);
    fFirstGate.wait(guard, [this] { return !fWriterHeld; });
    fWriterHeld = true;
    fOwner.store(self, std::memory_order_relaxed);
    fCount.store(1, std::memory_order_relaxed);
}

bool shared_mutex::try_lock()
{
    std::unique_lock<std::mutex> guard(fMutex, std::try_to_lock);
    if (!guard.owns_lock() || fWriterHeld)
        return false;
    fWriterHeld = true;
    fOwner.store(PThread::FindCurrent(), std::memory_order_relaxed);
    fCount.store(1, std::memory_order_relaxed);
    return true;
}

void shared_mutex::unlock()
{
    // Only the holder may unlock. Anyone else (or an unlock of a free lock)
    // would hand the lock over while its holder still works under it, so
    // the call is refused and counted instead.
    if (fOwner.load(std::memory_order_relaxed) != PThread::FindCurrent() ||
        fCount.load(std::memory_order_relaxed) <= 0) {
        sRefusedUnlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (fCount.load(std::memory_order_relaxed) >= 2) {
        fCount.fetch_sub(1, std::memory_order_relaxed);
        return;
    }

    fOwner.store(0, std::memory_order_relaxed);
    fCount.store(0, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(fMutex);
    fWriterHeld = false;
    // Woken under fMutex: a waiter that then takes, frees and destroys the
    // lock cannot do so while this call still touches the gate.
    fFirstGate.notify_all();
}

std::int64_t shared_mutex::RefusedUnlockCount()
{
    return sRefusedUnlocks.load(std::memory_order_relaxed);
}

bool shared_mutex::IsLocked() const
{
    return fCount.load(std::memory_order_relaxed) > 0;
}

bool shared_mutex::IsLockedByCurrentThread() const
{
    return fOwner.load(std::memory_order_relaxed) == PThread::FindCurrent();
}

void shared_mutex::AllowLockingForOneThread(thread_id thread)
{
    fReservedThread.store(thread, std::memory_order_release);
}

bool shared_mutex::MayLock() const
{
    const thread_id reserved = ReservedThread();
    return reserved == 0 || reserved == PThread::FindCurrent();
}

AutoLock::AutoLock(shared_mutex* lock)
{
    if (lock != nullptr && lock->MayLock()) {
        lock->lock();
        fLock = lock;
    }
}

AutoLock::~AutoLock()
{
    if (fLock != nullptr)
        fLock->unlock();
}
