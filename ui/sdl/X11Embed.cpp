#include "ui/sdl/X11Embed.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>

namespace
{

// XIDs have their top three bits clear; anything else is no window id.
constexpr PX11Window kXIDMask = 0x1FFFFFFFu;
constexpr int kMaxSide = 16384;
// XEmbed info flag: the client wants to be mapped.
constexpr long kXEmbedMapped = 1;

// Guards everything below. Recursive: a trapped piece of work (a whole
// main-thread pass) may reach the functions here. Lock order: taken alone;
// nothing here calls out to code that takes another lock of ours.
std::recursive_mutex sMutex;

// The error trap: errors of sTrapDisplay are recorded, those of any other
// connection go on to the handler that was installed before.
Display* sTrapDisplay = nullptr;
int sTrapError = 0;
int sTrapDepth = 0;
XErrorHandler sPreviousHandler = nullptr;

int TrapHandler(Display* display, XErrorEvent* event)
{
    if (display == sTrapDisplay) {
        if (sTrapError == 0)
            sTrapError = event->error_code != 0 ? event->error_code : BadImplementation;
        return 0;
    }
    return sPreviousHandler != nullptr ? sPreviousHandler(display, event) : 0;
}

// Installs the trap for one connection; Finish waits for the server's
// answers and gives the first error code (0 for none). Held under sMutex.
// A trap inside another records its own errors and then gives the outer
// one back its display and its errors so far.
class ErrorTrap
{
public:
    explicit ErrorTrap(Display* display)
        : fDisplay(display), fNested(sTrapDepth > 0), fOuterDisplay(sTrapDisplay),
          fOuterError(sTrapError)
    {
        if (!fNested)
            sPreviousHandler = XSetErrorHandler(TrapHandler);
        sTrapDisplay = display;
        sTrapError = 0;
        sTrapDepth++;
    }
    ~ErrorTrap() { (void)Finish(); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    int Finish()
    {
        if (fDisplay == nullptr)
            return fResult;
        // The answers to every request sent so far were read (and their
        // errors handled) unless a request is still outstanding: only then
        // is a round trip needed. A trap around a pass that sent nothing
        // (an idle editor's) costs no X traffic.
        if (LastKnownRequestProcessed(fDisplay) != NextRequest(fDisplay) - 1)
            XSync(fDisplay, False);
        fResult = sTrapError;
        sTrapDepth--;
        sTrapDisplay = fOuterDisplay;
        sTrapError = fOuterError;
        if (!fNested) {
            XSetErrorHandler(sPreviousHandler);
            sPreviousHandler = nullptr;
        }
        fDisplay = nullptr;
        return fResult;
    }

private:
    Display* fDisplay;
    bool fNested;
    Display* fOuterDisplay;
    int fOuterError;
    int fResult = 0;
};

bool IsWindowID(PX11Window id)
{
    return id != 0 && (id & ~kXIDMask) == 0;
}

void SetXEmbedInfo(Display* display, Window window, long flags)
{
    const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
    const long data[2] = {0, flags}; // protocol version 0
    XChangeProperty(display, window, info, info, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data), 2);
}

// The status of a trapped X error code (0 for none).
int StatusOf(int error)
{
    if (error == 0)
        return kX11EmbedOk;
    return error == BadWindow ? kX11EmbedBadWindow : kX11EmbedFailed;
}

} // namespace

const char* p_x11_embed_status_text(int status)
{
    switch (status) {
    case kX11EmbedOk:
        return "ok";
    case kX11EmbedNoDisplay:
        return "no X display";
    case kX11EmbedBadWindow:
        return "no such window";
    case kX11EmbedFailed:
        return "the X server refused the request";
    default:
        return "unknown status";
    }
}

