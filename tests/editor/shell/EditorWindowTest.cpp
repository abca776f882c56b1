/*
 * Opens the editor in a test window and checks what a user would meet there: the element tree, the
 * four screens, the status line, the welcome panel, close requests and the help delay. Apart from
 * the plain width table, the tests get their editor from the fixture's OpenEditor, act on it by
 * direct calls, scripted clicks or posted messages, and then compare element states. Elements are
 * read under the window's view lock, which is given back before a main-thread pass, a replayed
 * script or a screen switch. Colours, the default font engine, the display width source and the
 * help delay are reached through static calls, not through one editor, so tests set or clear what
 * they rely on.
 */
#include "editor/shell/PresetVolumeText.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/editor/shell/MainWindowFixture.h"
#include "tests/support/BoundedWait.h"
#include "ui/containers/UITabGroup.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/PreferenceCollection.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIRasterGraphics.h"
#include "ui/widgets/UIString.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/colour/UIColorManager.h"

#include <gtest/gtest.h>

namespace
{

using test_support::EditorWindowFixture;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class EditorWindowTest : public EditorWindowFixture
{
};

// --- font size from the display --------------------------------------------------

TEST(EditorFontSizing, DeltaFollowsTheDisplayWidth)
{
    struct Case {
        float width;
        int delta;
    };
    // Widths sit on both sides of each step, and a limit belongs to the smaller size: 1280 still
    // gives -1 and 1281 gives 0. The step at 1600 goes from 0 straight to 2, so no width here
    // yields 1. The last pair shows that 2561 and 7680 share the top value.
    Case const cases[] = {{1024, -1}, {1280, -1}, {1281, 0}, {1600, 0}, {1601, 2},
                          {2048, 2},  {2049, 3},  {2560, 3}, {2561, 4}, {7680, 4}};
    for (Case const& entry : cases) {
        SCOPED_TRACE(entry.width);
        EXPECT_EQ(QorinEditor::FontSizeDeltaForDisplayWidth(entry.width), entry.delta);
    }
}

TEST_F(EditorWindowTest, FirstBuildSizesTheFontOnceAndKeepsTheChoice)
{
    // The source has to be replaced before the editor opens, because the first build reads it. A
    // width of 2560 is the last one that maps to 3 in the table above.
    QorinEditor::SetDisplayWidthSource([] { return 2560.0f; });
    QorinEditor* editor = OpenEditor();
    EXPECT_EQ(editor->font_size_delta, 3.0f);
    // The build clears this flag once it has chosen a size, and the same delta must have reached
    // the default font engine.
    EXPECT_EQ(editor->auto_set_font_size, 0);
    EXPECT_EQ(PFontEngine::Default()->Delta(), 3);
}

// --- the tree ---------------------------------------------------------------------

TEST_F(EditorWindowTest, TreeHoldsStatusLineThenFourScreensOfWhichOnlyTheWorkspaceShows)
{
    QorinEditor* editor = OpenEditor();
    ASSERT_TRUE(Window()->LockViewHierarchy());
    UIElement* root = Window()->RootElement();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->CountChildren(), 5);
    // Child order in the tree, which is not the order of the ActiveScreen values: the presets
    // screen comes second among the screens here but has the last value there.
    UIElement* const expected[] = {editor->fStatusLine, editor->fWorkspace, editor->fPresetsScreen,
                                   editor->fControllersScreen, editor->fSettingsTabGroup};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(expected[i], nullptr);
        EXPECT_EQ(root->ChildAt(i), expected[i]);
        // Index 0 is the status line and index 1 the workspace; the three screens after them start
        // hidden.
        bool const shown = i < 2;
        EXPECT_EQ(root->ChildAt(i)->IsHiddenComparedTo(), !shown);
        // The workspace needs the flag as well although it starts visible, since a later switch
        // hides it and the shown screen must then get the whole area below the status line.
        if (i >= 1) {
            EXPECT_NE(root->ChildAt(i)->Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN, 0u);
        }
    }
    auto* tabs = dynamic_cast<UITabGroup*>(editor->fSettingsTabGroup);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->CountTabs(), 4);

    // The status line's kept elements sit where the line's order puts them.
    UIElement* line = editor->fStatusLine;
    ASSERT_EQ(line->CountChildren(), 25);
    struct Kept {
        int index;
        UIElement* element;
    };
    // Positions count every child of the line, including those the editor keeps no pointer to. An
    // element inserted at position 5, say, moves every entry from 6 on by one and also changes the
    // total of 25 checked above.
    Kept const kept[] = {
        {0, editor->fEditScreenButton},     {2, editor->fControllersScreenButton},
        {4, editor->fSettingsScreenButton}, {6, editor->fPresetsScreenButton},
        {8, editor->fPresetNameButton},     {9, editor->fGenerateButton},
        {13, editor->fPresetVolumeButton},  {17, editor->fPolyphonyLabel},
        {20, editor->fPartialCountLabel},   {23, editor->fTempoButton},
    };
    for (Kept const& entry : kept) {
        SCOPED_TRACE(entry.index);
        EXPECT_EQ(line->ChildAt(entry.index), entry.element);
    }
    EXPECT_EQ(editor->fEditScreenButton->State(), 1);
    EXPECT_EQ(editor->fPresetsScreenButton->State(), 0);
    Window()->UnlockViewHierarchy();
}

