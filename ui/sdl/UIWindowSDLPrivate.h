#pragma once

// Shared by the files of the SDL window back end.

#include <algorithm>
#include <cstdint>

struct SDL_Window;
class UIWindowBase;

namespace ui_sdl_detail
{

// SDL's X connection (an Xlib Display*) of a window, null when SDL is not on
// X11.
void* SDLX11Display(SDL_Window* window);

// Main thread, before SDL_GetWindowSurface: SDL is to back window surfaces
// with plain memory (shared with the X server where it can), never with an
// accelerated renderer's texture.
void PreferPlainWindowSurface();

// The number of the main-thread pass under way; work needed once per pass
// (not per event) compares it.
unsigned long CurrentMainThreadPass();

// Whether the caller runs on the thread that handles SDL's events (which
// alone may use SDL's video calls and its X connection). Before the first
// pass: the thread of `window` (may be null) or of the application.
bool OnSDLThread(UIWindowBase* window);

// SDL window data of a window inside a host's X11 window: our child window's
// id, which SDL does not destroy with the SDL window.
constexpr const char* kEmbeddedChildKey = "VaxoEmbeddedChild";

// The mouse id (SDL's `which`) of the presses that PostMouseDownMessage
// pushes: they carry window pixels, not SDL's points, and are no copy of a
// child view's press.
constexpr std::uint32_t kSyntheticPressMouseID = 0x53594E54; // 'SYNT'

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

// Size limits travel packed in 16 bits each, width in the high half. 0
// stands for "no limit": a side below 1 point (the toolkit's -1, NaN)
// packs as 0, and larger values are capped at 65535.
inline std::intptr_t PackLimits(float width, float height)
{
    auto clamp = [](float value) -> std::intptr_t {
        if (!(value >= 1.0f))
            return 0;
        return std::intptr_t(std::min(value, 65535.0f));
    };
    return clamp(width) * 65536 + clamp(height);
}

// The two sides of a packed pair; 0 is no limit.
inline void UnpackLimits(std::intptr_t packed, int* width, int* height)
{
    const auto bits = std::uint32_t(std::uintptr_t(packed));
    *width = int(bits >> 16);
    *height = int(bits & 0xFFFFu);
}

} // namespace ui_sdl_detail
