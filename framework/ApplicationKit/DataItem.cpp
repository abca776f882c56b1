/*
 * Holds one typed value in a single 64-bit field and notifies subscribers when a setter changes
 * it. The field contains the number itself, the address of a text or block, or the address of a
 * variable the item is bound to. Numeric access goes through ValueAddress and the width helpers,
 * which keep it within the bound variable; the setters end in DataWasSet, which runs the
 * subscribers. Flatten and Unflatten carry the value through a PBuffer, whose data-item operators
 * forward to them. Only the value bits are exchanged atomically: replacing the type, text or block
 * needs callers that serialise their use of the item.
 */
#include "framework/ApplicationKit/DataItem.h"

#include "framework/ApplicationKit/ContextLink.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/ApplicationKit/SubscriberList.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PString.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

// The class only declares this type, so code that deletes or uses the list has to stay below this
// definition, where the type is complete.
struct DataItem::Subscriptions : TSubscriberList<DataSubscription> {
};

namespace
{

// Pointers pass through uintptr_t so that numbers and addresses share the same 64-bit field;
// BitsPointer is the exact reverse and must name the type that was stored.
std::uint64_t PointerBits(void const* pointer) noexcept
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

template <typename T> T* BitsPointer(std::uint64_t bits) noexcept
{
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(bits));
}

// Width of the variable a bound item of this type points to; 0 for the
// types whose value field holds the address of a text or block.
int BoundVariableWidth(std::uint32_t baseType) noexcept
{
    switch (baseType) {
    case DataItem::kDataInt8:
        return 1;
    case DataItem::kDataInt16:
        return 2;
    case DataItem::kDataInt32:
    case DataItem::kDataUInt32:
    case DataItem::kDataFloat:
        return 4;
    case DataItem::kDataInt64:
    case DataItem::kDataUInt64:
    // The bound void* variable is loaded and exchanged as 8 bytes, which relies on 64-bit
    // pointers.
    case DataItem::kDataPointer:
        return 8;
    default:
        return 0;
    }
}

// For these types the field is an address, so WritableWidth gives 0 and a numeric setter cannot
// overwrite it. kDataPointer is not among them because there the pointer is itself the value.
bool HoldsAddress(std::uint32_t baseType) noexcept
{
    return baseType == DataItem::kDataString || baseType == DataItem::kDataCString ||
           baseType == DataItem::kDataBlock;
}

std::uint64_t LowBits(std::uint64_t bits, int bytes) noexcept
{
    // Gives the part of a value that fits the target, for comparison with the old bits: 300
    // (0x12C) at 1 byte gives 0x2C, or 44. Eight bytes are handled apart because shifting a 64-bit
    // value by 64 is undefined.
    return bytes >= 8 ? bits : bits & ((std::uint64_t(1) << (8 * bytes)) - 1);
}

// Relaxed atomic access at 1, 2, 4 or 8 bytes; the address is aligned to
// the width (the value field, or a variable of at least that width).
std::uint64_t LoadBits(void const* address, int bytes) noexcept
{
    switch (bytes) {
    case 1:
        return __atomic_load_n(static_cast<std::uint8_t const*>(address), __ATOMIC_RELAXED);
    case 2:
        return __atomic_load_n(static_cast<std::uint16_t const*>(address), __ATOMIC_RELAXED);
    case 4:
        return __atomic_load_n(static_cast<std::uint32_t const*>(address), __ATOMIC_RELAXED);
    default:
        return __atomic_load_n(static_cast<std::uint64_t const*>(address), __ATOMIC_RELAXED);
    }
}

// Returns the previous bits widened with zeros, the same form that LowBits produces. Relaxed order
// keeps the value itself whole but publishes no other memory to a thread that reads it.
std::uint64_t ExchangeAt(void* address, int bytes, std::uint64_t bits) noexcept
{
    switch (bytes) {
    case 1:
        return __atomic_exchange_n(static_cast<std::uint8_t*>(address),
                                   static_cast<std::uint8_t>(bits), __ATOMIC_RELAXED);
    case 2:
        return __atomic_exchange_n(static_cast<std::uint16_t*>(address),
                                   static_cast<std::uint16_t>(bits), __ATOMIC_RELAXED);
    case 4:
        return __atomic_exchange_n(static_cast<std::uint32_t*>(address),
                                   static_cast<std::uint32_t>(bits), __ATOMIC_RELAXED);
    default:
        return __atomic_exchange_n(static_cast<std::uint64_t*>(address), bits, __ATOMIC_RELAXED);
    }
}

} // namespace

