#pragma once

#include "framework/UtilityKit/PRect.h"

#include <cstdint>

class PBufferWindow;

// The body of buttons, slider tracks and handles, colour swatches, progress
// bars and borders: a rectangle with an optional edge, corners rounded or
// left square per side, and a plain, shaded or glass fill. Colours are plain
// 0xAARRGGBB (resolve colour tokens first).
//
// Threads: the caller's; no state. Nothing is allocated.

// Fill styles. Any value above kRoundedFillDarkestGlass draws as
// kRoundedFillStrongShade.
inline constexpr unsigned kRoundedFillSolid = 0;
// Vertical shades: the fill colour lightened at the top and darkened at the
// bottom by white and black of increasing alpha.
inline constexpr unsigned kRoundedFillLightShade = 1;
inline constexpr unsigned kRoundedFillMediumShade = 2;
inline constexpr unsigned kRoundedFillStrongShade = 3;
// Two-step glass from the fill colour's hue and saturation; the alpha is the
// fill colour's.
inline constexpr unsigned kRoundedFillGlass = 4;
inline constexpr unsigned kRoundedFillDarkerGlass = 5;
inline constexpr unsigned kRoundedFillDarkestGlass = 6;

// Corner masks: which pair of corners is rounded.
inline constexpr std::uint8_t kRoundedCornersNone = 0;
inline constexpr std::uint8_t kRoundedCornersRight = 1;
inline constexpr std::uint8_t kRoundedCornersLeft = 2;
inline constexpr std::uint8_t kRoundedCornersAll = 3;

// Draws into `rect` (drawing coordinates). edgeWidth 0 draws no edge and
// widths above 8 draw as 8; fill colour 0 with style 0 and no `opaque` draws
// the edge alone. radius 0 is the square shape (corner mask and `darker`
// unused); radius 1 gives single-pixel corners of the fill colour at alpha
// 0x50 whatever the mask. `darker` takes the glass levels 16 lower. `opaque`
// writes solid fills, edges and discs instead of blending them, and so
// clears the corner boxes outside the rounding to 0. Mask values above 3
// round the corners by their two low bits and run the edge the full length
// of each side.
//
// Nothing is drawn outside `rect` or the buffer's clipping rectangle, which
// is the same after the call. The shaded and glass corners take their
// colours from the fill next to them, so the radius of those styles is held
// below half the width, where such a column exists.
void ui_render_rounded_rectangle(PBufferWindow* buffer, PRect rect, unsigned edgeWidth,
                                 unsigned edgeColor, unsigned radius, unsigned fillColor,
                                 unsigned fillStyle, bool darker, bool opaque,
                                 std::uint8_t cornerMask);
