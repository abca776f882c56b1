#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/TList.h"
#include "ui/elements/UIElement.h"

#include <atomic>
#include <cstdint>
#include <memory>

class PBufferWindow;
class PMessage;
class UIButton;

// The group kind of the button list: its own layout operations place the
// buttons.
inline constexpr UIGroupKind UI_GROUP_BUTTON_LIST = static_cast<UIGroupKind>(101);

// The handler of the list's button messages ('Butt' from the item buttons,
// 'Insr' from the insert buttons); the cookie is the list. Runs on the
// window's message thread and always answers that it handled the message.
bool uibuttonlist2_message_handler(void* cookie, PMessage* message);
// The item buttons' press hook: a right-button press offers "Remove Chord";
// any other press (and a release) lets the button's message go out.
bool chord_button_state_change_hook(UIButton* button, PPoint point, int buttons, int clicks,
                                    int modifiers);

// UIButtonList2: an editable row of toggle buttons that wraps into further
// rows. Each item is a button labelled with its text and carrying a data
// pointer of the caller's; clicking an item selects it (clicking it again
// deselects it) and posts the selection message with the pointer "dataptr"
// and the string "label". On an editable list a small "+" button stands
// before every item and after the last: choosing one makes the next
// InsertItem calls put their items there. A right click on an item offers
// "Remove Chord".
//
// Selection and insert mode form one state: nothing chosen (selected index
// -1, insert mode off), an item selected (its index, off) or an insert
// position chosen (the position, on).
//
// Ownership: the list owns its item records (labels are copied) and its
// buttons (children); the data pointers and the messages' targets are the
// caller's. Buttons are made by GenerateChildButtons and by adding items,
// and placed by LayoutChildButtons.
//
// Threads: the owner builds and changes the list on the thread that holds
// the window's view lock. The message handler (looper thread) and the press
// hook (input thread, after its menu closed) take the view lock themselves
// before they touch the items or the buttons; the hook shows its menu
// without it.
class UIButtonList2 : public UIElement
{
public:
    static constexpr std::uint32_t kItemMessage = 0x42757474u;   // 'Butt'
    static constexpr std::uint32_t kInsertMessage = 0x496E7372u; // 'Insr'
    static constexpr std::uint32_t kDeleteMessage = 0x44656C21u; // 'Del!'
    static constexpr int kInsertButtonSize = 16;
    static constexpr std::uint32_t kSelectedColor = 0xFF328728u;

    // The messages are copied (null: none). The two unnamed flags are kept
    // for the callers that pass them; the list does not read them.
    UIButtonList2(bool editable, bool flag1, bool flag2, bool perItemState, int width, int height,
                  PMessage* selectionMessage, PMessage* releaseMessage, int spacing);
    ~UIButtonList2() override;
    UIButtonList2(const UIButtonList2&) = delete;
    UIButtonList2& operator=(const UIButtonList2&) = delete;

    // --- items -------------------------------------------------------------
    // Appends an item (not selected) with its buttons. The label is copied
    // (null: empty).
    void AddItem(const char* label, void* data, unsigned int value, bool flag);
    // With an insert position chosen: inserts the item there and moves the
    // position past it, so further items follow. Otherwise, with an item
    // selected: replaces that item and its button's label. Without either
    // it changes nothing but the drawing.
    void InsertItem(const char* label, void* data, unsigned int value, bool flag);
    // Replaces the item at the index and its button's label; nothing out of
    // range.
    void SetItem(int index, const char* label, void* data, unsigned int value, bool flag);
    // Removes the selected item; nothing while an insert position, or
    // nothing, is chosen.
    void DeleteItem();
    int CountItems() const { return fItems.CountItems(); }
    // Null out of range.
    void* ItemAt(int index) const;
    // The list's copy of the label, valid until the item changes; null out
    // of range.
    const char* StringItemAt(int index) const;
    // Nothing selected afterwards; a chosen insert position stays.
    void DeselectAll();
    // Removes every item and makes the buttons anew (the trailing "+" of an
    // editable list).
    void Reset();

    // --- state -------------------------------------------------------------
    int SelectedIndex() const { return fSelectedIndex; }
    bool IsInsertMode() const { return fInsertMode; }
    // The record's own selected flag; false out of range.
    bool IsItemSelected(int index) const;

    // --- buttons -----------------------------------------------------------
    // The size of the item buttons from now on; makes the buttons anew.
    void SetButtonSize(int width, int height);
    // Null out of range.
    UIButton* ItemButtonAt(int index) const;
    // The "+" before the item at the position; CountItems() gives the
    // trailing one. Null out of range and on a list that is not editable.
    UIButton* InsertButtonAt(int position) const;
    // Removes every child and makes all buttons anew along the flow.
    void GenerateChildButtons();
    // Moves the existing buttons along the flow and brings their positions
    // and states up to date.
    void LayoutChildButtons();
    // The height the buttons need at the frame's current width.
    float NeededHeight();

    // --- element operations -------------------------------------------------
    void Render(PBufferWindow* buffer) override;
    void CalculateLayoutBottomToTop() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;

private:
    friend bool uibuttonlist2_message_handler(void* cookie, PMessage* message);
    friend bool chord_button_state_change_hook(UIButton* button, PPoint point, int buttons,
                                               int clicks, int modifiers);

    struct Item;
    enum class FlowMode { kGenerate, kLayout, kMeasure };

    // Walks the items along the rows, making (kGenerate) or moving
    // (kLayout) the buttons, or only measuring. Answers the top of the last
    // row that holds a button.
    float Flow(FlowMode mode);
    UIButton* MakeItemButton(Item* item, int index);
    UIButton* MakeInsertButton(int position);
    // Removes the record and deletes its two buttons.
    void RemoveItemAt(int index);
    // Sets the selected flag of the item at `only` (-1: none) and clears
    // every other.
    void SetSelectedFlags(int only);
    // The item buttons and the insert buttons (the trailing one included)
    // all off, in the buttons only.
    void TurnAllButtonsOff();
    // The handler's three cases.
    void ItemPressed(UIButton* button);
    void ItemReleased();
    void InsertPressed(UIButton* button);
    // The hook's follow-up once its menu closed, for the item of `button`
    // (nothing when it is no longer an item's): `remove` when "Remove Chord"
    // was picked, else the menu was dismissed.
    void ItemMenuClosed(UIButton* button, bool remove);
    // Posts a copy of `message` to the window's looper for the list's
    // context.
    void PostToContext(PMessage* message);

    std::int32_t fButtonWidth;
    std::int32_t fButtonHeight;
    std::int32_t fButtonSpacing;
    std::int32_t fDefaultWidth;
    std::int32_t fDefaultHeight;
    std::int32_t fDefaultSpacing;
    std::int32_t fSelectedIndex = -1;
    std::unique_ptr<PMessage> fSelectionMessage;
    std::unique_ptr<PMessage> fReleaseMessage;
    bool fInsertMode = false;
    bool fEditable;
    bool fPerItemState;
    TObjectList<Item*> fItems;            // owned
    UIButton* fTrailingInsert = nullptr;  // a child, or null
    bool fLayoutDirty = true;
    // The item button whose press went out as a message: its release is
    // reported too. Set and read by the hook on the input thread; cleared
    // when the buttons are made anew.
    std::atomic<UIButton*> fPressedButton{nullptr};
};
