#pragma once

#include "framework/UtilityKit/PList.h"

#include <algorithm>
#include <type_traits>
#include <utility>

// TList<T>: the typed face of PList for object pointer types T. It never
// deletes what it holds; see TObjectList for the owning form. No locking.
template <typename T> class TList : public PList
{
    static_assert(std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>>,
                  "TList holds object pointers");

public:
    class Iterator
    {
    public:
        Iterator(const TList* list, int index) : fList(list), fIndex(index) {}
        // Reads through the list, so an item removed during the loop yields
        // null rather than a stale slot.
        T operator*() const { return fList->ItemAt(fIndex); }
        Iterator& operator++()
        {
            ++fIndex;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return fIndex != other.fIndex; }
        bool operator==(const Iterator& other) const { return fIndex == other.fIndex; }

    private:
        const TList* fList;
        int fIndex;
    };

    TList() = default;
    TList(const TList&) = default;
    TList& operator=(const TList&) = default;
    ~TList() override = default;

    void AddItem(T item) { PList::AddItem(ToSlot(item)); }
    // An index below 0 or at or past the count appends.
    void AddItem(T item, int index) { PList::AddItem(ToSlot(item), index); }

    // Null when the index is out of range.
    virtual T RemoveItem(int index) { return FromSlot(PList::RemoveItem(index)); }
    // Removes the first occurrence through the virtual RemoveItem(int), so an
    // owning list deletes it. Null when absent.
    T RemoveItem(T item) { return RemoveItem(IndexOf(item)); }

    bool ReplaceItem(int index, T item) { return PList::ReplaceItem(index, ToSlot(item)); }

    T ItemAt(int index) const { return FromSlot(PList::ItemAt(index)); }
    T FirstItem() const { return FromSlot(PList::FirstItem()); }
    T LastItem() const { return FromSlot(PList::LastItem()); }
    int IndexOf(T item) const { return PList::IndexOf(ToSlot(item)); }
    bool HasItem(T item) const { return IndexOf(item) >= 0; }

    // First item from the start for which `predicate` is true; null when none.
    template <typename Predicate> T FindFirst(Predicate&& predicate) const
    {
        for (int i = 0; i < CountItems(); i++) {
            T item = ItemAt(i);
            if (predicate(item))
                return item;
        }
        return nullptr;
    }

    // The count is read on every step, so a callback that removes items
    // cannot make the loop read past the end.
    template <typename Function> void ForEach(Function&& function) const
    {
        for (int i = 0; i < CountItems(); i++)
            function(ItemAt(i));
    }

    // Stable: items that compare equal keep their order. `before(a, b)` is
    // true when a must come before b.
    template <typename Before> void Sort(Before&& before)
    {
        void** slots = Slots();
        std::stable_sort(slots, slots + CountItems(),
                         [&before](void* a, void* b) { return before(FromSlot(a), FromSlot(b)); });
    }

    // Drops every item without deleting any, even in an owning list.
    template <int N> void CustomMethod()
    {
        static_assert(N == 0, "only CustomMethod<0> exists");
        ResetCount();
    }

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, CountItems()); }

protected:
    static void* ToSlot(T item)
    {
        return const_cast<void*>(static_cast<const volatile void*>(item));
    }
    static T FromSlot(void* slot) { return static_cast<T>(slot); }
};

// TObjectList<T>: a TList that owns its items: it deletes them when they are
// removed by index or by value, when the list is emptied and when it is
// destroyed. ReplaceItem, SwapLists and CustomMethod<0> do not delete.
// Not copyable: two owners would delete every item twice.
template <typename T> class TObjectList : public TList<T>
{
    static_assert(!std::is_void_v<std::remove_cv_t<std::remove_pointer_t<T>>>,
                  "an owning list must know the item type to delete it");

public:
    TObjectList() : fOwning(true) {}
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;
    ~TObjectList() override
    {
        DeleteItems();
        PList::MakeEmpty();
    }

    void MakeEmpty() override
    {
        DeleteItems();
        PList::MakeEmpty();
    }

    using TList<T>::RemoveItem;
    // The result is the removed pointer value; in an owning list the object is
    // already deleted when the caller sees it.
    T RemoveItem(int index) override
    {
        // Unlinked before deletion, so a destructor that looks for its own
        // entry in the list no longer finds it.
        T item = TList<T>::RemoveItem(index);
        if (fOwning)
            delete item;
        return item;
    }

    bool IsOwning() const { return fOwning; }
    // Switches ownership of the items held from now on; nothing is deleted
    // by the switch itself.
    void SetOwning(bool owning) { fOwning = owning; }

protected:
    explicit TObjectList(bool owning) : fOwning(owning) {}

private:
    void DeleteItems()
    {
        if (!fOwning)
            return;
        for (int i = 0; i < this->CountItems(); i++) {
            void** slot = this->ItemAtPointer(i);
            T item = static_cast<T>(*slot);
            *slot = nullptr;
            delete item;
        }
    }

    bool fOwning;
};

// TObjectListDontDelete<T>: the owning list with ownership switched off.
template <typename T> class TObjectListDontDelete : public TObjectList<T>
{
public:
    TObjectListDontDelete() : TObjectList<T>(false) {}
    ~TObjectListDontDelete() override = default;
};
