#include "editor/parameters/ControllerSetup.h"

// Placeholder bodies: the thumbnails and the "Controller Setup" layer are
// being built.

namespace controller_setup
{

void RenderAssignmentThumbnail(UIButton*, MIDIControllerInfo const&, VirtualControllerRoster*,
                               std::uint32_t, bool, int)
{
}

void OpenControllerSetup(MIDIParameter&, std::uint32_t, UIButton*, UIMenuField*,
                         std::function<void()>)
{
}

} // namespace controller_setup
