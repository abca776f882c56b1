/*
 * Draws a scroll bar and turns presses, wheel ticks and trackpad motion into a new scroll position
 * for the target. Rendering stores the arrow boxes, the bar strip and the knob, and the pointer
 * code later tests against those rectangles. Page steps, knob drags, inertial steps and trackpad
 * motion follow one path: read the target's position, limit it to ScrollRange, write it with
 * SetTargetPosition, then copy it to the second target. Arrow presses are fed in as wheel ticks,
 * so they move with the same inertia as the wheel. State shared between threads is read and
 * changed under the window's view-hierarchy lock, which is released between tracking steps so that
 * drawing can run.
 */
#include "ui/lists/UIScrollbar.h"

#include "framework/KernelKit/PLock.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColorManager.h"
#include "ui/icons/Bitmaps.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr UIFlags kScrollbarFlags = UI_STOP_MOUSE_DOWN_SEARCH | UI_WILL_DRAW |
                                    UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_REQUIRES_MOUSE_MOVED_EVENTS;

// Keys into the colour table. The width and bevel entries hold plain numbers rather than colours
// and are read through BarNumber.
constexpr std::uint32_t kBarBackgroundToken = 0x800000;
constexpr std::uint32_t kBarKnobToken = 0x810000;
constexpr std::uint32_t kBarKnobHoverToken = 0x820000;
constexpr std::uint32_t kBarKnobDragToken = 0x830000;
constexpr std::uint32_t kBarWidthEntry = 0x840000;
constexpr std::uint32_t kBarBevelEntry = 0x850000;
constexpr std::uint32_t kBarArrowToken = 0x860000;
constexpr std::uint32_t kBarArrowActiveToken = 0xF10000;

// Drawn when no colour table exists (tools, early start-up).
constexpr std::uint32_t kBarFallbackBackground = 0xFF2A2A2Au;
constexpr std::uint32_t kBarFallbackKnob = 0xFF5A5A5Au;
constexpr std::uint32_t kBarFallbackKnobHover = 0xFF6A6A6Au;
constexpr std::uint32_t kBarFallbackKnobDrag = 0xFF7A7A7Au;
constexpr std::uint32_t kBarFallbackBevel = 2;

constexpr float kBarDefaultWidth = 16;
constexpr float kBarMaxTableWidth = 60;
// Icon heights of 7 and less are offsets to the button height in the icon
// cache, which would give a narrow bar icons larger than its boxes.
constexpr int kBarSmallestIconSide = 8;
// A right-button knob drag follows the pointer at this share of its motion.
constexpr float kBarFineDragFactor = 0.1f;
// The wheel ticks of a held arrow.
constexpr int kBarArrowRepeatUs = 50000;
constexpr int kBarRightButton = 2;

// The fallback covers only the case without a colour manager. Once one exists, its answer is used
// as it comes, whatever the token.
std::uint32_t BarColor(std::uint32_t token, std::uint32_t fallback)
{
    return ui_color_manager != nullptr ? ui_color_manager->GetRGBColor(token) : fallback;
}

std::uint32_t BarNumber(std::uint32_t entry, std::uint32_t fallback)
{
    return ui_color_manager != nullptr ? ui_color_manager->GetRGBColor(entry) : fallback;
}

// Scroll data that a broken target hands over (NaN, infinities) must not
// reach the positions: a non-finite value reads as 0.
float BarFinite(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// The lower bound is applied last, so it wins if the bounds cross, and a value that is not a
// number comes out as `low`.
float BarClamp(float value, float low, float high)
{
    return std::max(low, std::min(value, high));
}

void BarFill(PBufferWindow* buffer, float l, float t, float r, float b, std::uint32_t color)
{
    p_bufferfill_rectangle(buffer, PRect(l, t, r, b), kDrawModeOpaque, color);
}

} // namespace

// --- construction -------------------------------------------------------------------

float UIScrollbar::WidthFromColorTable()
{
    // A zero entry, which is also what BarNumber gives without a colour table, ties the width to
    // the interface unit: a Unit(1) of 14 gives floor(16.8) = 16.
    const std::uint32_t w = BarNumber(kBarWidthEntry, 0);
    if (w == 0)
        return std::floor(1.2f * Unit(1));
    // Entries 2 to 60 are taken as pixels. An entry of 1 or one above 60 gives the default width
    // of 16.
    if (w == 1 || w > std::uint32_t(kBarMaxTableWidth))
        return kBarDefaultWidth;
    return float(w);
}

