#pragma once

#include "ui/elements/UIElement.h"

class PBufferWindow;
class PFont;

// UIElementHider: a small square disclosure triangle that shows or hides
// another element, its target, when clicked, as an outline list opens and
// closes its rows. The target is marked to take no room in its group while
// hidden. The hider can mirror its state (1 open, 0 closed) into an int of
// the caller's.
//
// Ownership: neither the target nor the bound int is owned; both must
// outlive the hider or be replaced with SetTarget. The triangle images are
// the icon cache's.
//
// Threads: presses arrive on the window's input thread; DoOpen takes the
// window's view lock itself. The other operations run on the thread that
// builds the panel, under the view lock.
class UIElementHider : public UIElement
{
public:
    // The target is not shown or hidden here: the caller makes it in the
    // state that matches `open`. The size is the system font's standard
    // string height, or the font's ascent plus descent.
    UIElementHider(UIElement* target, bool open, int* boundState, PFont* font);

    // Nothing is redrawn.
    void SetTarget(UIElement* target, bool open, int* boundState);
    // Shows (true) or hides the target; nothing when the state is already
    // that.
    void DoOpen(bool open);
    bool IsOpen() const { return fOpen; }
    UIElement* Target() const { return fTarget; }
    // The side of the square in pixels.
    float Side() const { return fSide; }

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;

private:
    // The press border: a press this close to the edge changes nothing.
    static constexpr float kRim = 2;

    UIElement* fTarget = nullptr; // not owned
    bool fOpen = false;
    int* fBoundState = nullptr;              // not owned
    PBufferWindow* fExpandedImage = nullptr;  // the icon cache's
    PBufferWindow* fCollapsedImage = nullptr; // the icon cache's
    float fSide = 0;
};
