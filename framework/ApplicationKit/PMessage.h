#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

class Context;
class PBuffer;
class PMessage;

// Type codes of message fields. The stored bytes of a code are those of the
// code as a native little-endian integer, so 'LONG' appears as "GNOL".
inline constexpr std::uint32_t kTypeRect = 0x52454354u;    // 'RECT' PRect, 16 bytes
inline constexpr std::uint32_t kTypePoint = 0x42504E54u;   // 'BPNT' PPoint, 8 bytes
inline constexpr std::uint32_t kTypeString = 0x43535452u;  // 'CSTR' text with its NUL
inline constexpr std::uint32_t kTypeInt8 = 0x42595445u;    // 'BYTE'
inline constexpr std::uint32_t kTypeUInt8 = 0x55425954u;   // 'UBYT'
inline constexpr std::uint32_t kTypeInt16 = 0x53485254u;   // 'SHRT'
inline constexpr std::uint32_t kTypeInt32 = 0x4C4F4E47u;   // 'LONG'
inline constexpr std::uint32_t kTypeInt64 = 0x4C4C4E47u;   // 'LLNG'
inline constexpr std::uint32_t kTypeBool = 0x424F4F4Cu;    // 'BOOL' 1 byte
inline constexpr std::uint32_t kTypeFloat = 0x464C4F54u;   // 'FLOT'
inline constexpr std::uint32_t kTypeDouble = 0x44424C45u;  // 'DBLE'
inline constexpr std::uint32_t kTypePointer = 0x504E5452u; // 'PNTR' 8 bytes
inline constexpr std::uint32_t kTypeMessage = 0x4D534747u; // 'MSGG' nested message
inline constexpr std::uint32_t kTypeBuffer = 0x50425546u;  // 'PBUF' bytes of a PBuffer
inline constexpr std::uint32_t kTypeColor = 0x52474238u;   // 'RGB8' unsigned 32-bit
inline constexpr std::uint32_t kTypeRaw = 0x52415754u;     // 'RAWT' raw bytes
// 'ANYT' is never stored: in lookups by type it matches every type.
inline constexpr std::uint32_t kTypeAny = 0x414E5954u;
// Produced by no typed operation, but kept when read from a flat form.
inline constexpr std::uint32_t kTypeUInt16 = 0x55534854u; // 'USHT'
inline constexpr std::uint32_t kTypeUInt32 = 0x554C4E47u; // 'ULNG'
inline constexpr std::uint32_t kTypeUInt64 = 0x554C4C47u; // 'ULLG'
inline constexpr std::uint32_t kTypeOffset = 0x4F464654u; // 'OFFT' 64-bit file offset

// One field of a message, kept bytewise inside the message's TArray (which is
// why it owns its value through a plain pointer: the message frees it).
//
// Values of up to kInlineSize bytes live in fInline, zero-padded; larger ones
// in an owned heap block at fValue. A nested message (kTypeMessage) is an
// owned PMessage at fValue whatever fSize says (fSize carries no meaning for
// it). The name holds at most 31 bytes and is always NUL-terminated.
struct data_item {
    static constexpr std::uint32_t kInlineSize = 16;
    static constexpr int kMaxNameLength = 31;

    std::uint32_t fType;
    std::uint32_t fSize;
    void* fValue;
    std::uint8_t fInline[kInlineSize];
    char fName[kMaxNameLength + 1];

    // The value's bytes; for a nested message the PMessage itself.
    void* Data() noexcept { return IsIndirect() ? fValue : fInline; }
    void const* Data() const noexcept { return IsIndirect() ? fValue : fInline; }
    PMessage* Message() const noexcept
    {
        return fType == kTypeMessage ? static_cast<PMessage*>(fValue) : nullptr;
    }
    bool IsIndirect() const noexcept { return fType == kTypeMessage || fSize > kInlineSize; }
};

static_assert(std::is_trivially_copyable_v<data_item> && sizeof(data_item) == 64,
              "fields are copied bytewise inside the message's array");

// Function object a looper calls with the message and its cookie; true means
// the message was handled.
using PMessageHandlerFunction = std::function<bool(PMessage*, void*)>;
// Plain handler a looper calls with the cookie and the message.
using PMessagePlainHandler = bool (*)(void*, PMessage*);

