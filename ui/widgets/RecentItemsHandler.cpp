#include "ui/widgets/RecentItemsHandler.h"

#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/PMessage.h"
#include "ui/widgets/UIPopUp.h"

#include <mutex>
#include <strings.h>

namespace
{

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

void AddRecentHeader(UIPopUp* menu)
{
    UIMenuItem* header = menu->AddItem(new UIMenuItem(kRecentHeader, nullptr, 0, 4));
    if (header != nullptr)
        header->SetEnabled(false);
}

} // namespace

RecentItemsHandler::RecentItemsHandler(const char* name, Context* parent)
    : Context(parent, name, false, kDefaultOrderPriority)
{
}

RecentItemsHandler::~RecentItemsHandler() = default;

void RecentItemsHandler::ReloadLocked()
{
    fEntries.clear();
    PMessage shared;
    if (LockSharedPreferences(&shared) != 0)
        return;
    const char* text = nullptr;
    for (int n = 0; shared.FindString(kRecentField, &text, n) == 0; n++)
        fEntries.emplace_back(text);
}

std::vector<PString> RecentItemsHandler::Entries()
{
    std::lock_guard<std::mutex> guard(RecentListLock());
    ReloadLocked();
    return fEntries;
}

void RecentItemsHandler::AddItem(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return;
    std::lock_guard<std::mutex> guard(RecentListLock());
    ReloadLocked();
    for (const PString& entry : fEntries) {
        if (strcasecmp(entry.String(), text) == 0)
            return;
    }
    fEntries.emplace_back(text);
    while (int(fEntries.size()) > fMaximum)
        fEntries.erase(fEntries.begin());
    PMessage shared;
    (void)LockSharedPreferences(&shared); // none yet: start empty
    shared.RemoveName(kRecentField);
    for (const PString& entry : fEntries)
        shared.AddString(kRecentField, entry);
    (void)UnlockSharedPreferences(&shared);
}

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
    if (chosen->Data().GetUInt32() == kClearCode) {
        delete menu;
        Clear();
        return nullptr;
    }
    const int index = menu->IndexOf(chosen);
    delete menu;
    // The list shown is the one indexed: the menu was built from fEntries,
    // which only this handler's own operations change.
    const int entry = count - index;
    if (index < 1 || entry < 0 || entry >= int(fEntries.size()))
        return nullptr;
    return fEntries[std::size_t(entry)].String();
}
