/*
 * Records the addresses of variables in the registry of an owning Object, together with what is
 * needed to interpret them later. The overload that the compiler picks from the variable's type
 * decides the type code, and the helpers Bind and List turn it into one registry entry. Settings
 * go through Bind, which also hashes the name, and the caller then adds a default to the returned
 * entry. Diagnostic listings go through List and have neither hash nor default. The automatic
 * cleanups register directly and fill in the address alone. Nothing here reads or changes a
 * variable, and a null owner leaves no entry.
 */
#include "framework/ApplicationKit/Preference.h"

#include "framework/ApplicationKit/ObjectPrivate.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"

#include <utility>

namespace
{

using Kind = ObjectRegistryEntry::Kind;

// Returns null for a null owner, so callers must test the result before adding a default. They
// finish the entry at once and don't keep the pointer.
ObjectRegistryEntry* Bind(Object* owner, std::uint32_t type, void* variable, int size,
                          char const* name)
{
    if (owner == nullptr)
        return nullptr;
    ObjectRegistryEntry& entry = Object::Private::Register(owner, Kind::kPreference);
    entry.type = type;
    entry.address = variable;
    entry.size = size;
    // The hash is computed from the caller's whole string, not from the stored name, which is cut
    // to 31 characters.
    entry.hash = hash_string_3bytes(name);
    Object::Private::SetName(entry, name);
    return &entry;
}

// Shared by the integer types of all widths: the default is widened to 64 bits with its value
// kept, so a signed char -5 stays -5 and an unsigned char 200 stays 200. The type code and size
// keep the variable's real width.
void BindInteger(Object* owner, std::uint32_t type, void* variable, int size, char const* name,
                 std::int64_t defaultValue)
{
    if (ObjectRegistryEntry* entry = Bind(owner, type, variable, size, name))
        entry->defaultInteger = defaultValue;
}

void BindText(Object* owner, std::uint32_t type, void* variable, int size, char const* name,
              char const* defaultText)
{
    if (ObjectRegistryEntry* entry = Bind(owner, type, variable, size, name))
        Object::Private::SetDefaultText(*entry, defaultText);
}

// Unlike Bind, this sets no hash and returns nothing, as there is no default to add. Without a
// function argument the entry's dumpFunction is empty.
void List(Object* owner, Kind kind, std::uint32_t type, void* variable, int size, char const* name,
          std::function<void()> function = {})
{
    if (owner == nullptr)
        return;
    ObjectRegistryEntry& entry = Object::Private::Register(owner, kind);
    entry.type = type;
    entry.address = variable;
    entry.size = size;
    Object::Private::SetName(entry, name);
    entry.dumpFunction = std::move(function);
}

} // namespace

// --- Preference ---------------------------------------------------------------------

Preference::Preference(Object* owner, signed char* variable, int size, char const* name,
                       signed char defaultValue)
{
    // C++ treats signed char, unsigned char and plain char as three distinct types. The first two
    // select numeric settings; a plain char pointer selects the character array overload instead.
    BindInteger(owner, kPreferenceInt8, variable, size, name, defaultValue);
}

Preference::Preference(Object* owner, unsigned char* variable, int size, char const* name,
                       unsigned char defaultValue)
{
    BindInteger(owner, kPreferenceUInt8, variable, size, name, defaultValue);
}

Preference::Preference(Object* owner, short* variable, int size, char const* name,
                       short defaultValue)
{
    BindInteger(owner, kPreferenceInt16, variable, size, name, defaultValue);
}

Preference::Preference(Object* owner, int* variable, int size, char const* name, int defaultValue)
{
    BindInteger(owner, kPreferenceInt32, variable, size, name, defaultValue);
}

Preference::Preference(Object* owner, unsigned int* variable, int size, char const* name,
                       unsigned int defaultValue)
{
    // Unsigned values share the signed 32-bit type code, so the default is stored as the signed
    // number with the same bits: 4000000000 becomes -294967296. Converting back to unsigned int
    // restores it.
    BindInteger(owner, kPreferenceInt32, variable, size, name,
                static_cast<std::int32_t>(defaultValue));
}

Preference::Preference(Object* owner, int* variable, int size, char const* name, int defaultValue,
                       std::function<void(int)> changed)
{
    // Calls Bind itself rather than BindInteger, because it needs the entry to attach the callback
    // as well as the default.
    if (ObjectRegistryEntry* entry = Bind(owner, kPreferenceInt32, variable, size, name)) {
        entry->defaultInteger = defaultValue;
        // The callback moves into the registration, so whatever it captures by reference must stay
        // valid as long as the owner can call it.
        entry->changed = std::move(changed);
    }
}

Preference::Preference(Object* owner, long long* variable, int size, char const* name,
                       long long defaultValue)
{
    // The default already has 64 bits and passes unchanged. A pointer to long matches no integer
    // overload, even where long has the size of int or long long.
    BindInteger(owner, kPreferenceInt64, variable, size, name, defaultValue);
}

Preference::Preference(Object* owner, float* variable, int size, char const* name,
                       float defaultValue)
{
    // Float and double defaults share the defaultReal field; the type code tells which kind of
    // variable the address refers to.
    if (ObjectRegistryEntry* entry = Bind(owner, kPreferenceFloat, variable, size, name))
        entry->defaultReal = defaultValue;
}

Preference::Preference(Object* owner, double* variable, int size, char const* name,
                       double defaultValue)
{
    if (ObjectRegistryEntry* entry = Bind(owner, kPreferenceDouble, variable, size, name))
        entry->defaultReal = defaultValue;
}

