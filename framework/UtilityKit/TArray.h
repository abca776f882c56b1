#pragma once

#include "framework/UtilityKit/ContainerFatal.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

// TArray<T>: a growable array of values. No locking: callers serialise.
//
// Two storage disciplines, chosen by the element type:
// - Bytewise-copyable types (std::is_trivially_copyable) live in a C-heap
//   block over-allocated so that the data pointer is a multiple of 32 bytes
//   (or of the type's own alignment when larger). The oscillator bank relies
//   on this for aligned 256-bit loads and stores on float arrays, so every
//   block, including those made by growth, keeps the alignment. Elements move
//   between blocks by copying bytes.
// - Other types live in an array of `capacity` constructed elements; they
//   are carried to new storage by (move) assignment.
//
// Every element of new storage is value-initialised (zero for plain types),
// so slots past the count never hold indeterminate data.
//
// Invariants: 0 <= count <= capacity; fAlloc is the C-heap block that fData
// lies in (bytewise types only) and is freed whenever it is set.
template <typename T> class TArray
{
public:
    static constexpr bool kBytewise = std::is_trivially_copyable_v<T>;
    static constexpr int kDefaultGrowthStep = 128;
    static constexpr size_t kAlignment = alignof(T) > 32 ? alignof(T) : 32;

    TArray() = default;
    // Storage for `initialCapacity` elements, count 0.
    TArray(int initialCapacity, int growthStep) : fGrowthStep(growthStep)
    {
        assert(initialCapacity >= 0);
        if (initialCapacity > 0 || !kBytewise)
            Adopt(MakeStorage(std::max(initialCapacity, 0)), std::max(initialCapacity, 0));
    }

    // The copy has capacity max(source count, 1) and the source's growth step.
    TArray(const TArray& other) : fGrowthStep(other.fGrowthStep)
    {
        const int capacity = std::max(other.fCount, 1);
        Adopt(MakeStorage(capacity), capacity);
        if constexpr (kBytewise) {
            if (other.fCount > 0)
                std::memcpy(fData, other.fData, size_t(other.fCount) * sizeof(T));
        } else {
            for (int i = 0; i < other.fCount; i++)
                fData[i] = other.fData[i];
        }
        fCount = other.fCount;
    }

    TArray(TArray&& other) noexcept
        : fData(other.fData), fAlloc(other.fAlloc), fCount(other.fCount),
          fCapacity(other.fCapacity), fGrowthStep(other.fGrowthStep)
    {
        other.fData = nullptr;
        other.fAlloc = nullptr;
        other.fCount = 0;
        other.fCapacity = 0;
    }

    // Same result as copy construction; the old storage is released.
    TArray& operator=(const TArray& other)
    {
        if (this != &other) {
            TArray copy(other);
            Swap(copy);
        }
        return *this;
    }

    TArray& operator=(TArray&& other) noexcept
    {
        if (this != &other) {
            TArray taken(std::move(other));
            Swap(taken);
        }
        return *this;
    }

    ~TArray()
    {
        fCount = 0;
        Release();
    }

    // Makes room for `more` elements beyond the count. Growth: from capacity
    // 0 to max(count + more, growth step, 1); otherwise, when full, by
    // max(growth step, 1.5 x capacity), or to count + more when that is
    // larger. Used by both disciplines.
    void check_if_resizing_is_needed_and_resize(int more)
    {
        assert(more >= 0);
        if (more < 0)
            return;
        const int64_t needed = int64_t(fCount) + more;
        if (needed > INT_MAX)
            p_container_fatal("TArray: capacity overflow");
        int64_t capacity;
        if (fCapacity == 0) {
            capacity = std::max<int64_t>({needed, fGrowthStep, 1});
        } else {
            if (needed <= fCapacity)
                return;
            capacity = int64_t(fCapacity) +
                       std::max<int64_t>(fGrowthStep, int64_t(fCapacity) + fCapacity / 2);
            capacity = std::max(capacity, needed);
        }
        Reallocate(static_cast<int>(std::min<int64_t>(capacity, INT_MAX)));
    }

    // New storage of exactly `size` elements when `force` is set or `size`
    // exceeds the capacity; the first count elements (at most `size`) carry
    // over and the count shrinks to `size` when it was larger.
    void resize(int size, bool force = false)
    {
        assert(size >= 0);
        size = std::max(size, 0);
        if (force || size > fCapacity)
            Reallocate(size);
    }

    // Sets the capacity to `size`, discarding the contents. Kept as is when
    // `size` equals the capacity or is smaller than a capacity of at most 128.
    // Other types get at least one element. The count is left for the caller
    // to set, but never exceeds the new capacity.
    void setsize(int size)
    {
        assert(size >= 0);
        size = std::max(size, 0);
        if (size == fCapacity || (size < fCapacity && fCapacity <= 128))
            return;
        Release();
        const int capacity = kBytewise ? size : std::max(size, 1);
        if (capacity > 0 || !kBytewise)
            Adopt(MakeStorage(capacity), capacity);
        fCount = std::min(fCount, fCapacity);
    }

    // Destroys the elements and releases the storage: count and capacity 0.
    void freemem()
    {
        Release();
        fCount = 0;
    }

    // A negative index appends; otherwise the elements from `index` on move up
    // one place. `index` must not exceed the count.
    void AddItem(T item, int index = -1)
    {
        T* slot = OpenSlot(index);
        if constexpr (kBytewise)
            std::memcpy(static_cast<void*>(slot), &item, sizeof(T));
        else
            *slot = std::move(item);
    }

    // As AddItem, with a value-initialised element whose address is returned.
    T* AddItemDirect(int index = -1)
    {
        T* slot = OpenSlot(index);
        if constexpr (kBytewise)
            ::new (static_cast<void*>(slot)) T();
        else
            *slot = T();
        return slot;
    }

    TArray& operator+=(T item)
    {
        AddItem(std::move(item));
        return *this;
    }

    // Nothing when the index is out of range. The vacated last slot is reset
    // so that it no longer holds what it owned.
    void RemoveItem(int index)
    {
        if (index < 0 || index >= fCount)
            return;
        if constexpr (kBytewise) {
            std::memmove(static_cast<void*>(fData + index), fData + index + 1,
                         size_t(fCount - index - 1) * sizeof(T));
        } else {
            for (int i = index; i < fCount - 1; i++)
                fData[i] = std::move(fData[i + 1]);
            fData[fCount - 1] = T();
        }
        fCount--;
    }

    template <typename Function> void ForEach(Function&& function)
    {
        for (int i = 0; i < fCount; i++)
            function(fData[i]);
    }
    template <typename Function> void ForEach(Function&& function) const
    {
        for (int i = 0; i < fCount; i++)
            function(fData[i]);
    }

    // Calls `function(element, index)`.
    template <typename Function> void ForEachX(Function&& function)
    {
        for (int i = 0; i < fCount; i++)
            function(fData[i], i);
    }
    template <typename Function> void ForEachX(Function&& function) const
    {
        for (int i = 0; i < fCount; i++)
            function(fData[i], i);
    }

    // Indexes are clamped into the array: below 0 gives the first element, at
    // or past the count the last. Indexing an empty array is a programmer
    // error; release builds then get a harmless element instead of a read
    // outside the storage.
    T& operator[](int index)
    {
        if (fCount <= 0)
            return EmptyFallback();
        return fData[std::clamp(index, 0, fCount - 1)];
    }
    const T& operator[](int index) const
    {
        if (fCount <= 0)
            return const_cast<TArray*>(this)->EmptyFallback();
        return fData[std::clamp(index, 0, fCount - 1)];
    }

    int CountItems() const { return fCount; }
    bool IsEmpty() const { return fCount == 0; }
    int Capacity() const { return fCapacity; }
    int GrowthStep() const { return fGrowthStep; }
    T* Data() { return fData; }
    const T* Data() const { return fData; }

    // For callers that fill the storage directly after setsize or resize.
    void SetCount(int count)
    {
        assert(count >= 0 && count <= fCapacity);
        fCount = std::clamp(count, 0, fCapacity);
    }

    T* begin() { return fData; }
    T* end() { return fData + fCount; }
    const T* begin() const { return fData; }
    const T* end() const { return fData + fCount; }

private:
    struct Storage {
        T* data;
        void* alloc;
    };

    // Storage for `capacity` value-initialised elements. A bytewise array of
    // capacity 0 has no storage at all.
    static Storage MakeStorage(int capacity)
    {
        assert(capacity >= 0);
        if constexpr (kBytewise) {
            if (capacity <= 0)
                return {nullptr, nullptr};
            if (size_t(capacity) > (SIZE_MAX - kAlignment) / sizeof(T))
                p_container_fatal("TArray: capacity overflow");
            const size_t bytes = size_t(capacity) * sizeof(T) + (kAlignment - 1);
            void* alloc = std::calloc(1, bytes);
            if (alloc == nullptr)
                p_container_fatal("TArray: out of memory");
            const uintptr_t aligned = (reinterpret_cast<uintptr_t>(alloc) + (kAlignment - 1)) &
                                      ~uintptr_t(kAlignment - 1);
            T* data = reinterpret_cast<T*>(aligned);
            // Zero bytes are the value of plain types; types with member
            // initialisers need their constructor run.
            if constexpr (!std::is_trivially_default_constructible_v<T> &&
                          std::is_default_constructible_v<T>) {
                for (int i = 0; i < capacity; i++)
                    ::new (static_cast<void*>(data + i)) T();
            }
            return {data, alloc};
        } else {
            T* data = new (std::nothrow) T[size_t(capacity)]();
            if (data == nullptr)
                p_container_fatal("TArray: out of memory");
            return {data, nullptr};
        }
    }

    void Adopt(Storage storage, int capacity)
    {
        fData = storage.data;
        fAlloc = storage.alloc;
        fCapacity = capacity;
    }

    void Release()
    {
        if constexpr (kBytewise)
            std::free(fAlloc);
        else
            delete[] fData;
        fData = nullptr;
        fAlloc = nullptr;
        fCapacity = 0;
    }

    void Reallocate(int capacity)
    {
        Storage storage = MakeStorage(capacity);
        const int kept = std::min(fCount, capacity);
        if constexpr (kBytewise) {
            if (kept > 0)
                std::memcpy(static_cast<void*>(storage.data), fData, size_t(kept) * sizeof(T));
        } else {
            for (int i = 0; i < kept; i++)
                storage.data[i] = std::move(fData[i]);
        }
        Release();
        Adopt(storage, capacity);
        fCount = kept;
    }

    // Grows by one, moves the elements from `index` on up and returns the
    // slot at `index` (the end when `index` is negative).
    T* OpenSlot(int index)
    {
        assert(index <= fCount);
        if (index < 0 || index > fCount)
            index = fCount;
        check_if_resizing_is_needed_and_resize(1);
        // Growth leaves room for one more, so storage exists; the check keeps
        // a broken invariant from turning into a write through null.
        if (fData == nullptr)
            p_container_fatal("TArray: no storage after growth");
        if constexpr (kBytewise) {
            std::memmove(static_cast<void*>(fData + index + 1), fData + index,
                         size_t(fCount - index) * sizeof(T));
        } else {
            for (int i = fCount; i > index; i--)
                fData[i] = std::move(fData[i - 1]);
        }
        fCount++;
        return fData + index;
    }

    T& EmptyFallback()
    {
        assert(!"indexed access to an empty TArray");
        if (fCapacity > 0)
            return fData[0];
        if constexpr (std::is_default_constructible_v<T>) {
            static T sNothing{};
            return sNothing;
        } else {
            p_container_fatal("TArray: indexed access to an empty array");
        }
    }

    void Swap(TArray& other) noexcept
    {
        std::swap(fData, other.fData);
        std::swap(fAlloc, other.fAlloc);
        std::swap(fCount, other.fCount);
        std::swap(fCapacity, other.fCapacity);
        std::swap(fGrowthStep, other.fGrowthStep);
    }

    T* fData = nullptr;
    void* fAlloc = nullptr;
    int fCount = 0;
    int fCapacity = 0;
    int fGrowthStep = kDefaultGrowthStep;
};

// TArrayInit<T>: a TArray filled from a list of values at construction, for
// constant tables; capacity and count equal the number of values.
template <typename T> class TArrayInit : public TArray<T>
{
public:
    TArrayInit(std::initializer_list<T> values)
    {
        this->resize(static_cast<int>(values.size()));
        for (const T& value : values)
            this->AddItem(value);
    }
};
