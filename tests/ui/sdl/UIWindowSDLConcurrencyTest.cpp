// SDL windows made, drawn into and deleted from other threads: every SDL
// call waits for the main thread's pass, and creation and deletion block
// their thread until it has run.

#include "tests/support/BoundedWait.h"
#include "tests/support/ui/SDLTestEnvironment.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/sdl/UIWindowSDL.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace
{

using test_support::RecordingElement;
using test_support::SDLWindowTest;
using test_support::WaitUntil;

constexpr std::uint32_t kBackground = 0xFF304050u;
constexpr std::uint32_t kPanel = 0xFFA0C020u;

class WindowSDLConcurrencyTest : public SDLWindowTest
{
};

TEST_F(WindowSDLConcurrencyTest, CreationOnAnotherThreadWaitsForTheMainThreadsPass)
{
    std::atomic<UIWindowSDL*> made{nullptr};
    std::thread creator([&] { made.store(NewWindow("from a thread")); });
    ASSERT_TRUE(WaitUntil([] { return RequestQueued(UIWindowSDL::kCreateWindow); }));
    // The request waits in the queue: nothing has answered the creator.
    EXPECT_EQ(made.load(), nullptr);
    EXPECT_EQ(SDLCountWindows(), 0);

    Pass();
    creator.join();
    UIWindowSDL* window = made.load();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->SDLWindow(), nullptr);
    EXPECT_TRUE(window->UsesWindowSurface());
    EXPECT_TRUE(IsValidWindow(window));
    EXPECT_TRUE(window->IsReady());

    // Drawn by the next pass.
    window->SetRootElement(new RecordingElement(PRect(0, 0, 320, 240), kBackground), false, true,
                           false);
    Pass();
    EXPECT_EQ(ScreenPixel(window, 160, 120), kBackground);
    window->Quit();
}

TEST_F(WindowSDLConcurrencyTest, DeletionOnAnotherThreadWaitsForTheMainThreadsPass)
{
    UIWindowSDL* window = NewWindow();
    Pass();
    const std::uint32_t id = window->SDLWindowID();
    std::atomic<bool> quit{false};
    std::thread quitter([&] {
        window->Quit();
        quit.store(true);
    });
    ASSERT_TRUE(WaitUntil([] { return RequestQueued(UIWindowSDL::kDeleteWindow); }));
    EXPECT_FALSE(quit.load());
    EXPECT_TRUE(IsValidWindow(window));

    Pass();
    quitter.join();
    EXPECT_TRUE(quit.load());
    EXPECT_FALSE(IsValidWindow(window));
    EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
    Pass(); // nothing left to reach
}

TEST_F(WindowSDLConcurrencyTest, ThreadsChangeTheTreeWhileTheMainThreadRenders)
{
    UIWindowSDL* window = NewWindow();
    auto* root = new RecordingElement(PRect(0, 0, 320, 240), kBackground);
    auto* panel = new RecordingElement(PRect(20, 20, 120, 120), kBackground);
    root->AddElement(panel);
    window->SetRootElement(root, false, true, false);
    Pass();

    std::atomic<bool> done{false};
    std::atomic<int> ran{0};
    std::thread painter([&] {
        for (int i = 0; i < 200; i++) {
            if (window->LockViewHierarchy()) {
                panel->color = (i % 2 == 0) ? kPanel : kBackground;
                window->UnlockViewHierarchy();
            }
            window->Invalidate(PRect(20, 20, 120, 120), 0, nullptr);
        }
        if (window->LockViewHierarchy()) {
            panel->color = kPanel;
            window->UnlockViewHierarchy();
        }
        window->Invalidate(PRect(20, 20, 120, 120), 0, nullptr);
        // A function run on the main thread while this thread waits.
        const int status = window->RunOnMainThreadAndWait([&] { ran++; });
        EXPECT_EQ(status, 0);
        done.store(true);
    });
    EXPECT_TRUE(WaitUntil([&] {
        Pass();
        return done.load();
    }));
    painter.join();
    Pass();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(ScreenPixel(window, 70, 70), kPanel);
    EXPECT_EQ(ScreenPixel(window, 200, 200), kBackground);
    window->Quit();
}

TEST_F(WindowSDLConcurrencyTest, ARequestLeftWhenTheApplicationStopsIsStillAnswered)
{
    // An application whose Quit ends the main-thread loop.
    application.reset();
    application = std::make_unique<PApplication>("sdl-window-test", true);
    ASSERT_EQ(application->Run(), 0);
    application->Acquire();
    UIWindowSDL* window = NewWindow();
    PApplication* app = application.get();
    // Handled first in the next pass: it stops the loop.
    window->ExecuteFromMainThread([app] { app->Quit(); });

    std::atomic<UIWindowSDL*> made{nullptr};
    std::thread creator([&] { made.store(NewWindow("late")); });
    ASSERT_TRUE(WaitUntil([] { return RequestQueued(UIWindowSDL::kCreateWindow); }));
    Pass();
    // Answered as a failure rather than left waiting for a loop that has
    // stopped.
    ASSERT_TRUE(WaitUntil([&] { return made.load() != nullptr; }));
    creator.join();
    EXPECT_FALSE(application->IsApplicationRunning());
    EXPECT_EQ(made.load()->SDLWindow(), nullptr);
    made.load()->Quit();
    window->Quit();
    application.release()->Quit();
}

} // namespace
