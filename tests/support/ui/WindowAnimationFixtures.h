#pragma once

// Shared pieces of the window animation tests.

#include "tests/support/ui/TestWindow.h"
#include "ui/elements/UIElement.h"

namespace test_support
{

// The virtual time at which the animation tests start their clocks.
inline constexpr unsigned long long kAnimationStart = 1000000;

// A plain element that draws nothing: the root of a test layer.
inline UIElement* PanelElement(PRect frame)
{
    return new UIElement(frame, "panel", 0, 0, UIElement::kNoLimit, 0, UIElement::kNoLimit, 0, 0);
}

// A window of the given size in points whose root paints it blue.
inline TestWindow* NewRootedWindow(float width, float height)
{
    auto* window = new TestWindow(width, height);
    window->SetRootElement(new RecordingElement(PRect(0, 0, 10, 10), 0xFF0000FFu, "root"), false,
                           true, false);
    return window;
}

} // namespace test_support
