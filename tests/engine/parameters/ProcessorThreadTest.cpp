/*
 * Tests a worker with a bounded queue: when it frees its function, how it sizes the queue, what it
 * does when the queue is full and which setup calls it accepts. Only the last test starts the
 * thread; in the others queued values stay put, so the results don't depend on timing. Setup calls
 * must come before StartProcessing, which itself succeeds once.
 */
#include "engine/parameters/ProcessorThread.h"

#include "framework/KernelKit/PSemaphore.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{

using test_support::SignalOnDestroy;

// An owner that never starts its worker: nothing runs, and destroying it
// frees the function at once, without a thread to wait for.
TEST(ProcessorThreadTest, StopBeforeStartFreesTheFunctionWithoutAThread)
{
    // Declared outside the inner block so that it outlives the worker, whose destruction signals
    // it.
    PSemaphore freed;
    auto calls = std::make_shared<std::atomic<int>>(0);
    {
        auto signal = std::make_shared<SignalOnDestroy>(&freed);
        ProcessorThread<int> worker("never", [calls, signal](const int&) {
            calls->fetch_add(1);
            return true;
        });
        // Leaves the function's capture as the last owner, so the signal comes only when the
        // worker frees the function.
        signal.reset();
        EXPECT_EQ(worker.Process(1), kStatusOk); // queued, but nothing starts
        EXPECT_FALSE(worker.IsRunning());
        EXPECT_FALSE(freed.TryAcquire());
    }
    EXPECT_TRUE(freed.TryAcquire());
    EXPECT_EQ(calls->load(), 0);
}

struct CapacityCase {
    const char* name;
    int requested;
    int expected;
};

class ProcessorThreadCapacityTest : public ::testing::TestWithParam<CapacityCase>
{
};

TEST_P(ProcessorThreadCapacityTest, RoundsTheCapacityToAPowerOfTwoWithinLimits)
{
    // No function is needed, as the worker isn't started. Requests below 2 give 2, 65 goes up to
    // 128, and 0x7FFFFFFF stops at 1 << 20.
    ProcessorThread<int> worker("", nullptr, 0, false, GetParam().requested);
    EXPECT_EQ(worker.Capacity(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessorThreadCapacityTest,
    ::testing::Values(CapacityCase{"Negative", -5, 2}, CapacityCase{"Zero", 0, 2},
                      CapacityCase{"One", 1, 2}, CapacityCase{"Three", 3, 4},
                      CapacityCase{"Exact", 64, 64}, CapacityCase{"Above", 65, 128},
                      CapacityCase{"Hostile", 0x7FFFFFFF, 1 << 20}),
    [](const ::testing::TestParamInfo<CapacityCase>& testInfo) { return testInfo.param.name; });

// A full queue refuses the value and counts it; it never grows.
TEST(ProcessorThreadTest, FullQueueDropsAndCountsValues)
{
    ProcessorThread<unsigned int> worker(
        "full", [](const unsigned int&) { return true; }, 0, false, 4);
    // With no thread taking values out, 0 to 3 fill the four slots, so 4 and 5 are the two refused
    // values.
    for (unsigned int i = 0; i < 4; i++)
        EXPECT_EQ(worker.Process(i), kStatusOk);
    EXPECT_EQ(worker.Process(4), kStatusError);
    EXPECT_EQ(worker.Process(5), kStatusError);
    EXPECT_EQ(worker.DroppedCount(), 2);
    EXPECT_EQ(worker.Capacity(), 4);
}

TEST(ProcessorThreadTest, SetupIsRefusedOnceStarted)
{
    ProcessorThread<int> worker("setup", [](const int&) { return true; });
    EXPECT_EQ(worker.SetSelector(nullptr), kStatusOk);
    ASSERT_EQ(worker.StartProcessing(), kStatusOk);
    EXPECT_EQ(worker.StartProcessing(), kStatusNotAllowed);
    EXPECT_EQ(worker.SetSelector(nullptr), kStatusNotAllowed);
    EXPECT_EQ(worker.SetChoosers(nullptr, nullptr), kStatusNotAllowed);
}

} // namespace
