#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "ui/colour/UIColor.h"
#include "ui/elements/UIFlags.h"

#include <cstdint>

class Context;
class UIElement;
class UIWindowBase;

// UIElementWindow: what an element needs of the window that shows it. The
// window base (UIWindowBase) implements it; the element tree talks to its
// window only through these calls, so trees can be built, changed and tested
// without a platform window.
//
// Threads: the calls come from whichever thread changes the tree; the
// window's own rules apply (LockViewHierarchy refuses rather than waits when
// the lock is reserved for another thread or the window has closed).
class UIElementWindow
{
public:
    virtual ~UIElementWindow() = default;

    // The window itself; null for stand-ins that are not windows.
    virtual UIWindowBase* WindowBase() = 0;

    // Recursive. False, without locking, when the window has closed or the
    // lock is reserved for another thread.
    virtual bool LockViewHierarchy() = 0;
    virtual void UnlockViewHierarchy() = 0;
    // Checked builds (PThreadRules.h): the tree-changing operations, the
    // layout passes and the deletion of an element that is still in a
    // window ask the window whether the calling thread may touch its trees
    // now, and the window stops the program when it may not (see
    // UIWindowBase::CheckTreeAccess). `operation` and `element` name what
    // was tried, for the report. Stand-ins that are not windows allow all.
    virtual void CheckTreeAccess(const char* /*operation*/, const UIElement* /*element*/) {}

    // Grows the dirty rectangle by `area` (pixels). The mode and the element
    // are informative.
    virtual void Invalidate(PRect area, int mode, UIElement* element) = 0;
    // Draws what is dirty now.
    virtual void UpdateIfNeeded() = 0;
    virtual void DisableUpdatesNoInvalidate() = 0;
    virtual void EnableUpdatesNoInvalidate() = 0;

    virtual UIElement* RootElement() = 0;
    // The id of the layer whose root is `root`; 0 when none.
    virtual layer_id FindLayerByRootElement(UIElement* root) = 0;
    // Asks for a layout of the tree holding `element` (null: the root tree).
    virtual void InvalidateLayout(UIElement* element, UILayoutWindowSize mode, PPoint size) = 0;
    virtual void InvalidateLayoutInLayer(layer_id layer, UIElement* element, bool withoutSize) = 0;
    // True while a layout of the root tree or of a layer is pending.
    virtual bool IsLayoutPending() = 0;
    virtual bool IsHidden() = 0;

    // Given to children added with all four margins 0.
    virtual void GetDefaultMargins(float* left, float* top, float* right, float* bottom) = 0;
    virtual Context* GetContext() = 0;

    // The element being pressed and the one under the pointer; the window
    // must never keep either once it leaves the tree.
    virtual UIElement* PressedElement() = 0;
    virtual UIElement* HoveredElement() = 0;
    virtual void ForgetPressedElement() = 0;
    virtual void ForgetHoveredElement() = 0;
    // The layers opened from an element below `subtree` (or `subtree` itself
    // with `includeRoot`), which is leaving the tree, now count as opened
    // from `heir`, an element that stays: a pop-up outlives a row rebuilt
    // under it, yet still closes with what holds the row. The caller holds
    // the view lock.
    virtual void HandOverLayersOpenedIn(UIElement* /*subtree*/, bool /*includeRoot*/,
                                        UIElement* /*heir*/)
    {
    }
    // Drops the element's subscriptions to global pointer moves, presses and
    // releases.
    virtual void UnsubscribeFromGlobalEvents(UIElement* element) = 0;

    // The colour in which disabled elements draw `color`: overlaid with the
    // window's disabled overlay colour and alpha (0 and 128 unless changed).
    virtual std::uint32_t MakeDisabledColor(std::uint32_t color)
    {
        return MakeDefaultDisabledColor(color);
    }
    static std::uint32_t MakeDefaultDisabledColor(std::uint32_t color)
    {
        return OverlayColorAndSetAlpha(color, 0, 128);
    }
};

// Holds a window's view-hierarchy lock for a scope when the window grants
// it. Without a window, or when the lock is reserved for another thread or
// the window has closed, it holds nothing (IsLocked says which), and the
// caller decides whether to go on without it.
class UIViewLock
{
public:
    explicit UIViewLock(UIElementWindow* window)
        : fWindow(window), fLocked(window != nullptr && window->LockViewHierarchy())
    {
    }
    ~UIViewLock()
    {
        if (fLocked)
            fWindow->UnlockViewHierarchy();
    }
    UIViewLock(const UIViewLock&) = delete;
    UIViewLock& operator=(const UIViewLock&) = delete;

    bool IsLocked() const { return fLocked; }

private:
    UIElementWindow* fWindow;
    bool fLocked;
};
