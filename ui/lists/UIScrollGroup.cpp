/*
 * Arranges a target element, two scrollbars and an optional border, special buttons and resize
 * corner inside one frame. Sizes are gathered from the target bottom-up, then RecalculateElements
 * places everything from the bar modes and flags. In moving-target mode the target itself is
 * shifted by its scroll position, and Render starts a new layout when that position has changed.
 * In window-resize mode a press in the corner resizes the window, either through the platform or
 * through a tracking loop here. Both scrollbars exist for the whole life of the group, hidden or
 * not, and the other methods rely on that.
 */
#include "ui/lists/UIScrollGroup.h"

#include "framework/KernelKit/PLock.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBorder.h"
#include "ui/lists/UIScrollbar.h"
#include "ui/sdl/UICursor.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

namespace
{

// Used only for the base class constructor; the constructor body replaces these flags at once.
constexpr UIFlags kScrollGroupInitialFlags = UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS;
constexpr UIFlags kScrollGroupFlags = UI_RESTRICT_CHILDREN_CLIPPING_RECT | UI_WILL_DRAW;
constexpr UIFlags kWindowResizerFlags =
    UI_STOP_MOUSE_DOWN_SEARCH | UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS;
constexpr float kScrollGroupBarArgument = 16;
constexpr int kScrollGroupShift = 0x1;
constexpr int kScrollGroupCursorArrow = 0;
constexpr int kScrollGroupCursorResizeAll = 3;
// Layout rules of the resizer: preferred, minimum and maximum width (height)
// from a constant.
constexpr UILayoutRule kResizerWidthRule = 0xD00;
constexpr UILayoutRule kResizerHeightRule = 0x3200;

// Values up to 0xFFFFFF are handed to the colour manager for lookup, and larger ones, with bits in
// the top byte, are finished colours. So 0xFF202020 comes back unchanged while 0x000005 is looked
// up. Without a manager every value is returned as it is.
std::uint32_t ScrollGroupResolve(std::uint32_t color)
{
    if (color > 0xFFFFFFu || ui_color_manager == nullptr)
        return color;
    return ui_color_manager->GetRGBColor(color);
}

// The default border from the flags: the first bit set in this order wins.
UIBorder* ScrollGroupDefaultBorder(std::int32_t flags)
{
    // The four colours after the width run left, top, right, bottom, with 0 for a side the flag
    // leaves out.
    constexpr std::uint32_t c = UIScrollGroup::kDefaultBorderColor;
    if ((flags & UIScrollGroup::kBorderLeftTopBottom) != 0)
        return new UIBorder(1, c, c, 0, c);
    if ((flags & UIScrollGroup::kBorderLeftTopRight) != 0)
        return new UIBorder(1, c, c, c, 0);
    if ((flags & UIScrollGroup::kBorderLeftTop) != 0)
        return new UIBorder(1, c, c, 0, 0);
    if ((flags & UIScrollGroup::kBorderBottom) != 0)
        return new UIBorder(1, 0, 0, 0, c);
    if ((flags & UIScrollGroup::kBorderAllSides) != 0)
        return new UIBorder(1, c, c, c, c);
    return nullptr;
}

// Containers arrange children of their own, so after a resize they also need a layout call; for
// other targets the resize alone is enough.
bool ScrollGroupIsContainer(UIElement* element)
{
    return element->GroupKind() != UI_GROUP_NONE;
}

// The window's pixels per point; a broken factor counts as 1.
float ScrollGroupScale(UIWindowBase* window)
{
    const float scale = window->ScaleFactor();
    return std::isfinite(scale) && scale > 0 ? scale : 1.0f;
}

} // namespace

