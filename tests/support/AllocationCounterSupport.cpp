// Replaces the global allocation functions of the suites that link it with ones
// that count, per thread, every allocation: operator new and, outside the
// sanitizer builds (whose runtimes own malloc), the C library's malloc
// family too, which the containers use.

#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{

// Zero-initialised, so reading it needs no initialisation that could
// itself allocate.
thread_local std::size_t tAllocations = 0;

void* CountedAllocate(std::size_t size, std::size_t alignment)
{
    // With malloc counted below, the malloc call counts this one.
    if (!test_support::kCountsMallocFamily)
        ++tAllocations;
    if (size == 0)
        size = 1;
    void* block = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        block = std::malloc(size);
    } else {
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        block = std::aligned_alloc(alignment, rounded);
    }
    return block;
}

} // namespace

#if VAXO_COUNT_MALLOC_FAMILY
// glibc's own entry points, which the replacements forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size)
{
    ++tAllocations;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    ++tAllocations;
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size)
{
    ++tAllocations;
    return __libc_realloc(block, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    ++tAllocations;
    return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    ++tAllocations;
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size)
{
    ++tAllocations;
    void* aligned = __libc_memalign(alignment, size);
    if (aligned == nullptr && size != 0)
        return 12; // ENOMEM
    *block = aligned;
    return 0;
}

void free(void* block)
{
    __libc_free(block);
}
}
#endif

std::size_t test_support::ThreadAllocationCount()
{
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
