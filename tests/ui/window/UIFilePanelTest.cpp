/*
 * Checks how a file chooser turns filter text into extensions and an answer into paths, with the
 * user played by a shell script or by scripted input in a window. The script's reply and exit
 * status travel through files in a temporary folder, so a test picks the next answer by rewriting
 * them before a run. Go is called on a worker thread and joined, while Show is followed by a wait
 * for the callback's counter or for IsFinished. While a panel is drawn in an open window, the
 * waiting loop also has to run the main-thread passes.
 */
#include "ui/window/UIFilePanel.h"

#include "framework/KernelKit/PThread.h"
#include "framework/UtilityKit/PList.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/TempFolder.h"
#include "tests/support/platform/FakePortal.h"
#include "tests/support/ui/FileBrowserFixtures.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/sdl/UIKeyCodes.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::WaitUntil;

namespace
{

using Types = std::vector<std::string>;

// The text is read as label and pattern list in turn, split at colons. What follows "*." is
// gathered in order with its case kept. A list that starts with *.* adds nothing, even if more
// patterns follow, and neither does a pattern without "*.", so "Audio:wav;aiff:More:*.mp3" gives
// mp3 alone.
TEST(UIFilePanelTest, FiltersGiveTheExtensionsOfEachPatternList)
{
    // 120 patterns with their semicolons make 970 characters: ten of 7, ninety of 8 and twenty of
    // 9. With "Many:" that is 975. The semicolon left at the end must not add an empty type.
    std::string many = "Many:";
    Types manyTypes;
    for (int i = 0; i < 120; i++) {
        many += "*.ext" + std::to_string(i) + ";";
        manyTypes.push_back("ext" + std::to_string(i));
    }
    ASSERT_GT(many.size(), 512u);
    struct Case {
        const char* name;
        const char* filter;
        Types types;
    } const cases[] = {
        {"csv and text", "CSV Files (*.csv):*.csv:Text Files:*.TXT:All Files:*.*", {"csv", "TXT"}},
        {"tuning", "Tuning Files:*.tun;*.scl:All Files:*.*", {"tun", "scl"}},
        {"audio", "Audio Files (*.wav, *.aiff):*.wav;*.aiff:All Files:*.*", {"wav", "aiff"}},
        {"all files only", "All Files:*.*", {}},
        {"list starting with all", "Any:*.*;*.wav", {}},
        {"null", nullptr, {}},
        {"empty", "", {}},
        {"no colon", "*.wav;*.aiff", {}},
        {"trailing colon", "Audio:", {}},
        {"closing colon", "Audio:*.wav:", {"wav"}},
        {"bare *. at the end", "Audio:*.wav;*.", {"wav"}},
        {"no pattern in list", "Audio:wav;aiff:More:*.mp3", {"mp3"}},
        {"longer than 512 bytes", many.c_str(), manyTypes},
    };
    UIFilePanel panel(0, nullptr, nullptr, nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.SetFilters("Old:*.old"); // replaced, never added to
        panel.SetFilters(c.filter);
        EXPECT_EQ(panel.FileTypes(), c.types);
    }
    // The groups keep what the flat list drops: the label with its parentheses, and the all-files
    // entry, which has no extensions. So two groups stand here against one type.
    panel.SetFilters("CSV Files (*.csv):*.csv:All Files:*.*");
    ASSERT_EQ(panel.FilterGroups().size(), 2u);
    EXPECT_EQ(panel.FilterGroups()[0].label, "CSV Files (*.csv)");
    EXPECT_EQ(panel.FilterGroups()[0].extensions, Types{"csv"});
    EXPECT_EQ(panel.FilterGroups()[1].label, "All Files");
    EXPECT_TRUE(panel.FilterGroups()[1].extensions.empty());
}

// A fake zenity first in PATH (VAXO_FILE_PANEL picks it): it records its
// arguments, prints the reply file and exits with the status file's code.
class FilePanelTest : public ::testing::Test
{
protected:
    // The old PATH stays behind the temporary folder because the script itself needs cat and mv.
    // The environment is complete before the window opens and before a panel can start a helper.
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        fPath.emplace("PATH", (fFolder.Path() + ":" + (path != nullptr ? path : "")).c_str());
        fDisplay.emplace("DISPLAY", ":77");
        fBackend.emplace("VAXO_FILE_PANEL", "zenity");
        const std::string script = fFolder.At("zenity");
        // The arguments go to argv.tmp, which is renamed when complete, so whoever sees argv sees
        // the whole list. The temporary stream is closed at the end of the statement, before the
        // file can be run.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                              << fFolder.At("argv.tmp") << "'\nmv '" << fFolder.At("argv.tmp")
                              << "' '" << fFolder.At("argv") << "'\ncat '" << fFolder.At("reply")
                              << "'\nexit $(cat '" << fFolder.At("status") << "')\n";
        chmod(script.c_str(), 0755);
        Script("/a/b/c.txt\n", 0);
        fWindow = new test_support::TestWindow(200, 100);
        fWindow->OpenWindow();
    }
    // Quits whatever fWindow points to, so a test that has quit the window itself must put another
    // in its place.
    void TearDown() override { fWindow->Quit(); }
    // Both files are closed on return. Call it between runs: the helper reads them one after the
    // other, and a change in between would mix two answers.
    void Script(const std::string& reply, int status)
    {
        std::ofstream(fFolder.At("reply")) << reply;
        std::ofstream(fFolder.At("status")) << status;
    }
    bool HelperStarted() { return access(fFolder.At("argv").c_str(), F_OK) == 0; }

