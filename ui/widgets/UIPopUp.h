#pragma once

#include "framework/ApplicationKit/DataItem.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class PMessage;
class UIElement;
class UIPopUp;
class UIPopUpShowing;
class UIWindowBase;

// UIMenuItem: one entry of a UIPopUp. It holds what a presentation shows
// (title, one-character key equivalent, enabled and check states, the
// separator flag) and what a pick carries out (a callback, a message copy or
// a data payload for the caller). An item with a submenu owns it.
//
// Threads: the title and the enabled and check states are guarded by the
// owner menu's lock (see UIPopUp); an item not yet added belongs to its
// creator. The message, payload and callbacks are set by the creator before
// the item is shared (or under the window's view lock, as controls do).
class UIMenuItem
{
public:
    using Callback = std::function<void(UIMenuItem*)>;

    // "-" with no shortcut makes a separator. A null label gives "<NULL>",
    // one that is not valid UTF-8 "<Error>" (both constructors of the
    // message kind; the others never make separators).
    UIMenuItem(const char* label, const PMessage* message, char shortcut = 0, unsigned flags = 4);
    // A new message of that code when `what` is not 0.
    UIMenuItem(const char* label, unsigned what, char shortcut = 0, unsigned flags = 4);
    UIMenuItem(const char* label, Callback callback, bool ignored);
    // Takes ownership of `submenu` (may be null).
    UIMenuItem(const char* label, UIPopUp* submenu);
    UIMenuItem(const char* label, const DataItem& data);
    // Takes the item out of its owner's list first, then frees its message,
    // submenu, payload and callback.
    ~UIMenuItem();
    UIMenuItem(const UIMenuItem&) = delete;
    UIMenuItem& operator=(const UIMenuItem&) = delete;

    PMessage* Message() const { return fMessage.get(); }
    // A copy of `message`; null clears it.
    void SetMessage(const PMessage* message);
    const DataItem& Data() const { return fData; }
    void SetData(const DataItem& data);

    // Separators answer false and ignore the setters.
    bool IsEnabled() const;
    void SetEnabled(bool enabled);
    bool IsMarked() const;
    void SetMarked(bool marked);
    // "-" for a separator.
    PString Label() const;
    void SetLabel(const char* label);

    UIPopUp* SubMenu() const { return fSubMenu; }
    UIPopUp* Owner() const { return fOwner.load(std::memory_order_acquire); }
    bool IsSeparator() const { return fSeparator; }
    char Shortcut() const { return fShortcut; }
    unsigned Flags() const { return fFlags; }
    bool IsIgnoredByField() const { return fIgnoredByField; }
    const Callback& ItemCallback() const { return fCallback; }
    // Items have no frame of their own.
    PRect Frame() const { return PRect(0, 0, 0, 0); }

    // The title a label gives: "<NULL>", "<Error>" or the label itself.
    static PString TitleForLabel(const char* label);

private:
    friend class UIPopUp;

    // The owner's lock, or none for an item without owner.
    std::unique_lock<std::recursive_mutex> OwnerLock() const;
    // The state as a presentation sees it; under the owner's lock.
    bool MarkedLocked() const { return !fSeparator && fCheckState != 0; }

    PString fTitle;
    bool fSeparator = false;
    char fShortcut = 0;
    bool fEnabled = true;
    int fCheckState = 0; // 0 off, 1 on
    unsigned fFlags = 4;
    UIPopUp* fSubMenu = nullptr;           // owned
    std::atomic<UIPopUp*> fOwner{nullptr}; // not owned
    Callback fCallback;
    bool fIgnoredByField = false;
    std::unique_ptr<PMessage> fMessage;
    DataItem fData;
};

// One entry of a menu as a presentation shows it: a copy taken when the menu
// opens, so that the presentation never reads the live model while other
// threads change it. `item` maps a pick back; it stays valid until the end
// of the Go2 that took the copy (removed items are parked, not deleted).
struct UIMenuEntry {
    PString title;
    char shortcut = 0;
    bool separator = false;
    bool enabled = true;
    bool marked = false;
    std::vector<UIMenuEntry> submenu; // entries of the submenu
    bool hasSubmenu = false;
    UIMenuItem* item = nullptr;
};

// UIPopUp: the toolkit's menu, an ordered list of items any of which may
// open a submenu. Go2 shows it at a window point through the window's
// OpenPopUp and answers the pick.
//
// Threads: any. Each menu has a lock of its own (fLock, recursive) that
// guards its item list, its items' fields, its recorded selection and its
// parked items. Lock order: a menu before its submenus; no lock is taken
// upwards. No lock is held while a presentation runs or a callback is
// called. Go2 blocks its caller (normally the window's input thread) until
// the menu closes, and must not be called on the main thread.
//
// While a Go2 is open, the items it showed are never freed: a removal
// (RemoveItem, RemoveAllItems, also from another thread such as a data
// item's notification) parks the item instead. After a Go2 that answered an
// item this goes on until the next Go2 of the menu, so the item answered
// stays valid for its caller even when the menu is rebuilt meanwhile (by the
// pick's own handling, typically). Parked items go at the next Go2 or with
// the menu.
class UIPopUp
{
public:
    using Callback = std::function<void(UIMenuItem*)>;

