// A window's listing and settling while its other threads work: a view lock
// held elsewhere makes both answer "busy" without waiting; a press handler
// or a message at work keeps the window unsettled, one waiting for the user
// does not; animations count while they run, unless ambient or not yet
// started.

#include "ui/window/UIWindowInspection.h"

#include "tests/support/BoundedWait.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowAnimationFixtures.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/elements/UIElement.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

using test_support::PlainElement;
using test_support::TestWindow;
using test_support::TestWindowHolder;
using test_support::WaitUntil;

namespace
{

using W = UIWindowBase;
using ull = unsigned long long;

// Threads wait here until the test opens it (bounded, so that a fault
// cannot hang the suite).
class Gate
{
public:
    void Wait()
    {
        std::unique_lock<std::mutex> lock(fMutex);
        fWaiting++;
        (void)fOpened.wait_for(lock, std::chrono::seconds(10), [this] { return fOpen; });
        fWaiting--;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fOpen = true;
        fOpened.notify_all();
    }
    int Waiting()
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return fWaiting;
    }

private:
    std::mutex fMutex;
    std::condition_variable fOpened;
    int fWaiting = 0;
    bool fOpen = false;
};

TEST(WindowInspectionConcurrency, BusyWithoutWaitingWhileAnotherThreadHoldsTheViewLock)
{
    TestWindowHolder window(test_support::NewRootedWindow(100, 80));
    window->RunMainThreadPass();
    Gate release;
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        if (!window->LockViewHierarchy())
            return;
        holding = true;
        release.Wait();
        window->UnlockViewHierarchy();
    });
    ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));

    std::string text;
    EXPECT_EQ(ui_list_window_elements(window.get(), text, 100, nullptr), -1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(ui_window_unsettled(window.get()), "view lock");

    release.Open();
    holder.join();
    EXPECT_EQ(ui_list_window_elements(window.get(), text, 100, nullptr), 1);
    EXPECT_EQ(ui_window_unsettled(window.get()), "");
}

// A press whose handler works keeps the window unsettled; one whose
// handler tracks the held button waits for the user, until a release
// queues behind it.
TEST(WindowInspectionConcurrency, InputSettlesOnceItsHandlerWaitsForTheUser)
{
    auto* held = new test_support::HeldButtonWindow(200, 100);
    TestWindowHolder window(held);
    UIElement* root = test_support::ShowWithPlainRoot(held, held->clock, 200, 100);
    Gate working;
    UIElement* busy = PlainElement(PRect(10, 10, 50, 50), "busy", UI_REQUIRES_MOUSE_DOWN_EVENTS);
    busy->OnMouseDown([&](UIElement*, PPoint, int, int, int) { working.Wait(); });
    root->AddElement(busy);
    UIElement* tracker =
        PlainElement(PRect(60, 10, 100, 50), "tracker", UI_REQUIRES_MOUSE_DOWN_EVENTS);
    tracker->OnMouseDown([&](UIElement* element, PPoint, int, int, int) {
        element->Window()->TrackMouse([](PPoint) {}, true);
    });
    root->AddElement(tracker);
    window->RunMainThreadPass();
    ASSERT_EQ(ui_window_unsettled(window.get()), "");

    window->HandleMouseDown(30, 30, 0, 1, 1);
    ASSERT_TRUE(WaitUntil([&] { return working.Waiting() == 1; }));
    EXPECT_EQ(ui_window_unsettled(window.get()), "input");
    working.Open();
    test_support::WaitForInputIdle(window.get());
    EXPECT_EQ(ui_window_unsettled(window.get()), "");

    held->holdUntil = std::numeric_limits<std::int64_t>::max();
    window->HandleMouseDown(80, 30, 0, 1, 1);
    ASSERT_TRUE(WaitUntil([&] { return window->InputWaitsForUser(); }));
    EXPECT_EQ(window->PendingInputRecords(), 1);
    EXPECT_EQ(ui_window_unsettled(window.get()), "");
    window->HandleMouseUp(80, 30);
    EXPECT_EQ(ui_window_unsettled(window.get()), "input");
    held->holdUntil = 1;
    test_support::WaitForInputIdle(window.get());
    EXPECT_FALSE(window->InputWaitsForUser());
    EXPECT_EQ(ui_window_unsettled(window.get()), "");
}

