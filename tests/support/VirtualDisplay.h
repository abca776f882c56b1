#pragma once

// A virtual X server of the process's own (Xvfb), started once and made the
// process's DISPLAY before anything opens a connection: for the tests that
// show real windows in-process (the plug-in's view, the toolkit's SDL
// windows on X11). Each process gets a display number of Xvfb's choosing,
// never a fixed one.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace test_support
{

// The process's virtual display. Start() answers false (with a reason) when
// Xvfb is missing or does not come up.
class VirtualDisplay
{
public:
    static bool Start(std::string* reason)
    {
        static VirtualDisplay display;
        if (!display.fStarted)
            display.Launch();
        if (!display.fStarted && reason != nullptr)
            *reason = display.fReason;
        return display.fStarted;
    }

    ~VirtualDisplay()
    {
        if (fPid > 0) {
            kill(fPid, SIGTERM);
            int status = 0;
            waitpid(fPid, &status, 0);
        }
    }

private:
    void Launch()
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            fReason = "Xvfb is not installed";
            return;
        }
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            fReason = "no pipe";
            return;
        }
        fPid = fork();
        if (fPid == 0) {
            // The server ends with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(pipeFds[0]);
            const std::string fd = std::to_string(pipeFds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        pollfd entry{pipeFds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (poll(&entry, 1, 100) <= 0)
                continue;
            char buffer[32];
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(got));
            if (number.find('\n') != std::string::npos)
                break;
        }
        close(pipeFds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
            number.pop_back();
        if (number.empty()) {
            fReason = "Xvfb did not start";
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        fStarted = true;
    }

    pid_t fPid = -1;
    bool fStarted = false;
    std::string fReason;
};

} // namespace test_support
