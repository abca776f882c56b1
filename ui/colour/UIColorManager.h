#pragma once

#include "framework/UtilityKit/TList.h"
#include "ui/colour/UIColor.h"

#include <atomic>
#include <cstdint>
#include <shared_mutex>

class PMessage;

// One entry of the colour table.
struct ui_color_entry {
    // The exact key it was registered under: 0xNN0000, or 0xNNFFFF for a
    // size entry whose value is a plain number (edge width, corner radius,
    // shading level).
    std::uint32_t token = 0;
    // A plain ARGB colour, a token 0x000001 to 0xFFFFFF that is resolved again
    // (an indirection, possibly with its own modifier), or a size number.
    std::uint32_t value = 0;
    // Shown by the colour-token control and the theme editor; empty for
    // entries that a colour table created.
    char name[64] = {};
};

// UIColorManager: the process-wide table of named colours behind colour
// tokens. A colour value below 0x100 or from 0x01000000 up is a plain ARGB
// colour; a value from 0x000100 to 0xFFFFFF is a token: bits 16 to 23 name an
// entry, bits 8 to 11 a modifier and bits 0 to 7 its amount (bits 12 to 15
// are ignored). Every token of a size entry (0xNNFFFF) resolves to its number.
//
// The list owns its entries; the destructor frees them. Change the table
// only through the methods below, never through the TList interface: they
// take the lock and keep the lookup cache in step.
//
// Threads: GetRGBColor and the other readers run on every thread that draws
// or lays out, while the table may change (themes, imports, registrations
// while windows are built). fLock guards the list, every entry and the cache:
// readers hold it shared, changes hold it exclusively and rebuild the cache
// before they let go, so readers never write. The lock is not recursive;
// methods named ...Locked expect the caller to hold it (shared suffices for
// the const ones) and never take it themselves. Creation and deletion of the
// process-wide instance (Acquire, Release, Default) are serialised by a lock
// of their own, taken before fLock. The last Release must come after the
// windows have stopped drawing: a lookup already under way when the instance
// is deleted would read freed memory.
//
// Indirections are followed at most kMaxIndirectionDepth levels deep; a
// chain that goes deeper (a cycle, which only an edited or imported table can
// make) resolves to the value that was asked for, as a token without an entry
// does.
class UIColorManager : public TList<ui_color_entry*>
{
public:
    using color_entry = ui_color_entry;

    static constexpr int kMaxIndirectionDepth = 16;
    static constexpr int kCacheSlots = 256;
    static constexpr int kNameSize = 64;
    // The most entries that tables read from outside (settings, theme
    // files) may bring the table to. A real table stays far below: the
    // largest built-in theme names 157 entries and the editor registers a
    // handful of its own. Without a bound, settings in the legacy form (any
    // 32-bit token per 12-byte record) would add an entry per record.
    static constexpr int kMaxEntries = 384;

    // The highest value the settings offer for a shape entry (corner
    // rounding, edge width, shading, scrollbar width and bevel strength,
    // separator width), whose values run from 0 to that; -1 for a token that
    // is no shape entry. The drawing takes these values as sizes in pixels
    // and as shading levels.
    static int ShapeValueHighest(std::uint32_t token);
    // `value` (read as signed: negative values become 0) held to the range
    // of the shape entry `token`; the values of other tokens pass unchanged.
    static std::uint32_t ClampShapeValue(std::uint32_t token, std::uint32_t value);

    // Counts a user; the first creates the instance with these arguments,
    // installs the drawing code's token resolver and stores the instance in
    // ui_color_manager.
    static void Acquire(PMessage* settings, const char* theme);
    // Saves the table into `settings` when it is given, then drops a user; the
    // last removes the resolver and deletes the instance. A release without a
    // matching acquire changes nothing.
    static void Release(PMessage* settings);
    // The instance; when there is none, creates one with the default table
    // and the theme "Dark" (no settings), leaving the user count unchanged.
    static UIColorManager* Default();
    // A colour or token as the default manager (made on first use) draws it.
    static std::uint32_t ResolveWithDefault(std::uint32_t color);

    // The default table, then the theme (null: "Dark"), then the colours
    // saved in `settings` (may be null).
    UIColorManager(PMessage* settings, const char* theme);
    ~UIColorManager() override;
    UIColorManager(const UIColorManager&) = delete;
    UIColorManager& operator=(const UIColorManager&) = delete;

    // --- The table ------------------------------------------------------------
    // With an entry of exactly this token only its name is replaced, so that
    // a theme or saved colours survive re-registration; otherwise a new
    // entry is appended. A null name counts as empty; longer names are cut
    // to 63 bytes.
    void RegisterRGBColor(std::uint32_t token, std::uint32_t value, const char* name);
    void RegisterDefaultWindowColors();
    // Removes the first entry whose entry number (bits 16 to 23) is the
    // token's.
    void RemoveRGBColor(std::uint32_t token);
    // The same for every entry number from `first` to `last`, stepping by
    // 0x10000; nothing when last is below first.
    void RemoveRGBColors(std::uint32_t first, std::uint32_t last);
    // Removes entries with an empty name, a token of 0x01000000 or above, or
    // a token whose bits 12 to 23 are all zero.
    void RemoveInvalidColors();
    int CountColors() const;
    // Copies the entry's name into `name` (kNameSize bytes) and its token;
    // out of range: an empty name and token 0. Either pointer may be null.
    void ColorAt(int index, char* name, std::uint32_t* token) const;
    // The value of the entry registered as `token` with bits 0 to 11 cleared
    // when that value is itself a token (0x000001 to 0xFFFFFF); else 0.
    std::uint32_t IsTokenAnIndirectionOf(std::uint32_t token) const;
    // The own value of the entry registered as exactly `token`: not
    // resolved, and never that of another entry of the same entry number,
    // which GetRGBColor may answer first. False (and `value` untouched)
    // when there is none.
    bool GetEntryValue(std::uint32_t token, std::uint32_t* value) const;
    // These set the value of the entry registered as exactly `token`;
    // nothing when there is none. `hsv` is packed A, H, S, V.
    void SetRGBColor(std::uint32_t token, std::uint32_t value);
    void SetHSVColor(std::uint32_t token, std::uint32_t hsv);
    void SetHCLColor(std::uint32_t token, ui_hcl_color color);