// The test for a null context keeps context subscriptions out of the match. Handler and cookie
// must both agree, so one handler subscribed with two cookies makes two separate entries.
bool locate_handler_and_cookie(DataSubscription const& subscription, DataItemHandler handler,
                               void* cookie)
{
    return subscription.fContext == nullptr && subscription.fHandler == handler &&
           subscription.fCookie == cookie;
}

// The code is part of the identity: a context may subscribe to the same item under several codes
// and withdraw each of them separately.
bool locate_context_and_what(DataSubscription const& subscription, ContextLink* context,
                             std::uint32_t what)
{
    return subscription.fContext == context && subscription.fWhat == what;
}

// --- Construction -------------------------------------------------------------

DataItem::DataItem() noexcept : fType(kDataAny) {}

DataItem::DataItem(signed char value) noexcept : fType(kDataInt8)
{
    // Going through the unsigned type leaves the upper bytes zero: -1 is stored as 0xFF, which
    // GetInt8 turns back into -1.
    fValue = static_cast<std::uint8_t>(value);
}

DataItem::DataItem(int value) noexcept : fType(kDataInt32)
{
    fValue = static_cast<std::uint32_t>(value);
}

DataItem::DataItem(unsigned int value) noexcept : fType(kDataUInt32)
{
    fValue = value;
}

DataItem::DataItem(long long value) noexcept : fType(kDataInt64)
{
    fValue = static_cast<std::uint64_t>(value);
}

DataItem::DataItem(unsigned long long value) noexcept : fType(kDataUInt64)
{
    fValue = value;
}

DataItem::DataItem(float value) noexcept : fType(kDataFloat)
{
    fValue = std::bit_cast<std::uint32_t>(value);
}

// Without kDataBound the item owns this PString copy, and ReleaseValue deletes it.
DataItem::DataItem(PString const& text) : fType(kDataString)
{
    fValue = PointerBits(new PString(text));
}

DataItem::DataItem(void* pointer) noexcept : fType(kDataPointer)
{
    fValue = PointerBits(pointer);
}

// The bound constructors keep only the address. The variable must be non-null and outlive the item
// and its copies, since getters and setters dereference it directly.
DataItem::DataItem(signed char* variable) noexcept : fType(kDataInt8 | kDataBound)
{
    fValue = PointerBits(variable);
}

DataItem::DataItem(int* variable) noexcept : fType(kDataInt32 | kDataBound)
{
    fValue = PointerBits(variable);
}

DataItem::DataItem(unsigned int* variable) noexcept : fType(kDataUInt32 | kDataBound)
{
    fValue = PointerBits(variable);
}

DataItem::DataItem(long long* variable) noexcept : fType(kDataInt64 | kDataBound)
{
    fValue = PointerBits(variable);
}

DataItem::DataItem(unsigned long long* variable) noexcept : fType(kDataUInt64 | kDataBound)
{
    fValue = PointerBits(variable);
}

DataItem::DataItem(float* variable) noexcept : fType(kDataFloat | kDataBound)
{
    fValue = PointerBits(variable);
}

DataItem::DataItem(PString* variable) noexcept : fType(kDataString | kDataBound)
{
    fValue = PointerBits(variable);
}

// The text is not copied: the caller keeps it valid as long as the item or a copy of it may be
// read. SetString leaves such an item alone.
DataItem::DataItem(char const* text) noexcept : fType(kDataCString | kDataBound)
{
    fValue = PointerBits(text);
}

DataItem::DataItem(void** variable) noexcept : fType(kDataPointer | kDataBound)
{
    fValue = PointerBits(variable);
}

