// vaxo-viewhost: a small X11 host for the toolkit's window. It opens a
// top-level window, embeds the editor window into it exactly as a VST3 host
// embeds a plug-in view (our window a child of the host's window id, made
// through MakeWindow with the plug-in editor's type and flags), and drives
// the main-thread pass from a run loop of its own (PollRunLoop, the
// IRunLoop a host offers) through UIHostRunLoop.
//
//   vaxo-viewhost [--size WxH] [--pattern] [--frames N] [--limits MINW,MAXW,MINH,MAXH]
//                 [--resize WxH] [--screenshot FILE] [--server-shot FILE]
//                 [--probe X,Y]... [--parent XID] [--refuse-timers] [--log-input]
//                 [--serve] [--scene widgets|panels] [--scene files --folder PATH]
//   vaxo-viewhost --xdnd-drop X,Y URI [--to-selecting-clients]
//
// --serve keeps the editor running after the frames, until standard input
// closes (at most two minutes), so that a driver can send it input; it
// answers "idle" there once the editor has handled it (ServedIdle.h).
// --scene widgets fills the editor with text fields and buttons that open a
// menu and ask a question (WidgetsScene.h); with --log-input their reports
// and, before "serving:", each widget's frame are printed as well.
// --scene files shows a button that saves a small file through the
// toolkit's own save panel, starting in --folder (FilesScene.h).
// --scene panels opens a movable panel and prints its frame whenever it
// changes (PanelsScene.h).
// --xdnd-drop drops URI, as a file manager would, onto the window at (X, Y)
// of the screen (see XdndSource.h) and does nothing else.
//
// Output on standard output, one fact a line:
//   embedded: child 0x... of 0x...    our window, found under the host's window
//   xembed: version V flags F         its _XEMBED_INFO property
//   driver: <status>                  what the run loop accepted
//   frames: N                         passes run from the run loop
//   size: W H                         the child's size as the X server has it
//   probe X Y AARRGGBB                the X server's pixel at (X, Y) of the host window
//   input: ...                        with --log-input, what the editor receives:
//     press thread=T button=B x=X y=Y clicks=C modifiers=0xM   the root element's MouseDown
//     release thread=T button=B x=X y=Y                        its MouseUp (B: the press's)
//     wheel x=X y=Y delta=D modifiers=0xM                      its MouseWheel
//     key thread=T key=K char=C mappedchar="S" modifiers=0xM   a '_KYD' message of the window
//     drop thread=T x=X y=Y files=N file=PATH...               a '_DRP' message of the window
//   field: / menu: / answer: / widget: ...   with --scene widgets (WidgetsScene.h)
//   panel: left top right bottom      with --scene panels (PanelsScene.h)
//   serving: ...                      with --serve, the editor now waits for input
//   children after close: N           windows left under the host's window
// Exit status: 0 done, 1 failure, 2 usage, 3 the window could not be embedded.

#include "framework/ApplicationKit/PApplication.h"
#include "tools/Support/PngWriter.h"
#include "tools/Support/PollRunLoop.h"
#include "tools/Support/ServedIdle.h"
#include "tools/ViewHost/FilesScene.h"
#include "tools/ViewHost/PanelsScene.h"
#include "tools/ViewHost/WidgetsScene.h"
#include "tools/ViewHost/XdndSource.h"
#include "ui/elements/UIElement.h"
#include "ui/sdl/UIHostRunLoop.h"
#include "ui/sdl/UIWindowSDL.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotEmbedded = 3;

struct Options {
    int width = 400;
    int height = 300;
    bool pattern = false;
    int frames = 30;
    bool limits = false;
    float minWidth = -1, maxWidth = -1, minHeight = -1, maxHeight = -1;
    bool resize = false;
    int resizeWidth = 0, resizeHeight = 0;
    const char* screenshot = nullptr;
    const char* serverShot = nullptr;
    std::vector<std::pair<int, int>> probes;
    unsigned long parent = 0; // 0: a top-level window of our own
    bool refuseTimers = false;
    bool logInput = false;
    bool serve = false;
    bool widgets = false; // --scene widgets
    bool files = false;   // --scene files
    const char* folder = nullptr;
    bool panels = false; // --scene panels
};

