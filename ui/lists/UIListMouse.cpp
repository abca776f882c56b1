// UIList: the press on the list's background (with the rubber band), the
// wheel and trackpad, and auto-scrolling near the edges during a drag.
//
// Threads: MouseDown on the window's input thread, which it keeps while the
// rubber band is tracked; each band step takes the view lock for itself.
// MouseWheel and GlobalMouseMoved on the threads that deliver them;
// DoAnimation on the window's animation thread. All of them touch the smooth
// scroll state only under the view lock (when the lock may be taken).

#include "ui/lists/UIList.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/lists/UIListItem.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace
{

constexpr int kModifierShift = 1;
constexpr int kModifierControl = 2;
constexpr int kButtonLeft = 1;
constexpr std::uint32_t kRubberBandToken = 0xF10000;
constexpr std::uint32_t kRubberBandAlpha = 0x60;

// Returns 0 when there is no font engine. In GlobalMouseMoved a height of 0 makes both edge zones
// empty, so no new auto-scroll starts. The font obtained here carries a reference that is released
// before returning.
float StandardButtonHeight()
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return 0;
    PFont* font = engine->GetSystemFont();
    const float height = engine->GetStandardButtonHeight(nullptr, font);
    if (font != nullptr)
        font->Release();
    return height;
}

} // namespace

// What one rubber band remembers between its steps.
struct UIList::RubberBandTrack {
    PPoint press;
    // Row index under the press, or CountItems() when the press hit no row, which is one past the
    // last valid index.
    int anchor = 0;
    // Row index reached by the last step. The next step compares it with the new index to find the
    // rows the band has left. It can be negative.
    int previous = 0;
    // True while the band does not meet the rows. The next step that does meet them restarts
    // previous at the anchor.
    bool outside = true;
};

// Elements 0 and 1 hold the press point, 2 and 3 the current pointer. Sorting them lets the band
// be dragged in any direction: a press at (50, 80) dragged to (20, 30) gives left 20, top 30,
// right 50, bottom 80.
PRect UIList::RubberBandRect() const
{
    return PRect(std::min(fRubberBand[0], fRubberBand[2]), std::min(fRubberBand[1], fRubberBand[3]),
                 std::max(fRubberBand[0], fRubberBand[2]),
                 std::max(fRubberBand[1], fRubberBand[3]));
}

// --- press on the background -----------------------------------------------------

void UIList::MouseDown(PPoint point, int buttons, int modifiers, int)
{
    UIWindowBase* window = Window();
    // The comparison is exact, so left held together with another button counts as an ordinary
    // background press and starts no band.
    if (buttons != kButtonLeft || (fListFlags & kRubberBand) == 0) {
        UIViewLock lock(fWindow);
        RecordPress(point, buttons);
        if ((fListFlags & kDeselectOnBackgroundPress) != 0)
            DeselectAll(-1);
        CloseLayer();
        CallHook(kHookBackground, 0);
        PublishEvent(buttons == kButtonLeft ? kEventBackgroundLeft : kEventBackgroundOther, 0);
        return;
    }

    // What the band changes is reported at the release by comparing the
    // selection with this snapshot (pointers only: a row may be removed
    // while the band is tracked).
    std::unordered_set<UIListItem*> before;
    RubberBandTrack track;
    {
        UIViewLock lock(fWindow);
        RecordPress(point, buttons);
        for (UIListItem* row : fRows) {
            if (row != nullptr && row->IsSelected())
                before.insert(row);
        }
        // This must follow the snapshot. The rows cleared here get no hook now, but are found as
        // deselected at the release unless the band selected them again.
        if ((modifiers & (kModifierShift | kModifierControl)) == 0)
            DeselectAllWithoutHookCallback();
        fRubberBandActive = true;
        fRubberBand[0] = fRubberBand[2] = point.x;
        fRubberBand[1] = fRubberBand[3] = point.y;
        track.press = point;
        const int index = IndexForY(point.y);
        track.anchor = index >= 0 ? index : CountItems();
        track.previous = track.anchor;
        track.outside = true;
        Invalidate(false);
    }

    // The view lock was released at the end of the block above, because each step takes it for
    // itself. The callback refers to the local track, so it must not be called after TrackMouse
    // returns. Without a window no step runs, and only the clearing above is left to report.
    if (window != nullptr)
        window->TrackMouse([this, &track](PPoint p) { RubberBandStep(track, p); }, true);

    UIViewLock lock(fWindow);
    fRubberBandActive = false;
    Invalidate(false);
    // Indices are collected before any hook runs, so a hook that changes the selection does not
    // alter what is reported. Hooks run once per row, deselections first, while each event is
    // published once per group with -1 in place of an index.
    std::vector<int> deselected;
    std::vector<int> selected;
    for (int i = 0; i < CountItems(); i++) {
        UIListItem* row = fRows.ItemAt(i);
        if (row == nullptr)
            continue;
        const bool was = before.count(row) != 0;
        if (was && !row->IsSelected())
            deselected.push_back(i);
        else if (!was && row->IsSelected())
            selected.push_back(i);
    }
    for (int index : deselected)
        CallHook(kHookDeselected, index);
    if (!deselected.empty())
        PublishEvent(kEventDeselected, -1);
    for (int index : selected)
        CallHook(kHookSelected, index);
    if (!selected.empty())
        PublishEvent(kEventSelected, -1);
}

