/*
 * Copies, blends, greyscales and scales pixel images, in two layers. Functions that take buffer
 * windows first have PlaceSource reduce a rectangle to one region that both buffers hold, given as
 * two addresses and a size, and then walk that region row by row. The opacity-aware copy passes
 * its region on to ARGB_AlphaBlend_ARGB, which also accepts bare strided images and picks the
 * scanline kernel. Greyscale works in place and the scaler on raw pointers, so neither needs a
 * placement.
 */
#include "framework/RenderingKit/PImageCopy.h"

#include "framework/RenderingKit/PImageCopyPrivate.h"
#include "framework/UtilityKit/PBufferKernels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

using p_image_copy_private::RegionAddress;

namespace
{

// Shifts between source and destination beyond this many pixels are refused:
// up to 2^24 the float rectangles hold every whole pixel exactly, so the
// source part maps back onto the destination without rounding.
constexpr double kLargestCoordinate = 16777216.0;

// Where a source image lands in a destination (see the header).
struct Placement {
    PRect clipped; // r clipped by the destination, whole pixels
    PPoint shift;  // source clip's left-top - r's left-top
    // The addresses and the size are meaningful only after PlaceSource has returned true. They
    // then describe the same region twice: its top-left pixel in each buffer, with one common
    // number of columns and rows.
    unsigned char* destination = nullptr;
    const unsigned char* source = nullptr;
    int columns = 0;
    int rows = 0;
};

// False when nothing is to be drawn; `clipped` is then the empty rectangle
// unless only the source part was empty.
bool PlaceSource(const PBufferWindow& destination, const PBufferWindow& source, PRect r,
                 int sourceBytesPerPixel, Placement& place)
{
    // The null arguments ask for the clipped rectangle alone; addresses are taken later, once the
    // region is final. `clipped` and `shift` are filled before any test of the source, because
    // p_copy_image_fast_global_alpha builds its result from them even when this function returns
    // false.
    destination.PointerAndStepFast(r, place.clipped, nullptr, nullptr);
    if (!place.clipped.IsValidAndNotEmpty())
        return false;
    place.shift = PPoint(source.clip.left - r.left, source.clip.top - r.top);
    const PRect area = place.clipped;
    // Destination pixel column x (covering x .. x + 1) shows the source pixel
    // containing x + dx: a whole-pixel shift of floor(dx).
    const double dx = std::floor(double(source.clip.left) - double(r.left));
    const double dy = std::floor(double(source.clip.top) - double(r.top));
    // The clipped destination area expressed in source coordinates, kept in doubles until its size
    // has been checked.
    const double moved[4] = {area.left + dx, area.top + dy, area.right + dx, area.bottom + dy};
    // Written as a negated comparison so that NaN, which fails every ordered comparison, is
    // refused along with infinities and large values. The narrowing to float below therefore gets
    // only values it can hold.
    for (double edge : moved)
        if (!(std::fabs(edge) <= kLargestCoordinate))
            return false;
    PRect visible;
    source.PointerAndStepFast(
        PRect(float(moved[0]), float(moved[1]), float(moved[2]), float(moved[3])), visible, nullptr,
        nullptr);
    if (!visible.IsValidAndNotEmpty())
        return false;
    // Moves the readable source part back into destination coordinates and intersects it with the
    // area. Example: r.left 10 and source clip left 3 give dx = -7; an area of 10 .. 30 asks for
    // source columns 3 .. 23, and if the source ends at 20, right becomes min(30, 20 + 7) = 27,
    // leaving 17 columns.
    const double left = std::max(double(area.left), double(visible.left) - dx);
    const double top = std::max(double(area.top), double(visible.top) - dy);
    const double right = std::min(double(area.right), double(visible.right) - dx);
    const double bottom = std::min(double(area.bottom), double(visible.bottom) - dy);
    if (!(right > left && bottom > top))
        return false;
    const long long columns = (long long)(right - left);
    const long long rows = (long long)(bottom - top);
    place.destination = RegionAddress(destination, left, top, columns, rows, 4);
    place.source = RegionAddress(source, left + dx, top + dy, columns, rows, sourceBytesPerPixel);
    if (place.destination == nullptr || place.source == nullptr)
        return false;
    // The narrowing to int loses nothing: both edges lie within 2^24 of zero in source
    // coordinates, so neither extent can exceed 2^25.
    place.columns = int(columns);
    place.rows = int(rows);
    return true;
}

// Byte strides of raw images: whole pixels, at least one row long.
bool StrideFits(int stride, int width)
{
    // The product is formed in 64 bits because width x 4 can exceed an int. Callers have already
    // refused widths of 0 or less, so a negative stride fails here too.
    return stride % 4 == 0 && (long long)stride >= (long long)width * 4;
}

// Exact only for strides that StrideFits has accepted. The wider result also keeps the callers' y
// x step products out of int arithmetic.
std::ptrdiff_t PixelStep(int strideBytes)
{
    return std::ptrdiff_t(strideBytes / 4);
}

// Runs `perPixel(sourcePixel, destinationPixel)` over the placed region.
template <class PerPixel>
void ForEachPlacedPixel(PBufferWindow& destination, PBufferWindow& source, PRect r,
                        PerPixel perPixel)
{
    Placement place;
    if (!PlaceSource(destination, source, r, 4, place))
        return;
    auto* to = reinterpret_cast<std::uint32_t*>(place.destination);
    auto* from = reinterpret_cast<const std::uint32_t*>(place.source);
    for (int y = 0; y < place.rows; y++) {
        // Rows are stepped by each buffer's full width in pixels, not by the region's columns, so
        // pixels beside the region are skipped.
        std::uint32_t* destinationRow = to + std::ptrdiff_t(y) * destination.width;
        const std::uint32_t* sourceRow = from + std::ptrdiff_t(y) * source.width;
        for (int x = 0; x < place.columns; x++)
            destinationRow[x] = perPixel(sourceRow[x], destinationRow[x]);
    }
}

} // namespace

