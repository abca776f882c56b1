#include "tools/VaxoHost/EditorHost.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "plugin/Plugin/EditorInspector.h"
#include "tools/Support/GLibRunLoop.h"
#include "tools/Support/PngWriter.h"
#include "tools/Support/PollRunLoop.h"
#include "tools/VaxoHost/HostCommandLine.h"
#include "tools/VaxoHost/HostSession.h"
#include "tools/VaxoHost/LiveInput.h"
#include "tools/VaxoHost/StateLine.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vst3;

namespace
{

using Clock = std::chrono::steady_clock;

// The host window's own colour, which no part of an editor that covers the
// window shows.
constexpr unsigned long kHostBackground = 0xFF00FF;
// The largest window the host makes or accepts.
constexpr int kMaxSide = 16384;
// One pass of the host's loop waits at most this long for the view's timers
// and descriptors or the host's own X connection: the host's own checks (the
// opening's time, the hide/show and resize steps) need no more. Serving a
// driver, the host also reads standard input between waits.
constexpr int kLoopWaitMs = 100;
constexpr int kServeWaitMs = 10;
// The audio's levels a served editor keeps for "level" (half of it
// measurable).
constexpr double kHeardSeconds = 16.0;
// A command line may carry a state chunk ("setstate HEX"): two digits per
// byte, up to this many bytes of line. A driver that never ends its line
// gets no more buffer than this.
constexpr size_t kMostCommandLineBytes = size_t(64) << 20;
// "elements": at most this many lines, and the buffer the listing is read
// into (it grows once to what the plug-in says it takes, up to the most).
constexpr int kMostElementLines = 5000;
constexpr int32 kElementsBufferBytes = 1 << 20;
constexpr int32 kMostElementsBufferBytes = 64 << 20;
// How long "elements" retries while the editor's view lock is busy.
constexpr int kElementsRetryMs = 5000;
// "idle [MS]": the wait when none is given, and the longest.
constexpr long kIdleDefaultMs = 10000;
constexpr long kIdleMostMs = 60000;

// --- X errors --------------------------------------------------------------------------------

// The plug-in talks to the same X server through a connection of its own,
// in the same process: errors of ours are reported, not fatal, and errors of
// other connections go to whoever handled them before.
Display* sHostDisplay = nullptr;
XErrorHandler sPreviousHandler = nullptr;

int ReportXError(Display* display, XErrorEvent* event)
{
    if (display != sHostDisplay)
        return sPreviousHandler != nullptr ? sPreviousHandler(display, event) : 0;
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "vaxo-host: X error: %s (request %d)\n", text, int(event->request_code));
    return 0;
}

class HostDisplay
{
public:
    HostDisplay() : fDisplay(XOpenDisplay(nullptr))
    {
        if (fDisplay != nullptr) {
            sHostDisplay = fDisplay;
            sPreviousHandler = XSetErrorHandler(ReportXError);
        }
    }
    ~HostDisplay()
    {
        if (fDisplay == nullptr)
            return;
        XSetErrorHandler(sPreviousHandler);
        sHostDisplay = nullptr;
        XCloseDisplay(fDisplay);
    }
    HostDisplay(const HostDisplay&) = delete;
    HostDisplay& operator=(const HostDisplay&) = delete;

    Display* Get() const { return fDisplay; }

    // Reads away what the server sent: the host selects no input, so these
    // are only structure notices. The run loop calls it when the
    // connection has something to read, or when Xlib has queued events
    // while the host waited for a reply.
    void Drain() const
    {
        while (XPending(fDisplay) > 0) {
            XEvent event;
            XNextEvent(fDisplay, &event);
        }
    }

private:
    Display* fDisplay;
};

int Side(int32 from, int32 to)
{
    const long long side = (long long)to - from;
    return side < 1 ? 1 : side > kMaxSide ? kMaxSide : int(side);
}

Window MakeHostWindow(Display* display, int width, int height)
{
    const int screen = DefaultScreen(display);
    const Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, unsigned(width),
                            unsigned(height), 0, BlackPixel(display, screen), kHostBackground);
    XStoreName(display, window, "vaxo-host editor");
    XMapWindow(display, window);
    XSync(display, False);
    // Without a window manager the map is immediate; with one, it is waited
    // for (bounded), as the view's window can show only in a mapped parent.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) != 0 &&
            attributes.map_state == IsViewable)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return window;
}

int CountChildren(Display* display, Window window, Window* first = nullptr)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return -1;
    if (first != nullptr)
        *first = count > 0 ? children[0] : 0;
    if (children != nullptr)
        XFree(children);
    return int(count);
}

// --- the screenshot --------------------------------------------------------------------------

std::uint32_t Channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        shift++;
    int bits = 0;
    while (shift + bits < 64 && ((mask >> (shift + bits)) & 1) != 0)
        bits++;
    const unsigned long top = bits >= 64 ? ~0ul : (1ul << bits) - 1;
    const unsigned long value = (pixel & mask) >> shift;
    return std::uint32_t((value * 255 + top / 2) / top);
}