void UIList::RubberBandStep(RubberBandTrack& track, PPoint p)
{
    UIViewLock lock(fWindow);
    fRubberBand[2] = p.x;
    fRubberBand[3] = p.y;
    const PRect extents = GetItemExtents();
    const PRect band = RubberBandRect();
    const bool overlap = extents.IsValid() && (extents & band).IsValid();
    if (!overlap) {
        // The band has just left the rows, so what it covered is deselected once. Later steps
        // outside skip this.
        if (!track.outside)
            SetRowsSelected(track.previous, track.anchor, false, true);
        track.outside = true;
        Invalidate(false);
        return;
    }
    if (track.outside) {
        track.previous = track.anchor;
        track.outside = false;
    }
    // Below the last row the band counts as reaching that row. With no row at the pointer and none
    // above it, current stays negative, and that value is passed on as a range bound.
    int current = IndexForY(p.y);
    if (current < 0 && p.y >= extents.bottom)
        current = CountItems() - 1;
    // The lock is free between steps and rows may change, so the anchor index is looked up again
    // from the press position.
    if (current >= 0) {
        const int index = IndexForY(track.press.y);
        track.anchor = index >= 0 ? index : CountItems();
    }
    const int anchor = track.anchor;
    const int previous = track.previous;
    // Deselecting comes first because its range includes the current row, which the selection then
    // restores. With anchor 5, moving from row 2 to 4 deselects 2 to 4 and selects 4 to 5. Moving
    // from 8 to 3 deselects 6 to 8 and selects 3 to 5.
    if (current < anchor || previous < anchor) {
        if (previous < current)
            SetRowsSelected(previous, current, false, true);
        // Crossing the anchor upwards in one step leaves the rows below it
        // that the band covered before.
        if (previous > anchor)
            SetRowsSelected(anchor + 1, previous, false, true);
        SetRowsSelected(current, anchor, true, true);
    } else {
        // The band shrinks towards the anchor: with anchor 5, moving from 8 to 6 deselects 6 to 8,
        // then selects 5 to 6.
        if (current < previous)
            SetRowsSelected(current, previous, false, true);
        SetRowsSelected(anchor, current, true, true);
    }
    track.previous = current;
    Invalidate(false);
}

void UIList::PostRender(PBufferWindow* buffer)
{
    if (buffer == nullptr || !fRubberBandActive)
        return;
    const PRect area = RubberBandRect() & fFrame;
    // The token supplies only red, green and blue. Its alpha is replaced by 0x60, 96 of 255, so
    // the rows show through the band.
    const std::uint32_t colour =
        (p_resolve_color(kRubberBandToken) & 0x00FFFFFFu) | (kRubberBandAlpha << 24);
    const PRect savedClip = buffer->clip;
    buffer->clip = savedClip & fFrame;
    if (buffer->clip.IsValid() && area.IsValid())
        p_bufferfill_rectangle(buffer, area, kDrawModeBlend, colour);
    buffer->clip = savedClip;
}

// --- wheel and trackpad ---------------------------------------------------------------