// The canvas and the status line's inactive icons take the workspace's
// colours: the shell, which draws with them first, used to register them
// as copies of other entries, and the first registration is the one kept
// (the canvas was 0x2C2C2C).
TEST_F(EditorWindowTest, TheCanvasAndInactiveIconsHaveTheWorkspacesColours)
{
    UIColorManager* colors = UIColorManager::Default();
    ASSERT_NE(colors, nullptr);
    // The default manager may still hold entries from an editor opened by an earlier test, and
    // those would win over the new ones. Removing both makes this build's own registration the
    // first.
    colors->RemoveRGBColor(0x010000);
    colors->RemoveRGBColor(0x080000);
    (void)OpenEditor();
    EXPECT_EQ(colors->GetRGBColor(0x010000), 0xFF1F1F1Fu);
    EXPECT_EQ(colors->GetRGBColor(0x080000), 0xFFAAAAAAu);
}

TEST_F(EditorWindowTest, BuildingAgainKeepsTheTree)
{
    QorinEditor* editor = OpenEditor();
    UIElement* const root = Window()->RootElement();
    UIElement* const line = editor->fStatusLine;
    // OpenEditor has already built the window, so this is a second build with the same size.
    // Comparing pointers shows that the elements were kept, not replaced by equal ones; other code
    // holding such pointers depends on that.
    editor->BuildEditorWindow(kWidth, kHeight);
    EXPECT_EQ(Window()->RootElement(), root);
    EXPECT_EQ(editor->fStatusLine, line);
}

TEST_F(EditorWindowTest, StatusLineIsNeverNarrowerThan320)
{
    QorinEditor* editor = OpenEditor();
    // Only the last width is below the limit: at 200 the line has to stay 320 wide and reach past
    // the window's edge.
    for (float width : {1200.0f, 400.0f, 200.0f}) {
        SCOPED_TRACE(width);
        Window()->ResizeTo(width, 300, false);
        Window()->RunMainThreadPass();
        ASSERT_TRUE(Window()->LockViewHierarchy());
        EXPECT_GE(editor->fStatusLine->Frame().Width(), 320.0f);
        Window()->UnlockViewHierarchy();
    }
}

TEST_F(EditorWindowTest, VolumeButtonShowsSilenceLikeThePopUpAndHasRoomForIt)
{
    QorinEditor* editor = OpenEditor();
    {
        // The block ends before the editor is called, so the sound manager's mutex is free again
        // should the update need it.
        std::lock_guard<std::mutex> lock(fSoundManager.mutex);
        fSoundManager.master_volume = 0.0f;
    }
    editor->UpdateEditorForPreset();
    Window()->RunMainThreadPass();
    ASSERT_TRUE(Window()->LockViewHierarchy());
    UIButton* button = editor->fPresetVolumeButton;
    // The escaped bytes are the UTF-8 form of the infinity sign, since a gain of 0 has no finite
    // level in decibels.
    EXPECT_STREQ(button->Label().String(), "-\xE2\x88\x9E dB");
    EXPECT_FALSE(button->IsLabelShortened());
    // Room for the longest text a pop-up volume gives (-59.9 dB).
    button->SetLabel(FormatPresetVolume(0.00101f), false);
    // The lock is given back before the pass, and the label is judged only after that pass, when
    // the new text has been laid out and drawn.
    Window()->UnlockViewHierarchy();
    Window()->Invalidate();
    Window()->RunMainThreadPass();
    ASSERT_TRUE(Window()->LockViewHierarchy());
    // 20 * log10(0.00101) is about -59.91, which rounds to -59.9. A gain of 0.001 would be exactly
    // -60, so this value lies just above that.
    EXPECT_STREQ(button->Label().String(), "-59.9 dB");
    EXPECT_FALSE(button->IsLabelShortened());
    Window()->UnlockViewHierarchy();
}

