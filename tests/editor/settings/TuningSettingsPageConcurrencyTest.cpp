// The Tuning page's file panels against the editor's end: an editor ended
// while its import chooser is still open closes the chooser, and no
// callback reaches the editor, its tree or the tuning afterwards; an import
// confirmed while the view is closed changes the kept tree under the window
// link alone.

#include "editor/shell/QorinEditor.h"

#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/lists/UIList.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace
{

using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::TestWindow;
using test_support::WaitUntil;

UIButton* FindButton(UIElement* tree, const char* label)
{
    if (auto* button = dynamic_cast<UIButton*>(tree); button != nullptr && button->Label() == label)
        return button;
    for (int i = 0; i < tree->CountChildren(); i++) {
        if (UIButton* found = FindButton(tree->ChildAt(i), label))
            return found;
    }
    return nullptr;
}

// A fake zenity that notes its start, then waits for the "go" file before
// it prints the reply.
class TuningPanelConcurrencyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fDocuments.emplace("VAXO_DOCUMENTS_DIR", fFolder.At("docs").c_str());
        const char* path = std::getenv("PATH");
        fPath.emplace("PATH", (fFolder.Path() + ":" + (path != nullptr ? path : "")).c_str());
        fDisplay.emplace("DISPLAY", ":77");
        fBackend.emplace("VAXO_FILE_PANEL", "zenity");
        const std::string script = fFolder.At("zenity");
        std::ofstream(script) << "#!/bin/sh\ntouch '" << fFolder.At("started") << "'\n"
                              << "while [ ! -e '" << fFolder.At("go")
                              << "' ]; do sleep 0.02; done\n"
                              << "cat '" << fFolder.At("reply") << "'\nexit 0\n";
        chmod(script.c_str(), 0755);
        std::ofstream(fFolder.At("bent.tun")) << "[Tuning]\nnote 69 = 6950\n";
        std::ofstream(fFolder.At("reply")) << fFolder.At("bent.tun") << "\n";
        fRoot = std::make_unique<Context>(&fSettings, "TestUnit");
        fWindow = new TestWindow(1200, 900);
        EXPECT_NE(fWindow->Run(), 0);
        fWindow->OpenWindow();
        fEditor = new QorinEditor(fRoot.get(), &fManager, nullptr, nullptr, nullptr, fWindow);
        ASSERT_TRUE(fWindow->LockViewHierarchy());
        fPage = fEditor->CreateTuningSettingsPanel();
        fWindow->SetRootElement(fPage, false, true, false);
        fWindow->UnlockViewHierarchy();
        fWindow->RunMainThreadPass();
    }
    void TearDown() override
    {
        if (fEditor != nullptr)
            (void)fEditor->Release();
        fWindow->Quit();
    }
    bool Started() { return access(fFolder.At("started").c_str(), F_OK) == 0; }
    void Go() { std::ofstream(fFolder.At("go")) << "1"; }

    test_support::DefaultFontEngine fFonts;
    TempFolder fFolder{"vaxo-tuningpanel"};
    std::optional<ScopedEnv> fDocuments, fPath, fDisplay, fBackend;
    PMessage fSettings;
    std::unique_ptr<Context> fRoot;
    SoundManager fManager;
    TestWindow* fWindow = nullptr;
    QorinEditor* fEditor = nullptr;
    UIElement* fPage = nullptr;
};

TEST_F(TuningPanelConcurrencyTest, EndingTheEditorClosesAnOpenChooserWithoutCallback)
{
    UIButton* import = FindButton(fPage, "Import Tuning (.tun, .scl, .vxt)");
    ASSERT_NE(import, nullptr);
    import->DoPress(1);
    ASSERT_TRUE(WaitUntil([&] { return Started(); }));
    const std::uint32_t generation = fManager.TuningGeneration();
    (void)fEditor->Release();
    fEditor = nullptr;
    Go(); // a chooser that still ran would answer now
    usleep(100000);
    EXPECT_EQ(fManager.TuningGeneration(), generation);
    EXPECT_FALSE(fManager.CopyTuning().IsAbsolute());
}

TEST_F(TuningPanelConcurrencyTest, ImportConfirmedWhileTheViewIsClosedChangesTheKeptTree)
{
    UIButton* import = FindButton(fPage, "Import Tuning (.tun, .scl, .vxt)");
    ASSERT_NE(import, nullptr);
    import->DoPress(1);
    ASSERT_TRUE(WaitUntil([&] { return Started(); }));
    // The view closes: the unit takes the tree out and keeps it.
    {
        std::lock_guard<std::mutex> link(fEditor->fWindowLinkMutex);
        ASSERT_TRUE(fWindow->LockViewHierarchy());
        fWindow->SetRootElement(new UIString("Closing...", false), false, false, false);
        fWindow->UnlockViewHierarchy();
        fEditor->SetWindow(nullptr);
    }
    Go();
    ASSERT_TRUE(WaitUntil([&] { return fManager.CopyTuning().IsAbsolute(); }));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> link(fEditor->fWindowLinkMutex);
        return !fEditor->fNoteTuningView->IsHiddenComparedTo() &&
               fEditor->fNoteTuningList->CountItems() == 128 &&
               fEditor->last_tuning_directory == fFolder.Path().c_str();
    }));
    // Given back before the editor goes, as the next view would get it.
    {
        std::lock_guard<std::mutex> link(fEditor->fWindowLinkMutex);
        ASSERT_TRUE(fWindow->LockViewHierarchy());
        fWindow->SetRootElement(fPage, false, true, false);
        fWindow->UnlockViewHierarchy();
        fEditor->SetWindow(fWindow);
    }
}

} // namespace
