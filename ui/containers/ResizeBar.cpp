/*
 * Turns a pointer drag into new frames, preferred sizes and, by flag, fixed limits for the two
 * siblings around a thin bar. A press runs the whole gesture: BeginDrag records the neighbours
 * with their sizes and limits, the window's tracking feeds positions to DragTo, and EndDrag
 * settles the result. DragTo works from the recorded start rather than from the previous step, so
 * clamped or repeated steps do not add up. The three have to run in that order, since DragTo
 * ignores calls outside a drag.
 */
#include "ui/containers/ResizeBar.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColorManager.h"
#include "ui/sdl/UICursor.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

// The thickness is fixed here for the bar's lifetime: a quarter unit, but at least 4, so a quarter
// unit of 3 gives 4 and one of 6 gives 6.
ResizeBar::ResizeBar(ResizeBarFlags flags)
    : UIElement(PRect(0, 0, 100, 100), nullptr,
                UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN | UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS |
                    UI_REQUIRES_MOUSE_MOVED_EVENTS,
                0, kNoLimit, 0, kNoLimit, 0, 0),
      fBarFlags(flags), fThickness(std::max(4.0f, Unit(0.25f)))
{
}

// Along the drag axis minimum, maximum and preferred size all equal the thickness, which leaves a
// layout no room to stretch the bar; along its length it may take anything from 1 upwards.
void ResizeBar::CalculatePreferredSize()
{
    if ((fBarFlags & kResizeBarHorizontal) != 0) {
        fMinHeight = fMaxHeight = fPreferredHeight = fThickness;
        fMinWidth = 1;
        fMaxWidth = kNoLimit;
        fPreferredWidth = 100;
    } else if (Vertical()) {
        fMinWidth = fMaxWidth = fPreferredWidth = fThickness;
        fMinHeight = 1;
        fMaxHeight = kNoLimit;
        fPreferredHeight = 100;
    } else {
        UIElement::CalculatePreferredSize();
    }
}

void ResizeBar::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr || ui_color_manager == nullptr)
        return;
    const std::uint32_t base = ui_color_manager->GetRGBColor(0xF00000);
    const std::uint32_t highlight = ui_color_manager->GetRGBColor(0xF10000);
    std::uint32_t color = highlight;
    // A drag outranks hovering and shows the plain highlight. For hovering, the highlight's own
    // alpha is replaced by 0x80, so 0xFF3366CC is laid over the base as 0x803366CC.
    if (fDragging == 0) {
        color = fHover != 0 ? OverlayColor(base, (highlight & 0x00FFFFFFu) | 0x80000000u)
                            : OverlayColor(base, 0x20FFFFFFu);
    }
    p_bufferfill_rectangle(buffer, fFrame, kDrawModeOpaque, color);
}

void ResizeBar::SetResizeCursor()
{
    if (Window() == nullptr)
        return;
    UICursor::SetTo((fBarFlags & kResizeBarHorizontal) != 0 ? kCursorResizeUpDown
                                                            : kCursorResizeLeftRight,
                    Window());
}

void ResizeBar::MouseMoved(PPoint /*point*/, UITransitMode mode, PMessage* /*message*/)
{
    const bool highlight = (fBarFlags & kResizeBarHoverHighlight) != 0;
    if (mode == UI_TRANSIT_ENTERED) {
        if ((fBarFlags & kResizeBarHoverCursor) != 0)
            SetResizeCursor();
        if (highlight) {
            fHover = 1;
            Invalidate();
        }
    } else if (mode == UI_TRANSIT_EXITED) {
        // Both branches clear the hover state, and the else keeps a bar with both flags from
        // invalidating twice.
        if ((fBarFlags & kResizeBarHoverCursor) != 0) {
            fHover = 0;
            if (Window() != nullptr)
                UICursor::SetTo(kCursorArrow, Window());
            Invalidate();
        } else if (highlight) {
            fHover = 0;
            Invalidate();
        }
    }
}

void ResizeBar::MouseDown(PPoint point, int /*buttons*/, int /*modifiers*/, int /*clicks*/)
{
    // The start values have to be in place before tracking delivers its first position.
    BeginDrag(point);
    if (UIWindowBase* window = Window())
        window->TrackMouse([this](PPoint p) { DragTo(p); }, true);
    // Also runs when there is no window to track with, so a press cannot leave the bar in its
    // dragging state.
    EndDrag();
}

