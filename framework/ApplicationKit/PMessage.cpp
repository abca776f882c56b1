/*
 * Keeps an ordered list of named, typed fields in a message that owns their values. Adding,
 * replacing and setting calls first turn the value into a data_item record through MakeItem or
 * MakeMessageItem, then hand it to Insert, Replace or Set, which place it in fFields. Lookups by
 * name go through FindDataItemIndex or compare the stored names directly. Records are plain data
 * that own heap memory or a nested message, so they must pass through CloneItem when copied and
 * ReleaseItem before they are dropped. Pointers handed out by lookups borrow from the message. A
 * text dump, a string hash and little-endian byte readers close the code.
 */
#include "framework/ApplicationKit/PMessage.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/ContainerFatal.h"
#include "framework/UtilityKit/PBuffer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Null names and texts are treated as empty: strcmp and strlen must never
// see a null pointer.
char const* NonNull(char const* text) noexcept
{
    return text != nullptr ? text : "";
}

// Stores the first 31 bytes of the name; the record is zeroed beforehand, so
// the name stays NUL-terminated.
void StoreName(data_item& item, char const* name) noexcept
{
    name = NonNull(name);
    // The NUL is not copied, so this relies on item.fName being zero already; MakeItem and
    // MakeMessageItem both start from a value-initialized record.
    std::memcpy(item.fName, name, strnlen(name, data_item::kMaxNameLength));
}

// Matching is exact and case-sensitive. kTypeAny in the request is a wildcard for the type, but
// the name must still agree.
bool NameMatches(data_item const& item, char const* name, std::uint32_t type) noexcept
{
    return (type == kTypeAny || item.fType == type) && std::strcmp(item.fName, name) == 0;
}

// Size of a text with its NUL, as a field size. Texts of 4 GiB and more are
// beyond any message; they are cut (MakeItem then restores the NUL).
std::uint32_t TextSize(char const* text) noexcept
{
    // The extra 1 counts the NUL, so "abc" gives 4, and a null text gives 1, the size of an empty
    // text.
    const std::size_t length = std::strlen(NonNull(text)) + 1;
    return length > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(length);
}

// Codes that AddData and ReplaceData cannot store: their bytes would be
// taken for an owned PMessage, or the code matches every type.
bool IsStorableRawType(std::uint32_t type) noexcept
{
    return type != kTypeMessage && type != kTypeAny;
}

} // namespace

// --- Construction ------------------------------------------------------------

PMessage::PMessage() = default;

PMessage::PMessage(std::uint32_t code) : what(code) {}

// Each field is cloned, so the two messages share no heap value and either can be changed or
// destroyed first. The handler, cookie and target are copied as they are. Nested messages come
// back here through CloneItem, which makes the copy deep at every level.
PMessage::PMessage(PMessage const& other)
    : what(other.what), fHandlerFunction(other.fHandlerFunction),
      fPlainHandler(other.fPlainHandler), fCookie(other.fCookie), fTarget(other.fTarget),
      fFields(std::max(other.fFields.CountItems(), 8), 16)
{
    for (data_item const& item : other.fFields)
        fFields.AddItem(CloneItem(item));
}

// The field records change owner without being cloned, so pointers to heap values and nested
// messages stay the same. The code, plain handler, cookie and target are only copied, and the
// source keeps them.
PMessage::PMessage(PMessage&& other) noexcept
    : what(other.what), fHandlerFunction(std::move(other.fHandlerFunction)),
      fPlainHandler(other.fPlainHandler), fCookie(other.fCookie), fTarget(other.fTarget),
      fFields(std::move(other.fFields))
{
}

PMessage& PMessage::operator=(PMessage const& other)
{
    // Copy first: `other` may be a message nested inside this one.
    if (this != &other) {
        // If `other` is nested here, it dies together with the old fields when `copy` leaves this
        // block. By then its contents have been cloned and swapped in, and `other` is not read
        // again.
        PMessage copy(other);
        Swap(copy);
    }
    return *this;
}

PMessage& PMessage::operator=(PMessage&& other) noexcept
{
    if (this != &other) {
        // The contents are taken out before anything of this message is freed. This matters when
        // `other` is nested inside this message: the old fields, and `other` with them, are
        // destroyed along with `taken` at the end of the block.
        PMessage taken(std::move(other));
        Swap(taken);
    }
    return *this;
}

PMessage::~PMessage()
{
    // The records do not free their values by themselves, so they must be released here, before
    // fFields goes away.
    MakeEmpty();
}

