#pragma once

// The registry of Object, for the registration classes of Preference.h and
// for Object.cpp. Not for other callers.

#include "framework/ApplicationKit/Object.h"
#include "framework/UtilityKit/PRect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class DataItem;
class PBuffer;

// Preference type codes (the variable's type decides).
inline constexpr std::uint32_t kPreferenceInt8 = 0x42595445u;      // 'BYTE'
inline constexpr std::uint32_t kPreferenceUInt8 = 0x55425954u;     // 'UBYT'
inline constexpr std::uint32_t kPreferenceInt16 = 0x53485254u;     // 'SHRT'
inline constexpr std::uint32_t kPreferenceInt32 = 0x4C4F4E47u;     // 'LONG'
inline constexpr std::uint32_t kPreferenceInt64 = 0x4C4C4E47u;     // 'LLNG'
inline constexpr std::uint32_t kPreferenceFloat = 0x464C4F54u;     // 'FLOT'
inline constexpr std::uint32_t kPreferenceDouble = 0x44424C45u;    // 'DBLE'
inline constexpr std::uint32_t kPreferenceCString = 0x43535452u;   // 'CSTR'
inline constexpr std::uint32_t kPreferenceCharArray = 0x43415252u; // 'CARR'
inline constexpr std::uint32_t kPreferenceString = 0x50535452u;    // 'PSTR'
inline constexpr std::uint32_t kPreferenceObject = 0x4F424A43u;    // 'OBJC'
inline constexpr std::uint32_t kPreferenceRect = 0x52454354u;      // 'RECT'
inline constexpr std::uint32_t kPreferenceBuffer = 0x50425546u;    // 'PBUF'

// One registration. Which fields mean something depends on the kind.
struct ObjectRegistryEntry {
    enum Kind : std::int32_t {
        kAutoFree = 0,    // address: a void* variable whose block is freed
        kAutoDelete = 1,  // address: an Object* variable whose object is deleted
        kPreference = 2,  // a bound preference
        kDumpVar = 4,     // a variable listed for diagnostics
        kDumpVarCall = 5, // the same with a function
        kData = 6,        // an owned data item
        kDataWritten = 7, // the same, also written to the settings
    };

    explicit ObjectRegistryEntry(Kind entryKind) : kind(entryKind) {}

    bool IsData() const { return kind == kData || kind == kDataWritten; }

    Kind kind;
    std::uint32_t type = 0; // preference and diagnostic entries
    void* address = nullptr;
    std::int32_t size = 0;
    std::uint32_t hash = 0; // preferences: hash_string_3bytes of the name
    char name[Object::kMaxNameLength + 1] = {};
    // The default of a preference, in the member its type uses.
    std::int64_t defaultInteger = 0;
    double defaultReal = 0.0;
    PRect defaultRect;
    PBuffer const* defaultBuffer = nullptr;
    bool hasDefaultText = false; // false: a null default text
    char defaultText[128] = {};
    std::function<void(int)> changed; // int preferences, after each read
    std::function<void()> dumpFunction;
    DataItem* item = nullptr; // data entries; owned
};

class Object::Private
{
public:
    // Appends an entry of that kind (creating the registry) and returns it.
    static ObjectRegistryEntry& Register(Object* owner, ObjectRegistryEntry::Kind kind);
    // Copies the name, cut to kMaxNameLength characters.
    static void SetName(ObjectRegistryEntry& entry, char const* name);
    // Copies the text, cut to 127 characters; null keeps no text.
    static void SetDefaultText(ObjectRegistryEntry& entry, char const* text);
};