// A press whose handler waits for an answer (a menu opened on the press)
// waits for the user, and so does the release of the same click queued
// behind it: the window has settled until the answer comes. Then both are
// handled.
TEST(WindowInspectionConcurrency, InputQueuedBehindAWaitForAnAnswerWaitsForTheUserToo)
{
    auto* held = new test_support::HeldButtonWindow(200, 100);
    TestWindowHolder window(held);
    UIElement* root = test_support::ShowWithPlainRoot(held, held->clock, 200, 100);
    Gate answer;
    std::atomic<int> released{0};
    UIElement* menu = PlainElement(PRect(10, 10, 50, 50), "menu", UI_REQUIRES_MOUSE_DOWN_EVENTS);
    menu->OnMouseDown([&](UIElement* element, PPoint, int, int, int) {
        W::UserWait wait(element->Window(), W::UserWait::kAnswer);
        answer.Wait();
    });
    menu->OnMouseUp([&](UIElement*, PPoint) { released++; });
    root->AddElement(menu);
    window->RunMainThreadPass();

    window->HandleMouseDown(30, 30, 0, 1, 1);
    ASSERT_TRUE(WaitUntil([&] { return answer.Waiting() == 1; }));
    EXPECT_TRUE(window->InputWaitsForAnswer());
    EXPECT_EQ(ui_window_unsettled(window.get()), "");
    window->HandleMouseUp(30, 30);
    EXPECT_EQ(window->PendingInputRecords(), 2);
    EXPECT_EQ(ui_window_unsettled(window.get()), "");

    answer.Open();
    test_support::WaitForInputIdle(window.get());
    EXPECT_FALSE(window->InputWaitsForAnswer());
    EXPECT_FALSE(window->InputWaitsForUser());
    EXPECT_EQ(released.load(), 1);
    EXPECT_EQ(ui_window_unsettled(window.get()), "");
}

// A message being delivered keeps the window unsettled, unless its handler
// waits for the user; one queued behind it does either way.
TEST(WindowInspectionConcurrency, MessagesSettleOnceTheirHandlerWaitsForTheUser)
{
    TestWindowHolder window(test_support::NewRootedWindow(100, 80));
    ASSERT_NE(window->Run(), 0);
    window->RunMainThreadPass();
    auto quiet = [&] { return window->CountQueuedMessages() == 0 && !window->IsDelivering(); };
    ASSERT_TRUE(WaitUntil(quiet));

    Gate working;
    window->PostLambda([&] { working.Wait(); });
    ASSERT_TRUE(WaitUntil([&] { return working.Waiting() == 1; }));
    EXPECT_EQ(ui_window_unsettled(window.get()), "messages");
    working.Open();
    ASSERT_TRUE(WaitUntil(quiet));
    EXPECT_EQ(ui_window_unsettled(window.get()), "");

    Gate asking;
    TestWindow* raw = window.get();
    window->PostLambda([&asking, raw] {
        W::UserWait wait(raw);
        asking.Wait();
    });
    ASSERT_TRUE(WaitUntil([&] { return asking.Waiting() == 1; }));
    EXPECT_TRUE(window->LooperWaitsForUser());
    EXPECT_EQ(ui_window_unsettled(window.get()), "");
    window->PostLambda([] {});
    EXPECT_EQ(ui_window_unsettled(window.get()), "messages");
    asking.Open();
    ASSERT_TRUE(WaitUntil(quiet));
    EXPECT_FALSE(window->LooperWaitsForUser());
    EXPECT_EQ(ui_window_unsettled(window.get()), "");
}

// The "anim" thread parks between cycles where the test lets it, holding no
// lock, while the test moves the clock.
TEST(WindowInspectionConcurrency, AnimationsCountFromTheirStartUnlessAmbient)
{
    constexpr ull kBegin = test_support::kAnimationStart;
    std::atomic<ull> now{kBegin};
    std::atomic<int> parked{0};
    std::atomic<bool> stop{false};
    // Lets the thread go before the window quits, however the test ends.
    struct Unpark {
        std::atomic<bool>& stop;
        ~Unpark() { stop = true; }
    };
    TestWindowHolder window(test_support::NewRootedWindow(100, 80));
    Unpark unpark{stop};
    W::AnimationClock clock;
    clock.now = [&now] { return now.load(); };
    clock.sleepUntil = [&](ull) {
        parked++;
        (void)WaitUntil([&] { return stop.load(); });
    };
    window->SetAnimationClock(clock);
    window->RunMainThreadPass();
    auto step = [](ull) { return true; };

    W::animation_info* running = window->AddAnimation(kBegin, 300000, step);
    ASSERT_NE(running, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return parked.load() == 1; }));
    EXPECT_EQ(window->CountRunningAnimations(), 1);
    EXPECT_EQ(ui_window_unsettled(window.get()), "animation");
    window->RemoveAnimation(running);
    EXPECT_EQ(ui_window_unsettled(window.get()), "");

    ASSERT_NE(window->AddAmbientAnimation(step), nullptr);
    ASSERT_NE(window->AddAnimation(kBegin + 500000, 100000, step), nullptr);
    EXPECT_EQ(window->CountRunningAnimations(), 0);
    EXPECT_EQ(ui_window_unsettled(window.get()), "");
    now = kBegin + 500000;
    EXPECT_EQ(window->CountRunningAnimations(), 1);
    EXPECT_EQ(ui_window_unsettled(window.get()), "animation");
}

} // namespace