// The X server's pixels of the window, children included, as the screen
// shows them.
bool ReadServerPixels(Display* display, Window window, PBufferWindow* out, int* width, int* height)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return false;
    *width = attributes.width;
    *height = attributes.height;
    XImage* image =
        XGetImage(display, window, 0, 0, unsigned(*width), unsigned(*height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    if (out->SetTo(PRect(0, 0, float(*width), float(*height)), 4) != 0) {
        XDestroyImage(image);
        return false;
    }
    for (int y = 0; y < *height; y++)
        for (int x = 0; x < *width; x++) {
            const unsigned long pixel = XGetPixel(image, x, y);
            out->pixels[y * out->width + x] = 0xFF000000u | Channel(pixel, image->red_mask) << 16 |
                                              Channel(pixel, image->green_mask) << 8 |
                                              Channel(pixel, image->blue_mask);
        }
    XDestroyImage(image);
    return true;
}

// --- the host's frame ------------------------------------------------------------------------

// IPlugFrame of the host window: a resize request resizes the window and
// tells the view with onSize, unless the host refuses. It offers the run
// loop by queryInterface when the host has one for views. Lives on the
// command's stack: references are counted, never deleting.
class HostPlugFrame final : public IPlugFrame
{
public:
    HostPlugFrame(Display* display, IRunLoop* runLoop, bool refuse)
        : fDisplay(display), fRunLoop(runLoop), fRefuse(refuse)
    {
    }
    HostPlugFrame(const HostPlugFrame&) = delete;
    HostPlugFrame& operator=(const HostPlugFrame&) = delete;

    void SetWindow(Window window) { fWindow = window; }

    tresult queryInterface(TUID const iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (IIDEqual(iid, FUnknown::kIID) || IIDEqual(iid, IPlugFrame::kIID)) {
            addRef();
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        if (fRunLoop != nullptr && IIDEqual(iid, IRunLoop::kIID))
            return fRunLoop->queryInterface(iid, obj);
        return kNoInterface;
    }
    uint32 addRef() override { return ++fReferences; }
    uint32 release() override { return fReferences > 1 ? --fReferences : 1; }

    tresult resizeView(IPlugView* view, ViewRect* rect) override
    {
        if (view == nullptr || rect == nullptr)
            return kInvalidArgument;
        const int width = Side(rect->left, rect->right);
        const int height = Side(rect->top, rect->bottom);
        if (fRefuse || fWindow == 0) {
            std::printf("resize: %d %d refused\n", width, height);
            return kResultFalse;
        }
        std::printf("resize: %d %d given\n", width, height);
        XResizeWindow(fDisplay, fWindow, unsigned(width), unsigned(height));
        XSync(fDisplay, False);
        ViewRect given{0, 0, width, height};
        view->onSize(&given);
        return kResultTrue;
    }

private:
    Display* fDisplay;
    IRunLoop* fRunLoop;
    bool fRefuse;
    Window fWindow = 0;
    uint32 fReferences = 1;
};

// --- the audio thread ------------------------------------------------------------------------

// Hands each block on to the file (when one is written) and waits until the
// block's time has come, so that the plug-in plays in real time. Asking it
// to stop ends the render after the current block.
class PacedSink final : public RenderSink
{
public:
    PacedSink(double sampleRate, WAVSink* file, HeardLevels* levels)
        : fSampleRate(sampleRate), fFile(file), fLevels(levels)
    {
    }

    void Stop() { fStop.store(true); }
    bool StopRequested() const { return fStop.load(); }

    int Write(const float* left, const float* right, int frames) override
    {
        if (fStop.load())
            return -1;
        if (fFile != nullptr && fFile->Write(left, right, frames) != 0)
            return -1;
        if (fLevels != nullptr)
            fLevels->Add(left, right, frames);
        fFrames += frames;
        fHeard.store(fFrames, std::memory_order_relaxed);
        const auto due = fStart + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(double(fFrames) / fSampleRate));
        std::this_thread::sleep_until(due);
        return 0;
    }

    // The frames played (and written) so far; any thread.
    long long Heard() const { return fHeard.load(std::memory_order_relaxed); }

private:
    double fSampleRate;
    WAVSink* fFile;
    HeardLevels* fLevels;
    std::atomic<bool> fStop{false};
    Clock::time_point fStart = Clock::now();
    long long fFrames = 0;
    std::atomic<long long> fHeard{0};
};

std::string Level(double level)
{
    if (level <= 0.0)
        return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dBFS", RenderReport::Decibels(level));
    return text;
}

// --- the views ------------------------------------------------------------------------------

struct Host {
    Display* display;
    HostDisplay* hostDisplay;
    HostRunLoop* runLoop; // null: the views get none
    const EditorSettings& settings;
    std::function<long long()> heard;   // the first instance's frames played so far
    std::function<std::string()> state; // the first instance's state line (StateLine)
    // The replies to "midi BYTES", "level MS" and "setstate HEX" for the
    // first instance.
    std::function<std::string(const std::string&)> midi;
    std::function<std::string(const std::string&)> level;
    std::function<std::string(const std::string&)> setState;
};

// The driver's commands on standard input (--serve), one a line, read
// without waiting.
class CommandLines
{
public:
    bool Closed() const { return fClosed; }

    // The complete lines that arrived since the last call.
    std::vector<std::string> Read()
    {
        std::vector<std::string> lines;
        while (!fClosed) {
            pollfd descriptor{STDIN_FILENO, POLLIN, 0};
            if (poll(&descriptor, 1, 0) <= 0)
                break;
            char buffer[65536];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                fClosed = true;
                break;
            }
            fPending.append(buffer, size_t(got));
            // Only what was just read is searched: a long line arrives in
            // many reads.
            if (fPending.find('\n', fSearched) == std::string::npos) {
                fSearched = fPending.size();
                // A driver that never ends its line gets no unbounded
                // buffer: the line is dropped, up to its end.
                if (fPending.size() > kMostCommandLineBytes) {
                    fPending.clear();
                    fSearched = 0;
                    fDropping = true;
                }
            }
        }
        size_t start = 0;
        size_t end = 0;
        while ((end = fPending.find('\n', start)) != std::string::npos) {
            if (fDropping) {
                std::fprintf(stderr,
                             "vaxo-host: a command line longer than %zu bytes was "
                             "dropped\n",
                             kMostCommandLineBytes);
                fDropping = false;
            } else {
                lines.push_back(fPending.substr(start, end - start));
            }
            start = end + 1;
        }
        fPending.erase(0, start);
        if (start > 0)
            fSearched = 0;
        return lines;
    }

private:
    bool fClosed = false;
    std::string fPending;
    size_t fSearched = 0;   // fPending holds no line end before this
    bool fDropping = false; // the rest of an overlong line is dropped
};

