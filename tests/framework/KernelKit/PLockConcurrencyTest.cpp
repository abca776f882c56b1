/*
 * Puts the locks of PLock.h under contention from real threads and checks who gets in, who is
 * turned away and when a waiter may go on. The locks are recursive for their holder, so they come
 * free only at the last matching unlock. Results cross threads through atomics, or through plain
 * variables read after join.
 */
#include "framework/KernelKit/PLock.h"
#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

TEST(PLockConcurrencyTest, WaitingThreadProceedsOnlyAfterTheLastUnlock)
{
    shared_mutex lock;
    PSemaphore aboutToLock;
    std::atomic<bool> acquired{false};

    lock.lock();
    lock.lock();
    lock.lock();
    std::thread waiter([&] {
        aboutToLock.Release();
        lock.lock();
        acquired = true;
        lock.unlock();
    });
    // The semaphore tells only that the waiter is about to lock, not that it already waits. The
    // checks below hold either way, because this thread still has locks left.
    aboutToLock.Acquire();
    lock.unlock();
    EXPECT_FALSE(acquired.load());
    lock.unlock();
    EXPECT_FALSE(acquired.load());
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_FALSE(lock.IsLocked());
}

TEST(PLockConcurrencyTest, NestedLockingStillExcludesOtherThreads)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    PLocker lock;
    long counter = 0; // guarded by lock; a race shows up in the total and under TSan

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                AutoLock outer(&lock);
                AutoLock inner(&lock);
                // Reading and writing in separate steps lets a thread that slips in between cost
                // an increment and so show up in the total.
                const long seen = counter;
                counter = seen + 1;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads times 5000 rounds make 20000.
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST(PLockConcurrencyTest, TryLockFromAnotherThreadFailsWhileHeld)
{
    shared_mutex lock;
    lock.lock();
    // Starts as the wrong answer, so the check passes only if the thread stored a result.
    bool whileHeld = true;
    std::thread([&] { whileHeld = lock.try_lock(); }).join();
    EXPECT_FALSE(whileHeld);
    lock.unlock();

    bool whenFree = false;
    std::thread([&] {
        whenFree = lock.try_lock();
        if (whenFree)
            lock.unlock();
    }).join();
    EXPECT_TRUE(whenFree);
}

// A lock reserved for its holder must not make other threads wait: their
// AutoLock comes back empty at once (a wait here would hang the test).
TEST(PLockConcurrencyTest, ReservedLockLetsOtherThreadsGoOnWithoutIt)
{
    shared_mutex lock;
    lock.lock();
    // The reservation is made while this thread holds the lock, so another thread could otherwise
    // only wait.
    lock.AllowLockingForOneThread(PThread::FindCurrent());

    bool otherMayLock = true;
    bool otherGotLock = true;
    std::thread([&] {
        otherMayLock = lock.MayLock();
        AutoLock guard(&lock);
        otherGotLock = guard.IsLocked();
    }).join();
    EXPECT_FALSE(otherMayLock);
    EXPECT_FALSE(otherGotLock);

    {
        AutoLock mine(&lock); // the reserved thread still may, recursively
        EXPECT_TRUE(mine.IsLocked());
    }
    // Gives back the first lock call; mine has already undone its own.
    lock.unlock();
    EXPECT_FALSE(lock.IsLocked());
}

TEST(PLockConcurrencyTest, OnlyTheHolderMayUnlock)
{
    shared_mutex lock;
    // The count is shared by all locks in the process, so only the difference is meaningful.
    const std::int64_t refusedBefore = shared_mutex::RefusedUnlockCount();
    lock.unlock(); // nobody holds it
    EXPECT_FALSE(lock.IsLocked());

    lock.lock();
    std::thread intruder([&] { lock.unlock(); });
    intruder.join();
    EXPECT_TRUE(lock.IsLockedByCurrentThread());
    // One refusal comes from unlocking the free lock, one from the intruder.
    EXPECT_EQ(shared_mutex::RefusedUnlockCount() - refusedBefore, 2);

    // The holder's own unlock still frees it for others.
    lock.unlock();
    std::atomic<bool> taken{false};
    std::thread other([&] {
        taken = lock.try_lock();
        if (taken)
            lock.unlock();
    });
    other.join();
    EXPECT_TRUE(taken.load());
}

} // namespace
