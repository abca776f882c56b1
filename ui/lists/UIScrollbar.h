#pragma once

#include "ui/elements/UIElement.h"

// UIScrollbar: what the element's data frame needs of a scroll bar. An
// element links its bars with SetScrollbars (not owned; a bar that goes away
// first must be unlinked); the data-frame operations redraw a bar's frame in
// the bar's own window when the data position or extent changes, and the
// element's default Trackpad hands trackpad gestures to its bars.
//
// The scroll bar classes of the widget library derive from it and draw,
// track and scroll. Trackpad is abstract here: a bar must handle a gesture
// itself, because the element's default would look for bars among the bar's
// ancestors and find the bar again.
//
// Threads: as every element, under the window's view-hierarchy lock.
class UIScrollbar : public UIElement
{
public:
    using UIElement::UIElement;

    void Trackpad(PPoint point, float dx, float dy, int modifiers) override = 0;
};
