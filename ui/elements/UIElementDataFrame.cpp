// The data frame of UIElement: the extent of the data an element shows part
// of (in data units), the data position (the scroll position), margins the
// data does not cover, the scale, and the scroll bars that show the position.
//
// Under the normal rules the data is larger than the frame and the position
// says which part is visible; under the reverse rules (UI_REVERSE_DATAPOSITION)
// the data is smaller and the position says where it lies inside the frame.
// No lock is taken: the caller holds the window's view-hierarchy lock.

#include "framework/KernelKit/PTime.h"
#include "ui/elements/UIElement.h"
#include "ui/lists/UIScrollbar.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace
{

// Trackpad gestures that no scroll bar takes become at most one wheel turn
// per this many milliseconds, for the whole process.
constexpr std::int64_t kTrackpadWheelIntervalMs = 30;

// Pixels per data unit. A scale that is not a positive number would divide
// the visible extent by zero or turn it around, so it reads as 1.
float UsableScale(float scale)
{
    return std::isfinite(scale) && scale > 0 ? scale : 1.0f;
}

float FiniteOrZero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

bool HasUsableData(const PRect& data)
{
    return data.IsValid() && std::isfinite(data.left) && std::isfinite(data.top) &&
           std::isfinite(data.right) && std::isfinite(data.bottom);
}

void RedrawScrollbar(UIScrollbar* bar)
{
    if (bar != nullptr)
        static_cast<UIElement*>(bar)->Invalidate(false);
}

// The scroll bars follow a change of the data's extent along their axis.
void RedrawScrollbarsForExtent(const data_frame_info& record, const PRect& old)
{
    const PRect& now = record.dataRect;
    if (old.left != now.left || old.right != now.right)
        RedrawScrollbar(record.horizontalScrollbar);
    if (old.top != now.top || old.bottom != now.bottom)
        RedrawScrollbar(record.verticalScrollbar);
}

// The last conversion of a gesture into a wheel turn, in milliseconds. Atomic
// only so that concurrent windows do not race; a lost update merely changes
// which gesture is dropped.
std::atomic<std::int64_t> sLastTrackpadWheelMs{0};

} // namespace

// Finds the record an operation works on. A nested class, so that it reaches
// the parent's record as the member functions do.
class UIElement::DataFrameAccess
{
public:
    // The parent's record when the element shares its parent's position.
    static bool UsesParentsRecord(const UIElement& e)
    {
        return (e.fFlags & UI_USE_PARENTS_DATAPOSITION) != 0 && e.fParent != nullptr;
    }

    static UIElement& TargetOwner(UIElement& e) { return UsesParentsRecord(e) ? *e.fParent : e; }

    static data_frame_info* Target(const UIElement& e)
    {
        return (UsesParentsRecord(e) ? e.fParent : &e)->fDataFrame.get();
    }

    static data_frame_info& Record(UIElement& owner)
    {
        if (!owner.fDataFrame)
            owner.fDataFrame = std::make_unique<data_frame_info>();
        return *owner.fDataFrame;
    }

    static data_frame_info& CreateTarget(UIElement& e) { return Record(TargetOwner(e)); }

    // Stores the data rectangle and the scale; returns the old rectangle.
    static PRect StoreExtent(data_frame_info& record, const PRect& data, float scaleX, float scaleY)
    {
        const PRect old = record.dataRect;
        record.dataRect = data;
        record.scaleX = UsableScale(scaleX);
        record.scaleY = UsableScale(scaleY);
        return old;
    }

    // Rounds the position to whole units and keeps what rounding took off. A
    // coordinate that is not finite leaves that coordinate where it was.
    static void StorePosition(data_frame_info& record, PPoint position)
    {
        if (!std::isfinite(position.x))
            position.x = record.dataPosition.x;
        if (!std::isfinite(position.y))
            position.y = record.dataPosition.y;
        record.dataPosition = position.RoundToNearest();
        record.positionRemainder = position - record.dataPosition;
    }

    // Hands the gesture to the record's scroll bars; false when it has none.
    static bool PassToScrollbars(const data_frame_info* record, PPoint point, float dx, float dy,
                                 int modifiers)
    {
        if (record == nullptr ||
            (record->horizontalScrollbar == nullptr && record->verticalScrollbar == nullptr))
            return false;
        if (record->horizontalScrollbar != nullptr)
            record->horizontalScrollbar->Trackpad(point, dx, dy, modifiers);
        if (record->verticalScrollbar != nullptr)
            record->verticalScrollbar->Trackpad(point, dx, dy, modifiers);
        return true;
    }
};

// --- normal rules -------------------------------------------------------------

PRect UIElement::DataRectangle(float* scaleX, float* scaleY) const
{
    const data_frame_info* record = DataFrameAccess::Target(*this);
    if (record == nullptr)
        return PRect();
    if (scaleX != nullptr)
        *scaleX = record->scaleX;
    if (scaleY != nullptr)
        *scaleY = record->scaleY;
    return record->dataRect;
}

void UIElement::SetDataRectangle(PRect data, float scaleX, float scaleY, bool redraw)
{
    data_frame_info& record = DataFrameAccess::CreateTarget(*this);
    const PRect old = DataFrameAccess::StoreExtent(record, data, scaleX, scaleY);
    VisibleDataRectangle();
    if (redraw && old != data && fWindow != nullptr)
        Invalidate(false);
    RedrawScrollbarsForExtent(record, old);
}

void UIElement::SetDataRectangleInternal(PRect data)
{
    DataFrameAccess::CreateTarget(*this).dataRect = data;
}