// The speaker beside the volume follows it: struck through for silence
// only, and drawn as the icon it names.
TEST_F(EditorWindowTest, VolumeSpeakerFollowsTheVolume)
{
    QorinEditor* editor = OpenEditor();
    struct Case {
        float gain;
        std::uint32_t icon;
    };
    // The four icons all differ, so each step has to replace the one before it; an update that
    // left the old icon in place would fail on the next row. In decibels the gains are about -6,
    // silence, +6 and -40.
    Case const cases[] = {{0.5f, IconCode("volm")},
                          {0.0f, IconCode("vol!")},
                          {2.0f, IconCode("volu")},
                          {0.01f, IconCode("volo")}};
    for (Case const& entry : cases) {
        SCOPED_TRACE(entry.gain);
        {
            std::lock_guard<std::mutex> lock(fSoundManager.mutex);
            fSoundManager.master_volume = entry.gain;
        }
        editor->UpdateEditorForPreset();
        ASSERT_TRUE(Window()->LockViewHierarchy());
        EXPECT_EQ(editor->fPresetVolumeIconCode, entry.icon);
        PBufferWindow const* shown = editor->fPresetVolumeIcon->View();
        ASSERT_NE(shown, nullptr);
        // The expected icon is rendered at the height actually shown, so the comparison holds
        // whatever size the status line gives its icons.
        int const size = shown->BufferHeight();
        // The colour argument 0x80000 is the same entry as 0x080000 in the colour test above, the
        // one for inactive icons.
        PBufferWindow* expected = GetCachedSVGImage(entry.icon, 0x80000, size, size);
        ASSERT_NE(expected, nullptr);
        // Equal widths are required before the pixel loop, which uses one pair of limits for both
        // buffers.
        ASSERT_EQ(shown->BufferWidth(), expected->BufferWidth());
        // Both loops stop at the first pixel that differs, so a wrong icon gives one failure and
        // not one for each pixel.
        bool same = true;
        for (int y = 0; y < size && same; y++) {
            for (int x = 0; x < shown->BufferWidth() && same; x++)
                same = shown->GetPixel(x, y) == expected->GetPixel(x, y);
        }
        EXPECT_TRUE(same) << "the speaker shows another icon";
        Window()->UnlockViewHierarchy();
    }
}

// --- screens -------------------------------------------------------------------------

TEST_F(EditorWindowTest, SwitchingShowsOneScreenAndLightsItsButton)
{
    QorinEditor* editor = OpenEditor();
    using Screen = QorinEditor::ActiveScreen;
    // Every entry differs from the one before it, and the first differs from the edit screen
    // active after opening, so each call is a real switch. Settings, presets and edit are also
    // reached from different screens.
    Screen const order[] = {QorinEditor::kPresetsScreen,  QorinEditor::kControllersScreen,
                            QorinEditor::kSettingsScreen, QorinEditor::kEditScreen,
                            QorinEditor::kSettingsScreen, QorinEditor::kPresetsScreen,
                            QorinEditor::kEditScreen};
    for (Screen screen : order) {
        SCOPED_TRACE(int(screen));
        editor->SetMainScreen(screen);
        ASSERT_TRUE(Window()->LockViewHierarchy());
        // Both arrays are indexed by the ActiveScreen value: edit 0, controllers 1, settings 2,
        // presets 3. A new or reordered value needs the same change in both.
        UIElement* const screens[] = {editor->fWorkspace, editor->fControllersScreen,
                                      editor->fSettingsTabGroup, editor->fPresetsScreen};
        UIButton* const buttons[] = {editor->fEditScreenButton, editor->fControllersScreenButton,
                                     editor->fSettingsScreenButton, editor->fPresetsScreenButton};
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(screens[i]->IsHiddenComparedTo(), i != int(screen));
            // Hidden once, never more: one Show brings it back.
            EXPECT_LE(screens[i]->HiddenCounter(), 1);
            EXPECT_EQ(buttons[i]->State(), i == int(screen) ? 1 : 0);
        }
        EXPECT_EQ(editor->fActiveScreen, int(screen));
        // The shown screen fills the window below the status line.
        PRect const shown = screens[int(screen)]->Frame();
        // No main-thread pass is run after the switch, so the new screen must already have its
        // frame when SetMainScreen returns.
        EXPECT_EQ(shown.top, editor->fStatusLine->Frame().bottom);
        EXPECT_EQ(shown.Width(), Window()->Bounds().Width());
        Window()->UnlockViewHierarchy();
    }
}

