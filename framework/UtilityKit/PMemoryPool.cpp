/*
 * Hands out pieces of memory by moving an offset through malloc blocks, which are freed together
 * in the destructor. Allocate cuts from the last block in fBlocks while the piece fits and
 * otherwise starts a new one. Block sizes are not stored but derived from position: the first has
 * fFirstBlockSize, later ones fBlockSize.
 */
#include "framework/UtilityKit/PMemoryPool.h"

#include <cstdlib>
#include <cstring>

PMemoryPool::PMemoryPool(unsigned int firstBlockSize, unsigned int blockSize)
    : fFirstBlockSize(firstBlockSize != 0 ? firstBlockSize : blockSize), fBlockSize(blockSize)
{
    // With a first size of 0, or if malloc fails, the first block is left to Allocate.
    if (firstBlockSize != 0) {
        void* block = std::malloc(fFirstBlockSize);
        if (block != nullptr)
            fBlocks.AddItem(block);
    }
}

PMemoryPool::~PMemoryPool()
{
    for (int i = 0; i < fBlocks.CountItems(); ++i)
        std::free(fBlocks.ItemAt(i));
}

std::size_t PMemoryPool::LastBlockSize() const
{
    return fBlocks.CountItems() <= 1 ? fFirstBlockSize : fBlockSize;
}

void* PMemoryPool::Allocate(int count)
{
    if (count <= 0)
        return nullptr;
    const auto size = static_cast<std::size_t>(count);
    if (fBlocks.CountItems() > 0 && size <= LastBlockSize() - fUsedInLast) {
        void* piece = static_cast<char*>(fBlocks.LastItem()) + fUsedInLast;
        fUsedInLast += size;
        return piece;
    }
    // A piece larger than a block would run past its end.
    const std::size_t newSize = fBlocks.CountItems() == 0 ? fFirstBlockSize : fBlockSize;
    if (size > newSize)
        return nullptr;
    void* block = std::malloc(newSize);
    if (block == nullptr)
        return nullptr;
    // The leftover of the previous block is abandoned: with 24 bytes left, a request for 100
    // starts a new block.
    fBlocks.AddItem(block);
    fUsedInLast = size;
    return block;
}

void* PMemoryPool::AllocateAndCopyIn(int count, void const* source)
{
    void* piece = Allocate(count);
    // With a null source the piece is returned uninitialised.
    if (piece != nullptr && source != nullptr)
        std::memcpy(piece, source, static_cast<std::size_t>(count));
    return piece;
}

std::size_t PMemoryPool::GetAllocatedSize() const
{
    const int blocks = fBlocks.CountItems();
    if (blocks == 0)
        return 0;
    return fFirstBlockSize + static_cast<std::size_t>(blocks - 1) * fBlockSize;
}

std::size_t PMemoryPool::GetFreeSize() const
{
    if (fBlocks.CountItems() == 0)
        return 0;
    return LastBlockSize() - fUsedInLast;
}