// Waits for the next timer or descriptor of the run loop (the host's own X
// connection among them), or a while without one.
void Pass(const Host& host, int waitMs = kLoopWaitMs)
{
    if (host.runLoop != nullptr) {
        host.runLoop->RunOnce(waitMs);
        return;
    }
    // Without a run loop the view is drawn only when the host calls it; the
    // host's own events are read as they come.
    pollfd descriptor{ConnectionNumber(host.display), POLLIN, 0};
    if (XEventsQueued(host.display, QueuedAlready) == 0)
        (void)poll(&descriptor, 1, waitMs);
    host.hostDisplay->Drain();
}

// One instance's view in its host window. The window outlives the view, so
// that a reopened view comes back into it; the frame outlives the view's
// last reference to it.
struct HostedView {
    IEditController* controller = nullptr;
    int left = 0; // the window's place on the screen, beside the others
    Window window = 0;
    std::unique_ptr<HostPlugFrame> frame;
    IPlugView* view = nullptr;
};

int Attach(const Host& host, HostedView& hosted, std::string& error)
{
    Display* display = host.display;
    IPlugView* view = hosted.controller->createView("editor");
    if (view == nullptr) {
        error = "the plug-in offers no editor view";
        return -1;
    }
    if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) {
        view->release();
        error = "the view does not support X11 embedding";
        return -1;
    }
    ViewRect rect{};
    if (view->getSize(&rect) != kResultOk)
        rect = ViewRect{0, 0, 400, 300};
    const int width = Side(rect.left, rect.right);
    const int height = Side(rect.top, rect.bottom);
    std::printf("view: %d %d\n", width, height);
    if (hosted.window == 0) {
        hosted.window = MakeHostWindow(display, width, height);
        XMoveWindow(display, hosted.window, hosted.left, 0);
    } else {
        XResizeWindow(display, hosted.window, unsigned(width), unsigned(height));
    }
    hosted.frame =
        std::make_unique<HostPlugFrame>(display, host.runLoop, host.settings.refuseResize);
    hosted.frame->SetWindow(hosted.window);
    if (view->setFrame(hosted.frame.get()) != kResultOk) {
        view->release();
        error = "the view refused the frame";
        return -1;
    }
    IPlugViewContentScaleSupport* scale = nullptr;
    if (view->queryInterface(IPlugViewContentScaleSupport::kIID.data(),
                             reinterpret_cast<void**>(&scale)) == kResultOk &&
        scale != nullptr) {
        scale->setContentScaleFactor(1.0f);
        scale->release();
    }
    if (view->attached(reinterpret_cast<void*>(hosted.window), kPlatformTypeX11EmbedWindowID) !=
        kResultOk) {
        view->setFrame(nullptr);
        view->release();
        error = "the view refused to attach";
        return -1;
    }
    hosted.view = view;
    XSync(display, False);
    Window child = 0;
    CountChildren(display, hosted.window, &child);
    std::printf("attached: child 0x%lx\n", child);
    if (host.runLoop != nullptr)
        std::printf("timers: %d handlers: %d\n", host.runLoop->CountTimers(),
                    host.runLoop->CountEventHandlers());
    std::fflush(stdout);
    return 0;
}

