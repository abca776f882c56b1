#pragma once

#include "framework/ApplicationKit/Context.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PString.h"

#include <cstdint>
#include <vector>

class UIElement;
class UIPopUp;
class UIWindowBase;

// RecentItemsHandler: remembers the texts a user entered recently and offers
// them again as a menu. The list lives in the parent context's settings, in
// the shared sub-message "<name>_shared", as one "recent" text per entry,
// oldest first; every operation reloads it from there, so handlers of the
// same name under the same parent share one list. The parent releases the
// handler when it closes its children.
//
// Threads: any thread that handles presses; Go blocks its caller until the
// menu closes. Each read-modify-write of the stored list happens under one
// process-wide lock (never held while a menu is open), so two handlers that
// add at the same moment both keep their entry.
//
// Processes: when the handler's settings belong to the application's, its
// list is merged with the settings file each time the application saves,
// so that entries another process added or cleared since this one last
// read or wrote the file are kept (MergeRecentLists).
class RecentItemsHandler : public Context
{
public:
    static constexpr int kMaximumEntries = 15;
    static constexpr std::uint32_t kClearCode = 0x436C7221u; // 'Clr!'

    RecentItemsHandler(const char* name, Context* parent);
    ~RecentItemsHandler() override;

    // Stores the text as the newest entry unless an entry already equals it
    // ignoring letter case; keeps the newest kMaximumEntries. Null and empty
    // texts are not stored.
    void AddItem(const char* text);
    // Shows the full menu (newest first, then "Clear recent entries") and
    // answers the chosen entry's text, valid until the next operation on the
    // handler; null when nothing usable was chosen or the list was cleared.
    const char* Go(PPoint where, UIWindowBase* window, UIElement* element);
    // Replaces the menu's items with the disabled header and the entries,
    // newest first.
    void SetupMenu(UIPopUp* menu);
    // The entries as stored now, oldest first.
    std::vector<PString> Entries();

    // The list to save when this process's list `ours` and the file's
    // `onDisk` both came from `base` (letter case ignored throughout):
    // entries removed from the file meanwhile go, unless this process added
    // them again; entries another process added come after the ones both
    // already had, and this process's own new entries come last, as the
    // newest. Keeps the newest `maximum`.
    static std::vector<PString> MergeRecentLists(std::vector<PString> const& base,
                                                 std::vector<PString> const& onDisk,
                                                 std::vector<PString> const& ours, int maximum);

private:
    // Under the list lock.
    void ReloadLocked();
    void StoreLocked();
    void Clear();
    // The application's merge step before it saves its settings.
    void MergeBeforeSave(PMessage const& base, PMessage const& onDisk, PMessage* settings);

    int fMergeId = 0;

    std::vector<PString> fEntries;
    int fMaximum = kMaximumEntries;
};
