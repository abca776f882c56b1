// Input through a real X server into the embedded editor window: vaxo-viewhost
// runs under xvfb-run with --log-input --serve, xdotool (and the tool's own
// XDND source) send it clicks, keys and a file drop, and the tool's lines
// tell what the toolkit delivered and on which thread.

#include "tests/support/TempFolder.h"
#include "tests/tools/ViewHost/ViewHostSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using viewhost_test::OnPath;
using Clock = std::chrono::steady_clock;

// Bounds of the waits: an X server that hangs fails the test, it never
// hangs ctest.
constexpr auto kStartWait = std::chrono::seconds(20);
constexpr auto kInputWait = std::chrono::seconds(5);
constexpr auto kExitWait = std::chrono::seconds(10);
// Each driver command (xdotool, the XDND source) is ended after this long.
constexpr int kCommandSeconds = 10;

// Where the driver points: inside the 320 x 200 editor, which sits at the
// screen's origin (no window manager moves the host's window).
constexpr int kPointX = 100;
constexpr int kPointY = 80;

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The lines of `text` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    return lines;
}

// Whether a process of the group still runs (is not a zombie).
bool GroupIsRunning(pid_t group)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        std::getline(file, stat);
        // pid (comm) state ppid pgrp ...: the command may hold anything.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        long parent = 0, processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z')
            return true;
    }
    return false;
}