void PMessage::Swap(PMessage& other) noexcept
{
    std::swap(what, other.what);
    std::swap(fHandlerFunction, other.fHandlerFunction);
    std::swap(fPlainHandler, other.fPlainHandler);
    std::swap(fCookie, other.fCookie);
    std::swap(fTarget, other.fTarget);
    std::swap(fFields, other.fFields);
}

// --- Field records -----------------------------------------------------------

data_item PMessage::MakeItem(char const* name, std::uint32_t type, std::uint32_t size,
                             void const* value)
{
    // The zeroing matters beyond the name. fValue stays null for a value kept inline, which lets
    // ReleaseItem free it without a size check, and the unused inline bytes stay 0, which
    // FindValue relies on for short values.
    data_item item{};
    item.fType = type;
    StoreName(item, name);
    if (value == nullptr)
        size = 0;
    auto const* bytes = static_cast<std::uint8_t const*>(value);

    // Text readers take the stored bytes as a C text, so a text value always
    // ends in a NUL, whoever built it.
    std::uint32_t storedSize = size;
    bool terminate = false;
    // A text of size 3 holding "abc" without a NUL is stored with size 4, while "abc" passed with
    // size 4 is stored unchanged. A null or empty text becomes a single NUL of size 1. The size
    // test comes first, so bytes[size - 1] is not read for an empty value.
    if (type == kTypeString && (size == 0 || bytes[size - 1] != 0)) {
        terminate = true;
        if (size < UINT32_MAX)
            storedSize = size + 1;
        else
            size--; // the last byte gives way to the NUL
    }

    item.fSize = storedSize;
    std::uint8_t* target = item.fInline;
    // Values up to kInlineSize bytes live in the record itself and longer ones in a malloc block.
    // CloneItem makes the same size test, so the two must change together.
    if (storedSize > data_item::kInlineSize) {
        target = static_cast<std::uint8_t*>(std::malloc(storedSize));
        if (target == nullptr)
            p_container_fatal("PMessage: out of memory");
        item.fValue = target;
    }
    // Skipping the copy for size 0 keeps a null source pointer away from memcpy.
    if (size > 0)
        std::memcpy(target, bytes, size);
    // storedSize is at least 1 here. At the UINT32_MAX limit only size - 1 bytes were copied, so
    // the NUL goes into the last stored byte and nothing is written past the block.
    if (terminate)
        target[storedSize - 1] = 0;
    return item;
}

// Wraps a heap-allocated message without copying it. The record becomes its owner and ReleaseItem
// later deletes it, so the caller must pass a message made with new and must not delete it
// afterwards. The size is only recorded; it does not describe memory behind fValue.
data_item PMessage::MakeMessageItem(char const* name, PMessage* message, std::uint32_t size)
{
    data_item item{};
    item.fType = kTypeMessage;
    item.fSize = size;
    item.fValue = message;
    StoreName(item, name);
    return item;
}

data_item PMessage::CloneItem(data_item const& item)
{
    // This also copies the fValue pointer, which still belongs to the original. The branches below
    // must replace it for nested messages and heap values, or both records would free the same
    // memory. Inline values are complete with this line.
    data_item copy = item;
    // The type is tested before the size, because the size of a message field says nothing about a
    // malloc block.
    if (item.fType == kTypeMessage) {
        copy.fValue = new PMessage(*item.Message());
    } else if (item.fSize > data_item::kInlineSize) {
        copy.fValue = std::malloc(item.fSize);
        if (copy.fValue == nullptr)
            p_container_fatal("PMessage: out of memory");
        std::memcpy(copy.fValue, item.fValue, item.fSize);
    }
    return copy;
}

// Frees what the record owns, by the allocator that made it: delete for nested messages, free for
// heap values. Deleting a nested message empties it in turn, so whole trees go. For an inline
// value fValue is null and free does nothing. The record stays in fFields; the caller removes or
// overwrites it.
void PMessage::ReleaseItem(data_item& item) noexcept
{
    if (item.fType == kTypeMessage)
        delete item.Message();
    else
        std::free(item.fValue);
    item.fValue = nullptr;
}

// Puts the record in front of the field that is number `index` among those with the same name and
// type. With fields a, b, a of one type, adding a at index 1 finds position 2 and lands between b
// and the last a. A negative index, or one with no such field, appends at the end. The returned
// pointer leads into fFields, so use it before fields are added or removed.
data_item* PMessage::Insert(data_item item, int index)
{
    int position = -1;
    if (index >= 0)
        position = FindDataItemIndex(this, item.fName, item.fType, index);
    fFields.AddItem(item, position);
    // A position of -1 meant appending, so the new record is then the last one.
    return &fFields[position < 0 ? fFields.CountItems() - 1 : position];
}

