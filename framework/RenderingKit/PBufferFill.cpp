#include "framework/RenderingKit/PBufferFill.h"

#include "framework/UtilityKit/PBufferKernels.h"

#include <cstddef>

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
        case kDrawModeMultiplyAlpha: {
            const std::uint32_t a = color >> 24;
            for (int x = 0; x < columns; x++)
                row[x] = (((row[x] >> 24) * a >> 8) << 24) | (row[x] & 0x00FFFFFFu);
            break;
        }
        default:
            return touched;
        }
    }
    return touched;
}
