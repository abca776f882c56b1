// The built bundle's editor as a DAW opens it, through the bundle's own
// entry points (GetPluginFactory, the controller's createView), on a
// virtual X display of the test's own.

#include "tests/support/BoundedWait.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SpawnTestChild.h"
#include "tests/support/platform/FakePortal.h"
#include "tests/support/plugin/EditorHost.h"
#include "tools/VaxoHost/HostSession.h"
#include "tools/VaxoHost/PluginInstance.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

    // The first opening makes what stays for the process (the editor and
    // its tree, the fonts): the baseline is taken after it.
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

// --- the host's process -----------------------------------------------------------------

namespace
{

// The host's own handlers, as a DAW installs them: they only count.
std::atomic<int> sHostSignals{0};
std::atomic<int> sHostXErrors{0};
Display* sHostXErrorDisplay = nullptr;

void HostSignalHandler(int)
{
    sHostSignals.fetch_add(1);
}

int HostXErrorHandler(Display* display, XErrorEvent*)
{
    sHostXErrorDisplay = display;
    sHostXErrors.fetch_add(1);
    return 0;
}

// The handler a host installs while the editor is open (a DAW that opens a
// dialog of its own, say).
int LaterHostXErrorHandler(Display* display, XErrorEvent* event)
{
    return HostXErrorHandler(display, event);
}

int HostXIOErrorHandler(Display*)
{
    _exit(70);
}

std::string Pointer(void const* pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// Xlib has no query for its handlers: each is swapped out and back.
void* CurrentXErrorHandler()
{
    const XErrorHandler handler = XSetErrorHandler(nullptr);
    XSetErrorHandler(handler);
    return reinterpret_cast<void*>(handler);
}

void* CurrentXIOErrorHandler()
{
    const XIOErrorHandler handler = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(handler);
    return reinterpret_cast<void*>(handler);
}

// What the host set for its process, a line each: every signal's
// disposition, this thread's signal mask, the locale, the environment and
// Xlib's error handlers. A plug-in may change none of it, at any time.
std::string HostSettings()
{
    std::string text;
    for (int signal = 1; signal < NSIG; signal++) {
        if (signal == SIGKILL || signal == SIGSTOP)
            continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        sigemptyset(&action.sa_mask);
        if (sigaction(signal, nullptr, &action) != 0)
            continue;
        std::string mask;
        for (int other = 1; other < NSIG; other++)
            if (sigismember(&action.sa_mask, other) == 1)
                mask += " " + std::to_string(other);
        const bool info = (action.sa_flags & SA_SIGINFO) != 0;
        text +=
            "signal " + std::to_string(signal) + ": " +
            (info                           ? Pointer(reinterpret_cast<void*>(action.sa_sigaction))
             : action.sa_handler == SIG_DFL ? "default"
             : action.sa_handler == SIG_IGN ? "ignored"
                                            : Pointer(reinterpret_cast<void*>(action.sa_handler))) +
            " flags " + std::to_string(action.sa_flags) + " mask" + mask + "\n";
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    text += "blocked:";
    for (int signal = 1; signal < NSIG; signal++)
        if (sigismember(&blocked, signal) == 1)
            text += " " + std::to_string(signal);
    text += "\n";
    const char* locale = std::setlocale(LC_ALL, nullptr);
    text += std::string("locale: ") + (locale != nullptr ? locale : "(none)") + "\n";
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
        variables.emplace_back(*entry);
    std::sort(variables.begin(), variables.end());
    for (std::string const& variable : variables)
        text += "env " + variable + "\n";
    text += "X error handler: " + Pointer(CurrentXErrorHandler()) + "\n";
    text += "X I/O error handler: " + Pointer(CurrentXIOErrorHandler()) + "\n";
    return text;
}

// What the process holds: its threads (by name) and its open descriptors (an X
// connection, a D-Bus connection, a pipe or an inotify handle is a socket
// or an anonymous inode), a line each.
std::string HeldResources()
{
    std::vector<std::string> held;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        held.push_back("thread " + name);
    }
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        // The listing's own descriptor is gone by the time it is read.
        if (!linkError)
            held.push_back("fd " + entry.path().filename().string() + " " + target);
    }
    std::sort(held.begin(), held.end());
    std::string text;
    for (std::string const& line : held)
        text += line + "\n";
    return text;
}

// The host's process as a DAW sets it up: default dispositions, or SIGTERM
// and SIGINT handlers of its own; a locale of its own, which is not the
// environment's (so that a library setting the locale from the environment
// shows), a signal blocked on its main thread, a variable of its own, Xlib
// error handlers of its own, and a D-Bus session bus, which SDL connects
// to. Everything is put back afterwards.
class HostProcess
{
public:
    explicit HostProcess(bool ownHandlers)
    {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        sigemptyset(&action.sa_mask);
        action.sa_handler = ownHandlers ? HostSignalHandler : SIG_DFL;
        sigaction(SIGTERM, &action, &fOldTerm);
        sigaction(SIGINT, &action, &fOldInt);
        action.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &action, &fOldPipe);
        sigaction(SIGCHLD, &action, &fOldChild);
        fOldLocale = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, "C.UTF-8");
        std::setlocale(LC_NUMERIC, "C");
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        pthread_sigmask(SIG_BLOCK, &blocked, &fOldMask);
        fOldXError = XSetErrorHandler(HostXErrorHandler);
        fOldXIOError = XSetIOErrorHandler(HostXIOErrorHandler);
    }
    ~HostProcess()
    {
        XSetErrorHandler(fOldXError);
        XSetIOErrorHandler(fOldXIOError);
        pthread_sigmask(SIG_SETMASK, &fOldMask, nullptr);
        std::setlocale(LC_ALL, fOldLocale.c_str());
        sigaction(SIGTERM, &fOldTerm, nullptr);
        sigaction(SIGINT, &fOldInt, nullptr);
        sigaction(SIGPIPE, &fOldPipe, nullptr);
        sigaction(SIGCHLD, &fOldChild, nullptr);
    }
    HostProcess(HostProcess const&) = delete;
    HostProcess& operator=(HostProcess const&) = delete;

