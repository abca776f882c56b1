// The menu model: items, their lists and marks, and Go2, which shows a menu
// through its window's OpenPopUp and carries out the pick.

#include "ui/widgets/UIPopUp.h"

#include "framework/ApplicationKit/PMessage.h"
#include "ui/window/UIWindowBase.h"

#include <cstring>

namespace
{

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsValidUTF8(const char* text)
{
    // Read as unsigned bytes: where char is signed, bytes from 0x80 up would be negative and pass
    // the c < 0x80 test as ASCII.
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s != 0) {
        const unsigned c = *s;
        int more = 0;
        // The smallest code point that needs this many bytes; anything below it was written in an
        // overlong form.
        unsigned lowest = 0;
        unsigned code = 0;
        if (c < 0x80) {
            s++;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            lowest = 0x80;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            lowest = 0x800;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            lowest = 0x10000;
            code = c & 0x07;
        } else {
            // A continuation byte with no lead byte before it (0x80 to 0xBF), or a byte from 0xF8
            // up, which starts no sequence.
            return false;
        }
        s++;
        for (int i = 0; i < more; i++, s++) {
            if ((*s & 0xC0) != 0x80) // also stops at the terminator
                return false;
            code = (code << 6) | (*s & 0x3F);
        }
        // The bytes C0 AF decode to 0x2F, below the two-byte lowest of 0x80, so they fail; C3 A9
        // gives (3 << 6) | 0x29 = 0xE9 and passes.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
    }
    return true;
}

bool IsSeparatorLabel(const char* label, char shortcut)
{
    // Tests the label as given, not the title made from it. With a shortcut, "-" stays an ordinary
    // item that can be picked.
    return shortcut == 0 && label != nullptr && std::strcmp(label, "-") == 0;
}

} // namespace

// --- UIMenuItem ----------------------------------------------------------------------

PString UIMenuItem::TitleForLabel(const char* label)
{
    if (label == nullptr)
        return PString("<NULL>");
    if (!IsValidUTF8(label))
        return PString("<Error>");
    return PString(label);
}

UIMenuItem::UIMenuItem(const char* label, const PMessage* message, char shortcut, unsigned flags)
    : fTitle(TitleForLabel(label)), fSeparator(IsSeparatorLabel(label, shortcut)),
      fShortcut(shortcut), fFlags(flags)
{
    if (message != nullptr)
        fMessage = std::make_unique<PMessage>(*message);
}

UIMenuItem::UIMenuItem(const char* label, unsigned what, char shortcut, unsigned flags)
    : fTitle(TitleForLabel(label)), fSeparator(IsSeparatorLabel(label, shortcut)),
      fShortcut(shortcut), fFlags(flags)
{
    if (what != 0)
        fMessage = std::make_unique<PMessage>(what);
}

UIMenuItem::UIMenuItem(const char* label, Callback callback, bool ignored)
    : fTitle(TitleForLabel(label)), fCallback(std::move(callback)), fIgnoredByField(ignored)
{
}

UIMenuItem::UIMenuItem(const char* label, UIPopUp* submenu)
    : fTitle(TitleForLabel(label)), fSubMenu(submenu)
{
}

UIMenuItem::UIMenuItem(const char* label, const DataItem& data)
    : fTitle(TitleForLabel(label)), fData(data)
{
}

// The menu's own deletions clear fOwner beforehand, so ForgetItem runs only for an item deleted
// from outside while it is still listed or parked.
UIMenuItem::~UIMenuItem()
{
    // An item deleted on its own must not stay in its menu's list, where
    // every later walk would read freed memory.
    if (UIPopUp* owner = Owner())
        owner->ForgetItem(this);
    delete fSubMenu;
}

void UIMenuItem::SetMessage(const PMessage* message)
{
    // The copy is complete before the old message is freed, so passing this item's own Message()
    // works.
    std::unique_ptr<PMessage> copy;
    if (message != nullptr)
        copy = std::make_unique<PMessage>(*message);
    fMessage = std::move(copy);
}

void UIMenuItem::SetData(const DataItem& data)
{
    fData = data;
}

// The state setters and getters take the owner's lock, so a presentation's
// copy never sees half a change; an item without owner is its creator's.
std::unique_lock<std::recursive_mutex> UIMenuItem::OwnerLock() const
{
    // The lock is recursive, so a thread that already holds the menu's lock can still use the
    // setters and getters. Without an owner the lock returned holds no mutex.
    if (UIPopUp* owner = Owner())
        return std::unique_lock<std::recursive_mutex>(owner->fLock);
    return {};
}