// The unnamed float is accepted and dropped. The width is read from the colour table once, here,
// so a later change of the table reaches an existing bar only through SetScrollbarWidth.
UIScrollbar::UIScrollbar(PRect frame, const char* name, std::int32_t orientation, UIElement* target,
                         float, float minimumZoomKnobLength)
    : UIElement(frame, name, kScrollbarFlags, 1, 64000, 1, 64000, 0, 0), fTarget(target),
      fOrientation(orientation), fWidth(WidthFromColorTable()),
      fMinimumZoomKnobLength(minimumZoomKnobLength)
{
}

UIScrollbar::UIScrollbar(PRect frame, const char* name, UIFlags flags, float minWidth,
                         float maxWidth, float minHeight, float maxHeight, float weight,
                         float ortho)
    : UIElement(frame, name, flags, minWidth, maxWidth, minHeight, maxHeight, weight, ortho)
{
}

UIScrollbar::~UIScrollbar() = default;

void UIScrollbar::DetachedFromWindow()
{
    // An inertial step must not run after the bar has left its window (or
    // is deleted with it): the animation calls back into this bar.
    fSmoothScroll.ResetAndRemoveAnimation();
    UIElement::DetachedFromWindow();
}

void UIScrollbar::SetStep(float small, float large, float extra)
{
    fStep[0] = small;
    fStep[1] = large;
    fStep[2] = extra;
}

void UIScrollbar::GetStep(float* small, float* large, float* extra) const
{
    if (small != nullptr)
        *small = fStep[0];
    if (large != nullptr)
        *large = fStep[1];
    if (extra != nullptr)
        *extra = fStep[2];
}

void UIScrollbar::SetPause(unsigned int track, unsigned int repeat, unsigned int firstRepeat)
{
    fPause[0] = track;
    fPause[1] = repeat;
    fPause[2] = firstRepeat;
}

void UIScrollbar::GetPause(unsigned int* track, unsigned int* repeat,
                           unsigned int* firstRepeat) const
{
    if (track != nullptr)
        *track = fPause[0];
    if (repeat != nullptr)
        *repeat = fPause[1];
    if (firstRepeat != nullptr)
        *firstRepeat = fPause[2];
}

// fWidth keeps the full width while the bar is collapsed. Collapse needs it to give back the same
// number of pixels when the bar expands again.
float UIScrollbar::ScrollbarWidth() const
{
    return (fBehaviour & kCollapse) != 0 && fCollapsed ? 1.0f : fWidth;
}

void UIScrollbar::SetScrollbarWidth(float width)
{
    // A bar needs at least a pixel; a width that is not a number keeps the
    // old one rather than spreading NaN through the group's layout.
    if (!std::isfinite(width) || width < 1)
        return;
    fWidth = width;
    Invalidate(false);
}

// --- geometry -------------------------------------------------------------------------

PPoint UIScrollbar::WithAlong(PPoint p, float value) const
{
    if (IsVertical())
        p.y = value;
    else
        p.x = value;
    return p;
}

void UIScrollbar::ScrollRange(float* first, float* last)
{
    *first = 0;
    *last = 0;
    if (fTarget == nullptr)
        return;
    const PRect data = fTarget->DataRectangle();
    // A moving target scrolls by the part of its frame that exceeds the view: a frame of 1000 and
    // a view of 300 give 0 to 700. Otherwise the range starts at the data's own start, so data
    // from 50 to 1050 in a frame of 300 gives 50 to 750. In both cases the end never falls below
    // the start, so short content gives an empty range.
    if (fMovingTarget) {
        *last = std::max(0.0f, BarFinite(Extent(fTarget->Frame()) - Extent(data)));
        return;
    }
    *first = BarFinite(Start(data));
    *last = std::max(*first, BarFinite(End(data) - Extent(fTarget->GetDataFrame())));
}