// Overwrites the matching field in place, which keeps its position among the others. When there is
// no match, including for a negative index, the record is appended instead, so replacing can also
// add a field.
data_item* PMessage::Replace(data_item item, int index)
{
    data_item* old = FindDataItem(this, item.fName, item.fType, index);
    if (old == nullptr)
        return Insert(item, -1);
    // The new record already holds its own copy of the value, so that value may have come from the
    // field released here. The release must precede the assignment, which overwrites the only
    // pointer to the old value.
    ReleaseItem(*old);
    *old = item;
    return old;
}

// Leaves exactly one field with this name. Fields of other types under the name go too, and the
// new one is appended, so a field that is set again moves to the end of the list.
data_item* PMessage::Set(data_item item)
{
    // The item holds its own copy by now, so removing the fields its value
    // may have come from is safe.
    RemoveName(item.fName);
    return Insert(item, -1);
}

data_item* PMessage::InsertDataItem(PMessage* message, char const* name, std::uint32_t type,
                                    int index, std::uint32_t size, void const* value)
{
    // This check comes before ownership passes: on this return a nested message given as `value`
    // still belongs to the caller.
    if (message == nullptr || type == kTypeAny)
        return nullptr;
    if (type == kTypeMessage) {
        // takes ownership
        auto* nested = static_cast<PMessage*>(const_cast<void*>(value));
        if (nested == nullptr)
            return nullptr;
        return message->Insert(MakeMessageItem(name, nested, size), index);
    }
    return message->Insert(MakeItem(name, type, size, value), index);
}

data_item* PMessage::ReplaceDataItem(PMessage* message, char const* name, std::uint32_t type,
                                     int index, std::uint32_t size, void const* value)
{
    if (message == nullptr || type == kTypeAny)
        return nullptr;
    if (type == kTypeMessage) {
        // takes ownership
        auto* nested = static_cast<PMessage*>(const_cast<void*>(value));
        if (nested == nullptr)
            return nullptr;
        return message->Replace(MakeMessageItem(name, nested, size), index);
    }
    return message->Replace(MakeItem(name, type, size, value), index);
}

// --- Whole message -----------------------------------------------------------

PMessage& PMessage::MakeEmpty()
{
    // Only the fields are cleared; the code, handler, cookie and target keep their values, so the
    // message can be refilled.
    for (data_item& item : fFields)
        ReleaseItem(item);
    if (fFields.Capacity() > 0)
        fFields.SetCount(0);
    return *this;
}

// Positions here run over all fields in stored order, unlike the `index` of the Find calls, which
// counts matches of one name and type. Out of range gives null.
data_item const* PMessage::FieldAt(int index) const noexcept
{
    if (index < 0 || index >= fFields.CountItems())
        return nullptr;
    return fFields.Data() + index;
}

int PMessage::CountNames(char const* name) const
{
    name = NonNull(name);
    int count = 0;
    for (data_item const& item : fFields)
        count += std::strcmp(item.fName, name) == 0 ? 1 : 0;
    return count;
}

PMessage& PMessage::RemoveName(char const* name)
{
    name = NonNull(name);
    // Runs from the back, because removing a field moves the later ones down by one. A forward
    // loop would skip the field after each removed one, such as the second of two neighbours with
    // the same name.
    for (int i = fFields.CountItems() - 1; i >= 0; i--) {
        data_item& item = fFields.Data()[i];
        if (std::strcmp(item.fName, name) == 0) {
            ReleaseItem(item);
            fFields.RemoveItem(i);
        }
    }
    return *this;
}

// Removes at most one field and does nothing when there is no match. With kTypeAny the index
// counts the fields of that name whatever their type.
PMessage& PMessage::RemoveData(char const* name, std::uint32_t type, int index)
{
    const int position = FindDataItemIndex(this, name, type, index);
    if (position >= 0) {
        // RemoveItem would drop the record without freeing its value, so the release has to come
        // first.
        ReleaseItem(fFields.Data()[position]);
        fFields.RemoveItem(position);
    }
    return *this;
}

// --- Lookup primitives ---------------------------------------------------------

int PMessage::FindDataItemIndex(PMessage const* message, char const* name, std::uint32_t type,
                                int index)
{
    if (message == nullptr || index < 0)
        return -1;
    name = NonNull(name);
    data_item const* items = message->fFields.Data();
    for (int i = 0; i < message->fFields.CountItems(); i++) {
        // The index is counted down only when name and type match, because && stops early. With
        // three fields x of types int32, string, int32, asking for int32 at index 1 passes
        // position 0, skips 1 and returns 2; with kTypeAny the same index returns 1.
        if (NameMatches(items[i], name, type) && index-- == 0)
            return i;
    }
    return -1;
}

