#pragma once

#include "framework/ApplicationKit/Publisher.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"
#include "ui/elements/UIElement.h"
#include "ui/lists/SmoothScroll.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class PBufferWindow;
class PFont;
class PList;
class PMessage;
class TimerThread;
class UIListItem;
class UIWindowBase;

// UIList: the toolkit's outline list. All rows live in one flat sequence in
// display order; the outline is only each row's level, parent and number of
// children, which the list keeps up to date. Rows collapse with their
// ancestors and filter by a text or a predicate; the list stacks the visible
// rows with a spacing (RecalculateList) and publishes their total height as
// its content rectangle, so a scroll group around it scrolls it.
//
// Reports row events to the plain hook (code, row index) and, as a
// Publisher, to subscribers (event bit, value); the codes and bits are the
// kHook* and kEvent* constants.
//
// Ownership: the list owns every row. A self-drawn row is the list's child
// element; for a row wrapping an element, the element is the child and the
// row object is owned beside it. Removing a row deletes it and its element.
// Hooks and the open layer belong to the caller.
//
// Threads: those of its window. RecalculateList takes the window's
// view-hierarchy lock itself (recursive); every other operation expects the
// caller to hold it. InvokeItem is serialised by fInvokeLock.
class UIList : public UIElement, public Publisher
{
public:
    using HookFunction = void (*)(UIList* list, int code, int index);
    using DragBitmapHookFunction = void (*)(UIList* list, UIListItem* row, PBufferWindow* image,
                                            bool* release, PPoint* grabOffset, PPoint point);
    using PrepareDragMessageHookFunction = void (*)(UIList* list, UIListItem* row,
                                                    PMessage* message);
    using ItemDroppedHookFunction = void (*)(UIList* list, PPoint point, PList* rows,
                                             PMessage* message);
    using ItemMovedHookFunction = bool (*)(UIList* list, UIListItem* row, int target);
    using OpenLayerHookFunction = layer_id (*)(UIList* list, UIListItem* row);
    using CloseLayerHookFunction = void (*)(UIList* list, layer_id layer);

    // List flags.
    static constexpr int kSingleSelection = 0x1;
    static constexpr int kDeselectOnBackgroundPress = 0x2;
    static constexpr int kDraggableRows = 0x4;
    static constexpr int kAcceptsDrops = 0x8;
    static constexpr int kDragSelectedRows = 0x20;
    static constexpr int kAcceptsFileDrops = 0x40;
    static constexpr int kReportDeselections = 0x80;
    static constexpr int kSelectOnOtherButton = 0x200;
    static constexpr int kRightDoubleClickIsClick = 0x400;
    static constexpr int kDropOntoParents = 0x800;
    static constexpr int kReportShownRows = 0x1000;
    static constexpr int kFlat = 0x2000;
    static constexpr int kWidthOfFirstChild = 0x4000;
    static constexpr int kHeightOfFirstChild = 0x8000;
    static constexpr int kStripedRows = 0x10000;
    static constexpr int kDropOntoKindBit0 = 0x20000;
    static constexpr int kAutoScrollDrags = 0x40000;
    static constexpr int kSmoothWheel = 0x80000;
    static constexpr int kRubberBand = 0x100000;

    // Hook codes.
    static constexpr int kHookInvoked = 1;
    static constexpr int kHookSelected = 2;
    static constexpr int kHookDeselected = 3;
    static constexpr int kHookOtherButton = 4;
    static constexpr int kHookPressedAgain = 5;
    static constexpr int kHookExpanded = 6;
    static constexpr int kHookBackground = 7;
    static constexpr int kHookOther = 8;

    // Published event bits.
    static constexpr std::uint32_t kEventInvoked = 1;
    static constexpr std::uint32_t kEventSelected = 2;
    static constexpr std::uint32_t kEventDeselected = 4;
    static constexpr std::uint32_t kEventOtherButton = 8;
    static constexpr std::uint32_t kEventPressedAgain = 16;
    static constexpr std::uint32_t kEventExpanded = 32;
    static constexpr std::uint32_t kEventCollapsed = 64;
    static constexpr std::uint32_t kEventBackgroundLeft = 128;
    static constexpr std::uint32_t kEventBackgroundOther = 256;

    // Codes of the messages a list takes as drops: rows dragged from a list
    // and files dropped from the system.
    static constexpr std::uint32_t kRowsMessageCode = 0x55496C69;  // 'UIli'
    static constexpr std::uint32_t kFilesMessageCode = 0x5F445250; // '_DRP'

    // The list group kind the constructors set.
    static constexpr UIGroupKind kGroupKind = static_cast<UIGroupKind>(5);

