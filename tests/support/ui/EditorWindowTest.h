#pragma once

// A test with an editor of a source module shown in an off-screen window.

#include "editor/shell/EditorSharedPreferences.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/elements/UIElement.h"

#include <gtest/gtest.h>

namespace test_support
{

// An Editor at (10, 10)-(410, 210) in a shown 420 x 220 test window on a
// virtual input clock, over the source module of a sound of the sound
// manager (Played: a SourceModuleSound at `rate` Hz), added under the view
// lock; Arrange runs under that lock right after. Amplitudes are shown
// linear until TearDown puts the setting back. Window is TestWindow or a
// window derived from it.
template <class Played, class Editor, int rate, class Window = TestWindow>
class SourceEditorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedDecibels = use_dB_for_amplitude;
        use_dB_for_amplitude = 0;
        ASSERT_EQ(source->GetSound(), sound);
        window = new Window(420, 220);
        root = ShowWithPlainRoot(window, inputClock, 420, 220);
        editor = new Editor(source);
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(editor);
        editor->SetFrame(PRect(10, 10, 410, 210));
        Arrange();
        window->UnlockViewHierarchy();
    }
    void TearDown() override
    {
        if (window != nullptr)
            window->Quit();
        use_dB_for_amplitude = savedDecibels;
    }
    virtual void Arrange() {}

    DefaultFontEngine fonts;
    InputTestClock inputClock;
    Played played{float(rate)};
    SoundManager& manager = played.manager;
    Sound* sound = played.sound;
    decltype(played.source) source = played.source;
    Window* window = nullptr;
    UIElement* root = nullptr;
    Editor* editor = nullptr;
    int savedDecibels = 0;
    long long time = 0;
};

} // namespace test_support
