#include "tests/editor/workspace/WorkspaceFixture.h"

#include "framework/KernelKit/PLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

// Removing a module while its panel sits in a window of its own, from a
// thread that holds the canvas's view lock (a 'DelP' handled on a window
// thread): the removal must neither wait for the detached window's looper,
// which needs that lock to hand the panel back, nor wait without end.

namespace
{

using test_support::WorkspaceInWindow;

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

    std::vector<test_support::TestWindow*> made;
};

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

TEST_F(DetachedRemoval, ReturnsWhileTheCallerHoldsTheViewLock)
{
    Chain c;
    WorkspaceInWindow w;
    w.Show(&c.sound);
    UIPartialProcessor* panel = w.PanelOf(c.filter);
    w.workspace->EditProcessor(panel);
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
        w.Show(&c.sound);
        UIPartialProcessor* panel = w.PanelOf(c.filter);
        w.workspace->EditProcessor(panel);
        ASSERT_FALSE(made.empty());
        // The user closes the window as the module is deleted.
        (void)made.back()->PostMessage(PLooper::kQuitRequest);
        ASSERT_TRUE(RemoveHoldingTheViewLock(w, panel)) << round;
        EXPECT_EQ(w.workspace->Panels().CountItems(), 1);
        EXPECT_EQ(w.workspace->CountDetachedWindows(), 0);
        EXPECT_EQ(w.workspace->CountChildren(), 1);
    }
}

} // namespace
