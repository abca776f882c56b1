// The sound preview's options panel and its wiring into the editor: the
// status line's preview button plays while it is held and opens the options
// on a right click; the panel writes the editor's preview settings.

#include "editor/preview/SoundPreviewManager.h"

#include "editor/keyboard/UIKeyboard.h"
#include "editor/shell/QorinEditor.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "tests/editor/preview/PreviewRecorder.h"
#include "tests/editor/shell/EditorWindowFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using test_support::FindAll;
using test_support::PreviewFixture;
using test_support::PreviewNoteOn;
using test_support::WaitUntil;

constexpr const char* kPlayAsHelp =
    "Decide how the selected notes will play: simultaneously or with a small delay.";

class SoundPreviewOptionsTest : public PreviewFixture
{
protected:
    test_support::DefaultFontEngine fFonts;
};

TEST_F(SoundPreviewOptionsTest, PanelShowsTheSelectionAndThePlayMode)
{
    Select({36, 60, 67}, kArpeggio);
    std::unique_ptr<UIElement> panel(fPreview->CreatePreviewOptions());
    ASSERT_NE(panel, nullptr);

    std::vector<UIString*> strings = FindAll<UIString>(panel.get());
    ASSERT_FALSE(strings.empty());
    EXPECT_STREQ(strings[0]->Text(), "Sound Preview Options");

    std::vector<UIKeyboard*> keyboards = FindAll<UIKeyboard>(panel.get());
    ASSERT_EQ(keyboards.size(), 1u);
    UIKeyboard* keyboard = keyboards[0];
    EXPECT_EQ(keyboard->LowestNote(), 24);
    EXPECT_EQ(keyboard->HighestNote(), 108);
    EXPECT_EQ(keyboard->EditingOption(), kKeyboardToggle);
    const float buttonHeight = PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr);
    EXPECT_EQ(keyboard->KeyHeight(), static_cast<int>(2 * buttonHeight));
    EXPECT_EQ(std::memcmp(keyboard->GetNoteArray128(), fNotes, 128), 0);

    std::vector<UILabelGroup*> groups = FindAll<UILabelGroup>(panel.get());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_STREQ(groups[0]->Label(), "Play as");
    std::vector<UIUniversalController*> choosers = FindAll<UIUniversalController>(panel.get());
    ASSERT_EQ(choosers.size(), 1u);
    UIUniversalController* playAs = choosers[0];
    ASSERT_EQ(playAs->CountStates(), 2);
    EXPECT_STREQ(playAs->StateAt(0)->text.String(), "Chord");
    EXPECT_EQ(playAs->StateAt(0)->value, 0);
    EXPECT_STREQ(playAs->StateAt(1)->text.String(), "Arpeggio");
    EXPECT_EQ(playAs->StateAt(1)->value, 1);
    EXPECT_EQ(playAs->GetValue(), 1);
    EXPECT_STREQ(playAs->HelpText(), kPlayAsHelp);

    // Any play mode but 0 is an arpeggio.
    fMode = -3;
    std::unique_ptr<UIElement> second(fPreview->CreatePreviewOptions());
    EXPECT_EQ(FindAll<UIUniversalController>(second.get())[0]->GetValue(), 1);
}

// The panel may outlive the editor's settings (a pop-up still open while the
// editor goes): once they are let go, its controls write nothing.
TEST_F(SoundPreviewOptionsTest, PanelWritesTheSettingsOnlyWhileTheyAreAttached)
{
    Select({60}, kChord);
    std::unique_ptr<UIElement> panel(fPreview->CreatePreviewOptions());
    UIKeyboard* keyboard = FindAll<UIKeyboard>(panel.get())[0];
    UIUniversalController* playAs = FindAll<UIUniversalController>(panel.get())[0];

    keyboard->SetNote(64, true);
    keyboard->fChangedFunction(keyboard);
    EXPECT_EQ(fNotes[64], 1);
    EXPECT_EQ(fNotes[60], 1);
    playAs->SetValueInternal(1);
    EXPECT_EQ(fMode, 1);

    // Another editor's settings stay; this one's go.
    signed char otherMode = 0;
    signed char otherNotes[SoundPreviewManager::kNoteCount] = {};
    fPreview->DetachOptions(&otherMode, otherNotes);
    EXPECT_EQ(fPreview->Notes(), fNotes);
    EXPECT_EQ(fPreview->PlayMode(), &fMode);
    fPreview->DetachOptions(&fMode, fNotes);
    EXPECT_EQ(fPreview->Notes(), nullptr);
    EXPECT_EQ(fPreview->PlayMode(), nullptr);
    keyboard->SetNote(60, false);
    keyboard->fChangedFunction(keyboard);
    playAs->SetValueInternal(0);
    EXPECT_EQ(fNotes[60], 1);
    EXPECT_EQ(fMode, 1);
}