    // --- Resolution -------------------------------------------------------------
    // Plain colours come back as they are, without touching the table.
    std::uint32_t GetRGBColor(std::uint32_t value) const;
    ui_color GetColor(std::uint32_t value) const { return ui_color(GetRGBColor(value)); }
    // The modifier (bits 8 to 11) and amount (bits 0 to 7) of `token` applied
    // to the entry's colour, which is resolved first when it is a token.
    std::uint32_t MapColorRGB(const color_entry* entry, std::uint32_t token) const;
    // Rebuilds the lookup cache when it is stale. The table's own changes
    // already do this, so callers need it only after editing the list
    // through the TList interface.
    void BuildColorCache();

    // --- Colour tables and themes (UIColorManagerThemes.cpp) --------------------
    // Applies the built-in theme of that name; a null or unknown name changes
    // nothing.
    void SetTheme(const char* name, bool only_existing);
    // 4 + 8 x the number of entries.
    int FlattenedSize() const;
    // Writes the V4cs table (magic, then token and value pairs in table
    // order) into `data`, at most `capacity` bytes and only whole pairs;
    // returns the bytes written, or a negative status when not even the
    // magic fits.
    int FlattenMem(std::uint8_t* data, int capacity) const;
    // Applies a V4cs or legacy table; only whole pairs or records inside
    // `length` are read. With `only_existing` no entries are added; else
    // entries are added while the table holds fewer than kMaxEntries.
    void UnflattenMem(const std::uint8_t* data, int length, bool only_existing);
    // The table as the 'DATA' field "colormgr" of the message itself.
    void FlattenMsg(PMessage* message) const;
    void UnflattenMsg(const PMessage* message);
    // The table as a nested message "theme" (replacing every earlier one).
    void SaveSettings(PMessage* settings) const;
    void GetState(PMessage& state) const;
    // 0 when a colour section was found and read, -1 otherwise.
    int LoadSettings(const PMessage* settings);
    [[nodiscard]] int Export(const char* path) const;
    // Merges a theme file into the table: the file's entries take its
    // values (shape values held to their ranges, see ClampShapeValue) and
    // entries the table lacks are added. The whole file is checked first: a
    // file that cannot be read, is not a theme (ui_color_table_is_theme) or
    // would take the table past kMaxEntries is refused with a negative
    // status, and the table stays as it was.
    [[nodiscard]] int Import(const char* path);

private:
    // The entry at an index from 0 to CountItems() - 1 (never null, unlike
    // ItemAt, which answers null out of range). Caller holds fLock.
    color_entry* EntryAtLocked(int index) const { return FromSlot(Slots()[index]); }
    // Exact token match; null when none. Caller holds fLock (shared or
    // exclusive).
    color_entry* FindEntryLocked(std::uint32_t token) const;
    // Appends a new entry without looking for an existing one. Caller holds
    // fLock exclusively and calls TableChangedLocked when done.
    void AppendEntryLocked(std::uint32_t token, std::uint32_t value, const char* name);
    // Replaces the entry's name (cut to 63 bytes; null reads as empty).
    // Caller holds fLock exclusively.
    static void NameEntryLocked(color_entry* entry, const char* name);
    // Removes and frees the entry at `index`. Caller holds fLock exclusively
    // and calls TableChangedLocked when done.
    void RemoveEntryAtLocked(int index);
    // UnflattenMem's work; with `clampShapes` shape values are held to their
    // ranges. Caller holds fLock exclusively; the cache is rebuilt.
    void ApplyTableLocked(const std::uint8_t* data, int length, bool only_existing,
                          bool clampShapes);
    // Rebuilds the lookup cache after entries were added, removed or their
    // tokens changed. Caller holds fLock exclusively.
    void TableChangedLocked();
    // Resolution without taking fLock; the caller holds it shared.
    std::uint32_t ResolveLocked(std::uint32_t value, int depth, bool* ok) const;
    // Entry for an entry number, through the cache while it is current.
    color_entry* LookupLocked(std::uint32_t entryNumber) const;

    mutable std::shared_mutex fLock;
    // The list's item storage when the cache was built; null: stale.
    void** fCacheKey = nullptr;
    color_entry* fCache[kCacheSlots] = {};
};

// The one instance, or null. Written only by Acquire, Release and Default.
extern UIColorManager* ui_color_manager;
// Users counted by Acquire and Release.
extern std::atomic<int> colormanager_reference_count;