void UIElement::SetDataFrameMargins(PRect margins)
{
    data_frame_info& record = DataFrameAccess::CreateTarget(*this);
    record.marginLeft = FiniteOrZero(margins.left);
    record.marginTop = FiniteOrZero(margins.top);
    record.marginRight = FiniteOrZero(margins.right);
    record.marginBottom = FiniteOrZero(margins.bottom);
}

PRect UIElement::GetDataFrame() const
{
    const data_frame_info* record = DataFrameAccess::Target(*this);
    if (record == nullptr)
        return fFrame;
    return PRect(fFrame.left + record->marginLeft, fFrame.top + record->marginTop,
                 fFrame.right - record->marginRight, fFrame.bottom - record->marginBottom);
}

PRect UIElement::VisibleDataRectangle()
{
    data_frame_info* record = DataFrameAccess::Target(*this);
    if (record == nullptr)
        return PRect();
    const PRect& data = record->dataRect;
    if (!HasUsableData(data))
        return data;

    PPoint& position = record->dataPosition;
    // A frame narrower than its margins shows nothing; a negative extent
    // would let the position run past the data's right or bottom.
    const float visibleWidth =
        std::max(0.0f, fFrame.Width() - (record->marginLeft + record->marginRight)) /
        UsableScale(record->scaleX);
    const float visibleHeight =
        std::max(0.0f, fFrame.Height() - (record->marginTop + record->marginBottom)) /
        UsableScale(record->scaleY);
    if (position.x + visibleWidth > data.right)
        position.x = data.right - visibleWidth;
    if (position.y + visibleHeight > data.bottom)
        position.y = data.bottom - visibleHeight;
    // The data's left and top win when the data is smaller than the view.
    if (position.x < data.left)
        position.x = data.left;
    if (position.y < data.top)
        position.y = data.top;
    // The far edges follow the final position, so that a position brought up
    // to the data's left or top still shows a full view.
    return PRect(position.x, position.y, std::min(position.x + visibleWidth, data.right),
                 std::min(position.y + visibleHeight, data.bottom));
}

PPoint UIElement::DataPosition() const
{
    const data_frame_info* record = DataFrameAccess::Target(*this);
    return record != nullptr ? record->dataPosition : PPoint();
}

PPoint UIElement::DataPositionExact() const
{
    const data_frame_info* record = DataFrameAccess::Target(*this);
    return record != nullptr ? record->dataPosition + record->positionRemainder : PPoint();
}

void UIElement::SetDataPosition(PPoint position, bool clamp)
{
    data_frame_info& record = DataFrameAccess::CreateTarget(*this);
    const PPoint old = record.dataPosition;
    DataFrameAccess::StorePosition(record, position);
    if (clamp)
        VisibleDataRectangle();
    // The element itself is left to the caller to redraw.
    if (record.dataPosition != old) {
        RedrawScrollbar(record.horizontalScrollbar);
        RedrawScrollbar(record.verticalScrollbar);
    }
}

// --- reverse rules --------------------------------------------------------------

void UIElement::SetDataPositionReverse(PPoint position, bool clamp)
{
    DataFrameAccess::StorePosition(DataFrameAccess::Record(*this), position);
    if (clamp)
        VisibleDataRectangleReverse();
}

PRect UIElement::VisibleDataRectangleReverse()
{
    if (!fDataFrame)
        return PRect();
    const PRect& data = fDataFrame->dataRect;
    if (!HasUsableData(data))
        return data;
    PPoint& position = fDataFrame->dataPosition;
    const float width = data.Width();
    const float height = data.Height();
    // Data wider than the frame lies at its left edge.
    if (position.x > fFrame.Width() - width)
        position.x = std::max(0.0f, fFrame.Width() - width);
    if (position.y > fFrame.Height() - height)
        position.y = std::max(0.0f, fFrame.Height() - height);
    return PRect(position.x, position.y, position.x + width, position.y + height);
}

void UIElement::SetDataRectangleReverse(PRect data, float scaleX, float scaleY)
{
    data_frame_info& record = DataFrameAccess::Record(*this);
    const PRect old = DataFrameAccess::StoreExtent(record, data, scaleX, scaleY);
    VisibleDataRectangleReverse();
    Invalidate(false);
    RedrawScrollbarsForExtent(record, old);
}

// --- scroll bars ------------------------------------------------------------------

UIElement* UIElement::SetScrollbars(UIScrollbar* horizontal, UIScrollbar* vertical)
{
    data_frame_info& record = DataFrameAccess::Record(*this);
    record.horizontalScrollbar = horizontal;
    record.verticalScrollbar = vertical;
    return this;
}

UIElement* UIElement::Scrollbar(int which) const
{
    if (!fDataFrame)
        return nullptr;
    return which == 0 ? fDataFrame->horizontalScrollbar : fDataFrame->verticalScrollbar;
}

void UIElement::Trackpad(PPoint point, float dx, float dy, int modifiers)
{
    if (DataFrameAccess::PassToScrollbars(fDataFrame.get(), point, dx, dy, modifiers))
        return;
    // A scroll area's content hands the gesture to the nearest of its
    // ancestors (up to the fifth) that has scroll bars.
    UIElement* ancestor = fParent;
    for (int depth = 0; depth < 5 && ancestor != nullptr; depth++) {
        if (DataFrameAccess::PassToScrollbars(ancestor->fDataFrame.get(), point, dx, dy, modifiers))
            return;
        ancestor = ancestor->fParent;
    }
    const std::int64_t nowMs = p_system_time() / 1000;
    std::int64_t last = sLastTrackpadWheelMs.load(std::memory_order_relaxed);
    if (nowMs - last < kTrackpadWheelIntervalMs)
        return;
    sLastTrackpadWheelMs.store(nowMs, std::memory_order_relaxed);
    MouseWheel(point, dy, modifiers);
}
