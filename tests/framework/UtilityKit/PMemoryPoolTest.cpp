/*
 * Checks how a pool built from a first block size and a further block size hands out pieces by
 * advancing through a block. The tests build a pool of their own and follow it through the
 * returned pointers, GetAllocatedSize, which counts whole blocks, and GetFreeSize, which counts
 * the bytes left to hand out. The order of the Allocate calls matters, because each expected size
 * follows from the pieces taken before it.
 */
#include "framework/UtilityKit/PMemoryPool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(PMemoryPoolTest, BumpsThroughTheFirstBlockThenAddsFurtherBlocks)
{
    PMemoryPool pool(100, 40);
    EXPECT_EQ(pool.GetAllocatedSize(), 100u);
    EXPECT_EQ(pool.GetFreeSize(), 100u);

    auto* a = static_cast<char*>(pool.Allocate(60));
    auto* b = static_cast<char*>(pool.Allocate(40));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, a + 60); // back to back in the first block
    EXPECT_EQ(pool.GetFreeSize(), 0u);

    auto* c = static_cast<char*>(pool.Allocate(30)); // a new 40-byte block
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(pool.GetAllocatedSize(), 140u);
    EXPECT_EQ(pool.GetFreeSize(), 10u);
    auto* d = static_cast<char*>(pool.Allocate(10));
    EXPECT_EQ(d, c + 30);
    // 30 + 10 filled the 40-byte block, so even one byte needs another: 100 + 40 + 40 = 180.
    EXPECT_NE(pool.Allocate(1), nullptr);
    EXPECT_EQ(pool.GetAllocatedSize(), 180u);

    // Every piece stays usable: write them all, then check.
    std::memset(a, 1, 60);
    std::memset(b, 2, 40);
    std::memset(c, 3, 30);
    std::memset(d, 4, 10);
    EXPECT_EQ(a[59], 1);
    EXPECT_EQ(b[39], 2);
    EXPECT_EQ(c[29], 3);
    EXPECT_EQ(d[9], 4);
}

TEST(PMemoryPoolTest, FirstSizeZeroAllocatesLazilyWithTheFurtherSize)
{
    PMemoryPool pool(0, 64);
    EXPECT_EQ(pool.GetAllocatedSize(), 0u);
    EXPECT_EQ(pool.GetFreeSize(), 0u);
    ASSERT_NE(pool.Allocate(16), nullptr);
    EXPECT_EQ(pool.GetAllocatedSize(), 64u);
    EXPECT_EQ(pool.GetFreeSize(), 48u);
}

TEST(PMemoryPoolTest, RefusesPiecesNoBlockCanHold)
{
    PMemoryPool pool(32, 16);
    EXPECT_EQ(pool.Allocate(0), nullptr);
    EXPECT_EQ(pool.Allocate(-4), nullptr);
    EXPECT_NE(pool.Allocate(20), nullptr);
    // Does not fit the first block's rest and is larger than a further block.
    EXPECT_EQ(pool.Allocate(17), nullptr);
    // The refused 17-byte piece changed nothing: 32 - 20 = 12 bytes remain and no 16-byte block
    // was added.
    EXPECT_EQ(pool.GetAllocatedSize(), 32u);
    EXPECT_EQ(pool.GetFreeSize(), 12u);
}

TEST(PMemoryPoolTest, AllocateAndCopyInCopiesTheSource)
{
    PMemoryPool pool(16, 16);
    const char text[] = "pooled";
    auto* copy = static_cast<char*>(pool.AllocateAndCopyIn(sizeof text, text));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "pooled");
}

} // namespace