    TempFolder fFolder{"vaxo-filepanel"};
    std::optional<ScopedEnv> fPath, fDisplay, fBackend;
    test_support::TestWindow* fWindow = nullptr;
};

// The split is at the last slash, which belongs to neither part: "/c.txt" has the folder "" and
// "/a/b/" the file name "". Before a run the file name is null while the two other accessors give
// empty strings.
TEST_F(FilePanelTest, PathAccessorsSplitTheChosenPath)
{
    UIFilePanel panel(1, "/a", "c.txt", "Save", nullptr);
    EXPECT_STREQ(panel.GetSaveFullPathAndFile(), "");
    EXPECT_EQ(panel.GetSaveFile(), nullptr);
    EXPECT_STREQ(panel.PanelDirectory(), "");

    struct Case {
        const char* reply;
        const char* file;
        const char* folder;
    } const cases[] = {
        {"/a/b/c.txt\n", "c.txt", "/a/b"},
        {"/c.txt\n", "c.txt", ""},
        {"/a/b/\n", "", "/a/b"},
    };
    // Go refuses the window's main thread, hence the worker. One panel serves the three runs, so
    // each answer has to replace the one before.
    std::thread worker([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.reply);
            Script(c.reply, 0);
            ASSERT_EQ(panel.Go(fWindow), 0);
            EXPECT_EQ(panel.Result(), 0);
            EXPECT_STREQ(panel.GetSaveFile(), c.file);
            EXPECT_STREQ(panel.PanelDirectory(), c.folder);
        }
    });
    worker.join();
}

// Both kinds get the same three-line reply. Kind 8 hands out the three paths, kind 0 the first
// alone, and the single-path accessor gives the first for either.
TEST_F(FilePanelTest, SelectedFilesAreAllOnlyForSeveralFileKind)
{
    Script("/x/one\n/x/two\n/x/three\n", 0);
    for (int kind : {0, 8}) {
        SCOPED_TRACE(kind);
        UIFilePanel panel(kind, "/x", nullptr, nullptr, nullptr);
        PList list;
        list.AddItem(nullptr); // emptied first
        std::thread worker([&] { EXPECT_EQ(panel.Go(fWindow), 0); });
        worker.join();
        panel.GetSelectedFiles(&list);
        Types got;
        for (int i = 0; i < list.CountItems(); i++) {
            got.push_back(static_cast<char*>(list.ItemAt(i)));
            // The strings are the caller's: the list holds bare pointers, and each has to be freed
            // once.
            std::free(list.ItemAt(i));
        }
        EXPECT_EQ(got, (kind == 8 ? Types{"/x/one", "/x/two", "/x/three"} : Types{"/x/one"}));
        EXPECT_STREQ(panel.GetSaveFullPathAndFile(), "/x/one");
    }
}

