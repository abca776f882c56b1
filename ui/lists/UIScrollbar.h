#pragma once

#include "ui/elements/UIElement.h"
#include "ui/lists/SmoothScroll.h"

#include <atomic>
#include <cstdint>

// UIScrollbar: a horizontal or vertical scroll bar (arrow boxes at both
// ends, a track and a knob) that moves the scroll position of another
// element, its target. It holds no value: everything shown is recomputed
// from the target's data frame at each drawing or press, and every change is
// written back through the target's data-frame operations. A second target
// follows the target along the bar's axis.
//
// The element's data frame knows its bars too (SetScrollbars, not owned; a
// bar that goes away first must be unlinked): the data-frame operations
// redraw a bar when the position or extent changes, and an element's default
// Trackpad hands gestures to its bars. A bar handles a gesture itself, since
// the element's default would look for bars among the bar's ancestors.
//
// Content mode: the target keeps the visible size and its position moves
// over its data rectangle. Moving-target mode: the target is as large as its
// content, its data rectangle is the visible area, and it is moved behind it
// (SetDataPositionReverse).
//
// Threads: presses run on the window's input thread and hold it until the
// release (arrow, page and knob tracking); the wheel arrives on the main
// thread; inertial steps (DoAnimation) run on the window's animation thread.
// Each takes the window's view-hierarchy lock around what it reads and
// changes; drawing and layout run under it.
class UIScrollbar : public UIElement
{
public:
    // Behaviour bits.
    static constexpr int kJumpOnDoubleClick = 0x1;
    static constexpr int kZoomHandles = 0x2;
    static constexpr int kCollapse = 0x8;
    static constexpr int kRedrawWindowWhileDragging = 0x10;

    // `orientation` 0 horizontal, other values vertical. `unused` is not
    // kept (scroll groups pass 16).
    UIScrollbar(PRect frame, const char* name, std::int32_t orientation, UIElement* target,
                float unused, float minimumZoomKnobLength);
    ~UIScrollbar() override;

    void SetTarget(UIElement* target) { fTarget = target; }
    UIElement* Target() const { return fTarget; }
    void SetTarget2(UIElement* target) { fTarget2 = target; }
    UIElement* Target2() const { return fTarget2; }
    bool IsVertical() const { return fOrientation != 0; }

    // Stored only; no operation of the bar reads them.
    void SetStep(float small, float large, float extra);
    void GetStep(float* small, float* large, float* extra) const;
    // Microseconds: the tracking poll of knob drags, the repeat interval of
    // page steps and the delay before the first page repeat.
    void SetPause(unsigned int track, unsigned int repeat, unsigned int firstRepeat);
    void GetPause(unsigned int* track, unsigned int* repeat, unsigned int* firstRepeat) const;
    void SetBehaviour(int behaviour) { fBehaviour = behaviour; }
    int Behaviour() const { return fBehaviour; }
    void SetMovingTarget(bool moving) { fMovingTarget = moving; }
    bool IsMovingTarget() const { return fMovingTarget; }

    // 1 while collapsed (kCollapse), else the width.
    float ScrollbarWidth() const;
    void SetScrollbarWidth(float width);
    bool IsCollapsed() const { return fCollapsed; }
    bool IsDragging() const { return fDragging; }
    bool IsKnobHovered() const { return fKnobHovered; }

    // The whole content is visible (or there is none).
    bool ShouldBeHidden();
    // The knob's size (share of the track) and position (0 start .. 1 end),
    // each within 0..1. A target with nothing to scroll (no content, an
    // empty or negative extent, or content no larger than the view) gives a
    // knob that fills the track at position 0.
    void CalculateKnobPosAndSize(float& position, float& size);
    PRect CalculateKnobFrame();
    // As last drawn (or recomputed by a press).
    PRect KnobFrame() const { return fKnob; }
    PRect StartArrowBox() const { return fStartArrowBox; }
    PRect EndArrowBox() const { return fEndArrowBox; }

    void HandleArrowHold(float direction, std::int32_t modifiers);
    // One inertial step; false ends the animation.
    bool DoAnimation();
    SmoothScrollState& SmoothScroll() { return fSmoothScroll; }

    void StoreDataState();
    void RestoreLastDataState();

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int modifiers) override;
    void CalculatePreferredSize() override;
    void DetachedFromWindow() override;

    // The width a new bar takes from the colour table (entry 0x840000).
    static float WidthFromColorTable();

protected:
    // For bars that draw and track by themselves (test doubles of the data
    // frame): a vertical bar without target.
    UIScrollbar(PRect frame, const char* name, UIFlags flags, float minWidth, float maxWidth,
                float minHeight, float maxHeight, float weight, float ortho);

private:
    // Along the bar's axis.
    float Start(const PRect& r) const { return IsVertical() ? r.top : r.left; }
    float End(const PRect& r) const { return IsVertical() ? r.bottom : r.right; }
    float Extent(const PRect& r) const { return IsVertical() ? r.Height() : r.Width(); }
    float Along(PPoint p) const { return IsVertical() ? p.y : p.x; }
    PPoint WithAlong(PPoint p, float value) const;
    // The scrollable range of the target's position along the axis.
    void ScrollRange(float* first, float* last);
    void SetTargetPosition(float along);
    void FollowWithSecondTarget(bool redraw);
    void Collapse(bool collapse);
    void ArrowPress(bool atStart, int buttons, int modifiers, int clicks);
    void PageLoop(PPoint press, int buttons);
    void KnobDrag(PPoint press, int buttons);
    void RenderBevels(PBufferWindow* buffer, std::uint32_t dark, std::uint32_t light);

    UIElement* fTarget = nullptr;  // not owned
    UIElement* fTarget2 = nullptr; // not owned
    std::int32_t fOrientation = 1;
    float fWidth = 16;
    float fStep[3] = {0.1f, 0.1f, 0};
    float fMinimumZoomKnobLength = 16;
    unsigned int fPause[3] = {50000, 100000, 200000};
    std::atomic<bool> fBusy{false};
    int fBehaviour = kJumpOnDoubleClick;
    PRect fStartArrowBox{0, 0, 0, 0};
    PRect fEndArrowBox{0, 0, 0, 0};
    PRect fKnob{0, 0, 0, 0};
    PRect fBar{0, 0, 0, 0};
    bool fStartArrowPressed = false;
    bool fEndArrowPressed = false;
    bool fMovingTarget = false;
    bool fKnobFrozen = false;
    bool fKnobHovered = false;
    bool fDragging = false;
    bool fCollapsed = false;
    PRect fSavedDataRect{0, 0, -1, -1};
    PPoint fSavedPosition;
    SmoothScrollState fSmoothScroll;
};