void Resize(const Host& host, HostedView& hosted, int width, int height)
{
    const EditorSettings& settings = host.settings;
    ViewRect wanted{0, 0, width, height};
    if (!settings.forceSize && hosted.view->canResize() == kResultTrue)
        hosted.view->checkSizeConstraint(&wanted);
    const int w = Side(wanted.left, wanted.right);
    const int h = Side(wanted.top, wanted.bottom);
    XResizeWindow(host.display, hosted.window, unsigned(w), unsigned(h));
    XSync(host.display, False);
    ViewRect given{0, 0, w, h};
    hosted.view->onSize(&given);
    std::printf("resized: %d %d\n", w, h);
}

// "shot.png" for the first instance, "shot-2.png" for the second, ...
std::string ScreenshotPath(const std::string& path, int index)
{
    if (index == 0)
        return path;
    const size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(index + 1) + path.substr(dot);
}

void Screenshot(const Host& host, const HostedView& hosted, const std::string& path)
{
    if (hosted.window == 0) {
        std::fprintf(stderr, "vaxo-host: no window to take a screenshot of\n");
        return;
    }
    PBufferWindow picture;
    int w = 0, h = 0;
    if (!ReadServerPixels(host.display, hosted.window, &picture, &w, &h) ||
        p_write_png(path.c_str(), picture) != 0)
        std::fprintf(stderr, "vaxo-host: cannot write the screenshot %s\n", path.c_str());
    else
        std::printf("screenshot: %s %d %d\n", path.c_str(), w, h);
}

void Close(const Host& host, HostedView& hosted)
{
    Display* display = host.display;
    if (hosted.view == nullptr)
        return;
    if (host.settings.destroyWindowFirst && hosted.window != 0) {
        XDestroyWindow(display, hosted.window);
        XSync(display, False);
        hosted.window = 0;
    }
    hosted.view->removed();
    hosted.view->setFrame(nullptr);
    hosted.view->release();
    hosted.view = nullptr;
    if (hosted.window != 0) {
        XSync(display, False);
        std::printf("closed: children %d\n", CountChildren(display, hosted.window));
    } else {
        std::printf("closed: host window destroyed first\n");
    }
    std::fflush(stdout);
}

// --- the driver's queries (EditorInspector.h) ----------------------------------------

// The first view's inspector, with a reference of its own; empty when there
// is no view or it offers none.
class InspectorRef
{
public:
    explicit InspectorRef(const std::vector<HostedView>& views)
    {
        if (views.empty() || views[0].view == nullptr)
            return;
        void* object = nullptr;
        if (views[0].view->queryInterface(IEditorInspector::kIID.data(), &object) == kResultOk)
            fInspector = static_cast<IEditorInspector*>(object);
    }
    ~InspectorRef()
    {
        if (fInspector != nullptr)
            fInspector->release();
    }
    InspectorRef(const InspectorRef&) = delete;
    InspectorRef& operator=(const InspectorRef&) = delete;

    IEditorInspector* operator->() const { return fInspector; }
    explicit operator bool() const { return fInspector != nullptr; }

private:
    IEditorInspector* fInspector = nullptr;
};