    UIList(int listFlags, HookFunction hook);
    explicit UIList(int listFlags);
    ~UIList() override;
    UIList(const UIList&) = delete;
    UIList& operator=(const UIList&) = delete;

    // --- settings and hooks ---------------------------------------------------
    void SetHookFunction(HookFunction hook) { fHook = hook; }
    void GetHookFunction(HookFunction* hook) const;
    void SetListFlags(int flags) { fListFlags = flags; }
    int ListFlags() const { return fListFlags; }
    // A negative value keeps that setting.
    void SetOffsets(float leftOffset, float indentPerLevel, float rowSpacing);
    void GetOffsets(float* leftOffset, float* indentPerLevel, float* rowSpacing) const;
    void EnableUpdates(bool enabled);
    bool UpdatesEnabled() const { return fUpdatesEnabled; }
    // The expand triangles at a size, for owners that draw them outside a
    // list. Owned by the icon cache.
    static void GetStandardExpandTriangle(PBufferWindow*& expanded, PBufferWindow*& collapsed,
                                          int size);
    PBufferWindow* CollapsedTriangle() const { return fCollapsedTriangle; }
    PBufferWindow* ExpandedTriangle() const { return fExpandedTriangle; }
    void SetDragBitmapHookFunction(DragBitmapHookFunction hook) { fDragBitmapHook = hook; }
    void GetDragBitmapHookFunction(DragBitmapHookFunction* hook) const;
    void SetPrepareDragMessageHookFunction(PrepareDragMessageHookFunction hook)
    {
        fPrepareDragMessageHook = hook;
    }
    void GetPrepareDragMessageHookFunction(PrepareDragMessageHookFunction* hook) const;
    void SetItemDroppedHookFunction(ItemDroppedHookFunction hook) { fItemDroppedHook = hook; }
    void GetItemDroppedHookFunction(ItemDroppedHookFunction* hook) const;
    void SetItemMovedHookFunction(ItemMovedHookFunction hook) { fItemMovedHook = hook; }
    void GetItemMovedHookFunction(ItemMovedHookFunction* hook) const;
    void SetLayerHookFunctions(OpenLayerHookFunction open, CloseLayerHookFunction close);
    CloseLayerHookFunction CloseLayerHook() const { return fCloseLayerHook; }
    std::uint32_t BackgroundColor() const { return fBackgroundColor; }
    // The colour of the line where dropped rows would land: light on a dark
    // list background, black on a light one.
    static std::uint32_t InsertionLineColour(std::uint32_t background);

    // --- rows -------------------------------------------------------------------
    // Takes ownership of `row`. With `outOfTree` the row (or its element)
    // does not become the list's child: the caller keeps it in the tree
    // elsewhere. Returns the row (null for a null row).
    UIListItem* AddItem(UIListItem* row, int index = -1, UIListItem* parent = nullptr,
                        bool outOfTree = false);
    // Wraps `element` (taking ownership) in a new row.
    UIListItem* AddItem(UIElement* element, int index = -1, UIListItem* parent = nullptr);
    // A text row (UIStringItem) of the text; null font: the system font.
    UIListItem* AddItem(const char* text, int index = -1, UIListItem* parent = nullptr,
                        PFont* font = nullptr);
    void RemoveItem(UIListItem* row, bool withChildren);
    void RemoveItem(UIElement* element);
    void MakeEmpty();
    void MakeEmptyAndSetSize(unsigned int size, bool empty);
    // Hands every row to `into` (which then owns them) and empties the list.
    void MoveAllItemsIntoList(TList<UIListItem*>& into, bool detach);
    // Takes over every row of `other`, emptying this list first.
    void TakeOverItems(UIList* other);
    // 0, or -1 (nothing moved) when the target lies inside the moved block
    // or the row is not in the list.
    int MoveItem(UIListItem* row, int index, bool withChildren);
    void SortItems(int (*compare)(const void*, const void*));

    // --- queries ----------------------------------------------------------------
    int CountItems() const { return fRows.CountItems(); }
    UIListItem* ItemAt(int index) const { return fRows.ItemAt(index); }
    UIListItem* VisibleItemAt(int visibleIndex) const;
    int ConvertVisibleIndexToListIndex(int visibleIndex) const;
    int IndexOf(UIListItem* row) const { return row == nullptr ? -1 : fRows.IndexOf(row); }
    int IndexOf(UIListItem* row, UIListItem* parent) const;
    int IndexOfUserData(const void* data) const;
    UIListItem* FirstChild(UIListItem* row) const;
    PRect GetItemExtents() const;
    // False for an index outside the list.
    bool IsItemVisible(int index) const;
    int IndexForY(float y) const;
    int LocateTopItemIndex() const;
    int LocateBottomItemIndex() const;
    int LocateCenterItem(float* fraction) const;
    int LocatePreviousNextIndexForSameOutlineLevel(int index, int direction) const;
    int InsertIndex() const { return fInsertionIndex; }
    bool InsertToBottom() const { return fInsertBelow; }
    int DropTargetIndex() const { return fDropTargetIndex; }