void ResizeBar::BeginDrag(PPoint point)
{
    fDragging = 1;
    // Cleared so that a press released without a single step leaves the after neighbour's limits
    // alone.
    fAfterReported = false;
    Invalidate();
    // With the hover flag MouseMoved looks after the cursor; without it the press sets the shape
    // and EndDrag puts the arrow back.
    if ((fBarFlags & kResizeBarHoverCursor) == 0)
        SetResizeCursor();
    fBefore = fAfter = nullptr;
    if (UIElement* parent = Parent()) {
        const int index = parent->IndexOfChild(this);
        // The neighbours are the siblings directly next to the bar in child order. Only plain
        // pointers are kept, so both elements have to stay alive until EndDrag drops them.
        fBefore = parent->ChildAt(index - 1);
        fAfter = parent->ChildAt(index + 1);
    }
    // The limits are taken once, at the press: with flag 8 every step fixes
    // the neighbour's limits to its new size, and clamping against those
    // would freeze the boundary after the first step.
    const bool vertical = Vertical();
    auto limits = [vertical](UIElement* e, float* low, float* high) {
        float minW = 0, maxW = 0, minH = 0, maxH = 0;
        e->GetSizeLimits(&minW, &maxW, &minH, &maxH, nullptr, nullptr);
        *low = vertical ? minW : minH;
        *high = vertical ? maxW : maxH;
    };
    if (fBefore != nullptr) {
        fBeforeStart = vertical ? fBefore->Frame().Width() : fBefore->Frame().Height();
        limits(fBefore, &fBeforeLow, &fBeforeHigh);
    }
    if (fAfter != nullptr) {
        fAfterStart = vertical ? fAfter->Frame().Width() : fAfter->Frame().Height();
        limits(fAfter, &fAfterLow, &fAfterHigh);
    }
    fPressPoint = point;
}

namespace
{

// A neighbour held at a fixed width (minimum and maximum width from the
// rule's value), at a fixed height (minimum, maximum and preferred height),
// and with its preferred height set.
constexpr UILayoutRule kFixedWidthRule = UI_TO_VALUE | UI_SET_MINW | UI_SET_MAXW;
// These codes are compared for equality, so a rule carrying one more flag is not recognised as a
// fixed size and keeps its value.
constexpr UILayoutRule kFixedHeightRule = UI_TO_VALUE | UI_SET_MINH | UI_SET_MAXH | UI_SET_PREFH;
constexpr UILayoutRule kPreferredHeightRule = UI_TO_VALUE | UI_SET_PREFH;

// A fixed size in a neighbour's first rules follows the size the bar gave
// it, or the next layout would put the old size back.
void FollowFixedSizeRules(UIElement* neighbour, bool vertical, float size)
{
    if (vertical) {
        if (neighbour->LayoutRuleCode(0) == kFixedWidthRule)
            (void)neighbour->SetLayoutRuleValue(0, size);
        return;
    }
    if (neighbour->LayoutRuleCode(0) == kFixedHeightRule)
        (void)neighbour->SetLayoutRuleValue(0, size);
}

} // namespace

void ResizeBar::RelayoutNeighbour(UIElement* neighbour, float width, float height)
{
    UIWindowBase* window = Window();
    if (window == nullptr) {
        neighbour->CalculateLayoutTopToBottom(width, height);
        return;
    }
    // The guard lasts until the function returns, so the whole pass runs inside it.
    AutoLockAndDisableUpdates lock(window, true);
    neighbour->CalculateLayoutTopToBottom(width, height);
}

