#pragma once

#include "framework/KernelKit/ThreadID.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The framework's exclusive lock. Any thread may take it; the holding thread
// may take it again, and must then unlock as often as it locked.
//
// A lock can be reserved for one thread (AllowLockingForOneThread). The lock
// itself ignores the reservation: each user asks MayLock() first and, when
// the answer is no, goes on without the lock (and usually skips the work that
// needed it). A quitting looper or window reserves its lock this way so that
// other threads stop waiting on it.
//
// fMutex guards fWriterHeld and the gate. fOwner and fCount are written only
// by the thread that has claimed the lock (and cleared by the last unlock);
// the owner test in lock() reads fOwner without fMutex, which is safe because
// a thread can only find its own identifier there if it stored it itself.
//
// Under ThreadSanitizer the lock tells the sanitizer what it is (a
// recursive mutex: its lock, try_lock and unlock), so that the sanitizer
// orders what threads do under it, names it in its reports and checks the
// order in which threads take it and the other locks (a cycle is reported
// as a potential deadlock). The inner mutex and gate order nothing for it,
// but it still tracks the inner mutex by its address, so the lock is known
// to it by fSanitizerKey's address, not by `this`: that is fMutex's, and one
// address for both made every contended lock() look like a thread taking a
// mutex that another one holds ("double lock of a mutex").
class shared_mutex
{
public:
    shared_mutex();
    ~shared_mutex();
    shared_mutex(const shared_mutex&) = delete;
    shared_mutex& operator=(const shared_mutex&) = delete;

    void lock();
    // Never waits. False when the lock is held, also by the caller, and when
    // the internal mutex happens to be busy.
    [[nodiscard]] bool try_lock();
    // Counts down a nested lock; the last unlock frees the lock and wakes
    // every waiter. An unlock by a thread that does not hold the lock is
    // refused and counted (RefusedUnlockCount); the lock stays as it was.
    void unlock();
    static std::int64_t RefusedUnlockCount();

    // IsLocked is a snapshot when asked by a thread that does not hold the
    // lock; IsLockedByCurrentThread is exact and serves assert-locked checks.
    bool IsLocked() const;
    bool IsLockedByCurrentThread() const;

    // Checked builds (PThreadRules.h) count, per thread, the locks of each
    // kind it holds, so that a rule such as "never wait for the main thread
    // holding a view lock" can be checked wherever the lock was taken (its
    // owner's calls or an AutoLock). Kind 0, the default, is not counted;
    // set the kind before the lock is first taken.
    static constexpr int kViewLockKind = 1;
    static constexpr int kCountedKinds = 2;
    void SetCheckedKind(int kind);
    // Locks of `kind` the calling thread holds (each counted once however
    // deep); 0 outside checked builds.
    static int CountHeldOfKind(int kind);

    // 0 lets every thread lock again.
    void AllowLockingForOneThread(thread_id thread);
    thread_id ReservedThread() const { return fReservedThread.load(std::memory_order_acquire); }
    // No thread reserved, or the caller is the reserved one.
    bool MayLock() const;

private:
    std::mutex fMutex;
    std::condition_variable fFirstGate; // lockers wait here while the lock is held
    bool fWriterHeld = false;
    std::atomic<thread_id> fOwner{0};
    std::atomic<std::int32_t> fCount{0}; // recursion depth of the owner
    std::atomic<thread_id> fReservedThread{0};
    std::uint8_t fKind = 0;
    char fSanitizerKey = 0; // only its address is used
    static std::atomic<std::int64_t> sRefusedUnlocks;
};

// The same lock for embedding by value in larger objects.
class PLocker : public shared_mutex
{
};

// Holds a lock for a scope. Takes it only when the calling thread may lock
// (see shared_mutex::MayLock); a null lock, or one reserved for another
// thread, leaves the guard empty.
class AutoLock
{
public:
    explicit AutoLock(shared_mutex* lock);
    ~AutoLock();
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

    bool IsLocked() const { return fLock != nullptr; }

private:
    shared_mutex* fLock = nullptr;
};
