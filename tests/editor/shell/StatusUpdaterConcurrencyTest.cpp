// The status-line updater against the unit moving the editor's tree
// between windows, as closing and reopening the view does: under
// ThreadSanitizer, any write of the updater into the tree that is not
// ordered with the move, or with a window drawing it, is reported.

#include "tests/editor/shell/MainWindowFixture.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"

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

} // namespace
