#pragma once

#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"

#include <vector>

// A place inside an element that a user aims at but that is no element of
// its own: a junction square or a connection of the workspace, a handle of
// an envelope editor, a row of a menu level. The listing of a window's
// elements (UIWindowInspection.h) reports them beside the elements, so that
// a driver can press them as a user would.
struct UITarget {
    // One lower-case word: "junction", "connection", "handle", "point",
    // "row", ... A static text: the listing keeps the pointer only while it
    // writes the line.
    const char* kind = "";
    // Window pixels. The centre is where a press reaches the target.
    PRect rect;
    // A short description in the element's own words (the handle's name, the
    // row's title); may be empty.
    PString text;
    // False for a target that is shown but does not take a press now (a
    // disabled menu row).
    bool enabled = true;
};

// Implemented beside UIElement by the element classes that have targets;
// the listing finds it with dynamic_cast, so that elements without targets
// pay nothing and UIElement's own interface stays as it is.
//
// Threads: ListTargets is called under the window's view lock, and reads
// only what that lock guards (or its own state under a lock of its own that
// is never held while the view lock is waited for). It appends, in the
// order a user would scan them, and never changes the element.
class UITargetSource
{
public:
    virtual ~UITargetSource() = default;
    virtual void ListTargets(std::vector<UITarget>& targets) = 0;
};
