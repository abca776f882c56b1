#include "tests/editor/shell/MainWindowFixture.h"

#include "editor/panels/UIPartialProcessor.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

// The editor shell with the workspace on its Edit screen: the sound it is
// given, the messages it answers with the workspace, and emptying it.

namespace
{

constexpr std::uint32_t kDeleteProcessor = 0x44656C50; // 'DelP'
constexpr std::uint32_t kStartingSound = 0x52657332;   // 'Res2'
constexpr std::uint32_t kLiveOn = 0x6C697665;          // 'live'

class WorkspaceInShell : public test_support::EditorWindowFixture
{
protected:
    int CountModules()
    {
        Sound* sound = fEditor->CurrentSound();
        int n = 0;
        if (sound != nullptr)
            sound->ForEachProcessor([&n](PartialProcessor*) { n++; });
        return n;
    }
};

TEST_F(WorkspaceInShell, TheEditScreenShowsTheCurrentSoundAndAnswersItsMessages)
{
    QorinEditor* editor = OpenEditor();
    UIWorkspace* workspace = editor->Workspace();
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(static_cast<UIElement*>(workspace), editor->fWorkspace);
    // The manager's default sound, one partial source.
    EXPECT_EQ(workspace->GetSound(), editor->CurrentSound());
    EXPECT_EQ(workspace->Panels().CountItems(), CountModules());

    // 'Res2': the simple starting sound, a chain of three.
    PMessage start(kStartingSound);
    editor->MessageReceived(&start);
    EXPECT_EQ(workspace->GetSound(), editor->CurrentSound());
    ASSERT_EQ(workspace->Panels().CountItems(), 3);
    EXPECT_EQ(CountModules(), 3);

    // 'DelP' with a panel removes its module; with something that is no
    // panel of the workspace, or none, nothing happens.
    PMessage stray(kDeleteProcessor);
    stray.AddPointer("uiprocessor", &start);
    editor->MessageReceived(&stray);
    PMessage none(kDeleteProcessor);
    editor->MessageReceived(&none);
    EXPECT_EQ(CountModules(), 3);
    PMessage remove(kDeleteProcessor);
    remove.AddPointer("uiprocessor", workspace->Panels().ItemAt(1));
    editor->MessageReceived(&remove);
    EXPECT_EQ(CountModules(), 2);
    EXPECT_EQ(workspace->Panels().CountItems(), 2);

    // Live mode reaches the panels through the window's handler.
    PMessage live(kLiveOn);
    editor->MessageHandler(&live);
    EXPECT_TRUE(editor->fLiveModeShown.load());

    // The engine replacing the sound tells the editor: the workspace shows
    // the new sound's one module.
    (void)editor->GetSoundManager()->CreatePresetWithAPartialSource();
    EXPECT_EQ(workspace->Panels().CountItems(), 1);
}

} // namespace
