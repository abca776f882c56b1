#include "ui/window/UIFilePanel.h"

#include "framework/KernelKit/PThread.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/platform/FakePortal.h"
#include "tests/support/ui/FileBrowserFixtures.h"
#include "tests/support/ui/TestWindow.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

using test_support::FakePortal;
using test_support::PortalScript;
using test_support::ScopedEnv;
using test_support::TestSessionBus;
using test_support::WaitUntil;

namespace
{

// A window with an X11 window of its own, whose id the chooser gets.
class X11TestWindow : public test_support::TestWindow
{
public:
    using TestWindow::TestWindow;
    std::uint64_t NativeWindowID() const override { return 0x5a00007; }
};

// The panel over the portal of a test bus. The environment is set before
// any thread starts and restored after they all ended.
class FilePanelPortalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!test_support::HaveProgram("dbus-daemon"))
            GTEST_SKIP() << "dbus-daemon is not installed";
        fBus = std::make_unique<TestSessionBus>();
        ASSERT_TRUE(fBus->Running());
        fWindow = new X11TestWindow(200, 100);
        fWindow->OpenWindow();
    }
    void TearDown() override
    {
        if (fWindow != nullptr)
            fWindow->Quit();
        fPortal.reset();
        fBus.reset();
    }
    void StartPortal(PortalScript script)
    {
        fPortal = std::make_unique<FakePortal>(fBus->Address(), std::move(script));
        ASSERT_TRUE(fPortal->Ready());
    }
    bool CloseArrived()
    {
        return WaitUntil([&] { return !fPortal->Closed().empty(); });
    }

    ScopedEnv fBackend{"VAXO_FILE_PANEL", "portal"};
    std::unique_ptr<TestSessionBus> fBus;
    std::unique_ptr<FakePortal> fPortal;
    test_support::TestWindow* fWindow = nullptr;
};

TEST_F(FilePanelPortalTest, ShowFromAnotherThreadCallsBackOnTheLooper)
{
    StartPortal({0, {"file:///sounds/a.wav", "file:///sounds/b.wav"}});
    std::atomic<int> calls{0};
    std::atomic<thread_id> callbackThread{0};
    std::atomic<thread_id> showThread{0};
    std::string chosen;
    UIFilePanel panel(8, "/sounds", nullptr, "Frames", [&](UIFilePanel* shown) {
        callbackThread.store(PThread::FindCurrent());
        chosen = shown->GetSaveFullPathAndFile();
        calls++;
    });
    panel.SetFilters("Audio:*.wav");
    std::thread caller([&] {
        showThread.store(PThread::FindCurrent());
        EXPECT_EQ(panel.Show(fWindow), 0);
    });
    caller.join();
    ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));
    EXPECT_NE(callbackThread.load(), showThread.load());
    EXPECT_NE(callbackThread.load(), PThread::FindCurrent());
    EXPECT_EQ(chosen, "/sounds/a.wav");
    const auto requests = fPortal->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Frames");
    EXPECT_EQ(requests[0].parentWindow, "x11:5a00007");
    EXPECT_EQ(requests[0].multiple, true);
}

TEST_F(FilePanelPortalTest, DestroyingThePanelDuringAnOpenRequestClosesIt)
{
    // On the window's main thread (this one) the destructor does not wait
    // for the looper; on another thread it does. Either way the request is
    // closed and nothing is called.
    for (bool onMainThread : {true, false}) {
        SCOPED_TRACE(onMainThread);
        fPortal.reset();
        StartPortal({0, {}, PortalScript::kNoAnswer});
        std::atomic<int> calls{0};
        auto* panel = new UIFilePanel(0, nullptr, nullptr, nullptr, [&](UIFilePanel*) { calls++; });
        ASSERT_EQ(panel->Show(fWindow), 0);
        ASSERT_TRUE(WaitUntil([&] { return fPortal->RequestCount() == 1; }));
        if (onMainThread)
            delete panel;
        else
            std::thread([panel] { delete panel; }).join();
        EXPECT_TRUE(CloseArrived());
        EXPECT_EQ(calls.load(), 0);
    }
}

TEST_F(FilePanelPortalTest, ClosingTheWindowDuringAnOpenRequestClosesIt)
{
    StartPortal({0, {}, PortalScript::kNoAnswer});
    std::atomic<int> calls{0};
    UIFilePanel panel(1, "/x", "name.txt", nullptr, [&](UIFilePanel*) { calls++; });
    ASSERT_EQ(panel.Show(fWindow), 0);
    ASSERT_TRUE(WaitUntil([&] { return fPortal->RequestCount() == 1; }));
    fWindow->Quit();
    fWindow = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return panel.IsFinished(); }));
    EXPECT_TRUE(CloseArrived());
    EXPECT_EQ(panel.Result(), -1);
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(FilePanelPortalTest, CallbackMayDeleteItsPanel)
{
    StartPortal({0, {"file:///a"}});
    std::atomic<bool> deleted{false};
    auto* panel = new UIFilePanel(0, nullptr, nullptr, nullptr, [&](UIFilePanel* shown) {
        delete shown;
        deleted.store(true);
    });
    ASSERT_EQ(panel->Show(fWindow), 0);
    EXPECT_TRUE(WaitUntil([&] { return deleted.load(); }));
}

// Deleted on another thread while the panel drawn in the window is open:
// the destructor waits for the looper, whose asker takes the panel and its
// grab away at the cancel; no callback comes.
class FilePanelInWindowConcurrencyTest : public test_support::FileBrowserWindowTest
{
protected:
    ScopedEnv fBackend{"VAXO_FILE_PANEL", "window"};
};

TEST_F(FilePanelInWindowConcurrencyTest, DeletingThePanelOnAnotherThreadTakesThePanelAway)
{
    std::atomic<int> calls{0};
    auto* panel =
        new UIFilePanel(0, tree.root.c_str(), nullptr, nullptr, [&](UIFilePanel*) { calls++; });
    ASSERT_EQ(panel->Show(window), 0);
    ASSERT_TRUE(WaitUntil([&] {
        window->RunMainThreadPass();
        return test_support::LayerCount(window) == 2;
    }));
    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
        delete panel;
        deleted = true;
    });
    // The main thread goes on meanwhile, as a host's does.
    const bool ended = WaitUntil([&] {
        window->RunMainThreadPass();
        return deleted.load();
    });
    // A panel that stays would keep the deleter waiting: the window's quit
    // ends it, so the test fails instead of hanging.
    if (!ended) {
        window->Quit();
        window = nullptr;
    }
    deleter.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(test_support::LayerCount(window), 0);
    EXPECT_FALSE(window->HasInputGrab());
    EXPECT_EQ(calls.load(), 0);
}

} // namespace
