#pragma once

// PList: an untyped list of pointers. The first eight items live in slots
// inside the object, so short lists never touch the heap; beyond that the
// items move to a heap array that grows by an increment which itself grows by
// half on every enlargement.
//
// Invariants: items occupy slots 0 .. count - 1 without gaps; count <= 8 while
// fHeapCapacity is 0, count <= fHeapCapacity otherwise; fItems points at
// fInline exactly when fHeapCapacity is 0. Null pointers are stored like any
// other value. The list never touches what its items point to.
//
// No locking: whoever shares a list between threads guards it.
class PList
{
public:
    static constexpr int kInlineSlots = 8;
    static constexpr int kInitialIncrement = 128;
    static constexpr int kMaxIncrement = 10000000;

    PList();
    PList(const PList& other);
    PList& operator=(const PList& other);
    virtual ~PList();

    // Keeps the storage; owning lists delete their items here.
    virtual void MakeEmpty();

    void AddItem(void* item);
    // An index below 0 or at or past the count appends.
    void AddItem(void* item, int index);
    // False (and nothing changes) when `other` is empty.
    bool AddList(const PList* other);
    void AddListToBeginning(const PList* other);

    // Null when the index is out of range.
    void* RemoveItem(int index);
    // Removes the first occurrence; true when one was found and it is not null.
    bool RemoveItem(void* item);
    [[nodiscard]] bool ReplaceItem(int index, void* item);

    // Calls the virtual MakeEmpty, then makes room for `size` items.
    void MakeEmptyAndSetSize(int size);
    // Moves the items into a heap array of exactly `size` slots when the heap
    // capacity is smaller; `size` must not be below the count.
    void resize(int size);
    void increase_allocation_increment();

    // The comparison receives the addresses of two slots (qsort order: equal
    // items may change places).
    void SortItems(int (*compare)(const void*, const void*));
    [[nodiscard]] bool SwapItems(int indexA, int indexB);
    void** ItemAtPointer(int index) const;
    // True when some item, read as NUL-terminated text, equals `text` with
    // ASCII letter case ignored. Null items are skipped.
    bool HasString(const char* text) const;
    // Exchanges items and storage; each list keeps its growth increment.
    void SwapLists(PList* other);

    int CountItems() const { return fCount; }
    bool IsEmpty() const { return fCount == 0; }
    void* ItemAt(int index) const { return index >= 0 && index < fCount ? fItems[index] : nullptr; }
    void* FirstItem() const { return fCount > 0 ? fItems[0] : nullptr; }
    void* LastItem() const { return fCount > 0 ? fItems[fCount - 1] : nullptr; }
    int IndexOf(const void* item) const
    {
        for (int i = 0; i < fCount; i++) {
            if (fItems[i] == item)
                return i;
        }
        return -1;
    }
    int HeapCapacity() const { return fHeapCapacity; }
    int AllocationIncrement() const { return fIncrement; }

protected:
    // Drops the items without calling MakeEmpty (owning lists keep theirs).
    void ResetCount() { fCount = 0; }
    void** Slots() const { return fItems; }

private:
    void CopyFrom(const PList& other, int headroom);
    void MakeRoomForOneMore();
    void ReplaceStorage(int capacity);
    void FreeHeap();

    void* fInline[kInlineSlots] = {};
    void** fItems;
    int fHeapCapacity;
    int fCount;
    int fIncrement;
};