// PMessage: the general container of named, typed values. Loopers queue and
// dispatch messages, contexts keep their settings in one, and the settings
// file is the flat form of one.
//
// A message holds a 32-bit `what` code, optional delivery members (handler
// function, plain handler, cookie, target context) and an ordered list of
// fields. A name may occur several times; fields keep insertion order. The
// n-th field "of a name and type" counts, from 0 in field order, the fields
// with exactly that name (strcmp against the stored name, which is cut to 31
// bytes) and that type (every type for kTypeAny).
//
// The delivery members are only stored and copied here; loopers and contexts
// act on them.
//
// Pointers handed out by FindString, FindData, GetData and FindMessage(name,
// index) stay valid until that field is removed or replaced or the field
// array grows (inline values move with the array).
//
// No lock: a message is used by one thread at a time and crosses threads by
// copy.
class PMessage
{
public:
    // 'PMSG', the magic of the flat form ("GSMP" in a little-endian file).
    static constexpr std::uint32_t kFlatMagic = 0x504D5347u;
    // Bytes of a flat form without fields: header and terminator.
    static constexpr std::uint32_t kFlatMinimumSize = 16;
    // Nested messages deeper than this are neither written nor read, so a
    // hostile block cannot exhaust the stack.
    static constexpr int kMaxFlatDepth = 64;
    // The (meaningless) size a nested-message field gets when added or set;
    // replacing gives 0.
    static constexpr std::uint32_t kNestedAddedSize = 1000;

    std::uint32_t what = 0;

    PMessage();
    explicit PMessage(std::uint32_t code);
    // Deep copies: `what`, the delivery members and every field (nested
    // messages recursively).
    PMessage(PMessage const& other);
    PMessage(PMessage&& other) noexcept;
    PMessage& operator=(PMessage const& other);
    PMessage& operator=(PMessage&& other) noexcept;
    ~PMessage();

    // --- Delivery members ---------------------------------------------------
    PMessageHandlerFunction const& HandlerFunction() const noexcept { return fHandlerFunction; }
    void SetHandlerFunction(PMessageHandlerFunction function)
    {
        fHandlerFunction = std::move(function);
    }
    PMessagePlainHandler PlainHandler() const noexcept { return fPlainHandler; }
    void SetPlainHandler(PMessagePlainHandler handler) noexcept { fPlainHandler = handler; }
    void* Cookie() const noexcept { return fCookie; }
    void SetCookie(void* cookie) noexcept { fCookie = cookie; }
    Context* Target() const noexcept { return fTarget; }
    void SetTarget(Context* target) noexcept { fTarget = target; }

    // --- Whole message --------------------------------------------------------
    // Removes every field; `what` and the delivery members stay.
    PMessage& MakeEmpty();
    bool IsEmpty() const noexcept { return fFields.IsEmpty(); }
    int CountFields() const noexcept { return fFields.CountItems(); }
    // The field at a position in field order; null out of range.
    data_item const* FieldAt(int index) const noexcept;
    // Fields with that name, of any type.
    int CountNames(char const* name) const;
    // Removes every field with that name, of any type.
    PMessage& RemoveName(char const* name);
    // Removes the n-th field of that name and type (kTypeAny: any type).
    PMessage& RemoveData(char const* name, std::uint32_t type, int index = 0);

    // --- Adding -----------------------------------------------------------------
    // A negative index appends; n >= 0 inserts before the n-th field of that
    // name and type, or appends when there are not that many.
    PMessage& AddRect(char const* name, PRect rect, int index = -1);
    PMessage& AddPoint(char const* name, PPoint point, int index = -1);
    // Stores the text with its NUL; null or "" stores one NUL byte.
    PMessage& AddString(char const* name, char const* text, int index = -1);
    PMessage& AddString(char const* name, PString const& text, int index = -1);
    PMessage& AddInt8(char const* name, std::int8_t value, int index = -1);
    PMessage& AddUInt8(char const* name, std::uint8_t value, int index = -1);
    PMessage& AddInt16(char const* name, std::int16_t value, int index = -1);
    PMessage& AddInt32(char const* name, std::int32_t value, int index = -1);
    PMessage& AddInt64(char const* name, std::int64_t value, int index = -1);
    PMessage& AddBool(char const* name, bool value, int index = -1);
    PMessage& AddFloat(char const* name, float value, int index = -1);
    PMessage& AddDouble(char const* name, double value, int index = -1);
    PMessage& AddPointer(char const* name, void const* pointer, int index = -1);
    PMessage& AddColor(char const* name, std::uint32_t color, int index = -1);
    // A deep copy of `message`; nothing for null.
    PMessage& AddMessage(char const* name, PMessage const* message, int index = -1);
    // The buffer's bytes [0, position).
    PMessage& AddBuffer(char const* name, PBuffer const& buffer, int index = -1);
    // Any type code with a copy of `size` bytes. kTypeMessage (the bytes are
    // not a message; use AddMessage) and kTypeAny (not a storable type) are
    // refused and change nothing. A kTypeString value that does not end in a
    // NUL gets one appended, so FindString always yields terminated text.
    PMessage& AddData(char const* name, std::uint32_t type, void const* data, std::uint32_t size,
                      int index = -1);

