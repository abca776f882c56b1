#include "editor/parameters/UIMIDIParameter.h"

// Placeholder body: the assignment dialog is being built.

void UIMIDIParameter::CreateAssignMIDIControllersDialog(UIElement*, UIButton*) {}