data_item* PMessage::FindDataItem(PMessage* message, char const* name, std::uint32_t type,
                                  int index)
{
    const int position = FindDataItemIndex(message, name, type, index);
    return position < 0 ? nullptr : message->fFields.Data() + position;
}

data_item const* PMessage::FindDataItem(PMessage const* message, char const* name,
                                        std::uint32_t type, int index)
{
    const int position = FindDataItemIndex(message, name, type, index);
    return position < 0 ? nullptr : message->fFields.Data() + position;
}

int PMessage::FindHierarchicMessage(char const* name, PMessage** message, char const** leafName,
                                    bool /*create*/)
{
    if (message != nullptr)
        *message = this;
    if (leafName != nullptr)
        *leafName = name;
    return kStatusOk;
}

// The output pointers are optional and are filled in even when no field is found. leafName
// receives the caller's own pointer, not a copy of the name.
data_item* PMessage::FindHierarchicDataItem(char const* name, std::uint32_t type, int index,
                                            PMessage** message, char const** leafName)
{
    if (message != nullptr)
        *message = this;
    if (leafName != nullptr)
        *leafName = name;
    return FindDataItem(this, name, type, index);
}

// --- Adding ------------------------------------------------------------------

PMessage& PMessage::AddRect(char const* name, PRect rect, int index)
{
    InsertDataItem(this, name, kTypeRect, index, sizeof rect, &rect);
    return *this;
}

PMessage& PMessage::AddPoint(char const* name, PPoint point, int index)
{
    InsertDataItem(this, name, kTypePoint, index, sizeof point, &point);
    return *this;
}

// A null text is stored as an empty one, so FindString later returns "" for this field and not
// null.
PMessage& PMessage::AddString(char const* name, char const* text, int index)
{
    InsertDataItem(this, name, kTypeString, index, TextSize(text), NonNull(text));
    return *this;
}

PMessage& PMessage::AddString(char const* name, PString const& text, int index)
{
    return AddString(name, text.String(), index);
}

PMessage& PMessage::AddInt8(char const* name, std::int8_t value, int index)
{
    InsertDataItem(this, name, kTypeInt8, index, sizeof value, &value);
    return *this;
}

PMessage& PMessage::AddUInt8(char const* name, std::uint8_t value, int index)
{
    InsertDataItem(this, name, kTypeUInt8, index, sizeof value, &value);
    return *this;
}

PMessage& PMessage::AddInt16(char const* name, std::int16_t value, int index)
{
    InsertDataItem(this, name, kTypeInt16, index, sizeof value, &value);
    return *this;
}

PMessage& PMessage::AddInt32(char const* name, std::int32_t value, int index)
{
    InsertDataItem(this, name, kTypeInt32, index, sizeof value, &value);
    return *this;
}

PMessage& PMessage::AddInt64(char const* name, std::int64_t value, int index)
{
    InsertDataItem(this, name, kTypeInt64, index, sizeof value, &value);
    return *this;
}

PMessage& PMessage::AddBool(char const* name, bool value, int index)
{
    // Stored as one byte of 0 or 1, whatever size bool has, because FindBool reads this type as a
    // byte.
    const std::uint8_t byte = value ? 1 : 0;
    InsertDataItem(this, name, kTypeBool, index, sizeof byte, &byte);
    return *this;
}

PMessage& PMessage::AddFloat(char const* name, float value, int index)
{
    InsertDataItem(this, name, kTypeFloat, index, sizeof value, &value);
    return *this;
}

PMessage& PMessage::AddDouble(char const* name, double value, int index)
{
    InsertDataItem(this, name, kTypeDouble, index, sizeof value, &value);
    return *this;
}

PMessage& PMessage::AddPointer(char const* name, void const* pointer, int index)
{
    // The value is the address itself, hence &pointer. What it points to is neither copied nor
    // freed, so a copied message holds the same address and the caller must keep the target alive.
    InsertDataItem(this, name, kTypePointer, index, sizeof pointer, &pointer);
    return *this;
}

PMessage& PMessage::AddColor(char const* name, std::uint32_t color, int index)
{
    InsertDataItem(this, name, kTypeColor, index, sizeof color, &color);
    return *this;
}

// Stores a deep copy, so the caller keeps its message and later changes to it do not reach the
// field. The copy is complete before the insertion, so a message can even be added to itself. A
// null message adds nothing.
PMessage& PMessage::AddMessage(char const* name, PMessage const* message, int index)
{
    if (message != nullptr)
        InsertDataItem(this, name, kTypeMessage, index, kNestedAddedSize, new PMessage(*message));
    return *this;
}

