#pragma once

#include <cstdint>

// The editor's window inside a host's X11 window. The host hands the
// plug-in view its window id; we create our window as a direct child of it
// (hosts look for a child under their window, not a top-level window
// reparented into it), carrying the XEmbed info property, unmapped. The
// window is created on a connection of our own, the embedding connection,
// which stays open while any child lives (closing it would destroy them).
// SDL then takes the child (SDL_CreateWindowFrom); X delivers events only to
// the connection that selected them, and SDL selects none on a window it did
// not create, so the input masks are selected on SDL's connection.
//
// Every X call here runs inside an error trap: a bad window id from the host,
// or a host window destroyed under us, ends in a status, never in Xlib's
// default error handler (which would end the host process).
//
// Threads: the host's UI thread (the toolkit's main thread). The embedding
// connection and the error trap are guarded by one mutex, so the functions
// are also safe from other threads.

// A window id as it travels through the toolkit's native-view pointers.
using PX11Window = std::uintptr_t;

enum PX11EmbedStatus : int {
    kX11EmbedOk = 0,
    kX11EmbedNoDisplay = -1, // no X server could be opened
    kX11EmbedBadWindow = -2, // the id names no window (or is no X id at all)
    kX11EmbedFailed = -3,    // the server refused a request
};

// A short text for a status, for diagnostics.
const char* p_x11_embed_status_text(int status);

// Creates an input-output child of `parent` at (0, 0) with the given size in
// pixels (clamped to 1 ... 16384), unmapped, with _XEMBED_INFO = {0, 0}. The
// child's id goes to *child (0 on failure).
[[nodiscard]] int p_x11_embed_create_child(PX11Window parent, int width, int height,
                                           PX11Window* child);

// Selects the pointer, button, key, focus, enter and leave, structure and
// exposure events of `window` on `display` (an Xlib Display*, SDL's), and
// waits until the server has applied it, so that no map or configure
// notification of the window is lost on that connection.
[[nodiscard]] int p_x11_embed_select_input(void* display, PX11Window window);

// Maps a child made by p_x11_embed_create_child and marks it mapped in its
// XEmbed info, so that an XEmbed embedder, which follows that flag, keeps it
// mapped.
[[nodiscard]] int p_x11_embed_map(PX11Window child);

// Destroys a child made by p_x11_embed_create_child. A child already gone
// with its parent is no error. The embedding connection closes with its last
// child.
void p_x11_embed_destroy(PX11Window child);

// The position of a child's top-left corner on its screen (root window
// coordinates), wherever the host's window has moved.
[[nodiscard]] int p_x11_embed_root_origin(PX11Window child, int* x, int* y);

// The file descriptor of an Xlib connection (Display*), -1 for null.
int p_x11_connection_number(void* display);
