#include "framework/ApplicationKit/Object.h"

#include "framework/ApplicationKit/ContextLink.h"
#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/ObjectPrivate.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

struct Object::Registry {
    std::vector<std::unique_ptr<ObjectRegistryEntry>> entries;
};

namespace
{

using Entry = ObjectRegistryEntry;

// Bytes the smallest data item of an object record takes: an older-layout
// record of an empty item (type and an empty name).
constexpr int kMinimumItemRecord = 5;
// Bytes a freshly flattened bound object starts with.
constexpr int kObjectBufferReserve = 1024;

// The object WritesNothing asks about on this thread, and whether its object
// record was reached meanwhile with something to write. The record is not
// built for the question: it is empty exactly when there is no registry.
thread_local Object const* tProbedObject = nullptr;
thread_local bool tProbedRecordWrites = false;

std::uint8_t RecordCode(std::uint32_t type)
{
    switch (type) {
    case kPreferenceInt32:
        return Object::kRecordLong;
    case kPreferenceFloat:
        return Object::kRecordFloat;
    case kPreferenceCharArray:
        return Object::kRecordCharArray;
    case kPreferenceString:
        return Object::kRecordString;
    case kPreferenceObject:
        return Object::kRecordObject;
    case kPreferenceBuffer:
        return Object::kRecordBuffer;
    default:
        return 0;
    }
}

bool IsTextCode(std::uint8_t code)
{
    return code == Object::kRecordCString || code == Object::kRecordCharArray ||
           code == Object::kRecordString;
}

// Whether ObjectFlatten writes a record for the binding.
bool WritesRecord(Entry const& entry)
{
    return entry.kind == Entry::kPreference && RecordCode(entry.type) != 0 &&
           entry.address != nullptr;
}

// Bytes of a character array up to its NUL, never past its size.
std::size_t ArrayTextLength(char const* array, int size)
{
    if (array == nullptr || size <= 0)
        return 0;
    void const* end = std::memchr(array, 0, static_cast<std::size_t>(size));
    return end != nullptr ? static_cast<std::size_t>(static_cast<char const*>(end) - array)
                          : static_cast<std::size_t>(size);
}

// At most size - 1 characters of the text, NUL-terminated.
void CopyIntoArray(char* array, int size, char const* text)
{
    if (array == nullptr || size <= 0)
        return;
    const std::size_t length =
        text != nullptr ? std::min(std::strlen(text), static_cast<std::size_t>(size - 1)) : 0;
    if (length > 0)
        std::memcpy(array, text, length);
    array[length] = '\0';
}

char* DuplicateText(char const* text)
{
    if (text == nullptr)
        return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

char const* DefaultText(Entry const& entry)
{
    return entry.hasDefaultText ? entry.defaultText : nullptr;
}

// A text that ends with a NUL inside the buffer; false (nothing read) when
// the buffer ends first.
bool SkipTerminatedText(PBuffer& buffer)
{
    PString ignored;
    return buffer.GetTerminatedString(ignored);
}

// --- Settings in a message ----------------------------------------------------------

// A context's settings store the default of a missing value (replacing every
// field of the name); the plain message form leaves the message alone.
template <typename T, typename Find, typename Add>
T ReadSingle(PMessage& settings, char const* name, T defaultValue, bool storeDefault, Find find,
             Add add)
{
    T value{};
    if (find(settings, name, &value) == kStatusOk)
        return value;
    if (storeDefault) {
        settings.RemoveName(name);
        add(settings, name, defaultValue);
    }
    return defaultValue;
}

std::int8_t ReadInt8(PMessage& s, char const* name, std::int8_t value, bool store)
{
    return ReadSingle<std::int8_t>(
        s, name, value, store,
        [](PMessage& m, char const* n, std::int8_t* v) { return m.FindInt8(n, v); },
        [](PMessage& m, char const* n, std::int8_t v) { m.AddInt8(n, v); });
}

std::uint8_t ReadUInt8(PMessage& s, char const* name, std::uint8_t value, bool store)
{
    return ReadSingle<std::uint8_t>(
        s, name, value, store,
        [](PMessage& m, char const* n, std::uint8_t* v) { return m.FindUInt8(n, v); },
        [](PMessage& m, char const* n, std::uint8_t v) { m.AddUInt8(n, v); });
}

std::int16_t ReadInt16(PMessage& s, char const* name, std::int16_t value, bool store)
{
    return ReadSingle<std::int16_t>(
        s, name, value, store,
        [](PMessage& m, char const* n, std::int16_t* v) { return m.FindInt16(n, v); },
        [](PMessage& m, char const* n, std::int16_t v) { m.AddInt16(n, v); });
}

std::int32_t ReadInt32(PMessage& s, char const* name, std::int32_t value, bool store)
{
    return ReadSingle<std::int32_t>(
        s, name, value, store,
        [](PMessage& m, char const* n, std::int32_t* v) { return m.FindInt32(n, v); },
        [](PMessage& m, char const* n, std::int32_t v) { m.AddInt32(n, v); });
}

std::int64_t ReadInt64(PMessage& s, char const* name, std::int64_t value, bool store)
{
    return ReadSingle<std::int64_t>(
        s, name, value, store,
        [](PMessage& m, char const* n, std::int64_t* v) { return m.FindInt64(n, v); },
        [](PMessage& m, char const* n, std::int64_t v) { m.AddInt64(n, v); });
}

float ReadFloat(PMessage& s, char const* name, float value, bool store)
{
    return ReadSingle<float>(
        s, name, value, store,
        [](PMessage& m, char const* n, float* v) { return m.FindFloat(n, v); },
        [](PMessage& m, char const* n, float v) { m.AddFloat(n, v); });
}

PRect ReadRect(PMessage& s, char const* name, PRect value, bool store)
{
    return ReadSingle<PRect>(
        s, name, value, store,
        [](PMessage& m, char const* n, PRect* v) { return m.FindRect(n, v); },
        [](PMessage& m, char const* n, PRect v) { m.AddRect(n, v); });
}

// The setting's text, or the default (stored when asked); null when both
// are missing.
char const* ReadText(PMessage& s, char const* name, char const* defaultText, bool store)
{
    if (store)
        return s.GetString(name, defaultText);
    char const* text = s.FindString(name, 0);
    return text != nullptr ? text : defaultText;
}

// Copies a 'PBUF' setting over an array of `size` bytes, cutting a longer
// one; nothing when the setting is missing.
void ReadArray(PMessage& s, char const* name, void* array, int size)
{
    void const* data = nullptr;
    std::uint32_t stored = 0;
    if (array == nullptr || size <= 0 ||
        s.FindData(name, kTypeBuffer, &data, &stored, 0) != kStatusOk || data == nullptr)
        return;
    std::memcpy(array, data, std::min<std::size_t>(stored, static_cast<std::size_t>(size)));
}

void WriteArray(PMessage& s, char const* name, void const* array, int size)
{
    s.RemoveName(name);
    s.AddData(name, kTypeBuffer, array, static_cast<std::uint32_t>(std::max(size, 0)));
}

template <typename T> T& Variable(Entry const& entry)
{
    return *static_cast<T*>(entry.address);
}

PString ElementName(Entry const& entry, int index)
{
    return PStringF("%s_%d", entry.name, index);
}

} // namespace

// --- Registry -------------------------------------------------------------------------

std::uint32_t hash_string_3bytes(char const* text)
{
    if (text == nullptr)
        return 0;
    std::uint32_t hash = 0;
    for (int i = 0; text[i] != '\0'; i++)
        hash += std::uint32_t(static_cast<unsigned char>(text[i])) << (8 * (i % 3));
    return hash & 0xFFFFFFu;
}

ObjectRegistryEntry& Object::Private::Register(Object* owner, ObjectRegistryEntry::Kind kind)
{
    if (owner->fRegistry == nullptr)
        owner->fRegistry = std::make_unique<Registry>();
    owner->fRegistry->entries.push_back(std::make_unique<ObjectRegistryEntry>(kind));
    return *owner->fRegistry->entries.back();
}

void Object::Private::SetName(ObjectRegistryEntry& entry, char const* name)
{
    std::memset(entry.name, 0, sizeof entry.name);
    if (name != nullptr)
        std::strncpy(entry.name, name, sizeof entry.name - 1);
}

void Object::Private::SetDefaultText(ObjectRegistryEntry& entry, char const* text)
{
    std::memset(entry.defaultText, 0, sizeof entry.defaultText);
    entry.hasDefaultText = text != nullptr;
    if (text != nullptr)
        std::strncpy(entry.defaultText, text, sizeof entry.defaultText - 1);
}

Object::Object() = default;

Object::~Object()
{
    if (fRegistry == nullptr)
        return;
    auto& entries = fRegistry->entries;
    for (auto& entry : entries) {
        if (entry->kind == Entry::kAutoFree && entry->address != nullptr) {
            void* block = nullptr;
            std::memcpy(&block, entry->address, sizeof block);
            std::free(block);
        }
    }
    for (auto& entry : entries) {
        if (entry->kind == Entry::kAutoDelete && entry->address != nullptr)
            delete *static_cast<Object**>(entry->address);
    }
    for (auto& entry : entries) {
        if (entry->IsData()) {
            delete entry->item;
            entry->item = nullptr;
        }
    }
    fRegistry.reset();
}

// --- Data items -----------------------------------------------------------------------

namespace
{

// The data entry of that name (cut like stored names), or the first data
// entry for a null name.
Entry* FindDataEntry(std::vector<std::unique_ptr<Entry>>& entries, char const* name)
{
    for (auto& entry : entries) {
        if (!entry->IsData())
            continue;
        if (name == nullptr || std::strncmp(entry->name, name, Object::kMaxNameLength) == 0)
            return entry.get();
    }
    return nullptr;
}

} // namespace

void Object::AddData(DataItem* item, char const* name, bool write)
{
    if (item == nullptr)
        return;
    if (fRegistry != nullptr) {
        if (Entry* entry = FindDataEntry(fRegistry->entries, name)) {
            // Registering the same item again must not delete it.
            if (entry->item != item) {
                delete entry->item;
                entry->item = item;
            }
            return;
        }
    }
    Entry& entry = Private::Register(this, write ? Entry::kDataWritten : Entry::kData);
    Private::SetName(entry, name);
    entry.item = item;
}

DataItem* Object::GetData(char const* name) const
{
    if (fRegistry == nullptr)
        return nullptr;
    Entry* entry = FindDataEntry(fRegistry->entries, name);
    return entry != nullptr ? entry->item : nullptr;
}

DataItem* Object::GetData(char const* name, int defaultValue, bool write)
{
    if (DataItem* item = GetData(name))
        return item;
    auto* item = new DataItem(defaultValue);
    AddData(item, name, write);
    return item;
}

DataItem* Object::GetData(char const* name, float defaultValue, bool write)
{
    if (DataItem* item = GetData(name))
        return item;
    auto* item = new DataItem(defaultValue);
    AddData(item, name, write);
    return item;
}

DataItem* Object::GetData(char const* name, PString const& defaultValue, bool write)
{
    if (DataItem* item = GetData(name))
        return item;
    auto* item = new DataItem(defaultValue);
    AddData(item, name, write);
    return item;
}

void Object::RemoveData(char const* name)
{
    if (fRegistry == nullptr)
        return;
    auto& entries = fRegistry->entries;
    Entry* found = FindDataEntry(entries, name);
    if (found == nullptr)
        return;
    delete found->item;
    entries.erase(std::find_if(entries.begin(), entries.end(),
                               [found](auto const& entry) { return entry.get() == found; }));
}

// --- Object record --------------------------------------------------------------------

void Object::Flatten(PBuffer& buffer) const
{
    ObjectFlatten(buffer);
}

int Object::Unflatten(PBuffer& buffer)
{
    return ObjectUnflatten(buffer);
}

void Object::ObjectFlatten(PBuffer& buffer) const
{
    if (this == tProbedObject) {
        tProbedRecordWrites = tProbedRecordWrites || fRegistry != nullptr;
        return;
    }
    if (fRegistry == nullptr)
        return;
    auto const& entries = fRegistry->entries;

    std::uint32_t items = 0;
    for (auto const& entry : entries)
        items += entry->IsData() && entry->item != nullptr ? 1 : 0;
    buffer += items;
    for (auto const& entry : entries) {
        if (!entry->IsData() || entry->item == nullptr)
            continue;
        entry->item->Flatten(buffer);
        buffer.AddString(entry->name);
    }

    std::uint32_t records = 0;
    for (auto const& entry : entries)
        records += WritesRecord(*entry) ? 1 : 0;
    buffer += records;
    for (auto const& entry : entries) {
        if (!WritesRecord(*entry))
            continue;
        const std::uint8_t code = RecordCode(entry->type);
        buffer += static_cast<std::uint32_t>((entry->hash << 8) | code);
        switch (entry->type) {
        case kPreferenceInt32:
        case kPreferenceFloat: {
            std::uint32_t bits = 0;
            std::memcpy(&bits, entry->address, sizeof bits);
            buffer += bits;
            break;
        }
        case kPreferenceCharArray: {
            auto const* array = static_cast<char const*>(entry->address);
            buffer.AddString(
                PString(array, static_cast<int>(ArrayTextLength(array, entry->size))).String());
            break;
        }
        case kPreferenceString:
            buffer += Variable<PString>(*entry);
            break;
        case kPreferenceObject:
            Variable<Object>(*entry).Flatten(buffer);
            break;
        case kPreferenceBuffer:
            // A buffer that cannot grow leaves its record without payload;
            // growth to the size limit is the only failure.
            (void)Variable<PBuffer>(*entry).Flatten(buffer);
            break;
        default:
            break;
        }
    }
    buffer += std::uint32_t(0);
}

namespace
{

// Whether the object's flat form is empty, as it is for an object without
// registrations (ObjectFlatten writes nothing at all then). Asked for every
// object record read, so the object's own record is never built for it: only
// what a derived Flatten writes besides it is, which for most objects is
// nothing, and for bound objects nested in bound objects would otherwise be
// built again at every level.
bool WritesNothing(Object const& object)
{
    Object const* const outerObject = tProbedObject;
    const bool outerWrites = tProbedRecordWrites;
    tProbedObject = &object;
    tProbedRecordWrites = false;
    PBuffer probe;
    object.Flatten(probe);
    const bool nothing = probe.Position() == 0 && !tProbedRecordWrites;
    tProbedObject = outerObject;
    tProbedRecordWrites = outerWrites;
    return nothing;
}

// Reads one preference record into its binding, by the binding's type.
int ReadRecord(Entry& binding, PBuffer& buffer)
{
    switch (binding.type) {
    case kPreferenceCharArray: {
        PString text;
        if (!buffer.GetTerminatedString(text))
            return kStatusError;
        CopyIntoArray(static_cast<char*>(binding.address), binding.size, text.String());
        return kStatusOk;
    }
    case kPreferenceString: {
        PString text;
        if (!buffer.GetTerminatedString(text))
            return kStatusError;
        Variable<PString>(binding) = std::move(text);
        return kStatusOk;
    }
    case kPreferenceInt32:
    case kPreferenceFloat: {
        if (buffer.Remaining() < 4)
            return kStatusError;
        std::uint32_t bits = 0;
        buffer -= bits;
        std::memcpy(binding.address, &bits, sizeof bits);
        if (binding.type == kPreferenceInt32 && binding.changed)
            binding.changed(static_cast<std::int32_t>(bits));
        return kStatusOk;
    }
    case kPreferenceObject: {
        // The writer stored what the bound object's Flatten wrote, which is
        // nothing for an object without registrations; such an object reads
        // nothing either. Its reader would otherwise take the next record's
        // tag, the closing word or whatever follows this record for an
        // object record of its own.
        Object& bound = Variable<Object>(binding);
        if (WritesNothing(bound))
            return kStatusOk;
        return bound.Unflatten(buffer) == kStatusOk ? kStatusOk : kStatusError;
    }
    case kPreferenceBuffer:
        return Variable<PBuffer>(binding).Unflatten(buffer) == kStatusOk ? kStatusOk : kStatusError;
    default:
        return kStatusOk;
    }
}

// Past the closing 0 when it is there; records of older versions may end
// without it.
int SkipClosingWord(PBuffer& buffer)
{
    if (buffer.Remaining() > 0)
        buffer.SetPosition(buffer.Position() + 4);
    return kStatusOk;
}

} // namespace

int Object::ObjectUnflatten(PBuffer& buffer)
{
    // Data items.
    if (buffer.Remaining() <= 0)
        return kStatusOk;
    if (buffer.Remaining() < 4)
        return kStatusError;
    std::uint32_t items = 0;
    buffer -= items;
    // Every item record takes some bytes: a count beyond them is corrupt.
    if (items > static_cast<std::uint32_t>(buffer.Remaining() / kMinimumItemRecord))
        return kStatusError;
    for (std::uint32_t i = 0; i < items; i++) {
        auto item = std::make_unique<DataItem>();
        PString name;
        const int status = item->Unflatten(buffer, &name);
        if (status == kStatusOk) {
            if (!buffer.GetTerminatedString(name))
                return kStatusError;
        } else if (status != kStatusBadValue) {
            return kStatusError;
        }
        // A pointer means nothing in another run and reads back as null: it
        // must not replace a live item of that name, which would be deleted
        // with whatever it owns (a settings collection, say).
        if (item->BaseType() == DataItem::kDataPointer && GetData(name.String()) != nullptr)
            continue;
        AddData(item.release(), name.String(), false);
    }

    // Preference records.
    if (buffer.Remaining() <= 0)
        return kStatusOk;
    if (buffer.Remaining() < 4)
        return kStatusError;
    std::uint32_t records = 0;
    buffer -= records;
    if (records > 0 && fRegistry == nullptr)
        return kStatusError;

    if (records == 0)
        return SkipClosingWord(buffer);

    auto& entries = fRegistry->entries;
    std::size_t lastMatched = entries.size(); // none yet
    for (std::uint32_t i = 0; i < records; i++) {
        if (buffer.Remaining() < 4)
            return kStatusError;
        std::uint32_t tag = 0;
        buffer -= tag;
        if (tag == kRecordEnd)
            break;
        const std::uint32_t key = tag & ~0xFFu;
        const auto code = static_cast<std::uint8_t>(tag & 0xFFu);

        // Records written in registration order match at the first probe
        // after the binding matched last.
        Entry* binding = nullptr;
        const std::size_t count = entries.size();
        const std::size_t first = lastMatched < count ? lastMatched + 1 : 0;
        for (std::size_t probe = 0; probe < count && binding == nullptr; probe++) {
            const std::size_t index = (first + probe) % count;
            Entry& entry = *entries[index];
            if (entry.kind == Entry::kPreference && (entry.hash << 8) == key) {
                binding = &entry;
                lastMatched = index;
            }
        }

        // A binding reads the record when the record's code is the one it
        // writes (texts of either kind count as one); otherwise the record
        // is skipped by its code, as for a name nobody binds, so a binding
        // whose type changed keeps its value instead of reading foreign
        // bytes.
        const std::uint8_t own = binding != nullptr ? RecordCode(binding->type) : 0;
        const bool readable = own != 0 && binding->address != nullptr &&
                              (own == code || (IsTextCode(own) && IsTextCode(code)));
        if (!readable) {
            if (code == kRecordLong || code == kRecordFloat) {
                if (buffer.Remaining() < 4)
                    return kStatusError;
                buffer.SetPosition(buffer.Position() + 4);
            } else if (IsTextCode(code)) {
                if (!SkipTerminatedText(buffer))
                    return kStatusError;
            } else {
                return kStatusError;
            }
            continue;
        }
        if (ReadRecord(*binding, buffer) != kStatusOk)
            return kStatusError;
    }
    return SkipClosingWord(buffer);
}

// --- Settings -------------------------------------------------------------------------

namespace
{

// Where a binding's setting lives and how it is read: a context's settings
// store the defaults they hand out; a plain message is only read.
struct SettingsForm {
    PMessage& settings;
    bool contextForm;
};

void ReadBinding(Entry& entry, SettingsForm form)
{
    PMessage& s = form.settings;
    const bool store = form.contextForm;
    char const* name = entry.name;
    void* address = entry.address;
    if (address == nullptr)
        return;
    switch (entry.type) {
    case kPreferenceInt8:
        if (entry.size < 2)
            Variable<std::int8_t>(entry) =
                ReadInt8(s, name, static_cast<std::int8_t>(entry.defaultInteger), store);
        else
            ReadArray(s, name, address, entry.size);
        break;
    case kPreferenceUInt8:
        if (entry.size < 2)
            Variable<std::uint8_t>(entry) =
                ReadUInt8(s, name, static_cast<std::uint8_t>(entry.defaultInteger), store);
        else
            ReadArray(s, name, address, entry.size);
        break;
    case kPreferenceInt16:
        if (entry.size < 4)
            Variable<std::int16_t>(entry) =
                ReadInt16(s, name, static_cast<std::int16_t>(entry.defaultInteger), store);
        else
            ReadArray(s, name, address, entry.size);
        break;
    case kPreferenceInt32:
        if (entry.size < 8)
            Variable<std::int32_t>(entry) =
                ReadInt32(s, name, static_cast<std::int32_t>(entry.defaultInteger), store);
        else
            ReadArray(s, name, address, entry.size);
        if (entry.changed)
            entry.changed(Variable<std::int32_t>(entry));
        break;
    case kPreferenceInt64:
        if (entry.size < 16)
            Variable<std::int64_t>(entry) = ReadInt64(s, name, entry.defaultInteger, store);
        else
            ReadArray(s, name, address, entry.size);
        break;
    case kPreferenceFloat:
        Variable<float>(entry) = ReadFloat(s, name, static_cast<float>(entry.defaultReal), store);
        break;
    case kPreferenceCString:
        Variable<char*>(entry) = DuplicateText(ReadText(s, name, DefaultText(entry), store));
        break;
    case kPreferenceCharArray:
        CopyIntoArray(static_cast<char*>(address), entry.size,
                      ReadText(s, name, DefaultText(entry), store));
        break;
    case kPreferenceString: {
        char const* text = ReadText(s, name, DefaultText(entry), store);
        Variable<PString>(entry) = text != nullptr ? text : "";
        break;
    }
    case kPreferenceObject: {
        if (!form.contextForm)
            break;
        void const* data = nullptr;
        std::uint32_t size = 0;
        if (s.FindData(name, kTypeBuffer, &data, &size, 0) != kStatusOk)
            break;
        if (size > static_cast<std::uint32_t>(INT_MAX))
            break;
        PBuffer buffer;
        if (size > 0) {
            if (buffer.MakeAvailable(static_cast<int>(size)) != kStatusOk ||
                buffer.Data() == nullptr)
                break;
            std::memcpy(buffer.Data(), data, size);
        }
        buffer.SetPosition(0);
        // A stored object that no longer reads keeps what it had read so
        // far; the settings have no status to report it through.
        (void)Variable<Object>(entry).Unflatten(buffer);
        break;
    }
    case kPreferenceRect:
        if (!form.contextForm) {
            if (entry.size >= 16)
                Variable<PRect>(entry) = ReadRect(s, name, entry.defaultRect, false);
            break;
        }
        for (int i = 0; i < entry.size / 16; i++)
            static_cast<PRect*>(address)[i] =
                ReadRect(s, ElementName(entry, i).String(), entry.defaultRect, true);
        break;
    default:
        break; // 'DBLE' and 'PBUF' are not kept in the settings
    }
}

void WriteBinding(Entry const& entry, SettingsForm form)
{
    PMessage& s = form.settings;
    char const* name = entry.name;
    void const* address = entry.address;
    if (!form.contextForm)
        s.RemoveName(name);
    if (address == nullptr)
        return;
    switch (entry.type) {
    case kPreferenceInt8:
        if (entry.size < 2)
            s.RemoveName(name).AddInt8(name, Variable<std::int8_t>(entry));
        else
            WriteArray(s, name, address, entry.size);
        break;
    case kPreferenceUInt8:
        if (entry.size < 2)
            s.RemoveName(name).AddUInt8(name, Variable<std::uint8_t>(entry));
        else
            WriteArray(s, name, address, entry.size);
        break;
    case kPreferenceInt16:
        if (entry.size < 4)
            s.RemoveName(name).AddInt16(name, Variable<std::int16_t>(entry));
        else
            WriteArray(s, name, address, entry.size);
        break;
    case kPreferenceInt32:
        if (entry.size < 8)
            s.SetInt32(name, Variable<std::int32_t>(entry));
        else
            WriteArray(s, name, address, entry.size);
        break;
    case kPreferenceInt64:
        if (entry.size < 16)
            s.SetInt64(name, Variable<std::int64_t>(entry));
        else
            WriteArray(s, name, address, entry.size);
        break;
    case kPreferenceFloat:
        s.SetFloat(name, Variable<float>(entry));
        break;
    case kPreferenceCString:
        s.SetString(name, Variable<char*>(entry));
        break;
    case kPreferenceCharArray: {
        auto const* array = static_cast<char const*>(address);
        const PString text(array, static_cast<int>(ArrayTextLength(array, entry.size)));
        s.SetString(name, text.String());
        break;
    }
    case kPreferenceString:
        s.SetString(name, Variable<PString>(entry).String());
        break;
    case kPreferenceObject: {
        if (!form.contextForm)
            break;
        PBuffer buffer;
        if (buffer.MakeAvailable(kObjectBufferReserve) != kStatusOk)
            break;
        Variable<Object>(entry).Flatten(buffer);
        WriteArray(s, name, buffer.Data(), buffer.Position());
        break;
    }
    case kPreferenceRect:
        if (!form.contextForm) {
            if (entry.size >= 16)
                s.RemoveName(name).AddRect(name, Variable<PRect>(entry));
            break;
        }
        for (int i = 0; i < entry.size / 16; i++) {
            const PString element = ElementName(entry, i);
            s.RemoveName(element.String())
                .AddRect(element.String(), static_cast<PRect const*>(address)[i]);
        }
        break;
    default:
        break; // 'DBLE' and 'PBUF' are not kept in the settings
    }
}

} // namespace

void Object::ReadPreferences(ContextLink* context)
{
    if (context == nullptr || fRegistry == nullptr)
        return;
    PMessage* settings = context->SettingsMessage();
    if (settings == nullptr)
        return;
    for (auto& entry : fRegistry->entries) {
        if (entry->kind == Entry::kPreference) {
            ReadBinding(*entry, {*settings, true});
        } else if (entry->kind == Entry::kDataWritten && entry->item != nullptr) {
            // WritePreferences stores these; reading them back keeps them.
            PBuffer stored;
            if (settings->FindBuffer(entry->name, stored, 0) != kStatusOk)
                continue;
            stored.SetPosition(0);
            (void)entry->item->Unflatten(stored);
        }
    }
}

void Object::WritePreferences(ContextLink* context)
{
    if (context == nullptr || fRegistry == nullptr)
        return;
    PMessage* settings = context->SettingsMessage();
    if (settings == nullptr)
        return;
    for (auto const& entry : fRegistry->entries) {
        if (entry->kind == Entry::kPreference) {
            WriteBinding(*entry, {*settings, true});
        } else if (entry->kind == Entry::kDataWritten && entry->item != nullptr) {
            PBuffer record;
            entry->item->Flatten(record);
            WriteArray(*settings, entry->name, record.Data(), record.Position());
        }
    }
}

void Object::ReadPreferences(PMessage* message)
{
    if (message == nullptr || fRegistry == nullptr)
        return;
    for (auto& entry : fRegistry->entries) {
        if (entry->kind == Entry::kPreference)
            ReadBinding(*entry, {*message, false});
    }
}

void Object::WritePreferences(PMessage* message)
{
    if (message == nullptr || fRegistry == nullptr)
        return;
    for (auto const& entry : fRegistry->entries) {
        if (entry->kind == Entry::kPreference)
            WriteBinding(*entry, {*message, false});
    }
}
