#pragma once

#include "ui/elements/UIElement.h"

// UITabGroup: what the window's hit search needs of a tab group. A group of
// kind kTabGroupKind is a press or hover target only where WasClickOnTab
// says the point lies on one of its tabs; elsewhere the search goes on as if
// the group were not there.
//
// The tab group of the container library derives from it and draws, lays
// out and switches the tabs.
//
// Threads: as every element, under the window's view-hierarchy lock.
class UITabGroup : public UIElement
{
public:
    static constexpr UIGroupKind kTabGroupKind = UIGroupKind(6);

    using UIElement::UIElement;

    // The point in window pixels.
    virtual bool WasClickOnTab(PPoint point) = 0;
};