void UIScrollbar::CalculateKnobPosAndSize(float& position, float& size)
{
    // Set before the first early return, so that each way out without a usable ratio reports a
    // knob filling the track at its start.
    position = 0;
    size = 1;
    if (fTarget == nullptr)
        return;
    const PRect data = fTarget->DataRectangle();
    float content = 0, visible = 0, offset = 0;
    // The two modes swap roles: here the frame is the content and the data rectangle the view, so
    // the offset is how far the frame's start lies before the view's. With the view at 0 and the
    // frame at -300 it is 300.
    if (fMovingTarget) {
        const PRect frame = fTarget->Frame();
        content = Extent(frame);
        visible = Extent(data);
        offset = Start(data) - Start(frame);
    } else {
        const PRect shown = fTarget->VisibleDataRectangle();
        content = Extent(data);
        visible = Extent(shown);
        offset = Start(shown) - Start(data);
    }
    // Nothing to scroll: no content (an empty list measures -spacing), or
    // all of it in view. The ratios below would divide by zero or a
    // negative number.
    if (!(content > 0) || !(content > visible) || !std::isfinite(content) ||
        !std::isfinite(visible))
        return;
    // With content 1000, view 250 and offset 300, the size is 250 / 1000 = 0.25 and the position
    // 300 / 750 = 0.4. The divisor is the scrollable distance, not the content, so the position
    // reaches 1 exactly when the end of the content is in view.
    size = BarClamp(BarFinite(visible / content), 0, 1);
    position = BarClamp(BarFinite(offset / (content - visible)), 0, 1);
}

bool UIScrollbar::ShouldBeHidden()
{
    float position = 0, size = 1;
    CalculateKnobPosAndSize(position, size);
    return size >= 1;
}

PRect UIScrollbar::CalculateKnobFrame()
{
    float position = 0, size = 1;
    CalculateKnobPosAndSize(position, size);
    const PRect frame = Frame();
    // The arrow boxes come from the last Render; until then they are zero rectangles and the track
    // is the whole frame. For a frame of 300 with boxes of 16 the track is 268. Size 0.25 then
    // gives a knob of 67, and position 0.4 an offset of floor(201 * 0.4 + 0.499) = 80.
    const float track = Extent(frame) - Extent(fStartArrowBox) - Extent(fEndArrowBox);
    // The knob is never shorter than the bar is wide, so it stays large enough to grab on very
    // long content.
    const float length = std::max(fWidth, size * track);
    // A track shorter than the knob leaves the knob at the start instead of
    // pushing it over the start arrow.
    const float offset = std::max(0.0f, std::floor((track - length) * position + 0.499f));
    // Adding 0.499 instead of 0.5 sends exact halves down: 67.5 becomes 67, 67.6 becomes 68.
    const float rounded = std::floor(length + 0.499f);
    if (IsVertical()) {
        const float top = frame.top + Extent(fStartArrowBox) + offset;
        return PRect(frame.right - fWidth, top, frame.right, top + rounded);
    }
    const float left = frame.left + Extent(fStartArrowBox) + offset;
    return PRect(left, frame.bottom - fWidth, left + rounded, frame.bottom);
}

// --- changing the target ------------------------------------------------------------

void UIScrollbar::SetTargetPosition(float along)
{
    if (fTarget == nullptr)
        return;
    // Only this bar's axis is replaced and the other coordinate is written back as read. A
    // horizontal and a vertical bar can therefore share one target without undoing each other.
    const PPoint position = WithAlong(fTarget->DataPosition(), along);
    if (fMovingTarget)
        fTarget->SetDataPositionReverse(position, true);
    else
        fTarget->SetDataPosition(position, true);
}

void UIScrollbar::FollowWithSecondTarget(bool redraw)
{
    if (fTarget2 == nullptr || fTarget == nullptr)
        return;
    // The position is read back from the first target rather than passed in, so this must run
    // after SetTargetPosition. The second target keeps its own coordinate on the other axis.
    const PPoint follow = WithAlong(fTarget2->DataPosition(), Along(fTarget->DataPosition()));
    if (fMovingTarget)
        fTarget2->SetDataPositionReverse(follow, true);
    else
        fTarget2->SetDataPosition(follow, true);
    if (redraw)
        fTarget2->Invalidate(false);
}

void UIScrollbar::StoreDataState()
{
    if (fTarget == nullptr)
        return;
    fSavedDataRect = fTarget->DataRectangle();
    fSavedPosition = fTarget->DataPosition();
}

