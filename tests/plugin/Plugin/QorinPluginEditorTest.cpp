// The plug-in's view as a Linux host drives it: attached to an X window of
// the host (on a virtual display of the test's own), the process's one pump
// on the host's run loop, resizes both ways, closing and reopening.

#include "plugin/Plugin/QorinPlugin.h"

#include "editor/meters/UIAudioLevelDisplay.h"
#include "editor/shell/QorinEditor.h"
#include "plugin/Plugin/EditorInspector.h"
#include "plugin/Plugin/EditorPump.h"
#include "presets/SynthPreset.h"
#include "tests/support/plugin/EditorHost.h"
#include "ui/elements/UIElement.h"
#include "ui/sdl/UIHostRunLoop.h"
#include "ui/sdl/UIWindowSDL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using namespace test_support;

namespace
{

struct PluginDeleter {
    void operator()(QorinPlugin* plugin) const
    {
        if (plugin != nullptr)
            (void)static_cast<vst3::IComponent*>(plugin)->release();
    }
};
using PluginPtr = std::unique_ptr<QorinPlugin, PluginDeleter>;

struct ViewDeleter {
    void operator()(vst3::IPlugView* view) const
    {
        if (view != nullptr)
            (void)view->release();
    }
};
using ViewPtr = std::unique_ptr<vst3::IPlugView, ViewDeleter>;

PluginPtr MakePlugin()
{
    return PluginPtr(new QorinPlugin());
}

ViewPtr MakeView(QorinPlugin& plugin)
{
    return ViewPtr(plugin.createView("editor"));
}

vst3::tresult Attach(vst3::IPlugView& view, HostWindow const& host)
{
    return view.attached(host.Parent(), vst3::kPlatformTypeX11EmbedWindowID);
}

class QorinPluginEditorTest : public test_support::EditorDisplayTest
{
};

} // namespace

// Without a display nothing of the view's refusals opens a window or starts
// SDL's video; the limits hold the host to the editor's range.
TEST(QorinPluginViewTest, RefusesWhatItCannotShowWithoutStartingVideo)
{
    PluginPtr plugin = MakePlugin();
    EXPECT_EQ(plugin->createView("other"), nullptr);
    EXPECT_EQ(plugin->createView(nullptr), nullptr);
    ViewPtr view = MakeView(*plugin);
    ASSERT_NE(view, nullptr);

    EXPECT_EQ(view->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowID),
              vst3::kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), vst3::kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), vst3::kResultFalse);
    EXPECT_NE(view->attached(nullptr, vst3::kPlatformTypeX11EmbedWindowID), vst3::kResultOk);
    EXPECT_NE(view->attached(reinterpret_cast<void*>(std::uintptr_t(0x1234)), "HWND"),
              vst3::kResultOk);
    EXPECT_EQ(view->removed(), vst3::kResultFalse);
    EXPECT_EQ(view->canResize(), vst3::kResultTrue);

    vst3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), vst3::kResultOk);
    EXPECT_EQ(size.right - size.left, 1200);
    EXPECT_EQ(size.bottom - size.top, 800);

    struct Case {
        vst3::ViewRect in;
        int width, height;
    };
    const Case cases[] = {
        {{0, 0, 100, 100}, 600, 400},
        {{0, 0, 5000, 5000}, 2400, 1600},
        {{10, 20, 1010, 720}, 1000, 700},
        {{0, 0, -50, -50}, 600, 400},
        {{INT_MAX - 10, 0, INT_MAX, 500}, 600, 500},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 2400, 1600},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom);
        vst3::ViewRect rect = c.in;
        ASSERT_EQ(view->checkSizeConstraint(&rect), vst3::kResultTrue);
        EXPECT_EQ(rect.left, c.in.left);
        EXPECT_EQ(rect.top, c.in.top);
        // Sides as 64-bit: a rectangle at the end of the range is cut
        // there.
        EXPECT_EQ(std::min<long long>(static_cast<long long>(rect.right) - rect.left, c.width),
                  static_cast<long long>(rect.right) - rect.left);
        if (c.in.left < INT_MAX - 3000) {
            EXPECT_EQ(static_cast<long long>(rect.right) - rect.left, c.width);
        }
        EXPECT_EQ(static_cast<long long>(rect.bottom) - rect.top, c.height);
    }
    EXPECT_EQ(view->checkSizeConstraint(nullptr), vst3::kInvalidArgument);
    vst3::ViewRect empty{0, 0, 0, 10};
    EXPECT_EQ(view->onSize(&empty), vst3::kInvalidArgument);

    void* scaleSupport = nullptr;
    ASSERT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::kIID.data(), &scaleSupport),
              vst3::kResultOk);
    auto* scale = static_cast<vst3::IPlugViewContentScaleSupport*>(scaleSupport);
    EXPECT_EQ(scale->setContentScaleFactor(std::numeric_limits<float>::quiet_NaN()),
              vst3::kInvalidArgument);
    EXPECT_EQ(scale->setContentScaleFactor(0.0f), vst3::kInvalidArgument);
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), vst3::kResultOk);
    EXPECT_EQ(plugin->EditorContentScale(), 2.0f);
    (void)scale->release();

    EXPECT_FALSE(QorinPlugin::VideoStarted());
}

