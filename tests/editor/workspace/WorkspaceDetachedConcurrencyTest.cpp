#include "tests/editor/workspace/WorkspaceFixture.h"

#include "framework/KernelKit/PLock.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

// Removing a module while its panel sits in a window of its own, from a
// thread that holds the canvas's view lock (a 'DelP' handled on a window
// thread): the removal must neither wait for the detached window's looper,
// which needs that lock to hand the panel back, nor wait without end.

namespace
{

using test_support::WorkspaceInWindow;

struct Chain {
    Sound sound;
    PartialProcessor* source = CreateProcessorForClass(kClassSimpleWaveforms);
    PartialProcessor* filter = CreateProcessorForClass(kClassFilter);
    Chain()
    {
        EXPECT_TRUE(sound.InsertProcessorAfter(source, nullptr, nullptr));
        EXPECT_TRUE(sound.InsertProcessorAfter(filter, source, nullptr));
    }
};

class DetachedRemoval : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UIWorkspace::SetDetachedWindowFactory([this](PRect, const char*) {
            auto* window = new test_support::TestWindow(400, 300);
            made.push_back(window);
            return static_cast<UIWindowBase*>(window);
        });
    }
    void TearDown() override { UIWorkspace::SetDetachedWindowFactory(nullptr); }

    // Runs the removal on a thread of its own holding the canvas's view
    // lock; false when it has not returned within the limit.
    static bool RemoveHoldingTheViewLock(WorkspaceInWindow& w, UIPartialProcessor* panel)
    {
        auto done = std::async(std::launch::async, [&w, panel] {
            AutoLock lock(w.window->ViewHierarchyLocker());
            w.workspace->RemoveProcessor(panel);
        });
        return done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }

    // Shows the chain with the filter's panel in a window of its own.
    static UIPartialProcessor* ShowWithTheFilterDetached(WorkspaceInWindow& w, Chain& c)
    {
        w.Show(&c.sound);
        UIPartialProcessor* panel = w.PanelOf(c.filter);
        w.workspace->EditProcessor(panel);
        return panel;
    }

    std::vector<test_support::TestWindow*> made;
};

TEST_F(DetachedRemoval, ReturnsWhileTheCallerHoldsTheViewLock)
{
    Chain c;
    WorkspaceInWindow w;
    UIPartialProcessor* panel = ShowWithTheFilterDetached(w, c);
    ASSERT_EQ(w.workspace->CountDetachedWindows(), 1);
    ASSERT_TRUE(RemoveHoldingTheViewLock(w, panel));
    EXPECT_EQ(w.workspace->Panels().CountItems(), 1);
    EXPECT_EQ(w.workspace->CountDetachedWindows(), 0);
    EXPECT_EQ(c.sound.FindOutputOf(c.source), nullptr);
}

TEST_F(DetachedRemoval, RacesTheWindowsOwnCloseAndStillEndsOnce)
{
    for (int round = 0; round < 10; round++) {
        Chain c;
        WorkspaceInWindow w;
        UIPartialProcessor* panel = ShowWithTheFilterDetached(w, c);
        ASSERT_FALSE(made.empty());
        // The user closes the window as the module is deleted.
        (void)made.back()->PostMessage(PLooper::kQuitRequest);
        ASSERT_TRUE(RemoveHoldingTheViewLock(w, panel)) << round;
        EXPECT_EQ(w.workspace->Panels().CountItems(), 1);
        EXPECT_EQ(w.workspace->CountDetachedWindows(), 0);
        EXPECT_EQ(w.workspace->CountChildren(), 1);
    }
}

// Tracks the pointer from its press until the button goes up or the
// window's input is interrupted, saying meanwhile that it does.
class TrackingElement : public UIElement
{
public:
    explicit TrackingElement(std::shared_ptr<std::atomic<bool>> tracking)
        : UIElement(PRect(0, 0, 40, 40), "tracker", UI_REQUIRES_MOUSE_DOWN_EVENTS, 40, 40, 40, 40,
                    0, 0),
          fTracking(std::move(tracking))
    {
    }
    void MouseDown(PPoint, int, int, int) override
    {
        UIWindowBase* window = Window();
        if (window == nullptr)
            return;
        fTracking->store(true);
        window->TrackMouse([](PPoint) {}, false);
        fTracking->store(false);
    }

private:
    std::shared_ptr<std::atomic<bool>> fTracking;
};

// A press held in a module's own window (a slider being dragged) when
// every panel comes home, as before the sound is replaced: the press has
// ended when the panel is back, for the canvas may delete it with its
// module right after.
TEST_F(DetachedRemoval, APressHeldInTheWindowEndsBeforeThePanelComesHome)
{
    Chain c;
    WorkspaceInWindow w;
    UIPartialProcessor* panel = ShowWithTheFilterDetached(w, c);
    ASSERT_EQ(w.workspace->CountDetachedWindows(), 1);
    test_support::TestWindow* detached = made.back();

    auto tracking = std::make_shared<std::atomic<bool>>(false);
    auto* tracker = new TrackingElement(tracking);
    test_support::UnderViewLock(detached, [&] {
        panel->AddElement(tracker, 0);
        panel->InvalidateLayout();
    });
    (void)detached->RunMainThreadPass();
    const PRect frame = test_support::UnderViewLock(detached, [&] { return tracker->Frame(); });
    ASSERT_GT(frame.Width(), 0);
    detached->Press(frame.Center());
    (void)detached->ReplayScript();
    ASSERT_TRUE(test_support::WaitUntil([&] { return tracking->load(); }));

    w.workspace->CloseAllDetachedWindows();
    EXPECT_FALSE(tracking->load()) << "the press went on in a window that had let go of its panel";
    EXPECT_EQ(w.workspace->CountDetachedWindows(), 0);
}

} // namespace