// Codes of the window's messages that --log-input reports.
constexpr std::uint32_t kKeyMessage = 0x5F4B5944u;  // '_KYD'
constexpr std::uint32_t kDropMessage = 0x5F445250u; // '_DRP'
// --serve ends at the latest after this long.
constexpr auto kServeLimit = std::chrono::minutes(2);

bool ParseSize(const char* text, int* width, int* height)
{
    int w = 0, h = 0;
    char end = 0;
    if (std::sscanf(text, "%dx%d%c", &w, &h, &end) != 2 || w < 1 || h < 1 || w > 8192 || h > 8192)
        return false;
    *width = w;
    *height = h;
    return true;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: vaxo-viewhost [--size WxH] [--pattern] [--frames N]\n"
                 "                     [--limits MINW,MAXW,MINH,MAXH] [--resize WxH]\n"
                 "                     [--screenshot FILE] [--server-shot FILE] [--probe X,Y]...\n"
                 "                     [--parent XID] [--refuse-timers] [--log-input] [--serve]\n"
                 "                     [--scene widgets|panels] [--scene files --folder PATH]\n"
                 "       vaxo-viewhost --xdnd-drop X,Y URI [--to-selecting-clients]\n");
    return kExitUsage;
}

bool ParseOptions(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; i++) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto takes = [&]() {
            if (value == nullptr)
                return false;
            i++;
            return true;
        };
        char end = 0;
        if (option == "--pattern") {
            options->pattern = true;
        } else if (option == "--refuse-timers") {
            options->refuseTimers = true;
        } else if (option == "--log-input") {
            options->logInput = true;
        } else if (option == "--serve") {
            options->serve = true;
        } else if (option == "--scene") {
            if (!takes())
                return false;
            if (std::strcmp(value, "panels") == 0)
                options->panels = true;
            else if (std::strcmp(value, "widgets") == 0)
                options->widgets = true;
            else if (std::strcmp(value, "files") == 0)
                options->files = true;
            else
                return false;
        } else if (option == "--folder") {
            if (!takes())
                return false;
            options->folder = value;
        } else if (option == "--size") {
            if (!takes() || !ParseSize(value, &options->width, &options->height))
                return false;
        } else if (option == "--resize") {
            if (!takes() || !ParseSize(value, &options->resizeWidth, &options->resizeHeight))
                return false;
            options->resize = true;
        } else if (option == "--frames") {
            if (!takes() || std::sscanf(value, "%d%c", &options->frames, &end) != 1 ||
                options->frames < 1 || options->frames > 100000)
                return false;
        } else if (option == "--limits") {
            if (!takes() ||
                std::sscanf(value, "%f,%f,%f,%f%c", &options->minWidth, &options->maxWidth,
                            &options->minHeight, &options->maxHeight, &end) != 4)
                return false;
            options->limits = true;
        } else if (option == "--screenshot") {
            if (!takes())
                return false;
            options->screenshot = value;
        } else if (option == "--server-shot") {
            if (!takes())
                return false;
            options->serverShot = value;
        } else if (option == "--probe") {
            int x = 0, y = 0;
            if (!takes() || std::sscanf(value, "%d,%d%c", &x, &y, &end) != 2 || x < 0 || y < 0)
                return false;
            options->probes.emplace_back(x, y);
        } else if (option == "--parent") {
            char* rest = nullptr;
            if (!takes())
                return false;
            options->parent = std::strtoul(value, &rest, 0);
            if (rest == value || *rest != 0)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The test pattern: every pixel tells its own position, so a picture shifted
// or scaled by even one pixel shows. Red = x mod 256, green = y mod 256,
// blue = 0x80 + 8 * (x / 256 mod 8) + (y / 256 mod 8).
std::uint32_t PatternPixel(int x, int y)
{
    const std::uint32_t blue =
        0x80u | std::uint32_t(((x >> 8) & 7) << 3) | std::uint32_t((y >> 8) & 7);
    return 0xFF000000u | std::uint32_t(x & 0xFF) << 16 | std::uint32_t(y & 0xFF) << 8 | blue;
}

// Input arrives on several threads (the input thread, the window's looper):
// each line goes out whole and at once, for a driver that waits for it.
__attribute__((format(printf, 1, 2))) void Say(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

// The calling thread's name as the system has it (what a debugger shows).
std::string ThreadName()
{
    char name[32] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0)
        return "?";
    return name;
}

// The host's root element: the pattern (or a plain grey), and with
// --log-input a line for each press, release and wheel turn it receives.
class ViewHostRoot : public UIElement
{
public:
    ViewHostRoot(bool pattern, bool logInput)
        : UIElement(logInput ? UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS : UI_WILL_DRAW, 0,
                    kNoLimit, 0, kNoLimit, 1, 1),
          fPattern(pattern), fLogInput(logInput)
    {
    }

    void Render(PBufferWindow* buffer) override
    {
        const PRect area = Frame() & buffer->ClippingRectangle();
        if (!area.IsValid() || buffer->pixels == nullptr)
            return;
        const int left = std::max(0, int(area.left));
        const int top = std::max(0, int(area.top));
        const int right = int(area.right);
        const int bottom = int(area.bottom);
        for (int y = top; y < bottom; y++) {
            const int row = y - int(buffer->origin.y);
            if (row < 0 || row >= buffer->height)
                continue;
            for (int x = left; x < right; x++) {
                const int column = x - int(buffer->origin.x);
                if (column < 0 || column >= buffer->width)
                    continue;
                buffer->pixels[row * buffer->width + column] =
                    fPattern ? PatternPixel(x, y) : 0xFF303030u;
            }
        }
    }
    // Presses and releases come one at a time, on the input thread.
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override
    {
        fPressedButtons = buttons;
        if (fLogInput)
            Say("input: press thread=%s button=%d x=%g y=%g clicks=%d modifiers=0x%x\n",
                ThreadName().c_str(), buttons, double(point.x), double(point.y), clicks, modifiers);
    }
    void MouseUp(PPoint point) override
    {
        if (fLogInput)
            Say("input: release thread=%s button=%d x=%g y=%g\n", ThreadName().c_str(),
                fPressedButtons, double(point.x), double(point.y));
    }
    void MouseWheel(PPoint point, float delta, int modifiers) override
    {
        if (fLogInput)
            Say("input: wheel x=%g y=%g delta=%g modifiers=0x%x\n", double(point.x),
                double(point.y), double(delta), modifiers);
    }

private:
    bool fPattern;
    bool fLogInput;
    int fPressedButtons = 0;
};

// The window's messages, on its looper's thread: the keys and drops that
// event translation posts, as an application's handler receives them.
bool LogWindowMessage(void*, PMessage* message)
{
    if (message->what == kKeyMessage) {
        const char* text = message->FindString("mappedchar");
        Say("input: key thread=%s key=%d char=%d mappedchar=\"%s\" modifiers=0x%x\n",
            ThreadName().c_str(), int(message->FindInt32("key")), int(message->FindInt32("char")),
            text != nullptr ? text : "", unsigned(message->FindInt32("modifiers")));
    } else if (message->what == kDropMessage) {
        const PPoint point = message->FindPoint("drop_point");
        std::string line = "input: drop thread=" + ThreadName() +
                           " x=" + std::to_string(int(point.x)) +
                           " y=" + std::to_string(int(point.y)) +
                           " files=" + std::to_string(message->CountNames("file"));
        const char* file = nullptr;
        for (int i = 0; message->FindString("file", &file, i) == 0 && file != nullptr; i++)
            line += std::string(" file=") + file;
        Say("%s\n", line.c_str());
    }
    return false;
}

// Whether standard input has closed (or failed); reads away what came.

// X errors of the host's own requests are reported, not fatal: the tool
// then says what failed.
int ReportXError(Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "vaxo-viewhost: X error: %s (request %d)\n", text,
                 int(event->request_code));
    return 0;
}

