#include "framework/KernelKit/PSemaphore.h"

#include <limits>

void PSemaphore::Release(std::int32_t count, bool /*reschedule*/)
{
    if (count < 1)
        return;
    std::lock_guard<std::mutex> guard(fMutex);
    const std::int32_t room = std::numeric_limits<std::int32_t>::max() - fCount;
    fCount += count < room ? count : room;
    // Several units must reach several waiters: waking one would leave the
    // others asleep beside units they could take.
    if (count == 1)
        fCondition.notify_one();
    else
        fCondition.notify_all();
}

void PSemaphore::Acquire()
{
    std::unique_lock<std::mutex> guard(fMutex);
    ++fWaiters;
    fCondition.wait(guard, [this] { return fCount > 0; });
    --fWaiters;
    --fCount;
}

bool PSemaphore::TryAcquire()
{
    std::lock_guard<std::mutex> guard(fMutex);
    if (fCount <= 0)
        return false;
    --fCount;
    return true;
}

std::int32_t PSemaphore::WaiterCount()
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fWaiters;
}
