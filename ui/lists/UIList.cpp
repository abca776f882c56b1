/*
 * Keeps an outline of rows as one flat array in display order, with parent pointers, outline
 * levels and child counts describing the tree. A change such as expanding or filtering sets flags
 * on rows, then the visibility pass decides which rows show, and RecalculateList places those and
 * sets the size of the scrolled content. A row either draws itself or wraps another element, a
 * difference that TreeElement and RowFrame cover. While fUpdatesEnabled is false, rows can be
 * added or removed without a layout for each, and EnableUpdates(true) catches up.
 */
#include "ui/lists/UIList.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/colour/UIColor.h"
#include "ui/icons/Bitmaps.h"
#include "ui/lists/UIListItem.h"
#include "ui/lists/UIStringItem.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr UIFlags kListConstructionFlags = 0x48;
constexpr UIFlags kListFlags = UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW |
                               UI_RESTRICT_CHILDREN_CLIPPING_RECT | UI_WILL_POST_DRAW;
// Tokens, not drawable colours: each goes through p_resolve_color before it is used.
constexpr std::uint32_t kListBackground = 0xF60000;
constexpr std::uint32_t kTriangleColour = 0xFC014E;
// A reservation beyond this many rows is a caller's mistake, not a reason to
// allocate.
constexpr unsigned int kMaxReservedRows = 1u << 20;

// The system font's line height (ascent - descent + gap), whole pixels.
float SystemLineHeight()
{
    PFontEngine* engine = PFontEngine::Default();
    PFont* font = engine != nullptr ? engine->GetSystemFont() : nullptr;
    if (font == nullptr)
        return 0;
    const float height = float(font->GetHeight(nullptr, nullptr, nullptr));
    font->Release(); // GetSystemFont handed us a reference
    return height;
}

// The side of the rows' triangle: the standard string height cut to whole pixels, or 0 without an
// engine. The font reference is released only after the measuring that uses it.
int TriangleSize()
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return 0;
    PFont* font = engine->GetSystemFont();
    const int size = int(std::trunc(engine->GetStandardStringHeight(font)));
    if (font != nullptr)
        font->Release();
    return size;
}

} // namespace

// --- construction ----------------------------------------------------------------

UIList::UIList(int listFlags, HookFunction hook)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kListConstructionFlags, 1, kNoLimit, 1, kNoLimit, 0, 0)
{
    Init(listFlags, hook, true);
}

UIList::UIList(int listFlags)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kListConstructionFlags, 1, kNoLimit, 1, kNoLimit, 0, 0)
{
    Init(listFlags, nullptr, false);
}

// Shared by both constructors. `withHook` tells which of them ran, not whether a hook was given: a
// null hook passed to the first still selects that constructor's drop and spacing rules.
void UIList::Init(int listFlags, HookFunction hook, bool withHook)
{
    UIFlags flags = kListFlags;
    // The constructor with a hook asks for mouse moves for kDropOntoParents alone as well; the
    // other one does so only for kAcceptsDrops.
    const int movesFlags = withHook ? (kAcceptsDrops | kDropOntoParents) : kAcceptsDrops;
    if ((listFlags & movesFlags) != 0)
        flags |= UI_REQUIRES_MOUSE_MOVED_EVENTS;
    SetFlags(flags);
    SetGroupKind(kGroupKind);

    fListFlags = listFlags;
    fUpdatesEnabled = true;
    fInsertionIndex = -1;
    fHook = hook;

    fBackgroundColor = p_resolve_color(kListBackground);
    fNaturalWidth = fFrame.Width();
    fNaturalHeight = fFrame.Height();

    // The space before the first level and the step per level start out equal, so with a line
    // height of 16 a row at level 2 begins 48 pixels in.
    fLeftOffset = SystemLineHeight();
    fIndentPerLevel = fLeftOffset;
    // A fifth of the font unit, rounded, but at least 2: a unit of 20 gives 4, and a unit of 8
    // gives 1.6, rounded to 2.
    fRowSpacing = withHook ? std::max(2.0f, std::floor(PFontEngine::Unit(1) * 0.2f + 0.5f)) : 2.0f;
    if ((listFlags & kFlat) != 0) {
        fLeftOffset = 0;
        fIndentPerLevel = 0;
        fRowSpacing = 0;
    }
    SetMinimumViewDistance(fRowSpacing);
    SetDataRectangle(PRect(0, 0, kNoLimit, 0), 1, 1, false);

    // Zero marks a free slot among the four. Each code is written only while a slot is left, so a
    // full table is not overrun, and the rows' code goes in before the files' code.
    int slot = 0;
    while (slot < 4 && fAcceptedDropKinds[slot] != 0)
        slot++;
    if (slot < 4)
        fAcceptedDropKinds[slot++] = kRowsMessageCode;
    if ((listFlags & (kAcceptsDrops | kAcceptsFileDrops)) != 0 && slot < 4)
        fAcceptedDropKinds[slot] = kFilesMessageCode;

    GetStandardExpandTriangle(fExpandedTriangle, fCollapsedTriangle, TriangleSize());
}

UIList::~UIList()
{
    // The close hook is handed this list, so the layer is closed while the list's members are
    // still whole.
    CloseLayer();
    // No step or auto-expansion may run on a list that is gone.
    fSmoothScroll.ResetAndRemoveAnimation();
    CancelAutoExpand(false);
    if (fGlobalEventsWindow != nullptr)
        fGlobalEventsWindow->UnsubscribeFromGlobalEvents(this);
    // The callbacks are cleared before any row is deleted, so that the teardown cannot call out
    // through them.
    horizontalOffsetFunction = nullptr;
    itemShownFunction = nullptr;
    itemDropFunction = nullptr;
    dragFunction = nullptr;
    vetoingDragFunction = nullptr;
    itemsMovedFunction = nullptr;
    fFilterFunction = nullptr;
    // Row objects of wrapped rows are not in the tree; the element base
    // deletes the children (self-drawn rows and wrapped elements). A
    // self-drawn row is not even looked at here: the tree that held it may
    // already have deleted it (a window's root loses its children first).
    for (UIListItem* row : fRows) {
        if (row != nullptr && row->fElement != nullptr && !row->IsPreventDeletion())
            delete row;
    }
    fRows.MakeEmpty();
}