PRect p_copy_image_fast(PBufferWindow& destination, PBufferWindow& source, PRect r, int mode)
{
    return p_copy_image_fast_global_alpha(destination, source, r, mode, 255);
}

PRect p_copy_image_fast_global_alpha(PBufferWindow& destination, PBufferWindow& source, PRect r,
                                     int mode, int alpha)
{
    Placement place;
    const bool drawable = PlaceSource(destination, source, r, 4, place);
    // Tests `clipped` rather than `drawable`: when only the source part is empty, nothing is drawn
    // but the moved rectangle is still returned. The same holds for an alpha of 0, so a valid
    // result does not mean that pixels changed.
    if (!place.clipped.IsValidAndNotEmpty())
        return PRect();
    if (drawable)
        ARGB_AlphaBlend_ARGB(mode == kCopyModeBlend, alpha,
                             reinterpret_cast<const std::uint32_t*>(place.source), source.width * 4,
                             place.columns, place.rows,
                             reinterpret_cast<std::uint32_t*>(place.destination),
                             destination.width * 4, place.columns, place.rows);
    return PRect(place.clipped).OffsetBy(place.shift);
}

void p_copy_pixelmap(PBufferWindow& destination, PBufferWindow& coverage, PRect r,
                     std::uint32_t color, int)
{
    Placement place;
    if (!PlaceSource(destination, coverage, r, 1, place))
        return;
    auto* to = reinterpret_cast<std::uint32_t*>(place.destination);
    // The coverage row steps by width alone because its pixels are single bytes, while the
    // destination pointer counts 32-bit pixels.
    for (int y = 0; y < place.rows; y++)
        simd_alpha_blend_pixelmap_scanline_alpha(place.source + std::ptrdiff_t(y) * coverage.width,
                                                 to + std::ptrdiff_t(y) * destination.width,
                                                 place.columns, color);
}