PMessage& PMessage::AddBuffer(char const* name, PBuffer const& buffer, int index)
{
    // The buffer's position counts as its length: the bytes from the start up to the position are
    // stored. FindBuffer sets the position back to the same number.
    InsertDataItem(this, name, kTypeBuffer, index, static_cast<std::uint32_t>(buffer.Position()),
                   buffer.Data());
    return *this;
}

// Null data is stored as an empty value whatever `size` says. With kTypeString a missing NUL is
// added, so 3 bytes "abc" are later reported by FindData with size 4.
PMessage& PMessage::AddData(char const* name, std::uint32_t type, void const* data,
                            std::uint32_t size, int index)
{
    if (IsStorableRawType(type))
        InsertDataItem(this, name, type, index, size, data);
    return *this;
}

// --- Finding -------------------------------------------------------------------

template <typename T>
int PMessage::FindValue(char const* name, std::uint32_t type, T* value, int index) const
{
    // Keeps sizeof(T) within the inline bytes, so the copy below stays inside the record even when
    // the stored value is shorter than T.
    static_assert(sizeof(T) <= data_item::kInlineSize);
    data_item const* item = FindDataItem(this, name, type, index);
    // On failure *value is left untouched. FindValueOr and the readers with a preset result depend
    // on this for their fallback.
    if (item == nullptr || value == nullptr)
        return kStatusError;
    // A short value reads zero-padded: the inline bytes past the size are 0,
    // and a heap value is longer than any typed width.
    std::memcpy(value, item->Data(), sizeof(T));
    return kStatusOk;
}

// A missing field gives T{}, which is 0 for numbers and null for pointers. The caller cannot tell
// that from a stored zero; the overloads returning a status can.
template <typename T> T PMessage::FindValueOr(char const* name, std::uint32_t type, int index) const
{
    T value{};
    (void)FindValue(name, type, &value, index);
    return value;
}

int PMessage::FindRect(char const* name, PRect* rect, int index) const
{
    return FindValue(name, kTypeRect, rect, index);
}

int PMessage::FindPoint(char const* name, PPoint* point, int index) const
{
    return FindValue(name, kTypePoint, point, index);
}

// Hands out a pointer into the field, not a copy. A short text lives in the record itself, so
// adding or removing other fields can move it; copy the text if it must outlast a change to the
// message.
int PMessage::FindString(char const* name, char const** text, int index) const
{
    data_item const* item = FindDataItem(this, name, kTypeString, index);
    if (item == nullptr || text == nullptr)
        return kStatusError;
    *text = static_cast<char const*>(item->Data());
    return kStatusOk;
}

int PMessage::FindInt8(char const* name, std::int8_t* value, int index) const
{
    return FindValue(name, kTypeInt8, value, index);
}

int PMessage::FindUInt8(char const* name, std::uint8_t* value, int index) const
{
    return FindValue(name, kTypeUInt8, value, index);
}

int PMessage::FindInt16(char const* name, std::int16_t* value, int index) const
{
    return FindValue(name, kTypeInt16, value, index);
}

int PMessage::FindInt32(char const* name, std::int32_t* value, int index) const
{
    return FindValue(name, kTypeInt32, value, index);
}

int PMessage::FindInt64(char const* name, std::int64_t* value, int index) const
{
    return FindValue(name, kTypeInt64, value, index);
}

int PMessage::FindBool(char const* name, bool* value, int index) const
{
    // Read as a byte: a stored byte other than 0 or 1 (from a flat form) is
    // not a valid bool object.
    std::uint8_t byte = 0;
    if (value == nullptr || FindValue(name, kTypeBool, &byte, index) != kStatusOk)
        return kStatusError;
    *value = byte != 0;
    return kStatusOk;
}

int PMessage::FindFloat(char const* name, float* value, int index) const
{
    return FindValue(name, kTypeFloat, value, index);
}

int PMessage::FindDouble(char const* name, double* value, int index) const
{
    return FindValue(name, kTypeDouble, value, index);
}

int PMessage::FindPointer(char const* name, void** pointer, int index) const
{
    return FindValue(name, kTypePointer, pointer, index);
}

int PMessage::FindColor(char const* name, std::uint32_t* color, int index) const
{
    return FindValue(name, kTypeColor, color, index);
}

// Overwrites the caller's message with a deep copy, including its code and handler, so the result
// is independent of this message. On failure the caller's message is unchanged.
int PMessage::FindMessage(char const* name, PMessage* message, int index) const
{
    data_item const* item = FindDataItem(this, name, kTypeMessage, index);
    if (item == nullptr || message == nullptr)
        return kStatusError;
    *message = *item->Message();
    return kStatusOk;
}

