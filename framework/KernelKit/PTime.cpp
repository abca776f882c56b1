#include "framework/KernelKit/PTime.h"

#include "platform/PlatformClock.h"

#include <limits>

std::int64_t p_system_time()
{
    return PlatformClock::MonotonicMicroseconds();
}

int p_snooze(std::int64_t microseconds)
{
    if (microseconds <= 0)
        return 0;
    const std::int64_t now = p_system_time();
    // A huge duration sleeps until the end of time instead of wrapping into
    // the past.
    const std::int64_t latest = std::numeric_limits<std::int64_t>::max();
    const std::int64_t until = microseconds > latest - now ? latest : now + microseconds;
    PlatformClock::SleepUntil(until);
    return 0;
}

int p_snooze_until(std::int64_t time)
{
    PlatformClock::SleepUntil(time);
    return 0;
}
