#pragma once

#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>

using ResizeBarFlags = std::uint32_t;
inline constexpr ResizeBarFlags kResizeBarVertical = 0x1;   // drags change widths
inline constexpr ResizeBarFlags kResizeBarHorizontal = 0x2; // drags change heights
inline constexpr ResizeBarFlags kResizeBarFixAfter = 0x4;   // at the release, reported
inline constexpr ResizeBarFlags kResizeBarFixBefore = 0x8;  // during the drag, reported
inline constexpr ResizeBarFlags kResizeBarHoverCursor = 0x10;
inline constexpr ResizeBarFlags kResizeBarHoverHighlight = 0x20;

// ResizeBar: a thin bar between two siblings; dragging it moves the boundary
// between the sibling before it and the sibling after it, within both
// neighbours' size limits (the after neighbour's win).
//
// Threads: the press tracks the pointer on the input thread; each step takes
// the view-hierarchy lock itself for the neighbours' passes. BeginDrag,
// DragTo and EndDrag are the steps of that drag, public so that a caller
// without a pointer (a test, a keyboard binding) can drive them under the
// lock it holds.
class ResizeBar : public UIElement
{
public:
    explicit ResizeBar(ResizeBarFlags flags);

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void CalculatePreferredSize() override;

    void BeginDrag(PPoint point);
    void DragTo(PPoint point);
    void EndDrag();

    float Thickness() const { return fThickness; }
    bool IsDragging() const { return fDragging != 0; }

    // Called with the new size of the neighbour before (flag 8) or after
    // (flag 4) the bar; empty ones are skipped.
    std::function<void(float)> fBeforeSize;
    std::function<void(float)> fAfterSize;

private:
    bool Vertical() const { return (fBarFlags & kResizeBarVertical) != 0; }
    void SetResizeCursor();
    // Runs the neighbour's top-to-bottom pass under the view lock with the
    // window's updates suspended (directly when the bar has no window).
    void RelayoutNeighbour(UIElement* neighbour, float width, float height);

    ResizeBarFlags fBarFlags;
    float fThickness;
    std::uint8_t fHover = 0;
    std::uint8_t fDragging = 0;
    UIElement* fBefore = nullptr; // siblings, for the drag only
    UIElement* fAfter = nullptr;
    float fBeforeStart = 0;
    float fAfterStart = 0;
    float fBeforeLow = 0, fBeforeHigh = 0; // limits at the press
    float fAfterLow = 0, fAfterHigh = 0;
    PPoint fPressPoint;
    bool fAfterReported = false;
    float fReportedAfter = 0;
};
