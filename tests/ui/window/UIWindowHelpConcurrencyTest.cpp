// Pop-up help across threads: the help timer's task on its own thread, the
// main thread showing help while other threads hide it, and windows that
// quit while a bubble fades and the task is due.

#include "framework/KernelKit/TimerThread.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/elements/UIElement.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using test_support::TestWindow;
using test_support::TestWindowHolder;
using test_support::WaitUntil;

// A shown window in bubble mode whose root holds one element with help at
// (10, 10, 110, 60); its hook hands the bubble a plain element (no fonts
// needed).
TestWindow* NewHelpWindow()
{
    auto* window = new TestWindow(200, 100);
    auto* root = new UIElement(PRect(0, 0, 200, 100), "root", 0, 0, UIElement::kNoLimit, 0,
                               UIElement::kNoLimit, 0, 0);
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();
    auto* element = new UIElement(PRect(10, 10, 110, 60), "helped", UI_REQUIRES_MOUSE_MOVED_EVENTS,
                                  0, UIElement::kNoLimit, 0, UIElement::kNoLimit, 0, 0);
    element->OnHelpWillShow([](UIElement* shown, PPoint) {
        shown->SetHelpElement(
            new UIElement(PRect(0, 0, 30, 20), "content", 0, 30, 30, 20, 20, 0, 0));
    });
    root->AddElement(element);
    window->SetHelpMode(2, 0, nullptr);
    return window;
}

TEST(HelpTimerTest, TheTaskFollowsTheDelayDownToItsResolution)
{
    UIWindowBase::SetHelpWindowDelay(2); // 1024 ms
    TestWindowHolder window(NewHelpWindow());
    window->StartHelpTask();
    TimerThread* timer = window->HelpTimer();
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return timer->FindSmallestResolution(false) == 1024000; }));

    // 128 ms must not be rounded up to the timer's initial 1,024 ms: the
    // next rest retimes the task, and the timer's passes follow.
    UIWindowBase::SetHelpWindowDelay(0);
    window->Move(PPoint(30, 30)).ReplayScript();
    EXPECT_TRUE(WaitUntil([&] { return timer->FindSmallestResolution(false) == 128000; }));
    EXPECT_TRUE(WaitUntil([&] { return timer->Resolution() == 128000; }));

    // Resting, the task posts the request to the main thread, which shows
    // the help.
    ASSERT_TRUE(WaitUntil([&] { return window->CountQueuedTasks() > 0; }));
    window->RunMainThreadPass();
    EXPECT_TRUE(window->IsHelpTextActive());
    EXPECT_NE(window->HelpLayer(), 0);
}

TEST(HelpThreadsTest, OtherThreadsHideWhileTheMainThreadShows)
{
    TestWindowHolder window(NewHelpWindow());
    std::atomic<bool> stop{false};
    std::thread hider([&] {
        for (int i = 0; !stop.load() && i < 100000; i++) {
            if (i % 3 == 0) {
                window->EnableHelp(false);
                window->EnableHelp(true);
            } else {
                window->HideHelpText(i % 2 == 0);
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 300; i++) {
        window->Move(PPoint(20 + float(i % 7), 30)).ReplayScript();
        window->HandleShowHelpRequest();
        window->RunMainThreadPass();
    }
    stop = true;
    hider.join();
}

TEST(HelpThreadsTest, QuittingWhileTheBubbleFadesAndTheTaskIsDue)
{
    UIWindowBase::SetHelpWindowDelay(0);
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        TestWindow* window = NewHelpWindow();
        window->StartHelpTask();
        window->Move(PPoint(30, 30)).ReplayScript();
        window->HandleShowHelpRequest();
        EXPECT_NE(window->HelpLayer(), 0);
        if (round % 2 == 1)
            window->HideHelpText(false); // a fade-out under way
        // The task keeps posting while the window goes; its queue goes with
        // the window.
        (void)WaitUntil([&] { return window->CountQueuedTasks() > 0; });
        window->Quit();
    }
}

} // namespace