TEST_F(FilePanelTest, MainThreadIsRefusedWithoutRunning)
{
    // The window was made on this thread: it is the window's main thread.
    UIFilePanel panel(0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(panel.Go(fWindow), -1);
    UIFilePanel other(0, nullptr, nullptr, nullptr, nullptr);
    other.Show(fWindow); // let the window be known, then run it here
    ASSERT_TRUE(WaitUntil([&] { return other.IsFinished(); }));
    // The result is preset to 5, so that the -1 read afterwards must have been written by the
    // task.
    UIFilePanelTask task{&other, 5};
    // On the main thread the task refuses.
    EXPECT_EQ(open_filepanel_task(0, &task), -1);
    EXPECT_EQ(task.result, -1);
    EXPECT_FALSE(panel.HasRun());
}

TEST_F(FilePanelTest, ShowCallsBackOnItsLooperOnlyOnConfirm)
{
    std::atomic<int> calls{0};
    std::atomic<thread_id> callbackThread{0};
    UIFilePanel panel(0, "/a", nullptr, "Import", [&](UIFilePanel* shown) {
        callbackThread.store(PThread::FindCurrent());
        EXPECT_STREQ(shown->GetSaveFullPathAndFile(), "/a/b/c.txt");
        // Counted last: the test thread goes on once it reads 1, and by then the thread id must be
        // stored.
        calls++;
    });
    panel.SetFilters("Text:*.txt");
    EXPECT_EQ(panel.Show(fWindow), 0);
    ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));
    EXPECT_NE(callbackThread.load(), PThread::FindCurrent());
    // Read as soon as the callback has counted, so the result and the run mark have to be set
    // before the callback is called.
    EXPECT_EQ(panel.Result(), 0);
    EXPECT_TRUE(panel.HasRun());

    // Cancelled (exit 1) and failed (exit 5): no callback, result -1.
    for (int status : {1, 5}) {
        SCOPED_TRACE(status);
        Script("", status);
        // The same panel is shown again: the wait below relies on Show having cleared the finished
        // state of the run before.
        EXPECT_EQ(panel.Show(fWindow), 0);
        ASSERT_TRUE(WaitUntil([&] { return panel.IsFinished(); }));
        EXPECT_EQ(panel.Result(), -1);
    }
    EXPECT_EQ(calls.load(), 1);
}

// Overwriting the script keeps its execute permission. With exec the sleep takes over the shell's
// process, so ending the helper ends the sleep too.
TEST_F(FilePanelTest, ClosingTheWindowEndsAnOpenPanelWithoutCallback)
{
    // The helper waits for a user who never answers.
    std::ofstream(fFolder.At("zenity"))
        << "#!/bin/sh\ntouch '" << fFolder.At("argv") << "'\nexec sleep 600\n";
    std::atomic<int> calls{0};
    auto* panel = new UIFilePanel(0, nullptr, nullptr, nullptr, [&](UIFilePanel*) { calls++; });
    EXPECT_EQ(panel->Show(fWindow), 0);
    ASSERT_TRUE(WaitUntil([&] { return HelperStarted(); }));
    fWindow->Quit();
    // The panel holds the window until its looper lets go.
    ASSERT_TRUE(WaitUntil([&] { return panel->IsFinished(); }));
    EXPECT_EQ(panel->Result(), -1);
    delete panel;
    EXPECT_EQ(calls.load(), 0);
    fWindow = new test_support::TestWindow(200, 100); // for TearDown
}

// Without a desktop chooser the panel drawn in the window answers, driven
// by scripted presses; the filter text decides which files it lists.
class FilePanelInWindowTest : public test_support::FileBrowserWindowTest
{
protected:
    ScopedEnv fBackend{"VAXO_FILE_PANEL", "window"};

