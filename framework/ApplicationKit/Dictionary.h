#pragma once

#include "framework/ApplicationKit/DataItem.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

// One named entry of a Dictionary.
struct DataItemWithName {
    DataItem fItem;
    PString fName;
};

// Dictionary: named data items found by linear search, in insertion order.
// List entries of the user interface carry named values in one (the preset
// browser keeps tag, author, instrument type and bank there).
//
// Names compare exactly, byte for byte; a null name stands for "" except in
// operator[], where it means the first entry. References handed out stay
// valid until the next entry is added or removed (the entries move).
//
// No lock: one thread at a time.
class Dictionary
{
public:
    Dictionary() = default;

    // Assigns the item to the entry of that name (its subscriptions end), or
    // appends a new entry with a copy of it.
    void AddData(DataItem const& item, char const* name);
    // The first entry of that name (the first entry for null); the fallback
    // item when there is none.
    DataItem& operator[](char const* name);
    DataItem const& operator[](char const* name) const;
    // The entry of that name; when there is none, a new entry holding a copy
    // of `item` is appended first.
    DataItem& Data(char const* name, DataItem const& item);
    // Removes every entry of that name; the others keep their order.
    void RemoveData(char const* name);

    int CountItems() const { return fEntries.CountItems(); }
    // Null outside [0, CountItems()).
    DataItemWithName const* ItemAt(int index) const;
    // Returned for missing names; the dictionary never changes it.
    DataItem const& Fallback() const { return fFallback; }

private:
    int IndexOf(char const* name) const;

    TArray<DataItemWithName> fEntries;
    DataItem fFallback;
};
