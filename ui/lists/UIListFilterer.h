#pragma once

#include "ui/elements/UIElement.h"

class UIButton;
class UIList;
class UIString;
class UITextControl;

// UIListFilterer: a search row for an outline list. A search icon, a text
// field whose every change filters the list by the typed text, and a clear
// button that empties the field and shows the whole list again.
//
// Ownership: the three children belong to the row through the element tree;
// the list is observed, never owned, and may be null (typing then does
// nothing). The list must outlive the row or be detached with SetList.
//
// Threads: the field reports changes on the thread that changes the text
// (the main thread for the window's editor); the filtering runs under the
// list window's view-hierarchy lock, and a keystroke that cannot get the lock
// (reserved for another thread, window closed) does not filter.
class UIListFilterer : public UIElement
{
public:
    static constexpr float kFieldWidth = 160.0f;
    static constexpr int kFieldFlags = 227;

    explicit UIListFilterer(UIList* list);
    ~UIListFilterer() override;
    UIListFilterer(const UIListFilterer&) = delete;
    UIListFilterer& operator=(const UIListFilterer&) = delete;

    UIList* List() const { return fList; }
    void SetList(UIList* list) { fList = list; }
    UITextControl* Field() const { return fField; }
    UIButton* ClearButton() const { return fClear; }

    // The field's typing function: filters the list by the field's text.
    // True when the list was filtered.
    bool FilterNow();
    // The clear button's change function.
    void Clear();

private:
    UIList* fList;
    UIString* fIcon = nullptr;
    UITextControl* fField = nullptr;
    UIButton* fClear = nullptr;
};