    // --- Finding with a status ----------------------------------------------
    // 0 when the n-th field of that name and the finder's type exists and
    // its value was delivered; -1 otherwise, the target untouched. A value
    // shorter than the type's width reads as if zero-padded.
    [[nodiscard]] int FindRect(char const* name, PRect* rect, int index = 0) const;
    [[nodiscard]] int FindPoint(char const* name, PPoint* point, int index = 0) const;
    // Points at the stored, NUL-terminated text.
    [[nodiscard]] int FindString(char const* name, char const** text, int index = 0) const;
    [[nodiscard]] int FindInt8(char const* name, std::int8_t* value, int index = 0) const;
    [[nodiscard]] int FindUInt8(char const* name, std::uint8_t* value, int index = 0) const;
    [[nodiscard]] int FindInt16(char const* name, std::int16_t* value, int index = 0) const;
    [[nodiscard]] int FindInt32(char const* name, std::int32_t* value, int index = 0) const;
    [[nodiscard]] int FindInt64(char const* name, std::int64_t* value, int index = 0) const;
    // Any non-zero byte reads as true.
    [[nodiscard]] int FindBool(char const* name, bool* value, int index = 0) const;
    [[nodiscard]] int FindFloat(char const* name, float* value, int index = 0) const;
    [[nodiscard]] int FindDouble(char const* name, double* value, int index = 0) const;
    [[nodiscard]] int FindPointer(char const* name, void** pointer, int index = 0) const;
    [[nodiscard]] int FindColor(char const* name, std::uint32_t* color, int index = 0) const;
    // Assigns a deep copy of the nested message to `message`.
    [[nodiscard]] int FindMessage(char const* name, PMessage* message, int index = 0) const;
    // Copies the bytes to the start of the buffer (its size raised to exactly
    // the value's size when smaller) and sets its position to that size; an
    // empty value sets the position to 0. -1 also when the buffer cannot
    // grow.
    [[nodiscard]] int FindBuffer(char const* name, PBuffer& buffer, int index = 0) const;
    // Any type (kTypeAny allowed): pointer to the stored value and its size;
    // either output may be null.
    [[nodiscard]] int FindData(char const* name, std::uint32_t type, void const** data,
                               std::uint32_t* size, int index = 0) const;

    // --- Finding by value (missing: the default) ------------------------------
    PRect FindRect(char const* name, int index = 0) const;   // (0, 0, 0, 0)
    PPoint FindPoint(char const* name, int index = 0) const; // (0, 0)
    char const* FindString(char const* name, int index = 0) const; // null
    std::int8_t FindInt8(char const* name, int index = 0) const;
    std::int16_t FindInt16(char const* name, int index = 0) const;
    std::int32_t FindInt32(char const* name, int index = 0) const;
    std::int64_t FindInt64(char const* name, int index = 0) const;
    bool FindBool(char const* name, int index = 0) const;
    float FindFloat(char const* name, int index = 0) const;
    double FindDouble(char const* name, int index = 0) const;
    void* FindPointer(char const* name, int index = 0) const;
    // The stored nested message, owned by this one; null.
    PMessage* FindMessage(char const* name, int index = 0) const;

