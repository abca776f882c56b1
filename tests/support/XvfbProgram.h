#pragma once

// A program under test on a virtual X server of its own (xvfb-run), driven
// by commands such as xdotool on the same server: the suites of the tools
// that show windows (vaxo-viewhost, vaxo-gallery, vaxo-host editor).

#include "tests/support/RunShell.h"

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

namespace test_support
{

using Clock = std::chrono::steady_clock;

// Bounds of the waits: an X server or a program that hangs fails the test,
// it never hangs ctest. They are hang guards only: every wait ends on the
// state it waits for (a line the program prints, its answer to a query),
// and a loaded machine under the sanitizers reaches it late, not never, so
// none of them may decide a test on a busy machine.
constexpr auto kStartWait = std::chrono::seconds(60);
constexpr auto kInputWait = std::chrono::seconds(60);
constexpr auto kExitWait = std::chrono::seconds(10);
// Each driver command (xdotool, the XDND source) is ended after this long.
constexpr int kCommandSeconds = 10;

// Whether an executable of that name lies on $PATH.
inline bool OnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A text as one word of a shell command line.
inline std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The lines of `text` that start with `prefix`.
inline std::vector<std::string> LinesStartingWith(const std::string& text,
                                                  const std::string& prefix)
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
inline bool GroupIsRunning(pid_t group)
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

// A program that serves until its standard input closes (vaxo-viewhost
// --serve, vaxo-gallery --serve), run on its own virtual X server, in a
// process group of its own (xvfb-run, its Xvfb and the program), which Stop
// (or the destructor) ends: by closing the program's standard input, and by
// signals when that is not enough in time.
class XvfbProgram
{
public:
    XvfbProgram() = default;
    // `command`: the program and its arguments, as one shell command line
    // (quote with Quoted); `screen`: the virtual screen, WxHxDEPTH.
    void Start(const std::string& command, const std::string& screen = "1024x768x24")
    {
        // Each start is a program of its own: nothing of an earlier one's
        // output may answer for it.
        (void)Stop();
        fOutput_.clear();
        fDisplay.clear();
        fAuthority.clear();
        fProgramPid = 0;
        int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        const int base = 300 + int(getpid() % 4000);
        // The tool's display and authority go out first, for the driver, and
        // the shell's process id, which the program takes over with exec.
        const std::string script = "echo \"display: $DISPLAY\"; echo \"xauthority: $XAUTHORITY\"; "
                                   "echo \"pid: $$\"; exec " +
                                   command;
        const std::string line = "xvfb-run -n " + std::to_string(base) + " -a -s '-screen 0 " +
                                 screen + " -nolisten tcp' sh -c " + Quoted(script) + " 2>&1";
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
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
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

    ~XvfbProgram() { (void)Stop(); }
    XvfbProgram(const XvfbProgram&) = delete;
    XvfbProgram& operator=(const XvfbProgram&) = delete;

    const std::string& Output() const { return fOutput_; }
    // The program's process id (the first word of `command` once it runs),
    // known once WaitUntilServing has succeeded; 0 before.
    pid_t ProgramPid() const { return fProgramPid; }

    // Reads the program's output until `text` appears after `from`, or the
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

    // Waits for the program's "serving:" line (it is drawn and takes
    // input); an empty text when it is ready, else what went wrong.
    std::string WaitUntilServing()
    {
        if (!WaitFor("serving:", kStartWait))
            return "the program did not report it is serving within " +
                   std::to_string(
                       std::chrono::duration_cast<std::chrono::seconds>(kStartWait).count()) +
                   " s";
        const auto field = [this](const std::string& name) {
            const auto lines = LinesStartingWith(fOutput_, name + ": ");
            return lines.empty() ? std::string() : lines[0].substr(name.size() + 2);
        };
        fDisplay = field("display");
        fAuthority = field("xauthority");
        fProgramPid = std::atoi(field("pid").c_str());
        return fDisplay.empty() ? "the program did not name its display" : "";
    }

    // Runs a shell command on the program's X server, ended after
    // kCommandSeconds; its exit status (-1 when it did not end normally) and
    // output.
    int RunOnDisplay(const std::string& command, std::string* output)
    {
        const std::string line = "DISPLAY=" + Quoted(fDisplay) +
                                 " XAUTHORITY=" + Quoted(fAuthority) + " timeout -k 2 " +
                                 std::to_string(kCommandSeconds) + " " + command + " 2>&1";
        return RunShell(line, output);
    }

    // Writes a line to the program's standard input (for programs that
    // take commands there); false when it is gone.
    bool WriteLine(const std::string& line)
    {
        // A program that ended leaves a broken pipe: a failed write, not
        // the test's end.
        static const bool ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
        (void)ignored;
        const std::string text = line + "\n";
        std::size_t written = 0;
        while (fInput >= 0 && written < text.size()) {
            const ssize_t n = write(fInput, text.data() + written, text.size() - written);
            if (n <= 0)
                return false;
            written += std::size_t(n);
        }
        return fInput >= 0;
    }

    // Asks a serving program that answers "idle" (vaxo-gallery,
    // vaxo-viewhost and vaxo-host's editor with --serve) to say when it has
    // handled every input the X server took before, and waits for its
    // answer line; empty when none came. The program's own wait is a hang
    // guard (its most, 60 s), never the measure of a slow machine.
    //
    // Why no pause is needed after xdotool: xdotool's last act is a round
    // trip on its own connection (closing it syncs), by which time the
    // server has taken its XTEST input and queued the events for the
    // program's connection; the program's check starts with a round trip
    // on that connection, whose reply comes after those events, and
    // settles only once they have been handled and their effect drawn.
    std::string Idle()
    {
        const std::size_t from = fOutput_.size();
        if (!WriteLine("idle 60000") ||
            !WaitFor("idle: ", std::chrono::seconds(60) + kInputWait, from))
            return std::string();
        const std::size_t at = fOutput_.find("idle: ", from);
        if (!WaitFor("\n", kInputWait, at))
            return std::string();
        return fOutput_.substr(at, fOutput_.find('\n', at) - at);
    }

    // Idle as a test's step: false, and a failure with what the program
    // printed meanwhile, unless it answered that it has settled.
    bool ExpectIdle()
    {
        const std::size_t from = fOutput_.size();
        const std::string answer = Idle();
        const bool settled = answer.rfind("idle: yes", 0) == 0;
        EXPECT_TRUE(settled) << (answer.empty() ? "no answer to idle" : answer) << "\n"
                             << fOutput_.substr(from);
        return settled;
    }

    // Closes the program's input and waits for the whole group to end, ending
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
    pid_t fProgramPid = 0;
};

} // namespace test_support
