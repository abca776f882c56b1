#pragma once

// Counts heap allocations of the calling thread, to prove that a piece of
// code (a render path after warm-up) allocates nothing. The counting
// operator new lives in the suite's AllocationCounterSupport.cpp.
//
//     test_support::AllocationScope scope;
//     RenderSlice();
//     EXPECT_EQ(scope.Count(), 0);

#include <cstddef>

namespace test_support {

// Allocations through operator new and malloc-family calls routed through
// it, made by the calling thread since it started.
std::size_t ThreadAllocationCount();

class AllocationScope {
public:
    AllocationScope() : fStart(ThreadAllocationCount()) {}
    std::size_t Count() const { return ThreadAllocationCount() - fStart; }

private:
    std::size_t fStart;
};

} // namespace test_support
