/*
 * Checks that an AllocationScope counts heap allocations from its own construction on, for C++
 * allocations and, where supported, the C library's.
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

TEST(AllocationCounter, CountsTheCallingThreadsAllocations)
{
    test_support::AllocationScope scope;
    auto value = std::make_unique<int>(3);
    std::vector<double> values(100);
    EXPECT_EQ(scope.Count(), 2u);
    values[0] = *value;
    // Opened after both allocations, so it starts at zero; plain element writes add nothing.
    test_support::AllocationScope quiet;
    values[1] = values[0] * 2;
    EXPECT_EQ(quiet.Count(), 0u);
}

TEST(AllocationCounter, CountsTheCLibraryAllocatorsWhereItCan)
{
    if (!test_support::kCountsMallocFamily)
        GTEST_SKIP() << "the sanitizer runtime owns malloc";
    test_support::AllocationScope scope;
    void* block = std::calloc(4, 16);
    block = std::realloc(block, 256);
    std::free(block);
    // One for calloc, one for realloc; free adds none.
    EXPECT_EQ(scope.Count(), 2u);
}