// --- settings --------------------------------------------------------------------

std::uint32_t UIList::InsertionLineColour(std::uint32_t background)
{
    // A dark background gets a yellow line and a light one a black line. The limit itself counts
    // as light: a grey level of 95 gives yellow, 96 gives black.
    constexpr std::uint32_t kLineOnDark = 0xFFFFD800;
    constexpr std::uint32_t kLineOnLight = 0xFF000000;
    constexpr std::uint32_t kDarkGreyLevel = 96;
    return ConvertToGreyscale(background) < kDarkGreyLevel ? kLineOnDark : kLineOnLight;
}

void UIList::GetHookFunction(HookFunction* hook) const
{
    if (hook != nullptr)
        *hook = fHook;
}

// A negative value leaves that setting alone, so passing -1, -1 and 4 changes only the spacing. A
// flat list ends with all three at zero whatever is passed.
void UIList::SetOffsets(float leftOffset, float indentPerLevel, float rowSpacing)
{
    if (leftOffset >= 0)
        fLeftOffset = leftOffset;
    if (indentPerLevel >= 0)
        fIndentPerLevel = indentPerLevel;
    if (rowSpacing >= 0) {
        fRowSpacing = rowSpacing;
        SetMinimumViewDistance(rowSpacing);
    }
    if ((fListFlags & kFlat) != 0) {
        fLeftOffset = 0;
        fIndentPerLevel = 0;
        fRowSpacing = 0;
    }
    RecalculateList(false);
}

void UIList::GetOffsets(float* leftOffset, float* indentPerLevel, float* rowSpacing) const
{
    if (leftOffset != nullptr)
        *leftOffset = fLeftOffset;
    if (indentPerLevel != nullptr)
        *indentPerLevel = fIndentPerLevel;
    if (rowSpacing != nullptr)
        *rowSpacing = fRowSpacing;
}

// Rows added while updates were off have been measured and put into the tree, but not placed.
// Visibility is decided again even without a window; the placing is done only when there is one.
void UIList::EnableUpdates(bool enabled)
{
    fUpdatesEnabled = enabled;
    if (!enabled)
        return;
    DecideAllVisibility();
    if (fWindow != nullptr)
        RecalculateList(false);
}

// The images come from the icon cache, so callers keep the pointers but do not delete them.
void UIList::GetStandardExpandTriangle(PBufferWindow*& expanded, PBufferWindow*& collapsed,
                                       int size)
{
    const std::uint32_t colour = p_resolve_color(kTriangleColour);
    expanded = GetCachedSVGImage(IconCode("lstv"), colour, size, 0);
    collapsed = GetCachedSVGImage(IconCode("lst>"), colour, size, 0);
}

void UIList::GetDragBitmapHookFunction(DragBitmapHookFunction* hook) const
{
    if (hook != nullptr)
        *hook = fDragBitmapHook;
}

void UIList::GetPrepareDragMessageHookFunction(PrepareDragMessageHookFunction* hook) const
{
    if (hook != nullptr)
        *hook = fPrepareDragMessageHook;
}

void UIList::GetItemDroppedHookFunction(ItemDroppedHookFunction* hook) const
{
    if (hook != nullptr)
        *hook = fItemDroppedHook;
}

void UIList::GetItemMovedHookFunction(ItemMovedHookFunction* hook) const
{
    if (hook != nullptr)
        *hook = fItemMovedHook;
}

void UIList::SetLayerHookFunctions(OpenLayerHookFunction open, CloseLayerHookFunction close)
{
    fOpenLayerHook = open;
    fCloseLayerHook = close;
}

void UIList::CallHook(int code, int index)
{
    if (fHook != nullptr)
        fHook(this, code, index);
}

// The layer value is reset only after the hook has been given it, and the zero makes further calls
// do nothing. Without a close hook the value stays as it is.
void UIList::CloseLayer()
{
    if (fCloseLayerHook != nullptr && fOpenLayer != 0) {
        fCloseLayerHook(this, fOpenLayer);
        fOpenLayer = 0;
    }
}

// --- rows ------------------------------------------------------------------------

UIElement* UIList::TreeElement(UIListItem* row)
{
    // What stands in the element tree for a row: the wrapped element, or the row itself when it
    // wraps none.
    return row->fElement != nullptr ? row->fElement : row;
}

// PlaceRow moves the wrapped element and not its row object, so the element's frame is the one to
// ask.
PRect UIList::RowFrame(const UIListItem* row)
{
    return row->fElement != nullptr ? row->fElement->Frame() : row->Frame();
}

