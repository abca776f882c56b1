#include "framework/UtilityKit/PBufferWindow.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PString.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

TList<PBufferWindow*> cached_bufferwindows;

namespace
{

// Integer edge of a float coordinate, clamped into the int range (NaN gives
// 0), so hostile rectangles cannot make the conversion undefined.
int ClampToInt(double value)
{
    if (!(value == value))
        return 0;
    if (value <= double(INT_MIN))
        return INT_MIN;
    if (value >= double(INT_MAX))
        return INT_MAX;
    return int(value);
}

// Whole numbers up to here are exact in a float.
constexpr double kExactFloatRange = 16777216.0;

} // namespace

PBufferWindow::PBufferWindow(const PBufferWindow& source)
    : origin(source.origin), width(source.width), height(source.height), clip(source.clip),
      bytes_per_pixel(source.bytes_per_pixel), pixels(source.pixels), owns_pixels(false),
      fStatus(source.fStatus)
{
}

PBufferWindow::PBufferWindow(PBufferWindow&& source) noexcept
    : origin(source.origin), width(source.width), height(source.height), clip(source.clip),
      bytes_per_pixel(source.bytes_per_pixel), pixels(source.pixels),
      owns_pixels(source.owns_pixels), fStatus(source.fStatus)
{
    source.owns_pixels = false;
}

PBufferWindow::PBufferWindow(PRect frame, int bytesPerPixel, void* outsidePixels)
{
    SetTo(frame, frame, bytesPerPixel, outsidePixels);
}

PBufferWindow::PBufferWindow(PRect frame, PRect clipRect, int bytesPerPixel, void* outsidePixels)
{
    SetTo(frame, clipRect, bytesPerPixel, outsidePixels);
}

PBufferWindow::PBufferWindow(PRect frame, int bytesPerPixel)
{
    // The status stays readable through InitCheck.
    (void)SetTo(frame, bytesPerPixel);
}

PBufferWindow::~PBufferWindow()
{
    FreeOwnedPixels();
}

PBufferWindow& PBufferWindow::operator=(const PBufferWindow& source)
{
    if (this == &source)
        return *this;
    // A view on the pixels this buffer owns: they stay owned here, or the
    // buffer would be left pointing at freed memory.
    const bool keepOwnership = owns_pixels && source.pixels == pixels;
    if (!keepOwnership)
        FreeOwnedPixels();
    CopyView(source);
    owns_pixels = keepOwnership;
    return *this;
}

PBufferWindow& PBufferWindow::operator=(PBufferWindow&& source) noexcept
{
    if (this == &source)
        return *this;
    const bool keepOwnership = owns_pixels && source.pixels == pixels;
    if (!keepOwnership)
        FreeOwnedPixels();
    CopyView(source);
    owns_pixels = source.owns_pixels || keepOwnership;
    source.owns_pixels = false;
    return *this;
}

void PBufferWindow::CopyView(const PBufferWindow& source)
{
    origin = source.origin;
    width = source.width;
    height = source.height;
    clip = source.clip;
    bytes_per_pixel = source.bytes_per_pixel;
    pixels = source.pixels;
    fStatus = source.fStatus;
}

void PBufferWindow::FreeOwnedPixels()
{
    if (owns_pixels)
        std::free(pixels);
    owns_pixels = false;
    pixels = nullptr;
}

void PBufferWindow::MakeEmptyAt(PPoint corner)
{
    origin = corner;
    width = 0;
    height = 0;
    clip = PRect(corner.x, corner.y, corner.x, corner.y);
    pixels = nullptr;
}

void PBufferWindow::SetTo(PRect frame, PRect clipRect, int bytesPerPixel, void* outsidePixels)
{
    // Re-pointing a buffer that owns its pixels elsewhere frees them here:
    // kept, they would leak and the destructor would free the outside ones.
    if (owns_pixels && outsidePixels != pixels)
        FreeOwnedPixels();
    fStatus = kStatusOk;
    bytes_per_pixel = bytesPerPixel;
    if (outsidePixels == nullptr) {
        MakeEmptyAt(frame.LeftTop());
        return;
    }
    origin = frame.LeftTop();
    width = std::max(0, frame.IntegerWidth());
    height = std::max(0, frame.IntegerHeight());
    pixels = static_cast<std::uint32_t*>(outsidePixels);
    // Kept within the frame: single-pixel lookups trust the clipping
    // rectangle alone.
    const PRect frameRect = FrameRectangle();
    clip = PRect(std::max(clipRect.left, frameRect.left), std::max(clipRect.top, frameRect.top),
                 std::min(clipRect.right, frameRect.right),
                 std::min(clipRect.bottom, frameRect.bottom));
    if (!clip.IsValid())
        clip = PRect(origin.x, origin.y, origin.x, origin.y);
}