// Border and target become children only if they have neither a window nor a parent yet. A target
// shown elsewhere is still connected to the bars, but stays in its own tree.
UIScrollGroup::UIScrollGroup(std::int32_t flags, const char* name, std::int32_t horizontalMode,
                             std::int32_t verticalMode, UIElement* target, UIBorder* border)
    : UIElement(PRect(0, 0, 1, 1), name, kScrollGroupInitialFlags, 1, 64000, 1, 64000, 0, 0),
      fHorizontalMode(horizontalMode), fVerticalMode(verticalMode), fScrollGroupFlags(flags),
      fTarget(target)
{
    // Presses reach the group only in window-resize mode.
    SetFlags(kScrollGroupFlags);
    // Both layout passes test for this kind before they do the scroll group's own work.
    SetGroupKind(kScrollGroupKind);

    fBorder = border != nullptr ? border : ScrollGroupDefaultBorder(flags);
    if (fBorder != nullptr) {
        fBorder->SetFlags(fBorder->Flags() | UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING);
        if (fBorder->ElementWindow() == nullptr && fBorder->Parent() == nullptr)
            AddElement(fBorder);
    }

    const PRect frame = Frame();
    // The bars start with the 1 by 1 frame of the new group and get their real places from
    // RecalculateElements. They are created even for mode 0, so later code uses them without a
    // null check.
    fHorizontal = new UIScrollbar(frame, "hscrollbar", 0, target, kScrollGroupBarArgument,
                                  kScrollGroupBarArgument);
    AddElement(fHorizontal);
    fVertical = new UIScrollbar(frame, "vscrollbar", 1, target, kScrollGroupBarArgument,
                                kScrollGroupBarArgument);
    AddElement(fVertical);
    if (target != nullptr && target->ElementWindow() == nullptr && target->Parent() == nullptr)
        AddElement(target);

    // This single Hide is what the Show in SetScrollbarMode balances when the mode later leaves 0.
    if (horizontalMode == 0)
        fHorizontal->Hide();
    if (verticalMode == 0)
        fVertical->Hide();
    if ((flags & kMovingTarget) != 0) {
        fHorizontal->SetMovingTarget(true);
        fVertical->SetMovingTarget(true);
        if (target != nullptr)
            target->SetFlags(target->Flags() | UI_REVERSE_DATAPOSITION);
    }
    // The target learns only of the bars that are shown; a hidden one is passed as null.
    if (target != nullptr)
        target->SetScrollbars(horizontalMode != 0 ? fHorizontal : nullptr,
                              verticalMode != 0 ? fVertical : nullptr);
}

// A target that is not a child must still be alive here, because its bars are read. If it has been
// given other bars in the meantime, they are left in place.
UIScrollGroup::~UIScrollGroup()
{
    // A target shown elsewhere outlives the bars: its data frame must not
    // keep pointing at them.
    if (fTarget != nullptr && !HasChildElement(fTarget) &&
        (fTarget->Scrollbar(0) == fHorizontal || fTarget->Scrollbar(1) == fVertical))
        fTarget->SetScrollbars(nullptr, nullptr);
}

UIScrollbar* UIScrollGroup::Scrollbar(int vertical) const
{
    return vertical != 0 ? fVertical : fHorizontal;
}

// Mode 0 hides a bar, 1 puts it at the top or left, and any other value at the bottom or right.
std::int32_t UIScrollGroup::ScrollbarMode(int vertical) const
{
    return vertical != 0 ? fVerticalMode : fHorizontalMode;
}

// Going from 0 to 1 shows the bar; going from 1 to 2 only moves it to the other side.
void UIScrollGroup::SetScrollbarMode(int vertical, std::int32_t mode)
{
    std::int32_t& stored = vertical != 0 ? fVerticalMode : fHorizontalMode;
    if (stored == mode)
        return;
    UIScrollbar* bar = Scrollbar(vertical);
    // Only a change between shown and hidden touches the hidden counter, so
    // moving a bar from one side to the other cannot unbalance it.
    if (stored == 0 && mode != 0)
        bar->Show();
    else if (stored != 0 && mode == 0)
        bar->Hide();
    // The mode must be stored before the layout below, which reads it to find the bar's side.
    stored = mode;
    RecalculateElements(Frame());
    Invalidate(false);
}

// Starts no layout, so new fit flags take effect with the next RecalculateElements.
void UIScrollGroup::SetScrollGroupFlags(std::int32_t flags)
{
    fScrollGroupFlags = flags;
    if ((flags & kMovingTarget) == 0)
        return;
    fHorizontal->SetMovingTarget(true);
    fVertical->SetMovingTarget(true);
    if (fTarget != nullptr)
        fTarget->SetFlags(fTarget->Flags() | UI_REVERSE_DATAPOSITION);
}

void UIScrollGroup::SetTarget2(UIElement* target, int vertical)
{
    Scrollbar(vertical)->SetTarget2(target);
}

UIElement* UIScrollGroup::Target2(int vertical) const
{
    return Scrollbar(vertical)->Target2();
}

