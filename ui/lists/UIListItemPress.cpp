#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListItem.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

constexpr int kShift = 0x1;
constexpr int kControl = 0x2;
constexpr int kOption = 0x4;
constexpr int kLeftButton = 0x1;
constexpr int kRightButton = 0x2;
constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;

bool StillPressed(const UIListItem* row)
{
    return UIListItem_in_mousedown.load() == row;
}

// Clears the press pointer when it still names the row: a press that took
// over meanwhile keeps its own.
void EndPress(UIListItem* row)
{
    UIListItem_in_mousedown.compare_exchange_strong(row, nullptr);
}

// What a drag hands to the window besides its message: the image with the
// place where it was grabbed, and two optional extra images. Owned pixels
// and the extra images go with the value, so nothing outlives the press.
struct DragImages {
    PBufferWindow image;
    bool release = false;
    PPoint grabOffset;
    PBufferWindow* badge = nullptr;
    PBufferWindow* extra = nullptr;

    DragImages() = default;
    DragImages(const DragImages&) = delete;
    DragImages& operator=(const DragImages&) = delete;
    ~DragImages()
    {
        delete badge;
        delete extra;
    }
};

} // namespace

void UIListItem::MouseWheel(PPoint point, float delta, int modifiers)
{
    if (fList != nullptr)
        fList->MouseWheel(point, delta, modifiers);
}

void UIListItem::Trackpad(PPoint point, float dx, float dy, int modifiers)
{
    if (fList != nullptr)
        fList->Trackpad(point, dx, dy, modifiers);
}

void UIListItem::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    UIList* list = fList;
    if (list == nullptr)
        return;
    UIListItem_in_mousedown.store(this);
    const PRect rowRect = RowRectangle();
    float indent = 0;
    list->GetOffsets(nullptr, &indent, nullptr);
    const float x = rowRect.left + float(fOutlineLevel) * indent;
    const PRect triangle = fTriangleRect + PPoint(x, rowRect.top);
    list->RecordPress(point, buttons);

    if ((fChildCount > 0 || fExpandable) && triangle.Contains(point)) {
        if ((modifiers & kControl) != 0)
            list->ExpandChildren(this);
        else
            list->ExpandItem(this, !fExpanded);
        EndPress(this);
        return;
    }

    const bool left = (buttons & kLeftButton) != 0;
    const bool right = !left && (buttons & kRightButton) != 0;
    const int listFlags = list->ListFlags();
    bool otherButton = false;
    if (clicks == 2) {
        if (right && (listFlags & UIList::kRightDoubleClickIsClick) != 0) {
            otherButton = true;
        } else {
            list->InvokeItem(this);
            EndPress(this);
            return;
        }
    } else if (clicks == 1) {
        otherButton = !left;
    } else {
        EndPress(this);
        return;
    }

    const bool control = (modifiers & kControl) != 0;
    if (otherButton) {
        if ((listFlags & UIList::kSelectOnOtherButton) != 0 && !fSelected) {
            list->SelectItem(this, control, false, false, false);
            // The selection's hooks may have taken the row (and its list).
            if (!StillPressed(this))
                return;
            list->Invalidate(false);
        }
        const int index = list->IndexOf(this);
        list->CallHook(UIList::kHookOtherButton, index);
        if (StillPressed(this))
            list->PublishEvent(UIList::kEventOtherButton, index);
        EndPress(this);
        return;
    }

    // A row that is already selected is selected again only when no drag
    // follows, so that dragging a multiple selection keeps it.
    const bool keepOthers = (modifiers & kOption) != 0;
    bool wasSelected = false;
    if ((modifiers & kShift) != 0 && (listFlags & UIList::kSingleSelection) == 0) {
        list->SelectItemRange(this, false);
        if (!StillPressed(this))
            return;
        list->Invalidate(false);
    } else if (!fSelected) {
        list->SelectItem(this, control, false, true, keepOthers);
        if (!StillPressed(this))
            return;
        list->Invalidate(false);
    } else {
        wasSelected = true;
    }
    // True when the row is still the one pressed after reselecting it.
    auto reselect = [&]() {
        if (!wasSelected)
            return true;
        list->SelectItem(this, control, false, true, keepOthers);
        if (!StillPressed(this))
            return false;
        list->Invalidate(false);
        return true;
    };

    if ((listFlags & UIList::kDraggableRows) == 0 ||
        (fDragFlags & kDragModeMask) == kDragModeNone) {
        if (!reselect())
            return;
        list->DeferredHookCall();
        EndPress(this);
        return;
    }

    UIWindowBase* window = Window();
    if (window == nullptr) {
        // No window to drag in: the press ends with the selection made.
        EndPress(this);
        return;
    }
    if (!window->IsDrag()) {
        if (!reselect())
            return;
        if (StillPressed(this)) {
            list->DeferredHookCall();
            EndPress(this);
        }
        return;
    }

    list->Invalidate(false);
    PPoint mouse;
    unsigned int mouseButtons = 0;
    window->GetMouse(&mouse, &mouseButtons);
    if (mouseButtons == kLeftButton) {
        const DragOutcome outcome = RunDrag(list, window, point);
        if (outcome == DragOutcome::kVetoed) {
            EndPress(this);
            return;
        }
        if (outcome == DragOutcome::kRowGone)
            return;
    }

    // After the drag or without one: the selection is reported once the row
    // and its list are known to be still in the window.
    if (!StillPressed(this))
        return;
    {
        UIViewLock lock(window);
        if (lock.IsLocked() &&
            (!window->HasElement(this) || !window->HasElement(static_cast<UIElement*>(list))))
            return;
    }
    list->DeferredHookCall();
    EndPress(this);
}

