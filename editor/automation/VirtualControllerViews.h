#pragma once

#include "framework/UtilityKit/PRect.h"

#include <cstdint>

class PBufferWindow;
class UIElement;
class VirtualControllerRoster;

// The editor's views of the automations of a virtual-controller roster: the
// settings panel of one automation, the preview of its values over time and
// the small icon of its kind. They live with the editor (the roster belongs
// to the engine, which knows nothing of elements and icons) and run on
// user-interface threads.
class VirtualControllerViews
{
public:
    // A new element tree owned by the caller: the settings panel of the
    // automation with the id, its controls writing the instance directly
    // (the panel keeps the instance alive while it exists).
    static UIElement* GenerateUI(VirtualControllerRoster& roster, std::int32_t id);
    // The automation's values over time into the frame; both colours ARGB, a
    // background of 0 leaves the frame as it is.
    static void RenderImage(VirtualControllerRoster& roster, std::int32_t id, PBufferWindow* window,
                            PRect frame, std::uint32_t background, std::uint32_t curveColour);
    // The icon of the automation's kind; both colours may be colour tokens.
    static void RenderIcon(VirtualControllerRoster& roster, std::int32_t id, PBufferWindow* window,
                           PRect frame, std::uint32_t background, std::uint32_t foreground);
};
