#include "ui/UIWindowBase.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/KernelKit/PThread.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using test_support::RecordingElement;
using test_support::TestWindow;

namespace
{

// Thousands of elements come and go on one thread while another thread runs
// the window's ticks (layout and render) and a third invalidates; every
// change goes through the view lock, so the render never sees a half-changed
// tree or a deleted element.
TEST(WindowBaseConcurrency, TreeChurnDuringRenderingIsClean)
{
    auto* window = new TestWindow(200, 150);
    test_support::TestWindowHolder holder(window);
    auto* root = new UIElement(PRect(0, 0, 1, 1), "root", 0, 0, UIElement::kNoLimit, 0,
                               UIElement::kNoLimit, 0, 0);
    window->SetRootElement(root, false, true, false);

    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread renderer([&] {
        window->SetMainThread(PThread::FindCurrent());
        while (!stop.load()) {
            window->RunMainThreadPass();
            passes++;
        }
    });
    std::thread invalidator([&] {
        for (int i = 0; !stop.load(); i++) {
            window->Invalidate(PRect(float(i % 150), 0, float(i % 150 + 50), 150), 0, nullptr);
            AutoDisableUpdates guard(window);
            window->DisableUpdatesNoInvalidate();
            window->EnableUpdatesNoInvalidate();
        }
    });

    std::vector<UIElement*> live;
    for (int i = 0; i < 4000; i++) {
        float x = float(i % 190);
        float y = float((i * 7) % 140);
        auto* element =
            new RecordingElement(PRect(x, y, x + 10, y + 10), 0xFF000000u | unsigned(i));
        ASSERT_NE(root->AddElement(element), nullptr);
        live.push_back(element);
        if (live.size() > 40) {
            ASSERT_EQ(root->RemoveElement(live.front(), true), kStatusOk);
            live.erase(live.begin());
        }
        if (i % 500 == 0)
            test_support::WaitUntil([&] { return passes.load() > i / 500; });
    }
    root->RemoveAllChildElements(true, true);
    stop = true;
    renderer.join();
    invalidator.join();
    window->SetMainThread(PThread::FindCurrent());
    EXPECT_GT(passes.load(), 0);
    EXPECT_EQ(window->CountChildren(), 0);
    EXPECT_EQ(window->UpdateSuspensionCount(), 0);
}

// A thread that waits for the main thread without holding the view lock is
// served by the next tick; one that holds it is refused at once, so the tick
// (which takes the lock) and the waiter never wait for each other.
TEST(WindowBaseConcurrency, MainThreadWaitsNeverDeadlockAgainstTheTick)
{
    auto* window = new TestWindow(50, 50);
    test_support::TestWindowHolder holder(window);
    window->SetRootElement(new UIElement(PRect(0, 0, 1, 1), "root", UI_WILL_DRAW, 0,
                                         UIElement::kNoLimit, 0, UIElement::kNoLimit, 0, 0),
                           false, true, false);

    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        window->SetMainThread(PThread::FindCurrent());
        while (!stop.load()) {
            window->Invalidate();
            window->RunMainThreadPass();
        }
    });
    std::atomic<int> served{0};
    std::atomic<int> refused{0};
    std::atomic<int> done{0};
    auto worker = [&](bool underLock) {
        for (int i = 0; i < 200; i++) {
            bool locked = underLock && window->LockViewHierarchy();
            int status = window->RunOnMainThreadAndWait([&served] { served++; });
            if (status == kStatusNotAllowed)
                refused++;
            if (locked)
                window->UnlockViewHierarchy();
        }
        done++;
    };
    std::thread plain(worker, false);
    std::thread locking(worker, true);
    ASSERT_TRUE(test_support::WaitUntil([&] { return done.load() == 2; }));
    stop = true;
    plain.join();
    locking.join();
    ticker.join();
    window->SetMainThread(PThread::FindCurrent());
    EXPECT_EQ(served.load(), 200);
    EXPECT_EQ(refused.load(), 200);
}

} // namespace