// Needs an earlier StoreDataState; without one the initial rectangle (0, 0, -1, -1) would be
// written to the target. The rectangle goes back before the position, so the position is set
// against the restored extent.
void UIScrollbar::RestoreLastDataState()
{
    if (fTarget == nullptr)
        return;
    if (fMovingTarget) {
        fTarget->SetDataRectangleReverse(fSavedDataRect, 1, 1);
        fTarget->SetDataPositionReverse(fSavedPosition, true);
    } else {
        fTarget->SetDataRectangle(fSavedDataRect, 1, 1, true);
        fTarget->SetDataPosition(fSavedPosition, true);
    }
}

// --- drawing ------------------------------------------------------------------------

void UIScrollbar::Collapse(bool collapse)
{
    // The right or bottom edge stays put and the other edge moves: a 16 pixel bar gives up 15
    // pixels and keeps 1. Expanding subtracts the same amount, so fWidth has to be the same at
    // both moments for the frames to return to where they were.
    const float delta = fWidth - 1;
    const float sign = collapse ? 1.0f : -1.0f;
    PRect frame = Frame();
    if (IsVertical())
        frame.left += sign * delta;
    else
        frame.top += sign * delta;
    SetFrame(frame);
    // The room goes to the target of the scroll group the bar belongs to.
    auto* group = dynamic_cast<UIScrollGroup*>(Parent());
    UIElement* target = group != nullptr ? group->Target() : nullptr;
    if (target != nullptr) {
        const PRect t = target->Frame();
        if (IsVertical())
            target->ResizeTo(t.Width() + sign * delta, t.Height(), true);
        else
            target->ResizeTo(t.Width(), t.Height() + sign * delta, true);
    }
    fCollapsed = collapse;
}

