#pragma once

#include <cstdint>
#include <memory>

class ContextLink;
class DataItem;
class PBuffer;
class PMessage;
class PString;

// The 24-bit name hash of the object record: the sum of each byte (taken
// unsigned) shifted left by 8 x (index mod 3) bits, kept to 24 bits. "abc"
// gives 0x636261; the empty text and null give 0.
std::uint32_t hash_string_3bytes(char const* text);

// Object: the base of every persistable model object (contexts, processor
// modules). It keeps a registry of what belongs to it:
// - member variables bound to named settings (Preference, Preference.h),
//   read from a context's settings and written back on request;
// - owned data items under names, stored in the object record;
// - blocks to free and objects to delete at destruction (ObjectAutoFree,
//   ObjectAutoDelete), and variables listed for diagnostics (DumpVar).
// The registry is created by the first registration and keeps registration
// order; it belongs to the object, and so do the registered data items.
// Bound variables, and objects bound as preferences, stay the caller's.
//
// The default flat form is the object record (ObjectFlatten): the data
// items with their names, then the bound preferences of the types that have
// a record code, each tagged (name hash << 8) | code, then a closing 0.
//
// No lock: the registry is built in the owner's constructor; callers
// serialise every later use of it, of the bound variables and of the
// context's settings.
class Object
{
public:
    // Codes of the preference records ((hash << 8) | code).
    static constexpr std::uint8_t kRecordFloat = 0x03;
    static constexpr std::uint8_t kRecordLong = 0x05;
    static constexpr std::uint8_t kRecordCString = 0x12; // read (skipped) only
    static constexpr std::uint8_t kRecordCharArray = 0x13;
    static constexpr std::uint8_t kRecordObject = 0x18;
    static constexpr std::uint8_t kRecordString = 0x19;
    static constexpr std::uint8_t kRecordBuffer = 0x1A;
    // A tag with every bit set ends the preference records early.
    static constexpr std::uint32_t kRecordEnd = 0xFFFFFFFFu;
    // Names are kept to this many characters.
    static constexpr int kMaxNameLength = 31;

    Object();
    virtual ~Object();
    // The registry points into this object's own members.
    Object(Object const&) = delete;
    Object& operator=(Object const&) = delete;

    // The object record; derived classes with records of their own override.
    virtual void Flatten(PBuffer& buffer) const;
    [[nodiscard]] virtual int Unflatten(PBuffer& buffer);

    // Writes the object record at the buffer's position; an object without
    // a registry writes nothing at all.
    void ObjectFlatten(PBuffer& buffer) const;
    // Reads an object record: 0, or -1 when a data item cannot be read, a
    // count or record is cut short, preference records arrive for an object
    // without a registry, or a record nobody binds carries a code that
    // cannot be skipped. What was read before a failure keeps its new value.
    // A record whose name no binding has is skipped, so removing a
    // preference never makes old records unreadable. A section that starts
    // at the end of the buffer is absent, as in older records.
    [[nodiscard]] int ObjectUnflatten(PBuffer& buffer);

    // --- Settings ---------------------------------------------------------------
    // Reads every bound preference from the context's settings; a missing
    // setting gives the binding's default, which is stored in the settings.
    // Data items registered with the write flag are restored from their
    // buffer settings.
    void ReadPreferences(ContextLink* context);
    // Writes every bound preference (and every data item registered with the
    // write flag, as a buffer setting holding its record) into the context's
    // settings, each replacing the setting of its name.
    void WritePreferences(ContextLink* context);
    // The same bindings read from and written to a plain message: single
    // values as typed fields ('RECT' only its first rectangle), arrays as
    // 'PBUF' fields; a missing single value gives the default, which is not
    // stored.
    void ReadPreferences(PMessage* message);
    void WritePreferences(PMessage* message);

    // --- Data items -------------------------------------------------------------
    // Registers an owned item (takes ownership). An item already registered
    // under the name (the first data item for a null name) is deleted and
    // the new one takes its entry, which keeps its write flag; otherwise a
    // new entry is appended. Null items are ignored.
    void AddData(DataItem* item, char const* name, bool write = false);
    // The item registered under the name (the first one for null), or null.
    DataItem* GetData(char const* name) const;
    // As GetData; when none is found, a held item with the default ('LONG',
    // 'FLOT' or 'PSTR') is registered under the name and returned.
    DataItem* GetData(char const* name, int defaultValue, bool write = false);
    DataItem* GetData(char const* name, float defaultValue, bool write = false);
    DataItem* GetData(char const* name, PString const& defaultValue, bool write = false);
    // Removes and deletes the item found as by GetData; nothing when none.
    void RemoveData(char const* name);

    bool HasRegistry() const { return fRegistry != nullptr; }

    // Registration and lookups of the registry (ObjectPrivate.h).
    class Private;

private:
    struct Registry;
    std::unique_ptr<Registry> fRegistry; // absent until the first registration
};
