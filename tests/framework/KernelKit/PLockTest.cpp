/*
 * Checks the rules of the recursive lock, its scoped guard AutoLock and its reservation from a
 * single thread, where a wrong count shows directly in IsLocked. No call here has to wait for
 * another thread.
 */
#include "framework/KernelKit/PLock.h"
#include "framework/KernelKit/PThread.h"

#include <gtest/gtest.h>

namespace
{

TEST(PLockTest, OwnerMustUnlockAsOftenAsItLocked)
{
    shared_mutex lock;
    lock.lock();
    lock.lock();
    lock.lock();
    EXPECT_TRUE(lock.IsLockedByCurrentThread());

    lock.unlock();
    lock.unlock();
    // Two of three locks are undone, so one still holds.
    EXPECT_TRUE(lock.IsLocked());
    lock.unlock();
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_FALSE(lock.IsLockedByCurrentThread());

    ASSERT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(PLockTest, TryLockByTheOwnerFailsAndChangesNothing)
{
    shared_mutex lock;
    lock.lock();
    // Unlike lock, try_lock does not nest: it refuses even the thread that holds the lock.
    EXPECT_FALSE(lock.try_lock());
    // Had try_lock counted up, one unlock would leave the lock held.
    lock.unlock();
    EXPECT_FALSE(lock.IsLocked());
}

TEST(PLockTest, AutoLockHoldsForItsScopeAndNests)
{
    PLocker lock;
    {
        AutoLock outer(&lock);
        EXPECT_TRUE(outer.IsLocked());
        {
            AutoLock inner(&lock);
            EXPECT_TRUE(inner.IsLocked());
        }
        EXPECT_TRUE(lock.IsLockedByCurrentThread());
    }
    EXPECT_FALSE(lock.IsLocked());
}

TEST(PLockTest, AutoLockOnNullDoesNothing)
{
    AutoLock guard(nullptr);
    EXPECT_FALSE(guard.IsLocked());
}

TEST(PLockTest, ReservationDecidesWhoMayLock)
{
    shared_mutex lock;
    const thread_id self = PThread::FindCurrent();
    const thread_id someoneElse = self + 1; // only compared, never used as a thread

    EXPECT_TRUE(lock.MayLock());

    lock.AllowLockingForOneThread(self);
    EXPECT_TRUE(lock.MayLock());
    {
        AutoLock guard(&lock);
        EXPECT_TRUE(guard.IsLocked());
    }

    // A new reservation replaces the earlier one, so this thread is now shut out although the lock
    // is free.
    lock.AllowLockingForOneThread(someoneElse);
    EXPECT_FALSE(lock.MayLock());
    {
        AutoLock guard(&lock);
        EXPECT_FALSE(guard.IsLocked());
        EXPECT_FALSE(lock.IsLocked());
    }

    // Zero lifts the reservation, and any thread may lock again.
    lock.AllowLockingForOneThread(0);
    EXPECT_TRUE(lock.MayLock());
}

} // namespace
