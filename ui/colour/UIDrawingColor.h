#pragma once

#include "framework/RenderingKit/PColorResolver.h"
#include "ui/elements/UIElement.h"
#include "ui/elements/UIElementWindow.h"

#include <cstdint>

// The plain colour in which `element` draws `color` (a colour or a colour
// token) now: the token resolved through the colour manager's resolver,
// which stays safe to call while another thread creates or deletes the
// manager (black while there is no manager), and dimmed by the window's
// disabled overlay when the element is disabled.
inline std::uint32_t p_element_drawing_color(const UIElement& element, std::uint32_t color)
{
    color = p_resolve_color(color);
    if (p_is_color_token(color))
        color = 0xFF000000u;
    if (!element.IsEnabled()) {
        UIElementWindow* window = element.ElementWindow();
        color = window != nullptr ? window->MakeDisabledColor(color)
                                  : UIElementWindow::MakeDefaultDisabledColor(color);
    }
    return color;
}