private:
    ScopedEnv fVariable{"VAXO_TEST_HOST_OWN", "the host's"};
    TestSessionBus fBus;
    struct sigaction fOldTerm = {};
    struct sigaction fOldInt = {};
    struct sigaction fOldPipe = {};
    struct sigaction fOldChild = {};
    sigset_t fOldMask{};
    std::string fOldLocale;
    XErrorHandler fOldXError = nullptr;
    XIOErrorHandler fOldXIOError = nullptr;
};

class VaxoBundleHostProcessTest : public VaxoBundleEditorTest,
                                  public testing::WithParamInterface<bool>
{
};

} // namespace

// The editor lives in the host's process: opened, served, closed and
// opened and closed again, it leaves every setting of the process as the
// host made it, the host's X errors and signals reach the host's handlers,
// and the last closing gives back every thread and descriptor it took
// (SDL's X and D-Bus connections, the renderer's threads, the windows'
// threads, the status line's updater).
TEST_P(VaxoBundleHostProcessTest, TheEditorLeavesTheHostsProcessAsItFoundIt)
{
    const bool ownHandlers = GetParam();
    HostProcess process(ownHandlers);
    HostWindow host(800, 600);
    ASSERT_TRUE(host.IsValid());
    PollRunLoop runLoop;
    TestFrame frame(&runLoop);
    vst3::IPlugView* view = CreateView(fSession.Instance());
    ASSERT_NE(view, nullptr);
    (void)view->setFrame(&frame);
    std::string settings = HostSettings();
    const std::string resources = HeldResources();

    for (int opening = 0; opening < 2; opening++) {
        SCOPED_TRACE(opening);
        ASSERT_EQ(Attach(view, host), vst3::kResultOk);
        runLoop.RunFor(100);
        ASSERT_EQ(host.CountChildren(), 1);
        EXPECT_EQ(HostSettings(), settings) << "with the editor open";
        if (opening == 1) {
            // The host's handler of now stays when the editor closes, not
            // the one the editor found when it opened.
            XSetErrorHandler(LaterHostXErrorHandler);
            settings = HostSettings();
        }

        // An error of the host's own connection goes to the host's handler.
        sHostXErrors.store(0);
        sHostXErrorDisplay = nullptr;
        XWindowAttributes attributes{};
        (void)XGetWindowAttributes(host.Connection(), 0x1FFFFFFF, &attributes);
        XSync(host.Connection(), False);
        EXPECT_EQ(sHostXErrors.load(), 1);
        EXPECT_EQ(sHostXErrorDisplay, host.Connection());
        if (ownHandlers) {
            sHostSignals.store(0);
            raise(SIGTERM);
            raise(SIGINT);
            EXPECT_EQ(sHostSignals.load(), 2);
        }

        ASSERT_EQ(view->removed(), vst3::kResultOk);
        EXPECT_EQ(HostSettings(), settings) << "after closing";
        // A worker told to stop may take its current step to its end (the
        // level meter's takes 50 ms); one that runs on is still there when
        // the wait runs out.
        (void)WaitUntil([&] { return HeldResources() == resources; });
        EXPECT_EQ(HeldResources(), resources) << "after closing";
    }
    view->release();
}