// The view answers the plug-in's own inspector, and other identifiers
// with nothing; the inspector has nothing to tell before a window opens,
// and refuses outputs it cannot write.
TEST(QorinPluginViewTest, InspectorAnswersOnlyWithAWindowAndRefusesBadOutputs)
{
    PluginPtr plugin = MakePlugin();
    ViewPtr view = MakeView(*plugin);
    ASSERT_NE(view, nullptr);
    void* object = reinterpret_cast<void*>(std::uintptr_t(1));
    const vst3::UID unknown = vst3::MakeUID(0x12345678, 0x9ABCDEF0, 0x12345678, 0x9ABCDEF0);
    EXPECT_EQ(view->queryInterface(unknown.data(), &object), vst3::kNoInterface);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(view->queryInterface(IEditorInspector::kIID.data(), &object), vst3::kResultOk);
    auto* inspector = static_cast<IEditorInspector*>(object);

    char text[64];
    vst3::int32 length = -1, lines = -1;
    vst3::TBool cut = 1;
    EXPECT_EQ(inspector->listElements(10, text, sizeof text, &length, &lines, &cut),
              vst3::kNotInitialized);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(inspector->checkSettled(text, sizeof text, &length), vst3::kNotInitialized);
    EXPECT_EQ(inspector->listElements(0, text, sizeof text, &length, &lines, &cut),
              vst3::kInvalidArgument);
    EXPECT_EQ(inspector->listElements(10, nullptr, 8, &length, &lines, &cut),
              vst3::kInvalidArgument);
    EXPECT_EQ(inspector->listElements(10, text, -1, &length, &lines, &cut), vst3::kInvalidArgument);
    EXPECT_EQ(inspector->listElements(10, text, sizeof text, nullptr, &lines, &cut),
              vst3::kInvalidArgument);
    EXPECT_EQ(inspector->checkSettled(text, -1, &length), vst3::kInvalidArgument);
    EXPECT_EQ(inspector->checkSettled(text, sizeof text, nullptr), vst3::kInvalidArgument);
    (void)inspector->release();
    EXPECT_FALSE(QorinPlugin::VideoStarted());
}

