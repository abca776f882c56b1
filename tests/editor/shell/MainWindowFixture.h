#pragma once

// An editor with its main window built in a scripted test window, as the
// plug-in unit makes it: a root context, a sound manager playing nothing,
// and the editor given the window at construction.

#include "editor/shell/QorinEditor.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/widgets/UIString.h"

#include <memory>
#include <mutex>

#include <gtest/gtest.h>

namespace test_support
{

class EditorWindowFixture : public testing::Test
{
protected:
    static constexpr float kWidth = 1200;
    static constexpr float kHeight = 800;

    void SetUp() override
    {
        fSettings = std::make_unique<PMessage>();
        fRoot = std::make_unique<Context>(fSettings.get(), "TestUnit");
        // A fixed display: the font sizing of the first build must not
        // depend on the machine the test runs on.
        fPreviousWidth = QorinEditor::SetDisplayWidthSource([] { return 1600.0f; });
    }
    void TearDown() override
    {
        CloseEditor();
        fWindow.reset();
        fRoot.reset();
        fSettings.reset();
        QorinEditor::SetDisplayWidthSource(fPreviousWidth);
    }

    // welcomeShown: the stored "welcome_msg_shown" (1 keeps the panel away).
    QorinEditor* OpenEditor(int welcomeShown = 1)
    {
        PMessage stored;
        stored.AddInt32("welcome_msg_shown", welcomeShown);
        return OpenEditorWith(stored);
    }
    // The editor reading these stored settings.
    QorinEditor* OpenEditorWith(PMessage const& stored)
    {
        fSettings->RemoveName("Editor");
        fSettings->AddMessage("Editor", &stored);
        auto* window = new TestWindow(kWidth, kHeight);
        fWindow = std::make_unique<TestWindowHolder>(window);
        fEditor = new QorinEditor(fRoot.get(), &fSoundManager, nullptr, nullptr, nullptr, window);
        fEditor->BuildEditorWindow(kWidth, kHeight);
        // Shown, as the unit shows it in the host's window: input reaches it.
        window->OpenWindow();
        return fEditor;
    }
    void CloseEditor()
    {
        if (fEditor != nullptr)
            (void)fEditor->Release();
        fEditor = nullptr;
    }
    TestWindow* Window() const { return fWindow->get(); }

    // The built-in faces, so that texts measure as in the plug-in.
    DefaultFontEngine fFonts;
    SoundManager fSoundManager;
    std::unique_ptr<PMessage> fSettings;
    std::unique_ptr<Context> fRoot;
    std::unique_ptr<TestWindowHolder> fWindow;
    QorinEditor* fEditor = nullptr;
    QorinEditor::DisplayWidthSource fPreviousWidth = nullptr;
};

// The unit's moves on closing and reopening the view: the tree leaves the
// closing window under the link, then goes into the new one (none: the view
// stays closed).
inline void MoveEditorTree(QorinEditor* editor, TestWindow* from, TestWindow* to)
{
    std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
    UIElement* tree = nullptr;
    if (from->LockViewHierarchy()) {
        tree = from->RootElement();
        from->SetRootElement(new UIString("Closing...", false), false, false, false);
        from->UnlockViewHierarchy();
    }
    ASSERT_NE(tree, nullptr);
    editor->SetWindow(nullptr);
    if (to == nullptr)
        return;
    ASSERT_TRUE(to->LockViewHierarchy());
    to->SetRootElement(tree, false, true, false);
    to->UnlockViewHierarchy();
    editor->SetWindow(to);
}

} // namespace test_support
