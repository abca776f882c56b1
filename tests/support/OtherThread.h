#pragma once

#include "framework/KernelKit/ThreadID.h"

namespace test_support
{

// A thread identifier no real thread has: a lock reserved for it
// (AllowLockingForOneThread) is closed to every thread of the test.
inline constexpr thread_id kOtherThread = 0x7FFFFFFFFFFF1234ull;

} // namespace test_support
