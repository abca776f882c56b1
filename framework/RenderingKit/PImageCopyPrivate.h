#pragma once

// Shared by the image copies and the blur (PImageCopy.cpp, PImageBlur.cpp).
// Not for other callers.

#include "framework/UtilityKit/PBufferWindow.h"

#include <climits>
#include <cmath>

namespace p_image_copy_private
{

// The first byte of the whole-pixel block columns x rows whose top-left
// pixel lies at drawing coordinates (left, top), column trunc(left -
// origin.x) and row trunc(top - origin.y) as PointerAndStepFast counts them.
// Null unless the block lies within the buffer's pixels, the buffer holds
// bytesPerPixel bytes per pixel and its rows span at most INT_MAX bytes: the
// copies trust nothing else about a caller's rectangles.
inline unsigned char* RegionAddress(const PBufferWindow& buffer, double left, double top,
                                    long long columns, long long rows, int bytesPerPixel)
{
    if (buffer.pixels == nullptr || buffer.bytes_per_pixel != bytesPerPixel || columns <= 0 ||
        rows <= 0 || (long long)buffer.width * bytesPerPixel > INT_MAX)
        return nullptr;
    const double column = std::trunc(left - double(buffer.origin.x));
    const double row = std::trunc(top - double(buffer.origin.y));
    // Written so that NaN fails.
    if (!(column >= 0 && row >= 0 && column + double(columns) <= double(buffer.width) &&
          row + double(rows) <= double(buffer.height)))
        return nullptr;
    return reinterpret_cast<unsigned char*>(buffer.pixels) +
           ((long long)row * buffer.width + (long long)column) * bytesPerPixel;
}

} // namespace p_image_copy_private