// Closing keeps the editor and its tree; the next attachment shows the
// same tree in a new window, and nothing is left under the host's window.
TEST_F(QorinPluginEditorTest, ReopeningShowsTheSameTree)
{
    PluginPtr plugin = MakePlugin();
    HostWindow host(1200, 800);
    ASSERT_TRUE(host.IsValid());
    PollRunLoop runLoop;
    TestFrame frame(&runLoop);
    ViewPtr view = MakeView(*plugin);
    ASSERT_EQ(view->setFrame(&frame), vst3::kResultOk);

    ASSERT_EQ(Attach(*view, host), vst3::kResultOk);
    EXPECT_EQ(Attach(*view, host), vst3::kResultFalse) << "attached twice";
    runLoop.RunFor(100);
    // The host's window is black: the editor's picture is on the server.
    EXPECT_NE(host.Pixel(600, 400), 0u);
    EXPECT_NE(host.Pixel(1199, 799), 0u);
    EXPECT_EQ(host.CountChildren(), 1);
    EXPECT_EQ(runLoop.CountTimers(), 1);
    EXPECT_EQ(runLoop.CountEventHandlers(), 2)
        << "the X connection's descriptor and the pass's wake-up";
    UIWindowSDL* window = plugin->EditorWindow();
    ASSERT_NE(window, nullptr);
    UIElement* root = window->RootElement();
    ASSERT_NE(root, nullptr);
    QorinEditor* editor = plugin->GetUnit()->GetEditor();
    ASSERT_NE(editor, nullptr);

    ASSERT_EQ(view->removed(), vst3::kResultOk);
    runLoop.RunFor(50);
    EXPECT_EQ(host.CountChildren(), 0);
    EXPECT_EQ(runLoop.CountTimers(), 0);
    EXPECT_EQ(runLoop.CountEventHandlers(), 0);
    EXPECT_EQ(plugin->EditorWindow(), nullptr);
    EXPECT_EQ(plugin->GetUnit()->KeptRoot(), root);
    EXPECT_EQ(plugin->GetUnit()->GetEditor(), editor);

    ASSERT_EQ(Attach(*view, host), vst3::kResultOk);
    runLoop.RunFor(50);
    ASSERT_NE(plugin->EditorWindow(), nullptr);
    EXPECT_EQ(plugin->EditorWindow()->RootElement(), root);
    EXPECT_EQ(plugin->GetUnit()->KeptRoot(), nullptr);
    EXPECT_EQ(plugin->GetUnit()->EditorWindow(), plugin->EditorWindow());
    EXPECT_EQ(host.CountChildren(), 1);
    EXPECT_NE(host.Pixel(600, 400), 0u) << "drawn again in the new window";
    ASSERT_EQ(view->removed(), vst3::kResultOk);
    view.reset();
    EXPECT_EQ(frame.References(), 1) << "the view let its frame go";
    EXPECT_EQ(runLoop.References(), 1) << "the pump let the run loop go";
}

namespace
{

// The first level meter of a tree, depth first.
UIAudioLevelDisplay* FindMeter(UIElement* element)
{
    if (element == nullptr)
        return nullptr;
    if (auto* meter = dynamic_cast<UIAudioLevelDisplay*>(element))
        return meter;
    for (int i = 0; i < element->CountChildren(); i++)
        if (UIAudioLevelDisplay* meter = FindMeter(element->ChildAt(i)))
            return meter;
    return nullptr;
}

} // namespace

// The editor in the host's window presents through the window surface, and
// a change of the status line's output level presents the meter's
// rectangle, not the window.
TEST_F(QorinPluginEditorTest, AMeterChangePresentsOnlyTheMeter)
{
    PluginPtr plugin = MakePlugin();
    HostWindow host(1200, 800);
    ASSERT_TRUE(host.IsValid());
    PollRunLoop runLoop;
    TestFrame frame(&runLoop);
    ViewPtr view = MakeView(*plugin);
    ASSERT_EQ(view->setFrame(&frame), vst3::kResultOk);
    ASSERT_EQ(Attach(*view, host), vst3::kResultOk);
    runLoop.RunFor(300);
    UIWindowSDL* window = plugin->EditorWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->UsesWindowSurface());
    EXPECT_EQ(window->SDLRenderer(), nullptr);
    UIAudioLevelDisplay* meter = FindMeter(window->RootElement());
    ASSERT_NE(meter, nullptr);
    ASSERT_NE(meter->fLeftLevel, nullptr);
    const PRect meterFrame = meter->Frame();
    ASSERT_TRUE(meterFrame.IsValid());

    window->ResetPresentedPixels();
    const int updates = window->WindowSurfaceUpdates();
    // The audio thread's part: the output level rises.
    meter->fLeftLevel->store(0.5f);
    for (int i = 0; i < 100 && window->WindowSurfaceUpdates() == updates; i++)
        runLoop.RunFor(20);
    ASSERT_GT(window->WindowSurfaceUpdates(), updates) << "the level was never presented";
    const PRect last = window->LastWindowSurfaceUpdate();
    PRect around = meterFrame;
    around.InsetBy(-2, -2);
    EXPECT_TRUE((last | around) == around)
        << last.left << "," << last.top << " - " << last.right << "," << last.bottom
        << " beyond the meter at " << meterFrame.left << "," << meterFrame.top << " - "
        << meterFrame.right << "," << meterFrame.bottom;
    const int presents = window->WindowSurfaceUpdates() - updates;
    EXPECT_LE(window->PresentedPixels(),
              std::uint64_t(around.Width() * around.Height()) * std::uint64_t(presents));
    ASSERT_EQ(view->removed(), vst3::kResultOk);
}

