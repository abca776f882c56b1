#pragma once

#include "framework/UtilityKit/TList.h"

#include <cstddef>

// PMemoryPool: a bump allocator for many small pieces that all die together.
// Memory comes from C-heap blocks: a first block of one size and further
// blocks of another. Single allocations cannot be freed; the destructor frees
// every block. Pieces are handed out back to back without alignment padding.
//
// Not thread-safe: a pool is used by one thread at a time. Not copyable (it
// owns its blocks).
class PMemoryPool
{
public:
    // Allocates the first block now; a first size of 0 allocates nothing and
    // makes the first block take the further size.
    PMemoryPool(unsigned int firstBlockSize, unsigned int blockSize);
    ~PMemoryPool();
    PMemoryPool(PMemoryPool const&) = delete;
    PMemoryPool& operator=(PMemoryPool const&) = delete;

    // `count` bytes from the last block when they fit, else the start of a
    // new block. Null for a count <= 0, a count larger than the block the
    // request would go to, or when the heap is exhausted.
    void* Allocate(int count);
    // As Allocate, then copies `count` bytes from `source` (when not null).
    void* AllocateAndCopyIn(int count, void const* source);

    // 0 without blocks, else first size + (blocks - 1) x further size.
    std::size_t GetAllocatedSize() const;
    // Bytes left in the last block; 0 without blocks.
    std::size_t GetFreeSize() const;

private:
    std::size_t LastBlockSize() const;

    TList<void*> fBlocks;
    std::size_t fUsedInLast = 0;
    std::size_t fFirstBlockSize;
    std::size_t fBlockSize;
};
