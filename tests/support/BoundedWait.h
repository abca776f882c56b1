#pragma once

// Waits for threading tests. Every wait is bounded so that a fault fails the
// test instead of hanging the suite; the bound is no timing assertion.

#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PTime.h"

#include <cstdint>

namespace test_support {

inline constexpr std::int64_t kWaitLimit = 10000000; // microseconds

inline bool AcquireWithin(PSemaphore& semaphore, std::int64_t limit = kWaitLimit)
{
    const std::int64_t end = p_system_time() + limit;
    while (!semaphore.TryAcquire()) {
        if (p_system_time() >= end)
            return false;
        p_snooze(1000);
    }
    return true;
}

template <typename Predicate> bool WaitUntil(Predicate predicate, std::int64_t limit = kWaitLimit)
{
    const std::int64_t end = p_system_time() + limit;
    while (!predicate()) {
        if (p_system_time() >= end)
            return false;
        p_snooze(1000);
    }
    return true;
}

// Releases a semaphore when destroyed: captured by a task or worker
// function, it tells when that function has been freed.
struct SignalOnDestroy {
    explicit SignalOnDestroy(PSemaphore* semaphore) : fSemaphore(semaphore) {}
    ~SignalOnDestroy() { fSemaphore->Release(); }
    SignalOnDestroy(const SignalOnDestroy&) = delete;
    SignalOnDestroy& operator=(const SignalOnDestroy&) = delete;
    PSemaphore* fSemaphore;
};

} // namespace test_support