TEST_F(EditorWindowTest, ChoosingTheActiveScreenAgainChangesNothing)
{
    QorinEditor* editor = OpenEditor();
    editor->SetMainScreen(QorinEditor::kSettingsScreen);
    // A state the switch would overwrite.
    ASSERT_TRUE(Window()->LockViewHierarchy());
    editor->fEditScreenButton->SetStateInternal(1);
    Window()->UnlockViewHierarchy();
    editor->SetMainScreen(QorinEditor::kSettingsScreen);
    ASSERT_TRUE(Window()->LockViewHierarchy());
    // A real switch to the settings screen would have set this button to 0, as the previous test
    // shows. Finding the planted 1 proves that the repeated call returned without touching the
    // buttons.
    EXPECT_EQ(editor->fEditScreenButton->State(), 1);
    EXPECT_EQ(editor->fSettingsScreenButton->State(), 1);
    EXPECT_FALSE(editor->fSettingsTabGroup->IsHiddenComparedTo());
    Window()->UnlockViewHierarchy();
    // An unknown screen shows the edit screen.
    editor->SetMainScreen(static_cast<QorinEditor::ActiveScreen>(7));
    EXPECT_EQ(editor->fActiveScreen, int(QorinEditor::kEditScreen));
}

// A click on the preset name opens the preset panel with the button lit; a
// click beside the panel closes it and releases the button; a click on a
// screen button switches the screen.
TEST_F(EditorWindowTest, ClicksOnTheStatusLine)
{
    QorinEditor* editor = OpenEditor();
    // Lets the line be laid out first, because the click points below are taken from the buttons'
    // frames.
    Window()->RunMainThreadPass();
    ASSERT_TRUE(Window()->LockViewHierarchy());
    PRect const nameFrame = editor->fPresetNameButton->Frame();
    PPoint const name = nameFrame.Center();
    PPoint const presets = editor->fPresetsScreenButton->Frame().Center();
    int const layersBefore = Window()->CountLayers();
    // Room for a long name, also when the line was built before there was
    // one.
    EXPECT_GT(nameFrame.Width(), 100);
    Window()->UnlockViewHierarchy();
    // The points were copied under the view lock and the lock is free by now, so the replayed
    // input can be handled. The states are read only when no input record is pending.
    Window()->Press(name).ReleaseButtons(name);
    Window()->ReplayScript();
    ASSERT_TRUE(test_support::WaitUntil([&] { return Window()->PendingInputRecords() == 0; }));
    ASSERT_TRUE(Window()->LockViewHierarchy());
    EXPECT_EQ(editor->fPresetNameButton->State(), 1);
    EXPECT_EQ(Window()->CountLayers(), layersBefore + 1) << "the preset panel";
    Window()->UnlockViewHierarchy();

    // A point near the bottom right corner, far from the status line and the panel opened from it.
    PPoint const beside(kWidth - 20, kHeight - 20);
    // The first click is used up closing the panel; the second one then lands on the presets
    // button. With both in one script, the checks below cover the two effects together.
    Window()->Press(beside).ReleaseButtons(beside).Press(presets).ReleaseButtons(presets);
    Window()->ReplayScript();
    ASSERT_TRUE(test_support::WaitUntil([&] { return Window()->PendingInputRecords() == 0; }));
    ASSERT_TRUE(Window()->LockViewHierarchy());
    EXPECT_EQ(Window()->CountLayers(), layersBefore);
    EXPECT_EQ(editor->fPresetNameButton->State(), 0);
    EXPECT_EQ(editor->fActiveScreen, int(QorinEditor::kPresetsScreen));
    EXPECT_FALSE(editor->fPresetsScreen->IsHiddenComparedTo());
    Window()->UnlockViewHierarchy();
}

// --- welcome panel ----------------------------------------------------------------------

