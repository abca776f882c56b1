/*
 * Runs one parameterized test body over a table of integers and expected results, so a new
 * boundary for FindNearestPowerOfTwo needs only another row.
 */
#include "framework/KernelKit/TimerThread.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{

struct PowerCase {
    int value;
    int expected;
};

class TimerThreadPowerTest : public ::testing::TestWithParam<PowerCase>
{
};

// Nearest power of two, the larger on a tie; 1 below 2.
TEST_P(TimerThreadPowerTest, NearestPowerOfTwoPrefersTheLargerOnATie)
{
    EXPECT_EQ(TimerThread::FindNearestPowerOfTwo(GetParam().value), GetParam().expected);
}

// The tie sits at 1536, which is 512 away from both 1024 and 2048 and goes up; 1535 is 511 from
// 1024 and 513 from 2048, so it goes down.
INSTANTIATE_TEST_SUITE_P(Values, TimerThreadPowerTest,
                         ::testing::Values(PowerCase{INT_MIN, 1}, PowerCase{-5, 1}, PowerCase{0, 1},
                                           PowerCase{1, 1}, PowerCase{2, 2}, PowerCase{3, 4},
                                           PowerCase{5, 4}, PowerCase{6, 8}, PowerCase{7, 8},
                                           PowerCase{12, 16}, PowerCase{125, 128},
                                           PowerCase{1000, 1024}, PowerCase{1536, 2048},
                                           PowerCase{1535, 1024},
                                           // Beyond the int range the answer stops at 2^30.
                                           PowerCase{INT_MAX, 1 << 30}));

} // namespace
