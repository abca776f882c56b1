#pragma once

#include <cstdint>
#include <functional>

class MIDIParameter;
class UIButton;
class UIElement;
class UIMenuField;
class VirtualControllerRoster;
struct MIDIControllerInfo;

// What the parameter rows, the assignment dialog, the controllers screen and
// the miscellaneous settings share for one controller assignment: its
// thumbnail on a button and the "Controller Setup" layer that edits it.
namespace controller_setup
{

// Draws the assignment's thumbnail into a new image of the button's own
// (`side` pixels square, or the size of the 'clea' icon when `side` is 0,
// owned by the button, which frees the image it owned before; used as its
// normal and selected image; a shared icon the button showed is never
// drawn into): for an automation the automation's icon (through `roster`; an
// empty icon without one), otherwise the transfer curve, over `background`
// (a colour token, an ARGB value, or 0 for transparent) in colour token
// 0xF10000; with `plusInAddMode` a plus mark at (2, 2) in 0xFFFF8080 when
// the mode is add. Invalidates the button. Call it where the button's
// window's view lock may be taken (or before the button is in a window).
void RenderAssignmentThumbnail(UIButton* button, MIDIControllerInfo const& info,
                               VirtualControllerRoster* roster, std::uint32_t background,
                               bool plusInAddMode, int side = 0);

// The transfer button `button` when it is still in the window that shows
// `anyEditorElement` (an element of the layer's editor), else null: the
// layer may outlast the button (its row rebuilt or removed meanwhile). The
// button as given when the editor is in no window. The caller holds that
// window's view lock for the check and every use of the button after it:
// the button is deleted under that lock.
UIButton* LiveButton(UIElement* anyEditorElement, UIButton* button);

// Opens the "Controller Setup" layer for the parameter's assignment with the
// key, anchored on the button's frame (side 0, no buttons): the transfer
// function editor, or the automation editor for an automation
// (UIMIDIParameter::CreateTransferFunctionEditor). `automationMenu` (may be
// null) is relabelled when the automation is renamed. `closed` (may be
// empty) runs when the layer closes. Nothing happens when the button is in
// no window.
void OpenControllerSetup(MIDIParameter& parameter, std::uint32_t key, UIButton* button,
                         UIMenuField* automationMenu, std::function<void()> closed);

} // namespace controller_setup