bool UIMenuItem::IsEnabled() const
{
    auto lock = OwnerLock();
    return !fSeparator && fEnabled;
}

void UIMenuItem::SetEnabled(bool enabled)
{
    auto lock = OwnerLock();
    if (!fSeparator)
        fEnabled = enabled;
}

bool UIMenuItem::IsMarked() const
{
    auto lock = OwnerLock();
    return MarkedLocked();
}

void UIMenuItem::SetMarked(bool marked)
{
    auto lock = OwnerLock();
    if (!fSeparator)
        fCheckState = marked ? 1 : 0;
}

PString UIMenuItem::Label() const
{
    auto lock = OwnerLock();
    return fSeparator ? PString("-") : fTitle;
}

void UIMenuItem::SetLabel(const char* label)
{
    // The title is checked and built before the lock is taken. Only the title changes: fSeparator
    // is fixed at construction, so setting "-" here does not turn an ordinary item into a
    // separator.
    PString title = TitleForLabel(label);
    auto lock = OwnerLock();
    if (!fSeparator)
        fTitle = title;
}

// --- UIPopUp: building -------------------------------------------------------------

UIPopUp::UIPopUp() = default;

UIPopUp::UIPopUp(const TArray<const char*>& items)
{
    AddItems(items);
}

UIPopUp::UIPopUp(const TArray<PString>& items)
{
    AddItems(items);
}

UIPopUp::~UIPopUp()
{
    // First: the bracket counts submenus that the items below own.
    fLastShowing.reset();
    // Items are detached under the lock and deleted after it is released. With fOwner cleared,
    // their destructors do not call back into this half-destroyed menu; each one deletes its
    // submenu, so the whole tree goes.
    std::vector<UIMenuItem*> items;
    {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        for (int i = 0; i < fItems.CountItems(); i++)
            items.push_back(fItems.ItemAt(i));
        fItems.MakeEmpty();
        items.insert(items.end(), fParked.begin(), fParked.end());
        fParked.clear();
        for (UIMenuItem* item : items)
            item->fOwner.store(nullptr, std::memory_order_release);
    }
    for (UIMenuItem* item : items)
        delete item;
}

void UIPopUp::AddEntry(const char* entry)
{
    if (entry == nullptr) {
        // 0u selects the constructor that takes a message code, where 0 means no message; a plain
        // 0 would be ambiguous with the pointer overloads.
        AddItem(new UIMenuItem(nullptr, 0u));
        return;
    }
    // A lone "-" falls through to the last line, where the constructor makes it a separator.
    // "-Cut" gives a disabled item "Cut". "--" passes "-" on and so gives a separator too, which
    // ignores SetEnabled.
    if (entry[0] == '-' && entry[1] != '\0') {
        UIMenuItem* item = AddItem(new UIMenuItem(entry + 1, 0u));
        if (item != nullptr)
            item->SetEnabled(false);
        return;
    }
    AddItem(new UIMenuItem(entry, 0u));
}

void UIPopUp::AddItems(const TArray<const char*>& items)
{
    for (int i = 0; i < items.CountItems(); i++)
        AddEntry(items[i]);
}

void UIPopUp::AddItems(const TArray<PString>& items)
{
    for (int i = 0; i < items.CountItems(); i++)
        AddEntry(items[i].String());
}

void UIPopUp::AddItems(const char* items)
{
    if (items == nullptr)
        return;
    // Every '|' ends an entry, so a trailing one gives an empty last entry.
    const char* start = items;
    // "A|-|-B|" gives the item "A", a separator, a disabled "B" and an item with an empty title.
    // An empty string gives one item with an empty title.
    for (;;) {
        const char* end = std::strchr(start, '|');
        if (end == nullptr) {
            AddEntry(start);
            return;
        }
        AddEntry(PString(start, int(end - start)).String());
        start = end + 1;
    }
}

UIMenuItem* UIPopUp::AddItem(UIMenuItem* item, int index)
{
    if (item == nullptr)
        return nullptr;
    // An item listed twice would be deleted twice.
    UIPopUp* expected = nullptr;
    // Claims the item in one atomic step, so of two menus adding it at the same time only one
    // succeeds. A refused item is left as it was and is not deleted.
    if (!item->fOwner.compare_exchange_strong(expected, this, std::memory_order_acq_rel))
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (index < 0 || index >= fItems.CountItems())
        fItems.AddItem(item);
    else
        fItems.AddItem(item, index);
    return item;
}

