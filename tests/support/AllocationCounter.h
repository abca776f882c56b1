#pragma once

// Counts heap allocations of the calling thread, to prove that a piece of
// code (a render path after warm-up) allocates nothing. The counting
// operator new lives in the suite's AllocationCounterSupport.cpp.
//
//     test_support::AllocationScope scope;
//     RenderSlice();
//     EXPECT_EQ(scope.Count(), 0);

#include <cstddef>

// The sanitizer runtimes own malloc; there only operator new is counted.
// gcc names sanitizer builds with macros, clang answers __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VAXO_SANITIZER_OWNS_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VAXO_SANITIZER_OWNS_MALLOC 1
#endif
#if defined(VAXO_SANITIZER_OWNS_MALLOC)
#define VAXO_COUNT_MALLOC_FAMILY 0
#else
#define VAXO_COUNT_MALLOC_FAMILY 1
#endif

namespace test_support {

// True when malloc, calloc, realloc and the aligned allocators are counted
// as well as operator new.
inline constexpr bool kCountsMallocFamily = VAXO_COUNT_MALLOC_FAMILY != 0;

// Allocations made by the calling thread since it started.
std::size_t ThreadAllocationCount();

class AllocationScope {
public:
    AllocationScope() : fStart(ThreadAllocationCount()) {}
    std::size_t Count() const { return ThreadAllocationCount() - fStart; }

private:
    std::size_t fStart;
};

} // namespace test_support
