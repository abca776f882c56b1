#pragma once

#include <cstddef>
#include <cstdint>

// PBufferWindow: a view on a 32-bit pixel buffer (ARGB, one uint32_t per
// pixel): the first pixel, the width and height in pixels and the distance
// between the starts of two rows in pixels. The view does not own the pixels;
// whoever made the buffer keeps it alive while views of it are used.
//
// A view that does not describe a usable buffer (null pixels, a size below 1,
// rows shorter than the width, or more pixels than the address space holds)
// is made empty: width and height 0 and no pixels, so drawing into it does
// nothing. Drawing code relies on this: every pixel (x, y) with 0 <= x <
// Width() and 0 <= y < Height() lies inside the buffer.
//
// Threads: no lock; a view is used by the thread that draws into its buffer.
class PBufferWindow
{
public:
    PBufferWindow() = default;
    PBufferWindow(std::uint32_t* pixels, int width, int height, int pixelsPerRow);

    std::uint32_t* Pixels() const { return fPixels; }
    int Width() const { return fWidth; }
    int Height() const { return fHeight; }
    int PixelsPerRow() const { return fPixelsPerRow; }
    bool IsEmpty() const { return fPixels == nullptr; }

    // The first pixel of row y; null outside 0 <= y < Height().
    std::uint32_t* RowAt(int y) const
    {
        if (fPixels == nullptr || y < 0 || y >= fHeight)
            return nullptr;
        return fPixels + std::ptrdiff_t(y) * fPixelsPerRow;
    }

private:
    std::uint32_t* fPixels = nullptr;
    int fWidth = 0;
    int fHeight = 0;
    int fPixelsPerRow = 0;
};
