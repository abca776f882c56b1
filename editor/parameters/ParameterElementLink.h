#pragma once

// Shared by the parameter row and its slider.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class UIElement;
class UIWindowBase;
class shared_mutex;

// What work on other threads (the roster's worker, a delayed reset, a
// typed entry's end) holds of an element instead of a pointer to it: the
// element while it exists and the window while the element is in one. The
// element fills both in and empties them on its way out, under the mutex,
// so work that holds the mutex sees either a live element in a live window
// or nothing.
//
// Lock order: the view lock, then fMutex (the element's attach, detach and
// destructor run under the view lock). Work that holds fMutex therefore
// only tries the view lock and, when it is busy, lets go of fMutex before
// it tries again, so that an element going away is never kept waiting.
class ParameterElementLink
{
public:
    // Element side, under the view lock when in a window.
    void Attach(UIElement* element, UIWindowBase* window);
    void Detach();
    // The element goes: later work finds nothing, and a timed wait ends.
    void Drop();

    // Runs `work` with the element's window's view lock held and the
    // element alive, and answers true; false when the element went, left
    // its window, or the lock stayed busy for `patience`. A caller that
    // holds the view lock already is served at once. A view lock
    // reserved for another thread belongs to a quitting window, whose
    // elements are going: the work is then skipped (running it without the
    // lock would read a tree that the quitting thread is taking apart).
    bool RunLocked(const std::function<void(UIElement*, UIWindowBase*)>& work,
                   std::chrono::milliseconds patience);
    // Waits up to `duration` or until the element goes; true when it is
    // still there.
    bool WaitWhileAlive(std::chrono::microseconds duration);
    // The window's view lock while the element is in one; null otherwise.
    // The pointer outlives the link's mutex: only a caller that keeps the
    // window alive by other means may use it (the roster's row lock does:
    // a row taken out of its window leaves the roster, waiting for a
    // running pass, before the window can go).
    shared_mutex* ViewLock();
    // True while the element is in a window whose view lock the calling
    // thread may take (not reserved for another thread). Answered under the
    // mutex, so nothing of a window that may go right after is kept.
    bool MayLockView();
    bool IsAlive();

private:
    std::mutex fMutex;
    std::condition_variable fDropped;
    UIElement* fElement = nullptr;   // not owned
    UIWindowBase* fWindow = nullptr; // not owned
    bool fAlive = true;
};
