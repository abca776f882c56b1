#pragma once

#include "framework/UtilityKit/PBufferWindow.h"

#include <cstdint>
#include <vector>

namespace test_support
{

// A pixel buffer with guard pixels before and after it: a drawing call that
// writes outside the buffer changes a guard pixel. The view covers the whole
// width x height at origin (0, 0); View(clip) narrows the clipping rectangle
// so writes outside it can be caught as well.
class GuardedCanvas
{
public:
    static constexpr std::uint32_t kGuard = 0xDEADBEEFu;
    static constexpr int kMargin = 64;

    GuardedCanvas(int width, int height, std::uint32_t fill)
        : fWidth(width), fHeight(height),
          fPixels(std::size_t(width) * std::size_t(height) + 2 * kMargin, kGuard)
    {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                At(x, y) = fill;
    }

    PBufferWindow View()
    {
        return PBufferWindow(PRect(0, 0, float(fWidth), float(fHeight)), 4, &At(0, 0));
    }
    PBufferWindow View(PRect clip)
    {
        return PBufferWindow(PRect(0, 0, float(fWidth), float(fHeight)), clip, 4, &At(0, 0));
    }

    std::uint32_t& At(int x, int y)
    {
        return fPixels[std::size_t(kMargin) + std::size_t(y) * std::size_t(fWidth) + std::size_t(x)];
    }

    // True when no pixel before or after the buffer changed.
    bool GuardsIntact() const
    {
        const std::size_t end = fPixels.size();
        for (std::size_t i = 0; i < std::size_t(kMargin); i++)
            if (fPixels[i] != kGuard || fPixels[end - 1 - i] != kGuard)
                return false;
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
    std::vector<std::uint32_t> fPixels;
};

} // namespace test_support
