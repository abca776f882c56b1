#pragma once

#include "framework/UtilityKit/PBufferWindow.h"

// The scenes vaxo-scene renders: fixed pictures that exercise the drawing
// primitives, compared pixel for pixel with checked-in golden images. Each
// scene depends on nothing but its code (no clock, no random seed, no
// files), and draws alike under every scanline kernel level.

inline constexpr int kSceneWidth = 640;
inline constexpr int kSceneHeight = 480;

// Draws the scene named `name` into `canvas`, which must be a
// kSceneWidth x kSceneHeight ARGB buffer at origin (0, 0). 0, or -1 for an
// unknown name or an unfit canvas.
[[nodiscard]] int RenderScene(const char* name, PBufferWindow* canvas);
