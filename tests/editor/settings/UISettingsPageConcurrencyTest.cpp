// The User Interface settings page against the unit moving the editor's
// tree between windows while both windows draw, and against the editor
// ending while a theme panel is open. Under ThreadSanitizer any use of a
// window or of the tree that is not ordered with the move is reported.

#include "tests/editor/settings/UISettingsPageFixture.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace ui_page_test
{
namespace
{
using test_support::TickThread;

class UISettingsPageConcurrencyTest : public UISettingsPageTest
{
};

TEST_F(UISettingsPageConcurrencyTest, ShapePicksAndRefreshesFollowTheTreeBetweenWindows)
{
    UIColorManager* colors = UIColorManager::Default();
    Open();
    auto* second = new TestWindow(kWidth, kHeight);
    TestWindowHolder secondHolder(second);
    second->OpenWindow();
    ASSERT_NE(second->Run(), 0);
    UIMenuField* width = ShapeField(0x84ffff);
    ASSERT_NE(width, nullptr);
    Context* context = width->GetContext();
    TickThread firstTicks(Window(), true);
    TickThread secondTicks(second, true);

    TestWindow* windows[] = {Window(), second};
    for (int round = 0; round < 30; round++) {
        SCOPED_TRACE(round);
        TestWindow* from = windows[round % 2];
        TestWindow* to = windows[(round + 1) % 2];
        // A pick queued in the window the tree is about to leave.
        PMessage pick(*width->Menu()->ItemAt(round % 21)->Message());
        ASSERT_EQ(from->PostMessage(&pick, context), 0);
        fEditor->UpdateUISettingsPanelV3();
        MoveEditorTree(fEditor, from, to);
        Settle(from);
        EXPECT_EQ(EntryValue(0x84ffff), static_cast<std::uint32_t>(round % 21));
    }
    // An even number of moves: the tree ends in the first window, where the
    // editor's end expects it.
    ASSERT_EQ(fEditor->Window(), Window());
    firstTicks.Stop();
    secondTicks.Stop();
    CloseEditor();
    EXPECT_EQ(colors->GetRGBColor(0x84ffff), 29u % 21u);
}

// A helper that waits for a user who answers only after the editor is gone
// (briefly: a helper the panel failed to end would outlive the test).
class UISettingsOpenPanelTest : public UISettingsThemeFileTest
{
};

TEST_F(UISettingsOpenPanelTest, EndingTheEditorWhileAThemePanelIsOpenCallsNothing)
{
    std::ofstream(fFolder.At("zenity"))
        << "#!/bin/sh\necho run >> '" << fFolder.At("runs") << "'\nexec sleep 3\n";
    std::string const theme = fThemes.At("late.Theme");
    Open();
    std::map<std::uint32_t, std::uint32_t> const before = TableNow();
    Choose("Import...", theme);
    // A theme appears where the panel would answer, too late.
    UIColorManager::Default()->SetRGBColor(0xf30000, 0xFF0A0B0C);
    ASSERT_EQ(UIColorManager::Default()->Export(theme.c_str()), 0);
    UIColorManager::Default()->SetRGBColor(0xf30000, before.at(0xf30000));

    // The editor ends off the window's main thread here, so that its end
    // waits for the panel's looper (on the main thread it would leave the
    // looper to end at its next poll, which the test's exit may overtake):
    // the open chooser is cancelled and no callback comes.
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        CloseEditor();
        closed.store(true);
    });
    EXPECT_TRUE(WaitUntil([&] { return closed.load(); }));
    closer.join();
    EXPECT_EQ(TableNow(), before);
}

} // namespace
} // namespace ui_page_test