// In spite of kDataBound, the item owns a private copy of the bytes, so the caller's block may go
// afterwards. A null block or a size of 0 or less gives a block item without bytes.
DataItem::DataItem(void const* block, int size) : fType(kDataBlock | kDataBound)
{
    if (block == nullptr || size <= 0)
        return;
    auto* copy = new std::uint8_t[static_cast<std::size_t>(size)];
    std::memcpy(copy, block, static_cast<std::size_t>(size));
    fValue = PointerBits(copy);
    fSize = size;
}

DataItem::DataItem(DataItem const& other) : fType(kDataAny)
{
    CopyValueFrom(other);
}

DataItem& DataItem::operator=(DataItem const& other)
{
    // Without this test, assigning an item to itself would discard its subscriptions.
    if (this == &other)
        return *this;
    // The copy is made first because it may throw; until it exists this item keeps its value and
    // subscriptions. Afterwards the old subscriptions are dropped, since CopyValueFrom brings none
    // along, and nobody is notified.
    DataItem copy(other);
    delete fSubscriptions.exchange(nullptr);
    ReleaseValue();
    TakeFrom(copy);
    return *this;
}

DataItem::DataItem(DataItem&& other) noexcept : fType(kDataAny)
{
    TakeFrom(other);
}

DataItem& DataItem::operator=(DataItem&& other) noexcept
{
    // Moving an item onto itself would otherwise delete the very value and subscriptions that
    // TakeFrom is about to take.
    if (this == &other)
        return *this;
    delete fSubscriptions.exchange(nullptr);
    ReleaseValue();
    TakeFrom(other);
    return *this;
}

DataItem::~DataItem()
{
    delete fSubscriptions.exchange(nullptr);
    ReleaseValue();
}

// Overwrites the fields without releasing an old value, so it suits only an item that owns nothing
// yet. Subscriptions are not copied.
void DataItem::CopyValueFrom(DataItem const& other)
{
    // Built completely before anything is stored, so a failed allocation
    // leaves this item as it was.
    std::uint64_t value;
    // Compares the whole type, so only an owned text is duplicated. A bound PString falls to the
    // last branch, which copies the address and leaves both items bound to the same variable.
    if (other.fType == kDataString) {
        value = PointerBits(new PString(*BitsPointer<PString>(other.fValue)));
    } else if (other.BaseType() == kDataBlock && other.fSize > 0) {
        // A block always gets its own bytes, because each item frees its block in ReleaseValue;
        // sharing the address would free it twice.
        const auto size = static_cast<std::size_t>(other.fSize);
        auto* copy = new std::uint8_t[size];
        std::memcpy(copy, BitsPointer<std::uint8_t>(other.fValue), size);
        value = PointerBits(copy);
    } else {
        value = LoadBits(&other.fValue, 8);
    }
    fType = other.fType;
    fSize = other.fSize;
    fValue = value;
}

// Ownership of the text or block moves with the address, so the old value here must already be
// released. Subscribers move too and are from then on called with this item's address.
void DataItem::TakeFrom(DataItem& other) noexcept
{
    fType = other.fType;
    fSize = other.fSize;
    fValue = other.fValue;
    fSubscriptions.store(other.fSubscriptions.exchange(nullptr));
    // Forgets the value without freeing it, as it now belongs to this item; the source stays
    // usable as a held 32-bit zero.
    other.ResetToLong();
}

void DataItem::ReleaseValue() noexcept
{
    // The exact comparison spares a bound PString, which belongs to someone else, while the block
    // test ignores the bound flag because blocks are always owned copies. The type stays as it
    // was, so callers set a new one next unless the item is going away.
    if (fType == kDataString)
        delete BitsPointer<PString>(fValue);
    else if (BaseType() == kDataBlock)
        delete[] BitsPointer<std::uint8_t>(fValue);
    fValue = 0;
    fSize = 0;
}

void DataItem::ResetToLong() noexcept
{
    fType = kDataInt32;
    fSize = 0;
    fValue = 0;
}

// --- Value access ----------------------------------------------------------------

void* DataItem::ValueAddress() const noexcept
{
    // Bound numbers and pointers are accessed in the variable itself, everything else in the value
    // field. Narrow access starts at the field's first byte, so it sees the low part of the number
    // only on a little-endian machine.
    if (IsBound() && BoundVariableWidth(BaseType()) > 0)
        return BitsPointer<void>(fValue);
    return const_cast<std::uint64_t*>(&fValue);
}

