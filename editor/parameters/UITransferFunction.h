#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"

#include <cstdint>

class MultiSegmentCurve;
class PBufferWindow;

// UITransferFunction: the element that shows and edits the transfer curve of
// a controller assignment (input 0..1 along x, share of the range 0..1 along
// y). Its static drawing routines also draw the curve thumbnails of the
// controller rows and dialogs.
class UITransferFunction
{
public:
    // Draws `curve` into `rect` of the buffer: the background and curve
    // colours may be colour tokens or ARGB values; the two handle colours are
    // ARGB; a handle radius of 0 draws no handles.
    static void RenderTransferFunction(PBufferWindow* window, PRect rect,
                                       MultiSegmentCurve const& curve, std::uint32_t background,
                                       std::uint32_t curveColour, float handleRadius,
                                       std::uint32_t highlightedHandleColour,
                                       std::uint32_t handleColour, bool centreLine);
    // A plus mark 10 pixels wide with 2-pixel bars, its left-top at `p`.
    static void RenderSmallPlusSign(PBufferWindow* window, PPoint p, std::uint32_t colour);
};
