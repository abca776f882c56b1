// The module panel inside the whole editor: what its header buttons send
// reaches the editor and, through it, the workspace and the sound.

#include "editor/panels/UIPartialProcessor.h"

#include "editor/workspace/UIWorkspace.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/sound/Sound.h"
#include "tests/editor/shell/MainWindowFixture.h"
#include "tests/support/BoundedWait.h"
#include "ui/containers/UIBackground.h"

#include <gtest/gtest.h>

namespace
{

using test_support::WaitUntil;

class PanelInEditor : public test_support::EditorWindowFixture
{
protected:
    int CountModules(Sound* sound)
    {
        int count = 0;
        sound->ForEachProcessor([&count](PartialProcessor*) { count++; });
        return count;
    }
};

// A Control-click on a module's delete button goes to the editor as a
// request, which removes the module from the sound and its panel from the
// canvas.
TEST_F(PanelInEditor, ControlClickOnDeleteRemovesTheModule)
{
    QorinEditor* editor = OpenEditor();
    editor->SetMainScreen(QorinEditor::kEditScreen);
    Sound* sound = fSoundManager.CreatePresetWithAPartialSource();
    ASSERT_NE(sound, nullptr);
    UIWorkspace* workspace = editor->Workspace();
    ASSERT_NE(workspace, nullptr);
    ASSERT_TRUE(Window()->LockViewHierarchy());
    workspace->Clear();
    workspace->SetSound(sound);
    Window()->UnlockViewHierarchy();
    (void)Window()->RunMainThreadPass();
    const int before = CountModules(sound);
    ASSERT_GT(before, 0);
    ASSERT_GT(workspace->Panels().CountItems(), 0);
    UIPartialProcessor* panel = workspace->Panels().ItemAt(0);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->Header(), nullptr);
    auto* remove = panel->Header()->ChildAt(0);
    ASSERT_NE(remove, nullptr);
    const PRect frame = remove->Frame();
    ASSERT_GT(frame.Width(), 0);
    const PPoint centre((frame.left + frame.right) * 0.5f, (frame.top + frame.bottom) * 0.5f);

    Window()->SetCurrentModifiers(2);
    Window()->Press(centre, 1, 2).ReleaseButtons(centre);
    (void)Window()->ReplayScript();
    Window()->SetCurrentModifiers(0);
    EXPECT_TRUE(WaitUntil([&] { return CountModules(sound) == before - 1; }));
    EXPECT_TRUE(WaitUntil([&] { return workspace->Panels().IndexOf(panel) < 0; }));
}

} // namespace
