#include "framework/KernelKit/PSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// One Release of several units must wake as many sleepers; waking only one
// would leave the others asleep beside free units and this test hanging.
TEST(PSemaphoreConcurrencyTest, MultiUnitReleaseWakesAsManyWaiters)
{
    constexpr int kWaiters = 4;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        PSemaphore semaphore;
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < kWaiters; ++i) {
            waiters.emplace_back([&] {
                semaphore.Acquire();
                woken.fetch_add(1);
            });
        }
        while (semaphore.WaiterCount() < kWaiters)
            std::this_thread::yield();
        semaphore.Release(kWaiters);
        for (auto& waiter : waiters)
            waiter.join();
        ASSERT_EQ(woken.load(), kWaiters);
        ASSERT_FALSE(semaphore.TryAcquire());
    }
}

TEST(PSemaphoreConcurrencyTest, EveryReleaseWakesOneAcquire)
{
    constexpr int kItems = 20000;
    PSemaphore semaphore;
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i)
            semaphore.Release();
    });
    for (int i = 0; i < kItems; ++i)
        semaphore.Acquire();
    producer.join();
    EXPECT_FALSE(semaphore.TryAcquire());
}

// Completion semaphores live on the waiter's stack and die as soon as the
// wait returns; the releasing thread must be done with them by then.
TEST(PSemaphoreConcurrencyTest, WaiterMayDestroyTheSemaphoreOnWaking)
{
    for (int round = 0; round < 100; ++round) {
        auto semaphore = std::make_unique<PSemaphore>();
        std::thread releaser([raw = semaphore.get()] { raw->Release(); });
        semaphore->Acquire();
        semaphore.reset();
        releaser.join();
    }
}

} // namespace