int PBufferWindow::SetTo(PRect frame, int bytesPerPixel)
{
    FreeOwnedPixels();
    bytes_per_pixel = bytesPerPixel;
    const long long w = std::max(0, frame.IntegerWidth());
    const long long h = std::max(0, frame.IntegerHeight());
    if (w == 0 || h == 0) {
        // Zero width or height: that size, no pixels to point at.
        MakeEmptyAt(frame.LeftTop());
        width = int(w);
        height = int(h);
        clip = PRect(origin.x, origin.y, origin.x + float(w), origin.y + float(h));
        fStatus = kStatusOk;
        return fStatus;
    }
    // Without bytes per pixel there is nothing to allocate, and a size
    // without pixels would be a lie.
    if (bytesPerPixel <= 0) {
        MakeEmptyAt(frame.LeftTop());
        fStatus = kStatusBadValue;
        return fStatus;
    }
    // BufferSize reports the size as an int; larger buffers are refused
    // rather than described wrongly. Each factor is checked before the next
    // multiplication, so the product cannot overflow.
    if (w > INT_MAX / h || w * h > INT_MAX / bytesPerPixel) {
        MakeEmptyAt(frame.LeftTop());
        fStatus = kStatusNoMemory;
        return fStatus;
    }
    const long long bytes = w * h * bytesPerPixel;
    void* block = std::calloc(std::size_t(bytes), 1);
    if (block == nullptr) {
        MakeEmptyAt(frame.LeftTop());
        fStatus = kStatusNoMemory;
        return fStatus;
    }
    SetTo(frame, frame, bytesPerPixel, block);
    owns_pixels = true;
    return kStatusOk;
}

int PBufferWindow::BufferSize() const
{
    const long long size = (long long)width * bytes_per_pixel * height;
    return size > INT_MAX || size < 0 ? 0 : int(size);
}

