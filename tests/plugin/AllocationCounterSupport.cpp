// Replaces the global allocation functions of the plug-in suites with ones
// that count, per thread, every allocation made through operator new.

#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{

// One counter per thread needs no lock, and work on other threads does not disturb a measurement.
thread_local std::size_t tAllocations = 0;

void* CountedAllocate(std::size_t size, std::size_t alignment)
{
    // Counted before the request is made, so a failed attempt counts as well.
    ++tAllocations;
    // malloc(0) may return null, which the callers would take for a failure.
    if (size == 0)
        size = 1;
    void* block = nullptr;
    // The unaligned forms pass 0 and so take this branch; malloc already suits every alignment up
    // to max_align_t.
    if (alignment <= alignof(std::max_align_t)) {
        block = std::malloc(size);
    } else {
        // Rounds up to a multiple of the alignment for aligned_alloc: 100 bytes at 64 become 128.
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        block = std::aligned_alloc(alignment, rounded);
    }
    return block;
}

} // namespace

std::size_t test_support::ThreadAllocationCount()
{
    // A running total that frees do not lower; a measurement is the difference of two readings.
    return tAllocations;
}

void* operator new(std::size_t size)
{
    if (void* block = CountedAllocate(size, 0))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    // Forwards to the single-object form, so an array counts once.
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size, 0);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size, 0);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* block = CountedAllocate(size, static_cast<std::size_t>(alignment)))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}

void operator delete(void* block) noexcept
{
    // Blocks from malloc and aligned_alloc are both released by free, so every delete form can
    // share it.
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}