// The inspector of an open editor: the listing as the window shows it
// (asked again with the room it says it takes), and a settled answer once
// the host's loop has served the editor, unsettled again by a change until
// the next passes draw it.
TEST_F(QorinPluginEditorTest, InspectorListsTheWindowAndSettlesWithTheHostsLoop)
{
    PluginPtr plugin = MakePlugin();
    HostWindow host(1200, 800);
    ASSERT_TRUE(host.IsValid());
    PollRunLoop runLoop;
    TestFrame frame(&runLoop);
    ViewPtr view = MakeView(*plugin);
    ASSERT_EQ(view->setFrame(&frame), vst3::kResultOk);
    ASSERT_EQ(Attach(*view, host), vst3::kResultOk);
    void* object = nullptr;
    ASSERT_EQ(view->queryInterface(IEditorInspector::kIID.data(), &object), vst3::kResultOk);
    auto* inspector = static_cast<IEditorInspector*>(object);
    runLoop.RunFor(300);

    std::string text(16, '\0');
    vst3::int32 length = 0, lines = 0;
    vst3::TBool cut = 1;
    ASSERT_EQ(
        inspector->listElements(5000, text.data(), vst3::int32(text.size()), &length, &lines, &cut),
        vst3::kOutOfMemory);
    ASSERT_GT(length, 16);
    text.resize(std::size_t(length) * 2);
    ASSERT_EQ(
        inspector->listElements(5000, text.data(), vst3::int32(text.size()), &length, &lines, &cut),
        vst3::kResultOk);
    text.resize(std::size_t(length));
    EXPECT_EQ(cut, 0);
    EXPECT_EQ(lines, std::count(text.begin(), text.end(), '\n'));
    // The status line's screen buttons, each a pressable button of the root
    // tree showing its label.
    for (const char* label : {"Edit", "Controllers", "Settings", "Presets"}) {
        bool found = false;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = text.substr(start, end - start);
            const std::string tail = " ep \"\" \"" + std::string(label) + "\"";
            found = found ||
                    (line.rfind("element 0 2 UIButton ", 0) == 0 && line.size() > tail.size() &&
                     line.compare(line.size() - tail.size(), tail.size(), tail) == 0);
        }
        EXPECT_TRUE(found) << label << "\n" << text;
    }
    EXPECT_NE(text.find("target 0 2 junction "), std::string::npos) << text;

    auto settled = [&](std::string* busy) {
        char words[256];
        vst3::int32 count = 0;
        const vst3::tresult result = inspector->checkSettled(words, sizeof words, &count);
        if (busy != nullptr)
            busy->assign(words, std::size_t(count));
        return result == vst3::kResultTrue;
    };
    auto settleWithin = [&](int passes) {
        for (int i = 0; i < passes; i++) {
            if (settled(nullptr))
                return true;
            runLoop.RunFor(20);
        }
        return false;
    };
    ASSERT_TRUE(settleWithin(500));
    UIWindowSDL* window = plugin->EditorWindow();
    ASSERT_NE(window, nullptr);
    window->Invalidate();
    std::string busy;
    EXPECT_FALSE(settled(&busy));
    EXPECT_NE(busy.find("drawing"), std::string::npos) << busy;
    EXPECT_TRUE(settleWithin(500));
    (void)inspector->release();
    ASSERT_EQ(view->removed(), vst3::kResultOk);
}