void p_copy_without_alpha(PBufferWindow& destination, PBufferWindow& source, PRect r)
{
    // Example: s = 0x80112233 over d = 0xFF445566 gives 0xFF112233.
    ForEachPlacedPixel(destination, source, r, [](std::uint32_t s, std::uint32_t d) {
        return (d & 0xFF000000u) | (s & 0x00FFFFFFu);
    });
}

void p_copy_alpha_only(PBufferWindow& destination, PBufferWindow& source, PRect r)
{
    // With the same two pixels as above, 0x80112233 over 0xFF445566, the result is 0x80445566.
    ForEachPlacedPixel(destination, source, r, [](std::uint32_t s, std::uint32_t d) {
        return (s & 0xFF000000u) | (d & 0x00FFFFFFu);
    });
}

void p_copy_buffer_to_buffer(const void* source, int sourceStep, void* destination,
                             int destinationStep, int count, int size)
{
    if (source == nullptr || destination == nullptr || count <= 0 || size <= 0)
        return;
    // Byte pointers, since the steps are in bytes and need not be multiples of the element size. A
    // source step of 0 repeats one element throughout the destination.
    auto* from = static_cast<const unsigned char*>(source);
    auto* to = static_cast<unsigned char*>(destination);
    // memcpy of a constant size compiles to one move and needs no alignment.
    for (int i = 0; i < count; i++, from += sourceStep, to += destinationStep) {
        switch (size) {
        case 1:
            *to = *from;
            break;
        case 2:
            std::memcpy(to, from, 2);
            break;
        case 4:
            std::memcpy(to, from, 4);
            break;
        default:
            std::memcpy(to, from, std::size_t(size));
            break;
        }
    }
}

void ARGB_AlphaBlend_ARGB(bool blend, int alpha, const std::uint32_t* source, int sourceStride,
                          int sourceWidth, int sourceHeight, std::uint32_t* destination,
                          int destinationStride, int destinationWidth, int destinationHeight)
{
    if (alpha <= 0 || source == nullptr || destination == nullptr || sourceWidth <= 0 ||
        sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0)
        return;
    if (!StrideFits(sourceStride, sourceWidth) || !StrideFits(destinationStride, destinationWidth))
        return;
    // An opacity above full is full; taken by its low byte it would blend
    // at some arbitrary weight instead.
    alpha = std::min(alpha, 255);
    const int rows = std::min(sourceHeight, destinationHeight);
    const int columns = std::min(sourceWidth, destinationWidth);
    // With no gap between rows on either side, the rows form one continuous run. Two 100 x 50
    // images with strides of 400 become a single call over 5000 pixels. Differing heights do not
    // matter, as only the common rows are counted.
    const bool packed = sourceStride == destinationStride && sourceWidth == destinationWidth &&
                        (long long)sourceWidth * 4 == sourceStride;
    const long long packedPixels = (long long)sourceWidth * rows;
    // The kernels take an int count, so a larger packed image falls through to the row loop.
    if (packed && packedPixels <= INT_MAX) {
        const int n = int(packedPixels);
        if (alpha < 255)
            simd_alpha_blend_scanline_alpha_global_alpha(source, destination, n, alpha);
        else if (blend)
            simd_alpha_blend_scanline_alpha(source, destination, n);
        else
            std::memmove(destination, source, std::size_t(sourceStride) * std::size_t(rows));
        return;
    }
    const std::ptrdiff_t sourceStep = PixelStep(sourceStride);
    const std::ptrdiff_t destinationStep = PixelStep(destinationStride);
    for (int y = 0; y < rows; y++) {
        const std::uint32_t* from = source + y * sourceStep;
        std::uint32_t* to = destination + y * destinationStep;
        if (alpha < 255)
            simd_alpha_blend_scanline_alpha_global_alpha(from, to, columns, alpha);
        else if (blend)
            simd_alpha_blend_scanline_alpha(from, to, columns);
        else
            simd_copy_scanline(from, to, columns);
    }
}

