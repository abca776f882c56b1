// The built bundle's editor as a DAW opens it, through the bundle's own
// entry points (GetPluginFactory, the controller's createView), on a
// virtual X display of the test's own.

#include "tests/support/BoundedWait.h"
#include "tests/support/plugin/EditorHost.h"
#include "tools/VaxoHost/HostSession.h"
#include "tools/VaxoHost/PluginInstance.h"

#include <gtest/gtest.h>

#include <string>

using namespace test_support;

namespace
{

class VaxoBundleEditorTest : public EditorDisplayTest
{
protected:
    void SetUp() override
    {
        EditorDisplayTest::SetUp();
        if (IsSkipped())
            return;
        std::string error;
        ASSERT_EQ(fSession.Open(VAXO_BUNDLE_PATH, error), 0) << error;
    }

    vst3::IPlugView* CreateView(PluginInstance& instance)
    {
        return instance.Controller() != nullptr ? instance.Controller()->createView("editor")
                                                : nullptr;
    }

    HostSession fSession;
};

vst3::tresult Attach(vst3::IPlugView* view, HostWindow const& host)
{
    return view->attached(host.Parent(), vst3::kPlatformTypeX11EmbedWindowID);
}

} // namespace

// Opening and closing the view a hundred times leaves no window under the
// host's, no window anywhere on the server and no thread behind.
TEST_F(VaxoBundleEditorTest, HundredOpenCloseCyclesLeakNothing)
{
    HostWindow host(1200, 800);
    ASSERT_TRUE(host.IsValid());
    PollRunLoop runLoop;
    TestFrame frame(&runLoop);

    // The first opening starts what stays for the process (SDL's video and
    // its threads, the fonts): the baseline is taken after it.
    vst3::IPlugView* view = CreateView(fSession.Instance());
    ASSERT_NE(view, nullptr);
    (void)view->setFrame(&frame);
    ASSERT_EQ(Attach(view, host), vst3::kResultOk);
    runLoop.RunFor(50);
    ASSERT_EQ(view->removed(), vst3::kResultOk);
    runLoop.RunFor(20);
    const int windows = host.CountAllWindows();
    const int threads = CountThreads();

    for (int cycle = 0; cycle < 100; cycle++) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(Attach(view, host), vst3::kResultOk);
        runLoop.RunFor(cycle % 10 == 0 ? 40 : 2);
        ASSERT_EQ(host.CountChildren(), 1);
        ASSERT_EQ(view->removed(), vst3::kResultOk);
        ASSERT_EQ(host.CountChildren(), 0);
        ASSERT_EQ(runLoop.CountTimers(), 0);
    }
    EXPECT_EQ(host.CountAllWindows(), windows);
    // Window threads end on their own once their window has quit.
    EXPECT_TRUE(WaitUntil([&] { return CountThreads() <= threads; }))
        << CountThreads() << " threads, " << threads << " before";
    view->release();
    EXPECT_EQ(frame.References(), 1);
    EXPECT_EQ(runLoop.References(), 1);
}

// The host's SIGINT and SIGTERM stay as the host set them while an editor
// is open: SDL's events take both where they are left at their default, and
// a Ctrl-C or a kill would then quit the plug-in's application, not the host.
TEST_F(VaxoBundleEditorTest, AnOpenEditorLeavesTheHostsSignalsAlone)
{
    struct Disposition {
        int signal;
        const char* name;
    };
    constexpr Disposition kSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
    for (Disposition const& entry : kSignals) {
        struct sigaction before = {};
        ASSERT_EQ(sigaction(entry.signal, nullptr, &before), 0);
        // Where a handler is set already SDL leaves it alone anyway.
        ASSERT_EQ(before.sa_handler, SIG_DFL) << entry.name;
    }
    HostWindow host(800, 600);
    ASSERT_TRUE(host.IsValid());
    PollRunLoop runLoop;
    TestFrame frame(&runLoop);
    vst3::IPlugView* view = CreateView(fSession.Instance());
    ASSERT_NE(view, nullptr);
    (void)view->setFrame(&frame);
    ASSERT_EQ(Attach(view, host), vst3::kResultOk);
    runLoop.RunFor(50);
    ASSERT_EQ(host.CountChildren(), 1);
    for (Disposition const& entry : kSignals) {
        struct sigaction during = {};
        ASSERT_EQ(sigaction(entry.signal, nullptr, &during), 0);
        EXPECT_EQ(during.sa_handler, SIG_DFL) << entry.name;
    }
    ASSERT_EQ(view->removed(), vst3::kResultOk);
    view->release();
}

// Two instances with editors open at once: one pump drives both; each
// window stays in its own host window; closing one leaves the other shown.
TEST_F(VaxoBundleEditorTest, TwoInstancesShowAtOnce)
{
    std::string error;
    PluginInstance second(fSession.Module(), fSession.Application(), fSession.Handler());
    ASSERT_EQ(second.Create(fSession.ClassInfo().cid, error), 0) << error;

    HostWindow hostA(800, 600), hostB(900, 700);
    PollRunLoop runLoop;
    TestFrame frameA(&runLoop), frameB(&runLoop);
    vst3::IPlugView* viewA = CreateView(fSession.Instance());
    vst3::IPlugView* viewB = CreateView(second);
    ASSERT_NE(viewA, nullptr);
    ASSERT_NE(viewB, nullptr);
    (void)viewA->setFrame(&frameA);
    (void)viewB->setFrame(&frameB);
    ASSERT_EQ(Attach(viewA, hostA), vst3::kResultOk);
    ASSERT_EQ(Attach(viewB, hostB), vst3::kResultOk);
    EXPECT_EQ(runLoop.CountTimers(), 1) << "one pump for the process";
    runLoop.RunFor(100);
    EXPECT_EQ(hostA.CountChildren(), 1);
    EXPECT_EQ(hostB.CountChildren(), 1);

    ASSERT_EQ(viewA->removed(), vst3::kResultOk);
    EXPECT_EQ(runLoop.CountTimers(), 1) << "the other view keeps the pump";
    runLoop.RunFor(50);
    EXPECT_EQ(hostA.CountChildren(), 0);
    EXPECT_EQ(hostB.CountChildren(), 1);
    ASSERT_EQ(viewB->removed(), vst3::kResultOk);
    EXPECT_EQ(runLoop.CountTimers(), 0);
    EXPECT_EQ(runLoop.CountEventHandlers(), 0);
    viewA->release();
    viewB->release();
    second.Destroy();
}
