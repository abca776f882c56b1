#include "platform/PlatformClock.h"

#include <cerrno>
#include <ctime>

namespace
{

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;

} // namespace

std::int64_t PlatformClock::MonotonicMicroseconds()
{
    timespec now{};
    // CLOCK_MONOTONIC cannot fail with a valid clock id and pointer.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kMicrosecondsPerSecond + now.tv_nsec / 1000;
}

// Thread cancellation unwinds through this frame from inside clock_nanosleep,
// and the frame has no cleanup of its own to land in. Under AddressSanitizer
// the redzones around `until` then stay poisoned below the first landing pad,
// where the sanitizer's own stack unpoisoning writes into them and reports a
// false stack-buffer-underflow. The frame holds nothing worth checking.
__attribute__((no_sanitize("address"))) void
PlatformClock::SleepUntil(std::int64_t monotonicMicroseconds)
{
    if (monotonicMicroseconds <= MonotonicMicroseconds())
        return;
    timespec until{};
    until.tv_sec = static_cast<time_t>(monotonicMicroseconds / kMicrosecondsPerSecond);
    until.tv_nsec = static_cast<long>(monotonicMicroseconds % kMicrosecondsPerSecond) * 1000;
    // An absolute deadline keeps signal interruptions from stretching the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
