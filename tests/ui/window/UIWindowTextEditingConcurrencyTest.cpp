#include "ui/window/UIWindowBase.h"

#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PTime.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/window/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using test_support::TestWindow;

namespace
{

constexpr PRect kEditRect(10, 10, 150, 30);

// A stand-in for the host's main thread: it types into the running edit
// (as the grab does there) and runs the window's tick, which takes the
// view lock to render, until told to stop.
class MainThreadLoop
{
public:
    explicit MainThreadLoop(TestWindow* window) : fWindow(window)
    {
        PSemaphore started;
        fThread = std::thread([this, &started]() {
            fWindow->SetMainThread(PThread::FindCurrent());
            started.Release();
            while (!fStop.load()) {
                if (auto control = fWindow->CurrentEditControl())
                    (void)control->GrabText("k");
                fWindow->Invalidate();
                fWindow->RunMainThreadPass();
                fPasses.fetch_add(1);
            }
        });
        EXPECT_TRUE(test_support::AcquireWithin(started));
    }
    ~MainThreadLoop()
    {
        fStop.store(true);
        fThread.join();
    }
    MainThreadLoop(const MainThreadLoop&) = delete;
    MainThreadLoop& operator=(const MainThreadLoop&) = delete;

    int Passes() const { return fPasses.load(); }

private:
    TestWindow* fWindow;
    std::atomic<bool> fStop{false};
    std::atomic<int> fPasses{0};
    std::thread fThread;
};

TestWindow* MakeWindow()
{
    auto* window = new TestWindow(200, 100);
    window->SetRootElement(test_support::PlainElement(PRect(0, 0, 200, 100)), false, true, false);
    window->OpenWindow();
    return window;
}

// Ending an edit, starting one over it and removing a layer, each from a
// thread that holds the view lock twice while the main thread's tick waits
// for that lock: none of them may wait for the main thread.
TEST(TextEditingConcurrency, EndingUnderTheViewLockDoesNotWaitForTheTick)
{
    test_support::DefaultFontEngine fonts;
    TestWindow* window = MakeWindow();
    test_support::TestWindowHolder holder(window);
    std::atomic<int> closes{0};
    auto start = [&]() {
        window->StartEditing(
            kEditRect, "text", [&](const PString&, bool) { closes.fetch_add(1); },
            [](const PString&, char) {}, false, nullptr, false, 0);
    };
    start();
    const layer_id layer = window->AddLayer(test_support::PlainElement(PRect(0, 0, 20, 20)),
                                            PPoint(0, 50), 1, 0, 0, false, 0, 0);
    ASSERT_NE(layer, 0);
    MainThreadLoop loop(window);
    const int passes = loop.Passes();
    ASSERT_TRUE(test_support::WaitUntil([&] { return loop.Passes() > passes; }));

    PSemaphore done;
    std::thread worker([&]() {
        if (!window->LockViewHierarchy() || !window->LockViewHierarchy())
            return;
        // Long enough for the tick to be stuck at the lock.
        (void)p_snooze(20000);
        window->EndEditing(true);
        start();
        start();
        window->RemoveLayer(layer, true, true);
        start();
        window->EndEditingAsync();
        window->UnlockViewHierarchy();
        window->UnlockViewHierarchy();
        done.Release();
    });
    const bool finished = test_support::AcquireWithin(done);
    if (!finished) {
        worker.detach();
        FAIL() << "an end of editing waited for the main thread";
    }
    worker.join();
    // The first edit, the one a new edit replaced and the one the layer's
    // removal accepted; the asynchronous end reports nothing.
    EXPECT_EQ(closes.load(), 3);
    EXPECT_EQ(window->TextEditingState(), 0);
    EXPECT_FALSE(window->HasInputGrab());
}

// Edits start and end on one thread while the main thread types into
// whichever edit runs and draws it: every accepted edit reports once, and
// nothing is left behind.
TEST(TextEditingConcurrency, EditsComeAndGoWhileTheMainThreadTypesAndDraws)
{
    test_support::DefaultFontEngine fonts;
    TestWindow* window = MakeWindow();
    test_support::TestWindowHolder holder(window);
    std::atomic<int> closes{0};
    std::atomic<int> changes{0};
    MainThreadLoop loop(window);

    constexpr int kRounds = 200;
    int accepted = 0;
    for (int i = 0; i < kRounds; i++) {
        window->StartEditing(
            kEditRect, "", [&](const PString&, bool) { closes.fetch_add(1); },
            [&](const PString&, char) { changes.fetch_add(1); }, false, nullptr, false, 0);
        if (i % 8 == 0) {
            const int passes = loop.Passes();
            ASSERT_TRUE(test_support::WaitUntil([&] { return loop.Passes() > passes + 1; }));
        }
        if (i % 2 == 0) {
            window->EndEditing(true);
            accepted++;
        } else {
            window->EndEditingAsync();
        }
    }
    EXPECT_EQ(closes.load(), accepted);
    EXPECT_GT(changes.load(), 0);
    EXPECT_EQ(window->TextEditingState(), 0);
    EXPECT_FALSE(window->HasInputGrab());
}

} // namespace
