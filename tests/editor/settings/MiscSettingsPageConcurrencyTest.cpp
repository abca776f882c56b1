#include "editor/shell/QorinEditor.h"

#include "framework/ApplicationKit/PMessage.h"
#include "tests/editor/settings/MiscSettingsPageFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/window/UIWindowBase.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using test_support::TestWindow;

class MiscSettingsPageConcurrency : public test_support::MiscSettingsPageFixture
{
};

// The pop-up help choice reports on the window's input thread while the
// main thread may be relinking the editor (the unit closing or opening the
// view): the choice reads the link under its mutex.
TEST_F(MiscSettingsPageConcurrency, HelpChoiceReadsTheLinkUnderItsMutex)
{
    QorinEditor* editor = OpenWith(PMessage());
    TestWindow* window = Window();
    auto* help = Control<UIUniversalController>("Enable pop-up help");
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(help->fChangeFunction);
    editor->pref_enable_popup_help = 0;

    std::atomic<bool> done{false};
    std::thread relinker([&] {
        // Relinked to the window that shows the tree: a relink to another
        // would have the status updater write into a tree that this window's
        // threads still show.
        while (!done.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
            editor->SetWindow(window);
        }
    });
    std::thread input([&] {
        for (int i = 0; i < 2000; i++)
            help->fChangeFunction(help, 0);
        done.store(true, std::memory_order_release);
    });
    input.join();
    relinker.join();
    EXPECT_EQ(window->HelpMode(), 0);
}

// A real click reports on the window's input thread, while the status-line
// updater takes the link and then the view lock every round: the choice
// waits for the link only while it holds no view lock, so neither waits for
// the other for good.
TEST_F(MiscSettingsPageConcurrency, ClickedHelpChoiceReachesTheWindowBesideTheUpdater)
{
    QorinEditor* editor = OpenWith(PMessage());
    auto* help = Control<UIUniversalController>("Enable pop-up help");
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(Window()->LockViewHierarchy());
    UIButtonGroup* group = help->ButtonGroup();
    UIElement* no = group != nullptr ? group->ChildAt(0) : nullptr;
    const PPoint point = no != nullptr ? no->Frame().Center() : PPoint();
    const bool shown = no != nullptr && !no->IsHiddenComparedTo();
    Window()->UnlockViewHierarchy();
    ASSERT_TRUE(shown) << "the row of buttons fits the page";
    ASSERT_EQ(Window()->HelpMode(), 2);

    Window()->Press(point).ReleaseButtons(point);
    Window()->ReplayScript();
    ASSERT_TRUE(test_support::WaitUntil([&] { return Window()->PendingInputRecords() == 0; }));
    EXPECT_EQ(editor->pref_enable_popup_help, 0);
    EXPECT_EQ(Window()->HelpMode(), 0);
}

// The status-line updater holds the link while it writes into the tree; a
// name refused meanwhile is still shown, in the window that shows the field.
TEST_F(MiscSettingsPageConcurrency, RefusalWhileTheLinkIsBusyStillShows)
{
    QorinEditor* editor = OpenWith(PMessage());
    RemoveMessages(Window());
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread updater([&] {
        std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
        holding.store(true, std::memory_order_release);
        while (!release.load(std::memory_order_acquire))
            std::this_thread::yield();
    });
    ASSERT_TRUE(test_support::WaitUntil([&] { return holding.load(); }));
    EnterAuthorName("John_Smith");
    release.store(true, std::memory_order_release);
    updater.join();
    EXPECT_EQ(MessageTexts(Window()),
              std::vector<std::string>{"Name should consist of only letters, numbers and space!\n"
                                       "No special characters are allowed."});
}

} // namespace
