#include "ui/lists/UIList.h"

#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/ListWindowFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

using test_support::ListWindowTest;

constexpr std::uint32_t kRowsCode = 0x55496C69; // 'UIli'

// Auto-expansion runs on the window's low-resolution timer thread and takes
// the view lock there.
class ListAutoExpandTest : public ListWindowTest
{
protected:
    // Two collapsed expandable rows A and B with a child each.
    void MakeCollapsedBranches(long long delayMicros)
    {
        MakeList(UIList::kAcceptsDrops);
        EXPECT_FALSE(list->AutoExpandEnabled());
        EXPECT_EQ(list->AutoExpandDelay(), 1000000);
        Add("A");
        Add("a1", "A");
        Add("B");
        Add("b1", "B");
        EXPECT_TRUE(window->LockViewHierarchy());
        for (const char* name : {"A", "B"}) {
            rows.at(name)->MakeExpandable(true);
            list->ExpandItem(rows.at(name), false);
        }
        window->UnlockViewHierarchy();
        list->OnMouseOverAutoExpand(delayMicros);
        EXPECT_TRUE((list->Flags() & UI_REQUIRES_MOUSE_MOVED_EVENTS) != 0);
        TakeLog();
    }
    bool Expanded(const char* name)
    {
        EXPECT_TRUE(window->LockViewHierarchy());
        const bool expanded = rows.at(name)->IsExpanded();
        window->UnlockViewHierarchy();
        return expanded;
    }

    PMessage drag{kRowsCode};
};

// A drag held over a collapsed row for the delay expands it; held over an
// expanded one, it collapses it.
TEST_F(ListAutoExpandTest, HeldDragTogglesTheExpansionOfTheRowUnderIt)
{
    MakeCollapsedBranches(1000);
    list->MouseMoved(InRow(0, 5), UI_TRANSIT_ENTERED, &drag); // A
    EXPECT_TRUE(test_support::WaitUntil([&] { return Expanded("A"); }));
    ASSERT_TRUE(window->LockViewHierarchy());
    list->ExpandItem(rows.at("B"), true);
    window->UnlockViewHierarchy();
    // Visible: A a1 B b1; B is expanded now and collapses when held.
    list->MouseMoved(InRow(2, 5), UI_TRANSIT_INSIDE, &drag);
    EXPECT_TRUE(test_support::WaitUntil([&] { return !Expanded("B"); }));
    ASSERT_TRUE(window->LockViewHierarchy());
    EXPECT_EQ(Order(), "A a1 B (b1)");
    window->UnlockViewHierarchy();
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"h6:0", "e32:0", "h6:2", "e32:2", "h6:2", "e32:2"}));
}

// The pointer moves on from A while the thread delivering moves holds the
// view lock and A's task, already due, waits for that lock: cancelling it
// must neither wait forever for the task nor let it expand A afterwards.
// B's task, due later, shows that A's had its turn.
TEST_F(ListAutoExpandTest, MovingOnCancelsATaskWaitingForTheLock)
{
    MakeCollapsedBranches(1000);
    std::atomic<bool> done{false};
    std::thread mover([&] {
        if (!window->LockViewHierarchy())
            return;
        list->MouseMoved(InRow(0, 5), UI_TRANSIT_ENTERED, &drag); // A
        // Gives A's task time to start waiting; passes either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        list->MouseMoved(InRow(1, 5), UI_TRANSIT_INSIDE, &drag); // B
        window->UnlockViewHierarchy();
        done = true;
    });
    if (!test_support::WaitUntil([&] { return done.load(); })) {
        ADD_FAILURE() << "cancelling the auto-expand task deadlocked";
        std::abort(); // the mover cannot be joined
    }
    mover.join();
    EXPECT_TRUE(test_support::WaitUntil([&] { return Expanded("B"); }));
    EXPECT_FALSE(Expanded("A"));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"h6:2", "e32:2"}));
}

// A hovered row removed before its delay ends, then the list itself: the
// task, when it runs, touches neither.
TEST_F(ListAutoExpandTest, PendingExpansionOfRemovedRowsAndListDoesNothing)
{
    MakeCollapsedBranches(20000);
    list->MouseMoved(InRow(0, 5), UI_TRANSIT_ENTERED, &drag);
    ASSERT_EQ(list->HoveredRow(), rows.at("A"));
    ASSERT_TRUE(window->LockViewHierarchy());
    list->RemoveItem(rows.at("A"), true);
    EXPECT_EQ(list->HoveredRow(), nullptr);
    list->Unsubscribe(this);
    EXPECT_EQ(root->RemoveElement(list, true), 0);
    list = nullptr;
    window->UnlockViewHierarchy();
    // A second list hovered later: its task runs after the first one's.
    auto* other = new UIList(UIList::kAcceptsDrops);
    ASSERT_TRUE(window->LockViewHierarchy());
    root->AddElement(other);
    other->SetFrame(test_support::kTestListFrame);
    auto* row = new test_support::ListTestRow("C", 10, 0);
    other->AddItem(row);
    other->AddItem(new test_support::ListTestRow("c1", 10, 0), -1, row);
    row->MakeExpandable(true);
    other->ExpandItem(row, false);
    window->UnlockViewHierarchy();
    other->OnMouseOverAutoExpand(20000);
    other->MouseMoved(InRow(0, 5), UI_TRANSIT_ENTERED, &drag);
    EXPECT_TRUE(test_support::WaitUntil([&] {
        EXPECT_TRUE(window->LockViewHierarchy());
        const bool expanded = row->IsExpanded();
        window->UnlockViewHierarchy();
        return expanded;
    }));
}

} // namespace