// Two instances, each in a host window with its own run loop: one pump,
// on the first one's loop; it moves when that view closes and stops with
// the last.
TEST_F(QorinPluginEditorTest, TwoInstancesShareOnePumpThatMovesAndStops)
{
    PluginPtr first = MakePlugin();
    PluginPtr second = MakePlugin();
    HostWindow hostA(800, 600), hostB(800, 600);
    PollRunLoop loopA, loopB;
    TestFrame frameA(&loopA), frameB(&loopB);
    ViewPtr viewA = MakeView(*first), viewB = MakeView(*second);
    (void)viewA->setFrame(&frameA);
    (void)viewB->setFrame(&frameB);

    ASSERT_EQ(Attach(*viewA, hostA), vst3::kResultOk);
    ASSERT_EQ(Attach(*viewB, hostB), vst3::kResultOk);
    EXPECT_EQ(EditorPump::JoinedWindows(), 2);
    EXPECT_EQ(loopA.CountTimers() + loopB.CountTimers(), 1);
    EXPECT_EQ(EditorPump::DrivingRunLoop(), &loopA);
    const int before = EditorPump::Passes();
    loopA.RunFor(100);
    EXPECT_GT(EditorPump::Passes(), before);

    ASSERT_EQ(viewA->removed(), vst3::kResultOk);
    EXPECT_EQ(EditorPump::JoinedWindows(), 1);
    EXPECT_EQ(loopA.CountTimers(), 0);
    EXPECT_EQ(loopB.CountTimers(), 1);
    EXPECT_EQ(EditorPump::DrivingRunLoop(), &loopB);
    loopB.RunFor(50);
    EXPECT_EQ(hostB.CountChildren(), 1);
    EXPECT_EQ(hostA.CountChildren(), 0);

    ASSERT_EQ(viewB->removed(), vst3::kResultOk);
    EXPECT_EQ(EditorPump::JoinedWindows(), 0);
    EXPECT_EQ(EditorPump::Driver(), nullptr);
    EXPECT_EQ(loopB.CountTimers() + loopB.CountEventHandlers(), 0);
}