// Without settings a press plays nothing and starts no thread; a release
// still silences the manager.
TEST_F(SoundPreviewOptionsTest, WithoutSettingsStartDoesNothingAndStopSilences)
{
    fPreview->SetOptions(nullptr, nullptr);
    fManager.HandleExternalMIDIEvent(PreviewNoteOn(50));
    ASSERT_EQ(fManager.CountActiveNotesHeld(), 1);
    fPreview->StartPreview();
    EXPECT_FALSE(fPreview->WorkerStarted());
    fPreview->StopPreview();
    EXPECT_EQ(test_support::NotesHeldAfterABlock(fManager, fTime), 0);
}

// --- The editor's preview button ---------------------------------------------------------

constexpr const char* kPreviewHelp =
    "Preview current preset.\nRight-click to edit preview options.";

// An editor with its whole window in a scripted test window, given a
// preview as the unit gives it one.
class SoundPreviewButtonTest : public testing::Test
{
protected:
    static constexpr float kWidth = 1200;
    static constexpr float kHeight = 800;

    void SetUp() override
    {
        fManager.SetSamplingRate(48000);
        (void)fManager.CreatePresetWithAPartialSource();
        fManager.AddMIDIInputCallback(&test_support::MIDIRecorder::Record, &fRecorder);
        fPreview = std::make_unique<SoundPreviewManager>(&fManager);
        fPreviousWidth = QorinEditor::SetDisplayWidthSource([] { return 1600.0f; });
        PMessage stored;
        stored.AddInt32("welcome_msg_shown", 1);
        fSettings.AddMessage("Editor", &stored);
        fRoot = std::make_unique<Context>(&fSettings, "TestUnit");
        fWindow = new test_support::TestWindow(kWidth, kHeight);
        fHolder = std::make_unique<test_support::TestWindowHolder>(fWindow);
        fEditor =
            new QorinEditor(fRoot.get(), &fManager, fPreview.get(), nullptr, nullptr, fWindow);
        fEditor->BuildEditorWindow(kWidth, kHeight);
        fWindow->OpenWindow();
        fWindow->RunMainThreadPass();
        ASSERT_TRUE(fWindow->LockViewHierarchy());
        for (UIButton* button : FindAll<UIButton>(fWindow->RootElement())) {
            if (button->HelpText() != nullptr && std::strcmp(button->HelpText(), kPreviewHelp) == 0)
                fButton = button;
        }
        if (fButton != nullptr)
            fButtonPoint = fButton->Frame().Center();
        fWindow->UnlockViewHierarchy();
        ASSERT_NE(fButton, nullptr);
    }
    void TearDown() override
    {
        if (fEditor != nullptr)
            (void)fEditor->Release();
        fHolder.reset();
        fRoot.reset();
        QorinEditor::SetDisplayWidthSource(fPreviousWidth);
        fPreview.reset();
        fManager.RemoveMIDIInputCallback(&test_support::MIDIRecorder::Record, &fRecorder);
    }

    void Replay()
    {
        fWindow->ReplayScript();
        ASSERT_TRUE(WaitUntil([&] { return fWindow->PendingInputRecords() == 0; }));
    }
    UIElement* TopLayer()
    {
        UIElement* root = nullptr;
        if (fWindow->LockViewHierarchy()) {
            const int count = fWindow->CountLayers();
            if (count > 0)
                root = fWindow->LayerAt(count - 1)->root;
            fWindow->UnlockViewHierarchy();
        }
        return root;
    }

    test_support::DefaultFontEngine fFonts;
    test_support::MIDIRecorder fRecorder;
    SoundManager fManager;
    std::unique_ptr<SoundPreviewManager> fPreview;
    PMessage fSettings;
    std::unique_ptr<Context> fRoot;
    test_support::TestWindow* fWindow = nullptr;
    std::unique_ptr<test_support::TestWindowHolder> fHolder;
    QorinEditor* fEditor = nullptr;
    UIButton* fButton = nullptr;
    PPoint fButtonPoint;
    unsigned long long fTime = 0; // rendered samples
    QorinEditor::DisplayWidthSource fPreviousWidth = nullptr;
};

