#include "framework/RenderingKit/PBufferFill.h"

#include "framework/UtilityKit/PBufferKernels.h"

#include <cmath>
#include <cstddef>

namespace
{

// One pixel in mode 0 or 1; other modes leave it.
void PlotPixel(std::uint32_t* pixel, int mode, std::uint32_t color)
{
    if (mode == kDrawModeOpaque)
        *pixel = color;
    else if (mode == kDrawModeBlend)
        simd_fill_scanline_alpha(pixel, 1, color);
}

// The hatch phase reduced to one period of the densest pattern (16). The
// stripes depend on the phase only modulo 16, so this keeps them while a
// rectangle reaching far outside the buffer cannot overflow the conversion.
int HatchPhase(float distance)
{
    if (!std::isfinite(distance))
        return 0;
    return int(std::fmod(std::trunc(double(distance)), 16.0));
}

} // namespace

void p_fill_scanline_multiply_alpha_only(std::uint32_t* pixels, std::uint32_t color, int n)
{
    if (pixels == nullptr)
        return;
    const std::uint32_t a = color >> 24;
    for (int i = 0; i < n; i++)
        pixels[i] = ((pixels[i] >> 24) * a >> 8) << 24 | (pixels[i] & 0x00FFFFFFu);
}

PRect p_bufferfill_rectangle(PBufferWindow* buffer, PRect r, int mode, std::uint32_t color)
{
    if (buffer == nullptr)
        return PRect();
    PRect touched;
    void* first = nullptr;
    buffer->PointerAndStepFast(r, touched, &first, nullptr);
    if (!touched.IsValid())
        return touched;
    const int columns = touched.IntegerWidth();
    const int rows = touched.IntegerHeight();
    auto* row = static_cast<std::uint32_t*>(first);
    // Rows are the buffer's whole width apart.
    const std::ptrdiff_t step = buffer->width;
    for (int y = 0; y < rows; y++, row += step) {
        switch (mode) {
        case kDrawModeOpaque:
            simd_fill_scanline_opaque(row, columns, color);
            break;
        case kDrawModeBlend:
            simd_fill_scanline_alpha(row, columns, color);
            break;
        case kDrawModeAlphaOnly:
            simd_fill_scanline_alpha_only(row, columns, color);
            break;
        case kDrawModeMultiplyAlpha:
            p_fill_scanline_multiply_alpha_only(row, color, columns);
            break;
        default:
            return touched;
        }
    }
    return touched;
}

void p_bufferfill_border(PBufferWindow* buffer, PRect r, int mode, std::uint32_t color)
{
    // In this order no pixel is covered twice once r is two pixels wide and
    // high.
    p_bufferfill_rectangle(buffer, PRect(r.left, r.top, r.right, r.top + 1), mode, color);
    p_bufferfill_rectangle(buffer, PRect(r.left, r.top + 1, r.left + 1, r.bottom - 1), mode, color);
    p_bufferfill_rectangle(buffer, PRect(r.right - 1, r.top + 1, r.right, r.bottom - 1), mode,
                           color);
    p_bufferfill_rectangle(buffer, PRect(r.left, r.bottom - 1, r.right, r.bottom), mode, color);
}

void p_bufferfill_hatch(PBufferWindow* buffer, PRect r, int mode, std::uint32_t color, bool dense)
{
    if (buffer == nullptr || (mode != kDrawModeOpaque && mode != kDrawModeBlend))
        return;
    void* first = nullptr;
    const PRect touched = buffer->PointerAndStep(r, &first, nullptr);
    if (!touched.IsValid())
        return;
    const int phase = HatchPhase((touched.left - r.left) + (touched.top - r.top));
    const int mask = dense ? 15 : 7;
    const int threshold = dense ? 2 : 0;
    const int columns = touched.IntegerWidth();
    const int rows = touched.IntegerHeight();
    auto* row = static_cast<std::uint32_t*>(first);
    for (int j = 0; j < rows; j++, row += buffer->width) {
        // Two's-complement AND keeps the stripes continuous through a
        // negative phase; reducing each term first keeps the sums small.
        const int rowPhase = ((phase & mask) + (j & mask)) & mask;
        for (int i = 0; i < columns; i++)
            if (((rowPhase + (i & mask)) & mask) <= threshold)
                PlotPixel(row + i, mode, color);
    }
}

void p_plot(PBufferWindow* buffer, float x, float y, int mode, std::uint32_t color)
{
    if (buffer == nullptr)
        return;
    std::uint32_t* pixel = buffer->PointerForPoint(x, y);
    if (pixel != nullptr)
        PlotPixel(pixel, mode, color);
}

namespace
{

// Spreads the colour's red, green and blue over the pixels containing
// `near` and `far` by the fraction of `coordinate` past its floor:
// a = trunc(fraction x 255) (0 to 254, float arithmetic as the coordinates
// are) is the far pixel's alpha, 255 - a the near one's.
void PlotSpread(PBufferWindow* buffer, PPoint near, PPoint far, float coordinate, float whole,
                int mode, std::uint32_t color)
{
    const auto a = std::uint32_t((coordinate - whole) * 255.0f);
    const std::uint32_t rgb = color & 0x00FFFFFFu;
    p_plot(buffer, near.x, near.y, mode, rgb | (255u - a) << 24);
    p_plot(buffer, far.x, far.y, mode, rgb | a << 24);
}

} // namespace

void p_plot_antialias_y(PBufferWindow* buffer, float x, float y, int mode, std::uint32_t color)
{
    // A non-finite point lies in no pixel; the weight is not formed from it.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    const float fy = std::floor(y);
    PlotSpread(buffer, PPoint(x, fy), PPoint(x, fy + 1), y, fy, mode, color);
}

void p_plot_antialias_x(PBufferWindow* buffer, float x, float y, int mode, std::uint32_t color)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    const float fx = std::floor(x);
    PlotSpread(buffer, PPoint(fx, y), PPoint(fx + 1, y), x, fx, mode, color);
}