int PMessage::FindBuffer(char const* name, PBuffer& buffer, int index) const
{
    data_item const* item = FindDataItem(this, name, kTypeBuffer, index);
    // Buffer sizes and positions are int, so a larger field is refused before the cast below could
    // turn it negative.
    if (item == nullptr || item->fSize > INT_MAX)
        return kStatusError;
    const int size = static_cast<int>(item->fSize);
    if (size == 0) {
        buffer.SetPosition(0);
        return kStatusOk;
    }
    // Data() must be asked for after MakeAvailable, which may have to provide the storage first.
    if (buffer.MakeAvailable(size) != kStatusOk || buffer.Data() == nullptr)
        return kStatusError;
    std::memcpy(buffer.Data(), item->Data(), item->fSize);
    buffer.SetPosition(size);
    return kStatusOk;
}

// The pointer borrows from the field, and either output may be null. With kTypeAny the index
// counts every field of that name, whatever its type.
int PMessage::FindData(char const* name, std::uint32_t type, void const** data,
                       std::uint32_t* size, int index) const
{
    data_item const* item = FindDataItem(this, name, type, index);
    if (item == nullptr)
        return kStatusError;
    if (data != nullptr)
        *data = item->Data();
    if (size != nullptr)
        *size = item->fSize;
    return kStatusOk;
}

PRect PMessage::FindRect(char const* name, int index) const
{
    // These zeros are the result for a missing field, because the lookup does not write to rect
    // when it fails.
    PRect rect(0.0f, 0.0f, 0.0f, 0.0f);
    (void)FindRect(name, &rect, index);
    return rect;
}

PPoint PMessage::FindPoint(char const* name, int index) const
{
    return FindValueOr<PPoint>(name, kTypePoint, index);
}

// Returns null for a missing field, which sets it apart from a stored empty text.
char const* PMessage::FindString(char const* name, int index) const
{
    char const* text = nullptr;
    (void)FindString(name, &text, index);
    return text;
}

std::int8_t PMessage::FindInt8(char const* name, int index) const
{
    return FindValueOr<std::int8_t>(name, kTypeInt8, index);
}

std::int16_t PMessage::FindInt16(char const* name, int index) const
{
    return FindValueOr<std::int16_t>(name, kTypeInt16, index);
}

std::int32_t PMessage::FindInt32(char const* name, int index) const
{
    return FindValueOr<std::int32_t>(name, kTypeInt32, index);
}

std::int64_t PMessage::FindInt64(char const* name, int index) const
{
    return FindValueOr<std::int64_t>(name, kTypeInt64, index);
}

bool PMessage::FindBool(char const* name, int index) const
{
    bool value = false;
    (void)FindBool(name, &value, index);
    return value;
}

float PMessage::FindFloat(char const* name, int index) const
{
    return FindValueOr<float>(name, kTypeFloat, index);
}

double PMessage::FindDouble(char const* name, int index) const
{
    return FindValueOr<double>(name, kTypeDouble, index);
}

void* PMessage::FindPointer(char const* name, int index) const
{
    return FindValueOr<void*>(name, kTypePointer, index);
}

// Returns the nested message itself, not a copy. It still belongs to this message: changes through
// the pointer alter the field, and the caller must not delete it. The overload taking a PMessage
// pointer gives an independent copy.
PMessage* PMessage::FindMessage(char const* name, int index) const
{
    data_item const* item = FindDataItem(this, name, kTypeMessage, index);
    return item != nullptr ? item->Message() : nullptr;
}

// Reads the first raw field of that name, the type that SetData stores. The size is an int here,
// so a field above INT_MAX fails.
int PMessage::GetData(char const* name, void const** data, int* size) const
{
    data_item const* item = FindDataItem(this, name, kTypeRaw, 0);
    if (item == nullptr || item->fSize > INT_MAX)
        return kStatusError;
    if (data != nullptr)
        *data = item->Data();
    if (size != nullptr)
        *size = static_cast<int>(item->fSize);
    return kStatusOk;
}

// --- Getting with a stored default -------------------------------------------

char const* PMessage::GetString(char const* name, char const* defaultText)
{
    if (char const* text = FindString(name, 0))
        return text;
    if (defaultText == nullptr)
        return nullptr;
    // The item copies the default before RemoveName may free where it lives.
    data_item* item = Set(MakeItem(name, kTypeString, TextSize(defaultText), defaultText));
    return static_cast<char const*>(item->Data());
}

// A missing value is stored as the default, so later lookups find it. Only int32 fields count as
// present: if x is a text, GetInt32("x", 5) does not find it, and SetInt32 then removes the text,
// stores 5 and returns 5.
std::int32_t PMessage::GetInt32(char const* name, std::int32_t defaultValue)
{
    std::int32_t value;
    if (FindInt32(name, &value, 0) == kStatusOk)
        return value;
    SetInt32(name, defaultValue);
    return defaultValue;
}

