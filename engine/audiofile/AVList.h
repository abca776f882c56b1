#pragma once

#include <cstdint>

// AVList: the audio-file layer's growable array of untyped pointers. It does
// not own the items. A list holds either pointers or 32-bit integers; the
// integers sit as consecutive 32-bit values at the start of the item array
// (two to a pointer slot) and are used through AddIntItem, IntItemAt and
// HasIntItem, with CountItems, IsEmpty and MakeEmpty.
//
// Growth is by a fixed kGrowSlots, not by a factor.
//
// Used by one thread at a time.
class AVList
{
public:
    static constexpr int32_t kDefaultCapacity = 20;
    static constexpr int32_t kGrowSlots = 512;

    // kDefaultCapacity for a capacity of 0 or less.
    explicit AVList(int32_t capacity = kDefaultCapacity);
    // The same items in the same order, with room for kDefaultCapacity more.
    AVList(const AVList& other);
    AVList& operator=(const AVList&) = delete;
    // Frees the item array, not the items.
    virtual ~AVList();

    int32_t CountItems() const { return fCount; }
    void** Items() const { return fItems; }
    uint32_t Capacity() const { return fCapacity; }
    bool IsEmpty() const { return fCount <= 0; }
    // Count 0; the array stays.
    void MakeEmpty() { fCount = 0; }
    // Moves the items to an array of `slots` slots when that is more than
    // the capacity.
    void resize(uint32_t slots);

    // The three adds give -1 when the array cannot grow.
    // Appends; returns the new count.
    int32_t AddItem(void* item);
    // Inserts at `index` (the end for an index outside 0..count); returns
    // the index used.
    int32_t AddItem(void* item, int32_t index);
    // Returns the count before the call.
    int32_t AddIntItem(int32_t value);

    // The first occurrence; true when it was found.
    bool RemoveItem(void* item);
    // The removed item; null for an index outside 0..count - 1.
    void* RemoveItem(int32_t index);

    int32_t IndexOf(const void* item) const;
    void* ItemAt(int32_t index) const;
    // No range test: the index must be valid.
    void* ItemAtFast(int32_t index) const { return fItems[index]; }
    // 0 for an index outside 0..count - 1.
    int32_t IntItemAt(int32_t index) const;
    void* FirstItem() const;
    void* LastItem() const;
    bool HasItem(const void* item) const { return IndexOf(item) >= 0; }
    bool HasIntItem(int32_t value) const;
    // Some item, taken as a zero-terminated string, equals the text ignoring
    // the case of letters.
    bool HasString(const char* text) const;

    void SwapLists(AVList& other);
    // qsort over the slots: `compare` gets pointers to two slots.
    void Sort(int (*compare)(const void*, const void*));

private:
    // Room for one more item; false when the array cannot grow.
    bool MakeRoom();

    void** fItems = nullptr;
    uint32_t fCapacity = 0;
    int32_t fCount = 0;
};