void UIScrollbar::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    // Settled before Frame() is read below, because Collapse changes the frame. While hidden,
    // nothing is drawn and the stored boxes and knob keep their previous values.
    if ((fBehaviour & kCollapse) != 0) {
        const bool hidden = ShouldBeHidden();
        if (hidden && !fCollapsed)
            Collapse(true);
        if (hidden)
            return;
        if (fCollapsed)
            Collapse(false);
    }

    std::uint32_t bg = BarColor(kBarBackgroundToken, kBarFallbackBackground);
    UIElementWindow* window = ElementWindow();
    if (!IsEnabled() && window != nullptr)
        bg = window->MakeDisabledColor(bg);
    // Each bevel step adds 25 to the opacity: 2 gives 50. The mask keeps the result in one byte,
    // so values from 11 up wrap round (275 becomes 19). The same opacity is then laid over the
    // background as black for the dark edges and as white for the light ones.
    const std::uint32_t alpha = (25 * BarNumber(kBarBevelEntry, kBarFallbackBevel)) & 0xFF;
    const std::uint32_t dark = OverlayColor(bg, alpha << 24);
    const std::uint32_t light = OverlayColor(bg, alpha << 24 | 0xFFFFFFu);

    const PRect f = Frame();
    const float w = fWidth;
    const bool vertical = IsVertical();
    // The bar hugs the right or bottom edge of its frame. In a larger frame the remaining area is
    // not painted, and a press there does nothing, since MouseDown tests this same strip.
    const PRect R = vertical ? PRect(f.right - w, f.top, f.right, f.bottom)
                             : PRect(f.left, f.bottom - w, f.right, f.bottom);
    fBar = R;
    const PRect S = vertical ? PRect(R.left, R.top, R.right, R.top + w)
                             : PRect(R.left, R.top, R.left + w, R.bottom);
    const PRect E = vertical ? PRect(R.left, R.bottom - w, R.right, R.bottom)
                             : PRect(R.right - w, R.top, R.right, R.bottom);
    // Must be stored before the knob is computed below, since CalculateKnobFrame subtracts both
    // boxes from the track. After a resize the old boxes would give a misplaced knob.
    fStartArrowBox = S;
    fEndArrowBox = E;
    // The bevel area is inset by one pixel on the three outer sides, which keeps it clear of the
    // bar's outline. The side facing the track is not inset.
    const PRect A = vertical ? PRect(S.left + 1, S.top + 1, S.right - 1, S.bottom)
                             : PRect(S.left + 1, S.top + 1, S.right, S.bottom - 1);
    const PRect B = vertical ? PRect(E.left + 1, E.top, E.right - 1, E.bottom - 1)
                             : PRect(E.left, E.top + 1, E.right - 1, E.bottom - 1);

    BarFill(buffer, R.left, R.top, R.right, R.bottom, bg);
    BarFill(buffer, R.left, R.top, R.right, R.top + 1, dark);
    BarFill(buffer, R.left, R.bottom - 1, R.right, R.bottom, dark);
    BarFill(buffer, R.left, R.top, R.left + 1, R.bottom, dark);
    BarFill(buffer, R.right - 1, R.top, R.right, R.bottom, dark);

    // A disabled bar shows no knob. For an enabled one the drag colour takes precedence over the
    // hover colour.
    if (IsEnabled()) {
        if (!fKnobFrozen)
            fKnob = CalculateKnobFrame();
        const PRect K = fKnob;
        const std::uint32_t knob = fDragging ? BarColor(kBarKnobDragToken, kBarFallbackKnobDrag)
                                   : fKnobHovered
                                       ? BarColor(kBarKnobHoverToken, kBarFallbackKnobHover)
                                       : BarColor(kBarKnobToken, kBarFallbackKnob);
        if (vertical)
            BarFill(buffer, K.left + 1, K.top + 1, K.right - 1, K.bottom - 1, knob);
        else
            BarFill(buffer, K.left - 1, K.top + 1, K.right + 1, K.bottom - 1, knob);
    }

    if (vertical) {
        BarFill(buffer, A.left, A.bottom - 1, A.right, A.bottom, dark);
        BarFill(buffer, A.right - 1, A.top, A.right, A.bottom - 1, dark);
        BarFill(buffer, A.left, A.bottom - 2, A.right, A.bottom - 1, dark);
        BarFill(buffer, A.left, A.top, A.right - 1, A.top + 1, light);
        BarFill(buffer, A.left, A.top, A.left + 1, A.bottom - 1, light);
    } else {
        BarFill(buffer, A.right - 1, A.top, A.right, A.bottom + 1, dark);
        BarFill(buffer, A.right - 2, A.top, A.right - 1, A.bottom, dark);
        BarFill(buffer, A.left, A.bottom - 1, A.right, A.bottom, dark);
        BarFill(buffer, A.left, A.top, A.right - 1, A.top + 1, light);
        BarFill(buffer, A.left, A.top, A.left + 1, A.bottom, light);
    }

    const int side = int(w);
    auto drawIcon = [&](std::uint32_t code, bool active, const PRect& box) {
        if (side < kBarSmallestIconSide)
            return;
        // The cache resolves the colour at each request, so a theme change
        // recolours the arrows.
        PBufferWindow* icon =
            GetCachedSVGImage(code, active ? kBarArrowActiveToken : kBarArrowToken, side, 0);
        // Without a usable icon the box is left with its bevel alone.
        if (icon == nullptr || icon->width <= 0 || icon->height <= 0)
            return;
        PRect r(0, 0, float(icon->width), float(icon->height));
        r.CenterIn(box);
        p_copy_image_fast(*buffer, *icon, r, kCopyModeBlend);
    };
    drawIcon(vertical ? IconCode("arr^") : IconCode("arr<"), fStartArrowPressed, S);

    // Painted after the knob on purpose of order: on a very short bar the knob can reach into this
    // box. A frame of 40 with a width of 16 puts the knob at 16 to 32 while the end box starts at
    // 24, and this fill covers the overlap.
    BarFill(buffer, B.left, B.top, B.right, B.bottom, bg);
    if (vertical) {
        BarFill(buffer, B.left, B.top, B.right, B.top + 1, dark);
        BarFill(buffer, B.right - 1, B.top + 1, B.right, B.bottom, dark);
        BarFill(buffer, B.left, B.bottom - 1, B.right, B.bottom, dark);
        BarFill(buffer, B.left, B.top + 1, B.right - 1, B.top + 2, light);
        BarFill(buffer, B.left, B.top + 1, B.left + 1, B.bottom, light);
    } else {
        BarFill(buffer, B.left, B.top, B.left + 1, B.bottom, dark);
        BarFill(buffer, B.right - 1, B.top, B.right, B.bottom, dark);
        BarFill(buffer, B.left + 1, B.bottom - 1, B.right, B.bottom, dark);
        BarFill(buffer, B.left + 1, B.top, B.right - 1, B.top + 1, light);
        BarFill(buffer, B.left + 1, B.top, B.left + 2, B.bottom, light);
    }
    drawIcon(vertical ? IconCode("arrv") : IconCode("arr>"), fEndArrowPressed, E);
}

