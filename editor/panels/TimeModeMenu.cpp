#include "editor/panels/TimeModeMenu.h"

UIElement* CreateTimeModeMenuGeneric(PartialProcessor*, EditingTarget, MIDIParameter*)
{
    return nullptr;
}
