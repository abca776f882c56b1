#pragma once

#include "framework/UtilityKit/PPoint.h"

// A taker of a window's pointer and keys ahead of its elements, on the main
// thread. Two kinds use it:
//   - a menu or a question shown while some thread waits for the answer:
//     that thread may be the window's input thread, so the press that
//     answers must not go through it;
//   - a running text edit, which takes the keys and the typed text.
// The window asks its grabs top first; an event that no grab takes goes on
// as usual. Calls come on the main thread with no lock of the window held:
// a grab takes the view lock itself when it changes elements or layers.
// Each answers true when it took the event.
class UIInputGrab
{
public:
    virtual ~UIInputGrab() = default;

    // Window pixels. `buttons` is the toolkit's mask (1 left, 2 right).
    virtual bool GrabMouseDown(PPoint /*point*/, int /*buttons*/, int /*modifiers*/, int /*clicks*/)
    {
        return false;
    }
    virtual bool GrabMouseUp(PPoint /*point*/) { return false; }
    virtual bool GrabMouseMoved(PPoint /*point*/) { return false; }
    virtual bool GrabMouseWheel(PPoint /*point*/, float /*delta*/) { return false; }
    // A key press: the toolkit key code, the character the key types by
    // itself (0 for none) and the modifier mask of its moment.
    virtual bool GrabKey(int /*key*/, int /*character*/, int /*modifiers*/) { return false; }
    // Text typed (UTF-8), after the key press that typed it.
    virtual bool GrabText(const char* /*text*/) { return false; }
    // An input method's text being composed; an empty text ends the
    // composition. `start` and `length` select the part being converted.
    virtual bool GrabComposition(const char* /*text*/, int /*start*/, int /*length*/)
    {
        return false;
    }
};
