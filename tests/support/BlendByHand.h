#pragma once

#include <cmath>
#include <cstdint>

namespace test_support
{

// The blend of the fill kernels, written out independently of them: colour
// channels d + floor((c - d) x A / 256), alpha d + floor((255 - d) x A / 256).
inline std::uint32_t BlendByHand(std::uint32_t pixel, std::uint32_t colour)
{
    const int a = int(colour >> 24);
    std::uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((pixel >> shift) & 0xFFu);
        const int c = int((colour >> shift) & 0xFFu);
        result |= std::uint32_t(d + int(std::floor(double(c - d) * a / 256.0))) << shift;
    }
    const int d = int(pixel >> 24);
    return result | std::uint32_t(d + int(std::floor(double(255 - d) * a / 256.0))) << 24;
}

// Whether two colours differ by at most one in every channel: blending an
// opaque colour may round its channels by one.
inline bool NearColour(std::uint32_t a, std::uint32_t b)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int ca = int((a >> shift) & 0xFF), cb = int((b >> shift) & 0xFF);
        if (ca - cb > 1 || cb - ca > 1)
            return false;
    }
    return true;
}

} // namespace test_support