    // --- visibility, filtering, expanding -----------------------------------
    bool CheckAndSetItemVisibity(UIListItem* row);
    void UpdateVisibleAttributes(UIListItem* unused = nullptr);
    void FilteringChanged(const char* filter);
    void FilteringChangedLambda(std::function<bool(UIListItem*)> hides);
    const char* FilterText() const { return fFilterText.String(); }
    void ExpandItem(UIListItem* row, bool expand);
    void Expand(int index);
    void Collapse(int index);
    void ExpandAll();
    void CollapseAll();
    void ExpandAllUnder(UIListItem* row, bool recursive, int depth);
    void CollapseAllUnder(UIListItem* row, bool recursive, int depth);
    void ExpandChildren(UIListItem* row);

    // --- layout and scrolling -----------------------------------------------
    void RecalculateList(bool force);
    // Mode 2 brings the row's bottom to the list's bottom, 0 its top to the
    // list's middle, any other its top to the list's top.
    void ScrollToItem(UIListItem* row, signed char mode);
    void ScrollToTopItem(UIListItem* row);

    // --- element operations -------------------------------------------------
    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void FontSizeChanged() override;
    void Render(PBufferWindow* buffer) override;
    void CalculateLayoutBottomToTop() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void EventOccured(int code) override;
    void SetDataPosition(PPoint position, bool clamp) override;

    // --- drag and drop (UIListDrop.cpp) ----------------------------------------
    // Hover handling of a drag: the hovered row and its auto-expansion, the
    // drop-target row (kDropOntoParents, kDropOntoKindBit0) or the insertion
    // line (kAcceptsDrops).
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    // Rows dropped on their own list move to the insertion position; rows of
    // another list and files go to the item-dropped hook.
    void MessageDropped(PPoint point, PMessage* message) override;
    // The parent value that makes IndexOf(PPoint, ...) consider every row.
    static UIListItem* AnyParent() { return reinterpret_cast<UIListItem*>(std::intptr_t(-1)); }
    // The row at `point` among the children of `parent` (AnyParent: among
    // all visible rows); -1 when none.
    int IndexOf(PPoint point, UIListItem* parent) const;
    // Sets the insertion position for a drop at `point`.
    void FillInsertIndexOSX(PPoint point);
    // Moves the rows (with their deeper followers when `withChildren`) to
    // before the row at `target` (-1: the end), asking the item-moved hook
    // for each. Rows that are not in this list are skipped.
    void MoveItems(PList* rows, int target, bool withChildren);
    // Expands (or collapses) a row held under a hovering drag for `delay`
    // microseconds.
    void OnMouseOverAutoExpand(long long delayMicros);
    bool AutoExpandEnabled() const { return fAutoExpandEnabled; }
    std::int64_t AutoExpandDelay() const { return fAutoExpandDelayMicros; }
    UIListItem* HoveredRow() const { return fHoveredRow; }
    int LastInsertIndex() const { return fLastInsertionIndex; }

