#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "ui/elements/UIElement.h"

#include <atomic>
#include <cstdint>

class Dictionary;
class PBufferWindow;
class UIList;
class UIListItem;
class UIWindowBase;

// The row whose press is being handled, or null: set by the row's press
// handler, cleared when it ends and by the destructor of the row it names,
// so a handler that called out can tell that its row is gone. One for the
// process; presses are handled one at a time per window.
extern std::atomic<UIListItem*> UIListItem_in_mousedown;

// UIListItem: one row of the outline list UIList. Keeps the row's place in
// the outline (list, parent row, level, number of children, all maintained
// by the list), its state flags, and what its owner attaches to it (a user
// pointer, a path, a Dictionary of named values, a kind, a search text). A
// row either wraps an element, which the list places in the row's place, or
// draws itself (UIStringItem and the row classes of the editor).
//
// Owned by its list once added (see UIList); owns its child element, its
// dictionary and, when told so, its user path; never the user pointer.
// Threads: those of the list's window, under its view-hierarchy lock.
class UIListItem : public UIElement
{
public:
    // Drag flags: the mode in bits 0-1 and the placement bit.
    static constexpr std::uint8_t kDragModeMask = 0x3;
    static constexpr std::uint8_t kDragModeNone = 1;
    static constexpr std::uint8_t kDragModeWithParent = 2;
    static constexpr std::uint8_t kDragPlaceAtSameKind = 4;
    // Selection flags of a row that is never selected or deselected.
    static constexpr signed char kNeverSelect = -1;

    // Self-drawn rows pass null for both; the list sets the list pointer
    // when the row is added.
    UIListItem(UIList* list, UIElement* element);
    ~UIListItem() override;
    UIListItem(const UIListItem&) = delete;
    UIListItem& operator=(const UIListItem&) = delete;

    UIElement* Element() const { return fElement; }
    UIListItem* ParentItem() const { return fParentItem; }
    UIList* List() const { return fList; }
    int Kind() const { return fKind; }
    bool IsSelected() const { return fSelected; }
    signed char SelectionFlags() const { return fSelectionFlags; }
    void SetSelectionFlags(signed char flags) { fSelectionFlags = flags; }
    // Hides the element's own enabled flag: a row's enabled state is its own.
    bool IsEnabled() const { return fItemEnabled; }
    bool IsExpanded() const { return fExpanded; }
    // Redraws nothing and leaves the rows' visibility to the list
    // (UIList::ExpandItem does both).
    void SetExpanded(bool expanded) { fExpanded = expanded; }
    int OutlineLevel() const { return fOutlineLevel; }
    int CountChildItems() const { return fChildCount; }
    bool IsVisible() const { return fVisible; }
    void SetVisible(bool visible) { fVisible = visible; }
    bool IsShown() const { return fShown; }
    bool IsAlternate() const { return fAlternate; }
    std::uint8_t DragFlags() const { return fDragFlags; }
    void SetDragFlags(std::uint8_t flags) { fDragFlags = flags; }
    const void* ItemUserData() const { return fItemUserData; }
    UIListItem* SetItemUserData(const void* data);
    const char* UserPath() const { return fUserPath; }
    // With `owned` the row frees the path (std::free) when it is replaced or
    // the row goes.
    void SetUserPath(char* path, bool owned);
    bool IsSelectable() const { return fSelectable; }
    void MakeSelectable(bool selectable) { fSelectable = selectable; }
    bool IsExpandable() const { return fExpandable; }
    void MakeExpandable(bool expandable) { fExpandable = expandable; }
    bool IsPreventDeletion() const { return fPreventDeletion; }
    void MakePreventDeletion(bool prevent) { fPreventDeletion = prevent; }
    const PString& SearchText() const { return fSearchText; }
    void GetTrianglePosition(PRect* rect) const;
    void SetTriangleXOffset(float x);
    UIElement* ChildElement() const { return fChildElement; }
    PPoint ChildElementPosition() const { return fChildElementPosition; }

    void Select();
    void Deselect();
    void SetEnabled(bool enabled);
    // Whether the row's frame meets its list's frame with a positive area;
    // the intersection (invalid when they do not) through `overlap`.
    bool IsItemVisibleInList(PRect* overlap) const;
    // True when the search text does not contain `filter`, ignoring case.
    bool IsFilteredOut(const char* filter) const;
    // Created empty on the first call; owned by the row.
    Dictionary& GetDictionary();
    // Takes ownership of `element`, shown at `position` relative to the
    // row's indented left edge and its top. Returns what AddElement returns.
    UIElement* AddChildElement(UIElement* element, PPoint position);

    // A press: the expand triangle, selection with the modifier keys,
    // invoking on a double click, the other buttons' click and the start of
    // a drag ('UIli') of this row or of the list's selected rows. Runs on
    // the window's input thread and may block there for the whole drag.
    // Calls out (hooks, the drag) only through its list; after each call it
    // stops unless UIListItem_in_mousedown still names this row.
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    // Wheel and trackpad go to the list.
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int modifiers) override;

    // Blends `image` into `rect` of `target`; the bool has no effect.
    static void RenderTriangle(PBufferWindow* target, PBufferWindow* image, PRect rect,
                               bool unused);

    // The row kinds' own operations.
    // The expand triangle and the insertion line for the row rectangle.
    virtual void RenderTriangle(PBufferWindow* buffer, PRect rowRect);
    // A kind's own drag image; the base supplies none.
    virtual void PrepareDragBitmap(PBufferWindow* image, bool* release, PPoint* grabOffset,
                                   PPoint point);
    // The drop-target hatching when the row is its list's drop target.
    virtual void RenderDropTarget(PBufferWindow* buffer);

    // A category the owner assigns; selection rules and drop placement
    // compare kinds.
    std::int32_t fKind = 0;

protected:
    // Invalidates where the row meets its list's frame, or the whole row
    // without a list.
    void RedrawRow();
    // The row rectangle: the list frame's left and right, the row frame's
    // top and bottom (the row's own frame without a list).
    PRect RowRectangle() const;
    // Left offset plus level times indent; 0 without a list.
    float IndentX() const;

    // The drag part of a press (UIListItemPress.cpp).
    enum class DragOutcome {
        kDragged, // the row and its list are still in the window
        kVetoed,  // the vetoing drag function refused: no notification
        kRowGone, // the row, its list or the press went meanwhile
    };
    DragOutcome RunDrag(UIList* list, UIWindowBase* window, PPoint point);
    // White, with the row drawn on it when the view lock can be had.
    void MakeDefaultDragImage(UIList* list, UIWindowBase* window, PBufferWindow& image,
                              bool& release);

    UIElement* fChildElement = nullptr; // owned as a child
    PPoint fChildElementPosition;
    UIElement* fElement = nullptr; // owned by the list
    UIListItem* fParentItem = nullptr;
    UIList* fList = nullptr;
    std::int16_t fOutlineLevel = 0;
    std::int16_t fChildCount = 0;
    bool fSelected = false;
    bool fItemEnabled = true;
    bool fExpanded = true;
    bool fVisible = true;
    bool fShown = false;
    bool fPreventDeletion = false;
    bool fSelectable = true;
    std::uint8_t fDragFlags = 0;
    signed char fSelectionFlags = 0;
    bool fExpandable = false;
    bool fAlternate = false;
    bool fOwnsUserPath = false;
    PString fSearchText;
    Dictionary* fDictionary = nullptr; // owned
    const void* fItemUserData = nullptr;
    char* fUserPath = nullptr; // owned when fOwnsUserPath
    PRect fTriangleRect;

    friend class UIList;
};