// An open editor that shows nothing new (no sound, no input) costs its
// host the slow timer and nothing else: once settled, every wake-up of the
// host's loop is the timer's, no descriptor (the X connection, the pass's
// wake-up) fires, and nothing is drawn.
TEST_F(QorinPluginEditorTest, AnIdleEditorWakesTheHostOnlyForItsSlowTimerAndDrawsNothing)
{
    PluginPtr plugin = MakePlugin();
    HostWindow host(1200, 800);
    ASSERT_TRUE(host.IsValid());
    // The pointer rests outside the editor (in the host's other windows):
    // the help timer finds nothing under it once, and looks no more.
    Display* display = host.Connection();
    const Window root = DefaultRootWindow(display);
    XWarpPointer(display, None, root, 0, 0, 0, 0, 1500, 1100);
    XSync(display, False);
    PollRunLoop runLoop;
    TestFrame frame(&runLoop);
    ViewPtr view = MakeView(*plugin);
    (void)view->setFrame(&frame);
    ASSERT_EQ(Attach(*view, host), vst3::kResultOk);
    UIHostRunLoop* driver = EditorPump::Driver();
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->HasWakeHandler());
    // Settled: the first pictures drawn and the timer slowed down (a bound
    // on the loop's rounds, not a time).
    for (int i = 0; i < 500 && driver->TimerMilliseconds() != UIHostRunLoop::kIdleTimerMilliseconds;
         i++)
        runLoop.RunOnce(20);
    ASSERT_EQ(driver->TimerMilliseconds(), UIHostRunLoop::kIdleTimerMilliseconds);
    UIWindowSDL* window = plugin->EditorWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_GT(window->RenderedUpdates(), 0);

    const int rendered = window->RenderedUpdates();
    const long timerCalls = runLoop.TimerCalls();
    const long handlerCalls = runLoop.HandlerCalls();
    const long wakeUps = runLoop.WakeUps();
    const int passes = EditorPump::Passes();
    runLoop.RunFor(1200);
    const long ticks = runLoop.TimerCalls() - timerCalls;
    EXPECT_GE(ticks, 1);
    EXPECT_EQ(runLoop.HandlerCalls(), handlerCalls) << "a descriptor woke the host";
    // RunFor's last wait may end at its own limit rather than a timer's.
    EXPECT_LE(runLoop.WakeUps() - wakeUps, ticks + 1);
    EXPECT_EQ(EditorPump::Passes() - passes, ticks) << "one pass per tick";
    EXPECT_EQ(window->RenderedUpdates(), rendered) << "an idle editor drew";

    // A change wakes the pass at once and is drawn; then all is quiet again.
    window->Invalidate();
    runLoop.RunOnce(0);
    EXPECT_EQ(runLoop.HandlerCalls(), handlerCalls + 1) << "the pass's wake-up";
    EXPECT_EQ(window->RenderedUpdates(), rendered + 1);
    EXPECT_EQ(driver->TimerMilliseconds(), UIHostRunLoop::kIdleTimerMilliseconds);
    ASSERT_EQ(view->removed(), vst3::kResultOk);
    EXPECT_EQ(runLoop.CountTimers() + runLoop.CountEventHandlers(), 0);
    // Back where the display put it, for the tests after this one.
    XWarpPointer(display, None, root, 0, 0, 0, 0, 800, 600);
    XSync(display, False);
}

// A host without a run loop: the window still shows, and every call of the
// host into the view runs a pass.
TEST_F(QorinPluginEditorTest, WithoutARunLoopTheEditorShowsAndUpdatesOnHostCalls)
{
    PluginPtr plugin = MakePlugin();
    HostWindow host(1200, 800);
    TestFrame frame(nullptr);
    ViewPtr view = MakeView(*plugin);
    (void)view->setFrame(&frame);
    ASSERT_EQ(Attach(*view, host), vst3::kResultOk);
    EXPECT_FALSE(EditorPump::IsDriven());
    EXPECT_EQ(host.CountChildren(), 1);
    const int passes = EditorPump::Passes();
    EXPECT_GE(passes, 1);
    (void)view->onFocus(1);
    vst3::ViewRect size{0, 0, 1000, 700};
    (void)view->onSize(&size);
    EXPECT_GE(EditorPump::Passes(), passes + 2);
    ASSERT_EQ(view->removed(), vst3::kResultOk);
    EXPECT_EQ(host.CountChildren(), 0);
}

// The editor asks for a size: a host that refuses keeps the old one, one
// that accepts (and sends onSize) gets the new one in the window.
TEST_F(QorinPluginEditorTest, ResizeFromTheEditorFollowsTheHostsAnswer)
{
    PluginPtr plugin = MakePlugin();
    HostWindow host(1200, 800);
    PollRunLoop runLoop;
    TestFrame frame(&runLoop);
    ViewPtr view = MakeView(*plugin);
    (void)view->setFrame(&frame);
    ASSERT_EQ(Attach(*view, host), vst3::kResultOk);
    runLoop.RunFor(50);

    frame.fAcceptResize = false;
    EXPECT_FALSE(plugin->EditorResizeFromUI(900, 700, true));
    EXPECT_EQ(frame.fLastRequest.right, 900);
    EXPECT_EQ(plugin->GetEditorWidth(), 1200);
    EXPECT_EQ(plugin->GetEditorHeight(), 800);

    frame.fAcceptResize = true;
    host.Resize(900, 700);
    EXPECT_TRUE(plugin->EditorResizeFromUI(900, 700, true));
    EXPECT_EQ(plugin->GetEditorWidth(), 900);
    EXPECT_EQ(plugin->GetEditorHeight(), 700);
    runLoop.RunFor(100);
    UIWindowSDL* window = plugin->EditorWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Bounds().Width(), 900);
    EXPECT_EQ(window->Bounds().Height(), 700);
    ASSERT_EQ(view->removed(), vst3::kResultOk);
    EXPECT_EQ(plugin->GetUnit()->LastWindowWidth(), 900.0f);
}