long MillisecondsSince(Clock::time_point start)
{
    return long(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// "elements": the lines of the first view's window, read under its view
// lock, which the plug-in only tries: while another thread holds it the
// host serves its loop and asks again.
void ListElements(const Host& host, const std::vector<HostedView>& views)
{
    InspectorRef inspector(views);
    if (!inspector) {
        std::printf("elements: refused (%s)\n", views.empty() || views[0].view == nullptr
                                                    ? "no view is open"
                                                    : "the view offers no inspector");
        return;
    }
    std::vector<char> text(static_cast<size_t>(kElementsBufferBytes));
    const auto start = Clock::now();
    for (;;) {
        int32 length = 0;
        int32 lines = 0;
        TBool cut = 0;
        const tresult result = inspector->listElements(kMostElementLines, text.data(),
                                                       int32(text.size()), &length, &lines, &cut);
        if (result == kResultOk && length >= 0 && size_t(length) <= text.size()) {
            std::printf("elements: %d\n", int(lines));
            std::fwrite(text.data(), 1, size_t(length), stdout);
            if (cut != 0)
                std::printf("elements: end (cut at %d lines)\n", kMostElementLines);
            else
                std::printf("elements: end\n");
            return;
        }
        if (result == kOutOfMemory && length > int32(text.size()) &&
            length <= kMostElementsBufferBytes) {
            // The tree may grow until the next try: some room to spare.
            text.resize(
                std::min(size_t(length) + size_t(length) / 4, size_t(kMostElementsBufferBytes)));
            continue;
        }
        if (result == kResultFalse && MillisecondsSince(start) < kElementsRetryMs) {
            Pass(host, kServeWaitMs);
            continue;
        }
        const char* why = result == kNotInitialized ? "no editor window is open"
                          : result == kResultFalse  ? "the editor's view lock stayed busy"
                          : result == kOutOfMemory  ? "the listing is too large"
                                                    : "the plug-in refused";
        std::printf("elements: refused (%s)\n", why);
        return;
    }
}

// Serves the loop until the editor has settled on two checks in a row with
// a pass between them (kResultTrue), or `waitMs` went by (kResultFalse,
// `busy` what was busy at the last check); kNotInitialized or
// kInvalidArgument as the inspector answers, kNoInterface without one.
tresult WaitUntilSettled(const Host& host, const std::vector<HostedView>& views, long waitMs,
                         std::string& busy)
{
    busy.clear();
    InspectorRef inspector(views);
    if (!inspector)
        return kNoInterface;
    const auto start = Clock::now();
    int settledInARow = 0;
    for (;;) {
        char words[512];
        int32 length = 0;
        const tresult result = inspector->checkSettled(words, int32(sizeof words), &length);
        if (result == kNotInitialized || result == kInvalidArgument)
            return result;
        if (result == kResultTrue) {
            if (++settledInARow >= 2)
                return kResultTrue;
        } else {
            settledInARow = 0;
            busy.assign(words, size_t(std::clamp<int32>(length, 0, int32(sizeof words))));
        }
        if (MillisecondsSince(start) >= waitMs) {
            if (busy.empty())
                busy = "settled only once";
            return kResultFalse;
        }
        Pass(host, kServeWaitMs);
    }
}

// "idle [MS]": waits, serving the loop, until the editor has settled, or MS
// milliseconds went by.
void WaitForIdle(const Host& host, const std::vector<HostedView>& views, const std::string& text)
{
    long waitMs = kIdleDefaultMs;
    if (!text.empty() && (!ParseInteger(text, waitMs) || waitMs < 1 || waitMs > kIdleMostMs)) {
        std::printf("idle: refused (give milliseconds from 1 to %ld)\n", kIdleMostMs);
        return;
    }
    const auto start = Clock::now();
    std::string busy;
    const tresult result = WaitUntilSettled(host, views, waitMs, busy);
    if (result == kResultTrue)
        std::printf("idle: yes %ld ms\n", MillisecondsSince(start));
    else if (result == kResultFalse)
        std::printf("idle: no after %ld ms (%s)\n", MillisecondsSince(start), busy.c_str());
    else
        std::printf("idle: refused (%s)\n", result == kNoInterface
                                                ? (views.empty() || views[0].view == nullptr
                                                       ? "no view is open"
                                                       : "the view offers no inspector")
                                            : result == kNotInitialized ? "no editor window is open"
                                                                        : "the plug-in refused");
}

// The last opening with --serve: the views are served until the driver
// closes standard input, and its commands answered meanwhile.
void Serve(const Host& host, std::vector<HostedView>& views)
{
    CommandLines commands;
    // The views have drawn by the time the driver hears of them.
    for (int i = 0; i < 10; i++)
        Pass(host);
    if (!views.empty() && views[0].window != 0) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(host.display, views[0].window, &attributes);
        std::printf("serving: %d %d\n", attributes.width, attributes.height);
    }
    std::fflush(stdout);
    while (!commands.Closed()) {
        Pass(host, kServeWaitMs);
        for (const std::string& line : commands.Read()) {
            if (line == "heard") {
                std::printf("heard: %lld\n", host.heard ? host.heard() : 0LL);
            } else if (line.rfind("midi ", 0) == 0 || line == "midi") {
                std::printf("%s\n",
                            host.midi
                                ? host.midi(line.substr(std::min<size_t>(line.size(), 5))).c_str()
                                : "midi: refused (no instance plays)");
            } else if (line.rfind("level ", 0) == 0 || line == "level") {
                std::printf("%s\n",
                            host.level
                                ? host.level(line.substr(std::min<size_t>(line.size(), 6))).c_str()
                                : "level: refused (no instance plays)");
            } else if (line == "state") {
                std::printf("%s\n", host.state ? host.state().c_str() : "state: none");
            } else if (line.rfind("setstate ", 0) == 0 || line == "setstate") {
                std::printf(
                    "%s\n",
                    host.setState
                        ? host.setState(line.substr(std::min<size_t>(line.size(), 9))).c_str()
                        : "setstate: refused (no instance)");
            } else if (line == "elements") {
                ListElements(host, views);
            } else if (line.rfind("idle ", 0) == 0 || line == "idle") {
                WaitForIdle(host, views, line.substr(std::min<size_t>(line.size(), 5)));
            } else if (line.rfind("screenshot ", 0) == 0 && line.size() > 11) {
                // What the views drew has reached the server once one more
                // pass has gone by.
                Pass(host, kServeWaitMs);
                XSync(host.display, False);
                for (size_t i = 0; i < views.size(); i++)
                    Screenshot(host, views[i], ScreenshotPath(line.substr(11), int(i)));
            } else if (line.rfind("resize ", 0) == 0) {
                // As a user drags the host window's corner: the view is
                // asked first unless --force-size was given.
                int width = 0;
                int height = 0;
                if (std::sscanf(line.c_str() + 7, "%d %d", &width, &height) == 2 && width > 0 &&
                    height > 0 && width <= 8192 && height <= 8192) {
                    for (HostedView& hosted : views)
                        Resize(host, hosted, width, height);
                } else {
                    std::printf("resize: refused (resize WIDTH HEIGHT, 1 to 8192)\n");
                }
            } else if (!line.empty()) {
                std::fprintf(stderr, "vaxo-host: unknown command \"%s\"\n", line.c_str());
            }
            std::fflush(stdout);
        }
    }
}

// One opening of every instance's view: they are attached, served together
// for the time asked, and closed.
int RunOpening(const Host& host, std::vector<HostedView>& views, bool last, std::string& error)
{
    const EditorSettings& settings = host.settings;
    int status = 0;
    for (HostedView& hosted : views)
        if (status == 0 && settings.view)
            status = Attach(host, hosted, error);
    if (!settings.view) {
        std::printf("view: none\n");
        std::fflush(stdout);
    }

    const auto start = Clock::now();
    const long passesBefore = host.runLoop != nullptr ? host.runLoop->TimerCalls() : 0;
    const long handlerCallsBefore = host.runLoop != nullptr ? host.runLoop->HandlerCalls() : 0;
    const long wakeUpsBefore = host.runLoop != nullptr ? host.runLoop->WakeUps() : 0;
    auto passes = [&] {
        return host.runLoop != nullptr ? host.runLoop->TimerCalls() - passesBefore : 0;
    };
    auto done = [&](double fraction) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        return elapsed >= settings.seconds * fraction ||
               (settings.frames > 0 && double(passes()) >= double(settings.frames) * fraction);
    };
    // Without views there is no window to resize, hide or show.
    bool resized = !settings.resize || !settings.view;
    bool hidden = false;
    bool shownAgain = !settings.hideShow || !settings.view;
    const bool serving = status == 0 && settings.serve && last;
    if (serving)
        Serve(host, views);
    while (status == 0 && !serving && !done(1.0)) {
        Pass(host);
        if (!hidden && !shownAgain && done(1.0 / 3)) {
            // Hosts that hide a plug-in's window (Ardour) tell the view
            // nothing, nor when they show it again.
            hidden = true;
            for (HostedView& hosted : views)
                XUnmapWindow(host.display, hosted.window);
            XSync(host.display, False);
            std::printf("hidden\n");
        }
        if (hidden && !shownAgain && done(2.0 / 3)) {
            shownAgain = true;
            for (HostedView& hosted : views)
                XMapWindow(host.display, hosted.window);
            XSync(host.display, False);
            std::printf("shown\n");
        }
        if (!resized && done(0.5)) {
            resized = true;
            for (HostedView& hosted : views)
                Resize(host, hosted, settings.resizeWidth, settings.resizeHeight);
        }
    }
    if (status == 0) {
        std::printf("passes: %ld\n", passes());
        // How often the host's loop woke, and for the view's descriptors.
        if (host.runLoop != nullptr)
            std::printf("loop: wake-ups %ld descriptor calls %ld\n",
                        host.runLoop->WakeUps() - wakeUpsBefore,
                        host.runLoop->HandlerCalls() - handlerCallsBefore);
    }

    if (status == 0 && last && settings.view && !settings.screenshot.empty()) {
        // The picture of a settled editor, not of whatever a loaded machine
        // had drawn by the end of the time asked for: what the views drew
        // has reached the server once they have settled and one more pass
        // has gone by. (A view without the inspector is taken as it is.)
        std::string busy;
        if (WaitUntilSettled(host, views, kIdleMostMs, busy) == kResultFalse)
            std::fprintf(stderr,
                         "vaxo-host: the editor did not settle before the screenshot (%s)\n",
                         busy.c_str());
        Pass(host);
        XSync(host.display, False);
        for (size_t i = 0; i < views.size(); i++)
            Screenshot(host, views[i], ScreenshotPath(settings.screenshot, int(i)));
    }
    for (HostedView& hosted : views)
        Close(host, hosted);
    return status;
}