// Held down, the button plays the editor's selection (note 60, a chord, by
// default) until it is let go; a second hold plays it again. (The window
// hands every button but the first on as the second: only the left one
// plays.)
TEST_F(SoundPreviewButtonTest, HoldingTheButtonPlaysUntilItIsReleased)
{
    EXPECT_EQ(fPreview->PlayMode(), fEditor->PreviewMode());
    EXPECT_EQ(fPreview->Notes(), fEditor->PreviewNotes());
    for (std::size_t round = 1; round <= 2; round++) {
        SCOPED_TRACE(round);
        fWindow->Press(fButtonPoint);
        Replay();
        ASSERT_TRUE(fRecorder.WaitForNoteOns(round));
        EXPECT_EQ(fRecorder.NoteOns().back().message, PreviewNoteOn(60));
        ASSERT_TRUE(WaitUntil([&] { return fManager.CountActiveNotesHeld() == 1; }));

        fWindow->ReleaseButtons(fButtonPoint);
        Replay();
        EXPECT_TRUE(test_support::WaitForSilence(fManager, fTime));
    }
    EXPECT_EQ(fWindow->CountLayers(), 0);
}

// A right click opens the options instead of playing; the panel's keyboard
// and chooser write the editor's settings, which the next press plays.
TEST_F(SoundPreviewButtonTest, RightClickOpensTheOptionsThatTheNextPressPlays)
{
    fWindow->Press(fButtonPoint, 2).ReleaseButtons(fButtonPoint);
    Replay();
    UIElement* layer = TopLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(fPreview->WorkerStarted() == false);
    EXPECT_EQ(fManager.CountActiveNotesHeld(), 0);

    PPoint keyPoint;
    PPoint arpeggioPoint;
    ASSERT_TRUE(fWindow->LockViewHierarchy());
    std::vector<UIKeyboard*> keyboards = FindAll<UIKeyboard>(layer);
    std::vector<UIUniversalController*> choosers = FindAll<UIUniversalController>(layer);
    bool found = keyboards.size() == 1 && choosers.size() == 1;
    if (found) {
        // The lower part of the keyboard holds white keys only. E4 (64) is
        // the third white key of the octave three octaves above the
        // keyboard's first C (24).
        UIKeyboard* keyboard = keyboards[0];
        const float width = static_cast<float>(keyboard->WhiteKeyWidth());
        const int whiteIndex = (64 - 24) / 12 * 7 + 2;
        const PPoint local(width * static_cast<float>(whiteIndex) + width / 2,
                           static_cast<float>(keyboard->KeyHeight()) * 0.85f);
        found = keyboard->GetNoteUnderPoint(local.x, local.y) == 64;
        // Frames are in window coordinates.
        keyPoint = PPoint(keyboard->Frame().left + local.x, keyboard->Frame().top + local.y);
        UIButton* arpeggio = nullptr;
        for (UIButton* button : FindAll<UIButton>(choosers[0])) {
            if (button->Label() == PString("Arpeggio") && !button->IsHiddenComparedTo())
                arpeggio = button;
        }
        found = found && arpeggio != nullptr;
        if (arpeggio != nullptr)
            arpeggioPoint = arpeggio->Frame().Center();
    }
    fWindow->UnlockViewHierarchy();
    ASSERT_TRUE(found) << "the panel's keyboard key or its Arpeggio button";

    fWindow->Press(keyPoint).ReleaseButtons(keyPoint);
    fWindow->Press(arpeggioPoint).ReleaseButtons(arpeggioPoint);
    Replay();
    EXPECT_EQ(fEditor->PreviewNotes()[64], 1);
    EXPECT_EQ(fEditor->PreviewNotes()[60], 1);
    EXPECT_EQ(*fEditor->PreviewMode(), 1);

    fWindow->CloseTopModalLayer();
    ASSERT_EQ(fWindow->CountLayers(), 0);
    fWindow->Press(fButtonPoint);
    Replay();
    ASSERT_TRUE(fRecorder.WaitForNoteOns(2));
    fWindow->ReleaseButtons(fButtonPoint);
    Replay();
    EXPECT_EQ(fRecorder.NoteOnNumbers(), (std::vector<int>{60, 64}));
    EXPECT_TRUE(test_support::WaitForSilence(fManager, fTime));
}

// An editor that goes while its button is held silences the preview and
// lets go of its settings, which the preview (kept for the next editor)
// must not read again.
TEST_F(SoundPreviewButtonTest, TheEditorStopsThePreviewAndLetsGoOfItsSettings)
{
    fWindow->Press(fButtonPoint);
    Replay();
    ASSERT_TRUE(fRecorder.WaitForNoteOns(1));
    ASSERT_TRUE(WaitUntil([&] { return fManager.CountActiveNotesHeld() == 1; }));

    (void)fEditor->Release();
    fEditor = nullptr;
    EXPECT_EQ(fPreview->PlayMode(), nullptr);
    EXPECT_EQ(fPreview->Notes(), nullptr);
    EXPECT_EQ(test_support::NotesHeldAfterABlock(fManager, fTime), 0);
}

} // namespace
