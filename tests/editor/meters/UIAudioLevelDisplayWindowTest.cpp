// A level meter in a real SDL window on a virtual X server of the test's
// own: a level change reaches the X server as the meter's rectangle alone,
// through the window surface, with no OpenGL driver loaded into the
// process.

#include "editor/meters/UIAudioLevelDisplay.h"

#include "framework/ApplicationKit/PApplication.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/sdl/UIWindowSDL.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace
{

using test_support::RecordingElement;

constexpr std::uint32_t kBackground = 0xFF203040u;
// A -60..+12 dB meter, 144 x 20 pixels, away from the window's edges.
const PRect kMeterFrame(100, 80, 244, 100);

// The libraries of this process that belong to OpenGL (the GL dispatch
// and GLX libraries, Mesa's drivers), one a line; empty when none.
std::string OpenGLLibraries()
{
    std::ifstream maps("/proc/self/maps");
    std::string line, found;
    for (const char* name : {"libGL.so", "libGLX", "libGLdispatch", "libEGL", "_dri.so",
                             "swrast", "llvmpipe"}) {
        maps.clear();
        maps.seekg(0);
        while (std::getline(maps, line)) {
            if (line.find(name) != std::string::npos) {
                found += line.substr(line.find('/') == std::string::npos ? 0 : line.find('/')) +
                         "\n";
                break;
            }
        }
    }
    return found;
}

// The X server's pixel at (x, y) of a window, 0x00RRGGBB; 0xFFFFFFFF when
// it cannot be read.
std::uint32_t ServerPixel(Display* display, std::uint64_t window, int x, int y)
{
    XImage* image = XGetImage(display, Window(window), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0xFFFFFFFFu;
    const auto pixel = std::uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixel;
}

class MeterWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string reason;
        if (!test_support::VirtualDisplay::Start(&reason))
            GTEST_SKIP() << "no virtual X display: " << reason;
        // Another test of this process may have chosen SDL's dummy driver.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        application = std::make_unique<PApplication>("meter-window-test", false);
        window = MakeWindow(PRect(0, 0, 400, 200), "meter", "meter", 1, 0, application.get());
        ASSERT_NE(window->SDLWindow(), nullptr);
        auto* root = new RecordingElement(PRect(0, 0, 400, 200), kBackground, "background");
        meter = new UIAudioLevelDisplay(-60, 12);
        meter->fLeftLevel = &left;
        meter->fRightLevel = &right;
        meter->fLeftPeak = &leftPeak;
        meter->fRightPeak = &rightPeak;
        meter->fClip = &clip;
        meter->SetFrame(kMeterFrame);
        root->AddElement(meter);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        // Shown and drawn whole.
        ASSERT_TRUE(test_support::WaitUntil([&] {
            Pass();
            return ServerPixel(display, window->NativeWindowID(), 5, 5) ==
                   (kBackground & 0xFFFFFFu);
        })) << "the window never showed its background";
    }
    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay(display);
        if (window != nullptr)
            window->Quit();
        application.reset();
        SDL_Quit();
    }

    void Pass() { SDLMainLoop_HandleEventsFromPluginAndRender(application.get()); }

    std::atomic<float> left{0}, right{0}, leftPeak{0}, rightPeak{0};
    std::atomic<bool> clip{false};
    std::unique_ptr<PApplication> application;
    UIWindowSDL* window = nullptr;
    UIAudioLevelDisplay* meter = nullptr;
    Display* display = nullptr;
};

TEST_F(MeterWindowTest, ALevelChangePresentsOnlyTheMetersRectangle)
{
    ASSERT_TRUE(window->UsesWindowSurface());
    EXPECT_STREQ(window->PresenterName().String(), UIWindowSDL::kWindowSurfaceName);
    // Let whatever the opening left settle, then count from nothing.
    for (int i = 0; i < 5; i++)
        Pass();
    window->ResetPresentedPixels();
    const int updates = window->WindowSurfaceUpdates();

    // The audio side raises the levels; the meter's worker asks for a
    // redraw and the pass presents it.
    left.store(0.5f);
    right.store(0.5f);
    ASSERT_TRUE(test_support::WaitUntil([&] {
        Pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return window->WindowSurfaceUpdates() > updates;
    })) << "the level change was never presented";

    const int presents = window->WindowSurfaceUpdates() - updates;
    const std::uint64_t meterArea = std::uint64_t(kMeterFrame.Width() * kMeterFrame.Height());
    EXPECT_GT(window->PresentedPixels(), 0u);
    EXPECT_LE(window->PresentedPixels(), meterArea * std::uint64_t(presents));
    const PRect last = window->LastWindowSurfaceUpdate();
    EXPECT_TRUE((last | kMeterFrame) == kMeterFrame) << last.left << "," << last.top << " - "
                                                     << last.right << "," << last.bottom;
    // The X server shows the bar: -6 dB lights the meter's left part in
    // the green of the low levels, where it was black.
    XSync(display, False);
    EXPECT_EQ(ServerPixel(display, window->NativeWindowID(), int(kMeterFrame.left) + 4,
                          int(kMeterFrame.top) + 3),
              0x00FF00u);
    EXPECT_EQ(ServerPixel(display, window->NativeWindowID(), 5, 5), kBackground & 0xFFFFFFu);

    // Presenting never brought OpenGL into the process.
    EXPECT_EQ(OpenGLLibraries(), "");
}

} // namespace