// --- the instances' audio --------------------------------------------------------------------

// One instance playing the notes in real time on an audio thread of its
// own, as in a DAW with the transport running, from Start until Finish.
class PlayingInstance
{
public:
    explicit PlayingInstance(HostSession& session) : fSession(session) {}
    PlayingInstance(const PlayingInstance&) = delete;
    PlayingInstance& operator=(const PlayingInstance&) = delete;
    ~PlayingInstance() { Finish(); }

    int Start(const HostOptions& options, bool writeFile, std::string& error)
    {
        if (!options.stateIn.empty() && fSession.LoadStateFile(options.stateIn, error) != 0)
            return -1;
        fSettings = options.render;
        fSettings.lengthSeconds =
            std::min(Timeline::kMaxSeconds, double(kMaxRenderFrames) / fSettings.sampleRate - 1.0);
        int dropped = 0;
        if (CheckRenderSettings(fSettings, error) != 0 ||
            fSession.BuildTimeline(fSettings.sampleRate, options.notes, nullptr, options.parameters,
                                   fTimeline, dropped, error) != 0)
            return -1;
        if (writeFile && !options.output.empty()) {
            fFile = std::make_unique<WAVSink>();
            fPath = options.output;
            if (fFile->Open(fPath, fSettings.sampleRate, error) != 0)
                return -1;
        }
        PluginInstance& instance = fSession.Instance();
        if (instance.SetUp(fSettings.sampleRate, fSettings.blockFrames, kRealtime, error) != 0)
            return -1;
        fLevels = std::make_unique<HeardLevels>(fSettings.sampleRate, kHeardSeconds);
        fSink = std::make_unique<PacedSink>(fSettings.sampleRate, fFile.get(), fLevels.get());
        fThread = std::thread([this, &instance] {
            fStatus = ::Render(instance, fTimeline, fSettings, *fSink, fReport, fError, &fLive);
        });
        return 0;
    }

