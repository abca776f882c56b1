#include "editor/automation/VirtualControllerViews.h"

#include "ui/widgets/UIString.h"

// Placeholder bodies: the automation views are being built.

UIElement* VirtualControllerViews::GenerateUI(VirtualControllerRoster&, std::int32_t)
{
    return new UIString("", false);
}

void VirtualControllerViews::RenderImage(VirtualControllerRoster&, std::int32_t, PBufferWindow*,
                                         PRect, std::uint32_t, std::uint32_t)
{
}

void VirtualControllerViews::RenderIcon(VirtualControllerRoster&, std::int32_t, PBufferWindow*,
                                        PRect, std::uint32_t, std::uint32_t)
{
}