void UIScrollbar::CalculatePreferredSize()
{
    const float c = ScrollbarWidth();
    float along = 64, maxAlong = kNoLimit;
    // The bar takes its length and its upper limit from the target, so that it can grow as far as
    // the target does. Without a target it asks for 64 and has no upper limit.
    if (fTarget != nullptr) {
        along = Extent(fTarget->Frame());
        float maxWidth = kNoLimit, maxHeight = kNoLimit;
        fTarget->GetSizeLimits(nullptr, &maxWidth, nullptr, &maxHeight, nullptr, nullptr);
        maxAlong = IsVertical() ? maxHeight : maxWidth;
    }
    // Room for the two arrow boxes and the shortest knob, each as long as the bar is wide: 48 for
    // a width of 16.
    const float minAlong = 3 * c;
    if (IsVertical()) {
        fPreferredWidth = c;
        fPreferredHeight = along;
        if ((fFlags & UI_ADJUST_MINIMUM_WIDTH) != 0)
            fMinWidth = c;
        if ((fFlags & UI_ADJUST_MAXIMUM_WIDTH) != 0)
            fMaxWidth = c;
        if ((fFlags & UI_ADJUST_MINIMUM_HEIGHT) != 0)
            fMinHeight = minAlong;
        if ((fFlags & UI_ADJUST_MAXIMUM_HEIGHT) != 0)
            fMaxHeight = maxAlong;
    } else {
        fPreferredWidth = along;
        fPreferredHeight = c;
        if ((fFlags & UI_ADJUST_MINIMUM_WIDTH) != 0)
            fMinWidth = minAlong;
        if ((fFlags & UI_ADJUST_MAXIMUM_WIDTH) != 0)
            fMaxWidth = maxAlong;
        if ((fFlags & UI_ADJUST_MINIMUM_HEIGHT) != 0)
            fMinHeight = c;
        if ((fFlags & UI_ADJUST_MAXIMUM_HEIGHT) != 0)
            fMaxHeight = c;
    }
    ApplyLayoutPostProcessing();
}

// --- pointer ----------------------------------------------------------------------------

void UIScrollbar::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    // A press that arrives while another is being tracked is dropped. The flag is cleared only at
    // the end of the method, so a return added in between would leave the bar ignoring presses for
    // good.
    if (fBusy.exchange(true))
        return;
    UIWindowBase* window = Window();
    PRect knob;
    {
        // The knob is recomputed because the content may have changed since the last drawing. The
        // lock ends with this block; the handlers below take it themselves, in short stretches.
        AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
        knob = CalculateKnobFrame();
        fKnob = knob;
    }
    // The press handlers use the window and the target without checking, so this test is their
    // precondition. The strip is tested last because it also covers the arrow boxes and the knob.
    if (window != nullptr && fTarget != nullptr) {
        if (fStartArrowBox.Contains(point))
            ArrowPress(true, buttons, modifiers, clicks);
        else if (fEndArrowBox.Contains(point))
            ArrowPress(false, buttons, modifiers, clicks);
        else if (knob.Contains(point))
            KnobDrag(point, buttons);
        else if (fBar.Contains(point))
            PageLoop(point, buttons);
    }
    fBusy.store(false);
}

void UIScrollbar::ArrowPress(bool atStart, int, int modifiers, int clicks)
{
    UIWindowBase* window = Window();
    // The second click jumps to the end of the range and does not start a hold; with a range of 0
    // to 700 the end arrow goes to 700. If the target is already there, nothing is redrawn.
    // Without the behaviour bit, a double click acts as an ordinary press.
    if (clicks == 2 && (fBehaviour & kJumpOnDoubleClick) != 0) {
        {
            AutoLock lock(window->ViewHierarchyLocker());
            float first = 0, last = 0;
            ScrollRange(&first, &last);
            const float now = Along(fTarget->DataPosition());
            const float goal = atStart ? first : last;
            if (atStart ? now <= goal : now >= goal)
                return;
            SetTargetPosition(goal);
            FollowWithSecondTarget(false);
            fTarget->Invalidate(false);
            Invalidate(false);
        }
        window->UpdateIfNeeded();
        return;
    }
    bool& pressed = atStart ? fStartArrowPressed : fEndArrowPressed;
    {
        // The lock covers only the change of the flag. Keeping it during the hold would stop the
        // animation thread, which needs it for each step.
        AutoLock lock(window->ViewHierarchyLocker());
        pressed = true;
        Invalidate(false);
    }
    HandleArrowHold(atStart ? -1.0f : 1.0f, modifiers);
    AutoLock lock(window->ViewHierarchyLocker());
    pressed = false;
    Invalidate(false);
}