UIMenuItem* UIPopUp::AddSeparatorItem()
{
    return AddItem(new UIMenuItem("-", 0u));
}

UIMenuItem* UIPopUp::AddSubMenu(const char* label, UIPopUp* submenu)
{
    // AddItem does not set the parent, so a submenu attached through an item built by hand has a
    // null Parent().
    if (submenu != nullptr)
        submenu->fParent.store(this, std::memory_order_release);
    return AddItem(new UIMenuItem(label, submenu));
}

// --- removing ------------------------------------------------------------------------

void UIPopUp::RemoveItemLocked(int index)
{
    UIMenuItem* item = fItems.RemoveItem(index);
    if (item == nullptr)
        return;
    // CollectTree raises the count under this same lock, so no showing can begin between this test
    // and the delete. A parked item keeps its owner: its getters still lock this menu, and its
    // destructor can still take it off fParked.
    if (fShowing.load(std::memory_order_acquire) > 0) {
        // Shown right now: the presentation may answer this very item, and
        // Go2 hands it to its caller. It goes at the next Go2.
        fParked.push_back(item);
        return;
    }
    // Clearing the owner first keeps the destructor from calling ForgetItem for an item that is
    // already off the list.
    item->fOwner.store(nullptr, std::memory_order_release);
    delete item;
}

void UIPopUp::RemoveItem(UIMenuItem* item)
{
    if (item == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> guard(fLock);
    // An item of another menu, or one already parked, is not in the list and is left alone.
    const int index = fItems.IndexOf(item);
    if (index >= 0)
        RemoveItemLocked(index);
}

void UIPopUp::RemoveItem(int index)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (index >= 0 && index < fItems.CountItems())
        RemoveItemLocked(index);
}

void UIPopUp::RemoveAllItems()
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    // Each call takes the first item off the list whether it deletes or parks it, so the loop ends
    // even during a showing.
    while (fItems.CountItems() > 0)
        RemoveItemLocked(0);
}

void UIPopUp::ForgetItem(UIMenuItem* item)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    const int index = fItems.IndexOf(item);
    if (index >= 0)
        fItems.RemoveItem(index);
    // A parked item is no longer in fItems, so both lists are searched; an entry left here would
    // be deleted a second time later.
    for (auto it = fParked.begin(); it != fParked.end(); ++it) {
        if (*it == item) {
            fParked.erase(it);
            break;
        }
    }
    // Only the pointer is compared; the item is not read.
    if (fSelection == item)
        fSelection = nullptr;
}

int UIPopUp::CountParkedItems()
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    return int(fParked.size());
}

void UIPopUp::FreeParkedItems()
{
    std::vector<UIMenuItem*> parked;
    std::vector<UIPopUp*> submenus;
    {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        // One showing still counted keeps all parked items, and the submenus are not visited
        // either. The items then wait for a later call or for the menu's destructor.
        if (fShowing.load(std::memory_order_acquire) > 0)
            return;
        // The parked items are taken out under the lock and deleted after it, without an owner, so
        // their destructors do not come back to this menu.
        parked.swap(fParked);
        for (UIMenuItem* item : parked)
            item->fOwner.store(nullptr, std::memory_order_release);
        for (int i = 0; i < fItems.CountItems(); i++)
            if (UIPopUp* sub = fItems.ItemAt(i)->fSubMenu)
                submenus.push_back(sub);
        // Submenus are walked under this lock (parent before child): an
        // item of this menu, and its submenu with it, cannot go meanwhile.
        for (UIPopUp* sub : submenus)
            sub->FreeParkedItems();
    }
    for (UIMenuItem* item : parked)
        delete item;
}

// --- marks ---------------------------------------------------------------------------

void UIPopUp::UnmarkAllItems()
{
    // Clears this level only; marks in submenus stay.
    std::lock_guard<std::recursive_mutex> guard(fLock);
    for (int i = 0; i < fItems.CountItems(); i++) {
        UIMenuItem* item = fItems.ItemAt(i);
        if (!item->fSeparator)
            item->fCheckState = 0;
    }
}

