#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A counting semaphore: every Release adds units, every Acquire takes one,
// waiting while there is none. Wakes loopers and main-thread tasks. Any
// thread may release or acquire; fMutex guards fCount and fWaiters.
//
// A waiter may destroy the semaphore as soon as its Acquire returns (a
// completion semaphore on the waiter's stack): Release touches nothing after
// letting go of fMutex.
class PSemaphore
{
public:
    PSemaphore() = default;
    ~PSemaphore() = default;
    PSemaphore(const PSemaphore&) = delete;
    PSemaphore& operator=(const PSemaphore&) = delete;

    // Adds count units (count below 1 is ignored) and wakes as many waiters.
    // The second argument is kept for callers written against the original
    // interface and has no effect.
    void Release(std::int32_t count = 1, bool reschedule = true);
    void Acquire();
    // Takes a unit when one is there; never waits.
    [[nodiscard]] bool TryAcquire();
    // Threads blocked in Acquire right now; a snapshot for diagnostics and tests.
    std::int32_t WaiterCount();

private:
    std::mutex fMutex;
    std::condition_variable fCondition;
    std::int32_t fCount = 0;
    std::int32_t fWaiters = 0;
};