// Gives the array position for a new child of `parent`: that of its present child number `index`,
// or the end of its block when the index is negative or past the last child. In P, a, a1, b, Q,
// with a and b under P, index 1 gives 3, before b, and -1 gives 4, before Q.
int UIList::FindInsertPosition(UIListItem* parent, int index) const
{
    const int count = CountItems();
    // A list filled in outline order appends below the parent whose
    // subtree ends the list: the last row is the parent or lies below it.
    // Subtrees are contiguous (only a move of a row without its children,
    // which no caller asks for, could split one), so the end of the
    // parent's block is then the end of the list, found without the walks
    // below, which would make filling a large list quadratic.
    if (index < 0 && count > 0) {
        // The depth bound ends the climb even if a parent chain ran in a circle.
        int depth = 0;
        for (const UIListItem* row = fRows.ItemAt(count - 1); row != nullptr && depth <= count;
             row = row->fParentItem, depth++) {
            if (row == parent)
                return count;
        }
    }
    const int parentIndex = IndexOf(parent);
    // With a parent the list does not hold, the new row simply goes to the end.
    if (parentIndex < 0)
        return count;
    // The parent's children and their subtrees follow it; the block ends at
    // the first later row not deeper than the parent.
    int kth = -1;
    int seen = 0;
    int end = parentIndex + 1;
    for (; end < count; end++) {
        UIListItem* row = fRows.ItemAt(end);
        if (row == nullptr)
            break;
        // The parent test keeps a direct child inside the block even when its level is not deeper
        // than the parent's.
        if (row->fOutlineLevel <= parent->fOutlineLevel && row->fParentItem != parent)
            break;
        // `seen` moves on only at direct children, because the right side of the test is not
        // reached for deeper rows.
        if (row->fParentItem == parent && seen++ == index)
            kth = end;
    }
    if (index >= 0 && kth >= 0)
        return kth;
    return end;
}

UIListItem* UIList::AddItem(UIListItem* row, int index, UIListItem* parent, bool outOfTree)
{
    if (row == nullptr)
        return nullptr;
    int position = 0;
    if (parent == nullptr) {
        // An index past the end is brought back to it: 9 in a list of three rows appends at 3.
        position = index < 0 ? CountItems() : std::min(index, CountItems());
    } else {
        row->fOutlineLevel = std::int16_t(parent->fOutlineLevel + 1);
        row->fParentItem = parent;
        parent->fChildCount++;
        position = FindInsertPosition(parent, index);
    }
    // Set before SizeRow, since measuring can read the list, as UIImageItem does for its width.
    row->fList = this;
    fRows.AddItem(row, position);

    SizeRow(row);
    // With `outOfTree` the row is only listed and placed. If no other element holds it, the list
    // still has to delete it itself, which DeleteRow and MakeEmpty recognise by its null parent.
    if (!outOfTree)
        AddElement(TreeElement(row), -1);

    CheckAndSetItemVisibity(row);
    if (fUpdatesEnabled && fWindow != nullptr)
        RecalculateList(false);
    return row;
}

UIListItem* UIList::AddItem(UIElement* element, int index, UIListItem* parent)
{
    if (element == nullptr)
        return nullptr;
    return AddItem(new UIListItem(this, element), index, parent, false);
}

UIListItem* UIList::AddItem(const char* text, int index, UIListItem* parent, PFont* font)
{
    return AddItem(new UIStringItem(text, font), index, parent, false);
}

// Gives a row its preferred size before it is placed. A wrapped element is measured from its
// children up when it is a group and on its own otherwise. A row that is itself a group is also
// laid out in the size found, and a plain row is just measured and resized.
void UIList::SizeRow(UIListItem* row)
{
    float width = 0, height = 0;
    if (row->fElement != nullptr) {
        UIElement* element = row->fElement;
        if (element->GroupKind() != UI_GROUP_NONE)
            element->CalculateLayoutBottomToTop();
        else
            element->CalculatePreferredSize();
        element->GetPreferredSize(&width, &height);
        element->ResizeTo(width, height, true);
        return;
    }
    if (row->GroupKind() != UI_GROUP_NONE) {
        row->CalculateLayoutBottomToTop();
        row->GetPreferredSize(&width, &height);
        row->CalculateLayout(width, height);
        return;
    }
    row->CalculatePreferredSize();
    row->GetPreferredSize(&width, &height);
    row->ResizeTo(width, height, true);
}

// A wrapping row is not in the tree itself, so it is deleted apart from its element. An element
// that sits under some other parent by now is left there.
void UIList::DeleteRow(UIListItem* row)
{
    if (row->fElement != nullptr) {
        if (row->fElement->Parent() == this)
            RemoveElement(row->fElement, false);
        delete row;
        return;
    }
    if (row->Parent() == this)
        RemoveElement(row, false);
    else if (row->Parent() == nullptr)
        delete row;
    // Otherwise the row was kept out of the list's tree and belongs to the
    // element that holds it.
}

void UIList::RemoveItem(UIListItem* row, bool withChildren)
{
    const int index = IndexOf(row);
    if (index < 0)
        return;
    // Neither the layer nor the hover pointer may outlive the row it names.
    if (row == fLayerRow)
        fLayerRow = nullptr;
    if (row == fHoveredRow)
        fHoveredRow = nullptr;
    fRows.RemoveItem(index);
    // The count is lowered only on a parent that is still listed.
    if (row->fParentItem != nullptr && IndexOf(row->fParentItem) >= 0)
        row->fParentItem->fChildCount--;

    // The children are found before the row goes, since they are recognised
    // by their parent pointer.
    TList<UIListItem*> children;
    for (UIListItem* other : fRows) {
        if (other == nullptr)
            continue;
        if (other->fParentItem == row)
            children.AddItem(other);
    }
    DeleteRow(row);

    // Each nested RemoveItem would otherwise lay out the list; with updates off the whole subtree
    // costs the one layout below. The earlier setting is put back, so a removal made while updates
    // were already off causes no layout at all.
    const bool updates = fUpdatesEnabled;
    fUpdatesEnabled = false;
    for (UIListItem* child : children) {
        if (child == nullptr)
            continue;
        // A child that lost its parent must not keep pointing at it.
        child->fParentItem = nullptr;
        if (withChildren)
            RemoveItem(child, true);
    }
    fUpdatesEnabled = updates;
    if (fUpdatesEnabled)
        RecalculateList(false);
}