// Bits of a colour mask: its shift and width.
void MaskShape(unsigned long mask, int* shift, int* bits)
{
    *shift = 0;
    *bits = 0;
    if (mask == 0)
        return;
    while ((mask & 1) == 0) {
        mask >>= 1;
        (*shift)++;
    }
    while ((mask & 1) != 0) {
        mask >>= 1;
        (*bits)++;
    }
}

std::uint32_t Channel(unsigned long pixel, unsigned long mask)
{
    int shift = 0, bits = 0;
    MaskShape(mask, &shift, &bits);
    if (bits == 0)
        return 0;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long top = (1ul << bits) - 1;
    return std::uint32_t((value * 255 + top / 2) / top);
}

// The X server's pixels of `window` (all that it shows, children included),
// as 0xAARRGGBB; empty when the server refuses.
bool ReadServerPixels(Display* display, Window window, int width, int height, PBufferWindow* out)
{
    XImage* image =
        XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    if (out->SetTo(PRect(0, 0, float(width), float(height)), 4) != 0) {
        XDestroyImage(image);
        return false;
    }
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const unsigned long pixel = XGetPixel(image, x, y);
            out->pixels[y * out->width + x] = 0xFF000000u | Channel(pixel, image->red_mask) << 16 |
                                              Channel(pixel, image->green_mask) << 8 |
                                              Channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

// Waits (bounded) until the server reports `window` mapped.
void WaitForMap(Display* display, Window window)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) != 0 &&
            attributes.map_state == IsViewable)
            return;
        SDL_Delay(5);
    }
}