    // --- The first value ----------------------------------------------------
    PRect GetRect(char const* name) const { return FindRect(name, 0); }
    PPoint GetPoint(char const* name) const { return FindPoint(name, 0); }
    char const* GetString(char const* name) const { return FindString(name, 0); }
    std::int16_t GetInt16(char const* name) const { return FindInt16(name, 0); }
    std::int32_t GetInt32(char const* name) const { return FindInt32(name, 0); }
    std::int64_t GetInt64(char const* name) const { return FindInt64(name, 0); }
    bool GetBool(char const* name) const { return FindBool(name, 0); }
    float GetFloat(char const* name) const { return FindFloat(name, 0); }
    double GetDouble(char const* name) const { return FindDouble(name, 0); }
    void* GetPointer(char const* name) const { return FindPointer(name, 0); }
    [[nodiscard]] int GetMessage2(char const* name, PMessage* message) const
    {
        return FindMessage(name, message, 0);
    }
    // The first RAWT field of the name: pointer and size. -1 when missing.
    [[nodiscard]] int GetData(char const* name, void const** data, int* size) const;

    // --- The first value, storing the default when missing ---------------------
    // When the name holds no value of the type, every field of the name is
    // removed and the default becomes its only field. A null text default
    // stores nothing and returns null.
    char const* GetString(char const* name, char const* defaultText);
    std::int32_t GetInt32(char const* name, std::int32_t defaultValue);
    std::int64_t GetInt64(char const* name, std::int64_t defaultValue);
    float GetFloat(char const* name, float defaultValue);

    // --- Replacing ----------------------------------------------------------------
    // Replaces the value of the n-th field of that name and type in place, or
    // appends a new field when there is none.
    PMessage& ReplaceRect(char const* name, PRect rect, int index = 0);
    PMessage& ReplacePoint(char const* name, PPoint point, int index = 0);
    PMessage& ReplaceString(char const* name, char const* text, int index = 0);
    PMessage& ReplaceInt8(char const* name, std::int8_t value, int index = 0);
    PMessage& ReplaceUInt8(char const* name, std::uint8_t value, int index = 0);
    PMessage& ReplaceInt16(char const* name, std::int16_t value, int index = 0);
    PMessage& ReplaceInt32(char const* name, std::int32_t value, int index = 0);
    PMessage& ReplaceInt64(char const* name, std::int64_t value, int index = 0);
    PMessage& ReplaceBool(char const* name, bool value, int index = 0);
    PMessage& ReplaceFloat(char const* name, float value, int index = 0);
    PMessage& ReplaceDouble(char const* name, double value, int index = 0);
    PMessage& ReplacePointer(char const* name, void const* pointer, int index = 0);
    PMessage& ReplaceColor(char const* name, std::uint32_t color, int index = 0);
    // A deep copy; nothing for null.
    PMessage& ReplaceMessage(char const* name, PMessage const* message, int index = 0);
    // Refuses kTypeMessage and kTypeAny as AddData does.
    PMessage& ReplaceData(char const* name, std::uint32_t type, void const* data,
                          std::uint32_t size, int index = 0);

    // --- Setting the single value of a name ---------------------------------
    // Removes every field of the name (any type), then appends one.
    PMessage& SetString(char const* name, char const* text);
    PMessage& SetInt32(char const* name, std::int32_t value);
    PMessage& SetInt64(char const* name, std::int64_t value);
    PMessage& SetFloat(char const* name, float value);
    // A deep copy; nothing for null.
    PMessage& SetMessage(char const* name, PMessage const* message);
    // The buffer's bytes [0, position).
    PMessage& SetBuffer(char const* name, PBuffer const& buffer);
    // RAWT; a negative size or null data with a positive size changes nothing.
    PMessage& SetData(char const* name, void const* data, int size);

    // --- Lookup primitives ----------------------------------------------------
    static data_item* FindDataItem(PMessage* message, char const* name, std::uint32_t type,
                                   int index);
    static data_item const* FindDataItem(PMessage const* message, char const* name,
                                         std::uint32_t type, int index);
    // Position of that field in field order, or -1.
    static int FindDataItemIndex(PMessage const* message, char const* name, std::uint32_t type,
                                 int index);

    // Names are not paths: these yield this message and the name unchanged.
    int FindHierarchicMessage(char const* name, PMessage** message, char const** leafName,
                              bool create = false);
    data_item* FindHierarchicDataItem(char const* name, std::uint32_t type, int index,
                                      PMessage** message, char const** leafName);

