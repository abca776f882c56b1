#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

class ContextLink;
class DataItem;
class PBuffer;
class PString;

// A function object told of every change of the item.
using DataItemFunction = std::function<void(DataItem*)>;
// A plain handler told of every change, with the cookie it subscribed with.
using DataItemHandler = void (*)(DataItem* item, void* cookie);

// One subscription of a data item. Exactly one form is set: the function
// object, the handler (with its cookie), or the context (with the code of the
// message it is sent).
struct DataSubscription {
    DataItemFunction fFunction;
    DataItemHandler fHandler = nullptr;
    void* fCookie = nullptr;
    ContextLink* fContext = nullptr;
    std::uint32_t fWhat = 0;
};

// The match predicates of Unsubscribe.
bool locate_handler_and_cookie(DataSubscription const& subscription, DataItemHandler handler,
                               void* cookie);
bool locate_context_and_what(DataSubscription const& subscription, ContextLink* context,
                             std::uint32_t what);

// DataItem: a typed value that tells its subscribers when it is set to
// something new. It holds its value, or is bound to a variable elsewhere so
// that an existing member can be observed without moving it. Controls bind
// to data items; models register named items with their Object, which
// stores them in its record.
//
// Layout: the type code (bit 31 set: bound, the value field holds the
// variable's address), the block size of a 'STRU' item, the subscriptions
// (created on the first subscription) and an 8-byte value field. A held
// 'PSTR' item owns a PString and a 'STRU' item owns a heap block; the value
// field holds their addresses.
//
// Getters and setters work at their own width without converting (GetFloat
// of a 'LONG' item reads the integer's bits). Two limits keep that safe:
// - a bound item is read and written at most at its variable's width (wider
//   reads are zero-extended, wider writes cut), so a mismatched width never
//   touches memory beside the variable;
// - numeric and pointer setters leave 'PSTR', 'CHAR' and 'STRU' items alone,
//   whose value field holds an address the item relies on.
//
// Threads: numeric and pointer values are read and written atomically
// (relaxed), and subscribing, unsubscribing and notifying may run on any
// threads at once (see TSubscriberList): callbacks run on the thread that set
// the value, a subscriber may unsubscribe from inside its callback, and once
// Unsubscribe returns no call of that subscription is running on another
// thread. Texts, blocks, copying, moving, reading a record and destruction
// need the users' lock, and an item must not be destroyed while it notifies.
class DataItem
{
public:
    // Type codes, stored as native integers ('LONG' appears as "GNOL").
    static constexpr std::uint32_t kDataAny = 0x414E5954u;     // 'ANYT' empty
    static constexpr std::uint32_t kDataInt8 = 0x42595445u;    // 'BYTE'
    static constexpr std::uint32_t kDataInt16 = 0x53485254u;   // 'SHRT'
    static constexpr std::uint32_t kDataInt32 = 0x4C4F4E47u;   // 'LONG'
    static constexpr std::uint32_t kDataUInt32 = 0x554C4E47u;  // 'ULNG'
    static constexpr std::uint32_t kDataInt64 = 0x4C4C4E47u;   // 'LLNG'
    static constexpr std::uint32_t kDataUInt64 = 0x554C4C47u;  // 'ULLG'
    static constexpr std::uint32_t kDataFloat = 0x464C4F54u;   // 'FLOT'
    static constexpr std::uint32_t kDataString = 0x50535452u;  // 'PSTR' PString
    static constexpr std::uint32_t kDataCString = 0x43484152u; // 'CHAR' C text
    static constexpr std::uint32_t kDataPointer = 0x504E5452u; // 'PNTR'
    static constexpr std::uint32_t kDataBlock = 0x53545255u;   // 'STRU' raw block
    static constexpr std::uint32_t kDataBound = 0x80000000u;
    // 'Data', the magic of the flat form (bytes "ataD").
    static constexpr std::uint32_t kFlatMagic = 0x44617461u;

