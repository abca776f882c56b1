/*
 * Checks the file browser from its parts upwards: listing, name and start-folder functions, the
 * model without a window, the panel drawn into a memory canvas, and the whole dialogue in a
 * window. In the window tests UIRunFileBrowser blocks on an asker thread while the test's own
 * thread runs the main-thread passes and sends keys and clicks. `status` stays kRunning until the
 * panel ends, then holds 0 for an answer or -1 for none. Row numbers rely on the order of the
 * shared file tree: "..", A_folder, b_folder, link_to_folder, then the files by name.
 */
#include "ui/window/UIFileBrowserLayer.h"

#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ui/AlertFixtures.h"
#include "tests/support/ui/FileBrowserFixtures.h"
#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIColorThemes.h"
#include "ui/sdl/UIKeyCodes.h"
#include "ui/window/UIFileBrowserModel.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using test_support::CentreOf;
using test_support::FileBrowserWindowTest;
using test_support::FileTree;
using test_support::kRunning;
using test_support::MakeFile;
using test_support::TempFolder;
using test_support::WaitUntil;

namespace
{

// Folders other than ".." get a trailing slash, so comparing the result checks the type of each
// row as well as its name and place.
std::vector<std::string> Names(const std::vector<UIFileBrowserEntry>& entries)
{
    std::vector<std::string> names;
    for (const UIFileBrowserEntry& entry : entries)
        names.push_back(entry.folder && !entry.parent ? entry.name + "/" : entry.name);
    return names;
}

// HOME for one scope: tests never touch the real home folder.
class ScopedHome
{
public:
    explicit ScopedHome(const char* home)
    {
        // The old value is copied into fOld before HOME changes, because setenv may invalidate the
        // pointer that getenv returned.
        const char* old = std::getenv("HOME");
        fHad = old != nullptr;
        if (fHad)
            fOld = old;
        if (home != nullptr)
            setenv("HOME", home, 1);
        else
            unsetenv("HOME");
    }
    // Scopes may nest: the inner one ends first and puts back the outer one's HOME, then the outer
    // one restores the value from before both.
    ~ScopedHome()
    {
        if (fHad)
            setenv("HOME", fOld.c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    // Tells an unset HOME from one set to an empty string; fOld is empty in both cases.
    bool fHad = false;
    std::string fOld;
};

// --- the model, without a window --------------------------------------------------------

TEST(FileBrowserModel, ListsParentFoldersThenMatchingFilesSortedWithoutCase)
{
    FileTree tree;
    // These rows are expected in each case below, since extensions filter files and not folders.
    // The link to a folder counts as a folder.
    const std::vector<std::string> folders = {"..", "A_folder/", "b_folder/", "link_to_folder/"};
    struct Case {
        const char* name;
        bool withFiles;
        std::vector<std::string> extensions;
        std::vector<std::string> files;
    } cases[] = {
        {"all files", true, {}, {"beat.wav", "c.aiff", "noext", "notes.txt", "song.WAV"}},
        {"wav in any case", true, {"wav"}, {"beat.wav", "song.WAV"}},
        {"two extensions", true, {"WAV", "aiff"}, {"beat.wav", "c.aiff", "song.WAV"}},
        {"no match", true, {"mid"}, {}},
        {"folders only", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UIFileBrowserEntry> entries;
        ASSERT_EQ(ui_file_browser_list(tree.root, c.withFiles, c.extensions, &entries), 0);
        std::vector<std::string> expected = folders;
        expected.insert(expected.end(), c.files.begin(), c.files.end());
        EXPECT_EQ(Names(entries), expected);
    }

    // The root has no parent row; a path that is no folder lists only "..".
    std::vector<UIFileBrowserEntry> entries;
    ASSERT_EQ(ui_file_browser_list("/", false, {}, &entries), 0);
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(entries[0].name, "..");
    // The vector still holds the rows of "/" here. A failed read replaces them with "..", so stale
    // entries never pass for the new folder's.
    EXPECT_EQ(ui_file_browser_list(tree.At("notes.txt"), true, {}, &entries), -1);
    EXPECT_EQ(Names(entries), std::vector<std::string>{".."});
}

// The extension must follow a dot, reach the end of the name and have something before the dot:
// ".wav" is a name without extension, "a.wavx" runs on too long, and in "a.b.wav" the last part
// counts.
TEST(FileBrowserModel, ExtensionsMatchOnlyAfterADot)
{
    struct Case {
        const char* name;
        bool matches;
    } cases[] = {{"a.wav", true}, {"A.WaV", true},   {"wav", false},   {".wav", false},
                 {"awav", false}, {"a.wavx", false}, {"a.b.wav", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui_file_browser_matches(c.name, {"wav"}), c.matches);
    }
}

TEST(FileBrowserModel, StartFolderFallsBackToAnExistingParentElseHomeElseRoot)
{
    FileTree tree;
    // A home folder apart from the tree, so that the result shows which fallback was taken.
    TempFolder home("home");
    const std::string homePath = home.Path();
    ScopedHome scoped(homePath.c_str());
    // Expected paths go through realpath because the function returns canonical ones, and a
    // temporary folder may itself be reached through a link.
    char canonical[4096];
    ASSERT_NE(realpath(tree.root.c_str(), canonical), nullptr);
    // Copied out, as the next realpath call writes into the same buffer.
    const std::string root = canonical;
    ASSERT_NE(realpath(homePath.c_str(), canonical), nullptr);
    const std::string homeCanonical = canonical;
    // "/missing/deeper" climbs two steps to the tree's root. "/no-such-top-folder-of-vaxo/x" would
    // climb as far as "/", and that counts as finding nothing: home is used instead. An empty or
    // relative path goes home too.
    struct Case {
        std::string requested;
        std::string expected;
    } cases[] = {
        {tree.root, root},
        {tree.root + "//A_folder/", root + "/A_folder"},
        {tree.root + "/missing/deeper", root},
        {tree.At("notes.txt"), root},
        {"/no-such-top-folder-of-vaxo/x", homeCanonical},
        {"", homeCanonical},
        {"relative/path", homeCanonical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(ui_file_browser_start_folder(c.requested), c.expected);
    }
    // Takes HOME away inside the outer scope, which leaves "/" as the last resort.
    ScopedHome noHome(nullptr);
    EXPECT_EQ(ui_file_browser_start_folder(""), "/");
}

TEST(FileBrowserModel, RefusesNamesThatAreNoBareNames)
{
    // The result is null for a usable name and non-null for a refused one.
    for (const char* bad : {"", "a/b", "/abs", ".", ".."})
        EXPECT_NE(ui_file_browser_name_problem(bad), nullptr) << bad;
    // One character more than the 255 bytes Linux allows in a file name.
    EXPECT_NE(ui_file_browser_name_problem(std::string(256, 'a')), nullptr);
    // Dots alone are no reason to refuse: only the exact names "." and ".." are special, so "..."
    // passes.
    for (const char* good : {"a", ".profile", "a b.txt", "...", "x..y"})
        EXPECT_EQ(ui_file_browser_name_problem(good), nullptr) << good;
}

TEST(FileBrowserModel, ALargeFolderIsReadOnceAndScrollsByKeysAndWheel)
{
    TempFolder big("bigfolder");
    constexpr int kFiles = 10000;
    // Counting from 100000 keeps the names equally long, so sorting them as text also sorts them
    // by number.
    for (int i = 0; i < kFiles; i++)
        MakeFile(big.At("f" + std::to_string(100000 + i)));
    UIFileBrowserRequest request;
    request.directory = big.Path();
    UIFileBrowserModel model(request);
    // The constructor has read the folder already; the extra row is "..".
    ASSERT_EQ(model.Entries().size(), std::size_t(kFiles + 1));
    model.SetVisibleRows(10);
    // With ".." at row 0, the last file sits at row kFiles.
    model.MoveCursorTo(kFiles); // End
    // 10001 rows with 10 visible put the last possible top row at 9991; scrolling up by 3 then
    // gives 9988.
    EXPECT_EQ(model.Top(), kFiles + 1 - 10);
    model.Scroll(-3);
    EXPECT_EQ(model.Top(), kFiles + 1 - 13);
    // Far more than there is to scroll: the top stops at 0 and does not go negative.
    model.Scroll(-100000);
    EXPECT_EQ(model.Top(), 0);
    // Read once per visit: a file made afterwards shows at the next visit.
    MakeFile(big.At("a-late-file"));
    EXPECT_EQ(model.Entries().size(), std::size_t(kFiles + 1));
    model.Visit(model.Folder());
    // "a-late-file" sorts before the names in "f", so it comes right after "..".
    EXPECT_EQ(model.Entries()[1].name, "a-late-file");
}

// In a window the model only records the folder it wants; the listing read
// elsewhere is taken only while that folder is still wanted.
TEST(FileBrowserModel, DeferredReadsWaitForTheListingOfTheWantedFolder)
{
    FileTree tree;
    UIFileBrowserRequest request;
    request.directory = tree.root;
    UIFileBrowserModel model(request);
    const std::string root = model.Folder();
    // Switched on after construction, so the first listing is already in place and only later
    // moves are deferred.
    model.SetDeferredReads(true);
    model.MoveCursorTo(1); // A_folder
    // Only the wish is recorded: the folder shown stays the old one until ApplyWanted brings the
    // listing.
    EXPECT_EQ(model.Activate(), UIFileBrowserModel::kNothing);
    EXPECT_EQ(model.Folder(), root);
    EXPECT_EQ(model.WantedFolder(), root + "/A_folder");
    EXPECT_EQ(model.Message(), "Reading the folder...");
    // Navigation waits for the read.
    model.GoToParent();
    EXPECT_EQ(model.Confirm(), UIFileBrowserModel::kNothing);
    EXPECT_EQ(model.WantedFolder(), root + "/A_folder");
    // A listing that comes late, for a folder no longer wanted, is refused and changes nothing.
    EXPECT_FALSE(model.ApplyWanted(ui_file_browser_read(root + "/b_folder", true, {})));
    EXPECT_EQ(model.Folder(), root);
    // Whoever reads the folder must use the model's own filter, or the rows would not match what
    // the panel is meant to list.
    ASSERT_TRUE(model.ApplyWanted(
        ui_file_browser_read(model.WantedFolder(), model.ListsFiles(), model.Extensions())));
    EXPECT_FALSE(model.IsReading());
    EXPECT_EQ(model.Folder(), root + "/A_folder");
    ASSERT_EQ(model.Entries().size(), 2u);
    EXPECT_EQ(model.Entries()[1].name, "inner.wav");
    EXPECT_TRUE(model.Message().empty());
    // Back up: the folder left gets the cursor once its parent is in.
    model.GoToParent();
    ASSERT_TRUE(model.ApplyWanted(ui_file_browser_read(root, true, {})));
    // The cursor can be negative when no row is chosen, and the cast below would turn that into a
    // huge index.
    ASSERT_GE(model.Cursor(), 0);
    EXPECT_EQ(model.Entries()[std::size_t(model.Cursor())].name, "A_folder");
}

// --- the panel in a window ------------------------------------------------------------

TEST_F(FileBrowserWindowTest, KeysGoIntoAndOutOfFoldersAndEscapeCancels)
{
    Start(0, tree.root);
    const std::string root = Canonical(tree.root);
    EXPECT_EQ(Folder(), root);
    // The first press lands on ".." because no row is chosen at the start; the second reaches
    // A_folder at row 1.
    Key(UI_KEY_DOWN); // ".." -> "A_folder"
    Key(UI_KEY_DOWN);
    EXPECT_EQ(CursorName(), "A_folder");
    Key(13);
    EXPECT_EQ(Folder(), root + "/A_folder");
    Key(8); // Backspace: back, with the cursor on the folder left
    EXPECT_EQ(Folder(), root);
    EXPECT_EQ(CursorName(), "A_folder");
    Key(UI_KEY_END);
    EXPECT_EQ(CursorName(), "song.WAV");
    Key(UI_KEY_HOME);
    Key(13); // ".." opens the parent
    EXPECT_EQ(Folder(), ui_file_browser_parent(root));
    Key(27);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(status.load(), -1);
    EXPECT_EQ(test_support::LayerCount(window), 0);
    // A grab left behind would go on taking the window's input after the panel has gone.
    EXPECT_FALSE(window->HasInputGrab());
}

TEST_F(FileBrowserWindowTest, ASaveAnswersTheTypedNameInTheCurrentFolder)
{
    // A proposed name is kept; the typed text follows it at the caret.
    Start(1, tree.root + "/missing", "take", {"wav"});
    // The folder asked for does not exist, so the panel starts in its parent, the tree's root.
    // "take" and the typed "-two.wav" join to "take-two.wav" there.
    Type("-two.wav");
    Key(13);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(status.load(), 0);
    EXPECT_EQ(answer, std::vector<std::string>{Canonical(tree.root) + "/take-two.wav"});
    EXPECT_EQ(test_support::LayerCount(window), 0);
}

TEST_F(FileBrowserWindowTest, BadSaveNamesAreRefusedInThePanel)
{
    Start(1, tree.root);
    for (const char* bad : {"a/b", ".", ".."}) {
        SCOPED_TRACE(bad);
        Type(bad);
        Key(13);
        // A refusal keeps the panel open with a message; the asker goes on waiting.
        EXPECT_EQ(status.load(), kRunning);
        EXPECT_FALSE(Read([](UIFileBrowserPanel& p) { return p.Model().Message(); }).empty());
        // One Backspace for each typed character empties the field, three for "a/b". One too many
        // could mean going to the parent folder, hence the check of the folder afterwards.
        for (std::size_t i = 0; i < std::string(bad).size(); i++)
            Key(8); // in the name field Backspace deletes
        EXPECT_EQ(Folder(), Canonical(tree.root));
    }
    // The name of a folder goes into it.
    Type("b_folder");
    Key(13);
    EXPECT_EQ(Folder(), Canonical(tree.root) + "/b_folder");
    Key(27);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(status.load(), -1);
}

TEST_F(FileBrowserWindowTest, SavingOverAFileAsksAndNoReturnsToThePanel)
{
    test_support::ShownAlerts shown;
    Start(1, tree.root, "beat.wav");
    Key(13);
    ASSERT_TRUE(WaitUntil([&]() { return shown.Count() == 1; }));
    // Two layers of the browser with two of the question on top.
    EXPECT_EQ(test_support::LayerCount(window), 4);
    Key(27); // No
    // Escape went to the question alone: its two layers are gone and the browser's two remain.
    EXPECT_EQ(test_support::LayerCount(window), 2);
    EXPECT_EQ(status.load(), kRunning);
    Key(13);
    // Count covers the alerts shown so far, including closed ones, so the second question makes it
    // 2.
    ASSERT_TRUE(WaitUntil([&]() { return shown.Count() == 2; }));
    Click(CentreOf(shown.Button(0))); // Yes
    ASSERT_TRUE(Finished());
    EXPECT_EQ(status.load(), 0);
    EXPECT_EQ(answer, std::vector<std::string>{Canonical(tree.root) + "/beat.wav"});
    EXPECT_EQ(test_support::LayerCount(window), 0);
}

TEST_F(FileBrowserWindowTest, ControlClicksPickSeveralFilesOfAnOpenPanel)
{
    Start(8, tree.root, "", {"wav", "aiff"});
    // "..", three folders, then beat.wav (4), c.aiff (5), song.WAV (6).
    Click(RowCentre(4));
    // Control adds this one row to the choice. It is no range: c.aiff, in between at row 5, must
    // stay out of the answer.
    Click(RowCentre(6), UI_MOD_CONTROL);
    Click(ButtonCentre(UIFileBrowserPanel::kConfirmButton));
    ASSERT_TRUE(Finished());
    const std::string root = Canonical(tree.root);
    EXPECT_EQ(answer, (std::vector<std::string>{root + "/beat.wav", root + "/song.WAV"}));
}

TEST_F(FileBrowserWindowTest, ADoubleClickOpensAFolderAndConfirmsAFile)
{
    Start(0, tree.root);
    // A double click arrives as two clicks, the second with a click count of 2.
    Click(RowCentre(3));
    Click(RowCentre(3), 0, 2); // link_to_folder
    // The path keeps the link's own name and is not resolved to the folder it points to.
    EXPECT_EQ(Folder(), Canonical(tree.root) + "/link_to_folder");
    Click(RowCentre(1));
    Click(RowCentre(1), 0, 2); // inner.wav
    ASSERT_TRUE(Finished());
    EXPECT_EQ(answer, std::vector<std::string>{Canonical(tree.root) + "/link_to_folder/inner.wav"});
}

TEST_F(FileBrowserWindowTest, AFolderPanelChoosesTheSelectedOrTheCurrentFolder)
{
    struct Case {
        int downs;
        // What is added to the tree's root: two presses of Down choose A_folder, while with none
        // no row is chosen and the current folder itself is the answer.
        std::string expected;
    } cases[] = {{2, "/A_folder"}, {0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.downs);
        Start(4, tree.root);
        // ".." and the three folders: this kind lists no files.
        EXPECT_EQ(Read([](UIFileBrowserPanel& p) { return p.Model().Entries().size(); }), 4u);
        for (int i = 0; i < c.downs; i++)
            Key(UI_KEY_DOWN);
        Click(ButtonCentre(UIFileBrowserPanel::kConfirmButton));
        ASSERT_TRUE(Finished());
        EXPECT_EQ(status.load(), 0);
        EXPECT_EQ(answer, std::vector<std::string>{Canonical(tree.root) + c.expected});
    }
}

// The cancel flag takes the panel away from any thread, unanswered.
TEST_F(FileBrowserWindowTest, TheCancelFlagTakesThePanelAway)
{
    // Shared between the request and this test, so the flag lives as long as either of them holds
    // it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    asker = std::thread([&]() {
        UIFileBrowserRequest request;
        request.directory = tree.root;
        request.cancel = cancel;
        std::vector<std::string> paths;
        status = UIRunFileBrowser(window, request, &paths);
    });
    // The panel has to be up before the flag is set, or the test would not show that it gets taken
    // away. Its layers appear through the passes run here.
    ASSERT_TRUE(WaitUntil([&]() {
        window->RunMainThreadPass();
        return test_support::LayerCount(window) == 2;
    }));
    cancel->store(true);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(status.load(), -1);
    EXPECT_EQ(test_support::LayerCount(window), 0);
    EXPECT_FALSE(window->HasInputGrab());
}

TEST_F(FileBrowserWindowTest, TheMainThreadAndClosedWindowsAreRefusedAtOnce)
{
    std::vector<std::string> paths{"kept"};
    UIFileBrowserRequest request;
    // This thread is the one that runs the passes; waiting here for an answer would block the very
    // work that brings it.
    EXPECT_EQ(UIRunFileBrowser(window, request, &paths), -1);
    EXPECT_EQ(UIRunFileBrowser(nullptr, request, &paths), -1);
    // A refused call leaves the caller's list as it was.
    EXPECT_EQ(paths, std::vector<std::string>{"kept"});
    EXPECT_EQ(test_support::LayerCount(window), 0);
}

// Long and bracketed names, long typed names and windows smaller than the
// panel: every drawing call stays inside the panel's clip.
TEST(FileBrowserPanel, DrawsOnlyInsideItsClipAtAnySize)
{
    test_support::DefaultFontEngine engine;
    TempFolder folder("panel-draw");
    MakeFile(folder.At(std::string(250, 'w') + ".wav"));
    MakeFile(folder.At("[b]bold[/b] [c=#ff0000].wav"));
    // With the two odd names and "..", this makes 43 rows.
    for (int i = 0; i < 40; i++)
        MakeFile(folder.At("take " + std::to_string(i) + ".wav"));
    for (int kind : {0, 1}) {
        UIFileBrowserRequest request;
        request.kind = kind;
        request.directory = folder.Path();
        request.saveName = std::string(200, 'n');
        for (PPoint size : {PPoint(600, 500), PPoint(120, 90), PPoint(8, 6)}) {
            SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(int(size.x)));
            // Cleared to 0, so any other value outside the panel is a stray pixel.
            test_support::GuardedCanvas canvas(640, 520, 0);
            UIFileBrowserPanel panel(request);
            // Far past the last row, to draw the list with its cursor asked beyond the end.
            panel.Model().MoveCursorTo(1000);
            panel.FitInto(size.x, size.y);
            panel.MoveTo(PPoint(10, 10), false);
            // Even at 8 by 6, where nothing fits, the model keeps at least one visible row.
            EXPECT_GE(panel.Model().VisibleRows(), 1);
            PBufferWindow view = canvas.View(panel.Frame());
            panel.Render(&view);
            EXPECT_TRUE(canvas.GuardsIntact());
            // Counted first and checked once: a stray fill would otherwise report up to 640 * 520
            // = 332800 failures.
            int outside = 0;
            for (int y = 0; y < 520; y++)
                for (int x = 0; x < 640; x++)
                    if (!panel.Frame().Contains(PPoint(float(x), float(y))) && canvas.At(x, y) != 0)
                        outside++;
            EXPECT_EQ(outside, 0);
        }
    }
}

// The panel hides what lies under it: over a page of a colour no theme
// uses, none of its pixels inside the rounded corners shows the page.
TEST(FileBrowserPanel, CoversThePageBehindItInEveryTheme)
{
    test_support::DefaultFontEngine engine;
    TempFolder folder("panel-cover");
    for (int i = 0; i < 3; i++)
        MakeFile(folder.At("take " + std::to_string(i) + ".wav"));
    constexpr std::uint32_t kPage = 0xFFFF00FFu;
    UIColorManager* manager = UIColorManager::Default();
    for (int theme = 0; theme < ui_color_theme_count(); theme++) {
        SCOPED_TRACE(ui_color_theme_at(theme).name);
        manager->SetTheme(ui_color_theme_at(theme).name, false);
        for (int kind : {0, 1}) {
            UIFileBrowserRequest request;
            request.kind = kind;
            request.directory = folder.Path();
            test_support::GuardedCanvas canvas(640, 520, kPage);
            UIFileBrowserPanel panel(request);
            // Chooses a file, so that the look of a chosen row is tested for gaps as well.
            panel.Model().Click(1, false);
            panel.FitInto(600, 500);
            panel.MoveTo(PPoint(10, 10), false);
            PBufferWindow view = canvas.View();
            panel.Render(&view);
            PRect inner = panel.Frame();
            inner.InsetBy(8, 8); // clear of the corners
            int shows = 0;
            for (int y = int(inner.top); y < int(inner.bottom); y++)
                for (int x = int(inner.left); x < int(inner.right); x++)
                    shows += canvas.At(x, y) == kPage;
            EXPECT_EQ(shows, 0);
        }
    }
    // The manager is shared by the whole process, so the last theme of the loop must not carry
    // over into later tests.
    manager->SetTheme("Dark", false);
}

// In its layer over a window's page the panel hides the page: no pixel
// inside its rounded corners keeps the page's hue.
TEST_F(FileBrowserWindowTest, ThePanelHidesThePageBehindIt)
{
    Start(0, tree.root);
    PRect frame = Read([](UIFileBrowserPanel& p) { return p.Frame(); });
    ASSERT_TRUE(frame.IsValidAndNotEmpty());
    // The page is painted over directly; the pass after Invalidate then has to draw the panel on
    // top of it again.
    window->FillBuffer(0xFFFF00FFu);
    window->Invalidate();
    window->RunMainThreadPass();
    frame.InsetBy(8, 8);
    int magenta = 0;
    for (int y = int(frame.top); y < int(frame.bottom); y++) {
        for (int x = int(frame.left); x < int(frame.right); x++) {
            const std::uint32_t c = window->Pixel(x, y);
            const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
            // Looks for the hue instead of the exact colour, to catch a page shining through. Grey
            // 32 at half opacity over magenta gives about 143, 16, 143: red and blue both exceed
            // green by more than 40, so it counts.
            magenta += r > g + 40 && b > g + 40;
        }
    }
    EXPECT_EQ(magenta, 0);
    // Ends the panel, so the asker thread does not still wait when the fixture is torn down.
    Key(27);
    ASSERT_TRUE(Finished());
}

TEST(FileBrowserModel, AnUnreadableFolderListsOnlyItsParentWithANotice)
{
    FileTree tree;
    UIFileBrowserRequest request;
    request.directory = tree.root;
    UIFileBrowserModel model(request);
    EXPECT_TRUE(model.Message().empty());
    // A file in place of the folder fails as a folder without permission
    // does (which root could read all the same).
    model.Visit(tree.At("notes.txt"));
    ASSERT_EQ(model.Entries().size(), 1u);
    EXPECT_EQ(model.Entries()[0].name, "..");
    EXPECT_FALSE(model.Message().empty());
    // Puts the cursor on "..", the only row.
    model.MoveCursor(1);
    EXPECT_EQ(model.Activate(), UIFileBrowserModel::kNothing);
    // The way out still works: the parent of the path that failed is the tree's root.
    EXPECT_EQ(model.Folder(), tree.root);
}

} // namespace