void UIPopUp::SetMarkedImpl(const char* label, bool firstOnly)
{
    // Each level has its own `marked`, so firstOnly counts matches per menu. With items A, B, B
    // and the label "B", SetMarked marks indexes 1 and 2, SetMarkedFirst only index 1. An item
    // with a submenu is unmarked and never marked itself, even when its title matches. A null
    // label clears every mark at every depth.
    std::lock_guard<std::recursive_mutex> guard(fLock);
    bool marked = false;
    for (int i = 0; i < fItems.CountItems(); i++) {
        UIMenuItem* item = fItems.ItemAt(i);
        if (item->fSeparator)
            continue;
        item->fCheckState = 0;
        if (item->fSubMenu != nullptr) {
            item->fSubMenu->SetMarkedImpl(label, firstOnly);
            continue;
        }
        if (label != nullptr && item->fTitle == label && !(firstOnly && marked)) {
            item->fCheckState = 1;
            marked = true;
        }
    }
}

void UIPopUp::SetMarked(const char* label)
{
    SetMarkedImpl(label, false);
}

void UIPopUp::SetMarkedFirst(const char* label)
{
    SetMarkedImpl(label, true);
}

// --- finding -------------------------------------------------------------------------

UIMenuItem* UIPopUp::ItemAt(int index)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    // Null past the end is what stops the loops of the two receiver walks below.
    return index >= 0 && index < fItems.CountItems() ? fItems.ItemAt(index) : nullptr;
}

int UIPopUp::IndexOf(UIMenuItem* item)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    return item != nullptr ? fItems.IndexOf(item) : -1;
}

int UIPopUp::CountItems()
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    return fItems.CountItems();
}

UIMenuItem* UIPopUp::FindItem(const char* label)
{
    if (label == nullptr)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(fLock);
    for (int i = 0; i < fItems.CountItems(); i++) {
        UIMenuItem* item = fItems.ItemAt(i);
        // Separators answer to "-", so looking for "-" gives the first one. Submenus are not
        // searched.
        if ((item->fSeparator ? PString("-") : item->fTitle) == label)
            return item;
    }
    return nullptr;
}

UIMenuItem* UIPopUp::FindItemByWhat(unsigned what)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    for (int i = 0; i < fItems.CountItems(); i++) {
        UIMenuItem* item = fItems.ItemAt(i);
        if (item->fMessage != nullptr && item->fMessage->what == what)
            return item;
    }
    return nullptr;
}

UIMenuItem* UIPopUp::FindMarkedFrom(int start)
{
    // Searches depth first in display order. `start` applies to this level only, and submenus are
    // searched from their first item: with start 2, a submenu at index 1 is skipped with all its
    // marks. An item that opens a submenu is never the answer itself. A negative start counts as
    // 0.
    std::lock_guard<std::recursive_mutex> guard(fLock);
    for (int i = std::max(start, 0); i < fItems.CountItems(); i++) {
        UIMenuItem* item = fItems.ItemAt(i);
        if (item == nullptr)
            continue;
        if (item->fSubMenu != nullptr) {
            if (UIMenuItem* found = item->fSubMenu->FindMarkedFrom(0))
                return found;
            continue;
        }
        if (item->MarkedLocked())
            return item;
    }
    return nullptr;
}

UIMenuItem* UIPopUp::FindMarked()
{
    return FindMarkedFrom(0);
}

UIMenuItem* UIPopUp::FindMarked(int start)
{
    return FindMarkedFrom(start);
}

// --- showing -------------------------------------------------------------------------

void UIPopUp::SetMenuCallback(Callback callback)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    fMenuCallback = std::move(callback);
}

void UIPopUp::CollectTree(std::vector<UIPopUp*>* menus)
{
    // Held while descending, parent before child, so no submenu can be freed between being found
    // and being counted.
    std::lock_guard<std::recursive_mutex> guard(fLock);
    fShowing.fetch_add(1, std::memory_order_acq_rel);
    menus->push_back(this);
    for (int i = 0; i < fItems.CountItems(); i++)
        if (UIPopUp* sub = fItems.ItemAt(i)->fSubMenu)
            sub->CollectTree(menus);
}

UIPopUpShowing::UIPopUpShowing(UIPopUp* menu)
{
    // The menus counted are remembered, since the tree may change while it is shown: the
    // destructor must lower exactly the counts raised here, and a submenu added later was never
    // counted. A null menu counts nothing.
    if (menu != nullptr)
        menu->CollectTree(&fMenus);
}

UIPopUpShowing::~UIPopUpShowing()
{
    // Every menu counted is still alive: while counted, none of its items
    // (and so none of the submenus below it) is freed.
    for (UIPopUp* menu : fMenus)
        menu->fShowing.fetch_sub(1, std::memory_order_acq_rel);
}

