/*
 * Builds a recursive exclusive lock from a mutex, a condition variable and a held flag. The mutex
 * is held only while the flag is tested or changed; a thread that finds it set in lock() sleeps on
 * the gate until the last unlock clears it. Owner and depth are atomics, so nested locking, nested
 * unlocking and the ownership tests need no mutex. The per-thread tally of kinds moves only on the
 * first take and the last release, not on nested ones.
 */
#include "framework/KernelKit/PLock.h"

#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PThreadRules.h"

#if defined(__SANITIZE_THREAD__)
#define VAXO_TSAN_LOCKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VAXO_TSAN_LOCKS 1
#endif
#endif
#ifdef VAXO_TSAN_LOCKS
#include <sanitizer/tsan_interface.h>
#endif

namespace
{

// What the lock tells ThreadSanitizer; nothing in other builds.
#ifdef VAXO_TSAN_LOCKS
void TellCreated(void* lock)
{
    __tsan_mutex_create(lock, __tsan_mutex_write_reentrant | __tsan_mutex_not_static);
}
void TellDestroyed(void* lock)
{
    __tsan_mutex_destroy(lock, __tsan_mutex_not_static);
}
void TellLocking(void* lock, bool tryOnly)
{
    __tsan_mutex_pre_lock(lock, tryOnly ? __tsan_mutex_try_lock : 0);
}
void TellLocked(void* lock, bool tryOnly, bool taken)
{
    unsigned flags = tryOnly ? __tsan_mutex_try_lock : 0;
    // A failed attempt is reported too, so that the pre-lock call before it has its matching
    // post-lock call.
    if (!taken)
        flags |= __tsan_mutex_try_lock_failed;
    __tsan_mutex_post_lock(lock, flags, 0);
}
void TellUnlocking(void* lock)
{
    (void)__tsan_mutex_pre_unlock(lock, 0);
}
void TellUnlocked(void* lock)
{
    __tsan_mutex_post_unlock(lock, 0);
}
#else
void TellCreated(void*) {}
void TellDestroyed(void*) {}
void TellLocking(void*, bool) {}
void TellLocked(void*, bool, bool) {}
void TellUnlocking(void*) {}
void TellUnlocked(void*) {}
#endif

// Checked builds: the locks of each kind the thread holds.
thread_local int tHeldOfKind[shared_mutex::kCountedKinds] = {};

void CountTaken(std::uint8_t kind)
{
    if constexpr (kCheckThreadRules) {
        if (kind != 0 && kind < shared_mutex::kCountedKinds)
            tHeldOfKind[kind]++;
    }
}

void CountReleased(std::uint8_t kind)
{
    if constexpr (kCheckThreadRules) {
        // If the kind was set after the lock was taken, nothing was counted for it; the test above
        // zero keeps the tally from going negative.
        if (kind != 0 && kind < shared_mutex::kCountedKinds && tHeldOfKind[kind] > 0)
            tHeldOfKind[kind]--;
    }
}

} // namespace

std::atomic<std::int64_t> shared_mutex::sRefusedUnlocks{0};

void shared_mutex::SetCheckedKind(int kind)
{
    // A kind outside the table becomes 0, so the lock goes uncounted.
    fKind = kind > 0 && kind < kCountedKinds ? std::uint8_t(kind) : 0;
}

int shared_mutex::CountHeldOfKind(int kind)
{
    if (kind <= 0 || kind >= kCountedKinds)
        return 0;
    return tHeldOfKind[kind];
}

shared_mutex::shared_mutex()
{
    TellCreated(&fSanitizerKey);
}

shared_mutex::~shared_mutex()
{
    TellDestroyed(&fSanitizerKey);
}

void shared_mutex::lock()
{
    TellLocking(&fSanitizerKey, false);
    const thread_id self = PThread::FindCurrent();
    // The owner must not reach the wait below: fWriterHeld is its own, and it would sleep for
    // good.
    if (fOwner.load(std::memory_order_relaxed) == self) {
        fCount.fetch_add(1, std::memory_order_relaxed);
        TellLocked(&fSanitizerKey, false, true);
        return;
    }

    std::unique_lock<std::mutex> guard(fMutex);
    // The last unlock wakes every waiter, but the first to get the mutex sets the flag again; the
    // others find it set and go back to sleep.
    fFirstGate.wait(guard, [this] { return !fWriterHeld; });
    fWriterHeld = true;
    fOwner.store(self, std::memory_order_relaxed);
    fCount.store(1, std::memory_order_relaxed);
    guard.unlock();
    CountTaken(fKind);
    TellLocked(&fSanitizerKey, false, true);
}

bool shared_mutex::try_lock()
{
    TellLocking(&fSanitizerKey, true);
    bool taken = false;
    {
        std::unique_lock<std::mutex> guard(fMutex, std::try_to_lock);
        if (guard.owns_lock() && !fWriterHeld) {
            fWriterHeld = true;
            fOwner.store(PThread::FindCurrent(), std::memory_order_relaxed);
            fCount.store(1, std::memory_order_relaxed);
            taken = true;
        }
    }
    if (taken)
        CountTaken(fKind);
    TellLocked(&fSanitizerKey, true, taken);
    return taken;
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
    TellUnlocking(&fSanitizerKey);
    // After two lock() calls fCount is 2: the first unlock lowers it to 1 and returns, the second
    // goes on to free the lock.
    if (fCount.load(std::memory_order_relaxed) >= 2) {
        fCount.fetch_sub(1, std::memory_order_relaxed);
        TellUnlocked(&fSanitizerKey);
        return;
    }

    // Owner and depth are cleared before fWriterHeld. Once that flag is false another thread may
    // store its own values here, and a later clearing would wipe them out.
    fOwner.store(0, std::memory_order_relaxed);
    fCount.store(0, std::memory_order_relaxed);
    CountReleased(fKind);
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fWriterHeld = false;
        // Woken under fMutex: a waiter that then takes, frees and destroys
        // the lock cannot do so while this call still touches the gate.
        fFirstGate.notify_all();
    }
    TellUnlocked(&fSanitizerKey);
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
    // Only stores the reservation: threads already asleep in lock() are not woken by it and still
    // take their turn.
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
        // Set only once the lock is held, so the destructor releases exactly what was taken, even
        // if the reservation changes during the scope.
        fLock = lock;
    }
}

AutoLock::~AutoLock()
{
    if (fLock != nullptr)
        fLock->unlock();
}
