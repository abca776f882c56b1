#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/TList.h"

#include <cstdint>

class PString;

// PBufferWindow: the surface everything in the user interface draws into. A
// view onto 32-bit pixels 0xAARRGGBB (in memory blue, green, red, alpha; not
// premultiplied), rows back to back with no gap, placed in drawing
// coordinates by `origin`: the point (x, y) is column x - origin.x, row
// y - origin.y. No primitive writes outside `clip`, which lies within the
// frame rectangle (origin, origin + size).
//
// A plain value type with public data. A window's back buffer points at the
// platform surface's pixels; off-screen images own theirs (from malloc or
// calloc, freed by the destructor); embedded images point into constant
// data. Copying makes a view that never owns the pixels, whatever the source
// does; moving hands the ownership over.
//
// A buffer without pixels has no size either: width and height 0 and an
// empty clipping rectangle, so every primitive draws nothing into it. A
// failed allocation leaves that state and reports kStatusNoMemory; it never
// hands out a buffer of another size.
//
// Threads: no lock. A window's back buffer is drawn under the window's
// view-hierarchy lock; an off-screen buffer belongs to the thread drawing it.
class PBufferWindow
{
public:
    PPoint origin;
    int width = 0;
    int height = 0;
    PRect clip{0, 0, 0, 0};
    int bytes_per_pixel = 0;
    std::uint32_t* pixels = nullptr;
    bool owns_pixels = false;

    PBufferWindow() = default;
    // A view on the source's pixels that does not own them.
    PBufferWindow(const PBufferWindow& source);
    PBufferWindow(PBufferWindow&& source) noexcept;
    // Views on outside pixels, never owning; a null pixel pointer gives the
    // empty view at the frame's corner.
    PBufferWindow(PRect frame, int bytesPerPixel, void* outsidePixels);
    PBufferWindow(PRect frame, PRect clipRect, int bytesPerPixel, void* outsidePixels);
    // Allocates zero-filled pixels for the frame; see SetTo(frame, bpp).
    PBufferWindow(PRect frame, int bytesPerPixel);
    ~PBufferWindow();

    // Frees owned pixels, then becomes a non-owning view on the source's;
    // a view on this buffer's own pixels leaves them owned here.
    PBufferWindow& operator=(const PBufferWindow& source);
    PBufferWindow& operator=(PBufferWindow&& source) noexcept;

    // Re-points the view: origin = the frame's left-top corner, width and
    // height its integer width and height (negative ones count as 0), the
    // clipping rectangle `clipRect` cut to the frame. Meant for views that
    // do not own their pixels; a buffer that owns other pixels frees them
    // first and becomes a view. Null pixels leave the empty view at the
    // frame's corner.
    void SetTo(PRect frame, PRect clipRect, int bytesPerPixel, void* outsidePixels);
    // Allocates width x height x bytesPerPixel zero-filled bytes for the frame
    // (clipping rectangle = frame) and takes ownership. Pixels owned before
    // are freed first. 0, or kStatusNoMemory when the memory cannot be had or
    // the size exceeds what a buffer may hold (2 GiB, the range of
    // BufferSize), or kStatusBadValue for bytesPerPixel <= 0; the buffer is
    // then empty. A frame of zero width or height is no failure.
    [[nodiscard]] int SetTo(PRect frame, int bytesPerPixel);
    // 0 when the buffer holds what it was made for; else the failure of the
    // allocation.
    int InitCheck() const { return fStatus; }

    PRect ClippingRectangle() const { return clip; }
    PRect FrameRectangle() const
    {
        return PRect(origin.x, origin.y, origin.x + float(width), origin.y + float(height));
    }
    int BufferWidth() const { return width; }
    int BufferHeight() const { return height; }
    int BufferSize() const;

    // Buffer coordinates (origin ignored): 0 / nothing outside 0 <= x <
    // width, 0 <= y < height; the clipping rectangle is not consulted.
    std::uint32_t GetPixel(int x, int y) const;
    void SetPixel(int x, int y, std::uint32_t color);
    // Drawing coordinates: 0 unless the frame contains p, else the pixel at
    // trunc(p - origin).
    std::uint32_t GetPixel(PPoint p) const;
    // The pixel containing (x, y) (floor of both), null unless the clipping
    // rectangle contains the point.
    std::uint32_t* PointerForPoint(float x, float y) const;
    // The same, tested against the frame rectangle.
    std::uint32_t* PointerForPointNoClipping(float x, float y) const;

    // Clips `r` to the clipping rectangle and the frame and widens it to the
    // whole pixels it covers even partly (low edges floor, high edges ceil).
    // Writes that touched rectangle to `touched`; (0, 0, -1, -1) when nothing
    // is covered, and then nothing else is written. The rounding follows the
    // buffer's pixel grid, so it never reaches past the buffer, whatever the
    // origin; buffers reaching beyond +-2^24 (where floats stop holding
    // every whole pixel) touch nothing. Otherwise also writes the
    // touched rectangle's top-left pixel to *first and, when skip is not null,
    // the pixels from the end of one touched row to the start of the next.
    void PointerAndStepFast(PRect r, PRect& touched, void** first, int* skip) const;
    PRect PointerAndStep(PRect r, void** first, int* skip) const;

    PString Dump(const char* label) const;

    // Writes pixel (x, y) to column height - 1 - y, row x of dst, skipping
    // what falls outside dst.
    void RotateClockwise(PBufferWindow* dst) const;
    // A new heap buffer owning a copy of the pixels; null when the copy
    // cannot be allocated.
    PBufferWindow* CloneWithImageData() const;

private:
    // Everything but the ownership flag.
    void CopyView(const PBufferWindow& source);
    void FreeOwnedPixels();
    void MakeEmptyAt(PPoint corner);

    int fStatus = 0;
};

// The same as b->CloneWithImageData(); null for a null b.
PBufferWindow* DuplicateBufferWindow(PBufferWindow* b);
// In place: every pixel's colour becomes 0x1E96FF, its alpha stays (a blue
// silhouette of the image). Returns b.
PBufferWindow* MakeSelected(PBufferWindow* b);
// In place: every pixel's alpha is halved. Returns b.
PBufferWindow* MakeDisabled(PBufferWindow* b);

// Views on embedded 32-bit images: an 18-byte header (width and height as
// little-endian 16-bit values at bytes 12 and 14) followed by width x height
// pixels stored top row first. Nothing is copied; the data is part of the
// program and lives as long as it.
PBufferWindow* MakeTGAToBufferWindow(const unsigned char* data);
void TGAToBufferWindow(const unsigned char* data, PBufferWindow* b);
// One view per image for the life of the process, kept in
// cached_bufferwindows. One thread at a time.
PBufferWindow* TGAToBufferWindow(const unsigned char* data);

extern TList<PBufferWindow*> cached_bufferwindows;