// Fill the places from the first one without gaps, because the layout stops at the first null
// button.
void UIScrollGroup::AddSpecialButtons(UIElement* first, UIElement* second, UIElement* third)
{
    UIElement* buttons[3] = {first, second, third};
    for (int i = 0; i < 3; i++) {
        fSpecialButtons[i] = buttons[i];
        if (buttons[i] != nullptr)
            AddElement(buttons[i]);
    }
}

void UIScrollGroup::SetScrollbarOffsets(float offset)
{
    // An infinite or NaN offset would spread into every bar position computed from it, so it
    // becomes 0.
    fOffsets = std::isfinite(offset) ? offset : 0.0f;
}

void UIScrollGroup::SetWindowResizeMode()
{
    fWindowResizeMode = true;
    SetFlags(Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    // With moving-target bars a separate corner element draws the handle and takes the press;
    // otherwise the group does both itself. The null check keeps a second call from adding another
    // one.
    if (fVertical->IsMovingTarget() && fResizer == nullptr) {
        fResizer = new UIWindowResizer(this);
        AddElement(fResizer);
    }
}

float UIScrollGroup::BorderWidth() const
{
    return fBorder != nullptr ? float(fBorder->Width()) : 0.0f;
}

// The area left for the target after border and shown bars are taken off. A frame of 0, 0, 200,
// 100 with a border of 1 and bars of 10 at the right and bottom gives 1, 1, 189, 89.
PRect UIScrollGroup::ContentFrame() const
{
    const float b = BorderWidth();
    PRect r = Frame();
    r.left += b;
    r.top += b;
    r.right -= b;
    r.bottom -= b;
    const float hw = fHorizontal->ScrollbarWidth();
    const float vw = fVertical->ScrollbarWidth();
    if (fHorizontalMode == 1)
        r.top += hw;
    else if (fHorizontalMode != 0)
        r.bottom -= hw;
    if (fVerticalMode == 1)
        r.left += vw;
    else if (fVerticalMode != 0)
        r.right -= vw;
    return r;
}

// --- layout -------------------------------------------------------------------------------

void UIScrollGroup::CalculateLayoutBottomToTop()
{
    if (fTarget == nullptr)
        return;
    // There are three ways to measure: a container runs its own layout, another target is measured
    // while the group has no preferred width yet, and after that its present frame serves as its
    // preferred size.
    if (ScrollGroupIsContainer(fTarget)) {
        fTarget->CalculateLayoutBottomToTop();
    } else if (fPreferredWidth < 0) {
        fTarget->CalculatePreferredSize();
        if (fTarget->CountChildren() > 0)
            fTarget->UIElement::CalculateLayoutBottomToTop();
    } else {
        const PRect f = fTarget->Frame();
        fTarget->SetPreferredSize(f.Width(), f.Height());
        fTarget->ApplyLayoutPostProcessing();
    }
    float minW = 0, maxW = 0, minH = 0, maxH = 0, prefW = 0, prefH = 0;
    fTarget->GetSizeLimits(&minW, &maxW, &minH, &maxH, nullptr, nullptr);
    fTarget->GetPreferredSize(&prefW, &prefH);
    // The minimum is applied last and wins over a smaller maximum: a preferred 60 with minimum 50
    // and maximum 40 gives 50.
    prefW = std::max(minW, std::min(prefW, maxW));
    prefH = std::max(minH, std::min(prefH, maxH));
    if (GroupKind() == kScrollGroupKind) {
        // A moving target can be larger than the visible area, so its limits are not passed on to
        // the group; only the preferred size is taken over.
        if ((fScrollGroupFlags & kMovingTarget) != 0) {
            fPreferredWidth = prefW;
            fPreferredHeight = prefH;
        } else {
            // The vertical bar adds to the width and the horizontal one to the height. With a
            // border of 1 and a vertical bar of 10, a target minimum of 100 becomes 112. The
            // maximum is capped so that the additions cannot push it past kNoLimit.
            const float b2 = 2 * BorderWidth();
            const float addW = (fVerticalMode != 0 ? fVertical->ScrollbarWidth() : 0) + b2;
            const float addH = (fHorizontalMode != 0 ? fHorizontal->ScrollbarWidth() : 0) + b2;
            fMinWidth = minW + addW;
            fMaxWidth = std::min(kNoLimit, maxW + addW);
            fPreferredWidth = prefW + addW;
            fMinHeight = minH + addH;
            fMaxHeight = std::min(kNoLimit, maxH + addH);
            fPreferredHeight = prefH + addH;
        }
    }
    ApplyLayoutPostProcessing();
}

// Lays out the contents for the offered size at the group's present top left corner. The group's
// own frame is not changed here.
bool UIScrollGroup::CalculateLayoutTopToBottom(float width, float height)
{
    if (GroupKind() == kScrollGroupKind) {
        const PRect f = Frame();
        RecalculateElements(PRect(f.left, f.top, f.left + width, f.top + height));
    }
    return false;
}

void UIScrollGroup::PlaceTarget(float x, float y)
{
    fTarget->MoveTo(PPoint(x, y), false);
}

// Needs a target, as PlaceTarget does; callers check for null.
void UIScrollGroup::SizeTarget(float width, float height)
{
    fTarget->ResizeTo(width, height, false);
    if (ScrollGroupIsContainer(fTarget))
        fTarget->CalculateLayoutTopToBottom(width, height);
}

// Works in a fixed order: border, size of a moving target, bars and target position, special
// buttons, resize corner. Later steps use the area and the scroll position that earlier ones leave
// behind.
void UIScrollGroup::RecalculateElements(PRect R)
{
    UIWindowBase* window = Window();
    // Held for the whole layout, so that code taking the same lock does not meet half-moved
    // children. A group without a window is laid out unlocked.
    AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
    if (fBorder != nullptr) {
        fBorder->MoveTo(R.LeftTop(), false);
        fBorder->ResizeTo(R.Width(), R.Height(), false);
        const float b = BorderWidth();
        // R shrinks by the border here, and every position below is relative to this inner area.
        R = PRect(R.left + b, R.top + b, R.right - b, R.bottom - b);
    }
    const float hw = fHorizontal->ScrollbarWidth();
    const float vw = fVertical->ScrollbarWidth();
    const float o = fOffsets;
    const bool hasH = fHorizontalMode != 0;
    const bool hasV = fVerticalMode != 0;
    const bool top = fHorizontalMode == 1;
    const bool left = fVerticalMode == 1;
    const bool leave = (fScrollGroupFlags & kLeaveCornerFree) != 0;
    const bool moving = (fScrollGroupFlags & kMovingTarget) != 0;

    if (moving && fTarget != nullptr) {
        // c is the visible part: the inner area without the strips of the shown bars.
        PRect c = R;
        if (hasH)
            (top ? c.top += hw : c.bottom -= hw);
        if (hasV)
            (left ? c.left += vw : c.right -= vw);
        if ((fScrollGroupFlags & kFitTargetAtLeastMinimum) != 0) {
            float minW = 0, minH = 0;
            fTarget->GetSizeLimits(&minW, nullptr, &minH, nullptr, nullptr, nullptr);
            // The target fills the visible area but does not go below its minimum: 80 visible with
            // a minimum of 120 gives a width of 120, and the remaining 40 are reached by
            // scrolling.
            const float w = std::max(c.Width(), minW);
            const float h = std::max(c.Height(), minH);
            fTarget->ResizeTo(w, h, true);
            if (ScrollGroupIsContainer(fTarget))
                fTarget->CalculateLayout(w, h);
        } else if ((fScrollGroupFlags & kFitTargetWidth) != 0) {
            fTarget->ResizeTo(c.Width(), fTarget->Frame().Height(), false);
            if (ScrollGroupIsContainer(fTarget))
                fTarget->CalculateLayout(c.Width(), fTarget->Frame().Height());
        }
        if ((fScrollGroupFlags & kFitTargetAtLeastMinimum) != 0) {
            // Sized above.
        } else if ((fScrollGroupFlags & kFitTargetHeight) != 0) {
            // The width was settled above, so -1 is passed in its place.
            fTarget->ResizeTo(-1, c.Height(), false);
        } else if ((fScrollGroupFlags & kFitTargetHeightAtLeastMinimum) != 0) {
            float minH = 0;
            fTarget->GetSizeLimits(nullptr, nullptr, &minH, nullptr, nullptr, nullptr);
            fTarget->ResizeTo(-1, std::max(c.Height(), minH), false);
        } else {
            // With no height flag set, the target gets its full preferred size and may extend past
            // the visible area.
            float prefW = 0, prefH = 0;
            fTarget->GetPreferredSize(&prefW, &prefH);
            fTarget->CalculateLayoutTopToBottom(prefW, prefH);
            fTarget->ResizeTo(prefW, prefH, true);
        }
        fTarget->SetDataRectangleReverse(c, 1, 1);
    }

    // Read after the target has been sized and given its visible rectangle, so that the placement
    // uses the position valid after those steps. It stays at zero for a target that does not move.
    const PPoint scrolled = fTarget != nullptr && moving ? fTarget->DataPosition() : PPoint();
    auto place = [](UIElement* e, float x, float y) { e->MoveTo(PPoint(x, y), false); };
    auto size = [](UIElement* e, float w, float h) { e->ResizeTo(w, h, false); };

    // Sized in moving-target mode above, and moved by its scroll position
    // whichever bars there are.
    const bool fitted = moving && (fScrollGroupFlags & kFitTargetAtLeastMinimum) != 0;
    // Covers no bars, a horizontal bar alone and a left bar alone. The cases with both bars or
    // only a right bar place a moving target themselves. At a scroll position of 40 and a top of
    // 0, the target is placed at y = -40.
    if (fitted && fTarget != nullptr && !(hasH && hasV) && !(hasV && !left && !hasH)) {
        const float x = R.left + (hasV && left ? vw : 0);
        const float y = R.top + (hasH && top ? hw : 0);
        PlaceTarget(x - scrolled.x, y - scrolled.y);
    }
    if (!hasH && !hasV) {
        if (fTarget != nullptr && !fitted) {
            PlaceTarget(R.left, R.top);
            SizeTarget(R.Width(), R.Height());
        }
    } else if (hasH && !hasV) {
        if (top) {
            place(fHorizontal, R.left, R.top);
            size(fHorizontal, R.Width(), hw);
        } else {
            // The offset frees room at the left for the special buttons. From 0 to 200 with an
            // offset of 40, a bar of 10 and a free corner, the bar starts at 40, is 150 wide and
            // ends at 190.
            place(fHorizontal, R.left + o, R.bottom - hw);
            size(fHorizontal, R.Width() - o - (leave ? hw : 0), hw);
        }
        if (fTarget != nullptr && !fitted) {
            PlaceTarget(R.left, top ? R.top + hw : R.top);
            SizeTarget(R.Width(), R.Height() - hw);
        }
    } else if (!hasH && hasV) {
        if (left) {
            place(fVertical, R.left, R.top);
            size(fVertical, vw, R.Height());
            if (fTarget != nullptr && !fitted) {
                PlaceTarget(R.left + vw, R.top);
                SizeTarget(R.Width() - vw, R.Height());
            }
        } else {
            place(fVertical, R.right - vw, R.top);
            size(fVertical, vw, R.Height() - (leave ? vw : 0));
            if (fTarget != nullptr) {
                if (moving) {
                    PlaceTarget(R.left - scrolled.x, R.top - scrolled.y);
                    // Without a height flag the step above has given the target its preferred
                    // width, so the fitted width is set again here.
                    if ((fScrollGroupFlags & kFitTargetWidth) != 0) {
                        fTarget->ResizeTo(R.Width() - vw, fTarget->Frame().Height(), false);
                        if (ScrollGroupIsContainer(fTarget))
                            fTarget->CalculateLayout(R.Width() - vw, fTarget->Frame().Height());
                    }
                } else {
                    PlaceTarget(R.left, R.top);
                    fTarget->ResizeTo(R.Width() - vw, R.Height(), false);
                    if (ScrollGroupIsContainer(fTarget))
                        fTarget->CalculateLayout(R.Width() - vw, R.Height());
                }
            }
        }
    } else {
        // h, v and t are the top left corners of the horizontal bar, vertical bar and target. For
        // an area of 200 by 100 with bars of 10 at the right and bottom and no offset, they are
        // (0, 90), (190, 0) and (0, 0), and a target that does not move becomes 190 by 90.
        PPoint h, v, t;
        if (top && left) {
            h = PPoint(R.left + vw, R.top);
            v = PPoint(R.left, R.top + hw);
            t = PPoint(R.left + vw, R.top + hw);
        } else if (top) {
            h = PPoint(R.left, R.top);
            v = PPoint(R.right - vw, R.top + hw);
            t = PPoint(R.left, R.top + hw);
        } else if (left) {
            h = PPoint(R.left + vw, R.bottom - hw);
            v = PPoint(R.left, R.top);
            t = PPoint(R.left + vw, R.top);
        } else {
            h = PPoint(R.left + o, R.bottom - hw);
            v = PPoint(R.right - vw, R.top);
            t = moving ? PPoint(R.left - scrolled.x, R.top - scrolled.y) : R.LeftTop();
        }
        place(fHorizontal, h.x, h.y);
        place(fVertical, v.x, v.y);
        // A free corner is made square by shortening both bars by the thicker one. With a
        // horizontal bar of 10 and a vertical one of 14, both lose 14; otherwise each loses only
        // the other's thickness.
        const float corner = leave ? std::max(hw, vw) : vw;
        size(fHorizontal, R.Width() - corner - o, hw);
        size(fVertical, vw, R.Height() - (leave ? std::max(hw, vw) : hw));
        if (fTarget != nullptr) {
            PlaceTarget(t.x, t.y);
            // A moving target was sized by its fit flags above; sizing it here would cut it down
            // to the visible area and leave nothing to scroll.
            if (!moving)
                SizeTarget(R.Width() - vw, R.Height() - hw);
        }
    }

    // Buttons stand on the bottom bar's strip from the left edge, 2 apart: widths of 16 give x =
    // 0, 18 and 36. The offset must be at least as wide as the row of buttons, or the bar begins
    // underneath them.
    if (hasH && !top) {
        float x = R.left;
        for (int i = 0; i < 3 && fSpecialButtons[i] != nullptr; i++) {
            fSpecialButtons[i]->MoveTo(PPoint(x, R.bottom - hw), false);
            x += fSpecialButtons[i]->Frame().Width() + 2;
        }
    }
    if (fResizer != nullptr) {
        // The corner is square, with the vertical bar's width used for both sides.
        fResizer->MoveTo(PPoint(R.right - vw, R.bottom - vw), false);
        fResizer->ResizeTo(vw, vw, false);
    }
}

// --- drawing -------------------------------------------------------------------------------

PRect UIScrollGroup::CornerRect(PRect F) const
{
    const float hw = fHorizontal->ScrollbarWidth();
    const float vw = fVertical->ScrollbarWidth();
    const bool top = fHorizontalMode == 1;
    const bool left = fVerticalMode == 1;
    if (top && left)
        return PRect(F.left, F.top, F.left + vw, F.top + hw);
    if (top)
        return PRect(F.right - vw, F.top, F.right, F.top + hw);
    if (left)
        return PRect(F.left, F.bottom - hw, F.left + vw, F.bottom);
    return PRect(F.right - vw - 2, F.bottom - hw - 2, F.right, F.bottom);
}

void UIScrollGroup::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    const PRect F = Frame();
    const float hw = fHorizontal->ScrollbarWidth();
    // A colour of 0 leaves the corner unpainted, and the group then draws no resize handle either,
    // since the handle is drawn on top of this fill.
    if (fUncoveredColor != 0 && fHorizontalMode != 0 && fVerticalMode != 0) {
        p_bufferfill_rectangle(buffer, CornerRect(F), kDrawModeOpaque,
                               ScrollGroupResolve(fUncoveredColor));
        if (fWindowResizeMode)
            RenderResizeHandle(buffer, PPoint(F.right, F.bottom));
    }
    if (fUncoveredColor != 0 && fHorizontalMode != 0 && fOffsets > 0) {
        const PRect gap = fHorizontalMode == 1
                              ? PRect(F.left, F.top, F.left + fOffsets, F.top + hw)
                              : PRect(F.left, F.bottom - hw - 2, F.left + fOffsets + 2, F.bottom);
        const PRect clip = buffer->clip;
        // If the gap lies outside the clip rectangle, neither the fill nor the buttons need
        // drawing.
        if (gap.left < clip.right && clip.left < gap.right && gap.top < clip.bottom &&
            clip.top < gap.bottom) {
            p_bufferfill_rectangle(buffer, gap, kDrawModeOpaque,
                                   ScrollGroupResolve(fUncoveredColor));
            // The fill has just covered the strip where the buttons stand, so they are drawn again
            // on top of it.
            for (UIElement* button : fSpecialButtons)
                if (button != nullptr)
                    button->Render(buffer);
        }
    }
    UIWindowBase* window = Window();
    // A moving target may be larger than the group; this limits its drawing to the area inside
    // border and bars.
    if (window != nullptr && fTarget != nullptr)
        window->SetRestrictClippingRect(ContentFrame(), fTarget);
    if ((fScrollGroupFlags & kMovingTarget) != 0 && fTarget != nullptr) {
        const PPoint position = fTarget->DataPosition();
        // Scrolling is noticed here at drawing time, and the layout shifts the target by the new
        // position. If the layout itself changes the position, the stored value differs and the
        // next Render lays out again.
        if (position != fLastTargetPosition) {
            RecalculateElements(F);
            fLastTargetPosition = position;
        }
    }
}