// One vaxo-viewhost --serve on its own virtual X server, in a process group
// of its own (xvfb-run, its Xvfb and the tool), which Stop (or the
// destructor) ends: by closing the tool's standard input, and by signals
// when that is not enough in time.
class ServedHost
{
public:
    ServedHost() = default;
    void Start()
    {
        int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        const int base = 300 + int(getpid() % 4000);
        // The tool's display and authority go out first, for the driver.
        const std::string script =
            "echo \"display: $DISPLAY\"; echo \"xauthority: $XAUTHORITY\"; exec " VAXO_VIEWHOST_PATH
            " --size 320x200 --pattern --frames 8 --log-input --serve";
        const std::string command = "xvfb-run -n " + std::to_string(base) +
                                    " -a -s '-screen 0 1024x768x24 -nolisten tcp' sh -c " +
                                    Quoted(script) + " 2>&1";
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions =
            std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        fPid = fork();
        if (fPid == 0) {
            setpgid(0, 0);
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            dup2(fromChild[1], STDERR_FILENO);
            setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        fInput = toChild[1];
        fOutput = fromChild[0];
        if (fPid < 0) {
            close(fInput);
            close(fOutput);
            fInput = fOutput = -1;
            return;
        }
        setpgid(fPid, fPid); // also from here: no race with the child's own call
    }

    ~ServedHost() { (void)Stop(); }
    ServedHost(const ServedHost&) = delete;
    ServedHost& operator=(const ServedHost&) = delete;

    const std::string& Output() const { return fOutput_; }

    // Reads the tool's output until `text` appears after `from`, or the
    // wait ends; true when it appeared.
    bool WaitFor(const std::string& text, Clock::duration wait, std::size_t from = 0)
    {
        const auto deadline = Clock::now() + wait;
        for (;;) {
            if (fOutput_.find(text, from) != std::string::npos)
                return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || fOutput < 0)
                return false;
            pollfd descriptor{fOutput, POLLIN, 0};
            if (poll(&descriptor, 1, int(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = read(fOutput, buffer, sizeof buffer);
            if (got <= 0) {
                close(fOutput);
                fOutput = -1;
                continue;
            }
            fOutput_.append(buffer, std::size_t(got));
        }
    }

    // Waits for the embedded, drawn editor; an empty text when it is ready,
    // else what went wrong.
    std::string WaitUntilServing()
    {
        if (!WaitFor("serving:", kStartWait))
            return "the host did not report it is embedded and drawn within " +
                   std::to_string(
                       std::chrono::duration_cast<std::chrono::seconds>(kStartWait).count()) +
                   " s";
        const auto field = [this](const std::string& name) {
            const auto lines = LinesStartingWith(fOutput_, name + ": ");
            return lines.empty() ? std::string() : lines[0].substr(name.size() + 2);
        };
        fDisplay = field("display");
        fAuthority = field("xauthority");
        return fDisplay.empty() ? "the host did not name its display" : "";
    }

    // Runs a shell command on the host's X server, ended after
    // kCommandSeconds; its exit status (-1 when it did not end normally) and
    // output.
    int RunOnDisplay(const std::string& command, std::string* output)
    {
        const std::string line = "DISPLAY=" + Quoted(fDisplay) +
                                 " XAUTHORITY=" + Quoted(fAuthority) + " timeout -k 2 " +
                                 std::to_string(kCommandSeconds) + " " + command + " 2>&1";
        FILE* pipe = popen(line.c_str(), "r");
        if (pipe == nullptr)
            return -1;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            *output += buffer;
        const int status = pclose(pipe);
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Closes the tool's input and waits for the whole group to end, ending
    // it by force after kExitWait. The exit status, -1 when forced.
    int Stop()
    {
        if (fPid <= 0)
            return -1;
        if (fInput >= 0) {
            close(fInput);
            fInput = -1;
        }
        // Read on to the end: the group's last lines, and no writer blocks.
        // xvfb-run may still be cleaning up after its output ended.
        const auto exitDeadline = Clock::now() + kExitWait;
        (void)WaitFor("\x01never\x01", kExitWait);
        int status = 0;
        pid_t done = 0;
        while ((done = waitpid(fPid, &status, WNOHANG)) == 0 && Clock::now() < exitDeadline)
            usleep(20000);
        if (done == 0) {
            kill(-fPid, SIGTERM);
            const auto deadline = Clock::now() + std::chrono::seconds(2);
            while ((done = waitpid(fPid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
                usleep(20000);
            // Also whatever of the group is left (an Xvfb that outlived
            // xvfb-run).
            kill(-fPid, SIGKILL);
            if (done == 0)
                (void)waitpid(fPid, &status, 0);
            status = -1;
        }
        // xvfb-run signals its Xvfb and leaves without waiting for it: the
        // group is gone only when the server is (a zombie is gone enough).
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (GroupIsRunning(fPid) && Clock::now() < deadline)
            usleep(20000);
        if (GroupIsRunning(fPid))
            kill(-fPid, SIGKILL);
        fPid = -1;
        if (fOutput >= 0) {
            close(fOutput);
            fOutput = -1;
        }
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t fPid = -1;
    int fInput = -1;
    int fOutput = -1;
    std::string fOutput_;
    std::string fDisplay;
    std::string fAuthority;
};

class ViewHostInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!OnPath("xvfb-run") || !OnPath("xauth") || !OnPath("xdotool"))
            GTEST_SKIP() << "xvfb-run (Debian package xvfb), xauth and xdotool are needed";
        fHost.Start();
        const std::string failure = fHost.WaitUntilServing();
        ASSERT_TRUE(failure.empty()) << failure << "\n" << fHost.Output();
        std::string output;
        ASSERT_EQ(fHost.RunOnDisplay("xdotool mousemove " + std::to_string(kPointX) + " " +
                                         std::to_string(kPointY),
                                     &output),
                  0)
            << output;
    }

    // Sends one driver command and waits for a line starting with
    // `expected` in what the host prints after it; the new output.
    std::string Send(const std::string& command, const std::string& expected)
    {
        const std::size_t from = fHost.Output().size();
        std::string output;
        EXPECT_EQ(fHost.RunOnDisplay(command, &output), 0) << command << "\n" << output;
        EXPECT_TRUE(fHost.WaitFor("\n" + expected, kInputWait, from - 1))
            << command << ": no \"" << expected << "\" within 5 s\n"
            << output << fHost.Output().substr(from);
        return fHost.Output().substr(from);
    }

    ServedHost fHost;
};

TEST_F(ViewHostInputTest, ClicksArriveOnceOnTheInputThreadWithTheirButton)
{
    // xdotool's button 1 is the left button, 3 the right one; the toolkit's
    // mask has 1 for left and 2 for right.
    (void)Send("xdotool click 1", "input: release ");
    (void)Send("xdotool click 3", "input: release ");
    ASSERT_EQ(fHost.Stop(), 0) << fHost.Output();

    const std::string where = " x=" + std::to_string(kPointX) + " y=" + std::to_string(kPointY);
    const std::vector<std::string> expected = {
        "input: press thread=processorthread button=1" + where + " clicks=1 modifiers=0x0",
        "input: release thread=processorthread button=1" + where,
        "input: press thread=processorthread button=2" + where + " clicks=1 modifiers=0x0",
        "input: release thread=processorthread button=2" + where,
    };
    // All of the run's presses and releases, read after the host ended: a
    // late copy of either click would show here.
    std::vector<std::string> all;
    for (const std::string& line : LinesStartingWith(fHost.Output(), "input: "))
        if (line.rfind("input: press ", 0) == 0 || line.rfind("input: release ", 0) == 0)
            all.push_back(line);
    EXPECT_EQ(all, expected) << fHost.Output();
}

TEST_F(ViewHostInputTest, KeysArriveAsKeyMessagesWithToolkitCodes)
{
    struct Case {
        const char* keys; // xdotool's names
        int key;          // toolkit key code
        int character;    // typed character
        const char* text; // mappedchar
        unsigned modifiers;
    };
    const Case cases[] = {
        // A letter: upper case code, lower-case character, its typed text.
        {"a", 65, 97, "a", 0x0},
        // Left shift is 0x1 | 0x80; the text is the shifted one.
        {"shift+a", 65, 97, "A", 0x81},
        // Left control is 0x2 | 0x200; no text comes, so the key goes out
        // after its wait with an empty one.
        {"ctrl+a", 65, 97, "", 0x202},
        // Return keeps its ASCII value and types no character.
        {"Return", 13, 0, "", 0x0},
        // Function keys and arrows have codes of their own.
        {"F1", 0x1001, 0, "", 0x0},
        {"Left", 28, 0, "", 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const std::string lines = Send(std::string("xdotool key ") + c.keys, "input: key thread=");
        const std::vector<std::string> keys = LinesStartingWith(lines, "input: key ");
        ASSERT_FALSE(keys.empty()) << lines;
        char expected[160];
        std::snprintf(expected, sizeof expected, " key=%d char=%d mappedchar=\"%s\" modifiers=0x%x",
                      c.key, c.character, c.text, c.modifiers);
        const std::string& line = keys[0];
        EXPECT_NE(line.find(expected), std::string::npos) << "expected" << expected << "\n" << line;
        // Posted to the window's looper, not handled on the input thread.
        EXPECT_EQ(line.find("thread=processorthread"), std::string::npos) << line;
    }
    ASSERT_EQ(fHost.Stop(), 0) << fHost.Output();
    // One message for each key: the text and the 10 ms timer never both
    // post one.
    EXPECT_EQ(LinesStartingWith(fHost.Output(), "input: key ").size(), std::size(cases))
        << fHost.Output();
}

// Drops a file with the tool's XDND source at the fixture's point.
class ViewHostDropTest : public ViewHostInputTest
{
protected:
    // The source's output and exit status.
    std::string DropFile(bool toSelectingClients, int* status)
    {
        std::ofstream(fPath) << "RIFF";
        std::string source;
        *status = fHost.RunOnDisplay(std::string(VAXO_VIEWHOST_PATH) + " --xdnd-drop " +
                                         std::to_string(kPointX) + "," + std::to_string(kPointY) +
                                         " " + Quoted("file://" + fPath) +
                                         (toSelectingClients ? " --to-selecting-clients" : ""),
                                     &source);
        // SDL marks the window it took from us as a drop target.
        EXPECT_NE(source.find("xdnd: target 0x"), std::string::npos) << source;
        return source;
    }

    // The drop as '_DRP': the path (not the URI) and the point where the
    // pointer is, once.
    void ExpectOneDrop(const std::string& source)
    {
        EXPECT_TRUE(fHost.WaitFor("input: drop thread=", kInputWait)) << source << fHost.Output();
        ASSERT_EQ(fHost.Stop(), 0) << fHost.Output();
        const std::vector<std::string> drops = LinesStartingWith(fHost.Output(), "input: drop ");
        ASSERT_EQ(drops.size(), 1u) << source << fHost.Output();
        EXPECT_NE(drops[0].find(" x=" + std::to_string(kPointX) + " y=" + std::to_string(kPointY) +
                                " files=1 file=" + fPath),
                  std::string::npos)
            << drops[0];
        // Posted to the window's looper.
        EXPECT_EQ(drops[0].find("thread=processorthread"), std::string::npos) << drops[0];
    }

    test_support::TempFolder fFolder{"viewhost-drop"};
    const std::string fPath = fFolder.At("x.wav");
};

TEST_F(ViewHostDropTest, DroppedFileArrivesAsDropMessageWithItsPath)
{
    // Sent as a file manager sends it: to the client that created the
    // editor's window, which must be SDL's connection for SDL to see it.
    int status = -1;
    const std::string source = DropFile(false, &status);
    ASSERT_EQ(status, 0) << source;
    EXPECT_NE(source.find("xdnd: selection requested as text/uri-list"), std::string::npos)
        << source;
    EXPECT_NE(source.find("xdnd: finished"), std::string::npos) << source;
    ExpectOneDrop(source);
}

} // namespace
