// UIList: what the list shows while a drag hovers over it and what it does
// with a drop.
//
// Threads: MouseMoved on the thread that delivers moves, under the view lock
// it takes itself; MessageDropped on the thread that delivers the drop; the
// auto-expand task on the window's low-resolution timer thread, which takes
// the view lock only by trying (see StartAutoExpand).

#include "ui/lists/UIList.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/TimerThread.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "ui/lists/UIListItem.h"
#include "ui/window/UIWindowBase.h"

#include <chrono>
#include <thread>

namespace
{

constexpr std::uint32_t kAutoExpandGroup = 0x6F766532; // 'ove2'
// How far above and below the pointer a drag still finds a row: the gaps
// between rows would otherwise make the line flicker.
constexpr float kRowSlop = 4;
constexpr float kNoDistance = 1000000;

} // namespace

// --- hit test and insertion position ----------------------------------------------

int UIList::IndexOf(PPoint point, UIListItem* parent) const
{
    if (!fFrame.Contains(point))
        return -1;
    const int count = CountItems();
    if (parent == AnyParent()) {
        for (int i = 0; i < count; i++) {
            UIListItem* row = fRows.ItemAt(i);
            if (row != nullptr && row->fVisible && RowFrame(row).Contains(point))
                return i;
        }
        return -1;
    }
    int best = -1;
    float bestDistance = kNoDistance;
    for (int i = 0; i < count; i++) {
        UIListItem* row = fRows.ItemAt(i);
        if (row == nullptr || !row->fVisible || row->fParentItem != parent)
            continue;
        const PRect frame = RowFrame(row);
        if (frame.Contains(point))
            return i;
        // Wrapped rows count only when they hold the point.
        if (row->fElement != nullptr)
            continue;
        const float distance = point.y >= frame.top ? point.y - frame.bottom : frame.top - point.y;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

int UIList::RowNearPoint(PPoint point) const
{
    int index = IndexOf(point, AnyParent());
    if (index < 0)
        index = IndexOf(PPoint(point.x, point.y + kRowSlop), AnyParent());
    if (index < 0)
        index = IndexOf(PPoint(point.x, point.y - kRowSlop), AnyParent());
    return index;
}

void UIList::FillInsertIndex(PPoint point, UIListItem* parent)
{
    int index = IndexOf(point, parent);
    if (index < 0)
        index = IndexOf(PPoint(point.x, point.y + kRowSlop), AnyParent());
    if (index < 0)
        index = IndexOf(PPoint(point.x, point.y - kRowSlop), AnyParent());
    if (index < 0) {
        if (CountItems() == 0) {
            fInsertionIndex = 0;
            fLastInsertionIndex = 0;
            fInsertBelow = false;
            return;
        }
        index = CountItems() - 1;
    }
    const PRect frame = RowFrame(fRows.ItemAt(index));
    const float middle = frame.top + frame.Height() / 2;
    fInsertionIndex = index;
    fInsertBelow = point.y >= middle;
    fLastInsertionIndex = index;
}

void UIList::FillInsertIndexOSX(PPoint point)
{
    FillInsertIndex(point, AnyParent());
}

// --- hovering ----------------------------------------------------------------

PRect UIList::LineArea(int index, bool below, bool old) const
{
    // A line at a row that is gone (or in an empty list) is redrawn over the
    // whole list rather than at a stale place.
    UIListItem* row = ItemAt(index);
    const PRect frame = row != nullptr ? RowFrame(row) : fFrame;
    PRect area(fFrame.left, 0, fFrame.right, 0);
    if (below) {
        area.top = frame.bottom;
        area.bottom = frame.bottom + fRowSpacing;
    } else if (index == 0) {
        area.top = frame.top;
        area.bottom = old ? frame.bottom + fRowSpacing : frame.top + fRowSpacing;
    } else {
        area.top = frame.top - fRowSpacing;
        area.bottom = old ? frame.bottom : frame.top;
    }
    return area;
}

void UIList::RedrawDuringDrag(PRect area)
{
    Invalidate(area);
    if (UIWindowBase* window = Window())
        window->OSXHack_RedrawWindowDuringDragging();
}

void UIList::MouseMoved(PPoint point, UITransitMode mode, PMessage* message)
{
    UIViewLock lock(fWindow);
    const bool inside = mode == UI_TRANSIT_INSIDE || mode == UI_TRANSIT_ENTERED;

    UIListItem* hovered = nullptr;
    if (inside) {
        const int index = RowNearPoint(point);
        hovered = index >= 0 ? fRows.ItemAt(index) : nullptr;
    }
    if (hovered != fHoveredRow) {
        UIListItem* before = fHoveredRow;
        fHoveredRow = hovered;
        if (message != nullptr && fAutoExpandEnabled) {
            if (before != nullptr)
                CancelAutoExpand(true);
            if (hovered != nullptr)
                StartAutoExpand(hovered);
        }
    }

    if ((fListFlags & (kDropOntoParents | kDropOntoKindBit0)) != 0) {
        if (message == nullptr || !inside) {
            if (fDropTargetIndex >= 0) {
                fDropTargetIndex = -1;
                RedrawDuringDrag(fFrame);
            }
        } else {
            int target = -1;
            const int index = RowNearPoint(point);
            if (UIListItem* row = ItemAt(index)) {
                if (((fListFlags & kDropOntoParents) != 0 && row->fChildCount > 0) ||
                    ((fListFlags & kDropOntoKindBit0) != 0 && (row->Kind() & 1) != 0))
                    target = index;
                else if (row->fParentItem != nullptr)
                    target = IndexOf(row->fParentItem);
            }
            if (target != -1 || fDropTargetIndex >= 0) {
                fDropTargetIndex = target;
                RedrawDuringDrag(fFrame);
            }
        }
    } else {
        if (fInsertionIndex >= 0 && (message == nullptr || !inside)) {
            const PRect old = LineArea(fInsertionIndex, fInsertBelow, true);
            fInsertionIndex = -1;
            RedrawDuringDrag(old);
        }
        const bool accepted = message != nullptr && (message->what == kRowsMessageCode ||
                                                     (message->what == kFilesMessageCode &&
                                                      (fListFlags & kAcceptsFileDrops) != 0 &&
                                                      (fListFlags & kAcceptsDrops) != 0));
        if (inside && accepted && (fListFlags & kAcceptsDrops) != 0) {
            const int oldIndex = fInsertionIndex;
            const bool oldBelow = fInsertBelow;
            void* underParent = nullptr;
            UIListItem* parent = message->FindPointer("under_parent", &underParent) == 0
                                     ? static_cast<UIListItem*>(underParent)
                                     : AnyParent();
            FillInsertIndex(point, parent);
            if (fInsertionIndex != oldIndex || fInsertBelow != oldBelow) {
                PRect area = LineArea(fInsertionIndex, fInsertBelow, false);
                if (oldIndex >= 0)
                    area = area | LineArea(oldIndex, oldBelow, true);
                RedrawDuringDrag(area);
            }
        }
    }
    if (fInsertionIndex >= 0)
        fLastInsertionIndex = fInsertionIndex;
}

// --- auto-expansion ----------------------------------------------------------

void UIList::OnMouseOverAutoExpand(long long delayMicros)
{
    fAutoExpandDelayMicros = delayMicros < 0 ? 0 : delayMicros;
    fAutoExpandEnabled = true;
    SetFlags(Flags() | UI_REQUIRES_MOUSE_MOVED_EVENTS);
}

void UIList::StartAutoExpand(UIListItem* row)
{
    (void)row; // the task reads the hovered row when it runs
    // An earlier task that nobody cancelled (the pointer moved on without a
    // drag) must not expand the new row early.
    CancelAutoExpand(true);
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    TimerThread* timer = window->GetLowResTimer();
    if (timer == nullptr)
        return;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // The task must not wait for the view lock outright: MouseMoved cancels
    // tasks while holding it, and CancelTask waits for a running task. So it
    // only tries, and gives up as soon as it is told to.
    auto task = [this, window, cancelled](int) {
        shared_mutex* viewLock = window->ViewHierarchyLocker();
        while (!cancelled->load(std::memory_order_acquire)) {
            if (!viewLock->MayLock())
                return false; // the window is quitting
            if (!viewLock->try_lock()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // Taken again through the window so that its bookkeeping of
            // held levels stays right; the first level is ours already.
            const bool locked = window->LockViewHierarchy();
            viewLock->unlock();
            if (!locked)
                return false;
            if (!cancelled->load(std::memory_order_acquire)) {
                UIListItem* hovered = fHoveredRow;
                if (IndexOf(hovered) >= 0 && hovered->IsExpandable())
                    ExpandItem(hovered, !hovered->IsExpanded());
            }
            window->UnlockViewHierarchy();
            return false;
        }
        return false;
    };
    const TimerThread::TaskID id =
        timer->Execute(task, kAutoExpandGroup, fAutoExpandDelayMicros, 0, 0, true);
    fAutoExpandTask = static_cast<std::uint64_t>(id);
    fAutoExpandTimer = timer;
    fAutoExpandCancelled = cancelled;
}

void UIList::CancelAutoExpand(bool removeTask)
{
    // The flag alone makes the task harmless: it looks at the list only
    // under the view lock and only while the flag is clear.
    if (fAutoExpandCancelled)
        fAutoExpandCancelled->store(true, std::memory_order_release);
    if (removeTask && fAutoExpandTimer != nullptr && fAutoExpandTask != 0)
        fAutoExpandTimer->CancelTask(static_cast<TimerThread::TaskID>(fAutoExpandTask));
    fAutoExpandTask = 0;
    fAutoExpandTimer = nullptr;
    fAutoExpandCancelled.reset();
}

// --- dropping ------------------------------------------------------------------

void UIList::MessageDropped(PPoint point, PMessage* message)
{
    if (message == nullptr || IsNotVisible())
        return;
    bool accepted = false;
    for (std::uint32_t kind : fAcceptedDropKinds) {
        if (kind != 0 && kind == message->what)
            accepted = true;
    }
    if (itemDropFunction && accepted) {
        const int index = IndexOf(point, AnyParent());
        itemDropFunction(this, message, ItemAt(index));
        fDropTargetIndex = -1;
        Invalidate(false);
        return;
    }
    if (fHooks && fHooks->drop && accepted) {
        fHooks->drop(this, message);
        fDropTargetIndex = -1;
        Invalidate(false);
        return;
    }

    const bool files = message->what == kFilesMessageCode;
    if (message->what != kRowsMessageCode &&
        !(files && (fListFlags & kAcceptsDrops) != 0 && (fListFlags & kAcceptsFileDrops) != 0))
        return;
    PPoint dropPoint;
    if (message->FindPoint("drop_point", &dropPoint) != 0 || !fFrame.Contains(dropPoint))
        return;

    // The pointers are only compared with the rows of this list before any
    // of them is used: a row named in the message may have been deleted
    // since the drag started.
    TList<UIListItem*> dropped;
    TList<UIListItem*> ours;
    void* pointer = nullptr;
    for (int i = 0; message->FindPointer("itemptr", &pointer, i) == 0; i++) {
        auto* row = static_cast<UIListItem*>(pointer);
        dropped.AddItem(row);
        if (IndexOf(row) >= 0)
            ours.AddItem(row);
    }
    if (dropped.CountItems() == 0 && !files)
        return;

    FillInsertIndexOSX(dropPoint);

    if (!files && ours.CountItems() > 0) {
        int target = fInsertBelow ? fLastInsertionIndex + 1 : fLastInsertionIndex;
        if (target >= CountItems())
            target = -1;
        MoveItems(&ours, target, true);
        fInsertionIndex = -1;
        if (itemsMovedFunction)
            itemsMovedFunction(&ours, target);
        return;
    }

    if (fInsertionIndex < 0)
        fInsertionIndex = fLastInsertionIndex;
    if (files)
        dropped.MakeEmpty();
    if (fItemDroppedHook != nullptr)
        fItemDroppedHook(this, dropPoint, &dropped, message);
    fInsertionIndex = -1;
    Invalidate(false);
}

void UIList::MoveItems(PList* rows, int target, bool withChildren)
{
    if (rows == nullptr)
        return;
    // Copied first: the hooks may change the caller's list.
    TList<UIListItem*> moving;
    for (int i = 0; i < rows->CountItems(); i++)
        moving.AddItem(static_cast<UIListItem*>(rows->ItemAt(i)));

    int t = target;
    for (UIListItem* row : moving) {
        const int count = CountItems();
        if (t > count)
            t = -1;
        const int b = IndexOf(row);
        if (b < 0)
            continue; // not (or no longer) a row of this list
        int j = 1;
        if (withChildren) {
            for (UIListItem* next = fRows.ItemAt(b + j);
                 next != nullptr && next->fOutlineLevel > row->fOutlineLevel;
                 next = fRows.ItemAt(b + j))
                j++;
        }
        if ((row->DragFlags() & UIListItem::kDragPlaceAtSameKind) != 0 && t >= 0) {
            while (t < count) {
                UIListItem* other = fRows.ItemAt(t);
                if (other != nullptr && other->Kind() == row->Kind())
                    break;
                t++;
            }
            if (t >= count)
                t = -1;
        }
        if (t >= b && t < b + j) {
            t += j;
            continue;
        }
        const bool allowed = fItemMovedHook == nullptr || fItemMovedHook(this, row, t);
        if (allowed) {
            if (t < 0) {
                for (int k = 0; k < j; k++)
                    fRows.AddItem(static_cast<UIListItem*>(fRows.RemoveItem(b)));
            } else if (t < b) {
                for (int k = 0; k < j; k++)
                    fRows.AddItem(static_cast<UIListItem*>(fRows.RemoveItem(b + k)), t + k);
            } else {
                for (int k = 0; k < j; k++)
                    fRows.AddItem(static_cast<UIListItem*>(fRows.RemoveItem(b)), t - 1);
            }
        }
        // The next row follows a block that moved up. A refused block did
        // not move, so the next row still goes where the line was.
        if (allowed && t >= 0 && t < b)
            t += j;
    }
    RecalculateList(false);
}

// --- drawing -----------------------------------------------------------------------

void UIList::RenderInsertionLine(PBufferWindow* buffer)
{
    UIListItem* row = ItemAt(fInsertionIndex);
    if (row == nullptr)
        return;
    const std::uint32_t colour = InsertionLineColour(fBackgroundColor);
    const PRect frame = RowFrame(row);
    PRect bar(fFrame.left, 0, fFrame.right, 0);
    if (fInsertBelow) {
        bar.top = frame.bottom;
        bar.bottom = frame.bottom + fRowSpacing;
    } else {
        bar.top = frame.top - fRowSpacing;
        bar.bottom = frame.top;
    }
    if (bar.Height() <= 0)
        return; // the rows draw a one-pixel line themselves
    p_bufferfill_rectangle(buffer, bar, kDrawModeBlend, colour);
}