void UIList::RemoveItem(UIElement* element)
{
    if (element == nullptr)
        return;
    for (UIListItem* row : fRows) {
        if (row == nullptr)
            continue;
        if (row->fElement == element) {
            // The return matters: the loop runs over the very array that the removal has just
            // changed.
            RemoveItem(row, false);
            return;
        }
    }
}

// The order sees to it that a row is disposed of once. Rows marked against deletion leave the tree
// first, then wrapping rows and rows without a parent are noted, then the tree drops its children,
// and last the noted objects are deleted. Noting them after the tree was emptied would read
// self-drawn rows that are already gone.
void UIList::MakeEmpty()
{
    for (UIListItem* row : fRows) {
        if (row == nullptr)
            continue;
        if (row->IsPreventDeletion() && TreeElement(row)->Parent() == this)
            DetachItem(TreeElement(row));
    }
    TList<UIListItem*> wrapped;
    for (UIListItem* row : fRows) {
        if (row == nullptr)
            continue;
        if (row->IsPreventDeletion())
            continue;
        if (row->fElement != nullptr)
            wrapped.AddItem(row);
        else if (row->Parent() == nullptr)
            wrapped.AddItem(row); // kept out of every tree: only the list owns it
    }
    RemoveAllChildElements(false, true);
    for (UIListItem* row : wrapped)
        delete row;
    fRows.MakeEmpty();
    fLayerRow = nullptr;
    fHoveredRow = nullptr;
}

void UIList::MakeEmptyAndSetSize(unsigned int size, bool empty)
{
    if (empty)
        MakeEmpty();
    // The limit is applied before the conversion, so a huge unsigned size cannot turn into a
    // negative int.
    fRows.MakeEmptyAndSetSize(int(std::min(size, kMaxReservedRows)));
}

// Appends the rows to `into` and ends with an empty array, while the row objects live on. With
// `detach` their elements also leave this list's tree, so that the list's end does not take them
// along; without it they remain its children.
void UIList::MoveAllItemsIntoList(TList<UIListItem*>& into, bool detach)
{
    for (UIListItem* row : fRows)
        into.AddItem(row);
    if (detach) {
        for (UIListItem* row : fRows) {
            if (row == nullptr)
                continue;
            if (TreeElement(row)->Parent() == this)
                DetachItem(TreeElement(row));
        }
        RemoveAllChildElements(false, true);
    }
    fRows.MakeEmpty();
    fLayerRow = nullptr;
    fHoveredRow = nullptr;
}

// Takes over the rows with their elements and does not measure them again. The swap leaves `other`
// with the array that MakeEmpty has just cleared here. Its children are detached before
// AddElement, since an element has a single parent.
void UIList::TakeOverItems(UIList* other)
{
    if (other == nullptr || other == this)
        return;
    MakeEmpty();
    fRows.SwapLists(&other->fRows);
    other->fRows.MakeEmpty();
    other->fLayerRow = nullptr;
    other->fHoveredRow = nullptr;
    other->DetachAllChildren();
    for (UIListItem* row : fRows) {
        if (row == nullptr)
            continue;
        row->fList = this;
        AddElement(TreeElement(row), -1);
        // This list's own filters decide, so a row that showed in the other list may be hidden
        // here.
        CheckAndSetItemVisibity(row);
    }
    if (fUpdatesEnabled && fWindow != nullptr)
        RecalculateList(false);
}

// `index` refers to the array as it is before the move. Gives 0 when the row was moved or is
// already there, and -1 when it is not listed or the target lies inside its own block. Only the
// order changes: outline levels, parents and child counts stay, so a row moved among another
// parent's children still belongs to its old parent.
int UIList::MoveItem(UIListItem* row, int index, bool withChildren)
{
    const int from = IndexOf(row);
    if (from < 0)
        return -1;
    if (index == from)
        return 0;
    const int count = CountItems();
    // The block is the row and the deeper rows right behind it: from the first of the levels 1, 2,
    // 3, 1 it is three rows long.
    int n = 1;
    if (withChildren) {
        while (from + n < count && fRows.ItemAt(from + n)->fOutlineLevel > row->fOutlineLevel)
            n++;
    }
    // A target inside the block is refused before the target is moved on
    // past deeper rows, which would otherwise carry it out of the block.
    if (index >= from && index < from + n)
        return -1;
    if (index > from && index < count) {
        if (fRows.ItemAt(index)->fOutlineLevel > row->fOutlineLevel) {
            while (index < count && fRows.ItemAt(index)->fOutlineLevel > row->fOutlineLevel)
                index++;
        }
        // Landing after a sibling means after its whole subtree, so that its
        // children stay under it.
        UIListItem* target = fRows.ItemAt(index);
        if (target != nullptr && target->fOutlineLevel == row->fOutlineLevel &&
            target->fChildCount > 0) {
            while (index + 1 < count &&
                   fRows.ItemAt(index + 1)->fOutlineLevel > target->fOutlineLevel)
                index++;
        }
    }
    if (index >= from && index < from + n)
        return -1;

    if (index < 0 || index >= count) {
        // Taking from the same place each time works because the next row of the block slides into
        // it.
        for (int i = 0; i < n; i++)
            fRows.AddItem(fRows.RemoveItem(from));
    } else if (from < index) {
        // Moving down, the block lands behind the row that was at `index`: in A, a, B, C, moving A
        // with its child a to 2 gives B, A, a, C.
        for (int i = 0; i < n; i++)
            fRows.AddItem(fRows.RemoveItem(from), index);
    } else {
        // Moving up, taking a row out and putting it in front leaves the rest of the block in
        // place, so both positions advance: in A, B, C, c, moving C with its child c to 0 gives C,
        // c, A, B.
        for (int i = 0; i < n; i++)
            fRows.AddItem(fRows.RemoveItem(from + i), index + i);
    }
    RecalculateList(false);
    return 0;
}

