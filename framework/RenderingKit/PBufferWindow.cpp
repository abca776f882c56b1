/*
 * Stores a pixel buffer's description only after all checks pass; an early return leaves the
 * members at their empty defaults.
 */
#include "framework/RenderingKit/PBufferWindow.h"

#include <cstdint>

PBufferWindow::PBufferWindow(std::uint32_t* pixels, int width, int height, int pixelsPerRow)
{
    if (pixels == nullptr || width < 1 || height < 1 || pixelsPerRow < width)
        return;
    // The last pixel must be addressable with a ptrdiff_t offset.
    const std::uint64_t span =
        std::uint64_t(height - 1) * std::uint64_t(pixelsPerRow) + std::uint64_t(width);
    // Span omits the last row's padding: width 3, height 2, 4 pixels per row gives 4 + 3 = 7.
    if (span > std::uint64_t(PTRDIFF_MAX) / sizeof(std::uint32_t))
        return;
    fPixels = pixels;
    fWidth = width;
    fHeight = height;
    fPixelsPerRow = pixelsPerRow;
}