int p_x11_embed_create_child(void* display, PX11Window parent, int width, int height,
                             PX11Window* child)
{
    if (child == nullptr)
        return kX11EmbedFailed;
    *child = 0;
    if (!IsWindowID(parent))
        return kX11EmbedBadWindow;
    if (display == nullptr)
        return kX11EmbedNoDisplay;
    auto* connection = static_cast<Display*>(display);
    std::lock_guard<std::recursive_mutex> guard(sMutex);

    ErrorTrap trap(connection);
    XWindowAttributes parentAttributes{};
    const Status known = XGetWindowAttributes(connection, Window(parent), &parentAttributes);
    if (trap.Finish() != 0 || known == 0 || parentAttributes.c_class == InputOnly)
        return kX11EmbedBadWindow;

    ErrorTrap createTrap(connection);
    XSetWindowAttributes attributes{};
    // No background: nothing is painted between a map and our first frame.
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    const Window made =
        XCreateWindow(connection, Window(parent), 0, 0, unsigned(std::clamp(width, 1, kMaxSide)),
                      unsigned(std::clamp(height, 1, kMaxSide)), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWBackPixmap | CWBorderPixel, &attributes);
    if (made != 0)
        SetXEmbedInfo(connection, made, 0);
    const int error = createTrap.Finish();
    if (made == 0 || error != 0) {
        if (made != 0) {
            ErrorTrap destroyTrap(connection);
            XDestroyWindow(connection, made);
        }
        return error != 0 ? StatusOf(error) : kX11EmbedFailed;
    }
    *child = PX11Window(made);
    return kX11EmbedOk;
}

int p_x11_embed_select_input(void* display, PX11Window window)
{
    if (display == nullptr)
        return kX11EmbedNoDisplay;
    if (!IsWindowID(window))
        return kX11EmbedBadWindow;
    constexpr long kMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                           PointerMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask |
                           StructureNotifyMask | ExposureMask;
    std::lock_guard<std::recursive_mutex> guard(sMutex);
    auto* connection = static_cast<Display*>(display);
    ErrorTrap trap(connection);
    XSelectInput(connection, Window(window), kMask);
    return StatusOf(trap.Finish());
}

int p_x11_embed_map(void* display, PX11Window child)
{
    if (display == nullptr)
        return kX11EmbedNoDisplay;
    if (!IsWindowID(child))
        return kX11EmbedBadWindow;
    std::lock_guard<std::recursive_mutex> guard(sMutex);
    auto* connection = static_cast<Display*>(display);
    ErrorTrap trap(connection);
    SetXEmbedInfo(connection, Window(child), kXEmbedMapped);
    XMapWindow(connection, Window(child));
    return StatusOf(trap.Finish());
}

void p_x11_embed_destroy(void* display, PX11Window child)
{
    if (display == nullptr || !IsWindowID(child))
        return;
    std::lock_guard<std::recursive_mutex> guard(sMutex);
    // The host may have destroyed its window, and ours with it.
    ErrorTrap trap(static_cast<Display*>(display));
    XDestroyWindow(static_cast<Display*>(display), Window(child));
}

int p_x11_send_button_release(void* display, PX11Window window, unsigned button, int x, int y)
{
    if (display == nullptr)
        return kX11EmbedNoDisplay;
    if (!IsWindowID(window))
        return kX11EmbedBadWindow;
    if (button < 1 || button > 9)
        return kX11EmbedFailed;
    std::lock_guard<std::recursive_mutex> guard(sMutex);
    auto* connection = static_cast<Display*>(display);
    ErrorTrap trap(connection);
    XEvent event{};
    event.xbutton.type = ButtonRelease;
    event.xbutton.display = connection;
    event.xbutton.window = Window(window);
    event.xbutton.root = DefaultRootWindow(connection);
    event.xbutton.subwindow = None;
    event.xbutton.time = CurrentTime;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.x_root = x;
    event.xbutton.y_root = y;
    // The state before the event: the button still held.
    event.xbutton.state = button <= 5 ? (Button1Mask << (button - 1)) : 0;
    event.xbutton.button = button;
    event.xbutton.same_screen = True;
    // No event mask: the event goes to the window's creator alone.
    (void)XSendEvent(connection, Window(window), False, NoEventMask, &event);
    return StatusOf(trap.Finish());
}

