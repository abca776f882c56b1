// The window operations called from another thread (as the looper and input
// threads do) while the main thread runs passes and hands pointer moves and
// releases to the capture.

#include "ui/sdl/UIWindowSDL.h"
#include "tests/support/ui/SDLTestEnvironment.h"
#include "ui/sdl/UICursor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using test_support::SDLWindowTest;

class WindowOperationsConcurrencyTest : public SDLWindowTest
{
};

TEST_F(WindowOperationsConcurrencyTest, CapturesAndChangesFromAnotherThreadStayConsistent)
{
    UIWindowSDL* window = NewWindow();
    ASSERT_NE(window->SDLWindow(), nullptr);
    Pass();

    std::atomic<int> moves{0};
    std::atomic<int> releases{0};
    std::atomic<bool> done{false};
    constexpr int kRounds = 300;
    std::thread other([&] {
        for (int i = 0; i < kRounds; i++) {
            window->RegisterMouseMoveCallback(
                true, [&moves](UIWindowSDL*, PPoint) { moves++; },
                [&releases](UIWindowSDL*) { releases++; });
            window->SetSizeLimits(100, i % 2 == 0 ? 600 : 500, 100, 500);
            window->ResizeTo(float(300 + i % 7), float(200 + i % 5), false);
            window->SetCursor(i % 2 == 0 ? kCursorHand : kCursorIBeam, false);
            window->ForceKeyboardFocus(i % 2 == 0, true);
            (void)window->Bounds();
            (void)window->Frame();
        }
        done = true;
    });
    int taken = 0;
    while (!done.load()) {
        (void)window->CaptureMouseMoved(PPoint(1, 1));
        if (window->CaptureMouseReleased())
            taken++;
        Pass();
    }
    other.join();
    if (window->CaptureMouseReleased())
        taken++;
    Pass();

    // Each release the capture took called its callback once, and only
    // those did.
    EXPECT_EQ(releases.load(), taken);
    EXPECT_FALSE(window->IsCaptureActive());
    const int last = kRounds - 1;
    int w = 0, h = 0;
    SDL_GetWindowSize(window->SDLWindow(), &w, &h);
    EXPECT_EQ(w, 300 + last % 7);
    EXPECT_EQ(h, 200 + last % 5);
    EXPECT_EQ(window->CurrentCursorShape(), last % 2 == 0 ? kCursorHand : kCursorIBeam);
    window->Quit();
}

} // namespace
