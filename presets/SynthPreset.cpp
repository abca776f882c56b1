#include "presets/SynthPreset.h"

#include "framework/ApplicationKit/DataItem.h"

#include <memory>
#include <vector>

namespace
{

// The names of the object's data items in registration order. Object keeps
// its registry to itself; its flat form is the one public view of it: the
// item count, then per item its 'Data' record and its name.
std::vector<PString> DataItemNames(Object const& object)
{
    std::vector<PString> names;
    if (!object.HasRegistry())
        return names;
    PBuffer flat;
    object.ObjectFlatten(flat);
    flat.SetPosition(0);
    std::uint32_t count = 0;
    flat -= count;
    names.reserve(count);
    for (std::uint32_t i = 0; i < count; i++) {
        // ObjectFlatten writes every item in the 'Data' layout, which
        // always reads back; stop rather than guess should that change.
        DataItem item;
        if (item.Unflatten(flat) != 0)
            break;
        names.push_back(flat.GetString());
    }
    return names;
}

// A held copy of the item: a bound item is read back from its record, so
// that the copy has the value but not the binding.
DataItem* HeldCopy(DataItem const& item)
{
    if (!item.IsBound())
        return new DataItem(item);
    PBuffer record;
    item.Flatten(record);
    record.SetPosition(0);
    auto copy = std::make_unique<DataItem>();
    if (copy->Unflatten(record) != 0)
        return nullptr;
    return copy.release();
}

} // namespace

void p_merge_property_list(Object const& source, Object& target)
{
    if (&source == &target)
        return;
    for (PString const& name : DataItemNames(source)) {
        DataItem const* item = source.GetData(name.String());
        if (item == nullptr)
            continue;
        target.AddData(HeldCopy(*item), name.String()); // takes ownership
    }
}

void p_clear_property_list(Object& object)
{
    for (PString const& name : DataItemNames(object))
        object.RemoveData(name.String());
}

SynthPreset::SynthPreset(SynthPreset const& other)
    : name(other.name), author(other.author), notes(other.notes), id(other.id), flags(other.flags),
      instrument_type(other.instrument_type), tags(other.tags), version(other.version),
      data(other.data), file_name(other.file_name), folder(other.folder)
{
    p_merge_property_list(other.metadata, metadata);
}

SynthPreset& SynthPreset::operator=(SynthPreset const& other)
{
    if (this == &other)
        return *this;
    name = other.name;
    author = other.author;
    notes = other.notes;
    id = other.id;
    flags = other.flags;
    instrument_type = other.instrument_type;
    tags = other.tags;
    version = other.version;
    data = other.data;
    p_clear_property_list(metadata);
    p_merge_property_list(other.metadata, metadata);
    file_name = other.file_name;
    folder = other.folder;
    return *this;
}