int DataItem::ReadableWidth() const noexcept
{
    if (IsBound() && BoundVariableWidth(BaseType()) > 0)
        return BoundVariableWidth(BaseType());
    return 8;
}

// An unbound number offers the whole field, whatever its type: a 4-byte set on a held 64-bit value
// replaces half of it and leaves the other half as it was.
int DataItem::WritableWidth() const noexcept
{
    if (HoldsAddress(BaseType()))
        return 0;
    return IsBound() ? BoundVariableWidth(BaseType()) : 8;
}

std::uint64_t DataItem::ReadBits(int bytes) const noexcept
{
    // The smaller width wins, so a wide getter never reads past a narrow variable. The missing
    // bytes are zero, not sign: GetInt32 on a bound 8-bit variable holding -1 returns 255.
    return LoadBits(ValueAddress(), std::min(bytes, ReadableWidth()));
}

// Returns the number of bytes written, or 0 when the type takes no numeric value; `old` is set
// only in the first case. Exchanging rather than loading and then storing gives each concurrent
// setter exactly the value it replaced.
int DataItem::ExchangeBits(int bytes, std::uint64_t bits, std::uint64_t& old) noexcept
{
    const int width = std::min(bytes, WritableWidth());
    if (width <= 0)
        return 0;
    old = ExchangeAt(ValueAddress(), width, bits);
    return width;
}

// The numeric getters neither check the type nor convert; they reinterpret the stored bits.
// GetInt32 on a float item holding 1.0 returns 1065353216 (0x3F800000).
std::int8_t DataItem::GetInt8() const noexcept
{
    return static_cast<std::int8_t>(ReadBits(1));
}

std::uint8_t DataItem::GetUInt8() const noexcept
{
    return static_cast<std::uint8_t>(ReadBits(1));
}

std::int16_t DataItem::GetInt16() const noexcept
{
    return static_cast<std::int16_t>(ReadBits(2));
}

std::uint16_t DataItem::GetUInt16() const noexcept
{
    return static_cast<std::uint16_t>(ReadBits(2));
}

std::int32_t DataItem::GetInt32() const noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadBits(4)));
}

std::uint32_t DataItem::GetUInt32() const noexcept
{
    return static_cast<std::uint32_t>(ReadBits(4));
}

std::int64_t DataItem::GetInt64() const noexcept
{
    return static_cast<std::int64_t>(ReadBits(8));
}

std::uint64_t DataItem::GetUInt64() const noexcept
{
    return ReadBits(8);
}

float DataItem::GetFloat() const noexcept
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(ReadBits(4)));
}

double DataItem::GetDouble() const noexcept
{
    return std::bit_cast<double>(ReadBits(8));
}

// Null for types that are not text. For a PString the result points into that object, so it must
// not be kept beyond the next change of the text.
char const* DataItem::GetString() const noexcept
{
    switch (BaseType()) {
    case kDataString: {
        PString const* text = BitsPointer<PString>(fValue);
        return text != nullptr ? text->String() : nullptr;
    }
    case kDataCString:
        return BitsPointer<char const>(fValue);
    default:
        return nullptr;
    }
}

PString DataItem::GetPString() const
{
    char const* text = GetString();
    return text != nullptr ? PString(text) : PString();
}

void DataItem::Get(PString& text) const
{
    text = GetPString();
}

void* DataItem::GetPointer() const noexcept
{
    // Only a bound pointer is read through its variable. Other types return the field as it
    // stands: the variable's address for a bound number, the PString's for a text, the first
    // byte's for a block.
    if (fType == (kDataPointer | kDataBound))
        return BitsPointer<void>(LoadBits(BitsPointer<void>(fValue), 8));
    return BitsPointer<void>(LoadBits(&fValue, 8));
}

void DataItem::Get(PBuffer& buffer) const
{
    if (BaseType() != kDataBlock || fSize <= 0 || fValue == 0)
        return;
    // The caller's buffer is replaced only in the last step, so an item without bytes or a failed
    // allocation leaves it untouched. It is handed over with its position at the start of the
    // bytes.
    PBuffer copy;
    if (copy.MakeAvailable(fSize) != kStatusOk || copy.Data() == nullptr)
        return;
    std::memcpy(copy.Data(), BitsPointer<std::uint8_t>(fValue), static_cast<std::size_t>(fSize));
    copy.SetPosition(0);
    buffer = std::move(copy);
}

