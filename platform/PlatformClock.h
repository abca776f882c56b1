#pragma once

#include <cstdint>

// The monotonic clock in microseconds since an unspecified start (system
// boot on Linux), and sleeping against it. Any thread may call these.
class PlatformClock
{
public:
    PlatformClock() = delete;

    static std::int64_t MonotonicMicroseconds();
    // Returns at once when the time has passed. Interrupted sleeps resume;
    // the sleep is a cancellation point.
    static void SleepUntil(std::int64_t monotonicMicroseconds);
};
