// The counting allocator for the platform suites, so the kit's process path
// can prove it allocates nothing.
#include "tests/support/AllocationCounterSupport.cpp"
