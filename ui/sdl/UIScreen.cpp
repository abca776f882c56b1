/*
 * Answers questions about display sizes, positions and density by asking SDL afresh on each call,
 * and rings the X bell. FramePixels builds on FramePoints and the scaling factor, while
 * GetScreenFrame checks its index against CountScreens. The beep needs the main thread, so UIBeep
 * either rings at once or queues the same function there.
 */
#include "ui/sdl/UIScreen.h"

#include "framework/ApplicationKit/PApplication.h"
#include "framework/KernelKit/PStatus.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/sdl/UIWindowSDLPrivate.h"

#include <SDL_syswm.h>

#include <algorithm>

namespace
{

const PRect kUnknownScreen(0, 0, 1920, 1200);

PRect FromSDL(const SDL_Rect& rect)
{
    // SDL gives a position and a size, PRect takes edges: x 1920 with width 1280 becomes left
    // 1920, right 3200.
    return PRect(float(rect.x), float(rect.y), float(rect.x) + float(rect.w),
                 float(rect.y) + float(rect.h));
}


// Main thread only: the X connection is SDL's, which only that thread uses.
void RingXBell()
{
    // A window is needed just to reach SDL's X connection; with neither keyboard nor mouse focus
    // in one of SDL's windows the beep is silent.
    SDL_Window* window = SDL_GetKeyboardFocus();
    if (window == nullptr)
        window = SDL_GetMouseFocus();
    if (window == nullptr)
        return;
    SDL_SysWMinfo info;
    // SDL refuses to fill in the info unless the caller's version is set first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE)
        return;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr)
        return;
    XBell(info.info.x11.display, 0);
    // Xlib buffers requests; without the flush the bell could wait for later traffic.
    XFlush(info.info.x11.display);
#endif
}

} // namespace

PRect UIScreen::FramePoints(UIWindowBase* window)
{
    int index = 0;
    if (auto* sdlWindow = dynamic_cast<UIWindowSDL*>(window)) {
        // SDL answers a negative index on failure, which falls back to display 0.
        if (sdlWindow->SDLWindow() != nullptr)
            index = std::max(0, SDL_GetWindowDisplayIndex(sdlWindow->SDLWindow()));
    }
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(index, &bounds) != 0) {
        SDL_Log("SDL_GetDisplayBounds failed: %s", SDL_GetError());
        return kUnknownScreen;
    }
    return PRect(0, 0, float(bounds.w), float(bounds.h));
}

PRect UIScreen::FramePixels(UIWindowBase* window)
{
    PRect frame = FramePoints(window);
    const float scale = GetRetinaScalingFactor();
    // Left and top are 0, so scaling the far edges scales the whole size: 1920 x 1080 at 2 gives
    // 3840 x 2160.
    frame.right *= scale;
    frame.bottom *= scale;
    return frame;
}

float UIScreen::ScaleForDPI(float dpi)
{
    // 1.5 times the 96 DPI of one pixel per point, the middle between the
    // two densities the windows draw at.
    return dpi >= 144.0f ? 2.0f : 1.0f;
}

float UIScreen::GetRetinaScalingFactor()
{
    if (sdl_force_using_nonretina_screen)
        return 1.0f;
    float horizontal = 0;
    if (SDL_GetDisplayDPI(0, nullptr, &horizontal, nullptr) != 0)
        return 1.0f;
    return ScaleForDPI(horizontal);
}

int UIScreen::CountScreens()
{
    return std::max(0, SDL_GetNumVideoDisplays());
}

int UIScreen::GetScreenFrame(int index, PRect* frame, PRect* usable)
{
    // Cleared before the first check, so the early returns leave no stale values. Either pointer
    // may be null.
    if (frame != nullptr)
        *frame = PRect();
    if (usable != nullptr)
        *usable = PRect();
    if (index < 0 || index >= CountScreens())
        return kStatusBadValue;
    SDL_Rect bounds, free;
    if (SDL_GetDisplayBounds(index, &bounds) != 0 || SDL_GetDisplayUsableBounds(index, &free) != 0)
        return kStatusError;
    if (frame != nullptr)
        *frame = FromSDL(bounds);
    if (usable != nullptr)
        *usable = FromSDL(free);
    return kStatusOk;
}

void UIBeep()
{
    if (ui_sdl_detail::OnSDLThread(nullptr)) {
        RingXBell();
        return;
    }
    // The task captures nothing, so it may outlive this call, and it looks up the focused window
    // when it runs. Without an application or a queue the beep is dropped.
    if (p_app != nullptr && p_app->TaskQueue() != nullptr)
        (void)p_app->TaskQueue()->AddTask([]() { RingXBell(); });
}
