#pragma once

// Shared pieces of the pointer input tests: a log of pointer calls with the
// thread each ran on, an element that writes to it, a virtual clock for the
// tracking loops and a window with two buttons.

#include "framework/KernelKit/PThread.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/elements/UIElement.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support
{

// The toolkit's codes of the keys the tests press.
inline constexpr int kHome = 1;
inline constexpr int kEnd = 4;
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kReturn = 13;
inline constexpr int kEscape = 27;
inline constexpr int kLeft = 28;
inline constexpr int kRight = 29;
inline constexpr int kDelete = 127;

inline std::string CurrentThreadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Lines written by any thread, with the name of the thread that wrote each.
class EventLog
{
public:
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fLines.push_back(line);
        fThreads.push_back(CurrentThreadName());
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fLines;
    }
    std::vector<std::string> Threads()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fThreads;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fLines.clear();
        fThreads.clear();
    }

private:
    std::mutex fMutex;
    std::vector<std::string> fLines;
    std::vector<std::string> fThreads;
};

inline std::string At(PPoint point)
{
    return std::to_string(int(point.x)) + "," + std::to_string(int(point.y));
}

// Writes "<name> <call> ..." for every pointer call. `onDown` runs inside
// MouseDown, between its "down" and "down end" lines.
class PointerElement : public UIElement
{
public:
    static constexpr UIFlags kTarget =
        UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS;

    PointerElement(PRect frame, const char* name, EventLog* log, UIFlags flags = kTarget)
        : UIElement(frame, name, flags, 0, kNoLimit, 0, kNoLimit, 0, 0), fLog(log), fName(name)
    {
    }

    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override
    {
        fLog->Add(fName + " down " + At(point) + " b" + std::to_string(buttons) + " m" +
                  std::to_string(modifiers) + " c" + std::to_string(clicks));
        if (onDown)
            onDown(point);
        fLog->Add(fName + " down end");
    }
    void MouseUp(PPoint point) override { fLog->Add(fName + " up " + At(point)); }
    void MouseMoved(PPoint point, UITransitMode mode, PMessage*) override
    {
        static const char* const kModes[] = {"?", "inside", "entered", "exited"};
        fLog->Add(fName + " " + kModes[mode >= 1 && mode <= 3 ? mode : 0] + " " + At(point));
    }
    void MouseWheel(PPoint point, float delta, int modifiers) override
    {
        fLog->Add(fName + " wheel " + At(point) + " " + std::to_string(delta) + " m" +
                  std::to_string(modifiers));
    }
    void GlobalMouseDown(PPoint point, int buttons, int, int clicks) override
    {
        fLog->Add(fName + " global down " + At(point) + " b" + std::to_string(buttons) + " c" +
                  std::to_string(clicks));
    }
    void GlobalMouseUp(PPoint point, int, int, int) override
    {
        fLog->Add(fName + " global up " + At(point));
    }
    void GlobalMouseMoved(PPoint point, PMessage*) override
    {
        fLog->Add(fName + " global move " + At(point));
    }

    std::function<void(PPoint)> onDown;

private:
    EventLog* fLog;
    std::string fName;
};

// Virtual time for the tracking loops: a sleep only advances the clock.
// Every sleep is written to the log when one is given.
class InputTestClock
{
public:
    explicit InputTestClock(EventLog* log = nullptr) : fLog(log) {}
    UIWindowBase::InputClock Clock()
    {
        return {[this] { return fNow.load(); },
                [this](std::int64_t microseconds) {
                    fNow += microseconds;
                    if (fLog != nullptr && fLogSleeps.load())
                        fLog->Add("sleep " + std::to_string(microseconds));
                    // Lets the replaying thread in while a loop spins.
                    std::this_thread::yield();
                }};
    }
    std::int64_t Now() const { return fNow.load(); }
    void LogSleeps(bool on) { fLogSleeps = on; }

private:
    std::atomic<std::int64_t> fNow{1000000};
    std::atomic<bool> fLogSleeps{false};
    EventLog* fLog;
};

// A window whose mouse button, once holdUntil is set, reads as held until
// that virtual time of its clock and released from then on; with the clock
// as its input clock, a press held for a known time needs no real sleeping.
class HeldButtonWindow : public TestWindow
{
public:
    explicit HeldButtonWindow(float width = 300, float height = 100) : TestWindow(width, height) {}
    void GetMouse(PPoint* point, unsigned int* buttons) override
    {
        TestWindow::GetMouse(point, buttons);
        const std::int64_t until = holdUntil.load();
        if (until > 0)
            *buttons = clock.Now() < until ? 1u : 0u;
    }
    InputTestClock clock;
    std::atomic<std::int64_t> holdUntil{0};
};

// Waits until the window has handled every queued press and release.
inline void WaitForInputIdle(UIWindowBase* window)
{
    while (window->PendingInputRecords() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Shows `window` (width x height) on `clock` with a plain root element
// spanning it, and returns that root.
inline UIElement* ShowWithPlainRoot(TestWindow* window, InputTestClock& clock, float width,
                                    float height)
{
    window->SetInputClock(clock.Clock());
    auto* root = new UIElement(PRect(0, 0, width, height), "root", 0, 0, UIElement::kNoLimit, 0,
                               UIElement::kNoLimit, 0, 0);
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();
    return root;
}

// Replays the window's script and waits until it has been handled.
inline void ReplayAndWait(TestWindow* window)
{
    window->ReplayScript();
    WaitForInputIdle(window);
}

// A click of `buttons` at p with `modifiers` held, replayed.
inline void ClickAt(TestWindow* window, PPoint p, int modifiers = 0, unsigned buttons = 1)
{
    window->Press(p, buttons, modifiers, 1).ReleaseButtons(p);
    ReplayAndWait(window);
}

// A press at path[0] moved through the rest of the path and released at its
// end, with `held` held from the first move on; replayed.
inline void PressAlong(TestWindow* window, std::vector<PPoint> const& path, int pressModifiers = 0,
                       int held = 0)
{
    window->Press(path.front(), 1, pressModifiers, 1);
    window->SetCurrentModifiers(held);
    for (std::size_t i = 1; i < path.size(); i++)
        window->Move(path[i]);
    window->ReleaseButtons(path.back());
    ReplayAndWait(window);
    window->SetCurrentModifiers(0);
}

// A shown 200 x 100 window on a virtual input clock whose plain root holds
// "a" at (10, 10, 50, 50) and "b" at (60, 10, 100, 50).
struct InputWindow {
    explicit InputWindow(EventLog* log) : clock(log)
    {
        window = new TestWindow(200, 100);
        window->SetInputClock(clock.Clock());
        root = new UIElement(PRect(0, 0, 200, 100), "root", 0, 0, UIElement::kNoLimit, 0,
                             UIElement::kNoLimit, 0, 0);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        a = Add(new PointerElement(PRect(10, 10, 50, 50), "a", log));
        b = Add(new PointerElement(PRect(60, 10, 100, 50), "b", log));
    }
    template <typename T> T* Add(T* element)
    {
        UIViewLock lock(window);
        root->AddElement(element);
        return element;
    }

    InputTestClock clock;
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    PointerElement* a = nullptr;
    PointerElement* b = nullptr;
};

} // namespace test_support