// (Xlib defines Bool: no testing::Bool here.)
INSTANTIATE_TEST_SUITE_P(Hosts, VaxoBundleHostProcessTest, testing::Values(false, true),
                         [](testing::TestParamInfo<bool> const& entry) {
                             return entry.param ? "WithSignalHandlersOfItsOwn"
                                                : "WithDefaultDispositions";
                         });

// --- SIGTERM with the editor open -----------------------------------------------------------

namespace
{

constexpr int kChildHandledSIGTERM = 3;
constexpr int kChildNeverSignalled = 4;
constexpr int kChildFailed = 5;

std::atomic<bool> sChildTerminated{false};

void ChildSIGTERMHandler(int)
{
    sChildTerminated.store(true);
}

} // namespace

// Run by SIGTERMEndsAHostWithTheEditorOpen in a process of its own, on the
// parent's display: a host with the editor open that waits for SIGTERM,
// with the default disposition or a handler of its own (VAXO_TEST_SIGTERM
// "default" or "handler"). It writes a line to the descriptor in
// VAXO_TEST_READY_FD once the editor shows, and then serves it.
TEST(VaxoBundleEditorChild, DISABLED_ServesTheEditorUntilSIGTERM)
{
    const char* mode = std::getenv("VAXO_TEST_SIGTERM");
    const char* readyText = std::getenv("VAXO_TEST_READY_FD");
    if (mode == nullptr || readyText == nullptr)
        _exit(kChildFailed);
    if (std::strcmp(mode, "handler") == 0)
        signal(SIGTERM, ChildSIGTERMHandler);
    HostSession session;
    std::string error;
    if (session.Open(VAXO_BUNDLE_PATH, error) != 0)
        _exit(kChildFailed);
    HostWindow host(800, 600);
    PollRunLoop runLoop;
    TestFrame frame(&runLoop);
    vst3::IPlugView* view = session.Instance().Controller() != nullptr
                                ? session.Instance().Controller()->createView("editor")
                                : nullptr;
    if (!host.IsValid() || view == nullptr)
        _exit(kChildFailed);
    (void)view->setFrame(&frame);
    if (Attach(view, host) != vst3::kResultOk)
        _exit(kChildFailed);
    runLoop.RunFor(50);
    const int ready = std::atoi(readyText);
    if (write(ready, "ready\n", 6) != 6)
        _exit(kChildFailed);
    close(ready);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sChildTerminated.load() && std::chrono::steady_clock::now() < end)
        runLoop.RunFor(20);
    // The host's own handler ran: it closes the editor and ends as it likes.
    const bool terminated = sChildTerminated.load();
    (void)view->removed();
    view->release();
    _exit(terminated ? kChildHandledSIGTERM : kChildNeverSignalled);
}

// SIGTERM ends a host whose editor is open: by the default disposition, or
// through the host's own handler, never swallowed by the plug-in's SDL.
TEST_P(VaxoBundleHostProcessTest, SIGTERMEndsAHostWithTheEditorOpen)
{
    const bool ownHandler = GetParam();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child =
        SpawnTestChild("VaxoBundleEditorChild.DISABLED_ServesTheEditorUntilSIGTERM",
                       {std::string("VAXO_TEST_SIGTERM=") + (ownHandler ? "handler" : "default"),
                        "VAXO_TEST_READY_FD=" + std::to_string(ends[1])});
    close(ends[1]);
    ASSERT_GT(child, 0);
    std::string ready;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ready.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd entry{ends[0], POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0)
            continue;
        char chunk[16];
        const ssize_t got = read(ends[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        ready.append(chunk, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    EXPECT_EQ(ready, "ready\n") << "the child never showed its editor";
    kill(child, SIGTERM);
    int status = 0;
    const bool ended =
        WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 20000000);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "SIGTERM did not end the host";
    if (ownHandler) {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), kChildHandledSIGTERM);
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
    }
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
