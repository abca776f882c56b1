#pragma once

// Shared by the files of the SDL window back end.

#include <algorithm>
#include <cstdint>

namespace ui_sdl_detail
{

// SDL's largest window side, in points (set on every window at creation).
constexpr float kMaxWindowPoints = 8192.0f;

// A window side in points: NaN, negative and huge values would make the
// conversions to int undefined.
inline float SafeSide(float value)
{
    if (!(value >= 1.0f))
        return 1.0f;
    return std::min(value, kMaxWindowPoints);
}

// Size limits travel packed in 16 bits each.
inline std::intptr_t PackLimits(float width, float height)
{
    auto clamp = [](float value) -> std::intptr_t {
        if (!(value > 0.0f))
            return 0;
        return std::intptr_t(std::min(value, 65535.0f));
    };
    return clamp(width) * 65536 + clamp(height);
}

} // namespace ui_sdl_detail
