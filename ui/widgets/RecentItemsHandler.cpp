/*
 * Builds and edits a list of recent texts whose authoritative copy is the stored message; fEntries
 * is a working copy, reloaded before it is read or changed. Adding an entry runs under the list
 * lock as ReloadLocked, an edit of fEntries, then StoreLocked, while the menus are filled from a
 * fresh reload in reverse order. A callback registered with the application runs the same cycle
 * before a save, with MergeRecentLists as the edit. The free functions at the top translate
 * between messages and vectors and walk nested settings.
 */
#include "ui/widgets/RecentItemsHandler.h"

#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/PApplication.h"
#include "framework/ApplicationKit/PMessage.h"
#include "ui/widgets/UIPopUp.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace
{

// Names the field in the stored message, so changing it would leave lists already saved unread.
constexpr const char* kRecentField = "recent";
constexpr const char* kRecentHeader = "Recent entries:";
constexpr const char* kRecentClear = "Clear recent entries";

// The stored lists are copied out, changed and stored back; without one lock
// around the whole step, two handlers adding at once would each store a list
// without the other's entry.
std::mutex& RecentListLock()
{
    static std::mutex lock;
    return lock;
}

// Puts the heading at index 0 of an empty menu; Go's index arithmetic counts on exactly one item
// ahead of the entries.
void AddRecentHeader(UIPopUp* menu)
{
    UIMenuItem* header = menu->AddItem(new UIMenuItem(kRecentHeader, nullptr, 0, 4));
    if (header != nullptr)
        header->SetEnabled(false);
}

// "Take" and "take" count as the same text here, which decides duplicates both when adding and
// when merging.
bool ListHolds(std::vector<PString> const& list, const char* text)
{
    for (const PString& entry : list) {
        if (strcasecmp(entry.String(), text) == 0)
            return true;
    }
    return false;
}

std::vector<PString> RecentFields(PMessage const& shared)
{
    std::vector<PString> list;
    const char* text = nullptr;
    for (int n = 0; shared.FindString(kRecentField, &text, n) == 0; n++)
        list.emplace_back(text);
    return list;
}

void SetRecentFields(PMessage* shared, std::vector<PString> const& list)
{
    // AddString appends to the values a field already has, so the old ones must go first or the
    // list would be stored twice over.
    shared->RemoveName(kRecentField);
    for (const PString& entry : list)
        shared->AddString(kRecentField, entry);
}

// The sub-message at the end of `names` inside `settings`; empty when any
// step is missing.
PMessage SubMessageAt(PMessage const& settings, std::vector<PString> const& names)
{
    PMessage current = settings;
    for (const PString& name : names) {
        PMessage inner;
        if (current.FindMessage(name.String(), &inner, 0) != 0)
            return PMessage();
        current = std::move(inner);
    }
    return current;
}

// Needs at least one name, since names[depth] is read without a check for an empty path. For the
// path {"a", "b"} it loads "a", sets "b" inside it, then puts "a" back, so the neighbours of "b"
// in "a" are kept. A missing level starts as an empty message.
void StoreSubMessageAt(PMessage* settings, std::vector<PString> const& names, std::size_t depth,
                       PMessage const& value)
{
    if (depth + 1 == names.size()) {
        settings->SetMessage(names[depth].String(), &value);
        return;
    }
    PMessage inner;
    if (settings->FindMessage(names[depth].String(), &inner, 0) != 0)
        inner.MakeEmpty();
    StoreSubMessageAt(&inner, names, depth + 1, value);
    settings->SetMessage(names[depth].String(), &inner);
}

} // namespace

RecentItemsHandler::RecentItemsHandler(const char* name, Context* parent)
    : Context(parent, name, false, kDefaultOrderPriority)
{
    if (p_app != nullptr) {
        // The callback captures this, so the registration must not outlive the handler; the
        // destructor removes it by this id.
        fMergeId = p_app->AddSettingsMerge([this](PMessage const& base, PMessage const& onDisk, PMessage* settings) {
            MergeBeforeSave(base, onDisk, settings);
        });
    }
}

RecentItemsHandler::~RecentItemsHandler()
{
    if (fMergeId != 0 && p_app != nullptr)
        p_app->RemoveSettingsMerge(fMergeId);
}

// Base {a, b}, onDisk {b, c} and ours {a, b, d} give {b, c, d}: a is gone from the file, c is new
// there, and d is new here. With a maximum of 2 the result is {c, d}.
std::vector<PString> RecentItemsHandler::MergeRecentLists(std::vector<PString> const& base,
                                                          std::vector<PString> const& onDisk,
                                                          std::vector<PString> const& ours, int maximum)
{
    std::vector<PString> merged;
    auto append = [&merged](const PString& entry) {
        if (!ListHolds(merged, entry.String()))
            merged.push_back(entry);
    };
    for (const PString& entry : ours) {
        // Cleared or dropped by another process since both lists were read.
        if (ListHolds(base, entry.String()) && ListHolds(onDisk, entry.String()))
            append(entry);
    }
    for (const PString& entry : onDisk) {
        if (!ListHolds(base, entry.String()))
            append(entry);
    }
    for (const PString& entry : ours) {
        if (!ListHolds(base, entry.String()))
            append(entry);
    }
    // A negative maximum counts as 0 and empties the list. The surplus is cut from the front,
    // where the oldest entries are: 17 entries with a maximum of 15 lose the first two.
    const std::size_t keep = std::size_t(std::max(maximum, 0));
    if (merged.size() > keep)
        merged.erase(merged.begin(), merged.end() - std::ptrdiff_t(keep));
    return merged;
}