std::vector<UIMenuEntry> UIPopUp::Snapshot()
{
    std::vector<UIMenuEntry> entries;
    // Stays held while the submenus are copied, so an item and its submenu cannot go halfway
    // through. Marks and enabled states are read directly from the fields under it.
    std::lock_guard<std::recursive_mutex> guard(fLock);
    entries.reserve(size_t(fItems.CountItems()));
    for (int i = 0; i < fItems.CountItems(); i++) {
        UIMenuItem* item = fItems.ItemAt(i);
        UIMenuEntry entry;
        entry.title = item->fSeparator ? PString("-") : item->fTitle;
        entry.shortcut = item->fShortcut;
        entry.separator = item->fSeparator;
        entry.enabled = !item->fSeparator && item->fEnabled;
        entry.marked = item->MarkedLocked();
        entry.item = item;
        if (item->fSubMenu != nullptr) {
            // A separate flag, because an empty submenu also gives an empty `submenu` list.
            entry.hasSubmenu = true;
            entry.submenu = item->fSubMenu->Snapshot();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void UIPopUp::RecordSelection(UIMenuItem* item)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    fSelection = item;
}

UIMenuItem* UIPopUp::RecordedSelection()
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    return fSelection;
}

void UIWindowMacOSResetReceiversInSubmenus(UIPopUp* menu)
{
    if (menu == nullptr)
        return;
    menu->RecordSelection(nullptr);
    // ItemAt locks for each step alone, so no lock is held between items.
    for (int i = 0; UIMenuItem* item = menu->ItemAt(i); i++)
        if (UIPopUp* sub = item->SubMenu())
            UIWindowMacOSResetReceiversInSubmenus(sub);
}

UIMenuItem* UIWindowMacOSLocateSelectedMenuItemInSubmenus(UIPopUp* menu)
{
    if (menu == nullptr)
        return nullptr;
    // The recorded pointer is only compared with items still listed, never followed, so a
    // selection that has left the list gives null. A pick inside a submenu is recorded in that
    // submenu, which is why each level reads its own.
    UIMenuItem* selected = menu->RecordedSelection();
    for (int i = 0; UIMenuItem* item = menu->ItemAt(i); i++) {
        if (UIPopUp* sub = item->SubMenu()) {
            if (UIMenuItem* found = UIWindowMacOSLocateSelectedMenuItemInSubmenus(sub))
                return found;
        } else if (selected != nullptr && item == selected) {
            return item;
        }
    }
    return nullptr;
}

UIMenuItem* UIPopUp::Go2(PPoint point, UIWindowBase* window, UIElement* element)
{
    // Tested before the last bracket is released, so a refused call leaves the previously answered
    // item valid.
    if (window == nullptr || element == nullptr)
        return nullptr;
    // The last pick's items may go now; then this showing's bracket.
    std::unique_ptr<UIPopUpShowing> previous;
    {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        previous = std::move(fLastShowing);
    }
    // The order matters: the old bracket still counts as a showing, and FreeParkedItems would
    // return at once while it exists. After a pick the count is 1; this brings it to 0, the parked
    // items go, and the new bracket raises it to 1 again.
    previous.reset();
    FreeParkedItems();
    auto showing = std::make_unique<UIPopUpShowing>(this);

    UIMenuItem* picked = window->OpenPopUp(point, this, element);
    // The new bracket ends with this return. Items removed while the menu was open stay parked
    // until the next Go2.
    if (picked == nullptr)
        return nullptr;
    // Copied under the lock and called without it, so the callback may change or rebuild the menu.
    // `showing` is still alive during the call, so `picked` is parked rather than freed if the
    // callback removes it.
    Callback itemCallback;
    {
        auto lock = picked->OwnerLock();
        itemCallback = picked->fCallback;
    }
    if (itemCallback) {
        itemCallback(picked);
        return nullptr;
    }
    Callback menuCallback;
    {
        std::lock_guard<std::recursive_mutex> guard(fLock);
        menuCallback = fMenuCallback;
        // Hands the bracket to the menu, so the item answered outlives this call even if the menu
        // callback or the caller removes it from the menu.
        fLastShowing = std::move(showing);
    }
    // This is the callback of the menu Go2 was called on, also for a pick in one of its submenus,
    // and it runs only for items without a callback of their own.
    if (menuCallback)
        menuCallback(picked);
    return picked;
}
