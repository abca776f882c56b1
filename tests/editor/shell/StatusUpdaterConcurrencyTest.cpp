// The status-line updater against the unit moving the editor's tree
// between windows, as closing and reopening the view does: under
// ThreadSanitizer, any write of the updater into the tree that is not
// ordered with the move, or with a window drawing it, is reported.

#include "framework/KernelKit/PThread.h"
#include "tests/editor/shell/MainWindowFixture.h"
#include "tests/support/BoundedWait.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace
{

using test_support::EditorWindowFixture;
using test_support::TestWindow;
using test_support::TestWindowHolder;
using test_support::TickThread;

class StatusUpdaterConcurrencyTest : public EditorWindowFixture
{
};

TEST_F(StatusUpdaterConcurrencyTest, UpdaterFollowsTheTreeBetweenWindows)
{
    QorinEditor* editor = OpenEditor();
    auto* second = new TestWindow(kWidth, kHeight);
    TestWindowHolder secondHolder(second);
    TickThread firstTicks(Window(), true);
    TickThread secondTicks(second, true);

    TestWindow* windows[] = {Window(), second};
    for (int round = 0; round < 40; round++) {
        {
            std::lock_guard<std::mutex> lock(fSoundManager.mutex);
            fSoundManager.tempo = 100.0f + float(round);
            if (round % 5 == 0)
                fSoundManager.last_error = "Wrong connections";
        }
        MoveEditorTree(editor, windows[round % 2], windows[(round + 1) % 2]);
        // Let the updater take at least one round in this state.
        editor->RefreshStatusLine();
    }
    // An even number of moves: the tree ends in the first window, where the
    // editor's destructor expects it.
    ASSERT_EQ(editor->Window(), Window());
    firstTicks.Stop();
    secondTicks.Stop();
    CloseEditor();
}

// The engine's error text waits in the editor until a window shows it: a
// window that refuses its lock (reserved for another thread while it
// closes there) or holds it busy does not make it vanish unseen.
TEST_F(StatusUpdaterConcurrencyTest, EngineErrorWaitsForAWindowThatShowsIt)
{
    QorinEditor* editor = OpenEditor();
    // The refreshes are the test's own.
    editor->StopStatusUpdater();
    auto refresh = [editor] {
        EXPECT_TRUE(test_support::WaitUntil([editor] { return editor->RefreshStatusLine(); }));
    };
    auto layers = [this] { return Window()->CountLayers(); };
    auto setError = [this] {
        std::lock_guard<std::mutex> lock(fSoundManager.mutex);
        fSoundManager.last_error = "Wrong connections";
    };
    int const before = layers();

    // Reserved for another thread: refused for good, nothing to retry.
    thread_id other = 0;
    std::thread([&other] { other = PThread::FindCurrent(); }).join();
    setError();
    Window()->ViewHierarchyLocker()->AllowLockingForOneThread(other);
    EXPECT_TRUE(editor->RefreshStatusLine());
    Window()->ViewHierarchyLocker()->AllowLockingForOneThread(0);
    EXPECT_EQ(layers(), before);
    refresh();
    EXPECT_EQ(layers(), before + 1);
    Window()->RemoveAllLayers();

    // Busy: held by another thread (a tick drawing). The refresh neither
    // waits for it nor holds the window link meanwhile.
    setError();
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::thread drawing([&] {
        locked = Window()->LockViewHierarchy();
        (void)test_support::WaitUntil([&] { return release.load(); });
        if (locked)
            Window()->UnlockViewHierarchy();
    });
    ASSERT_TRUE(test_support::WaitUntil([&] { return locked.load(); }));
    std::atomic<bool> returned{false};
    std::atomic<bool> done{true};
    std::thread refresher([&] {
        done = editor->RefreshStatusLine();
        returned = true;
    });
    const bool refreshReturned = test_support::WaitUntil([&] { return returned.load(); });
    const bool linkFree = editor->fWindowLinkMutex.try_lock();
    if (linkFree)
        editor->fWindowLinkMutex.unlock();
    release = true;
    drawing.join();
    refresher.join();
    EXPECT_TRUE(refreshReturned) << "the refresh waited for the view lock";
    EXPECT_TRUE(linkFree) << "the refresh held the window link";
    EXPECT_FALSE(done.load()) << "a busy lock asks for another round";
    EXPECT_EQ(layers(), before);
    refresh();
    EXPECT_EQ(layers(), before + 1);
    {
        std::lock_guard<std::mutex> lock(fSoundManager.mutex);
        EXPECT_TRUE(fSoundManager.last_error.IsEmpty());
    }
}

} // namespace