// The SDL window's X connection, flushed and waited for: every picture SDL
// sent has reached the server before the host reads it back.
void SyncSDLConnection(UIWindowSDL* window)
{
    if (window->SDLWindow() == nullptr)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window->SDLWindow(), &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11)
        XSync(info.info.x11.display, False);
}

// The host's side of a resize, as IPlugView::checkSizeConstraint would have
// it: the window's limits (in points, at one pixel per point) bound the size.
void Constrain(UIWindowSDL* window, int* width, int* height)
{
    float minWidth = -1, maxWidth = -1, minHeight = -1, maxHeight = -1;
    window->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight);
    auto bound = [](int value, float low, float high) {
        if (high > 0 && float(value) > high)
            value = int(high);
        if (low > 0 && float(value) < low)
            value = int(low);
        return std::max(1, value);
    };
    *width = bound(*width, minWidth, maxWidth);
    *height = bound(*height, minHeight, maxHeight);
}

// Writes the window's own pixel buffer (its bounds; the buffer may be
// larger) to a PNG file.
bool WriteWindowPixels(UIWindowSDL* window, const char* path)
{
    PBufferWindow copy;
    if (!window->LockViewHierarchy())
        return false;
    const PBufferWindow* buffer = window->BufferWindow();
    const PRect bounds = window->Bounds() & buffer->FrameRectangle();
    bool ok = bounds.IsValid() && buffer->pixels != nullptr &&
              copy.SetTo(PRect(0, 0, bounds.Width(), bounds.Height()), 4) == 0;
    if (ok) {
        for (int y = 0; y < copy.height; y++)
            std::memcpy(copy.pixels + y * copy.width, buffer->pixels + y * buffer->width,
                        std::size_t(copy.width) * 4);
    }
    window->UnlockViewHierarchy();
    return ok && p_write_png(path, copy) == 0;
}

// The child's XEmbed info as an embedder reads it: version and flags.
void PrintXEmbedInfo(Display* display, Window child)
{
    if (child == 0)
        return;
    const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, child, info, 0, 2, False, info, &type, &format, &items, &after,
                           &data) == Success &&
        type == info && format == 32 && items == 2 && data != nullptr) {
        const auto* words = reinterpret_cast<const long*>(data);
        std::printf("xembed: version %ld flags %ld\n", words[0], words[1]);
    } else {
        std::printf("xembed: none\n");
    }
    if (data != nullptr)
        XFree(data);
}