    // --- mouse, wheel and auto-scroll (UIListMouse.cpp) ------------------------
    // A press on the background: deselecting, closing the row layer and
    // reporting it, or a rubber band (kRubberBand) tracked until release.
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    // The rubber band, above the rows.
    void PostRender(PBufferWindow* buffer) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int modifiers) override;
    // Auto-scroll while a drag is near the top or bottom edge.
    void GlobalMouseMoved(PPoint point, PMessage* message) override;
    // One smooth-scroll step; true while the motion goes on. Runs on the
    // window's animation thread.
    bool DoAnimation();
    bool RubberBandActive() const { return fRubberBandActive; }
    // Normalised: left <= right, top <= bottom.
    PRect RubberBandRect() const;
    const SmoothScrollState& SmoothScroll() const { return fSmoothScroll; }

    // --- selection and invoking ---------------------------------------------
    // The selection lives in the rows (UIListItem::Select and Deselect obey
    // the row's selectable flag and its selection flags -1). Index-based
    // operations ignore indices outside the list; the range operations clamp
    // both ends into the list and do nothing on an empty one. Hooks may
    // change the list: every loop reads the rows anew after calling out.

    // Selects the row; with `notify` publishes kEventSelected, otherwise
    // records it as the pending notification. No hook call.
    void Select(int index, bool notify);
    void SelectRange(int first, int last, bool notify);
    // Always publishes kEventDeselected with the index; no hook call.
    void Deselect(int index);
    void DeselectRange(int first, int last, bool notify);
    // Hook code 2 for each row not yet selected, then kEventSelected, -1.
    void SelectAll();
    // Deselects every selected row but the one at `keepIndex`, with hook
    // code 3 for each; kEventDeselected, -1 when any was selected.
    void DeselectAll(int keepIndex);
    void DeselectAllWithoutHookCallback();
    // Index of the n-th selected row in list order (0-based); -1.
    int CurrentSelection(int n) const;
    int CountSelectedItems() const;
    UIListItem* SelectedItemAt(int n) const;
    // The selected rows in list order.
    TList<UIListItem*> GetSelectedItems() const;

    // Selects or deselects one row under its selection flags (the policy
    // deciding which other rows lose their selection): `extend` adds to the
    // selection (control held), `notify` reports at once instead of leaving
    // a pending notification, `openLayer` asks the open-layer hook for a
    // layer beside the row, `keepOthers` keeps a multiple selection when an
    // already selected row is pressed again.
    void SelectItem(UIListItem* row, bool extend, bool notify, bool openLayer, bool keepOthers);
    // Extends the selection from the nearest selected row to `row`,
    // visible rows only.
    void SelectItemRange(UIListItem* row, bool notify);
    // Hook code 1 and kEventInvoked for the row (-1 when it is not in the
    // list). Invocations from different threads never overlap; a hook may
    // invoke the same list again from inside.
    void InvokeItem(UIListItem* row);
    // Delivers the pending notification (hook and event), again on every
    // call, until a selection without notify replaces it. Nothing while
    // none is pending.
    void DeferredHookCall();
    // The pending hook code (-1: none) and its index.
    int PendingHookCode() const { return fPendingHookCode; }
    int PendingIndex() const { return fPendingIndex; }
    // The layer opened for the selected row; 0 none.
    layer_id OpenLayer() const { return fOpenLayer; }
    // The press record a row's press handler leaves in its list.
    void RecordPress(PPoint point, int buttons);
    int LastPressButtons() const { return fLastPressButtons; }
    PPoint LastPressPoint() const { return fLastPressPoint; }

    // Told the negated horizontal scroll position whenever it changes.
    std::function<void(float)> horizontalOffsetFunction;
    // Told once per row when it first lies inside the list's frame (list
    // flag kReportShownRows).
    std::function<void(UIList*, int)> itemShownFunction;
    // Drag and drop.
    std::function<void(UIList*, PMessage*, UIListItem*)> itemDropFunction;
    std::function<void(UIList*, TList<UIListItem*>&, PMessage&, PBufferWindow&, bool*, PPoint*,
                       PPoint)>
        dragFunction;
    std::function<bool(UIList*, TList<UIListItem*>&, PMessage&, PBufferWindow&, PBufferWindow**,
                       PBufferWindow**, bool*, PPoint*, PPoint)>
        vetoingDragFunction;
    std::function<void(PList*, int)> itemsMovedFunction;