SmoothScrollState::StepCallback UIList::AnimationCallback()
{
    // Returning false ends the animation, either because the scroll state has no next step or
    // because DoAnimation reached a limit. The callback keeps a plain pointer to the list and must
    // not run after the list is gone.
    return [this](unsigned long long) {
        if (!fSmoothScroll.CalculateNextState())
            return false;
        return DoAnimation();
    };
}

void UIList::MouseWheel(PPoint point, float delta, int modifiers)
{
    // Smooth scrolling moves the data position itself and needs no scroll bar. Otherwise the
    // vertical bar takes the wheel, and the horizontal one gets it only when there is no vertical
    // bar.
    if ((fListFlags & kSmoothWheel) != 0) {
        UIViewLock lock(fWindow);
        fSmoothScroll.DoMouseWheel(delta, Window(), AnimationCallback());
        return;
    }
    if (UIElement* vertical = Scrollbar(1))
        vertical->MouseWheel(point, delta, modifiers);
    else if (UIElement* horizontal = Scrollbar(0))
        horizontal->MouseWheel(point, delta, modifiers);
}

void UIList::Trackpad(PPoint point, float dx, float dy, int modifiers)
{
    // Unlike the wheel, a trackpad move goes to both bars, each receiving both deltas.
    if (UIElement* vertical = Scrollbar(1))
        vertical->Trackpad(point, dx, dy, modifiers);
    if (UIElement* horizontal = Scrollbar(0))
        horizontal->Trackpad(point, dx, dy, modifiers);
}

bool UIList::DoAnimation()
{
    UIViewLock lock(fWindow);
    const PPoint position = DataPosition();
    const float p = position.y;
    const float s = fSmoothScroll.speed;
    const float f = fSmoothScroll.remainder;
    // The remainder carries the fraction lost by rounding into the next step. From position 100
    // with speed 2.3 and remainder 0.4, n is 102.7, y becomes 103 and the remainder -0.3, so slow
    // speeds still add up.
    const float n = p + s + f;
    const PRect data = DataRectangle();
    const float start = data.top;
    // Content shorter than the list has no room to scroll: the range is
    // then the start alone, not a negative end.
    const float end = std::max(start, data.bottom - fFrame.Height());

    float y = 0;
    bool goOn = false;
    if (n < start) {
        // Already at the start: the scroll stops without setting the position or redrawing.
        // Otherwise the last step lands exactly on the start.
        if (p + f == start) {
            fSmoothScroll.Reset();
            return false;
        }
        y = start;
    } else if (n > end) {
        y = end;
    } else {
        y = std::floor(n + 0.5f);
        fSmoothScroll.remainder = n - y;
        goOn = true;
    }
    SetDataPosition(PPoint(position.x, y), true);
    if (UIWindowBase* window = Window())
        window->SendExitedElement(this);
    for (int which = 0; which < 2; which++) {
        if (UIElement* bar = Scrollbar(which))
            bar->Invalidate(false);
    }
    Invalidate(false);
    if (!goOn)
        fSmoothScroll.Reset();
    return goOn;
}

// --- auto-scroll -------------------------------------------------------------------------

void UIList::GlobalMouseMoved(PPoint point, PMessage* message)
{
    UIViewLock lock(fWindow);
    // Leaving the list sideways, or a move without a drag message, clears the scroll mode.
    if (point.x < fFrame.left || point.x > fFrame.right || message == nullptr ||
        (fListFlags & kAutoScrollDrags) == 0 || IsNotVisible()) {
        fSmoothScroll.scrollMode = 0;
        return;
    }
    const float h = StandardButtonHeight();
    std::int32_t mode = 0;
    // With a frame from 100 to 400 and a height of 20, mode 1 covers 100 up to but not including
    // 120, and mode 2 lies strictly between 380 and 400. In a frame too short for both zones the
    // top one wins. Elsewhere mode 0 is passed on only while an animation exists, so that it
    // learns the pointer has left the edge.
    if (fFrame.top <= point.y && point.y < fFrame.top + h)
        mode = 1;
    else if (fFrame.bottom - h < point.y && point.y < fFrame.bottom)
        mode = 2;
    else if (fSmoothScroll.animation == nullptr)
        return;
    fSmoothScroll.DoAutoScroll(mode, Window(), AnimationCallback());
}