void p_greyscale_scanline(std::uint32_t* pixels, int, int n)
{
    if (pixels == nullptr)
        return;
    for (int i = 0; i < n; i++) {
        const std::uint32_t p = pixels[i];
        // The weights add up to 256, so white stays 255 and g never exceeds a byte, which lets the
        // multiplication repeat it in three channels without carries. Pure red gives 76 x 255 >> 8
        // = 75, or 0xFF4B4B4B.
        const std::uint32_t g =
            (76u * ((p >> 16) & 0xFFu) + 152u * ((p >> 8) & 0xFFu) + 28u * (p & 0xFFu)) >> 8;
        pixels[i] = 0xFF000000u | g * 0x010101u;
    }
}

PRect p_greyscale(PBufferWindow* buffer, PRect r)
{
    if (buffer == nullptr)
        return PRect();
    const PRect area = r & buffer->clip;
    if (!area.IsValidAndNotEmpty())
        return area;
    const int columns = area.IntegerWidth();
    const int rows = area.IntegerHeight();
    auto* row = reinterpret_cast<std::uint32_t*>(
        RegionAddress(*buffer, area.left, area.top, columns, rows, 4));
    // Without an address no pixel changes, yet the clipped rectangle is still returned.
    if (row == nullptr)
        return area;
    for (int y = 0; y < rows; y++)
        p_greyscale_scanline(row + std::ptrdiff_t(y) * buffer->width, 0, columns);
    return area;
}

// No source width is checked here: the caller must choose count and step so that ((count - 1) x
// step) >> 16 stays inside the row, as ARGB_ScaleNN does.
void ARGBScaleNNScanlineRenderer(const std::uint32_t* source, int, std::uint32_t* destination,
                                 int count, std::int64_t step)
{
    if (source == nullptr || destination == nullptr || step < 0)
        return;
    // Unsigned, so a hostile step wraps instead of overflowing.
    std::uint64_t position = 0;
    for (int i = 0; i < count; i++, position += std::uint64_t(step))
        destination[i] = source[position >> 16];
}

void ARGB_ScaleNN(const std::uint32_t* source, int sourceStride, int sourceWidth, int sourceHeight,
                  std::uint32_t* destination, int destinationStride, int destinationWidth,
                  int destinationHeight)
{
    if (source == nullptr || destination == nullptr || sourceWidth <= 0 || sourceHeight <= 0 ||
        destinationWidth <= 0 || destinationHeight <= 0)
        return;
    if (!StrideFits(sourceStride, sourceWidth) || !StrideFits(destinationStride, destinationWidth))
        return;
    // 16.16 steps of sizes up to 2^31 need 48 bits. x * xstep >> 16 stays
    // below the source width for every x below the destination width, and
    // likewise for the rows.
    const std::int64_t xstep = (std::int64_t(sourceWidth) << 16) / destinationWidth;
    const std::int64_t ystep = (std::int64_t(sourceHeight) << 16) / destinationHeight;
    const std::ptrdiff_t sourceStep = PixelStep(sourceStride);
    const std::ptrdiff_t destinationStep = PixelStep(destinationStride);
    std::ptrdiff_t row = 0;
    std::int64_t fraction = 0;
    for (int y = 0; y < destinationHeight; y++) {
        ARGBScaleNNScanlineRenderer(source + row * sourceStep, 0, destination + y * destinationStep,
                                    destinationWidth, xstep);
        // Carries whole rows into `row` and keeps the remainder, which equals (y x ystep) >> 16 at
        // each row. Scaling 10 rows to 4 has a step of 2.5 rows and reads rows 0, 2, 5 and 7.
        fraction += ystep;
        row += std::ptrdiff_t(fraction >> 16);
        fraction &= 0xFFFF;
    }
}
