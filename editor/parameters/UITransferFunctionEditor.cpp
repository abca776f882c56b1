#include "editor/parameters/UIMIDIParameter.h"

// Placeholder body: the transfer-function editor is being built.

void UIMIDIParameter::CreateTransferFunctionEditor(MIDIParameter&, UIElement*, std::uint32_t,
                                                   UIButton*, UIMenuField*)
{
}