// --- Setters -------------------------------------------------------------------

DataItem& DataItem::SetInt32(std::int32_t value)
{
    return SetUInt32(static_cast<std::uint32_t>(value));
}

DataItem& DataItem::SetUInt32(std::uint32_t value)
{
    std::uint64_t old = 0;
    const int width = ExchangeBits(4, value, old);
    // Compares only what was really stored. Setting 300 on a bound 8-bit variable writes 44; if 44
    // was there before, nothing has changed and nobody is notified.
    if (width > 0 && old != LowBits(value, width))
        DataWasSet();
    return *this;
}

DataItem& DataItem::SetInt64(std::int64_t value)
{
    return SetUInt64(static_cast<std::uint64_t>(value));
}

DataItem& DataItem::SetUInt64(std::uint64_t value)
{
    std::uint64_t old = 0;
    const int width = ExchangeBits(8, value, old);
    if (width > 0 && old != LowBits(value, width))
        DataWasSet();
    return *this;
}

DataItem& DataItem::SetFloat(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    std::uint64_t old = 0;
    const int width = ExchangeBits(4, bits, old);
    if (width <= 0)
        return *this;
    // At full width the values are compared as floats: replacing 0.0 by -0.0 stores the new bits
    // without notifying, whereas a NaN on either side counts as a change, even NaN over NaN. A
    // narrower target is compared bit by bit.
    bool differs;
    if (width == 4) {
        const float previous = std::bit_cast<float>(static_cast<std::uint32_t>(old));
        differs = std::isnan(previous) || std::isnan(value) || previous != value;
    } else {
        differs = old != LowBits(bits, width);
    }
    if (differs)
        DataWasSet();
    return *this;
}

DataItem& DataItem::SetDouble(double value)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    std::uint64_t old = 0;
    const int width = ExchangeBits(8, bits, old);
    if (width <= 0)
        return *this;
    bool differs;
    // The same rules as in SetFloat, with 8 bytes as the full width.
    if (width == 8) {
        const double previous = std::bit_cast<double>(old);
        differs = std::isnan(previous) || std::isnan(value) || previous != value;
    } else {
        differs = old != LowBits(bits, width);
    }
    if (differs)
        DataWasSet();
    return *this;
}

// Works on an owned or bound PString and does nothing for other types. Null stores an empty text.
// Unlike the numeric setters it does not compare, so subscribers are notified even when the text
// stays the same.
DataItem& DataItem::SetString(char const* text)
{
    if (BaseType() != kDataString)
        return *this;
    PString* target = BitsPointer<PString>(fValue);
    if (target == nullptr)
        return *this;
    *target = text != nullptr ? text : "";
    DataWasSet();
    return *this;
}

DataItem& DataItem::SetString(PString const& text)
{
    if (BaseType() != kDataString)
        return *this;
    PString* target = BitsPointer<PString>(fValue);
    if (target == nullptr)
        return *this;
    // The argument may be the item's own text, for instance the bound variable after its owner
    // changed it; then the assignment is skipped but subscribers still hear of it.
    if (target != &text)
        *target = text;
    DataWasSet();
    return *this;
}

DataItem& DataItem::SetPointer(void const* pointer)
{
    // A held value of another type is refused, since the address would replace its number or its
    // owned text. Bound text and block items pass this test, but ExchangeBits gives 0 for them.
    if (!IsBound() && BaseType() != kDataPointer)
        return *this;
    const std::uint64_t bits = PointerBits(pointer);
    std::uint64_t old = 0;
    const int width = ExchangeBits(8, bits, old);
    if (width > 0 && old != LowBits(bits, width))
        DataWasSet();
    return *this;
}

// --- Subscriptions ------------------------------------------------------------

