// The screens that point into the sound hear of every change of it and let
// go first: the workspace and the Controllers screen show the sound there
// is after "New Preset!", a generation, the host's state or the default
// sounds; what was opened from them closes; the shell's pop-ups stay. Run
// under AddressSanitizer, a screen left holding the old sound reads freed
// memory as it is drawn.

#include "tests/editor/shell/EditorWindowFixture.h"
#include "tests/editor/shell/MainWindowFixture.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include "editor/panels/UIPartialProcessor.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/UtilityKit/PBuffer.h"
#include "ui/lists/UIList.h"
#include "ui/widgets/UIButton.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using test_support::EditorWindowFixture;

constexpr char const* kDeleteHelp = "Delete module.\nCtrl-click to delete immediately";

// A sound of one partial source, built apart as a generation's worker
// builds one.
Sound* SoundOfOneSource()
{
    auto* source = new SourcePartials();
    source->Reset();
    auto* queue = new ProcessorQueue();
    queue->AddProcessor(source, nullptr);
    auto* sound = new Sound();
    sound->SetMaximumPolyphony(4);
    sound->AddProcessorQueue(queue);
    return sound;
}

class SoundScreensTest : public EditorWindowFixture
{
protected:
    // The default sound with an envelope: three modules, and the attack
    // level's assignment that the Controllers screen lists.
    QorinEditor* OpenOnEnvelopeSound()
    {
        (void)fSoundManager.CreatePresetWithPartialSourceFilterADS();
        QorinEditor* editor = OpenEditor();
        editor->ExecutePostLoadModifications(editor->CurrentSound());
        return editor;
    }

    int Panels() { return fEditor->Workspace()->Panels().CountItems(); }

    int Rows()
    {
        int rows = 0;
        if (Window()->LockViewHierarchy()) {
            rows = fEditor->ControllersList()->CountItems();
            Window()->UnlockViewHierarchy();
        }
        return rows;
    }

    // Lays out and draws what changed, as the main thread's tick does.
    void Draw()
    {
        Window()->Invalidate();
        (void)Window()->RunMainThreadPass();
    }

    void Click(UIElement* element)
    {
        PRect frame;
        if (Window()->LockViewHierarchy()) {
            frame = element->Frame();
            Window()->UnlockViewHierarchy();
        }
        test_support::ClickAt(
            Window(), PPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2));
        (void)Window()->RunMainThreadPass();
    }

    // The first button of the tree whose help or label is `text`.
    static UIButton* FindButton(UIElement* tree, std::string const& text)
    {
        for (UIButton* button : test_support::FindAll<UIButton>(tree)) {
            std::string const help = button->HelpText() != nullptr ? button->HelpText() : "";
            if (help == text || std::string(button->Label().String()) == text)
                return button;
        }
        return nullptr;
    }

    layer_id TopLayer() { return Window()->TopLayer(); }
    UIElement* TopLayerRoot()
    {
        UIElement* root = nullptr;
        if (Window()->LockViewHierarchy()) {
            if (UIWindowBase::layer_info* layer = Window()->LayerByID(Window()->TopLayer()))
                root = layer->root;
            Window()->UnlockViewHierarchy();
        }
        return root;
    }
};

struct ChangePath {
    std::string name;
    std::function<void(QorinEditor*, SoundManager&)> change;
    int panelsAfter;
};

class SoundScreensPathTest : public SoundScreensTest, public testing::WithParamInterface<ChangePath>
{
};

// Whichever path replaces the sound while the Controllers screen shows, the
// screen lists the new sound's assignments (drawn, hovered and clicked),
// and the Edit screen shows the new sound's modules.
TEST_P(SoundScreensPathTest, TheScreensShowTheNewSoundWhateverReplacedIt)
{
    QorinEditor* editor = OpenOnEnvelopeSound();
    editor->SetMainScreen(QorinEditor::kControllersScreen);
    Draw();
    ASSERT_EQ(Panels(), 3);
    ASSERT_GT(Rows(), 0);

    GetParam().change(editor, fSoundManager);
    Draw();
    EXPECT_EQ(Panels(), GetParam().panelsAfter);
    Window()->Move(PPoint(150, 90)).Move(PPoint(160, 95));
    (void)Window()->ReplayScript();
    test_support::ClickAt(Window(), PPoint(160, 90));
    Draw();

    editor->SetMainScreen(QorinEditor::kEditScreen);
    Draw();
    EXPECT_EQ(Panels(), GetParam().panelsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPath, SoundScreensPathTest,
    testing::Values(ChangePath{"NewPreset", [](QorinEditor* e, SoundManager&) { e->NewPreset(); },
                               0},
                    ChangePath{"Generated",
                               [](QorinEditor* e, SoundManager&) {
                                   e->PublishGeneratedSound(SoundOfOneSource(), 0.5f);
                               },
                               1},
                    ChangePath{"HostState",
                               [](QorinEditor*, SoundManager& m) {
                                   SoundManager other;
                                   (void)other.CreatePresetWithAPartialSource();
                                   PBuffer record;
                                   ASSERT_EQ(other.Flatten(record), 0);
                                   record.SetPosition(0);
                                   EXPECT_EQ(m.Unflatten(record), 0);
                               },
                               1},
                    ChangePath{"StartingSound",
                               [](QorinEditor* e, SoundManager&) {
                                   PMessage starting(0x52657332);  // 'Res2', the starting sound
                                   (void)e->MessageReceived(&starting);
                               },
                               3}),
    [](testing::TestParamInfo<ChangePath> const& c) { return c.param.name; });

// "New Preset!" in Preset Properties: the sound is emptied while the
// button's report runs in the pop-up, which must outlive the change.
TEST_F(SoundScreensTest, NewPresetInPresetPropertiesOutlivesTheChangeItMakes)
{
    QorinEditor* editor = OpenOnEnvelopeSound();
    Draw();
    editor->OpenPresetPanel(editor->fPresetNameButton);
    UIElement* panel = TopLayerRoot();
    ASSERT_NE(panel, nullptr);
    UIButton* newPreset = FindButton(panel, "New Preset!");
    ASSERT_NE(newPreset, nullptr);
    Click(newPreset);
    Draw();
    EXPECT_EQ(Panels(), 0);
    EXPECT_STREQ(editor->CurrentPresetName().String(), "New Preset");
    EXPECT_EQ(TopLayer(), 0u) << "the pop-up closes after its command";
}

// A pop-up opened from a panel (the delete confirmation, which would delete
// a module of the old sound) closes with the sound; the Preset
// Generation/Mutation pop-up, opened from the status line, stays across a
// generation.
TEST_F(SoundScreensTest, WhatThePanelsOpenedClosesAndTheShellsPopUpsStay)
{
    QorinEditor* editor = OpenOnEnvelopeSound();
    Draw();
    UIPartialProcessor* panel = editor->Workspace()->Panels().ItemAt(0);
    ASSERT_NE(panel, nullptr);
    UIButton* remove = FindButton(panel, kDeleteHelp);
    ASSERT_NE(remove, nullptr);
    Click(remove);
    layer_id const confirmation = TopLayer();
    ASSERT_NE(confirmation, 0u);

    editor->OpenPresetGenerationPanel(editor->fGenerateButton);
    layer_id const generation = TopLayer();
    ASSERT_NE(generation, confirmation);

    editor->PublishGeneratedSound(SoundOfOneSource(), 0.5f);
    Draw();
    EXPECT_FALSE(Window()->IsLayerValid(confirmation));
    EXPECT_TRUE(Window()->IsLayerValid(generation));
    EXPECT_EQ(Panels(), 1);
}

} // namespace