// --- input -----------------------------------------------------------------------------------

void UIScrollGroup::MouseWheel(PPoint point, float delta, int modifiers)
{
    UIScrollbar* bar = (modifiers & kScrollGroupShift) != 0 ? fHorizontal : fVertical;
    bar->MouseWheel(point, delta, modifiers);
}

void UIScrollGroup::MouseDown(PPoint point, int, int, int)
{
    if (!fWindowResizeMode)
        return;
    UIWindowBase* window = Window();
    // The position is tested here as well because, in resize mode, presses anywhere in the group
    // can arrive.
    if (window == nullptr || !CornerRect(Frame()).Contains(point))
        return;
    // Where the platform can resize the window itself, it takes over the whole drag; ResizeLoop is
    // the fallback.
    if (window->HasPlatformSmoothResize()) {
        window->PlatformSmoothResize();
        return;
    }
    ResizeLoop(point);
}

// Works in screen pixels: while the window grows, the pointer's position in
// the window moves with it, so only the screen position is steady.
void UIScrollGroup::ResizeLoop(PPoint press)
{
    UIWindowBase* window = Window();
    const float scale = ScrollGroupScale(window);
    const PRect start = window->Frame();
    // The window frame is in points and pointer positions are in pixels, so the frame is scaled
    // before the two are added.
    const PPoint origin(start.left * scale, start.top * scale);
    const PPoint pressScreen = press + origin;
    UICursor::SetTo(CursorShape(kScrollGroupCursorResizeAll), window);
    // The callback refers to local variables of this method, so TrackMouse must finish the drag
    // before it returns.
    window->TrackMouse(
        [&](PPoint position) {
            // Read anew for each movement, because the frame may have changed since the last one.
            const PRect now = window->Frame();
            const PPoint screen = position + PPoint(now.left * scale, now.top * scale);
            float minW = -1, maxW = -1, minH = -1, maxH = -1;
            window->GetSizeLimits(&minW, &maxW, &minH, &maxH);
            minW = std::max(minW, 1.0f);
            minH = std::max(minH, 1.0f);
            // Written as a negated comparison so that NaN also falls back to kNoLimit, as does the
            // initial -1. std::clamp below requires a minimum no greater than its maximum.
            if (!(maxW >= minW))
                maxW = kNoLimit;
            if (!(maxH >= minH))
                maxH = kNoLimit;
            const float width =
                std::clamp(start.Width() + (screen.x - pressScreen.x) / scale, minW, maxW);
            const float height =
                std::clamp(start.Height() + (screen.y - pressScreen.y) / scale, minH, maxH);
            window->ResizeTo(width, height, true);
        },
        true);
    UICursor::SetTo(CursorShape(kScrollGroupCursorArrow), window);
}

// --- the resize corner -------------------------------------------------------------------------

UIWindowResizer::UIWindowResizer(UIScrollGroup* group)
    : UIElement(kWindowResizerFlags, 1, 64000, 1, 64000, 0, 0), fGroup(group)
{
    // The width comes from the vertical bar and the height from the horizontal one, as they are
    // when the corner is created. RecalculateElements later sets the actual frame.
    AddLayoutRule(kResizerWidthRule, group->Scrollbar(1)->ScrollbarWidth());
    AddLayoutRule(kResizerHeightRule, group->Scrollbar(0)->ScrollbarWidth());
}

void UIWindowResizer::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    const PRect f = Frame();
    const std::uint32_t color = fGroup->UncoveredAreaColor();
    // The corner is filled even when the group has no colour for uncovered areas; 0 is then used
    // directly, without a lookup.
    p_bufferfill_rectangle(buffer, f, kDrawModeOpaque, color != 0 ? ScrollGroupResolve(color) : 0);
    RenderResizeHandle(buffer, PPoint(f.right, f.bottom));
}

void UIWindowResizer::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    // The group applies its own checks for resize mode and corner position, so a press outside its
    // corner rectangle does nothing.
    fGroup->MouseDown(point, buttons, modifiers, clicks);
}