    UIPopUp();
    explicit UIPopUp(const TArray<const char*>& items);
    explicit UIPopUp(const TArray<PString>& items);
    ~UIPopUp();
    UIPopUp(const UIPopUp&) = delete;
    UIPopUp& operator=(const UIPopUp&) = delete;

    // Entries: "-" a separator, "-text" a disabled item "text", anything
    // else an item. The string form splits at every '|'.
    void AddItems(const TArray<const char*>& items);
    void AddItems(const TArray<PString>& items);
    void AddItems(const char* items);
    // Takes ownership of `item`; answers it, or null for a null item or one
    // that already has an owner. index < 0 or past the end appends.
    UIMenuItem* AddItem(UIMenuItem* item, int index = -1);
    UIMenuItem* AddSeparatorItem();
    // Takes ownership of `submenu`.
    UIMenuItem* AddSubMenu(const char* label, UIPopUp* submenu);
    // Remove and delete (or park, while a Go2 is open).
    void RemoveItem(UIMenuItem* item);
    void RemoveItem(int index);
    void RemoveAllItems();

    void UnmarkAllItems();
    // Marks every item with that label at every depth and unmarks the rest.
    void SetMarked(const char* label);
    // The same, marking at most the first match of each menu level.
    void SetMarkedFirst(const char* label);

    UIMenuItem* ItemAt(int index);
    int IndexOf(UIMenuItem* item);
    int CountItems();
    UIPopUp* Parent() const { return fParent.load(std::memory_order_acquire); }

    UIMenuItem* FindItem(const char* label);
    UIMenuItem* FindItemByWhat(unsigned what);
    UIMenuItem* FindMarked();
    UIMenuItem* FindMarked(int start);

    // Shows the menu at `point` (window pixels) and answers the pick: null
    // when dismissed, for a null window or element, and when the picked
    // item's own callback handled it.
    UIMenuItem* Go2(PPoint point, UIWindowBase* window, UIElement* element);

    void SetMenuCallback(Callback callback);

    // --- for the window's presentation (OpenPopUp) ----------------------------
    // The entries of the menu and its submenus, copied under their locks.
    std::vector<UIMenuEntry> Snapshot();
    // The recorded selection of this menu (the item picked in it directly);
    // OpenPopUp resets it and records the pick.
    void RecordSelection(UIMenuItem* item);
    UIMenuItem* RecordedSelection();
    // Parked items; 0 when none. For tests.
    int CountParkedItems();

private:
    friend class UIMenuItem;
    friend class UIPopUpShowing;
    void AddEntry(const char* entry);
    // Under fLock: takes the item off the list and deletes or parks it.
    void RemoveItemLocked(int index);
    // Called by a dying item that is still listed.
    void ForgetItem(UIMenuItem* item);
    void SetMarkedImpl(const char* label, bool firstOnly);
    UIMenuItem* FindMarkedFrom(int start);
    // Go2's bracket: every menu of the tree counts one more showing, and
    // the ones it counted are given back at the end.
    void CollectTree(std::vector<UIPopUp*>* menus);
    void FreeParkedItems();

    std::recursive_mutex fLock;
    TList<UIMenuItem*> fItems;        // owned, in display order
    std::vector<UIMenuItem*> fParked; // owned; removed while shown
    std::atomic<int> fShowing{0};
    std::atomic<UIPopUp*> fParent{nullptr};
    UIMenuItem* fSelection = nullptr; // not owned; the receiver's pick
    Callback fMenuCallback;
    // The bracket of the last Go2 that answered an item; released by the
    // next Go2.
    std::unique_ptr<UIPopUpShowing> fLastShowing;
};

// A showing of a menu: while one exists, no item of the menu or of its
// submenus (as they were when it began) is freed; removals park them.
class UIPopUpShowing
{
public:
    explicit UIPopUpShowing(UIPopUp* menu);
    ~UIPopUpShowing();
    UIPopUpShowing(const UIPopUpShowing&) = delete;
    UIPopUpShowing& operator=(const UIPopUpShowing&) = delete;

private:
    std::vector<UIPopUp*> fMenus;
};

// The receivers' walks of OpenPopUp (the names are the toolkit's, from the
// back end that first had them): every recorded selection of the menu and
// its submenus cleared; and the picked item found by walking the items in
// order, submenus recursively. Null for a null menu.
void UIWindowMacOSResetReceiversInSubmenus(UIPopUp* menu);
UIMenuItem* UIWindowMacOSLocateSelectedMenuItemInSubmenus(UIPopUp* menu);
