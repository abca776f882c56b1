// The link that work on other threads holds of a row or slider: the work
// runs with the element's window's view lock held, never after the element
// went, and at once for a caller that holds that lock already.

#include "editor/parameters/ParameterElementLink.h"

#include "tests/support/ui/TestWindow.h"
#include "ui/elements/UIElement.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

using namespace std::chrono_literals;
using test_support::TestWindow;

class ParameterElementLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(100, 50);
        root = new UIElement(PRect(0, 0, 100, 50), "root", 0, 0, UIElement::kNoLimit, 0,
                             UIElement::kNoLimit, 0, 0);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        link.Attach(root, window);
    }
    void TearDown() override
    {
        link.Drop();
        window->Quit();
    }

    // Runs the link's work, noting whether it ran with the view lock held.
    bool Run(std::chrono::milliseconds patience, bool* ranLocked)
    {
        return link.RunLocked(
            [&](UIElement* element, UIWindowBase* in) {
                EXPECT_EQ(element, root);
                EXPECT_EQ(in, window);
                *ranLocked = in->ViewHierarchyLocker()->IsLockedByCurrentThread();
            },
            patience);
    }

    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    ParameterElementLink link;
};

TEST_F(ParameterElementLinkTest, WorkRunsUnderTheViewLockAlsoForACallerHoldingIt)
{
    bool ranLocked = false;
    EXPECT_TRUE(Run(2000ms, &ranLocked));
    EXPECT_TRUE(ranLocked);
    EXPECT_FALSE(window->ViewHierarchyLocker()->IsLocked());

    // A report made under the lock (the wheel's) is served at once: with no
    // patience at all, where trying the lock would refuse the holder.
    ranLocked = false;
    ASSERT_TRUE(window->LockViewHierarchy());
    EXPECT_TRUE(Run(0ms, &ranLocked));
    EXPECT_TRUE(ranLocked);
    window->UnlockViewHierarchy();
    EXPECT_FALSE(window->ViewHierarchyLocker()->IsLocked());
}

TEST_F(ParameterElementLinkTest, NoWorkForAGoneElementOrALockKeptBusy)
{
    // The lock held by another thread for longer than the patience.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        ASSERT_TRUE(window->LockViewHierarchy());
        held.store(true);
        while (!release.load())
            std::this_thread::sleep_for(1ms);
        window->UnlockViewHierarchy();
    });
    while (!held.load())
        std::this_thread::sleep_for(1ms);
    bool ranLocked = false;
    EXPECT_FALSE(Run(20ms, &ranLocked));
    release.store(true);
    holder.join();
    EXPECT_FALSE(ranLocked);

    link.Drop();
    EXPECT_FALSE(Run(2000ms, &ranLocked));
    EXPECT_FALSE(ranLocked);
}

} // namespace