UIListItem::DragOutcome UIListItem::RunDrag(UIList* list, UIWindowBase* window, PPoint point)
{
    const PRect rowRect = RowRectangle();
    PMessage message(UIList::kRowsMessageCode);
    DragImages drag;
    // The image's size, without pixels until someone supplies them.
    drag.image.width = std::max(0, int(std::lround(rowRect.Width())));
    drag.image.height = std::max(0, int(std::lround(rowRect.Height())));
    drag.image.bytes_per_pixel = 4;
    drag.grabOffset = point - fFrame.LeftTop();

    const int listFlags = list->ListFlags();
    TList<UIListItem*> rows;
    if ((listFlags & UIList::kDragSelectedRows) != 0)
        rows = list->GetSelectedItems();
    else
        rows.AddItem(this);

    if (list->dragFunction) {
        list->dragFunction(list, rows, message, drag.image, &drag.release, &drag.grabOffset, point);
    } else if (list->vetoingDragFunction) {
        if (!list->vetoingDragFunction(list, rows, message, drag.image, &drag.badge, &drag.extra,
                                       &drag.release, &drag.grabOffset, point))
            return StillPressed(this) ? DragOutcome::kVetoed : DragOutcome::kRowGone;
    } else {
        for (UIListItem* row : rows) {
            message.AddPointer("itemptr", row);
            if (list->fPrepareDragMessageHook != nullptr)
                list->fPrepareDragMessageHook(list, row, &message);
        }
        if ((fDragFlags & kDragModeMask) == kDragModeWithParent)
            message.AddPointer("under_parent", fParentItem);
        message.AddInt32("old_index", list->IndexOf(this));
        if (list->fDragBitmapHook != nullptr)
            list->fDragBitmapHook(list, this, &drag.image, &drag.release, &drag.grabOffset, point);
        else
            PrepareDragBitmap(&drag.image, &drag.release, &drag.grabOffset, point);
    }
    if (!StillPressed(this))
        return DragOutcome::kRowGone;

    if (drag.image.pixels == nullptr)
        MakeDefaultDragImage(list, window, drag.image, drag.release);

    window->Drag(&message, drag.image.pixels != nullptr ? &drag.image : nullptr, drag.grabOffset,
                 drag.badge, drag.extra);
    if (!StillPressed(this))
        return DragOutcome::kRowGone;
    UIViewLock lock(window);
    if (lock.IsLocked() &&
        (!window->HasElement(this) || !window->HasElement(static_cast<UIElement*>(list))))
        return DragOutcome::kRowGone;
    return DragOutcome::kDragged;
}

void UIListItem::MakeDefaultDragImage(UIList* list, UIWindowBase* window, PBufferWindow& image,
                                      bool& release)
{
    const PRect frame(0, 0, float(image.width), float(image.height));
    if (image.SetTo(frame, 4) != 0)
        return; // no memory: the drag goes without an image
    release = true;
    p_bufferfill_rectangle(&image, frame, kDrawModeBlend, kOpaqueWhite);

    UIViewLock lock(window);
    if (!lock.IsLocked())
        return; // the lock is reserved for another thread: a white image
    // Draw the row at the image's corner: the row moves there, and the list
    // moves by as much, so that the row rectangle keeps its place in it.
    const PRect rowFrame = fFrame;
    const PRect listFrame = list->fFrame;
    const PPoint shift = rowFrame.LeftTop();
    fFrame = image.FrameRectangle();
    list->fFrame = listFrame + PPoint(-shift.x, -shift.y);
    Render(&image);
    fFrame = rowFrame;
    list->fFrame = listFrame;
}