Preference::Preference(Object* owner, char** variable, int size, char const* name,
                       char const* defaultText)
{
    // The address registered is that of the pointer variable, so the pointer itself can be
    // replaced later. The character array overload below registers the characters' own address,
    // and its size is the room for text.
    BindText(owner, kPreferenceCString, variable, size, name, defaultText);
}

Preference::Preference(Object* owner, char* array, int size, char const* name,
                       char const* defaultText)
{
    BindText(owner, kPreferenceCharArray, array, size, name, defaultText);
}

Preference::Preference(Object* owner, PString* variable, int size, char const* name,
                       char const* defaultText)
{
    BindText(owner, kPreferenceString, variable, size, name, defaultText);
}

Preference::Preference(Object* owner, PRect* variable, int size, char const* name,
                       PRect const& defaultValue)
{
    // One default serves the whole array: a size of 48 bytes means three rectangles that all start
    // from it.
    if (ObjectRegistryEntry* entry = Bind(owner, kPreferenceRect, variable, size, name))
        entry->defaultRect = defaultValue;
}

Preference::Preference(Object* owner, PBuffer* variable, int size, char const* name,
                       PBuffer const* defaultValue)
{
    if (ObjectRegistryEntry* entry = Bind(owner, kPreferenceBuffer, variable, size, name))
        entry->defaultBuffer = defaultValue;
}

Preference::Preference(Object* owner, Object* bound, char const* name)
{
    // The address is the bound object itself, not a pointer variable. Size 0 is passed because the
    // object's flat form, not a byte count, decides what is stored, and there is no default to
    // add.
    Bind(owner, kPreferenceObject, bound, 0, name);
}

// --- DumpVar ----------------------------------------------------------------------------

DumpVar::DumpVar(Object* owner, int* variable, int size, char const* name)
{
    List(owner, Kind::kDumpVar, kPreferenceInt32, variable, size, name);
}

DumpVar::DumpVar(Object* owner, float* variable, int size, char const* name)
{
    List(owner, Kind::kDumpVar, kPreferenceFloat, variable, size, name);
}

DumpVar::DumpVar(Object* owner, char** variable, int size, char const* name)
{
    List(owner, Kind::kDumpVar, kPreferenceCString, variable, size, name);
}

DumpVar::DumpVar(Object* owner, char* array, int size, char const* name)
{
    List(owner, Kind::kDumpVar, kPreferenceCharArray, array, size, name);
}

DumpVar::DumpVar(Object* owner, Object** variable, int size, char const* name)
{
    List(owner, Kind::kDumpVar, kPreferenceObject, variable, size, name);
}

DumpVar::DumpVar(Object* owner, Object* object, int size, char const* name)
{
    // Registers the object's own address, while the Object** overload above registers the address
    // of a pointer under the same type code.
    List(owner, Kind::kDumpVar, kPreferenceObject, object, size, name);
}

DumpVar::DumpVar(Object* owner, PString* variable, int size, char const* name)
{
    List(owner, Kind::kDumpVar, kPreferenceString, variable, size, name);
}

DumpVar::DumpVar(Object* owner, PBuffer* variable, int size, char const* name)
{
    List(owner, Kind::kDumpVar, kPreferenceBuffer, variable, size, name);
}

DumpVar::DumpVar(Object* owner, int* variable, int size, char const* name,
                 std::function<void()> function)
{
    // The overload alone selects kDumpVarCall: passing a function argument gives this kind even
    // when the function is empty.
    List(owner, Kind::kDumpVarCall, kPreferenceInt32, variable, size, name, std::move(function));
}

DumpVar::DumpVar(Object* owner, float* variable, int size, char const* name,
                 std::function<void()> function)
{
    List(owner, Kind::kDumpVarCall, kPreferenceFloat, variable, size, name, std::move(function));
}

DumpVar::DumpVar(Object* owner, char** variable, int size, char const* name,
                 std::function<void()> function)
{
    List(owner, Kind::kDumpVarCall, kPreferenceCString, variable, size, name, std::move(function));
}

DumpVar::DumpVar(Object* owner, char* array, int size, char const* name,
                 std::function<void()> function)
{
    List(owner, Kind::kDumpVarCall, kPreferenceCharArray, array, size, name, std::move(function));
}

DumpVar::DumpVar(Object* owner, Object** variable, int size, char const* name,
                 std::function<void()> function)
{
    List(owner, Kind::kDumpVarCall, kPreferenceObject, variable, size, name, std::move(function));
}

// --- Destruction helpers ---------------------------------------------------------------

ObjectAutoFree::ObjectAutoFree(Object* owner, void** variable)
{
    // Keeps the address of the pointer, not the block it points to now, so the variable may still
    // be null or be reassigned before the owner goes. A null variable address registers nothing.
    if (owner != nullptr && variable != nullptr)
        Object::Private::Register(owner, Kind::kAutoFree).address = variable;
}

ObjectAutoFree::ObjectAutoFree(Object* owner, char** variable)
{
    // A separate overload is needed because char** doesn't convert to void** implicitly. Both give
    // the same kind of entry.
    if (owner != nullptr && variable != nullptr)
        Object::Private::Register(owner, Kind::kAutoFree).address = variable;
}

ObjectAutoDelete::ObjectAutoDelete(Object* owner, Object** variable)
{
    // The kind is what separates deletion from freeing, so a malloc'd block must not be registered
    // here. The variable has to be declared as Object*, since a pointer to a derived class pointer
    // doesn't convert to Object**.
    if (owner != nullptr && variable != nullptr)
        Object::Private::Register(owner, Kind::kAutoDelete).address = variable;
}