void UIList::SortItems(int (*compare)(const void*, const void*))
{
    if (compare == nullptr)
        return;
    // The array is sorted as one sequence and nothing here puts children back behind their
    // parents, so the comparison has to keep subtrees together. FindInsertPosition and MoveItem
    // rely on that.
    fRows.SortItems(compare);
    RecalculateList(false);
}

// --- queries ---------------------------------------------------------------------

UIListItem* UIList::VisibleItemAt(int visibleIndex) const
{
    return ItemAt(ConvertVisibleIndexToListIndex(visibleIndex));
}

int UIList::ConvertVisibleIndexToListIndex(int visibleIndex) const
{
    if (visibleIndex < 0)
        return -1;
    // `seen` counts visible rows only: with the middle one of three rows hidden, visible index 1
    // is list index 2.
    int seen = 0;
    for (int i = 0; i < CountItems(); i++) {
        if (fRows.ItemAt(i)->fVisible && seen++ == visibleIndex)
            return i;
    }
    return -1;
}

// The position among the direct children of `parent`, not in the array: in P, a, a1, b the answer
// for b is 1, since a1 has another parent. It is -1 when the parent is not listed or the row is
// not its child.
int UIList::IndexOf(UIListItem* row, UIListItem* parent) const
{
    const int parentIndex = IndexOf(parent);
    if (parentIndex < 0 || row == nullptr)
        return -1;
    int position = 0;
    for (int i = parentIndex; i < CountItems(); i++) {
        UIListItem* other = fRows.ItemAt(i);
        if (other->fParentItem != parent)
            continue;
        if (other == row)
            return position;
        position++;
    }
    return -1;
}

int UIList::IndexOfUserData(const void* data) const
{
    for (int i = 0; i < CountItems(); i++) {
        if (fRows.ItemAt(i)->fItemUserData == data)
            return i;
    }
    return -1;
}

UIListItem* UIList::FirstChild(UIListItem* row) const
{
    const int index = IndexOf(row);
    if (index < 0)
        return nullptr;
    for (int i = index + 1; i < CountItems(); i++) {
        if (fRows.ItemAt(i)->fParentItem == row)
            return fRows.ItemAt(i);
    }
    return nullptr;
}

PRect UIList::GetItemExtents() const
{
    PRect extents(0, 0, -1, -1);
    bool any = false;
    for (UIListItem* row : fRows) {
        if (row == nullptr)
            continue;
        if (!row->fVisible)
            continue;
        // The first visible row replaces the starting rectangle instead of being joined with it,
        // which would mix in an invalid one. With no visible row that invalid rectangle is the
        // answer.
        extents = any ? (extents | RowFrame(row)) : RowFrame(row);
        any = true;
    }
    return extents;
}

bool UIList::IsItemVisible(int index) const
{
    UIListItem* row = ItemAt(index);
    if (row == nullptr)
        return false;
    const PRect frame = RowFrame(row);
    // A row cut off at the top or bottom edge does not count; it has to fit in between.
    return frame.top >= fFrame.top && frame.bottom <= fFrame.bottom;
}

int UIList::IndexForY(float y) const
{
    for (int i = 0; i < CountItems(); i++) {
        UIListItem* row = fRows.ItemAt(i);
        if (!row->fVisible)
            continue;
        const PRect frame = RowFrame(row);
        // The spacing below a row counts as part of it, so a press between two rows still finds
        // one. With a spacing of 2, a row from 40 to 60 answers for 61 but not for 62.
        if (frame.top <= y && y < frame.bottom + fRowSpacing)
            return i;
    }
    return -1;
}

int UIList::LocateTopItemIndex() const
{
    for (int i = 0; i < CountItems(); i++) {
        if (fRows.ItemAt(i)->Frame().top >= fFrame.top)
            return i;
    }
    return 0;
}

int UIList::LocateBottomItemIndex() const
{
    for (int i = 0; i < CountItems(); i++) {
        if (fRows.ItemAt(i)->Frame().top > fFrame.bottom)
            return i == 0 ? 0 : i - 1;
    }
    return CountItems() - 1;
}

int UIList::LocateCenterItem(float* fraction) const
{
    const float centre = (fFrame.top + fFrame.bottom) * 0.5f;
    for (int i = 0; i < CountItems(); i++) {
        const PRect frame = fRows.ItemAt(i)->Frame();
        if (frame.ContainsY(centre)) {
            // A centre at 110 in a row from 100 to 140 gives 0.25. The height test avoids a
            // division by zero.
            if (fraction != nullptr)
                *fraction = frame.Height() > 0 ? (centre - frame.top) / frame.Height() : 0;
            return i;
        }
    }
    if (fraction != nullptr)
        *fraction = 0;
    return -1;
}

// Steps over deeper rows and stops at the first one at the same level or a shallower one, so it
// can end on a parent. With the levels 0, 1, 1, 0, going forward from 0 gives 3 and going back
// from 2 gives 1. The starting index comes back when nothing is found.
int UIList::LocatePreviousNextIndexForSameOutlineLevel(int index, int direction) const
{
    UIListItem* row = ItemAt(index);
    if (row == nullptr || direction == 0)
        return index;
    const int step = direction > 0 ? 1 : -1;
    for (int i = index + step; i >= 0 && i < CountItems(); i += step) {
        if (fRows.ItemAt(i)->fOutlineLevel <= row->fOutlineLevel)
            return i;
    }
    return index;
}

// --- visibility ------------------------------------------------------------------