DataItem::Subscriptions* DataItem::EnsureSubscriptions()
{
    Subscriptions* list = fSubscriptions.load(std::memory_order_acquire);
    if (list != nullptr)
        return list;
    // The list is created on first use, and several threads may get here together. The one whose
    // exchange succeeds hands its list to the item; for the others the failed exchange loads the
    // winner's list into `list`, and their own is freed on return.
    auto fresh = std::make_unique<Subscriptions>();
    if (fSubscriptions.compare_exchange_strong(list, fresh.get(), std::memory_order_acq_rel,
                                               std::memory_order_acquire))
        return fresh.release();
    return list; // another thread installed one first
}

// Neither Unsubscribe matches a plain function, so such a subscription lasts as long as the item's
// list.
void DataItem::Subscribe(DataItemFunction function)
{
    if (!function)
        return;
    DataSubscription subscription;
    subscription.fFunction = std::move(function);
    EnsureSubscriptions()->Append(std::move(subscription));
}

void DataItem::Subscribe(DataItemHandler handler, void* cookie)
{
    if (handler == nullptr)
        return;
    DataSubscription subscription;
    subscription.fHandler = handler;
    subscription.fCookie = cookie;
    EnsureSubscriptions()->Append(std::move(subscription));
}

// The context is called through this pointer whenever the item changes, so it must unsubscribe
// before it goes.
void DataItem::Subscribe(ContextLink* context, std::uint32_t what)
{
    if (context == nullptr)
        return;
    DataSubscription subscription;
    subscription.fContext = context;
    subscription.fWhat = what;
    EnsureSubscriptions()->Append(std::move(subscription));
}

void DataItem::Unsubscribe(DataItemHandler handler, void* cookie)
{
    Subscriptions* list = fSubscriptions.load(std::memory_order_acquire);
    if (list == nullptr || handler == nullptr)
        return;
    list->Remove(
        [&](DataSubscription const& entry) {
            return locate_handler_and_cookie(entry, handler, cookie);
        },
        false);
}

void DataItem::Unsubscribe(ContextLink* context, std::uint32_t what)
{
    Subscriptions* list = fSubscriptions.load(std::memory_order_acquire);
    if (list == nullptr || context == nullptr)
        return;
    list->Remove(
        [&](DataSubscription const& entry) {
            return locate_context_and_what(entry, context, what);
        },
        false);
}

int DataItem::CountSubscriptions() const
{
    Subscriptions const* list = fSubscriptions.load(std::memory_order_acquire);
    return list != nullptr ? list->Count() : 0;
}

void DataItem::DataWasSet()
{
    Subscriptions* list = fSubscriptions.load(std::memory_order_acquire);
    if (list == nullptr)
        return;
    list->ForEach([](DataSubscription const&) { return true; },
                  [this](DataSubscription const& subscription) {
                      // Exactly one target is served per entry: context first, then handler, then
                      // function. The message lives only for this call, but a context with a
                      // looper posts a copy and handles it later, so the item behind the
                      // "dataitem" pointer must still exist by then.
                      if (subscription.fContext != nullptr) {
                          PMessage message(subscription.fWhat);
                          message.AddPointer("dataitem", this);
                          subscription.fContext->DeliverMessage(&message);
                      } else if (subscription.fHandler != nullptr) {
                          subscription.fHandler(this, subscription.fCookie);
                      } else if (subscription.fFunction) {
                          subscription.fFunction(this);
                      }
                  });
}

// --- Flat form ----------------------------------------------------------------

void DataItem::Flatten(PBuffer& buffer) const
{
    buffer += kFlatMagic;
    // The bound flag is not written: a bound item stores its variable's current value and reads
    // back as one that holds its own. An Int32 item takes 12 bytes: mark, type and value, 4 each.
    buffer += BaseType();
    switch (BaseType()) {
    case kDataInt8:
        // The casts in this switch select the buffer operator of the payload's width, which must
        // agree with what Unflatten reads for the same type.
        buffer += static_cast<std::uint8_t>(ReadBits(1));
        break;
    case kDataInt16:
        buffer += static_cast<std::uint16_t>(ReadBits(2));
        break;
    case kDataInt32:
    case kDataUInt32:
    case kDataFloat:
        buffer += static_cast<std::uint32_t>(ReadBits(4));
        break;
    case kDataInt64:
    case kDataUInt64:
        buffer += static_cast<unsigned long long>(ReadBits(8));
        break;
    case kDataString:
        buffer.AddString(GetString());
        break;
    default:
        break; // 'ANYT', 'CHAR', 'PNTR' and 'STRU' carry no payload
    }
}

