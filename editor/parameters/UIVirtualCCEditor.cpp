#include "editor/parameters/UIMIDIParameter.h"

// Placeholder body: the automation editor is being built.

void UIMIDIParameter::CreateVirtualCCEditor(MIDIParameter&, UIElement*, std::uint32_t, UIButton*,
                                            UIMenuField*)
{
}
