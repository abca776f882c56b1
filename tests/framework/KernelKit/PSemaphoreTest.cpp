/*
 * Checks the unit count of PSemaphore on a single thread, where an Acquire without a free unit
 * would hang the test.
 */
#include "framework/KernelKit/PSemaphore.h"

#include <gtest/gtest.h>

namespace
{

TEST(PSemaphoreTest, EachReleasedUnitIsTakenOnce)
{
    PSemaphore semaphore;
    EXPECT_FALSE(semaphore.TryAcquire());

    semaphore.Release(2);
    semaphore.Release();
    EXPECT_TRUE(semaphore.TryAcquire());
    EXPECT_TRUE(semaphore.TryAcquire());
    semaphore.Acquire(); // the third unit: must not wait
    EXPECT_FALSE(semaphore.TryAcquire());
}

TEST(PSemaphoreTest, ReleasingNoUnitsChangesNothing)
{
    PSemaphore semaphore;
    semaphore.Release(0);
    // If -3 were added to the count, the single unit released next could not be taken.
    semaphore.Release(-3);
    EXPECT_FALSE(semaphore.TryAcquire());
    semaphore.Release(1);
    EXPECT_TRUE(semaphore.TryAcquire());
    EXPECT_FALSE(semaphore.TryAcquire());
}

} // namespace
