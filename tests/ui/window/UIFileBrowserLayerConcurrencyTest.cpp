#include "ui/window/UIFileBrowserLayer.h"

#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/AlertFixtures.h"
#include "tests/support/ui/FileBrowserFixtures.h"
#include "ui/window/UIFileBrowserModel.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using test_support::FileBrowserWindowTest;
using test_support::kRunning;
using test_support::WaitUntil;

namespace
{

// Quit removes the layers; the waiting asker must end, and never touch the
// window again.
TEST_F(FileBrowserWindowTest, AQuittingWindowEndsThePanelWithMinusOne)
{
    Start(1, tree.root, "x.txt");
    window->Quit();
    window = nullptr;
    ASSERT_TRUE(WaitUntil([&]() { return status.load() != kRunning; }));
    asker.join();
    EXPECT_EQ(status.load(), -1);
}

// The main thread's tick takes the view lock before it delivers input: an
// asker holding it would wait for ever unless the wait lets go of it.
TEST_F(FileBrowserWindowTest, APanelAskedWhileHoldingTheViewLockLetsGoForTheWait)
{
    std::atomic<bool> heldAfter{false};
    asker = std::thread([&]() {
        ASSERT_TRUE(window->LockViewHierarchy());
        ASSERT_TRUE(window->LockViewHierarchy());
        UIFileBrowserRequest request;
        request.directory = tree.root;
        std::vector<std::string> paths;
        const int result = UIRunFileBrowser(window, request, &paths);
        heldAfter = window->ViewHierarchyLocker()->IsLockedByCurrentThread();
        window->UnlockViewHierarchy();
        window->UnlockViewHierarchy();
        status = result;
    });
    ASSERT_TRUE(WaitUntil([&]() {
        window->RunMainThreadPass();
        return test_support::LayerCount(window) == 2;
    }));
    Key(27);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(status.load(), -1);
    EXPECT_TRUE(heldAfter.load());
    EXPECT_EQ(test_support::LayerCount(window), 0);
}

// The usual road: an element's press handler asks on the window's input
// thread, which Quit waits for before it removes the layers; the panel must
// let go of it as soon as the window quits.
TEST(FileBrowserInputThread, APanelOfAPressHandlerEndsWhenTheWindowQuits)
{
    test_support::DefaultFontEngine engine;
    test_support::EventLog log;
    test_support::AlertWindow w(&log);
    test_support::FileTree tree;
    std::atomic<int> status{kRunning};
    w.a->onDown = [&](PPoint) {
        UIFileBrowserRequest request;
        request.kind = 1;
        request.directory = tree.root;
        std::vector<std::string> paths;
        status = UIRunFileBrowser(w.window, request, &paths);
    };
    w.window->HandleMouseDown(20, 20, 0, 1, 1);
    ASSERT_TRUE(WaitUntil([&]() {
        w.window->RunMainThreadPass();
        return test_support::LayerCount(w.window) == 2;
    }));
    w.window->Quit();
    ASSERT_TRUE(WaitUntil([&]() { return status.load() != kRunning; }));
    EXPECT_EQ(status.load(), -1);
}

// A slow folder: the main thread goes on while the asker reads it, the
// panel keeps the old listing with a notice and ignores navigation; a
// window closing during the read ends the panel cleanly.
TEST_F(FileBrowserWindowTest, ASlowFolderIsReadByTheAskerWhileTheMainThreadGoesOn)
{
    using test_support::FolderReads;
    FolderReads::heldName = "b_folder";
    FolderReads::hold = true;
    Start(0, tree.root);
    const std::string root = Canonical(tree.root);
    Click(RowCentre(2)); // "..", A_folder, b_folder
    ASSERT_EQ(CursorName(), "b_folder");
    window->Key(13, 0, "");
    Deliver();
    ASSERT_TRUE(WaitUntil([&]() {
        window->RunMainThreadPass();
        return FolderReads::held.load() == 1;
    }));
    window->Key(8, 0, ""); // Backspace while reading: ignored
    window->Key(13, 0, "");
    Deliver();
    window->RunMainThreadPass();
    EXPECT_EQ(Folder(), root);
    EXPECT_EQ(Read([](UIFileBrowserPanel& p) { return p.Model().Message(); }),
              "Reading the folder...");
    EXPECT_EQ(Read([](UIFileBrowserPanel& p) { return p.Model().WantedFolder(); }),
              root + "/b_folder");
    FolderReads::hold = false;
    Settle();
    EXPECT_EQ(Folder(), root + "/b_folder");
    EXPECT_EQ(Read([](UIFileBrowserPanel& p) { return p.Model().Entries().size(); }), 1u);

    Key(8);
    EXPECT_EQ(CursorName(), "b_folder");
    FolderReads::hold = true;
    window->Key(13, 0, "");
    Deliver();
    ASSERT_TRUE(WaitUntil([&]() {
        window->RunMainThreadPass();
        return FolderReads::held.load() == 2;
    }));
    window->Quit();
    window = nullptr;
    FolderReads::hold = false;
    ASSERT_TRUE(WaitUntil([&]() { return status.load() != kRunning; }));
    asker.join();
    EXPECT_EQ(status.load(), -1);
}

} // namespace