    // The frames played so far; any thread.
    long long Heard() const { return fSink != nullptr ? fSink->Heard() : 0; }

    // The reply to "midi BYTES": the messages go to the audio thread, which
    // plays them in its next block; controllers as changes of the
    // parameters the plug-in maps them to, as a DAW sends them. Main thread.
    std::string PlayMidi(const std::string& text)
    {
        std::vector<MidiEvent> messages;
        std::string error;
        if (!fThread.joinable())
            return "midi: refused (the instance does not play)";
        if (ParseMidiBytes(text, messages, error) != 0)
            return "midi: refused (" + error + ")";
        std::vector<TimelineEvent> events;
        int unmapped = 0;
        PluginInstance& instance = fSession.Instance();
        const Timeline::ControllerMap map = [&instance](int channel, int controller, ParamID& id) {
            return instance.MapController(channel, controller, id);
        };
        for (const MidiEvent& message : messages) {
            TimelineEvent event;
            bool dropped = false;
            if (Timeline::ChannelMessageEvent(message, map, event, dropped))
                events.push_back(event);
            else if (dropped)
                unmapped++;
        }
        // All of a line or none of it, so that a note-on never plays
        // without the note-off sent with it.
        if (fLive.Room() < int(events.size()))
            return "midi: refused (the queue to the audio thread is full)";
        for (const TimelineEvent& event : events)
            (void)fLive.Push(event);
        return "midi: sent " + std::to_string(events.size()) + " unmapped " +
               std::to_string(unmapped) + " ignored " +
               std::to_string(messages.size() - events.size() - size_t(unmapped));
    }

    // The reply to "level MS": the level of the last MS milliseconds heard.
    std::string LevelReply(const std::string& text) const
    {
        if (fLevels == nullptr)
            return "level: refused (the instance does not play)";
        long ms = 0;
        const long most = long(double(fLevels->MaxFrames()) * 1000.0 / fSettings.sampleRate);
        if (!ParseInteger(text, ms) || ms < 1 || ms > most)
            return "level: refused (give milliseconds from 1 to " + std::to_string(most) + ")";
        const auto frames =
            static_cast<int64_t>(std::llround(double(ms) * fSettings.sampleRate / 1000.0));
        return LevelLine(fLevels->Last(frames), fSettings.sampleRate);
    }

    // Stops the audio; 0, or -1 with `error`. The levels are printed.

