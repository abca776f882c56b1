/*
 * Checks that the clock does not run backwards and that sleeps never end early. p_snooze takes a
 * length and p_snooze_until a deadline on the p_system_time clock, both in microseconds.
 */
#include "framework/KernelKit/PTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace
{

TEST(PTimeTest, SystemTimeNeverGoesBack)
{
    std::int64_t previous = p_system_time();
    EXPECT_GT(previous, 0);
    for (int i = 0; i < 10000; ++i) {
        const std::int64_t now = p_system_time();
        // Equal readings are allowed, since two calls can fall within one microsecond.
        ASSERT_GE(now, previous);
        previous = now;
    }
}

// None of these may sleep; a wrapped or sign-flipped duration would hang here.
TEST(PTimeTest, PastAndEmptySleepsReturnAtOnce)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(p_snooze(0), 0);
    EXPECT_EQ(p_snooze(-1), 0);
    EXPECT_EQ(p_snooze(kMin), 0);
    EXPECT_EQ(p_snooze_until(0), 0);
    EXPECT_EQ(p_snooze_until(kMin), 0);
    EXPECT_EQ(p_snooze_until(p_system_time() - 1'000'000), 0);
}

TEST(PTimeTest, SleepsLastAtLeastTheirTime)
{
    const std::int64_t until = p_system_time() + 2000;
    EXPECT_EQ(p_snooze_until(until), 0);
    // Only the lower bound is checked: the scheduler may wake a thread late.
    EXPECT_GE(p_system_time(), until);

    const std::int64_t before = p_system_time();
    EXPECT_EQ(p_snooze(1500), 0);
    EXPECT_GE(p_system_time(), before + 1500);
}

} // namespace