bool UIList::CheckAndSetItemVisibity(UIListItem* row)
{
    if (row == nullptr)
        return false;
    // Parent chains are made by this list and cannot loop, but a bound keeps
    // a corrupted chain from hanging the window.
    const int maxDepth = CountItems() + 1;
    // A row shows when its ancestors are all expanded, the text filter does not reject it and the
    // filter function does not return true, which means hide.
    bool visible = true;
    int depth = 0;
    for (UIListItem* a = row->fParentItem; a != nullptr && depth < maxDepth;
         a = a->fParentItem, depth++) {
        if (!a->fExpanded) {
            visible = false;
            break;
        }
    }
    if (visible && !fFilterText.IsEmpty() && row->IsFilteredOut(fFilterText.String()))
        visible = false;
    if (visible && fFilterFunction && fFilterFunction(row))
        visible = false;
    row->fVisible = visible;
    // A match has to be reachable, so its ancestors are shown even when a filter rejected them.
    if (visible) {
        depth = 0;
        for (UIListItem* a = row->fParentItem; a != nullptr && depth < maxDepth;
             a = a->fParentItem, depth++)
            a->fVisible = true;
    }
    return visible;
}

// The array order matters: a parent is decided before its children, so a matching child can then
// turn a rejected parent visible again. The other way round, the parent's own turn would hide it
// once more.
void UIList::DecideAllVisibility()
{
    for (int i = 0; i < CountItems(); i++) {
        UIListItem* row = fRows.ItemAt(i);
        if (row == nullptr)
            break;
        CheckAndSetItemVisibity(row);
    }
}

// The row passed in is not used: a change to one row can affect its ancestors and the rows below
// it, so the whole list is decided again.
void UIList::UpdateVisibleAttributes(UIListItem*)
{
    DecideAllVisibility();
}

void UIList::FilteringChanged(const char* filter)
{
    fFilterText = PString(filter != nullptr ? filter : "");
    // A collapsed parent hides its rows before a filter is even asked, so setting a filter expands
    // the list. Clearing it does not collapse anything again.
    if (!fFilterText.IsEmpty()) {
        for (UIListItem* row : fRows) {
            if (row != nullptr)
                row->SetExpanded(true);
        }
    }
    DecideAllVisibility();
    RecalculateList(false);
}

// Works alongside the text filter, and a row has to pass both. An empty function removes this one.
void UIList::FilteringChangedLambda(std::function<bool(UIListItem*)> hides)
{
    fFilterFunction = std::move(hides);
    if (fFilterFunction) {
        for (UIListItem* row : fRows) {
            if (row != nullptr)
                row->SetExpanded(true);
        }
    }
    DecideAllVisibility();
    RecalculateList(false);
}

// --- expanding and collapsing -------------------------------------------------------

void UIList::ExpandItem(UIListItem* row, bool expand)
{
    if (row == nullptr || row->fExpanded == expand)
        return;
    // The layer is closed before any row moves. Then the flag, the visibility and the layout
    // follow in that order, since each builds on the one before, and the hook and the event come
    // last, when the rows are already in place.
    CloseLayer();
    row->SetExpanded(expand);
    DecideAllVisibility();
    RecalculateList(false);
    const int index = IndexOf(row);
    CallHook(kHookExpanded, index);
    PublishEvent(kEventExpanded, index);
}

void UIList::Expand(int index)
{
    if (UIListItem* row = ItemAt(index))
        ExpandItem(row, true);
}

void UIList::Collapse(int index)
{
    if (UIListItem* row = ItemAt(index))
        ExpandItem(row, false);
}

// Sets all the flags first and then decides visibility and lays out once, which ExpandItem would
// do for each row.
void UIList::ExpandAll()
{
    for (UIListItem* row : fRows) {
        if (row != nullptr)
            row->SetExpanded(true);
    }
    DecideAllVisibility();
    RecalculateList(false);
    CallHook(kHookExpanded, 0);
    PublishEvent(kEventExpanded, -1);
}

void UIList::CollapseAll()
{
    for (UIListItem* row : fRows) {
        if (row != nullptr)
            row->SetExpanded(false);
    }
    DecideAllVisibility();
    RecalculateList(false);
    PublishEvent(kEventCollapsed, 0);
}

// Publishes an event for each row it opens, but leaves visibility and layout to the outermost
// call, at depth 0, so a caller that passes another depth has to do both. For a row that is not
// listed the search for children ends before its first step.
void UIList::ExpandAllUnder(UIListItem* row, bool recursive, int depth)
{
    if (row == nullptr)
        return;
    if (!row->fExpanded) {
        row->SetExpanded(true);
        PublishEvent(kEventExpanded, IndexOf(row));
    }
    // Children follow their parent, so a copy of the list is not needed;
    // the recursion changes flags only.
    for (int i = IndexOf(row) + 1; i > 0 && i < CountItems(); i++) {
        UIListItem* child = fRows.ItemAt(i);
        if (child->fParentItem != row)
            continue;
        if (recursive) {
            ExpandAllUnder(child, true, depth + 1);
        } else if (!child->fExpanded) {
            child->SetExpanded(true);
            PublishEvent(kEventExpanded, i);
        }
    }
    if (depth == 0) {
        DecideAllVisibility();
        RecalculateList(false);
    }
}

// Closes the row's children and not the row itself, so the children stay on show while what lies
// below them goes.
void UIList::CollapseAllUnder(UIListItem* row, bool recursive, int depth)
{
    if (row == nullptr)
        return;
    for (int i = 0; i < CountItems(); i++) {
        UIListItem* child = fRows.ItemAt(i);
        if (child->fParentItem != row || !child->fExpanded)
            continue;
        if (recursive)
            CollapseAllUnder(child, depth != -1, 0);
        child->SetExpanded(false);
    }
    if (depth != 0)
        return;
    DecideAllVisibility();
    RecalculateList(false);
    PublishEvent(kEventCollapsed, IndexOf(row));
}