void ResizeBar::DragTo(PPoint point)
{
    // Without a neighbour before the bar there is no boundary to move.
    if (fDragging == 0 || fBefore == nullptr)
        return;
    const bool vertical = Vertical();
    float delta = vertical ? point.x - fPressPoint.x : point.y - fPressPoint.y;
    // The clamps run in order and the after neighbour's come last, so they decide a conflict. Take
    // before at 200 (limits 100 to 300), after at 150 (limits 100 to 400) and a pull of 120: the
    // first pair cuts delta to 100, then after would shrink to 50, so delta becomes 50 and the
    // sizes end at 250 and 100.
    if (fBeforeStart + delta < fBeforeLow)
        delta = fBeforeLow - fBeforeStart;
    if (fBeforeStart + delta > fBeforeHigh)
        delta = fBeforeHigh - fBeforeStart;
    if (fAfter != nullptr) {
        if (fAfterStart - delta < fAfterLow)
            delta = fAfterStart - fAfterLow;
        if (fAfterStart - delta > fAfterHigh)
            delta = fAfterStart - fAfterHigh;
    }

    const float beforeSize = fBeforeStart + delta;
    PRect f = fBefore->Frame();
    // Weight and ortho are read only to be handed back unchanged when the limits are fixed below.
    float weight = 0, ortho = 0;
    fBefore->GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &weight, &ortho);
    float preferredWidth = 0, preferredHeight = 0;
    fBefore->GetPreferredSize(&preferredWidth, &preferredHeight);
    // The left or top edge stays put and only the edge at the bar moves; the preferred size across
    // the drag is passed back as it was.
    if (vertical) {
        fBefore->SetFrame(PRect(f.left, f.top, f.left + beforeSize, f.bottom));
        fBefore->SetPreferredSize(beforeSize, preferredHeight);
    } else {
        fBefore->SetFrame(PRect(f.left, f.top, f.right, f.top + beforeSize));
        fBefore->SetPreferredSize(preferredWidth, beforeSize);
    }
    // Minimum and maximum both become the new size, which holds the neighbour there in later
    // layouts. The callback hears of each step after limits and rules are updated, but before the
    // neighbour's content is laid out again.
    if ((fBarFlags & kResizeBarFixBefore) != 0) {
        if (vertical)
            fBefore->SetSizeLimits(beforeSize, beforeSize, -1, -1, weight, ortho);
        else
            fBefore->SetSizeLimits(-1, -1, beforeSize, beforeSize, weight, ortho);
        FollowFixedSizeRules(fBefore, vertical, beforeSize);
        // A horizontal bar's neighbour may keep its preferred height in a second rule, which would
        // otherwise still hold the old height.
        if (!vertical && fBefore->LayoutRuleCode(1) == kPreferredHeightRule)
            (void)fBefore->SetLayoutRuleValue(1, beforeSize);
        if (fBeforeSize)
            fBeforeSize(beforeSize);
    }
    f = fBefore->Frame();
    RelayoutNeighbour(fBefore, f.Width(), f.Height());

    // The bar is placed against the edge the before neighbour really has now, and keeps its own
    // extent across the drag.
    const PRect bar = fFrame;
    if (vertical)
        SetFrame(PRect(f.right, bar.top, f.right + fThickness, bar.bottom));
    else
        SetFrame(PRect(bar.left, f.bottom, bar.right, f.bottom + fThickness));

    if (fAfter == nullptr)
        return;
    // What one side gains the other loses: 200 and 150 become 250 and 100, still 350 together.
    const float afterSize = fAfterStart - delta;
    const PRect a = fAfter->Frame();
    fAfter->GetPreferredSize(&preferredWidth, &preferredHeight);
    // Below a horizontal bar a neighbour without rules of its own is held
    // at a fixed height from now on: its preferred height (its frame's
    // while it has none), and with flag 4 the size reported at the release.
    if (!vertical && fAfter->LayoutRuleCode(0) == 0)
        fAfter->AddLayoutRule(kFixedHeightRule, preferredHeight > 0 ? preferredHeight : a.Height());
    // Here the far edge is the anchor: with a right edge at 500 and a size of 100 the frame starts
    // at 400.
    if (vertical) {
        fAfter->SetFrame(PRect(a.right - afterSize, a.top, a.right, a.bottom));
        fAfter->SetPreferredSize(afterSize, preferredHeight);
    } else {
        fAfter->SetFrame(PRect(a.left, a.bottom - afterSize, a.right, a.bottom));
        fAfter->SetPreferredSize(preferredWidth, afterSize);
    }
    // Each step only notes and reports the size; the limits stay open until EndDrag fixes them at
    // the last noted value.
    if ((fBarFlags & kResizeBarFixAfter) != 0) {
        fAfterReported = true;
        fReportedAfter = afterSize;
        if (fAfterSize)
            fAfterSize(afterSize);
    }
    const PRect n = fAfter->Frame();
    RelayoutNeighbour(fAfter, n.Width(), n.Height());
}

void ResizeBar::EndDrag()
{
    // True only if a step ran with flag 4 set, so fReportedAfter holds a size from this drag.
    if (fAfter != nullptr && fAfterReported) {
        float weight = 0, ortho = 0;
        fAfter->GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &weight, &ortho);
        if (Vertical())
            fAfter->SetSizeLimits(fReportedAfter, fReportedAfter, -1, -1, weight, ortho);
        else
            fAfter->SetSizeLimits(-1, -1, fReportedAfter, fReportedAfter, weight, ortho);
        // Without this a fixed-size rule, including one DragTo added itself, would still carry the
        // older size.
        FollowFixedSizeRules(fAfter, Vertical(), fReportedAfter);
    }
    if ((fBarFlags & kResizeBarHoverCursor) == 0)
        if (Window() != nullptr)
            UICursor::SetTo(kCursorArrow, Window());
    // From here DragTo does nothing, and the neighbour pointers are dropped so they cannot outlive
    // the gesture.
    fDragging = 0;
    fBefore = fAfter = nullptr;
    Invalidate();
}
