#pragma once

#include <cstdint>
#include <functional>

// The editor's window inside a host's X11 window. The host hands the
// plug-in view its window id; we create our window as a direct child of it
// (hosts look for a child under their window, not a top-level window
// reparented into it), carrying the XEmbed info property, unmapped, and SDL
// then takes it (SDL_CreateWindowFrom). Everything is done on SDL's own
// connection (an Xlib Display*): X sends a window's events to the
// connections that selected them, and the drag-and-drop messages of a file
// manager to the client that created the window, so both must be SDL's.
// SDL selects no input on a window it did not create: the input masks are
// selected here.
//
// Every X call here runs inside an error trap: a bad window id from the host,
// or a host window destroyed under us, ends in a status, never in Xlib's
// default error handler (which would end the host process).
//
// Threads: the toolkit's main thread (the host's UI thread), which owns
// SDL's connection. The error trap is guarded by a (recursive) mutex of its
// own.

// A window id as it travels through the toolkit's native-view pointers.
using PX11Window = std::uintptr_t;

enum PX11EmbedStatus : int {
    kX11EmbedOk = 0,
    kX11EmbedNoDisplay = -1, // no X connection (SDL is not on X11)
    kX11EmbedBadWindow = -2, // the id names no window (or is no X id at all)
    kX11EmbedFailed = -3,    // the server refused a request
};

// A short text for a status, for diagnostics.
const char* p_x11_embed_status_text(int status);

// Creates on `display` an input-output child of `parent` at (0, 0) with the
// given size in pixels (clamped to 1 ... 16384), unmapped, with
// _XEMBED_INFO = {0, 0}. The child's id goes to *child (0 on failure).
[[nodiscard]] int p_x11_embed_create_child(void* display, PX11Window parent, int width, int height,
                                           PX11Window* child);

// Selects the pointer, button, key, focus, enter and leave, structure and
// exposure events of `window` on `display` (an Xlib Display*, SDL's), and
// waits until the server has applied it, so that no map or configure
// notification of the window is lost on that connection.
[[nodiscard]] int p_x11_embed_select_input(void* display, PX11Window window);

// Maps a child made by p_x11_embed_create_child and marks it mapped in its
// XEmbed info, so that an XEmbed embedder, which follows that flag, keeps it
// mapped.
[[nodiscard]] int p_x11_embed_map(void* display, PX11Window child);

// Destroys a child made by p_x11_embed_create_child (SDL leaves a window it
// did not create). A child already gone with its parent is no error.
void p_x11_embed_destroy(void* display, PX11Window child);

// Sends the client that created `window` (SDL, on its own connection) a
// release of pointer button `button` (1 ... 9) at (x, y) in the window, as
// the server sends one, and waits until the server has handled the
// request: SDL reads the event at its next look at the connection. For a
// press whose real release will reach no window of ours.
[[nodiscard]] int p_x11_send_button_release(void* display, PX11Window window, unsigned button,
                                            int x, int y);

// Runs `work` with the X errors of `display` trapped: recorded, not fatal
// (it may call the functions here; their traps nest). For SDL's own
// requests on an embedded window whose host may have destroyed it already:
// its teardown, and the main-thread passes that handle its events. Returns
// the first error code, 0 for none; without a display `work` runs untrapped.
int p_x11_embed_trapped(void* display, const std::function<void()>& work);

// The position of a child's top-left corner on its screen (root window
// coordinates), wherever the host's window has moved.
[[nodiscard]] int p_x11_embed_root_origin(void* display, PX11Window child, int* x, int* y);

// Whether a window manager runs on the display's default screen (EWMH:
// the root window names a check window that exists and names itself).
// False without a display or when the server answers otherwise.
bool p_x11_embed_has_window_manager(void* display);

// The file descriptor of an Xlib connection (Display*), -1 for null.
int p_x11_connection_number(void* display);

// Xlib's error handlers (XSetErrorHandler, XSetIOErrorHandler) are one pair
// for the whole process, and the host's. SDL's X11 driver installs an error
// handler of its own for as long as its video runs and, when it quits, puts
// back the one it found at its start, which need not be the host's by then.
// The editor reads the host's pair before SDL starts or stops and puts it
// back afterwards; its own X calls trap their errors only while they run
// (p_x11_embed_trapped above).
struct PX11ErrorHandlers {
    void* error = nullptr;   // an XErrorHandler
    void* ioError = nullptr; // an XIOErrorHandler
};

// The pair installed now. Reading it means installing another pair for a
// moment (Xlib has no other way): Xlib's defaults, until the pair read is
// put back by the next call.
PX11ErrorHandlers p_x11_error_handlers();
// Installs the pair given (one read by p_x11_error_handlers).
void p_x11_set_error_handlers(const PX11ErrorHandlers& handlers);

// Events Xlib has already read off the connection and queued: waiting on
// the descriptor does not see them. 0 for null; never reads or writes.
int p_x11_queued_events(void* display);

// A round trip to the server (XSync, its errors trapped): every request
// sent before has been handled (a picture put has reached the screen) and
// every event the server sent before is in Xlib's queue. Answers the
// events queued then; 0 for null. Only on the thread that owns the
// connection's other calls.
int p_x11_round_trip(void* display);