void UIScrollbar::HandleArrowHold(float direction, std::int32_t modifiers)
{
    UIWindowBase* window = Window();
    // Wheel deltas run against the scroll direction, hence the minus: the start arrow passes -1
    // and sends +1. One tick goes out at once, so even a brief click scrolls, and the tracking
    // callback asks for further ticks 50000 microseconds apart.
    MouseWheel(PPoint(), -direction, modifiers);
    if (window == nullptr)
        return;
    window->TrackMouseButton([this, direction, modifiers](PPoint point) {
        MouseWheel(point, -direction, modifiers);
        return kBarArrowRepeatUs;
    });
}

void UIScrollbar::PageLoop(PPoint press, int buttons)
{
    UIWindowBase* window = Window();
    bool first = true;
    window->TrackMouseButton([&](PPoint pointer) {
        {
            AutoLock lock(window->ViewHierarchyLocker());
            const PRect knob = CalculateKnobFrame();
            fKnob = knob;
            const float at = Along(pointer);
            // Steps are taken only while the pointer lies outside the knob. Once the knob has come
            // under it the loop idles, and moving the pointer away resumes the paging, in either
            // direction.
            if (at < Start(knob) || at >= End(knob)) {
                // A moving target's data frame spans its whole content; its
                // visible area is the page.
                float page = fMovingTarget ? Extent(fTarget->DataRectangle())
                                           : Extent(fTarget->GetDataFrame());
                if (buttons == kBarRightButton)
                    page /= 2;
                const float direction = Start(knob) > at ? -1.0f : 1.0f;
                float low = 0, high = 0;
                ScrollRange(&low, &high);
                // From position 500 with a page of 300 and a range of 0 to 700, a step forward
                // aims at 800 and stops at 700.
                const float goal = BarClamp(
                    Along(fTarget->DataPosition()) + direction * BarFinite(page), low, high);
                SetTargetPosition(goal);
                Invalidate(false);
                FollowWithSecondTarget(true);
                fTarget->Invalidate(false);
            }
        }
        // The first wait is longer than the following ones (200000 against 100000 microseconds by
        // default), so a short click makes a single step. The cap keeps the unsigned setting
        // within the int that the callback returns.
        const unsigned int pause = first ? fPause[2] : fPause[1];
        first = false;
        return int(std::min<unsigned int>(pause, 0x7FFFFFFF));
    });
    (void)press;
}

void UIScrollbar::KnobDrag(PPoint press, int buttons)
{
    UIWindowBase* window = Window();
    float freeTrack = 0, grab = 0;
    {
        AutoLock lock(window->ViewHierarchyLocker());
        fDragging = true;
        Invalidate(false);
        // The distance the knob can travel: 300 - 16 - 16 - 67 = 201. It and the grab offset stay
        // fixed for the whole drag, while the scroll range is read again at each move.
        freeTrack = Extent(Frame()) - Extent(fStartArrowBox) - Extent(fEndArrowBox) - Extent(fKnob);
        grab = Along(press) - Start(fKnob);
    }
    // With less than half a pixel of travel there is nothing to drag, and the division below would
    // blow up the ratio.
    if (freeTrack >= 0.5f) {
        window->TrackMouse(
            [&](PPoint pointer) {
                // Scaled from the press point, so the knob does not jump at the start: 50 pixels
                // of pointer motion count as 5.
                if (buttons == kBarRightButton)
                    pointer = press + (pointer - press) * kBarFineDragFactor;
                AutoLock lock(window->ViewHierarchyLocker());
                if (Along(pointer) - Start(fKnob) == grab)
                    return;
                // With the frame at 0, a box of 16, a grab offset of 10 and a travel of 201, a
                // pointer at 126.5 gives 100.5 / 201 = 0.5, which is 350 in a range of 0 to 700.
                const float ratio =
                    (Along(pointer) - grab - (Start(Frame()) + Extent(fStartArrowBox))) / freeTrack;
                float low = 0, high = 0;
                ScrollRange(&low, &high);
                const float goal = BarClamp(low + ratio * (high - low), low, high);
                if (goal == Along(fTarget->DataPosition()))
                    return;
                // Updates are held back while both targets move, so that no drawing shows one of
                // them at the old position.
                window->DisableUpdatesNoInvalidate();
                SetTargetPosition(goal);
                FollowWithSecondTarget(true);
                window->EnableUpdatesNoInvalidate();
                if ((fBehaviour & kRedrawWindowWhileDragging) != 0) {
                    window->Invalidate(window->Bounds(), 0, nullptr);
                } else {
                    Invalidate(false);
                    fTarget->Invalidate(false);
                }
            },
            true);
    }
    AutoLock lock(window->ViewHierarchyLocker());
    fDragging = false;
    Invalidate(false);
}

