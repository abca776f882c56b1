#pragma once

#include <functional>

class QorinEditor;
class Sound;
class UIButton;
class UIElement;

// The contents of the "Preset Properties" pop-up (QorinEditor::OpenPresetPanel)
// and of its "More voicing options" pop-up, built apart from their layers so
// that a preview (the gallery) can show them in place.
//
// The panel is built from the editor's current preset and current sound and
// writes straight into them; `opener` (may be null) is the status line's
// preset-name button, relabelled when Enter takes a new name. The caller owns
// what is returned until it goes into a layer or a tree.
//
// Threads: built on the thread that opens the pop-up; the controls report on
// the window's input thread (presses) and main thread (typed text), without
// the view lock. Voicing changes go to the sound through its setters, which
// take the sound's lock (or under it, for the plain stores), so the audio
// thread never reads a half-built portamento table. The save confirmation
// is a layer that may outlast the panel: it looks for the save button, and
// uses it, only under the view lock.
UIElement* PreparePresetPropertiesPanel(QorinEditor& editor, UIButton* opener);

// The pitch-bend, cents-per-octave and (for the mono modes) portamento rows
// of the sound that `sound` gives at each use (it may give null: the rows
// then show the defaults and change nothing).
UIElement* PrepareMoreVoicingOptions(std::function<Sound*()> sound);

// The portamento icon's side in pixels.
inline constexpr int kPortamentoIconSize = 128;