int DataItem::Unflatten(PBuffer& buffer)
{
    return Unflatten(buffer, nullptr);
}

// Returns kStatusOk for the current layout and kStatusBadValue for the older one, which has been
// read successfully all the same; only kStatusError means failure. After a failure the buffer is
// back at its starting position and the item is unchanged.
int DataItem::Unflatten(PBuffer& buffer, PString* legacyName)
{
    const int start = buffer.Position();
    auto fail = [&] {
        buffer.SetPosition(start);
        return kStatusError;
    };

    if (buffer.Remaining() < 4)
        return fail();
    std::uint32_t type = 0;
    buffer -= type;
    int status = kStatusOk;
    PString name;
    // The first word decides the layout: the mark is followed by the type, whereas in the older
    // layout the word is the type itself. An unknown word is thus first read as an old record and
    // rejected only in the switch below.
    if (type == kFlatMagic) {
        if (buffer.Remaining() < 4)
            return fail();
        buffer -= type;
    } else {
        // The older layout: the type, then the item's name.
        if (!buffer.GetTerminatedString(name))
            return fail();
        status = kStatusBadValue;
    }

    // Read into locals; the item changes only once the record is complete.
    std::uint64_t value = 0;
    // Owns the text until the record is accepted, so a failed read frees it.
    std::unique_ptr<PString> text;
    switch (type) {
    case kDataInt8: {
        if (buffer.Remaining() < 1)
            return fail();
        signed char byte = 0;
        buffer -= byte;
        // Sign-extended to the whole field: a byte of 0xFF becomes all ones, and wider getters
        // return -1 as well.
        value = static_cast<std::uint64_t>(static_cast<std::int64_t>(byte));
        break;
    }
    case kDataInt16: {
        if (buffer.Remaining() < 2)
            return fail();
        short word = 0;
        buffer -= word;
        value = static_cast<std::uint64_t>(static_cast<std::int64_t>(word));
        break;
    }
    case kDataInt32:
    case kDataUInt32:
    case kDataFloat: {
        if (buffer.Remaining() < 4)
            return fail();
        std::uint32_t word = 0;
        buffer -= word;
        value = word;
        break;
    }
    case kDataInt64:
    case kDataUInt64: {
        if (buffer.Remaining() < 8)
            return fail();
        unsigned long long word = 0;
        buffer -= word;
        value = word;
        break;
    }
    case kDataString:
        text = std::make_unique<PString>();
        if (!buffer.GetTerminatedString(*text))
            return fail();
        break;
    case kDataAny:
        break;
    case kDataPointer:
        // Written without payload; a pointer means nothing in another run,
        // so it reads back as a held null pointer.
        break;
    case kDataCString:
    case kDataBlock:
        // Written without payload: nothing to bind to or own, so the item
        // reads back empty rather than making the whole record unreadable.
        type = kDataAny;
        break;
    default:
        return fail();
    }

    // From here on nothing can fail. The type read carries no bound flag, so a bound item lets go
    // of its variable without writing to it. Subscriptions stay, but they are not notified.
    ReleaseValue();
    fType = type;
    fSize = 0;
    fValue = text != nullptr ? PointerBits(text.release()) : value;
    if (legacyName != nullptr && status == kStatusBadValue)
        *legacyName = name;
    return status;
}

// --- The byte buffer's data-item forms -------------------------------------------

PBuffer& PBuffer::operator+=(DataItem const& item)
{
    item.Flatten(*this);
    return *this;
}

PBuffer& PBuffer::AddDataItem(DataItem const& item)
{
    return *this += item;
}

// Drops the status, so a caller that must notice a bad record or the older layout uses GetDataItem
// instead.
PBuffer& PBuffer::operator-=(DataItem& item)
{
    (void)item.Unflatten(*this);
    return *this;
}

int PBuffer::GetDataItem(DataItem& item)
{
    return item.Unflatten(*this);
}