void UIScrollbar::MouseMoved(PPoint point, UITransitMode mode, PMessage*)
{
    // Tests the knob as last drawn. Leaving the bar counts as not over it, and a redraw is asked
    // for only when the hover state changes.
    const bool over = mode != UI_TRANSIT_EXITED && fKnob.Contains(point);
    if (over == fKnobHovered)
        return;
    fKnobHovered = over;
    Invalidate(false);
}

void UIScrollbar::MouseWheel(PPoint, float delta, int)
{
    UIWindowBase* window = Window();
    AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
    // The callback runs for each inertial step, after this method's lock is gone, which is why
    // DoAnimation takes the lock again. The animation ends when either the scroll state or
    // DoAnimation reports false.
    fSmoothScroll.DoMouseWheel(delta, window, [this](unsigned long long) {
        if (!fSmoothScroll.CalculateNextState())
            return false;
        return DoAnimation();
    });
}

bool UIScrollbar::DoAnimation()
{
    UIWindowBase* window = Window();
    AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
    if (fTarget == nullptr) {
        fSmoothScroll.Reset();
        return false;
    }
    const float now = Along(fTarget->DataPosition());
    // Positions are written as whole numbers and the lost fraction is carried along. From 100 with
    // a remainder of 0.3 and a speed of 2.4, next is 102.7; 103 is written and -0.3 kept, so slow
    // motion does not stall or drift.
    const float carried = now + fSmoothScroll.remainder;
    const float next = carried + fSmoothScroll.speed;
    float low = 0, high = 0;
    ScrollRange(&low, &high);
    auto moveTo = [this](float along) {
        SetTargetPosition(along);
        Invalidate(false);
        fTarget->Invalidate(false);
        FollowWithSecondTarget(true);
    };
    // Overshooting either limit lands on it and ends the animation, so speed does not build up
    // against the edge.
    if (next < low) {
        if (carried != low)
            moveTo(low);
        fSmoothScroll.Reset();
        return false;
    }
    if (next > high) {
        moveTo(high);
        fSmoothScroll.Reset();
        return false;
    }
    const float rounded = std::floor(next + 0.5f);
    fSmoothScroll.remainder = next - rounded;
    moveTo(rounded);
    return true;
}

void UIScrollbar::Trackpad(PPoint, float dx, float dy, int)
{
    const float delta = IsVertical() ? dy : dx;
    // Zero and non-finite motion is dropped before it can reach the position; the other axis is
    // ignored.
    if (delta == 0 || !std::isfinite(delta) || fTarget == nullptr)
        return;
    UIWindowBase* window = Window();
    {
        AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
        float low = 0, high = 0;
        ScrollRange(&low, &high);
        float goal = Along(fTarget->DataPositionExact()) + delta;
        // Only the limit in the direction of motion applies. If the position is 750 while the
        // range ends at 700, a motion of -10 leads to 740 instead of snapping to 700, and +10
        // leads to 700.
        goal = delta < 0 ? std::max(goal, low) : std::min(goal, high);
        SetTargetPosition(goal);
        Invalidate(false);
        fTarget->Invalidate(false);
        FollowWithSecondTarget(true);
    }
    // Called after the lock has been released, as in the double-click jump.
    if (window != nullptr)
        window->UpdateIfNeeded();
}
