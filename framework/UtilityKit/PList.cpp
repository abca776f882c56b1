/*
 * Stores, inserts, removes and sorts pointers in one contiguous array that starts inside the
 * object and moves to malloc memory when more room is needed. Single additions make room through
 * MakeRoomForOneMore, bulk additions size the array themselves, and both end in ReplaceStorage,
 * which copies the items and switches fItems. A heap array is then kept until assignment,
 * SwapLists or destruction. Code after a p_container_fatal call relies on that call not returning.
 */
#include "framework/UtilityKit/PList.h"

#include "framework/UtilityKit/ContainerFatal.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{

void** AllocateSlots(int capacity)
{
    assert(capacity > 0);
    void* block = std::malloc(static_cast<size_t>(capacity) * sizeof(void*));
    if (block == nullptr)
        p_container_fatal("PList: out of memory");
    return static_cast<void**>(block);
}

// Slot counts are computed wide so that a sum past INT_MAX is caught instead
// of wrapping into a small or negative capacity.
int CheckedCapacity(int64_t wanted, int64_t needed)
{
    // Only the slots really needed can fail here; spare room in `wanted` is cut to INT_MAX
    // instead.
    if (needed > INT_MAX)
        p_container_fatal("PList: capacity overflow");
    return static_cast<int>(std::min<int64_t>(wanted, INT_MAX));
}

} // namespace

PList::PList() : fItems(fInline), fHeapCapacity(0), fCount(0), fIncrement(kInitialIncrement) {}

PList::PList(const PList& other)
    : fItems(fInline), fHeapCapacity(0), fCount(0), fIncrement(kInitialIncrement)
{
    CopyFrom(other, kInitialIncrement);
}

PList& PList::operator=(const PList& other)
{
    // Without this test FreeHeap would release the very array about to be copied.
    if (this == &other)
        return *this;
    FreeHeap();
    fCount = 0;
    CopyFrom(other, fIncrement);
    return *this;
}

PList::~PList()
{
    FreeHeap();
}

// Expects the inline slots to be in use.
void PList::CopyFrom(const PList& other, int headroom)
{
    // Copies of up to eight items go inline even when the source is on the heap. The source's
    // spare capacity and increment are not carried over.
    const int count = other.fCount;
    if (count <= kInlineSlots) {
        std::memcpy(fInline, other.fItems, static_cast<size_t>(count) * sizeof(void*));
    } else {
        const int capacity = CheckedCapacity(int64_t(count) + headroom, count);
        void** slots = AllocateSlots(capacity);
        std::memcpy(slots, other.fItems, static_cast<size_t>(count) * sizeof(void*));
        fItems = slots;
        fHeapCapacity = capacity;
    }
    fCount = count;
}

void PList::FreeHeap()
{
    // fCount is left alone, so a caller that goes on using the list must reset it: the inline
    // slots do not hold the freed items.
    if (fHeapCapacity > 0)
        std::free(fItems);
    fItems = fInline;
    fHeapCapacity = 0;
}

// Moves the items into a fresh heap array of exactly `capacity` slots.
void PList::ReplaceStorage(int capacity)
{
    assert(capacity >= fCount && capacity > 0);
    void** slots = AllocateSlots(capacity);
    std::memcpy(slots, fItems, static_cast<size_t>(fCount) * sizeof(void*));
    if (fHeapCapacity > 0)
        std::free(fItems);
    fItems = slots;
    fHeapCapacity = capacity;
}

void PList::MakeRoomForOneMore()
{
    // Leaving the inline slots does not raise the increment; later enlargements do. From a new
    // list, single additions give capacities 128, then 128 + 128 = 256, then 256 + 192 = 448.
    if (fHeapCapacity == 0) {
        if (fCount < kInlineSlots)
            return;
        ReplaceStorage(std::max(fIncrement, fCount + 1));
        return;
    }
    if (fCount < fHeapCapacity)
        return;
    ReplaceStorage(CheckedCapacity(int64_t(fHeapCapacity) + fIncrement, int64_t(fCount) + 1));
    increase_allocation_increment();
}

void PList::increase_allocation_increment()
{
    // Grows by half, rounded down to an even number: 128, 192, 288, and later 1458 gives 2186
    // rather than 2187. The 64-bit product cannot overflow before the cap applies.
    const int64_t grown = (int64_t(fIncrement) * 3 / 2) & ~int64_t(1);
    fIncrement = static_cast<int>(std::min<int64_t>(grown, kMaxIncrement));
}

void PList::MakeEmpty()
{
    fCount = 0;
}

void PList::AddItem(void* item)
{
    MakeRoomForOneMore();
    fItems[fCount++] = item;
}

