#include "tools/VaxoHost/EditorHost.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "tools/Support/PngWriter.h"
#include "tools/Support/PollRunLoop.h"
#include "tools/VaxoHost/HostCommandLine.h"
#include "tools/VaxoHost/HostSession.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

using namespace vst3;

namespace
{

using Clock = std::chrono::steady_clock;

// The host window's own colour, which no part of an editor that covers the
// window shows.
constexpr unsigned long kHostBackground = 0xFF00FF;
// The largest window the host makes or accepts.
constexpr int kMaxSide = 16384;
// One pass of the host's loop waits at most this long.
constexpr int kLoopWaitMs = 5;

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
    // are only structure notices.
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
    PacedSink(double sampleRate, WAVSink* file) : fSampleRate(sampleRate), fFile(file) {}

    void Stop() { fStop.store(true); }
    bool StopRequested() const { return fStop.load(); }

    int Write(const float* left, const float* right, int frames) override
    {
        if (fStop.load())
            return -1;
        if (fFile != nullptr && fFile->Write(left, right, frames) != 0)
            return -1;
        fFrames += frames;
        const auto due = fStart + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(double(fFrames) / fSampleRate));
        std::this_thread::sleep_until(due);
        return 0;
    }

private:
    double fSampleRate;
    WAVSink* fFile;
    std::atomic<bool> fStop{false};
    Clock::time_point fStart = Clock::now();
    long long fFrames = 0;
};

std::string Level(double level)
{
    if (level <= 0.0)
        return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dBFS", RenderReport::Decibels(level));
    return text;
}

// --- one opening of the view -----------------------------------------------------------------

struct Opening {
    Display* display;
    HostDisplay* hostDisplay;
    PollRunLoop* runLoop; // null: the view gets none
    const EditorSettings& settings;
    bool last;
};

// Waits for the next timer or descriptor of the run loop, or a short while
// without one, then reads away the host's own X events.
void Pass(const Opening& opening)
{
    if (opening.runLoop != nullptr)
        opening.runLoop->RunOnce(kLoopWaitMs);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(kLoopWaitMs));
    opening.hostDisplay->Drain();
}