const char* DriverText(int status)
{
    switch (status) {
    case UIHostRunLoop::kDriven:
        return "timer";
    case UIHostRunLoop::kNoRunLoop:
        return "no run loop";
    case UIHostRunLoop::kTimerRefused:
        return "timer refused";
    default:
        return "not started";
    }
}

int Run(const Options& options)
{
    Display* host = XOpenDisplay(nullptr);
    if (host == nullptr) {
        std::fprintf(stderr, "vaxo-viewhost: cannot open the X display\n");
        return kExitFailure;
    }
    XSetErrorHandler(ReportXError);
    Window parent = Window(options.parent);
    bool ownParent = false;
    if (parent == 0) {
        parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, unsigned(options.width),
                                     unsigned(options.height), 0, 0, 0);
        XStoreName(host, parent, "vaxo-viewhost");
        XSelectInput(host, parent, StructureNotifyMask | ExposureMask);
        XMapWindow(host, parent);
        XSync(host, False);
        WaitForMap(host, parent);
        ownParent = true;
    }

    // SDL on the X server the host is on.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "vaxo-viewhost: SDL: %s\n", SDL_GetError());
        XCloseDisplay(host);
        return kExitFailure;
    }
    int status = 0;
    {
        std::unique_ptr<WidgetsSceneServices> services;
        if (options.widgets || options.files || options.panels)
            services = std::make_unique<WidgetsSceneServices>();
        PApplication application("application/x-vnd.vaxo-viewhost", false);
        UIWindowSDL* window = MakeWindow(
            reinterpret_cast<void*>(std::uintptr_t(parent)), float(options.width),
            float(options.height), "Plug-in Editor", "Plug-in Editor", 4, 0x600035, &application);
        if (window->GetParentPlatformHandle() == nullptr) {
            std::fprintf(stderr,
                         "vaxo-viewhost: the editor window could not be embedded in "
                         "0x%lx\n",
                         (unsigned long)parent);
            window->Quit();
            status = kExitNotEmbedded;
        } else {
            Window rootReturn = 0, parentReturn = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            Window child = 0;
            if (XQueryTree(host, parent, &rootReturn, &parentReturn, &children, &count) != 0) {
                if (count == 1)
                    child = children[0];
                if (children != nullptr)
                    XFree(children);
            }
            std::printf("embedded: child 0x%lx of 0x%lx\n", (unsigned long)child,
                        (unsigned long)parent);
            PrintXEmbedInfo(host, child);

            auto* root = new ViewHostRoot(options.pattern, options.logInput);
            if (options.widgets)
                p_build_widgets_scene(root, float(options.width), float(options.height),
                                      options.logInput);
            if (options.files)
                p_build_files_scene(root, float(options.width), float(options.height),
                                    options.folder != nullptr ? options.folder : "");
            window->SetRootElement(root, false, true, false);
            if (options.limits)
                window->SetSizeLimits(options.minWidth, options.maxWidth, options.minHeight,
                                      options.maxHeight);
            if (options.logInput || options.widgets || options.files || options.panels) {
                // Messages reach handlers only through the window's looper.
                if (options.logInput) {
                    (void)window->AddMessageHandler(kKeyMessage, LogWindowMessage, nullptr);
                    (void)window->AddMessageHandler(kDropMessage, LogWindowMessage, nullptr);
                    // Files dropped anywhere reach the log, as the looper
                    // takes them.
                    window->SetAcceptsLooseFileDrops(true);
                }
                // The window keeps the host's size: the looper's start lays
                // the root out at this size, not at its preferred one.
                window->SetInitialFrameSize(float(options.width), float(options.height));
                window->Run();
            }
            window->OpenWindow();
            if (options.panels)
                p_open_panels_scene(window);

            PollRunLoop runLoop(options.refuseTimers);
            auto* driver = new UIHostRunLoop(&application);
            const int driven = driver->Start(&runLoop, UIHostRunLoop::ConnectionFD(window));
            std::printf("driver: %s%s\n", DriverText(driven),
                        driver->HasEventHandler() ? " and connection" : "");

            // Without a timer only X traffic drives the editor: the wait is
            // then short.
            const auto limit = std::chrono::milliseconds(
                driven == UIHostRunLoop::kDriven ? std::max(5000, options.frames * 16 * 4) : 1000);
            const auto deadline = std::chrono::steady_clock::now() + limit;
            bool resized = !options.resize;
            int width = options.width, height = options.height;
            while (driver->Passes() < options.frames &&
                   std::chrono::steady_clock::now() < deadline) {
                runLoop.RunOnce(16);
                while (XPending(host) > 0) {
                    XEvent event;
                    XNextEvent(host, &event);
                }
                if (!resized && driver->Passes() >= options.frames / 2) {
                    resized = true;
                    width = options.resizeWidth;
                    height = options.resizeHeight;
                    Constrain(window, &width, &height);
                    XResizeWindow(host, parent, unsigned(width), unsigned(height));
                    XSync(host, False);
                    window->ResizeTo(float(width), float(height), false);
                }
            }
            std::printf("frames: %d\n", driver->Passes());
            if (options.widgets)
                p_print_widget_frames(window);
            if (options.files)
                p_print_files_frames(window);
            if (options.serve) {
                std::printf("serving: until standard input closes\n");
                std::fflush(stdout);
                const auto end = std::chrono::steady_clock::now() + kServeLimit;
                ServedIdle served;
                while (!served.Closed() && std::chrono::steady_clock::now() < end) {
                    served.AfterPass(&application, ServedIdle::SDLDisplay(window->SDLWindow()),
                                     UIHostRunLoop::WakeFromAnyThread);
                    runLoop.RunOnce(16);
                    if (options.widgets)
                        p_watch_widgets_scene(window);
                    if (options.files)
                        p_watch_files_scene(window);
                    if (options.panels)
                        p_watch_panels_scene(window);
                    while (XPending(host) > 0) {
                        XEvent event;
                        XNextEvent(host, &event);
                    }
                }
            }

            SyncSDLConnection(window);
            XWindowAttributes attributes{};
            if (child != 0 && XGetWindowAttributes(host, child, &attributes) != 0)
                std::printf("size: %d %d\n", attributes.width, attributes.height);

            PBufferWindow server;
            const bool read = ReadServerPixels(host, parent, width, height, &server);
            for (const auto& [x, y] : options.probes) {
                if (read && x < server.width && y < server.height)
                    std::printf("probe %d %d %08X\n", x, y, server.pixels[y * server.width + x]);
                else
                    std::printf("probe %d %d none\n", x, y);
            }
            if (options.serverShot != nullptr &&
                (!read || p_write_png(options.serverShot, server) != 0)) {
                std::fprintf(stderr, "vaxo-viewhost: cannot write %s\n", options.serverShot);
                status = kExitFailure;
            }
            if (options.screenshot != nullptr && !WriteWindowPixels(window, options.screenshot)) {
                std::fprintf(stderr, "vaxo-viewhost: cannot write %s\n", options.screenshot);
                status = kExitFailure;
            }
            std::fflush(stdout);

            driver->Stop();
            driver->release();
            window->Quit();
            if (options.files)
                p_end_files_scene();
            // Closing the editor takes our window out of the host's.
            if (XQueryTree(host, parent, &rootReturn, &parentReturn, &children, &count) != 0) {
                if (children != nullptr)
                    XFree(children);
                std::printf("children after close: %u\n", count);
            }
        }
    }
    SDL_Quit();
    if (ownParent)
        XDestroyWindow(host, parent);
    XCloseDisplay(host);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--xdnd-drop") == 0) {
        int x = 0, y = 0;
        char end = 0;
        const bool toSelecting = argc == 5 && std::strcmp(argv[4], "--to-selecting-clients") == 0;
        if ((argc != 4 && !toSelecting) || std::sscanf(argv[2], "%d,%d%c", &x, &y, &end) != 2 ||
            x < 0 || y < 0)
            return Usage();
        return p_run_xdnd_source(x, y, argv[3], toSelecting);
    }
    Options options;
    if (!ParseOptions(argc, argv, &options))
        return Usage();
    return Run(options);
}
