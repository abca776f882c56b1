#pragma once

#include "framework/RenderingKit/PBufferWindow.h"

#include <cstdint>
#include <vector>

namespace test_support
{

// A pixel buffer surrounded by guard pixels: the view covers width x height
// pixels in the middle of a larger block whose rows are longer than the view
// (so the stride gap is guarded too) and which has spare rows above and
// below. A drawing call that writes outside its window changes a guard pixel.
class GuardedCanvas
{
public:
    static constexpr std::uint32_t kGuard = 0xDEADBEEFu;
    static constexpr int kMargin = 8;

    GuardedCanvas(int width, int height, std::uint32_t fill)
        : fWidth(width), fHeight(height), fStride(width + 2 * kMargin),
          fPixels(std::size_t(fStride) * std::size_t(height + 2 * kMargin), kGuard)
    {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                At(x, y) = fill;
    }

    PBufferWindow View() { return PBufferWindow(&At(0, 0), fWidth, fHeight, fStride); }

    std::uint32_t& At(int x, int y)
    {
        return fPixels[std::size_t(y + kMargin) * std::size_t(fStride) + std::size_t(x + kMargin)];
    }

    // True when no pixel outside the view changed.
    bool GuardsIntact() const
    {
        for (int y = -kMargin; y < fHeight + kMargin; y++) {
            for (int x = -kMargin; x < fStride - kMargin; x++) {
                const bool inside = x >= 0 && x < fWidth && y >= 0 && y < fHeight;
                const std::size_t index =
                    std::size_t(y + kMargin) * std::size_t(fStride) + std::size_t(x + kMargin);
                if (!inside && fPixels[index] != kGuard)
                    return false;
            }
        }
        return true;
    }

    // Pixels of the view that differ from `fill`.
    int CountChanged(std::uint32_t fill)
    {
        int changed = 0;
        for (int y = 0; y < fHeight; y++)
            for (int x = 0; x < fWidth; x++)
                changed += At(x, y) != fill ? 1 : 0;
        return changed;
    }

private:
    int fWidth;
    int fHeight;
    int fStride;
    std::vector<std::uint32_t> fPixels;
};

} // namespace test_support