int OpenView(IEditController* controller, const Opening& opening, Window& window,
             std::string& error)
{
    Display* display = opening.display;
    IPlugView* view = controller->createView("editor");
    if (view == nullptr) {
        error = "the plug-in offers no editor view";
        return -1;
    }
    // Released on every way out; the frame must outlive it.
    HostPlugFrame frame(display, opening.runLoop, opening.settings.refuseResize);
    struct Releaser {
        IPlugView* view;
        ~Releaser() { view->release(); }
    } releaser{view};

    if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) {
        error = "the view does not support X11 embedding";
        return -1;
    }
    ViewRect rect{};
    if (view->getSize(&rect) != kResultOk)
        rect = ViewRect{0, 0, 400, 300};
    const int width = Side(rect.left, rect.right);
    const int height = Side(rect.top, rect.bottom);
    std::printf("view: %d %d\n", width, height);
    if (window == 0)
        window = MakeHostWindow(display, width, height);
    else
        XResizeWindow(display, window, unsigned(width), unsigned(height));
    frame.SetWindow(window);

    if (view->setFrame(&frame) != kResultOk) {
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
    if (view->attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) !=
        kResultOk) {
        view->setFrame(nullptr);
        error = "the view refused to attach";
        return -1;
    }
    XSync(display, False);
    Window child = 0;
    CountChildren(display, window, &child);
    std::printf("attached: child 0x%lx\n", child);
    if (opening.runLoop != nullptr)
        std::printf("timers: %d handlers: %d\n", opening.runLoop->CountTimers(),
                    opening.runLoop->CountEventHandlers());
    std::fflush(stdout);

    const EditorSettings& settings = opening.settings;
    const auto start = Clock::now();
    const long passesBefore = opening.runLoop != nullptr ? opening.runLoop->TimerCalls() : 0;
    auto passes = [&] {
        return opening.runLoop != nullptr ? opening.runLoop->TimerCalls() - passesBefore : 0;
    };
    auto done = [&](double fraction) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        return elapsed >= settings.seconds * fraction ||
               (settings.frames > 0 && double(passes()) >= double(settings.frames) * fraction);
    };
    bool resized = !settings.resize;
    bool hidden = false;
    bool shownAgain = !settings.hideShow;
    while (!done(1.0)) {
        Pass(opening);
        if (!hidden && !shownAgain && done(1.0 / 3)) {
            // Hosts that hide a plug-in's window (Ardour) tell the view
            // nothing, nor when they show it again.
            hidden = true;
            XUnmapWindow(display, window);
            XSync(display, False);
            std::printf("hidden\n");
        }
        if (hidden && !shownAgain && done(2.0 / 3)) {
            shownAgain = true;
            XMapWindow(display, window);
            XSync(display, False);
            std::printf("shown\n");
        }
        if (!resized && done(0.5)) {
            resized = true;
            ViewRect wanted{0, 0, settings.resizeWidth, settings.resizeHeight};
            if (!settings.forceSize && view->canResize() == kResultTrue)
                view->checkSizeConstraint(&wanted);
            const int w = Side(wanted.left, wanted.right);
            const int h = Side(wanted.top, wanted.bottom);
            XResizeWindow(display, window, unsigned(w), unsigned(h));
            XSync(display, False);
            ViewRect given{0, 0, w, h};
            view->onSize(&given);
            std::printf("resized: %d %d\n", w, h);
        }
    }
    std::printf("passes: %ld\n", passes());

    if (opening.last && !settings.screenshot.empty()) {
        // What the view drew in its last passes has reached the server
        // once one more pass has gone by.
        Pass(opening);
        XSync(display, False);
        PBufferWindow picture;
        int w = 0, h = 0;
        if (!ReadServerPixels(display, window, &picture, &w, &h) ||
            p_write_png(settings.screenshot.c_str(), picture) != 0) {
            std::fprintf(stderr, "vaxo-host: cannot write the screenshot %s\n",
                         settings.screenshot.c_str());
        } else {
            std::printf("screenshot: %s %d %d\n", settings.screenshot.c_str(), w, h);
        }
    }

    if (settings.destroyWindowFirst) {
        XDestroyWindow(display, window);
        XSync(display, False);
        window = 0;
    }
    view->removed();
    view->setFrame(nullptr);
    if (window != 0) {
        XSync(display, False);
        std::printf("closed: children %d\n", CountChildren(display, window));
    } else {
        std::printf("closed: host window destroyed first\n");
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int RunEditor(HostSession& session, const HostOptions& options, std::string& error)
{
    // The plug-in's toolkit may use Xlib from several threads; Xlib must be
    // told before the process's first connection.
    XInitThreads();
    HostDisplay hostDisplay;
    if (hostDisplay.Get() == nullptr) {
        error = "no X display (is DISPLAY set?)";
        return -1;
    }
    PluginInstance& instance = session.Instance();
    IEditController* controller = instance.Controller();
    if (controller == nullptr) {
        error = "the plug-in has no edit controller";
        return -1;
    }

    // The audio side runs the whole time, as in a DAW with the transport
    // playing: the notes, then silence until the host is done.
    if (!options.stateIn.empty() && session.LoadStateFile(options.stateIn, error) != 0)
        return -1;
    RenderSettings settings = options.render;
    settings.lengthSeconds =
        std::min(Timeline::kMaxSeconds, double(kMaxRenderFrames) / settings.sampleRate - 1.0);
    Timeline timeline;
    int dropped = 0;
    if (CheckRenderSettings(settings, error) != 0 ||
        session.BuildTimeline(settings.sampleRate, options.notes, nullptr, options.parameters,
                              timeline, dropped, error) != 0)
        return -1;
    std::unique_ptr<WAVSink> file;
    if (!options.output.empty()) {
        file = std::make_unique<WAVSink>();
        if (file->Open(options.output, settings.sampleRate, error) != 0)
            return -1;
    }
    if (instance.SetUp(settings.sampleRate, settings.blockFrames, kRealtime, error) != 0)
        return -1;
    PacedSink sink(settings.sampleRate, file.get());
    RenderReport report;
    std::string audioError;
    int audioStatus = 0;
    std::thread audio(
        [&] { audioStatus = ::Render(instance, timeline, settings, sink, report, audioError); });

    PollRunLoop runLoop;
    const EditorSettings& editor = options.editor;
    Window window = 0;
    int status = 0;
    for (int opening = 0; opening <= editor.reopen && status == 0; opening++) {
        const Opening context{hostDisplay.Get(), &hostDisplay, editor.runLoop ? &runLoop : nullptr,
                              editor, opening == editor.reopen};
        status = OpenView(controller, context, window, error);
    }
    // The view's handlers should have gone with its last removed().
    std::printf("left: timers %d handlers %d\n", runLoop.CountTimers(),
                runLoop.CountEventHandlers());

    sink.Stop();
    audio.join();
    instance.Stop();
    if (window != 0)
        XDestroyWindow(hostDisplay.Get(), window);
    XSync(hostDisplay.Get(), False);

    if (audioStatus != 0 && !sink.StopRequested() && status == 0) {
        error = audioError;
        status = -1;
    }
    if (file != nullptr && status == 0) {
        if (file->Commit(error) != 0)
            status = -1;
        else
            std::printf("wrote %s\n", options.output.c_str());
    }
    std::printf("level: peak L %s R %s\n", Level(report.peak[0]).c_str(),
                Level(report.peak[1]).c_str());
    if (report.failedBlocks > 0 || report.nonFiniteSamples > 0) {
        error = std::to_string(report.failedBlocks) + " blocks failed, " +
                std::to_string(report.nonFiniteSamples) + " samples not finite";
        status = -1;
    }
    return status;
}
