#pragma once

#include "framework/RenderingKit/PBufferDrawing.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>

class PBufferWindow;

// Draws the segments as one curve with anti-aliased edges, the way the own
// wave icons are drawn: every pixel (x, y) of the buffer (whole drawing
// coordinates) at distance d from the nearest segment is plotted in the
// colour when d < thickness - 0.5, in the colour's RGB with alpha
// min(trunc((thickness + 0.5 - d) x 255), 255) when d < thickness + 0.5,
// and left alone otherwise. Plotting is p_plot's with the mode (0 writes,
// 1 blends). A null or empty buffer, an empty list or a NaN thickness draw
// nothing. Cost: pixels x segments; meant for icons.
void RenderCurveWithAntialiasing(PBufferWindow* buffer, TArray<line_def> const& segments,
                                 float thickness, std::uint32_t color, int mode);
