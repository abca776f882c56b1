#pragma once

#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PRect.h"

#include <cstdint>

// The basic filled primitives: rectangles, frames, hatches and plots, in a
// buffer's drawing coordinates. Colours are plain 0xAARRGGBB (resolve colour
// tokens first); nothing is drawn outside the buffer's clipping rectangle.
//
// Drawing modes: 0 writes the colour, alpha included; 1 blends it by its own
// alpha; 2 replaces only the alpha byte; 3 scales only the alpha byte by the
// colour's alpha; any other value draws nothing.
//
// Threads: the caller's; no shared state.

inline constexpr int kDrawModeOpaque = 0;
inline constexpr int kDrawModeBlend = 1;
inline constexpr int kDrawModeAlphaOnly = 2;
inline constexpr int kDrawModeMultiplyAlpha = 3;

// Fills every pixel that r covers even partly (low edges rounded down, high
// edges up), within the clipping rectangle. Returns the touched rectangle in
// whole pixels, (0, 0, -1, -1) when nothing was touched.
PRect p_bufferfill_rectangle(PBufferWindow* buffer, PRect r, int mode, std::uint32_t color);
