#pragma once

#include <cstdint>

// Time in signed 64-bit microseconds of the monotonic clock. Any thread may
// call these; the sleeps block only the calling thread.

std::int64_t p_system_time();
// Sleeps for the given microseconds; zero or negative returns at once. Returns 0.
int p_snooze(std::int64_t microseconds);
// Sleeps until p_system_time() reaches the given time; a time not in the
// future returns at once. Returns 0.
int p_snooze_until(std::int64_t time);
