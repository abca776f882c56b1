// The status line in windows of three widths and at two font sizes: every
// text it shows has the room for all of it (the preset name alone may be
// shortened, as a user's text of any length is), nothing reaches past the
// line's end, and the line grows with the font.

#include "tests/editor/shell/MainWindowFixture.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using test_support::EditorWindowFixture;

class StatusLineLayoutTest : public EditorWindowFixture
{
protected:
    // An editor built at the font size delta, its window `width` wide.
    QorinEditor* OpenAt(float delta, float width)
    {
        PMessage stored;
        stored.AddInt32("welcome_msg_shown", 1);
        stored.AddInt32("auto_set_font_size", 0);
        stored.AddFloat("font_size_delta", delta);
        QorinEditor* editor = OpenEditorWith(stored);
        Window()->ResizeTo(width, 500, false);
        Window()->RunMainThreadPass();
        return editor;
    }
};

struct LineCase {
    float delta;
    float width;
};

// The texts of the line and the room each has; under the view lock.
void ExpectEveryTextWhole(QorinEditor* editor)
{
    UIElement* line = editor->fStatusLine;
    PRect const bounds = line->Frame();
    for (int i = 0; i < line->CountChildren(); i++) {
        UIElement* part = line->ChildAt(i);
        PRect const frame = part->Frame();
        SCOPED_TRACE(i);
        // Gone parts have no frame; every other lies inside the line.
        if (frame.Width() <= 0)
            continue;
        EXPECT_GE(frame.left, bounds.left);
        EXPECT_LE(frame.right, bounds.right) << "past the line's end";
        if (auto* button = dynamic_cast<UIButton*>(part)) {
            SCOPED_TRACE(button->Label().String());
            if (button != editor->fPresetNameButton) {
                EXPECT_FALSE(button->IsLabelShortened());
            }
        } else if (auto* label = dynamic_cast<UIString*>(part)) {
            SCOPED_TRACE(label->Text());
            float textWidth = 0;
            label->GetPreferredSize(&textWidth, nullptr);
            EXPECT_GE(frame.Width(), textWidth);
        }
    }
    // The controls never go.
    for (UIElement* kept : std::vector<UIElement*>{
             editor->fEditScreenButton, editor->fSettingsScreenButton, editor->fPresetNameButton,
             editor->fPresetVolumeButton, editor->fTempoButton}) {
        EXPECT_GT(kept->Frame().Width(), 0);
        EXPECT_LE(kept->Frame().right, bounds.right);
    }
}

TEST_F(StatusLineLayoutTest, EveryTextHasItsRoomAtEachWidthAndFontSize)
{
    LineCase const cases[] = {{0, 800}, {0, 1200}, {0, 1920}, {6, 800}, {6, 1200}, {6, 1920}};
    for (LineCase const& c : cases) {
        SCOPED_TRACE(std::to_string(c.delta) + " points more, " + std::to_string(c.width) +
                     " wide");
        QorinEditor* editor = OpenAt(c.delta, c.width);
        Window()->Invalidate();
        Window()->RunMainThreadPass();
        ASSERT_TRUE(Window()->LockViewHierarchy());
        EXPECT_EQ(editor->fStatusLine->Frame().Width(), c.width);
        ExpectEveryTextWhole(editor);
        Window()->UnlockViewHierarchy();
        CloseEditor();
        PFontEngine::Default()->SetSystemFontDeltaSize(0, 1);
    }
}

TEST_F(StatusLineLayoutTest, LineGrowsWithTheFontAndGivesBackRoomWhenWider)
{
    QorinEditor* editor = OpenAt(0, 1200);
    ASSERT_TRUE(Window()->LockViewHierarchy());
    float const normal = editor->fStatusLine->Frame().Height();
    Window()->UnlockViewHierarchy();
    CloseEditor();

    editor = OpenAt(6, 800);
    ASSERT_TRUE(Window()->LockViewHierarchy());
    EXPECT_GT(editor->fStatusLine->Frame().Height(), normal);
    // At 800 the larger font leaves no room for the counts.
    EXPECT_EQ(editor->fPartialCountLabel->Frame().Width(), 0);
    Window()->UnlockViewHierarchy();
    // A wider window brings them back.
    Window()->ResizeTo(1920, 500, false);
    Window()->RunMainThreadPass();
    ASSERT_TRUE(Window()->LockViewHierarchy());
    EXPECT_GT(editor->fPartialCountLabel->Frame().Width(), 0);
    EXPECT_STREQ(editor->fEditScreenButton->Label().String(), "Edit");
    ExpectEveryTextWhole(editor);
    Window()->UnlockViewHierarchy();
    CloseEditor();
    PFontEngine::Default()->SetSystemFontDeltaSize(0, 1);
}

// The line keeps one height on every screen and at every width: the counts
// that give way in a narrow window were taller than the line's other parts,
// and the line shrank with them, cutting the screen buttons' words.
TEST_F(StatusLineLayoutTest, LineKeepsItsHeightOnEveryScreenAndWidth)
{
    for (float const delta : {0.0f, 2.0f, 6.0f}) {
        SCOPED_TRACE(std::to_string(delta) + " points more");
        QorinEditor* editor = OpenAt(delta, 1920);
        ASSERT_TRUE(Window()->LockViewHierarchy());
        float const wide = editor->fStatusLine->Frame().Height();
        EXPECT_GT(editor->fPartialCountLabel->Frame().Width(), 0);
        Window()->UnlockViewHierarchy();
        for (float const width : {1200.0f, 800.0f}) {
            Window()->ResizeTo(width, 500, false);
            Window()->RunMainThreadPass();
            for (QorinEditor::ActiveScreen const screen :
                 {QorinEditor::kControllersScreen, QorinEditor::kSettingsScreen,
                  QorinEditor::kPresetsScreen, QorinEditor::kEditScreen}) {
                SCOPED_TRACE(std::to_string(width) + " wide, screen " + std::to_string(screen));
                editor->SetMainScreen(screen);
                Window()->RunMainThreadPass();
                ASSERT_TRUE(Window()->LockViewHierarchy());
                EXPECT_EQ(editor->fStatusLine->Frame().Height(), wide);
                ExpectEveryTextWhole(editor);
                Window()->UnlockViewHierarchy();
            }
        }
        CloseEditor();
        PFontEngine::Default()->SetSystemFontDeltaSize(0, 1);
    }
}

} // namespace
