/*
 * Keeps named values in one array that every lookup scans from the front, so the first of several
 * equal names wins. Adding either reuses the entry found or appends a copy at the end.
 */
#include "framework/ApplicationKit/Dictionary.h"

#include <utility>

int Dictionary::IndexOf(char const* name) const
{
    for (int i = 0; i < fEntries.CountItems(); i++) {
        if (fEntries[i].fName == name)
            return i;
    }
    return -1;
}

void Dictionary::AddData(DataItem const& item, char const* name)
{
    const int index = IndexOf(name);
    if (index >= 0) {
        // Overwriting in place keeps the entry's position and stored name.
        fEntries[index].fItem = item;
        return;
    }
    // Copied before the array grows: `item` may be one of the entries.
    DataItemWithName entry{DataItem(item), PString(name != nullptr ? name : "")};
    fEntries.AddItem(std::move(entry));
}

DataItem& Dictionary::operator[](char const* name)
{
    if (fEntries.IsEmpty())
        return fFallback;
    // The empty case has already returned, so entry 0 exists here.
    if (name == nullptr)
        return fEntries[0].fItem;
    const int index = IndexOf(name);
    return index >= 0 ? fEntries[index].fItem : fFallback;
}

DataItem const& Dictionary::operator[](char const* name) const
{
    return const_cast<Dictionary&>(*this)[name];
}

DataItem& Dictionary::Data(char const* name, DataItem const& item)
{
    const int index = IndexOf(name);
    if (index >= 0)
        return fEntries[index].fItem;
    DataItemWithName entry{DataItem(item), PString(name != nullptr ? name : "")};
    fEntries.AddItem(std::move(entry));
    // Taken after the append, because growing the array moves the entries.
    return fEntries[fEntries.CountItems() - 1].fItem;
}

void Dictionary::RemoveData(char const* name)
{
    // Runs backwards because a removal shifts later entries down: with a, x, x, removing index 2
    // leaves index 1 still to be checked.
    for (int i = fEntries.CountItems() - 1; i >= 0; i--) {
        if (fEntries[i].fName == name)
            fEntries.RemoveItem(i);
    }
}

DataItemWithName const* Dictionary::ItemAt(int index) const
{
    if (index < 0 || index >= fEntries.CountItems())
        return nullptr;
    return &fEntries[index];
}