std::uint32_t PBufferWindow::GetPixel(int x, int y) const
{
    if (pixels == nullptr || x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    return pixels[std::ptrdiff_t(y) * width + x];
}

void PBufferWindow::SetPixel(int x, int y, std::uint32_t color)
{
    if (pixels == nullptr || x < 0 || y < 0 || x >= width || y >= height)
        return;
    pixels[std::ptrdiff_t(y) * width + x] = color;
}

std::uint32_t PBufferWindow::GetPixel(PPoint p) const
{
    if (!FrameRectangle().Contains(p))
        return 0;
    return GetPixel(ClampToInt(double(p.x) - origin.x), ClampToInt(double(p.y) - origin.y));
}

std::uint32_t* PBufferWindow::PointerForPoint(float x, float y) const
{
    if (!(clip.left <= x && x < clip.right && clip.top <= y && y < clip.bottom))
        return nullptr;
    return PointerForPointNoClipping(x, y);
}

std::uint32_t* PBufferWindow::PointerForPointNoClipping(float x, float y) const
{
    if (pixels == nullptr || !FrameRectangle().Contains(PPoint(x, y)))
        return nullptr;
    const int column = ClampToInt(std::floor(double(x)) - std::floor(double(origin.x)));
    const int row = ClampToInt(std::floor(double(y)) - std::floor(double(origin.y)));
    if (column < 0 || row < 0 || column >= width || row >= height)
        return nullptr;
    return pixels + std::ptrdiff_t(row) * width + column;
}

void PBufferWindow::PointerAndStepFast(PRect r, PRect& touched, void** first, int* skip) const
{
    const PRect nothing;
    touched = nothing;
    // Also false for NaN edges.
    if (!(r.left < r.right && r.top < r.bottom) ||
        !(clip.left < clip.right && clip.top < clip.bottom))
        return;
    // The touched rectangle is handed out in floats, which hold every whole
    // pixel only up to 2^24; beyond that its edges could round outward past
    // the buffer. Also false for a NaN origin.
    if (pixels == nullptr || !(std::fabs(double(origin.x)) + width <= kExactFloatRange &&
                               std::fabs(double(origin.y)) + height <= kExactFloatRange))
        return;
    const double originX = origin.x;
    const double originY = origin.y;
    const double loX = std::max({double(r.left), double(clip.left), originX});
    const double loY = std::max({double(r.top), double(clip.top), originY});
    const double hiX = std::min({double(r.right), double(clip.right), originX + width});
    const double hiY = std::min({double(r.bottom), double(clip.bottom), originY + height});
    if (!(hiX > loX && hiY > loY))
        return;
    // Rounded to the buffer's own pixel grid and kept within its columns and
    // rows: with the whole-pixel origin of every buffer drawn into this is
    // floor and ceil of the drawing coordinates, and a fractional origin
    // cannot make the rounding reach a column or row past the buffer.
    const double column = std::max(0.0, std::floor(loX - originX));
    const double row = std::max(0.0, std::floor(loY - originY));
    const double columnEnd = std::min(double(width), std::ceil(hiX - originX));
    const double rowEnd = std::min(double(height), std::ceil(hiY - originY));
    touched = PRect(float(originX + column), float(originY + row), float(originX + columnEnd),
                    float(originY + rowEnd));
    if (first != nullptr)
        *first = reinterpret_cast<unsigned char*>(pixels) +
                 (long long)bytes_per_pixel * ((long long)row * width + (long long)column);
    if (skip != nullptr)
        *skip = width - int(columnEnd - column);
}

PRect PBufferWindow::PointerAndStep(PRect r, void** first, int* skip) const
{
    PRect touched;
    PointerAndStepFast(r, touched, first, skip);
    return touched;
}

PString PBufferWindow::Dump(const char*) const
{
    return PString();
}

void PBufferWindow::RotateClockwise(PBufferWindow* dst) const
{
    if (dst == nullptr || dst->pixels == nullptr || pixels == nullptr)
        return;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            dst->SetPixel(height - 1 - y, x, pixels[std::ptrdiff_t(y) * width + x]);
}

PBufferWindow* PBufferWindow::CloneWithImageData() const
{
    auto* copy = new PBufferWindow();
    copy->origin = origin;
    copy->width = width;
    copy->height = height;
    copy->clip = clip;
    copy->bytes_per_pixel = bytes_per_pixel;
    const int size = BufferSize();
    if (pixels == nullptr || size <= 0) {
        // Nothing to copy: an empty buffer of the same place.
        copy->MakeEmptyAt(origin);
        return copy;
    }
    void* block = std::malloc(std::size_t(size));
    if (block == nullptr) {
        delete copy;
        return nullptr;
    }
    std::memcpy(block, pixels, std::size_t(size));
    copy->pixels = static_cast<std::uint32_t*>(block);
    copy->owns_pixels = true;
    return copy;
}

PBufferWindow* DuplicateBufferWindow(PBufferWindow* b)
{
    return b != nullptr ? b->CloneWithImageData() : nullptr;
}

PBufferWindow* MakeSelected(PBufferWindow* b)
{
    if (b == nullptr || b->pixels == nullptr)
        return b;
    const int count = b->BufferSize() / 4;
    for (int i = 0; i < count; i++)
        b->pixels[i] = (b->pixels[i] & 0xFF000000u) | 0x001E96FFu;
    return b;
}

PBufferWindow* MakeDisabled(PBufferWindow* b)
{
    if (b == nullptr || b->pixels == nullptr)
        return b;
    const int count = b->BufferSize() / 4;
    for (int i = 0; i < count; i++)
        b->pixels[i] = ((b->pixels[i] >> 1) & 0x7F000000u) | (b->pixels[i] & 0x00FFFFFFu);
    return b;
}

namespace
{

int ReadLittle16(const unsigned char* bytes)
{
    return int(bytes[0]) | (int(bytes[1]) << 8);
}

} // namespace

void TGAToBufferWindow(const unsigned char* data, PBufferWindow* b)
{
    if (b == nullptr)
        return;
    if (data == nullptr) {
        b->SetTo(PRect(b->origin.x, b->origin.y, b->origin.x, b->origin.y), b->clip, 4, nullptr);
        return;
    }
    const int w = ReadLittle16(data + 12);
    const int h = ReadLittle16(data + 14);
    // The pixels are used in place, so the header's stored words stay as the
    // program holds them.
    void* first = const_cast<unsigned char*>(data + 18);
    const PPoint keep = b->origin;
    b->SetTo(PRect(0, 0, float(w), float(h)), PRect(0, 0, float(w), float(h)), 4, first);
    // The view keeps its place; its clipping rectangle is the image's size.
    b->origin = keep;
    b->clip = PRect(0, 0, float(w), float(h));
}

PBufferWindow* MakeTGAToBufferWindow(const unsigned char* data)
{
    auto* view = new PBufferWindow();
    TGAToBufferWindow(data, view);
    return view;
}

PBufferWindow* TGAToBufferWindow(const unsigned char* data)
{
    if (data == nullptr)
        return nullptr;
    const unsigned char* first = data + 18;
    for (PBufferWindow* view : cached_bufferwindows)
        if (view != nullptr && reinterpret_cast<const unsigned char*>(view->pixels) == first)
            return view;
    PBufferWindow* view = MakeTGAToBufferWindow(data);
    cached_bufferwindows.AddItem(view);
    return view;
}