void RecentItemsHandler::MergeBeforeSave(PMessage const& base, PMessage const& onDisk, PMessage* settings)
{
    Context* parent = Parent();
    if (parent == nullptr || settings == nullptr)
        return;
    std::vector<PString> names;
    if (parent->SettingsLocation(&names) != settings)
        return; // another tree's settings: not what this save writes
    // The path now leads from the top of the saved settings to the shared sub-message, and so is
    // never empty.
    names.emplace_back(PString(Name()) + "_shared");

    std::lock_guard<std::mutex> guard(RecentListLock());
    // Another handler of the same name may have stored entries since this one last read them, so
    // the merge must start from a fresh list.
    ReloadLocked();
    const std::vector<PString> merged = MergeRecentLists(RecentFields(SubMessageAt(base, names)),
                                                         RecentFields(SubMessageAt(onDisk, names)), fEntries,
                                                         fMaximum);
    // This comparison is exact, unlike the merge's, so a difference in order or letter case alone
    // still causes a store.
    if (merged.size() == fEntries.size() &&
        std::equal(merged.begin(), merged.end(), fEntries.begin(),
                   [](const PString& a, const PString& b) { return strcmp(a.String(), b.String()) == 0; }))
        return;
    fEntries = merged;
    StoreLocked();
    if (names.size() > 1) {
        // The parent keeps a copy of its settings; the message being saved
        // gets the merged list too.
        PMessage shared;
        (void)LockSharedPreferences(&shared);
        StoreSubMessageAt(settings, names, 0, shared);
    }
}

void RecentItemsHandler::ReloadLocked()
{
    // Clearing first means that a failed read leaves an empty list, not the entries of an earlier
    // operation.
    fEntries.clear();
    PMessage shared;
    if (LockSharedPreferences(&shared) != 0)
        return;
    fEntries = RecentFields(shared);
}

std::vector<PString> RecentItemsHandler::Entries()
{
    std::lock_guard<std::mutex> guard(RecentListLock());
    ReloadLocked();
    return fEntries;
}

// A text already in the list keeps its old position and spelling; entering it again does not make
// it the newest.
void RecentItemsHandler::AddItem(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return;
    std::lock_guard<std::mutex> guard(RecentListLock());
    ReloadLocked();
    if (ListHolds(fEntries, text))
        return;
    fEntries.emplace_back(text);
    // A loop, because a stored list may already be longer than the maximum; each pass drops the
    // oldest entry.
    while (int(fEntries.size()) > fMaximum)
        fEntries.erase(fEntries.begin());
    StoreLocked();
}

void RecentItemsHandler::StoreLocked()
{
    PMessage shared;
    (void)LockSharedPreferences(&shared); // none yet: start empty
    SetRecentFields(&shared, fEntries);
    (void)UnlockSharedPreferences(&shared);
}

// Takes the list lock itself, and std::mutex is not recursive, so the caller must not hold it.
// fEntries keeps its old content until the next reload.
void RecentItemsHandler::Clear()
{
    std::lock_guard<std::mutex> guard(RecentListLock());
    PMessage shared;
    (void)LockSharedPreferences(&shared);
    shared.RemoveName(kRecentField);
    (void)UnlockSharedPreferences(&shared);
}

void RecentItemsHandler::SetupMenu(UIPopUp* menu)
{
    if (menu == nullptr)
        return;
    // The same menu can be passed in repeatedly, so without this the entries would pile up.
    menu->RemoveAllItems();
    AddRecentHeader(menu);
    std::lock_guard<std::mutex> guard(RecentListLock());
    ReloadLocked();
    for (auto it = fEntries.rbegin(); it != fEntries.rend(); ++it)
        menu->AddItem(new UIMenuItem(it->String(), nullptr, 0, 4));
}

const char* RecentItemsHandler::Go(PPoint where, UIWindowBase* window, UIElement* element)
{
    auto* menu = new UIPopUp();
    AddRecentHeader(menu);
    int count = 0;
    {
        // The lock's scope ends before Go2, which blocks until the menu closes; holding it longer
        // would stall every other handler.
        std::lock_guard<std::mutex> guard(RecentListLock());
        ReloadLocked();
        count = int(fEntries.size());
        for (int k = count; k >= 1; k--)
            menu->AddItem(new UIMenuItem(fEntries[std::size_t(k - 1)].String(), nullptr, 0, 4));
    }
    menu->AddSeparatorItem();
    menu->AddItem(new UIMenuItem(kRecentClear, DataItem(kClearCode)));

    UIMenuItem* chosen = menu->Go2(where, window, element);
    if (chosen == nullptr) {
        delete menu;
        return nullptr;
    }
    // The clear item is recognised by its data code and not its label, so an entry that happens to
    // read the same is still treated as an entry.
    if (chosen->Data().GetUInt32() == kClearCode) {
        delete menu;
        Clear();
        return nullptr;
    }
    // The position has to be read before the menu is deleted. With entries A, B, C the menu shows
    // the header at 0, then C, B, A at 1 to 3; picking C gives 3 - 1 = 2, its place in fEntries.
    // The header fails the index test, and the separator at 4 would give -1.
    const int index = menu->IndexOf(chosen);
    delete menu;
    // The list shown is the one indexed: the menu was built from fEntries,
    // which only this handler's own operations change.
    const int entry = count - index;
    if (index < 1 || entry < 0 || entry >= int(fEntries.size()))
        return nullptr;
    return fEntries[std::size_t(entry)].String();
}