// Layers whose first text is the welcome panel's title (other pages may
// show messages of their own as the window is built).
int CountWelcomeLayers(UIWindowBase* window)
{
    // A window that refuses its view lock counts as having no welcome panel.
    int count = 0;
    if (!window->LockViewHierarchy())
        return count;
    for (int i = 0; i < window->CountLayers(); i++) {
        UIWindowBase::layer_info* layer = window->LayerAt(i);
        UIElement* root = layer != nullptr ? layer->root : nullptr;
        // The cast gives null when the first child is not a string, so layers of another make-up
        // are passed over.
        auto* title = root != nullptr && root->CountChildren() > 0
                          ? dynamic_cast<UIString*>(root->ChildAt(0))
                          : nullptr;
        // Compares just the 10 characters of "Welcome to", leaving the rest of the title free to
        // change.
        if (title != nullptr && title->Text() != nullptr &&
            std::strncmp(title->Text(), "Welcome to", 10) == 0)
            count++;
    }
    window->UnlockViewHierarchy();
    return count;
}

TEST_F(EditorWindowTest, WelcomePanelShowsOnlyOnTheFirstRun)
{
    // The value is the stored "already shown" setting: 0 must bring up one panel, 1 none. In both
    // cases the editor's flag ends as 1.
    for (int stored : {0, 1}) {
        SCOPED_TRACE(stored);
        QorinEditor* editor = OpenEditor(stored);
        EXPECT_EQ(CountWelcomeLayers(Window()), stored == 0 ? 1 : 0);
        EXPECT_EQ(editor->welcome_msg_shown, 1);
        // Closes this round's editor so that the next one starts from its own stored value; the
        // pointer must not be used after this.
        CloseEditor();
    }
}

// --- close requests ----------------------------------------------------------------------

TEST_F(EditorWindowTest, CloseRequestLeavesTheWindowOpen)
{
    OpenEditor();
    std::atomic<bool> delivered{false};
    constexpr std::uint32_t kSentinel = 0x54455354; // 'TEST'
    (void)Window()->AddMessageHandler(
        kSentinel,
        [](void* cookie, PMessage*) {
            static_cast<std::atomic<bool>*>(cookie)->store(true);
            return true;
        },
        &delivered);
    ASSERT_EQ(Window()->PostMessage(0x5F515251), 0); // '_QRQ'
    // Posted second on purpose, as a marker behind the close request.
    ASSERT_EQ(Window()->PostMessage(kSentinel), 0);
    // Messages are handled in order: once the sentinel arrived, the close
    // request was answered.
    ASSERT_TRUE(test_support::WaitUntil([&] { return delivered.load(); }));
    EXPECT_TRUE(Window()->IsOpen());
    EXPECT_FALSE(Window()->IsQuitting());
}

// --- pop-up help delay ---------------------------------------------------------------------

// The texts of "pref_popup_help_delay" promise what the window gives.
TEST_F(EditorWindowTest, HelpDelayTextsMatchTheDelays)
{
    QorinEditor* editor = OpenEditor();
    // The item is found by its position in the collection, so inserting or moving preferences
    // before it means changing the 7.
    PreferenceCollectionItem* item = PreferenceCollection::Of(editor)->ItemAt(7);
    ASSERT_NE(item, nullptr);
    std::string const help = item->fHelp.String();
    // The order matches the option indices passed to the change handler, and each name ends just
    // before its number.
    char const* const names[] = {"Short: ", "Medium: ", "Long: "};
    for (int index = 0; index < 3; index++) {
        SCOPED_TRACE(names[index]);
        std::size_t const at = help.find(names[index]);
        ASSERT_NE(at, std::string::npos) << help;
        // atof stops at the first character that is not part of a number, so "0.13 sec" gives
        // 0.13.
        double const promised = std::atof(help.c_str() + at + std::strlen(names[index]));
        ASSERT_TRUE(item->fOnChange);
        item->fOnChange(index);
        double const seconds = double(UIWindowBase::GetHelpWindowDelayInMilliseconds()) / 1000.0;
        // The texts round (0.128 s reads "0.13 sec"); a text off by a
        // factor, as 0.5 s for 128 ms, fails.
        EXPECT_NEAR(seconds, promised, promised * 0.05);
    }
    // The delay is static in UIWindowBase, so the "Long" choice left by the loop would otherwise
    // carry over into later tests.
    UIWindowBase::SetHelpWindowDelay(0);
}

} // namespace
