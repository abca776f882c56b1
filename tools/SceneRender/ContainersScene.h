#pragma once

#include "framework/UtilityKit/PBufferWindow.h"

// The containers scene: rounded backgrounds in each fill mode and edge style,
// bubbles with their arrow on each side, borders of every type around a
// child, separators, progress bars, flat backgrounds in each mode, a tab
// group and an animated message box at its resting opacity. Element trees
// are laid out and drawn without a window, with the font engine and the
// colour manager at their built-in defaults.

// Draws the scene into `canvas` (kSceneWidth x kSceneHeight, ARGB, origin
// (0, 0)). 0, or -1 when the font engine or the colour manager cannot be set
// up.
[[nodiscard]] int RenderContainersScene(PBufferWindow* canvas);
