#pragma once

#include "engine/shaping/LFO.h"

#include <memory>

class UIButton;
class UIElement;

// The content of the LFO shape chooser that the Tremolo, Vibrato, Tremolo CC
// and Vibrato CC panels open in a modal layer: one link per shape, in menu
// order (LFO::ForEach), each showing the shape's icon and name.
//
// A click on a link writes its shape into `shape` (a module member the audio
// thread reads as it renders), makes `button` show it, as its label when
// `text` is true (the button then takes the width of the new label and its
// parent is laid out again) or as its icon otherwise, and closes the
// window's top layer (once the press has returned). The caller puts the
// returned group (owned by the caller until added to a layer) into a modal
// layer. The layer may outlive the button and the shape (the panel rebuilt
// while it is open): `owner` expires with the panel that owns both, and a
// link then changes nothing.
//
// Threads: built on the thread that opens the layer; the links' presses run
// on the window's input thread, take the window's view lock, and check
// `owner` under it (the panel is deleted under that lock).
UIElement* CreateLFOShapeEditor(UIButton* button, LFOShape* shape, bool text,
                                std::weak_ptr<char> owner);

// Shows `shape` on `button` as CreateLFOShapeEditor's links do: the menu
// label (with `text`) or the shape's icon in the tool buttons' colours.
// For panels that build or refresh their shape button.
void ShowLFOShapeOnButton(UIButton* button, LFOShape shape, bool text);
