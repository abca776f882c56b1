#pragma once

#include "ui/sdl/X11Embed.h"

#include <functional>
#include <string>

// Files dragged onto a toolkit window from other X clients (file managers)
// over XDND, with the target's side of the protocol spoken here rather than
// by SDL. SDL's X11 driver answers every XdndPosition with "accepted",
// wherever the pointer is, takes plain text as file names and reports a drop
// only after it is over, with the pointer position it last saw (stale:
// while a drag runs the source holds the pointer grab, and the window sees
// no moves). The toolkit must instead answer each position by what lies
// under the pointer and show hover feedback there.
//
// So the XDND messages sent to a registered window, and the answer to our
// request for the dropped data, are kept from SDL: a wire-to-event
// converter for ClientMessage and SelectionNotify on SDL's connection
// (XESetWireToEvent) converts every event as the converter before it did,
// keeps back those of our protocol for registered windows, and passes all
// others on. The kept events are handled on the main thread by
// p_x11_xdnd_dispatch, which answers the source and calls the window's
// handlers. The converter is installed while a window is registered on the
// connection and removed with the last one: the connection is SDL's (and so
// ours), and nothing of our code may stay behind in it when the plug-in
// goes. No error handler or other process state is touched; every X request
// runs inside the embedding's error trap (p_x11_embed_trapped).
//
// Protocol: the target's side of XDND versions 1 to 5. A drag is offered
// only when it carries text/uri-list; a drag of plain text alone is refused
// and never becomes file names. The position handed to the handlers is the
// window's own pointer, asked of the X server relative to the window
// (wherever the host moved it), in points. The dropped list is at most
// kX11DropListMaxBytes (X11DropList.h); a larger one, one sent
// incrementally, or a source that does not answer within kXdndDataWait
// milliseconds ends the drop as refused.
//
// Threads: the main thread (the one that drives SDL and owns its connection)
// for everything; the converter runs wherever Xlib reads the connection,
// which is the main thread too, and takes only a mutex of its own (a leaf).

// What a registered window does with a drag; each runs on the main thread
// from p_x11_xdnd_dispatch, with no lock of ours held.
struct PX11DropHandlers {
    // A drag of files hovers at (x, y), the window's pointer in points:
    // whether a drop there would be taken.
    std::function<bool(int x, int y)> hover;
    // The drag left the window, or ended: its hover feedback goes.
    std::function<void()> leave;
    // Files were dropped at (x, y): the URI list as the source sent it.
    // Whether they were taken. The drag's hover feedback ends here too:
    // `leave` is not called after a drop.
    std::function<bool(int x, int y, const std::string& uriList)> drop;
};

// How long the source has to hand over the dropped list.
inline constexpr int kXdndDataWait = 5000;

// Main thread: `window` (on `display`, SDL's connection) takes drags from
// now on: it is marked XdndAware and its XDND messages are handled here.
// Registering a window again replaces its handlers.
[[nodiscard]] int p_x11_xdnd_register(void* display, PX11Window window, PX11DropHandlers handlers);
// Main thread: the window takes no more drags; a drag in progress over it
// ends without calling its handlers. The last window of a connection takes
// the converter out of it.
void p_x11_xdnd_unregister(void* display, PX11Window window);
// Main thread: handles the XDND messages kept back since the last call
// (a bounded number per call: a flood of them cannot hold the thread) and
// ends drops whose source did not hand over its list in time.
void p_x11_xdnd_dispatch();
// Any thread: whether kept messages wait for a dispatch. (A drop waiting
// for its data needs none before its data arrives, which wakes the pass as
// any X event does, or its time is up, which any later pass notices.)
bool p_x11_xdnd_pending();
