#pragma once

// Shared by the tests of the file panel drawn in the window: a small folder
// tree, and a window in which another thread asks for a file while the
// test's thread runs the main thread's ticks.

#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/window/UIFileBrowserLayer.h"
#include "ui/window/UIFileBrowserModel.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace test_support
{

inline void MakeFile(const std::string& path)
{
    std::ofstream(path) << "x";
}

// The tree the tests list:
//   A_folder/ b_folder/ .hidden_folder/ link_to_folder -> A_folder
//   beat.wav song.WAV c.aiff notes.txt noext .hidden.wav
//   dangling -> nowhere, pipe (a FIFO)
struct FileTree {
    TempFolder folder{"filebrowser"};
    std::string root;
    FileTree()
    {
        root = folder.Path();
        for (const char* name : {"A_folder", "b_folder", ".hidden_folder"})
            mkdir(folder.At(name).c_str(), 0700);
        for (const char* name : {"beat.wav", "song.WAV", "c.aiff", "notes.txt", "noext",
                                 ".hidden.wav", "A_folder/inner.wav"})
            MakeFile(folder.At(name));
        EXPECT_EQ(symlink(folder.At("A_folder").c_str(), folder.At("link_to_folder").c_str()), 0);
        EXPECT_EQ(symlink(folder.At("nowhere").c_str(), folder.At("dangling").c_str()), 0);
        EXPECT_EQ(mkfifo(folder.At("pipe").c_str(), 0600), 0);
    }
    std::string At(const std::string& name) const { return folder.At(name); }
};

// The window's layer count, read under its view lock (another thread adds
// the panel's layers); -1 once the window refuses the lock.
inline int LayerCount(UIWindowBase* window)
{
    if (!window->LockViewHierarchy())
        return -1;
    const int count = window->CountLayers();
    window->UnlockViewHierarchy();
    return count;
}

inline PPoint BrowserCentreOf(PRect r)
{
    return PPoint(std::floor((r.left + r.right) / 2), std::floor((r.top + r.bottom) / 2));
}

inline constexpr int kRunning = -100;

// Watches every folder read of the panel (ui_file_browser_set_read_hook):
// counts the reads made on the test's main thread, and can hold the reads
// of one folder to stand for a slow network folder.
struct FolderReads {
    static inline std::thread::id mainThread;
    static inline std::atomic<int> onMain{0};
    static inline std::atomic<int> total{0};
    static inline std::atomic<bool> hold{false};
    static inline std::atomic<int> held{0}; // reads that reached the hold
    static inline std::string heldName;     // set before the asker starts
    static void Hook(const std::string& folder)
    {
        total++;
        if (std::this_thread::get_id() == mainThread)
            onMain++;
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos ||
            folder.compare(slash + 1, std::string::npos, heldName) != 0)
            return;
        held++;
        // Bounded: a test that forgets to let go still ends.
        for (int i = 0; i < 20000 && hold.load(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static void Install()
    {
        mainThread = std::this_thread::get_id();
        onMain = 0;
        total = 0;
        hold = false;
        held = 0;
        heldName.clear();
        ui_file_browser_set_read_hook(&Hook);
    }
    static void Remove() { ui_file_browser_set_read_hook(nullptr); }
};

class FileBrowserWindowTest : public ::testing::Test
{
protected:
    FileBrowserWindowTest()
    {
        window = new test_support::TestWindow(640, 480);
        window->SetRootElement(test_support::PlainElement(PRect(0, 0, 640, 480), "root"), false,
                               true, false);
        window->OpenWindow();
        FolderReads::Install();
    }
    ~FileBrowserWindowTest() override
    {
        FolderReads::hold = false;
        if (window != nullptr)
            window->Quit();
        if (asker.joinable())
            asker.join();
        // The main thread is the host's: a slow folder must never stall it.
        EXPECT_EQ(FolderReads::onMain.load(), 0);
        FolderReads::Remove();
    }

    // Asks on a thread of its own, as the file panel's looper does, and
    // runs the main thread's ticks until the panel shows.
    void Start(int kind, const std::string& directory, const std::string& saveName = "",
               std::vector<std::string> extensions = {})
    {
        UIFileBrowserRequest request;
        request.kind = kind;
        request.directory = directory;
        request.saveName = saveName;
        request.title = "Pick";
        request.extensions = std::move(extensions);
        status = kRunning;
        asker = std::thread([this, request]() {
            std::vector<std::string> got;
            const int result = UIRunFileBrowser(window, request, &got);
            answer = got;
            status = result;
        });
        ASSERT_TRUE(test_support::WaitUntil([&]() {
            window->RunMainThreadPass();
            return LayerCount(window) == 2;
        }));
        window->RunMainThreadPass();
    }
    // Waits for the answer; false on time-out.
    bool Finished()
    {
        const bool ended = test_support::WaitUntil([&]() {
            window->RunMainThreadPass();
            return status.load() != kRunning;
        });
        if (ended && asker.joinable())
            asker.join();
        return ended;
    }
    UIFileBrowserPanel* Panel()
    {
        if (window->CountLayers() < 2)
            return nullptr;
        UIElement* root = window->LayerAt(window->CountLayers() - 1)->root;
        return root != nullptr ? dynamic_cast<UIFileBrowserPanel*>(root->FindElement("file panel"))
                               : nullptr;
    }
    // Reads the model under the view lock.
    template <typename F> auto Read(F f)
    {
        EXPECT_TRUE(window->LockViewHierarchy());
        UIFileBrowserPanel* panel = Panel();
        EXPECT_NE(panel, nullptr);
        auto value = f(*panel);
        window->UnlockViewHierarchy();
        return value;
    }
    std::string Folder()
    {
        return Read([](UIFileBrowserPanel& p) { return p.Model().Folder(); });
    }
    std::string CursorName()
    {
        return Read([](UIFileBrowserPanel& p) {
            const int c = p.Model().Cursor();
            return c < 0 ? std::string() : p.Model().Entries()[std::size_t(c)].name;
        });
    }
    // True while the panel waits for the asker to read a folder.
    bool Reading()
    {
        if (!window->LockViewHierarchy())
            return false;
        UIFileBrowserPanel* panel = Panel();
        const bool reading = panel != nullptr && panel->Model().IsReading();
        window->UnlockViewHierarchy();
        return reading;
    }
    // Runs the main thread until a folder the input asked for is read.
    void Settle()
    {
        window->RunMainThreadPass();
        EXPECT_TRUE(test_support::WaitUntil([&]() {
            window->RunMainThreadPass();
            return !Reading();
        }));
    }
    // Delivers scripted input with one main thread pass.
    void Deliver()
    {
        window->ReplayScript();
        window->RunMainThreadPass();
    }
    void Key(int key)
    {
        window->Key(key, 0, "");
        Deliver();
        Settle();
    }
    void Type(const char* text)
    {
        window->Text(text);
        Deliver();
        Settle();
    }
    void Click(PPoint point, int modifiers = 0, int clicks = 1)
    {
        window->Press(point, 1, modifiers, clicks).ReleaseButtons(point);
        Deliver();
        Settle();
    }
    PPoint RowCentre(int index)
    {
        return BrowserCentreOf(Read([&](UIFileBrowserPanel& p) { return p.RowFrame(index); }));
    }
    PPoint ButtonCentre(int button)
    {
        return BrowserCentreOf(Read([&](UIFileBrowserPanel& p) { return p.ButtonFrame(button); }));
    }
    std::string Canonical(const std::string& path)
    {
        char resolved[4096];
        return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
    }

    test_support::DefaultFontEngine engine;
    test_support::TestWindow* window = nullptr;
    FileTree tree;
    std::thread asker;
    std::atomic<int> status{kRunning};
    std::vector<std::string> answer; // written before status
};

} // namespace test_support