    // --- Diagnostics ----------------------------------------------------------
    // A header line and one line per field; nested messages indented by
    // three spaces per level.
    PString Dump(int level = 0) const;
    // Dump printed to standard output.
    void DumpAll(int level = 0) const;

    // --- Flat form (PMessageFlat.cpp) -----------------------------------------
    // Bytes Flatten needs: 16 + per field 12 + name block + value padded to 4.
    std::size_t FlattenedSize() const;
    // Writes the flat form into `block` and stores `size` in its header; the
    // bytes after the form up to `size` are zeroed. -1 (nothing written) for a
    // null block, a size below 12 or too small for the form (rounded down to
    // a multiple of 4), a form above 4 GiB, or nesting deeper than
    // kMaxFlatDepth.
    [[nodiscard]] int Flatten(void* block, std::uint32_t size) const;
    // Appends the flat form at the buffer's position (exact growth) and moves
    // the position past it. -1 with the buffer unchanged when it cannot grow
    // or Flatten would fail.
    [[nodiscard]] int Flatten(PBuffer& buffer) const;
    // Rebuilds the message from a flat form of either byte order occupying at
    // most `length` bytes at `block`. On success `what` and the fields are
    // replaced (the delivery members stay) and 0 is returned. On any fault
    // (null block, bad magic, a count or length beyond the block, a nested
    // message that cannot be read or lies deeper than kMaxFlatDepth) the
    // result is -1 and the message is unchanged.
    [[nodiscard]] int Unflatten(void const* block, std::size_t length);
    // Reads the form at the buffer's position, within its size; on success
    // the position moves past the form (by its header's total size).
    [[nodiscard]] int Unflatten(PBuffer& buffer);

private:
    // A field owning a copy of the value (inline or on the heap by its size).
    // kTypeString values are given a terminating NUL when they lack one.
    static data_item MakeItem(char const* name, std::uint32_t type, std::uint32_t size,
                              void const* value);
    // A nested-message field; takes ownership of `message`.
    static data_item MakeMessageItem(char const* name, PMessage* message, std::uint32_t size);
    static data_item CloneItem(data_item const& item);
    static void ReleaseItem(data_item& item) noexcept;

    // The primitives every add and replace goes through: the field takes a
    // copy of `size` bytes at `value`, or for kTypeMessage takes ownership of
    // the PMessage at `value`. Null when refused.
    static data_item* InsertDataItem(PMessage* message, char const* name, std::uint32_t type,
                                     int index, std::uint32_t size, void const* value);
    static data_item* ReplaceDataItem(PMessage* message, char const* name, std::uint32_t type,
                                      int index, std::uint32_t size, void const* value);
    data_item* Insert(data_item item, int index);
    data_item* Replace(data_item item, int index);
    // Removes every field of the item's name, then appends the item.
    data_item* Set(data_item item);

    template <typename T>
    int FindValue(char const* name, std::uint32_t type, T* value, int index) const;
    template <typename T> T FindValueOr(char const* name, std::uint32_t type, int index) const;

    void AppendDump(std::string& text, int level) const;

    // Flat form internals (PMessageFlat.cpp).
    bool MeasureFlat(int depth, std::uint64_t& size) const;
    std::size_t WriteFlat(std::uint8_t* out, std::uint32_t headerSize) const;
    static int ReadFlat(std::uint8_t const* block, std::size_t length, int depth, PMessage& out,
                        std::size_t& consumed);

    void Swap(PMessage& other) noexcept;

    PMessageHandlerFunction fHandlerFunction;
    PMessagePlainHandler fPlainHandler = nullptr;
    void* fCookie = nullptr;
    Context* fTarget = nullptr;
    TArray<data_item> fFields{8, 16};
};

// Texts of the system's original diagnostics; always empty here.
PString get_datatype_string(int type);
PString format_data_simple(int type, char* data, long size);

// 32-bit hash of a text for lookups: the bytes taken four at a time as
// little-endian words (a final partial group zero-padded), summed modulo
// 2^32. The empty text and null give 0.
std::uint32_t hash_string(char const* text);
std::uint32_t hash_string(PString const& text);

// The little-endian unsigned value of the 4, 3 or 2 bytes at the address;
// no alignment needed.
std::uint32_t read_LSB32(unsigned char const* bytes);
std::uint32_t read_misaligned_long3(unsigned int const* address);
std::uint32_t read_misaligned_long2(unsigned int const* address);