    // The polling thread is the window's main thread, so it has to run the passes itself while it
    // waits; two layers mean that the panel is up.
    bool ShowsPanel()
    {
        return WaitUntil([&] {
            window->RunMainThreadPass();
            return test_support::LayerCount(window) == 2;
        });
    }
};

TEST_F(FilePanelInWindowTest, ThePanelInTheWindowAnswersThroughTheCallback)
{
    std::atomic<int> calls{0};
    std::vector<std::string> chosen;
    UIFilePanel panel(8, tree.root.c_str(), nullptr, "Import", [&](UIFilePanel* shown) {
        PList list;
        shown->GetSelectedFiles(&list);
        for (int i = 0; i < list.CountItems(); i++) {
            chosen.push_back(static_cast<char*>(list.ItemAt(i)));
            std::free(list.ItemAt(i));
        }
        calls++;
    });
    panel.SetFilters("Sounds (*.wav):*.wav:All Files:*.*");
    ASSERT_EQ(panel.Show(window), 0);
    ASSERT_TRUE(ShowsPanel());
    window->RunMainThreadPass();
    // "..", three folders, then the two wave files (the filter is on the
    // extension without case): no aiff, no text.
    const auto names = Read([](UIFileBrowserPanel& p) {
        std::vector<std::string> listed;
        for (const UIFileBrowserEntry& entry : p.Model().Entries())
            listed.push_back(entry.name);
        return listed;
    });
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[4], "beat.wav");
    EXPECT_EQ(names[5], "song.WAV");
    Click(RowCentre(4));
    Click(RowCentre(5), UI_MOD_CONTROL);
    Click(ButtonCentre(UIFileBrowserPanel::kConfirmButton));
    ASSERT_TRUE(WaitUntil([&] {
        window->RunMainThreadPass();
        return calls.load() == 1;
    }));
    // The panel answers with canonical paths, while the temporary folder may be reached through a
    // link.
    const std::string root = Canonical(tree.root);
    EXPECT_EQ(chosen, (std::vector<std::string>{root + "/beat.wav", root + "/song.WAV"}));
}

// Deleted on the main thread (which never waits), the panel still takes
// the panel in the window away: its asker sees the cancel.
TEST_F(FilePanelInWindowTest, DeletingThePanelOnTheMainThreadTakesThePanelAway)
{
    std::atomic<int> calls{0};
    auto* panel =
        new UIFilePanel(1, tree.root.c_str(), "take.wav", nullptr, [&](UIFilePanel*) { calls++; });
    ASSERT_EQ(panel->Show(window), 0);
    ASSERT_TRUE(ShowsPanel());
    delete panel;
    // The session takes its layers away first and its key grab right after,
    // on the panel's own thread.
    ASSERT_TRUE(WaitUntil([&] {
        window->RunMainThreadPass();
        return test_support::LayerCount(window) == 0 && !window->HasInputGrab();
    }));
    // The input that would have confirmed reaches nothing.
    Key(13);
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(FilePanelInWindowTest, EscapeOrClosingTheWindowCallsNothing)
{
    std::atomic<int> calls{0};
    UIFilePanel panel(0, tree.root.c_str(), nullptr, nullptr, [&](UIFilePanel*) { calls++; });
    ASSERT_EQ(panel.Show(window), 0);
    ASSERT_TRUE(ShowsPanel());
    Key(27); // Escape
    ASSERT_TRUE(WaitUntil([&] {
        window->RunMainThreadPass();
        return panel.IsFinished();
    }));
    EXPECT_EQ(panel.Result(), -1);

    ASSERT_EQ(panel.Show(window), 0);
    ASSERT_TRUE(ShowsPanel());
    window->Quit();
    window = nullptr;
    // No passes are run here, as there is no window left to run them on: the panel has to finish
    // without the main thread.
    ASSERT_TRUE(WaitUntil([&] { return panel.IsFinished(); }));
    EXPECT_EQ(panel.Result(), -1);
    EXPECT_EQ(calls.load(), 0);
}

} // namespace