// Works as a switch for the direct children: one open child that has rows below it is enough to
// close them all, otherwise all are opened. With three such children and one of them open, the
// first call closes and the next opens all three. Childless rows do not count in the test.
void UIList::ExpandChildren(UIListItem* row)
{
    const int index = IndexOf(row);
    if (index < 0)
        return;
    bool collapse = false;
    for (UIListItem* child : fRows) {
        if (child == nullptr)
            continue;
        if (child->fParentItem == row && child->fChildCount > 0 && child->fExpanded) {
            collapse = true;
            break;
        }
    }
    for (UIListItem* child : fRows) {
        if (child == nullptr)
            continue;
        if (child->fParentItem == row)
            child->SetExpanded(!collapse);
    }
    DecideAllVisibility();
    RecalculateList(false);
    if (collapse) {
        PublishEvent(kEventCollapsed, index);
        return;
    }
    CallHook(kHookExpanded, index);
    PublishEvent(kEventExpanded, index);
}

// --- layout ------------------------------------------------------------------------

float UIList::PlaceRow(UIListItem* row, float y, float left, bool full)
{
    // The height is handed back so that the caller can advance to the next row. Without `full` the
    // row is only moved and keeps the size of an earlier pass.
    float height = 0;
    if (row->fElement != nullptr) {
        UIElement* element = row->fElement;
        // With a left offset of 16 and 12 per level, an element at level 2 starts 40 pixels in and
        // gets 260 of a list 300 wide. A self-drawn row takes the full width instead and applies
        // its indent when it draws.
        const float indent = fLeftOffset + float(row->fOutlineLevel) * fIndentPerLevel;
        element->MoveTo(PPoint(left + indent, y), false);
        if (full) {
            float preferredWidth = 0, preferredHeight = 0;
            element->GetPreferredSize(&preferredWidth, &preferredHeight);
            element->CalculateLayout(fFrame.Width() - indent, preferredHeight);
            element->SetHiddenCounter(fHiddenCounter);
        }
        height = element->Frame().Height();
    } else {
        row->MoveTo(PPoint(left, y), false);
        if (full) {
            row->ResizeTo(fFrame.Width(), -1, true);
            if (row->GroupKind() != UI_GROUP_NONE)
                row->CalculateLayout(row->Frame().Width(), row->Frame().Height());
            row->SetHiddenCounter(fHiddenCounter);
        }
        height = row->Frame().Height();
    }
    // A row is reported when it is placed within the list's frame while fShown is still unset. The
    // flag is set before the call, so a callback that causes another layout does not get the same
    // row again.
    if ((fListFlags & kReportShownRows) != 0 && !row->fShown &&
        (RowFrame(row) & fFrame).IsValid()) {
        row->fShown = true;
        if (itemShownFunction)
            itemShownFunction(this, IndexOf(row));
    }
    return height;
}

void UIList::RecalculateList(bool force)
{
    if (!force && !fUpdatesEnabled)
        return;
    UIViewLock lock(fWindow);

    PPoint position = DataPosition();
    // Rows are kept on whole pixels. An exact half goes down, so 10.5 becomes 10 while 10.6
    // becomes 11.
    float x = std::floor(position.x + 0.499f);
    float y = std::floor(position.y + 0.499f);
    // Called only when the whole-pixel offset has changed. It is negative because the rows move
    // left as the position grows.
    if (horizontalOffsetFunction && -x != fLastHorizontalOffset) {
        fLastHorizontalOffset = -x;
        horizontalOffsetFunction(-x);
    }

    const bool striped = (fListFlags & kStripedRows) != 0;
    // Scrolling is part of the rows' frames: with the list's top at 50 and a position of 30, the
    // first row starts at 20.
    float top = fFrame.top - y;
    float contentHeight = 0;
    int shown = 0;
    for (UIListItem* row : fRows) {
        if (row == nullptr)
            continue;
        if (!row->fVisible) {
            // One more than the list's own counter, so the row stays hidden while the list itself
            // is shown. PlaceRow sets it back to the list's value.
            TreeElement(row)->SetHiddenCounter(fHiddenCounter + 1);
            continue;
        }
        const float height = PlaceRow(row, top, fFrame.left - x, true);
        top += height + fRowSpacing;
        // Spacing is added behind each row and taken off once at the end: three rows of 20 with a
        // spacing of 2 give 66 - 2 = 64.
        contentHeight += height + fRowSpacing;
        // Shown rows are counted, not array positions, so the stripes stay regular when rows are
        // hidden. The second shown row is the first striped one.
        row->fAlternate = striped && (shown % 2) == 1;
        shown++;
    }
    // An empty list has no content at all; minus one spacing would be an
    // invalid rectangle, which the data frame reads as "no data".
    if (shown > 0)
        contentHeight -= fRowSpacing;
    SetDataRectangle(PRect(0, 0, fFrame.Width(), contentHeight), 1, 1, false);

    // A new content size can change the scroll position, and the rows were placed for the old one.
    // They are then moved once more, without being laid out again.
    position = DataPosition();
    const float newX = std::floor(position.x + 0.499f);
    const float newY = std::floor(position.y + 0.499f);
    if (newX != x || newY != y) {
        top = fFrame.top - newY;
        for (UIListItem* row : fRows) {
            if (row == nullptr)
                continue;
            if (!row->fVisible)
                continue;
            top += PlaceRow(row, top, fFrame.left - newX, false) + fRowSpacing;
        }
    }
    Invalidate(false);
}

