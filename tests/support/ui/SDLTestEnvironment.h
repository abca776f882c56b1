#pragma once

// SDL windows without a display: SDL's dummy video driver, presenting
// through the window surface (or SDL's software renderer where a test asks
// for a renderer). The test's thread constructs the application, so it is
// the main thread that runs the loop's passes.

#include "framework/ApplicationKit/PApplication.h"
#include "ui/sdl/UIWindowSDL.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace test_support
{

class SDLWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Before SDL_Init: no display is needed, nor looked for.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        sdl_force_using_software_renderer = true;
        application = std::make_unique<PApplication>("sdl-window-test", false);
    }
    void TearDown() override
    {
        application.reset();
        SDL_Quit();
    }

    void Pass() { SDLMainLoop_HandleEventsFromPluginAndRender(application.get()); }

    // A free 320 x 240 window at (10, 10).
    static UIWindowSDL* NewWindow(const char* title = "test")
    {
        return MakeWindow(PRect(10, 10, 330, 250), "test", title, 1, 0, nullptr);
    }

    // What the window shows: read back from its window surface, or from
    // its renderer's output where it presents through one. A window
    // surface's alpha byte may be unused: its pixels read as opaque.
    static std::uint32_t ScreenPixel(UIWindowSDL* window, int x, int y)
    {
        if (window->UsesWindowSurface()) {
            SDL_Surface* surface = SDL_GetWindowSurface(window->SDLWindow());
            if (surface == nullptr || x < 0 || y < 0 || x >= surface->w || y >= surface->h)
                return 0;
            std::uint32_t pixel = 0;
            if (SDL_ConvertPixels(1, 1, surface->format->format,
                                  static_cast<const std::uint8_t*>(surface->pixels) +
                                      y * surface->pitch + x * 4,
                                  surface->pitch, SDL_PIXELFORMAT_ARGB8888, &pixel, 4) != 0)
                return 0;
            return pixel | 0xFF000000u;
        }
        std::uint32_t pixel = 0;
        const SDL_Rect one{x, y, 1, 1};
        if (window->SDLRenderer() == nullptr ||
            SDL_RenderReadPixels(window->SDLRenderer(), &one, SDL_PIXELFORMAT_ARGB8888, &pixel,
                                 4) != 0)
            return 0;
        return pixel;
    }

    // Whether a toolkit request with this code waits in SDL's queue.
    static bool RequestQueued(std::int32_t code)
    {
        SDL_Event events[64];
        SDL_PumpEvents();
        const int count =
            SDL_PeepEvents(events, 64, SDL_PEEKEVENT, ToolkitEventType(), ToolkitEventType());
        for (int i = 0; i < count; i++) {
            if (events[i].user.code == code)
                return true;
        }
        return false;
    }

    std::unique_ptr<PApplication> application;
};

} // namespace test_support
