#pragma once

// The host's side of a plug-in view on Linux, small enough for tests and
// benchmarks: a virtual X server of the process's own (Xvfb, started once
// and made the process's DISPLAY before anything opens a connection), a
// top-level X window to embed the view in, a run loop (IRunLoop served by
// poll, as a DAW's UI thread serves it) and a frame (IPlugFrame) that
// offers the run loop and accepts or refuses resizes.
//
// Everything runs on the calling thread, which plays the host's UI thread.

#include "platform/vst3/VST3Interfaces.h"
#include "tests/support/LeakCheckPause.h"
#include "tests/support/VirtualDisplay.h"
#include "tools/Support/PollRunLoop.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace test_support
{

// The threads of this process now.
inline int CountThreads()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                count++;
        closedir(tasks);
    }
    return count;
}

// A top-level window of the host, on a connection of its own.
class HostWindow
{
public:
    HostWindow(int width, int height)
    {
        fDisplay = XOpenDisplay(nullptr);
        if (fDisplay == nullptr)
            return;
        fWindow = XCreateSimpleWindow(fDisplay, DefaultRootWindow(fDisplay), 0, 0,
                                      static_cast<unsigned>(width), static_cast<unsigned>(height),
                                      0, 0, 0);
        XMapWindow(fDisplay, fWindow);
        XSync(fDisplay, False);
    }
    ~HostWindow()
    {
        if (fDisplay == nullptr)
            return;
        Destroy();
        XCloseDisplay(fDisplay);
    }
    HostWindow(HostWindow const&) = delete;
    HostWindow& operator=(HostWindow const&) = delete;

    bool IsValid() const { return fDisplay != nullptr && fWindow != 0; }
    void* Parent() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(fWindow)); }
    Display* Connection() const { return fDisplay; }
    Window Id() const { return fWindow; }
    // The windows the X server has under ours (our view's window).
    int CountChildren() const
    {
        if (fWindow == 0)
            return 0;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(fDisplay, fWindow, &root, &parent, &children, &count) == 0)
            return -1;
        if (children != nullptr)
            XFree(children);
        return static_cast<int>(count);
    }
    Window FirstChild() const
    {
        Window root = 0, parent = 0, first = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(fDisplay, fWindow, &root, &parent, &children, &count) != 0 && count > 0)
            first = children[0];
        if (children != nullptr)
            XFree(children);
        return first;
    }
    // Every window of the server's tree below the root: what a leak of X
    // windows shows in.
    int CountAllWindows() const { return CountBelow(DefaultRootWindow(fDisplay)); }
    void Resize(int width, int height)
    {
        XResizeWindow(fDisplay, fWindow, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
        XSync(fDisplay, False);
    }
    // A host that destroys its window before it removes the view.
    void Destroy()
    {
        if (fWindow == 0)
            return;
        XDestroyWindow(fDisplay, fWindow);
        XSync(fDisplay, False);
        fWindow = 0;
    }
    // The X server's pixel at (x, y) of the window, 0x00RRGGBB (24-bit
    // visual); 0xFFFFFFFF when it cannot be read.
    std::uint32_t Pixel(int x, int y) const
    {
        XImage* image = XGetImage(fDisplay, fWindow, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0xFFFFFFFFu;
        const std::uint32_t pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
        XDestroyImage(image);
        return pixel;
    }

private:
    int CountBelow(Window window) const
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(fDisplay, window, &root, &parent, &children, &count) == 0)
            return 0;
        int total = static_cast<int>(count);
        for (unsigned int i = 0; i < count; i++)
            total += CountBelow(children[i]);
        if (children != nullptr)
            XFree(children);
        return total;
    }

    Display* fDisplay = nullptr;
    Window fWindow = 0;
};

// The host's frame of one view: offers the run loop (when given) and
// accepts resizes (then tells the view, as a DAW does) or refuses them.
class TestFrame final : public vst3::IPlugFrame
{
public:
    explicit TestFrame(PollRunLoop* runLoop) : fRunLoop(runLoop) {}

    bool fAcceptResize = true;
    int fResizeRequests = 0;
    vst3::ViewRect fLastRequest{};

    vst3::tresult queryInterface(vst3::TUID const iid, void** obj) override
    {
        if (obj == nullptr)
            return vst3::kInvalidArgument;
        *obj = nullptr;
        if (vst3::IIDEqual(iid, vst3::FUnknown::kIID) ||
            vst3::IIDEqual(iid, vst3::IPlugFrame::kIID)) {
            *obj = static_cast<vst3::IPlugFrame*>(this);
            addRef();
            return vst3::kResultOk;
        }
        if (fRunLoop != nullptr && vst3::IIDEqual(iid, vst3::IRunLoop::kIID))
            return fRunLoop->queryInterface(iid, obj);
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return ++fReferences; }
    vst3::uint32 release() override { return --fReferences; }
    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override
    {
        fResizeRequests++;
        if (newSize != nullptr)
            fLastRequest = *newSize;
        if (!fAcceptResize || view == nullptr || newSize == nullptr)
            return vst3::kResultFalse;
        (void)view->onSize(newSize);
        return vst3::kResultOk;
    }
    int References() const { return static_cast<int>(fReferences); }

private:
    PollRunLoop* fRunLoop;
    vst3::uint32 fReferences = 1;
};

// The base of the fixtures that open editors on the virtual display: a
// test is skipped where there is none, and leak checks pause for the test
// thread (see LeakCheckPause).
class EditorDisplayTest : public testing::Test
{
protected:
    // First, so that it outlives the rest of the fixture.
    LeakCheckPause fLeakCheckPause;

    void SetUp() override
    {
        std::string reason;
        if (!VirtualDisplay::Start(&reason))
            GTEST_SKIP() << "no virtual X display: " << reason;
    }
};

} // namespace test_support