void PList::AddItem(void* item, int index)
{
    if (index < 0 || index >= fCount) {
        AddItem(item);
        return;
    }
    MakeRoomForOneMore();
    // The source and target ranges overlap, which memmove allows and memcpy does not.
    std::memmove(fItems + index + 1, fItems + index,
                 static_cast<size_t>(fCount - index) * sizeof(void*));
    fItems[index] = item;
    fCount++;
}

bool PList::AddList(const PList* other)
{
    if (other == nullptr || other->fCount == 0)
        return false;
    // Read before any reallocation: `other` may be this list.
    const int added = other->fCount;
    // An inline list has heap capacity 0, so this moves it to the heap even for a small total: 2
    // items plus 3 get 25 slots. The increment is neither used nor raised.
    const int64_t needed = int64_t(fCount) + added;
    if (fHeapCapacity < needed)
        ReplaceStorage(CheckedCapacity(needed + 20, needed));
    // When `other` is this list, other->fItems already names the new array here, and the copy
    // starts right after the source range, so the two do not overlap.
    std::memcpy(fItems + fCount, other->fItems, static_cast<size_t>(added) * sizeof(void*));
    fCount += added;
    return true;
}

void PList::AddListToBeginning(const PList* other)
{
    if (other == nullptr || other->fCount == 0)
        return;
    const int added = other->fCount;
    const int64_t needed = int64_t(fCount) + added;
    if (fHeapCapacity < needed)
        ReplaceStorage(CheckedCapacity(needed + 20, needed));
    std::memmove(fItems + added, fItems, static_cast<size_t>(fCount) * sizeof(void*));
    // When `other` is this list its items are still in the low slots, so
    // this copy leaves them in place.
    std::memmove(fItems, other->fItems, static_cast<size_t>(added) * sizeof(void*));
    fCount += added;
}

void* PList::RemoveItem(int index)
{
    if (index < 0 || index >= fCount)
        return nullptr;
    // The pointer is handed back and not freed; whatever it refers to is the caller's concern.
    void* item = fItems[index];
    std::memmove(fItems + index, fItems + index + 1,
                 static_cast<size_t>(fCount - index - 1) * sizeof(void*));
    fCount--;
    return item;
}

bool PList::RemoveItem(void* item)
{
    // A missing item gives index -1, which the index version answers with null.
    return RemoveItem(IndexOf(item)) != nullptr;
}

bool PList::ReplaceItem(int index, void* item)
{
    if (index < 0 || index >= fCount)
        return false;
    fItems[index] = item;
    return true;
}

void PList::MakeEmptyAndSetSize(int size)
{
    // An override of MakeEmpty may leave items behind, so the new capacity also covers fCount.
    MakeEmpty();
    if (fHeapCapacity < size)
        ReplaceStorage(std::max(size, fCount));
}

void PList::resize(int size)
{
    assert(size >= fCount);
    // Keeps the list unchanged where assertions are compiled out. Storage is never shrunk.
    if (size < fCount)
        return;
    if (fHeapCapacity < size)
        ReplaceStorage(size);
}

void PList::SortItems(int (*compare)(const void*, const void*))
{
    if (fCount > 1)
        std::qsort(fItems, static_cast<size_t>(fCount), sizeof(void*), compare);
}

bool PList::SwapItems(int indexA, int indexB)
{
    if (indexA < 0 || indexA >= fCount || indexB < 0 || indexB >= fCount)
        return false;
    std::swap(fItems[indexA], fItems[indexB]);
    return true;
}

void** PList::ItemAtPointer(int index) const
{
    if (index < 0 || index >= fCount)
        return nullptr;
    // The address goes stale once the array is replaced, and removals or insertions can put
    // another item in that slot.
    return fItems + index;
}

bool PList::HasString(const char* text) const
{
    if (text == nullptr)
        return false;
    for (int i = 0; i < fCount; i++) {
        const char* item = static_cast<const char*>(fItems[i]);
        if (item != nullptr && strcasecmp(item, text) == 0)
            return true;
    }
    return false;
}

void PList::SwapLists(PList* other)
{
    if (other == nullptr || other == this)
        return;
    // Heap arrays change owner by pointer; inline slots cannot move with the
    // object, so their contents are exchanged.
    void** myHeap = fHeapCapacity > 0 ? fItems : nullptr;
    // Both heap pointers are taken before the capacities are swapped, because the capacity tells
    // whether fItems is a heap array.
    void** otherHeap = other->fHeapCapacity > 0 ? other->fItems : nullptr;
    for (int i = 0; i < kInlineSlots; i++)
        std::swap(fInline[i], other->fInline[i]);
    std::swap(fHeapCapacity, other->fHeapCapacity);
    std::swap(fCount, other->fCount);
    // A list that receives no heap array must point at its own inline slots, not at the other
    // object's.
    fItems = otherHeap != nullptr ? otherHeap : fInline;
    other->fItems = myHeap != nullptr ? myHeap : other->fInline;
}