// Row frames already include the scrolling, so the distance from the list's top is added to the
// present position. With position 100, list top 50, row top 250, row height 20 and list height
// 200, the row begins at 300. Mode 2 scrolls to 120, which puts the row at the bottom edge, mode 0
// to 200, which puts its top in the middle, and other modes to 300, which puts it at the top.
void UIList::ScrollToItem(UIListItem* row, signed char mode)
{
    if (IndexOf(row) < 0)
        return;
    const PRect frame = RowFrame(row);
    PPoint position = DataPosition();
    position.y += frame.top - fFrame.top;
    if (mode == 2)
        position.y += frame.Height() - fFrame.Height();
    else if (mode == 0)
        position.y -= fFrame.Height() / 2;
    SetDataPosition(position, true);
    for (int which = 0; which < 2; which++) {
        if (UIElement* bar = Scrollbar(which))
            bar->Invalidate(false);
    }
    Invalidate(false);
}

void UIList::ScrollToTopItem(UIListItem* row)
{
    ScrollToItem(row, 1);
}

// --- element operations ---------------------------------------------------------------

void UIList::AttachedToWindow()
{
    UIElement::AttachedToWindow();
    if (fParent == nullptr || (fListFlags & kAutoScrollDrags) == 0)
        return;
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    window->SubscribeToGlobalEvents(this, 0);
    // Remembered because the destructor needs the same window to end the subscription.
    fGlobalEventsWindow = window;
}

void UIList::DetachedFromWindow()
{
    // A pending expansion must not act on a list that has no window any more.
    CancelAutoExpand(false);
    UIElement::DetachedFromWindow();
}

void UIList::FontSizeChanged()
{
    UIElement::FontSizeChanged();
    for (UIListItem* row : fRows) {
        if (row == nullptr)
            continue;
        if (row->fElement == nullptr && row->GroupKind() != UI_GROUP_NONE) {
            float width = 0, height = 0;
            row->CalculateLayoutBottomToTop();
            row->GetPreferredSize(&width, &height);
            row->CalculateLayout(width, height);
        } else {
            SizeRow(row);
        }
    }
    // Forced, so that the newly measured sizes are applied even while updates are disabled.
    RecalculateList(true);
}

void UIList::Render(PBufferWindow* buffer)
{
    CheckRowLayer();
    if (buffer == nullptr)
        return;
    // Resolved again at each drawing, so a changed colour is picked up. A result that is still a
    // token cannot be painted, and the background is then left alone.
    fBackgroundColor = p_resolve_color(kListBackground);
    if (!p_is_color_token(fBackgroundColor))
        p_bufferfill_rectangle(buffer, fFrame, kDrawModeOpaque, fBackgroundColor);
    RenderInsertionLine(buffer);
}

// While updates are off the children are not measured, and a preferred size from an earlier pass
// is replaced by the present frame, so the surrounding layout sees no change until updates are
// back on.
void UIList::CalculateLayoutBottomToTop()
{
    if (!fUpdatesEnabled) {
        if (fPreferredWidth >= 0) {
            fPreferredWidth = fFrame.Width();
            fPreferredHeight = fFrame.Height();
        }
        return;
    }
    const bool hadPreferred = fPreferredWidth >= 0;
    // Filled by the call below, which is made to measure the children. None of the totals is read
    // here, because the list scrolls and its size does not follow from the sum of its rows.
    float largestMinWidth = 0, largestMinHeight = 0, largestMaxWidth = 100000,
          largestMaxHeight = 100000, largestPrefWidth = 0, largestPrefHeight = 0, sumMinWidth = 0,
          sumMinHeight = 0, sumMaxWidth = 0, sumMaxHeight = 0, sumPrefWidth = 0, sumPrefHeight = 0,
          sumWeights = 0, smallestMaxWidth = 100000, smallestMaxHeight = 100000;
    CalculateChildrenAndCollectMinMaxSizes(
        !hadPreferred, largestMinWidth, largestMinHeight, largestMaxWidth, largestMaxHeight,
        largestPrefWidth, largestPrefHeight, sumMinWidth, sumMinHeight, sumMaxWidth, sumMaxHeight,
        sumPrefWidth, sumPrefHeight, sumWeights, smallestMaxWidth, smallestMaxHeight);
    if (fGroupKind == kGroupKind) {
        UIElement* first = ChildAt(0);
        float firstWidth = 0, firstHeight = 0;
        if (first != nullptr)
            first->GetPreferredSize(&firstWidth, &firstHeight);
        const float oldWidth = fFrame.Width();
        const float oldHeight = fFrame.Height();
        // Width and height are decided separately. The first child's size is used when the flag
        // asks for it and there is a child; otherwise the present size stands once the list has
        // been measured, and the natural size the first time.
        if ((fListFlags & kWidthOfFirstChild) != 0 && first != nullptr)
            fPreferredWidth = firstWidth;
        else
            fPreferredWidth = hadPreferred ? oldWidth : fNaturalWidth;
        if ((fListFlags & kHeightOfFirstChild) != 0 && first != nullptr)
            fPreferredHeight = firstHeight;
        else
            fPreferredHeight = hadPreferred ? oldHeight : fNaturalHeight;
    }
    ApplyLayoutPostProcessing();
}

// RecalculateList places the rows from the list's own frame, so the two sizes passed in are not
// read.
bool UIList::CalculateLayoutTopToBottom(float, float)
{
    if (fGroupKind == kGroupKind)
        RecalculateList(false);
    return false;
}

void UIList::EventOccured(int code)
{
    UIElement::EventOccured(code);
    constexpr int kEventDrag = 0x44726167; // 'Drag'
    // An open layer must not stay behind when its list is hidden, removed or caught up in a drag.
    if (code == kEventDrag || code == kEventRemoved || code == kEventHide)
        CloseLayer();
}

void UIList::SetDataPosition(PPoint position, bool clamp)
{
    UIElement::SetDataPosition(position, clamp);
    // The rows carry the scroll position in their frames, so scrolling means placing them again.
    // While updates are off only the position is stored, and the next layout applies it.
    if (fUpdatesEnabled)
        RecalculateList(false);
}
