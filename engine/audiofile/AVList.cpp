/*
 * Stores pointers, or packed 32-bit integers, in one zeroed heap array with a capacity and a
 * count. The add methods first call MakeRoom, which calls resize when the array is full and then
 * judges success by the capacity, because resize reports nothing. Allocation failure raises no
 * exception: the list keeps its old contents and the add returns -1. Lookups test against the
 * count, so slots beyond it are never read by them.
 */
#include "engine/audiofile/AVList.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace
{

void** NewSlots(uint32_t slots)
{
    // At least one slot is allocated, so a null result can only mean that memory ran out.
    return new (std::nothrow) void*[slots == 0 ? 1 : slots]();
}

} // namespace

AVList::AVList(int32_t capacity)
{
    const uint32_t slots = capacity > 0 ? static_cast<uint32_t>(capacity) : kDefaultCapacity;
    fItems = NewSlots(slots);
    // After a failed allocation the capacity is 0, which makes the first add try again through
    // MakeRoom.
    fCapacity = fItems != nullptr ? slots : 0;
}

AVList::AVList(const AVList& other)
{
    const int32_t count = other.fItems != nullptr ? other.fCount : 0;
    const uint32_t slots = static_cast<uint32_t>(count) + kDefaultCapacity;
    fItems = NewSlots(slots);
    if (fItems == nullptr)
        return;
    fCapacity = slots;
    // Copying count whole slots also covers a list of integers, which fills only part of those
    // bytes.
    if (count > 0)
        std::memcpy(fItems, other.fItems, sizeof(void*) * static_cast<size_t>(count));
    fCount = count;
}

AVList::~AVList()
{
    delete[] fItems;
}

void AVList::resize(uint32_t slots)
{
    if (slots <= fCapacity)
        return;
    void** items = NewSlots(slots);
    // The old array is released only once the new one exists, so a failure here loses nothing.
    if (items == nullptr)
        return;
    if (fCount > 0)
        std::memcpy(items, fItems, sizeof(void*) * static_cast<size_t>(fCount));
    delete[] fItems;
    fItems = items;
    fCapacity = slots;
}

bool AVList::MakeRoom()
{
    if (fCount < 0)
        fCount = 0;
    if (static_cast<uint32_t>(fCount) < fCapacity)
        return true;
    if (fCount >= INT32_MAX - kGrowSlots)
        return false;
    // A default list grows from 20 slots to 532, then to 1044.
    resize(fCapacity + kGrowSlots);
    return static_cast<uint32_t>(fCount) < fCapacity;
}

int32_t AVList::AddItem(void* item)
{
    if (!MakeRoom())
        return -1;
    fItems[fCount++] = item;
    return fCount;
}

int32_t AVList::AddItem(void* item, int32_t index)
{
    if (!MakeRoom())
        return -1;
    if (index < 0 || index > fCount)
        index = fCount;
    // The ranges overlap, hence memmove. With 5 items and index 2, slots 2 to 4 move to 3 to 5; at
    // the end, zero bytes move.
    std::memmove(fItems + index + 1, fItems + index,
                 sizeof(void*) * static_cast<size_t>(fCount - index));
    fItems[index] = item;
    fCount++;
    return index;
}

int32_t AVList::AddIntItem(int32_t value)
{
    if (!MakeRoom())
        return -1;
    const int32_t before = fCount;
    // The count-th 32-bit unit of the array: always inside it, as an array
    // of count + 1 slots holds twice as many 32-bit units.
    std::memcpy(reinterpret_cast<uint8_t*>(fItems) + sizeof(int32_t) * static_cast<size_t>(fCount),
                &value, sizeof(value));
    fCount++;
    return before;
}

bool AVList::RemoveItem(void* item)
{
    const int32_t index = IndexOf(item);
    if (index < 0)
        return false;
    (void)RemoveItem(index);
    return true;
}

void* AVList::RemoveItem(int32_t index)
{
    if (index < 0 || index >= fCount)
        return nullptr;
    void* item = fItems[index];
    // With 5 items and index 2, slots 3 and 4 move down to 2 and 3.
    std::memmove(fItems + index, fItems + index + 1,
                 sizeof(void*) * static_cast<size_t>(fCount - index - 1));
    fCount--;
    return item;
}

int32_t AVList::IndexOf(const void* item) const
{
    for (int32_t i = 0; i < fCount; i++) {
        if (fItems[i] == item)
            return i;
    }
    return -1;
}

void* AVList::ItemAt(int32_t index) const
{
    return index >= 0 && index < fCount ? fItems[index] : nullptr;
}

int32_t AVList::IntItemAt(int32_t index) const
{
    if (index < 0 || index >= fCount)
        return 0;
    int32_t value;
    std::memcpy(&value,
                reinterpret_cast<const uint8_t*>(fItems) + sizeof(int32_t) * static_cast<size_t>(index),
                sizeof(value));
    return value;
}

void* AVList::FirstItem() const
{
    return fCount > 0 ? fItems[0] : nullptr;
}

void* AVList::LastItem() const
{
    return fCount > 0 ? fItems[fCount - 1] : nullptr;
}

bool AVList::HasIntItem(int32_t value) const
{
    for (int32_t i = 0; i < fCount; i++) {
        if (IntItemAt(i) == value)
            return true;
    }
    return false;
}

bool AVList::HasString(const char* text) const
{
    if (text == nullptr)
        return false;
    for (int32_t i = 0; i < fCount; i++) {
        const auto* item = static_cast<const char*>(fItems[i]);
        // Null slots are skipped, since strcasecmp needs two real strings.
        if (item != nullptr && ::strcasecmp(item, text) == 0)
            return true;
    }
    return false;
}

void AVList::SwapLists(AVList& other)
{
    std::swap(fItems, other.fItems);
    std::swap(fCapacity, other.fCapacity);
    std::swap(fCount, other.fCount);
}

void AVList::Sort(int (*compare)(const void*, const void*))
{
    if (compare == nullptr || fCount < 2)
        return;
    // The comparator must dereference its arguments once to get the items. Equal items may change
    // their relative order.
    std::qsort(fItems, static_cast<size_t>(fCount), sizeof(void*), compare);
}
