#pragma once

// An Xvfb of the caller's own on the first free display (-displayfd), ended
// with the object; an empty Name() when it cannot be started. Its start and
// end are bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

class OwnXvfb
{
public:
    // `screen`: the screen's size and depth, as "640x480x24".
    explicit OwnXvfb(const char* screen = "640x480x24")
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        fPid = fork();
        if (fPid == 0) {
            close(ready[0]);
            // Its notes on the displays it finds taken are of no interest.
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0)
                dup2(quiet, 2);
            const std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   screen, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        if (fPid < 0) {
            close(ready[0]);
            return;
        }
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd poller{ready[0], POLLIN, 0};
            if (poll(&poller, 1, 200) <= 0)
                continue;
            char buffer[16];
            const ssize_t got = read(ready[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(got));
            if (number.find('\n') != std::string::npos)
                break;
        }
        close(ready[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == '\r' ||
                                   number.back() == ' '))
            number.pop_back();
        if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
            fNumber = number;
    }
    ~OwnXvfb()
    {
        if (fPid <= 0)
            return;
        kill(fPid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(fPid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(fPid, SIGKILL);
                waitpid(fPid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    OwnXvfb(const OwnXvfb&) = delete;
    OwnXvfb& operator=(const OwnXvfb&) = delete;

    // ":N", or empty when the server did not start.
    std::string Name() const { return fNumber.empty() ? std::string() : ":" + fNumber; }
    std::string SocketPath() const { return "/tmp/.X11-unix/X" + fNumber; }
    pid_t Pid() const { return fPid; }

private:
    pid_t fPid = -1;
    std::string fNumber;
};