std::int64_t PMessage::GetInt64(char const* name, std::int64_t defaultValue)
{
    std::int64_t value;
    if (FindInt64(name, &value, 0) == kStatusOk)
        return value;
    SetInt64(name, defaultValue);
    return defaultValue;
}

float PMessage::GetFloat(char const* name, float defaultValue)
{
    float value;
    if (FindFloat(name, &value, 0) == kStatusOk)
        return value;
    SetFloat(name, defaultValue);
    return defaultValue;
}

// --- Replacing ---------------------------------------------------------------

PMessage& PMessage::ReplaceRect(char const* name, PRect rect, int index)
{
    ReplaceDataItem(this, name, kTypeRect, index, sizeof rect, &rect);
    return *this;
}

PMessage& PMessage::ReplacePoint(char const* name, PPoint point, int index)
{
    ReplaceDataItem(this, name, kTypePoint, index, sizeof point, &point);
    return *this;
}

PMessage& PMessage::ReplaceString(char const* name, char const* text, int index)
{
    ReplaceDataItem(this, name, kTypeString, index, TextSize(text), NonNull(text));
    return *this;
}

PMessage& PMessage::ReplaceInt8(char const* name, std::int8_t value, int index)
{
    ReplaceDataItem(this, name, kTypeInt8, index, sizeof value, &value);
    return *this;
}

PMessage& PMessage::ReplaceUInt8(char const* name, std::uint8_t value, int index)
{
    ReplaceDataItem(this, name, kTypeUInt8, index, sizeof value, &value);
    return *this;
}

PMessage& PMessage::ReplaceInt16(char const* name, std::int16_t value, int index)
{
    ReplaceDataItem(this, name, kTypeInt16, index, sizeof value, &value);
    return *this;
}

PMessage& PMessage::ReplaceInt32(char const* name, std::int32_t value, int index)
{
    ReplaceDataItem(this, name, kTypeInt32, index, sizeof value, &value);
    return *this;
}

PMessage& PMessage::ReplaceInt64(char const* name, std::int64_t value, int index)
{
    ReplaceDataItem(this, name, kTypeInt64, index, sizeof value, &value);
    return *this;
}

PMessage& PMessage::ReplaceBool(char const* name, bool value, int index)
{
    const std::uint8_t byte = value ? 1 : 0;
    ReplaceDataItem(this, name, kTypeBool, index, sizeof byte, &byte);
    return *this;
}

PMessage& PMessage::ReplaceFloat(char const* name, float value, int index)
{
    ReplaceDataItem(this, name, kTypeFloat, index, sizeof value, &value);
    return *this;
}

PMessage& PMessage::ReplaceDouble(char const* name, double value, int index)
{
    ReplaceDataItem(this, name, kTypeDouble, index, sizeof value, &value);
    return *this;
}

PMessage& PMessage::ReplacePointer(char const* name, void const* pointer, int index)
{
    ReplaceDataItem(this, name, kTypePointer, index, sizeof pointer, &pointer);
    return *this;
}

PMessage& PMessage::ReplaceColor(char const* name, std::uint32_t color, int index)
{
    ReplaceDataItem(this, name, kTypeColor, index, sizeof color, &color);
    return *this;
}

// The copy is made before the old field is released, so `message` may be the very nested message
// being replaced. Null leaves the field as it is; without a match the copy is appended.
PMessage& PMessage::ReplaceMessage(char const* name, PMessage const* message, int index)
{
    if (message != nullptr)
        ReplaceDataItem(this, name, kTypeMessage, index, 0, new PMessage(*message));
    return *this;
}

PMessage& PMessage::ReplaceData(char const* name, std::uint32_t type, void const* data,
                                std::uint32_t size, int index)
{
    if (IsStorableRawType(type))
        ReplaceDataItem(this, name, type, index, size, data);
    return *this;
}

// --- Setting -----------------------------------------------------------------

PMessage& PMessage::SetString(char const* name, char const* text)
{
    Set(MakeItem(name, kTypeString, TextSize(text), NonNull(text)));
    return *this;
}

PMessage& PMessage::SetInt32(char const* name, std::int32_t value)
{
    Set(MakeItem(name, kTypeInt32, sizeof value, &value));
    return *this;
}

PMessage& PMessage::SetInt64(char const* name, std::int64_t value)
{
    Set(MakeItem(name, kTypeInt64, sizeof value, &value));
    return *this;
}

PMessage& PMessage::SetFloat(char const* name, float value)
{
    Set(MakeItem(name, kTypeFloat, sizeof value, &value));
    return *this;
}