protected:
    // Calls the hook when set.
    void CallHook(int code, int index);
    // The close-layer hook for the open layer, then no layer.
    void CloseLayer();
    // Reports the row as selected: hook and event with `notify`, else the
    // pending notification.
    // Selects or deselects the rows from a to b (clamped into the list,
    // both included) without hook calls or events; with `shownOnly` rows
    // hidden by a collapsed branch or the filter keep their state.
    void SetRowsSelected(int a, int b, bool select, bool shownOnly);
    void ReportSelection(int code, std::uint32_t event, int index, bool notify);
    // Asks the open-layer hook for a layer beside the row and records the
    // row and the positions the Render check compares with.
    void OpenLayerFor(UIListItem* row);
    // Deselects the selected rows (but `row`) that `policy` names, with hook
    // code 3 before each when `report`; true when any was selected.
    bool DeselectForPolicy(UIListItem* row, int policy, bool extend, bool report);
    // The opacity (0 to 1) of the window layer whose root holds the list;
    // -1 when the list is not shown in one (or the lock is not to be had).
    float PanelOpacity();
    // The row-layer check of Render: closes the layer when the panel the
    // list is shown in fades, scrolls or moves the layer row.
    void CheckRowLayer();
    // The row's press handler reports through the list's hook.
    friend class UIListItem;
    // Places a row's element (wrapped) or the row at y; returns the row's
    // height. `full` also resizes, lays out and sets the hidden counter.
    float PlaceRow(UIListItem* row, float y, float left, bool full);
    // Asks a row (or its element) for its preferred size and resizes it.
    void SizeRow(UIListItem* row);
    // The element that stands for the row in the tree.
    static UIElement* TreeElement(UIListItem* row);
    // The frame layout reads: the wrapped element's, else the row's.
    static PRect RowFrame(const UIListItem* row);
    void DecideAllVisibility();
    // Deletes a row and what it owns, leaving the rows list alone.
    void DeleteRow(UIListItem* row);
    int FindInsertPosition(UIListItem* parent, int index) const;

    // Fields in declaration order.
    int fListFlags = 0;
    bool fUpdatesEnabled = true;
    HookFunction fHook = nullptr;
    TList<UIListItem*> fRows;
    std::uint32_t fBackgroundColor = 0;
    PString fFilterText;
    std::function<bool(UIListItem*)> fFilterFunction;
    float fNaturalWidth = 1;
    float fNaturalHeight = 1;
    float fLeftOffset = 0;
    float fIndentPerLevel = 0;
    float fRowSpacing = 2;
    int fInsertionIndex = -1;
    int fLastInsertionIndex = -1;
    bool fInsertBelow = false;
    DragBitmapHookFunction fDragBitmapHook = nullptr;
    PrepareDragMessageHookFunction fPrepareDragMessageHook = nullptr;
    ItemDroppedHookFunction fItemDroppedHook = nullptr;
    ItemMovedHookFunction fItemMovedHook = nullptr;
    int fPendingHookCode = -1; // nothing pending
    int fPendingIndex = 0;
    OpenLayerHookFunction fOpenLayerHook = nullptr;
    CloseLayerHookFunction fCloseLayerHook = nullptr;
    layer_id fOpenLayer = 0;
    PPoint fLayerContentPosition;
    UIListItem* fLayerRow = nullptr;
    PPoint fLayerRowPosition;
    int fLastPressButtons = 0;
    PPoint fLastPressPoint;
    float fLastHorizontalOffset = 0;
    int fDropTargetIndex = -1;
    // Recursive, so that a hook may invoke the same list from inside.
    std::recursive_mutex fInvokeLock;
    UIWindowBase* fGlobalEventsWindow = nullptr;
    // Wheel coasting and auto-scroll; its steps run on the window's
    // animation thread under the view-hierarchy lock.
    SmoothScrollState fSmoothScroll;
    bool fRubberBandActive = false;
    float fRubberBand[4] = {};
    std::uint64_t fAutoExpandTask = 0; // TimerThread::TaskID; 0: none
    std::int64_t fAutoExpandDelayMicros = 1000000;
    bool fAutoExpandEnabled = false;
    UIListItem* fHoveredRow = nullptr;
    PBufferWindow* fCollapsedTriangle = nullptr; // owned by the icon cache
    PBufferWindow* fExpandedTriangle = nullptr;  // owned by the icon cache

    // --- drag and drop internals (UIListDrop.cpp) -----------------------------
    // The row under a hovering pointer: at the point, else 4 pixels lower,
    // else 4 pixels higher; -1 when none.
    int RowNearPoint(PPoint point) const;
    // The insertion position for `point` among the children of `parent`.
    void FillInsertIndex(PPoint point, UIListItem* parent);
    // The strip an insertion line at (index, below) covers; `old` widens it
    // to what the line's removal must redraw.
    PRect LineArea(int index, bool below, bool old) const;
    // Redraws `area` and asks the window to show it while a drag goes on.
    void RedrawDuringDrag(PRect area);
    void RenderInsertionLine(PBufferWindow* buffer);
    void StartAutoExpand(UIListItem* row);
    // Cancels a scheduled auto-expansion; must not be called from the task.
    // `removeTask` also takes it off the timer, which only a list still in
    // the live window that owns the timer may do: a window that is being
    // destroyed has already destroyed its timer when it deletes its
    // elements.
    void CancelAutoExpand(bool removeTask);

    // --- mouse internals (UIListMouse.cpp) -------------------------------------
    struct RubberBandTrack;
    void RubberBandStep(RubberBandTrack& track, PPoint point);
    SmoothScrollState::StepCallback AnimationCallback();

    // Auto-expansion's task on the window's low-resolution timer and what it
    // needs to be cancelled: the flag tells a task waiting for the view lock
    // to give up.
    TimerThread* fAutoExpandTimer = nullptr;
    std::shared_ptr<std::atomic<bool>> fAutoExpandCancelled;

private:
    void Init(int listFlags, HookFunction hook, bool withHook);
};