    int Finish(std::string* error = nullptr)
    {
        if (!fThread.joinable())
            return 0;
        fSink->Stop();
        fThread.join();
        fSession.Instance().Stop();
        int status = 0;
        std::string failure;
        if (fStatus != 0 && !fSink->StopRequested()) {
            failure = fError;
            status = -1;
        }
        if (fFile != nullptr && status == 0) {
            if (fFile->Commit(failure) != 0)
                status = -1;
            else
                std::printf("wrote %s\n", fPath.c_str());
        }
        std::printf("level: peak L %s R %s\n", Level(fReport.peak[0]).c_str(),
                    Level(fReport.peak[1]).c_str());
        if (status == 0 && (fReport.failedBlocks > 0 || fReport.nonFiniteSamples > 0)) {
            failure = std::to_string(fReport.failedBlocks) + " blocks failed, " +
                      std::to_string(fReport.nonFiniteSamples) + " samples not finite";
            status = -1;
        }
        if (error != nullptr && status != 0)
            *error = failure;
        return status;
    }

private:
    HostSession& fSession;
    RenderSettings fSettings;
    Timeline fTimeline;
    std::unique_ptr<WAVSink> fFile;
    std::string fPath;
    std::unique_ptr<HeardLevels> fLevels;
    std::unique_ptr<PacedSink> fSink;
    LiveEvents fLive;
    std::thread fThread;
    RenderReport fReport;
    std::string fError;
    int fStatus = 0;
};

} // namespace

int RunEditor(HostSession& session, const std::string& bundle, const HostOptions& options,
              std::string& error)
{
    // The plug-in's toolkit may use Xlib from several threads; Xlib must be
    // told before the process's first connection.
    XInitThreads();
    HostDisplay hostDisplay;
    if (hostDisplay.Get() == nullptr) {
        error = "no X display (is DISPLAY set?)";
        return -1;
    }
    // The further instances come from the same bundle, as a DAW loads one
    // library for every instance of a plug-in.
    std::vector<std::unique_ptr<HostSession>> more;
    std::vector<HostSession*> sessions{&session};
    for (int i = 1; i < options.editor.instances; i++) {
        more.push_back(std::make_unique<HostSession>());
        if (more.back()->Open(bundle, error) != 0)
            return -1;
        sessions.push_back(more.back().get());
    }
    std::vector<HostedView> views(sessions.size());
    int left = 0;
    for (size_t i = 0; i < sessions.size(); i++) {
        views[i].controller = sessions[i]->Instance().Controller();
        if (views[i].controller == nullptr) {
            error = "the plug-in has no edit controller";
            return -1;
        }
        views[i].left = left;
        left += 1240; // beside each other on a wide enough screen
    }

    std::vector<std::unique_ptr<PlayingInstance>> playing;
    int status = 0;
    for (size_t i = 0; i < sessions.size() && status == 0; i++) {
        playing.push_back(std::make_unique<PlayingInstance>(*sessions[i]));
        status = playing.back()->Start(options, i == 0, error);
    }

    const EditorSettings& editor = options.editor;
    std::unique_ptr<HostRunLoop> runLoop;
    if (editor.runLoopKind == HostRunLoopKind::kGLib)
        runLoop = std::make_unique<GLibRunLoop>();
    else
        runLoop = std::make_unique<PollRunLoop>();
    Display* display = hostDisplay.Get();
    if (editor.runLoopKind == HostRunLoopKind::kGLib) {
        // As GDK asks: Xlib's queue and the socket, before and after every
        // poll.
        runLoop->WatchHostConnection(
            ConnectionNumber(display), [display] { return XPending(display) > 0; },
            [&hostDisplay] { hostDisplay.Drain(); });
    } else {
        runLoop->WatchHostConnection(
            ConnectionNumber(display),
            [display] { return XEventsQueued(display, QueuedAlready) > 0; },
            [&hostDisplay] { hostDisplay.Drain(); });
    }
    PlayingInstance* first = playing.empty() ? nullptr : playing.front().get();
    const Host host{display,
                    &hostDisplay,
                    editor.runLoop ? runLoop.get() : nullptr,
                    editor,
                    [first] { return first != nullptr ? first->Heard() : 0LL; },
                    [&session] { return StateLine(session); },
                    [first](const std::string& text) {
                        return first != nullptr ? first->PlayMidi(text)
                                                : std::string("midi: refused (no instance plays)");
                    },
                    [first](const std::string& text) {
                        return first != nullptr ? first->LevelReply(text)
                                                : std::string("level: refused (no instance plays)");
                    },
                    [&session](const std::string& digits) {
                        return SetStateReply(digits, [&session](const std::vector<uint8_t>& bytes,
                                                                std::string& refusal) {
                            return session.SetState(bytes, refusal);
                        });
                    }};
    for (int opening = 0; opening <= editor.reopen && status == 0; opening++)
        status = RunOpening(host, views, opening == editor.reopen, error);
    // The views' handlers should have gone with their last removed().
    std::printf("left: timers %d handlers %d\n", runLoop->CountTimers(),
                runLoop->CountEventHandlers());

    for (auto& instance : playing) {
        std::string failure;
        if (instance->Finish(&failure) != 0 && status == 0) {
            error = failure;
            status = -1;
        }
    }
    for (HostedView& hosted : views)
        if (hosted.window != 0)
            XDestroyWindow(hostDisplay.Get(), hosted.window);
    XSync(hostDisplay.Get(), False);
    playing.clear();
    for (auto& extra : more)
        extra->Close();
    return status;
}
