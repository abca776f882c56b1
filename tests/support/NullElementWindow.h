#pragma once

#include "ui/elements/UIElementWindow.h"

namespace test_support
{

// A window stand-in for element tests that asks nothing of a real window:
// the lock is always granted, nothing is drawn, laid out or remembered.
// Tests override the calls they watch.
class NullElementWindow : public UIElementWindow
{
public:
    UIWindowBase* WindowBase() override { return nullptr; }
    bool LockViewHierarchy() override { return true; }
    void UnlockViewHierarchy() override {}
    void Invalidate(PRect, int, UIElement*) override {}
    void UpdateIfNeeded() override {}
    void DisableUpdatesNoInvalidate() override {}
    void EnableUpdatesNoInvalidate() override {}
    UIElement* RootElement() override { return nullptr; }
    layer_id FindLayerByRootElement(UIElement*) override { return 0; }
    void InvalidateLayout(UIElement*, UILayoutWindowSize, PPoint) override {}
    void InvalidateLayoutInLayer(layer_id, UIElement*, bool) override {}
    bool IsLayoutPending() override { return false; }
    bool IsHidden() override { return false; }
    void GetDefaultMargins(float* left, float* top, float* right, float* bottom) override
    {
        *left = *top = *right = *bottom = 0;
    }
    Context* GetContext() override { return nullptr; }
    UIElement* PressedElement() override { return nullptr; }
    UIElement* HoveredElement() override { return nullptr; }
    void ForgetPressedElement() override {}
    void ForgetHoveredElement() override {}
    void UnsubscribeFromGlobalEvents(UIElement*) override {}
};

} // namespace test_support