// A host that destroys its window first, then removes the view (or only
// releases it): nothing may crash, and the next attachment works.
TEST_F(QorinPluginEditorTest, HostWindowDestroyedBeforeRemoved)
{
    PluginPtr plugin = MakePlugin();
    PollRunLoop runLoop;
    TestFrame frame(&runLoop);
    {
        HostWindow host(800, 600);
        ViewPtr view = MakeView(*plugin);
        (void)view->setFrame(&frame);
        ASSERT_EQ(Attach(*view, host), vst3::kResultOk);
        runLoop.RunFor(50);
        host.Destroy();
        runLoop.RunFor(50);
        EXPECT_EQ(view->removed(), vst3::kResultOk);
    }
    {
        HostWindow host(800, 600);
        ViewPtr view = MakeView(*plugin);
        (void)view->setFrame(&frame);
        ASSERT_EQ(Attach(*view, host), vst3::kResultOk);
        runLoop.RunFor(50);
        EXPECT_EQ(host.CountChildren(), 1);
        host.Destroy();
        // Released without removed.
    }
    runLoop.RunFor(20);
    EXPECT_EQ(plugin->EditorWindow(), nullptr);
    EXPECT_EQ(EditorPump::JoinedWindows(), 0);
}

// A host that attaches a second view while the first is still attached:
// the user is told, the editor is replaced, the first window goes, and
// removing the first view later leaves the second one shown.
TEST_F(QorinPluginEditorTest, SecondViewOverTheFirstReplacesTheEditor)
{
    PluginPtr plugin = MakePlugin();
    HostWindow hostA(800, 600), hostB(800, 600);
    PollRunLoop runLoop;
    TestFrame frameA(&runLoop), frameB(&runLoop);
    ViewPtr viewA = MakeView(*plugin), viewB = MakeView(*plugin);
    (void)viewA->setFrame(&frameA);
    (void)viewB->setFrame(&frameB);
    ASSERT_EQ(Attach(*viewA, hostA), vst3::kResultOk);
    runLoop.RunFor(30);
    // The first editor is gone once replaced, and the allocator may give
    // its place to the new one: a mark in it tells them apart, not its
    // address.
    QorinEditor* first = plugin->GetUnit()->GetEditor();
    ASSERT_NE(first, nullptr);
    first->ChangeCurrentPreset([&](SynthPreset& preset) { preset.name = "The first editor's"; });

    ASSERT_EQ(Attach(*viewB, hostB), vst3::kResultOk);
    runLoop.RunFor(30);
    QorinEditor* second = plugin->GetUnit()->GetEditor();
    ASSERT_NE(second, nullptr);
    EXPECT_STRNE(second->CurrentPresetCopy().name.String(), "The first editor's");
    EXPECT_EQ(hostA.CountChildren(), 0);
    EXPECT_EQ(hostB.CountChildren(), 1);
    EXPECT_EQ(EditorPump::JoinedWindows(), 1);

    ASSERT_EQ(viewA->removed(), vst3::kResultOk);
    runLoop.RunFor(30);
    EXPECT_EQ(hostB.CountChildren(), 1);
    EXPECT_NE(plugin->EditorWindow(), nullptr);
    ASSERT_EQ(viewB->removed(), vst3::kResultOk);
    EXPECT_EQ(hostB.CountChildren(), 0);
    EXPECT_EQ(EditorPump::JoinedWindows(), 0);
}