    // 'ANYT', no value.
    DataItem() noexcept;
    // Held values.
    explicit DataItem(signed char value) noexcept;        // 'BYTE'
    explicit DataItem(int value) noexcept;                // 'LONG'
    explicit DataItem(unsigned int value) noexcept;       // 'ULNG'
    explicit DataItem(long long value) noexcept;          // 'LLNG'
    explicit DataItem(unsigned long long value) noexcept; // 'ULLG'
    explicit DataItem(float value) noexcept;              // 'FLOT'
    explicit DataItem(PString const& text);               // 'PSTR', an owned copy
    explicit DataItem(void* pointer) noexcept;            // 'PNTR'
    // Bound to a variable the caller keeps alive as long as the item.
    explicit DataItem(signed char* variable) noexcept;
    explicit DataItem(int* variable) noexcept;
    explicit DataItem(unsigned int* variable) noexcept;
    explicit DataItem(long long* variable) noexcept;
    explicit DataItem(unsigned long long* variable) noexcept;
    explicit DataItem(float* variable) noexcept;
    explicit DataItem(PString* variable) noexcept;
    // 'CHAR': the text itself, not copied.
    explicit DataItem(char const* text) noexcept;
    // 'PNTR' bound to a pointer variable.
    explicit DataItem(void** variable) noexcept;
    // 'STRU': an owned copy of `size` bytes (none for size <= 0 or null).
    DataItem(void const* block, int size);

    // The type and value; an owned text or block is duplicated. The copy
    // has no subscriptions.
    DataItem(DataItem const& other);
    // As copying; the target's subscriptions end. Self-assignment changes
    // nothing.
    DataItem& operator=(DataItem const& other);
    // Take type, value, size and subscriptions; the source becomes a held
    // 'LONG' of 0 without subscriptions.
    DataItem(DataItem&& other) noexcept;
    DataItem& operator=(DataItem&& other) noexcept;
    virtual ~DataItem();

    std::uint32_t Type() const noexcept { return fType; }
    // The type code without the bound bit.
    std::uint32_t BaseType() const noexcept { return fType & ~kDataBound; }
    bool IsBound() const noexcept { return (fType & kDataBound) != 0; }
    // Bytes of a 'STRU' item's block; 0 otherwise.
    int Size() const noexcept { return fSize; }

    // --- Getters -----------------------------------------------------------
    std::int8_t GetInt8() const noexcept;
    std::uint8_t GetUInt8() const noexcept;
    std::int16_t GetInt16() const noexcept;
    std::uint16_t GetUInt16() const noexcept;
    std::int32_t GetInt32() const noexcept;
    std::uint32_t GetUInt32() const noexcept;
    std::int64_t GetInt64() const noexcept;
    std::uint64_t GetUInt64() const noexcept;
    float GetFloat() const noexcept;
    double GetDouble() const noexcept;
    // The text of a 'PSTR' (held or bound) or 'CHAR' item; null otherwise.
    char const* GetString() const noexcept;
    // The same text; empty for other types.
    PString GetPString() const;
    // A bound 'PNTR' item's pointer variable; otherwise the value field.
    void* GetPointer() const noexcept;

    void Get(unsigned char& value) const noexcept { value = GetUInt8(); }
    void Get(unsigned short& value) const noexcept { value = GetUInt16(); }
    void Get(unsigned int& value) const noexcept { value = GetUInt32(); }
    void Get(unsigned long long& value) const noexcept { value = GetUInt64(); }
    void Get(float& value) const noexcept { value = GetFloat(); }
    void Get(double& value) const noexcept { value = GetDouble(); }
    void Get(char const*& text) const noexcept { text = GetString(); }
    void Get(PString& text) const;
    void Get(void*& pointer) const noexcept { pointer = GetPointer(); }
    // A 'STRU' item with a block replaces the buffer's content by a copy of
    // it (position 0); otherwise the buffer is not touched.
    void Get(PBuffer& buffer) const;

