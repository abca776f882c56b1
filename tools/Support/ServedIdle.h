#pragma once

// The driver's side of the tools that serve the toolkit's window until
// their standard input closes (vaxo-gallery --serve, vaxo-viewhost
// --serve): besides closing it, the driver may write "idle [MS]" after an
// input, and the tool answers, as vaxo-host's served editor does,
//   idle: yes N ms                 settled on two checks in a row, a pass
//                                  between them
//   idle: no after N ms (WHAT)     still busy after MS milliseconds (10 s
//                                  unless given; 1 to 60000)
//   idle: refused (WHY)
// A check is SDLMainLoop_DescribeUnsettled: a round trip on SDL's X
// connection first, so every event the server sent before it (xdotool's
// input, which the server has taken once xdotool has returned) has been
// handled, and nothing is queued, animating, waiting for a layout, or
// drawn but not presented. A driver then waits for the state it needs,
// never for a picture or a time. Other lines are ignored.
//
// Threads: the tool's main thread, between passes of its loop; nothing
// here waits.

#include "ui/sdl/UIWindowSDL.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

class ServedIdle
{
public:
    static constexpr long kDefaultMs = 10000;
    static constexpr long kMostMs = 60000;
    // A line longer than this is no command: dropped up to its end.
    static constexpr std::size_t kMostLineBytes = 4096;

    // True once standard input is at its end (or broken). Reads what
    // arrived and answers its commands as far as they can be answered now;
    // never waits.
    bool Closed()
    {
        Read();
        return fClosed;
    }

    // After each pass of the tool's loop: answers a pending "idle" once it
    // can. `display`: SDL's X connection (SDLDisplay); `wake`: called when
    // the round trip left events in Xlib's queue that do not make the
    // connection readable, so that the next pass runs for them (null for a
    // loop that passes on its own).
    void AfterPass(PApplication* application, void* display, void (*wake)() = nullptr)
    {
        if (!fWaiting)
            return;
        const std::string busy = SDLMainLoop_DescribeUnsettled(application, display);
        if (busy.empty()) {
            if (++fSettledInARow >= 2) {
                std::printf("idle: yes %ld ms\n", Elapsed());
                std::fflush(stdout);
                fWaiting = false;
            }
            return;
        }
        fSettledInARow = 0;
        fBusy = busy;
        if (wake != nullptr)
            wake();
        if (Elapsed() >= fWaitMs) {
            std::printf("idle: no after %ld ms (%s)\n", Elapsed(), fBusy.c_str());
            std::fflush(stdout);
            fWaiting = false;
        }
    }

    // SDL's X connection of the window; null when it has none.
    static void* SDLDisplay(SDL_Window* window)
    {
        if (window == nullptr)
            return nullptr;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
            return nullptr;
        return info.info.x11.display;
    }

private:
    using Clock = std::chrono::steady_clock;

    long Elapsed() const
    {
        return long(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - fStart).count());
    }

    void Read()
    {
        while (!fClosed) {
            pollfd descriptor{STDIN_FILENO, POLLIN, 0};
            if (poll(&descriptor, 1, 0) <= 0)
                break;
            char buffer[4096];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                fClosed = true;
                break;
            }
            for (ssize_t i = 0; i < got; i++) {
                const char c = buffer[i];
                if (c == '\n') {
                    if (!fDropping)
                        Handle(fLine);
                    fLine.clear();
                    fDropping = false;
                } else if (!fDropping) {
                    fLine += c;
                    if (fLine.size() > kMostLineBytes) {
                        fLine.clear();
                        fDropping = true;
                    }
                }
            }
        }
    }

    void Handle(const std::string& line)
    {
        if (line != "idle" && line.rfind("idle ", 0) != 0)
            return;
        long waitMs = kDefaultMs;
        if (line.size() > 5) {
            char* end = nullptr;
            const std::string digits = line.substr(5);
            waitMs = std::strtol(digits.c_str(), &end, 10);
            if (digits.empty() || end == nullptr || *end != '\0' || waitMs < 1 ||
                waitMs > kMostMs) {
                std::printf("idle: refused (give milliseconds from 1 to %ld)\n", kMostMs);
                std::fflush(stdout);
                return;
            }
        }
        // A second "idle" before the first was answered restarts the wait:
        // the driver reads one answer per line it wrote, so the first is
        // answered at once with what it has.
        if (fWaiting) {
            std::printf("idle: no after %ld ms (asked again)\n", Elapsed());
            std::fflush(stdout);
        }
        fWaiting = true;
        fWaitMs = waitMs;
        fStart = Clock::now();
        fSettledInARow = 0;
        fBusy.clear();
    }

    bool fClosed = false;
    std::string fLine;
    bool fDropping = false;
    bool fWaiting = false;
    long fWaitMs = kDefaultMs;
    Clock::time_point fStart;
    int fSettledInARow = 0;
    std::string fBusy;
};