int p_x11_embed_trapped(void* display, const std::function<void()>& work)
{
    if (display == nullptr) {
        work();
        return 0;
    }
    std::lock_guard<std::recursive_mutex> guard(sMutex);
    ErrorTrap trap(static_cast<Display*>(display));
    work();
    return trap.Finish();
}

int p_x11_embed_root_origin(void* display, PX11Window child, int* x, int* y)
{
    if (x == nullptr || y == nullptr)
        return kX11EmbedFailed;
    *x = 0;
    *y = 0;
    if (display == nullptr)
        return kX11EmbedNoDisplay;
    if (!IsWindowID(child))
        return kX11EmbedBadWindow;
    std::lock_guard<std::recursive_mutex> guard(sMutex);
    auto* connection = static_cast<Display*>(display);
    ErrorTrap trap(connection);
    XWindowAttributes attributes;
    int status = kX11EmbedFailed;
    if (XGetWindowAttributes(connection, Window(child), &attributes) != 0) {
        Window below = 0;
        if (XTranslateCoordinates(connection, Window(child), attributes.root, 0, 0, x, y, &below) !=
            0)
            status = kX11EmbedOk;
    }
    const int error = trap.Finish();
    return error != 0 ? StatusOf(error) : status;
}

namespace
{

// The window a window's _NET_SUPPORTING_WM_CHECK names; 0 for none.
Window CheckWindowOf(Display* connection, Window window, Atom check)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = 0;
    if (XGetWindowProperty(connection, window, check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data != nullptr)
        named = Window(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr)
        XFree(data);
    return named;
}

} // namespace

bool p_x11_embed_has_window_manager(void* display)
{
    if (display == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> guard(sMutex);
    auto* connection = static_cast<Display*>(display);
    ErrorTrap trap(connection);
    const Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", True);
    bool running = false;
    if (check != None) {
        // A manager that ended may leave the root's property behind, naming
        // a window that is gone (an error, trapped) or another one.
        const Window named = CheckWindowOf(connection, DefaultRootWindow(connection), check);
        running = named != 0 && CheckWindowOf(connection, named, check) == named;
    }
    return trap.Finish() == 0 && running;
}

int p_x11_connection_number(void* display)
{
    if (display == nullptr)
        return -1;
    return ConnectionNumber(static_cast<Display*>(display));
}

PX11ErrorHandlers p_x11_error_handlers()
{
    // Under the trap's mutex: a trap installs and puts back the same handler.
    std::lock_guard<std::recursive_mutex> guard(sMutex);
    PX11ErrorHandlers handlers;
    XErrorHandler error = XSetErrorHandler(nullptr);
    XSetErrorHandler(error);
    // Inside a trap of this thread the trap's handler is in place; the one
    // it passes other connections' errors on to is the process's.
    if (sTrapDepth > 0)
        error = sPreviousHandler;
    const XIOErrorHandler ioError = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(ioError);
    handlers.error = reinterpret_cast<void*>(error);
    handlers.ioError = reinterpret_cast<void*>(ioError);
    return handlers;
}

void p_x11_set_error_handlers(const PX11ErrorHandlers& handlers)
{
    std::lock_guard<std::recursive_mutex> guard(sMutex);
    // Null stands for Xlib's defaults, as Xlib itself reads it.
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(handlers.error));
    XSetIOErrorHandler(reinterpret_cast<XIOErrorHandler>(handlers.ioError));
}

int p_x11_round_trip(void* display)
{
    if (display == nullptr)
        return 0;
    auto* connection = static_cast<Display*>(display);
    (void)p_x11_embed_trapped(display, [connection]() { XSync(connection, False); });
    return XEventsQueued(connection, QueuedAlready);
}

int p_x11_queued_events(void* display)
{
    if (display == nullptr)
        return 0;
    return XEventsQueued(static_cast<Display*>(display), QueuedAlready);
}