// Null is ignored and does not remove an existing field; RemoveName does that.
PMessage& PMessage::SetMessage(char const* name, PMessage const* message)
{
    if (message != nullptr)
        Set(MakeMessageItem(name, new PMessage(*message), kNestedAddedSize));
    return *this;
}

PMessage& PMessage::SetBuffer(char const* name, PBuffer const& buffer)
{
    Set(MakeItem(name, kTypeBuffer, static_cast<std::uint32_t>(buffer.Position()),
                 buffer.Data()));
    return *this;
}

PMessage& PMessage::SetData(char const* name, void const* data, int size)
{
    // Refused input leaves an existing field of that name in place. Size 0 is accepted and stores
    // an empty raw field, with or without a data pointer.
    if (size < 0 || (data == nullptr && size > 0))
        return *this;
    Set(MakeItem(name, kTypeRaw, static_cast<std::uint32_t>(size), data));
    return *this;
}

// --- Diagnostics ---------------------------------------------------------------

void PMessage::AppendDump(std::string& text, int level) const
{
    // Control bytes would break up the dump line, so they show as '-'. The code is printed from
    // its high byte down: 0x41420043 appears as 'AB-C'.
    auto shown = [](std::uint32_t byte) { return byte < 32 ? '-' : static_cast<char>(byte); };
    char line[256];
    std::snprintf(line, sizeof line, "PMessage(0x%p): what=0x%X ('%c%c%c%c'), %d data items:\n",
                  static_cast<void const*>(this), what, shown((what >> 24) & 0xFF),
                  shown((what >> 16) & 0xFF), shown((what >> 8) & 0xFF), shown(what & 0xFF),
                  fFields.CountItems());
    text += line;
    // Three spaces for each level, so level 2 gives 6. A negative level counts as 0, since the
    // cast to size_t would otherwise make it huge.
    const std::string indent(static_cast<std::size_t>(std::max(level, 0)) * 3, ' ');
    for (data_item const& item : fFields) {
        std::snprintf(line, sizeof line, "  \"%s\", type=%s, size=%d, data=", item.fName, "",
                      static_cast<int>(item.fSize));
        text += indent;
        text += line;
        // A nested dump continues on the line its field began, and its own header ends that line.
        // This is why only the other fields add a newline here. The indent applies to field lines,
        // not to headers.
        if (item.fType == kTypeMessage)
            item.Message()->AppendDump(text, level + 1);
        else
            text += "\n";
    }
}

PString PMessage::Dump(int level) const
{
    std::string text;
    AppendDump(text, level);
    return PString(text);
}

void PMessage::DumpAll(int level) const
{
    std::string text;
    AppendDump(text, level);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The newline belongs to the piece being written, hence + 1; a last line without one runs
        // to the end of the text. For "ab\ncd" the pieces are 0 to 3 and 3 to 5. `end` is always
        // past `start`, so the loop finishes.
        end = end == std::string::npos ? text.size() : end + 1;
        std::fwrite(text.data() + start, 1, end - start, stdout);
        start = end;
    }
    std::fflush(stdout);
}

PString get_datatype_string(int /*type*/)
{
    return PString();
}

PString format_data_simple(int /*type*/, char* /*data*/, long /*size*/)
{
    return PString();
}

// --- Hashing and byte readers ----------------------------------------------------

std::uint32_t hash_string(char const* text)
{
    if (text == nullptr)
        return 0;
    const std::size_t length = std::strlen(text);
    // Unsigned bytes keep characters above 127 from being sign-extended into the higher bytes of
    // the word.
    auto const* bytes = reinterpret_cast<unsigned char const*>(text);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4 && i + k < length; k++)
            word |= std::uint32_t(bytes[i + k]) << (8 * k);
        sum += word;
    }
    return sum;
}

std::uint32_t hash_string(PString const& text)
{
    return hash_string(text.String());
}

// Builds the value from single bytes, so it needs no alignment and gives the same result on any
// host: 78 56 34 12 reads as 0x12345678. The casts come before the shifts, because a byte of 128
// or more shifted by 24 would overflow a signed int. Four readable bytes are required.
std::uint32_t read_LSB32(unsigned char const* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// Reads three bytes despite the pointer type and leaves the top byte 0: 01 02 03 gives 0x00030201.
// The fourth byte is not touched, so the data may end after the third.
std::uint32_t read_misaligned_long3(unsigned int const* address)
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(address);
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16;
}

// The two-byte counterpart: 01 02 gives 0x0201. Going through unsigned char avoids a misaligned
// access to an unsigned int.
std::uint32_t read_misaligned_long2(unsigned int const* address)
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(address);
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8;
}