    // --- Setters -------------------------------------------------------------
    // Numeric setters notify only when the written bits differ; the float
    // forms also whenever either side is NaN.
    void Set(int value) { SetInt32(value); }
    void Set(unsigned int value) { SetUInt32(value); }
    void Set(long long value) { SetInt64(value); }
    void Set(unsigned long long value) { SetUInt64(value); }
    void Set(float value) { SetFloat(value); }
    void Set(double value) { SetDouble(value); }
    // Texts go to 'PSTR' items only (others ignore them) and always notify.
    void Set(char const* text) { SetString(text); }
    void Set(PString const& text) { SetString(text); }
    // A bound item's variable, or a held 'PNTR' item's value; others ignore
    // the call. Notifies when different.
    void Set(void const* pointer) { SetPointer(pointer); }

    DataItem& SetInt32(std::int32_t value);
    DataItem& SetUInt32(std::uint32_t value);
    DataItem& SetInt64(std::int64_t value);
    DataItem& SetUInt64(std::uint64_t value);
    DataItem& SetFloat(float value);
    DataItem& SetDouble(double value);
    DataItem& SetString(char const* text);
    DataItem& SetString(PString const& text);
    DataItem& SetPointer(void const* pointer);

    // Tells every subscriber, in subscription order, on this thread: a
    // context gets a message of its code with the pointer field "dataitem",
    // a handler (item, cookie), a function object the item. Code that
    // changes a bound variable directly calls this to announce it.
    void DataWasSet();

    // --- Subscriptions ---------------------------------------------------------
    // Each appends; the same subscriber added twice is told twice.
    void Subscribe(DataItemFunction function);
    void Subscribe(DataItemHandler handler, void* cookie);
    void Subscribe(ContextLink* context, std::uint32_t what);
    // Remove the first subscription of that handler and cookie, or of that
    // context and code. Function objects stay until the item goes.
    void Unsubscribe(DataItemHandler handler, void* cookie);
    void Unsubscribe(ContextLink* context, std::uint32_t what);
    int CountSubscriptions() const;

    // --- Flat form ('Data' record) ----------------------------------------------
    // Appends 'Data', the type without the bound bit, then the payload:
    // 'BYTE' 1 byte, 'SHRT' 2, 'LONG'/'ULNG'/'FLOT' 4, 'LLNG'/'ULLG' 8,
    // 'PSTR' the text and its NUL, the other types nothing. A bound item
    // reads back as a held one.
    void Flatten(PBuffer& buffer) const;
    // Reads a record at the buffer's position and becomes a held item of its
    // type and value (subscriptions stay, nobody is told). 0 for a 'Data'
    // record; kStatusBadValue (0x80000006) for the older layout, in which the
    // type comes first and the item's name follows it (stored in
    // `legacyName` when given). -1 for an unknown type or a record cut short;
    // the item and the buffer's position are then unchanged.
    [[nodiscard]] int Unflatten(PBuffer& buffer);
    [[nodiscard]] int Unflatten(PBuffer& buffer, PString* legacyName);

private:
    struct Subscriptions;

    // Where numeric accesses go and how many bytes they may touch there: the
    // value field (8 bytes) or the bound variable (its width).
    void* ValueAddress() const noexcept;
    int ReadableWidth() const noexcept;
    // 0 when numeric setters must leave the item alone.
    int WritableWidth() const noexcept;
    // The value at `bytes` width, limited to the readable width and
    // zero-extended.
    std::uint64_t ReadBits(int bytes) const noexcept;
    // Writes the low `bytes` of `bits`, cut to the writable width; returns
    // the width written (0: nothing) and the bits it replaced in `old`.
    int ExchangeBits(int bytes, std::uint64_t bits, std::uint64_t& old) noexcept;

    void CopyValueFrom(DataItem const& other);
    void TakeFrom(DataItem& other) noexcept;
    void ReleaseValue() noexcept;
    void ResetToLong() noexcept;
    Subscriptions* EnsureSubscriptions();

    std::uint32_t fType;
    std::int32_t fSize = 0;
    std::atomic<Subscriptions*> fSubscriptions{nullptr};
    alignas(8) std::uint64_t fValue = 0;
};
