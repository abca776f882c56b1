#include "ui/sdl/X11Xdnd.h"

#include "ui/sdl/X11DropList.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Xlib's internal header declares the wire-to-event converters; it also
// defines min and max as macros, so it comes after the standard headers and
// the macros go at once.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max

namespace
{

// The XDND version we speak (and announce in XdndAware).
constexpr long kXdndVersion = 5;
// Events kept back and not yet dispatched; a source that floods us loses
// the rest (it gets no answer and gives up on its own).
constexpr std::size_t kMaxKeptEvents = 256;
// Kept events handled per dispatch.
constexpr int kMaxEventsPerDispatch = 64;
// The most types of an XdndTypeList that are read (real sources offer a
// dozen or two).
constexpr long kMaxOfferedTypes = 256;
// The property our request for the dropped list is answered in.
constexpr const char* kDataProperty = "VAXO_XDND_DATA";

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

struct Atoms {
    Atom aware = None, typeList = None, selection = None, enter = None, position = None,
         status = None, leave = None, drop = None, finished = None, actionCopy = None,
         uriList = None, incr = None, data = None;

    explicit Atoms(Display* display)
    {
        const char* names[] = {"XdndAware",    "XdndTypeList",   "XdndSelection", "XdndEnter",
                               "XdndPosition", "XdndStatus",     "XdndLeave",     "XdndDrop",
                               "XdndFinished", "XdndActionCopy", "text/uri-list", "INCR",
                               kDataProperty};
        Atom* fields[] = {&aware, &typeList, &selection,  &enter,   &position, &status, &leave,
                          &drop,  &finished, &actionCopy, &uriList, &incr,     &data};
        std::array<Atom, std::size(names)> atoms{};
        if (XInternAtoms(display, const_cast<char**>(names), int(std::size(names)), False,
                         atoms.data()) == 0)
            return;
        for (std::size_t i = 0; i < atoms.size(); i++)
            *fields[i] = atoms[i];
    }
    Atoms() = default;
};

// What the converter knows of a connection: under sMutex.
struct Connection {
    Display* display = nullptr;
    WireToEvent previousClientMessage = nullptr;
    WireToEvent previousSelectionNotify = nullptr;
    Atoms atoms;
    std::vector<Window> windows;
};

// A drag over a registered window: main thread only.
struct Target {
    Display* display = nullptr;
    Window window = 0;
    PX11DropHandlers handlers;
    Atoms atoms;
    Window source = 0; // 0: no drag
    long version = 0;
    bool offersFiles = false;
    bool hovering = false; // the hover handler ran: the leave handler is owed
    bool accepted = false; // the last status said so
    bool converting = false;
    Time lastTime = CurrentTime;
    int x = 0, y = 0; // the last hover point
    std::chrono::steady_clock::time_point dataDeadline;
    // Unregistered by a handler while a dispatch ran: nothing more is done
    // for it, and the dispatch frees it when it ends.
    bool removed = false;
};

// Guards sConnections and sKept; a leaf, taken also inside Xlib's display
// lock (by the converter). Nothing is called while it is held.
std::mutex sMutex;
std::vector<std::unique_ptr<Connection>> sConnections;
std::vector<XEvent> sKept;

// Main thread only. Targets are freed only outside a dispatch: a handler
// (a drop that closes the window, say) may unregister its own.
std::vector<std::unique_ptr<Target>> sTargets;
int sDispatchDepth = 0;

Connection* FindConnection(Display* display)
{
    for (auto& connection : sConnections) {
        if (connection->display == display)
            return connection.get();
    }
    return nullptr;
}

Target* FindTarget(Display* display, Window window)
{
    for (auto& target : sTargets) {
        if (target->display == display && target->window == window && !target->removed)
            return target.get();
    }
    return nullptr;
}

bool IsKept(const Connection& connection, const XEvent& event)
{
    const Atoms& atoms = connection.atoms;
    Window window = 0;
    if (event.type == ClientMessage) {
        const Atom type = event.xclient.message_type;
        if (event.xclient.format != 32 ||
            (type != atoms.enter && type != atoms.position && type != atoms.leave &&
             type != atoms.drop) ||
            type == None)
            return false;
        window = event.xclient.window;
    } else if (event.type == SelectionNotify) {
        if (event.xselection.selection != atoms.selection || atoms.selection == None)
            return false;
        window = event.xselection.requestor;
    } else {
        return false;
    }
    return std::find(connection.windows.begin(), connection.windows.end(), window) !=
           connection.windows.end();
}

// The converter: runs inside Xlib (with the display locked) on whichever
// thread reads the connection.
Bool Convert(Display* display, XEvent* out, xEvent* wire)
{
    WireToEvent previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(sMutex);
        if (Connection* connection = FindConnection(display)) {
            const int type = wire->u.u.type & 0x7F;
            previous = type == ClientMessage ? connection->previousClientMessage
                                             : connection->previousSelectionNotify;
        }
    }
    // Xlib's own conversion when we did not record another (it cannot be
    // otherwise: the record is made before the converter goes in).
    const Bool converted =
        previous != nullptr ? previous(display, out, wire) : _XWireToEvent(display, out, wire);
    if (converted == False)
        return False;
    std::lock_guard<std::mutex> guard(sMutex);
    Connection* connection = FindConnection(display);
    if (connection == nullptr || !IsKept(*connection, *out))
        return True;
    if (sKept.size() < kMaxKeptEvents)
        sKept.push_back(*out);
    // Kept from Xlib's queue, and so from SDL.
    return False;
}

// Puts the converter into a connection (again: a display closed and opened
// anew at the same address has Xlib's converters). Main thread, sMutex not
// held: Xlib takes the display lock, inside which the converter takes sMutex.
void InstallConverter(Display* display)
{
    const WireToEvent client = XESetWireToEvent(display, ClientMessage, Convert);
    const WireToEvent selection = XESetWireToEvent(display, SelectionNotify, Convert);
    std::lock_guard<std::mutex> guard(sMutex);
    Connection* connection = FindConnection(display);
    if (connection == nullptr)
        return;
    if (client != Convert)
        connection->previousClientMessage = client;
    if (selection != Convert)
        connection->previousSelectionNotify = selection;
}

// Takes the converter out of a connection. When another converter went in
// over ours it is put back and ours stays (with nothing to keep back, it
// only passes events on): unlinking ours would cut the other one's chain.
// True when ours is out.
bool RemoveConverter(Display* display, WireToEvent client, WireToEvent selection)
{
    bool out = true;
    const WireToEvent clientNow =
        XESetWireToEvent(display, ClientMessage, client != nullptr ? client : _XWireToEvent);
    if (clientNow != Convert) {
        (void)XESetWireToEvent(display, ClientMessage, clientNow);
        out = false;
    }
    const WireToEvent selectionNow = XESetWireToEvent(
        display, SelectionNotify, selection != nullptr ? selection : _XWireToEvent);
    if (selectionNow != Convert) {
        (void)XESetWireToEvent(display, SelectionNotify, selectionNow);
        out = false;
    }
    return out;
}

void SendClientMessage(const Target& target, Window to, Atom type, const long (&data)[5])
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = target.display;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; i++)
        event.xclient.data.l[i] = data[i];
    (void)p_x11_embed_trapped(target.display, [&] {
        XSendEvent(target.display, to, False, NoEventMask, &event);
        XFlush(target.display);
    });
}

// The answer to a position: an empty rectangle, so that every move brings
// a position of its own.
void SendStatus(const Target& target, Window source, bool accept)
{
    const long data[5] = {long(target.window), accept ? 1L : 0L, 0, 0,
                          accept ? long(target.atoms.actionCopy) : long(None)};
    SendClientMessage(target, source, target.atoms.status, data);
}

void SendFinished(const Target& target, Window source, bool taken)
{
    const long data[5] = {long(target.window), taken ? 1L : 0L,
                          taken ? long(target.atoms.actionCopy) : long(None), 0, 0};
    SendClientMessage(target, source, target.atoms.finished, data);
}

// Whether the source's XdndTypeList names text/uri-list.
bool TypeListOffersFiles(const Target& target, Window source)
{
    bool offers = false;
    (void)p_x11_embed_trapped(target.display, [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(target.display, source, target.atoms.typeList, 0, kMaxOfferedTypes,
                               False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
            type == XA_ATOM && format == 32 && data != nullptr) {
            // Format 32 comes as longs, whatever their size.
            const auto* atoms = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count && !offers; i++)
                offers = atoms[i] == target.atoms.uriList;
        }
        if (data != nullptr)
            XFree(data);
    });
    return offers;
}

// The window's own pointer in points relative to the window. Off the
// window's screen, where X cannot say, the root position a position message
// sent (`packedRoot`, x in the high half; none when null) is translated
// instead.
bool WindowPointer(const Target& target, const long* packedRoot, int* x, int* y)
{
    bool known = false;
    const int error = p_x11_embed_trapped(target.display, [&] {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
        unsigned int mask = 0;
        if (XQueryPointer(target.display, target.window, &root, &child, &rootX, &rootY, &windowX,
                          &windowY, &mask) != False) {
            *x = windowX;
            *y = windowY;
            known = true;
            return;
        }
        XWindowAttributes attributes;
        if (packedRoot == nullptr ||
            XGetWindowAttributes(target.display, target.window, &attributes) == 0)
            return;
        const int sentX = int((*packedRoot >> 16) & 0xFFFF);
        const int sentY = int(*packedRoot & 0xFFFF);
        known = XTranslateCoordinates(target.display, attributes.root, target.window, sentX, sentY,
                                      x, y, &child) != False;
    });
    return error == 0 && known;
}

// The drag is over (left, dropped or refused): the hover feedback goes.
void EndDrag(Target& target)
{
    const bool hovered = target.hovering;
    target.source = 0;
    target.version = 0;
    target.offersFiles = false;
    target.hovering = false;
    target.accepted = false;
    target.converting = false;
    if (hovered && !target.removed && target.handlers.leave)
        target.handlers.leave();
}

void HandleEnter(Target& target, const XClientMessageEvent& message)
{
    const long version = (message.data.l[1] >> 24) & 0xFF;
    // The protocol's rule: a newer source than we understand is ignored.
    if (version > kXdndVersion)
        return;
    // A new drag replaces one whose end we never heard of.
    if (target.source != 0)
        EndDrag(target);
    target.source = Window(message.data.l[0]);
    target.version = version;
    target.lastTime = CurrentTime;
    if ((message.data.l[1] & 1) != 0) {
        target.offersFiles = TypeListOffersFiles(target, target.source);
    } else {
        target.offersFiles = false;
        for (int i = 2; i < 5; i++)
            target.offersFiles =
                target.offersFiles || Atom(message.data.l[i]) == target.atoms.uriList;
    }
}

void HandlePosition(Target& target, const XClientMessageEvent& message)
{
    const auto source = Window(message.data.l[0]);
    // A position of a drag that never entered is refused (the source is
    // still owed an answer).
    if (target.source == 0 || source != target.source) {
        SendStatus(target, source, false);
        return;
    }
    if (target.version >= 1)
        target.lastTime = Time(message.data.l[3]);
    bool accept = false;
    int x = 0, y = 0;
    // Plain text never becomes file names: such a drag shows nothing and is
    // refused everywhere.
    if (target.offersFiles && !target.converting &&
        WindowPointer(target, &message.data.l[2], &x, &y)) {
        target.hovering = true;
        target.x = x;
        target.y = y;
        accept = target.handlers.hover && target.handlers.hover(x, y);
    }
    target.accepted = accept;
    SendStatus(target, source, accept);
}

void HandleLeave(Target& target, const XClientMessageEvent& message)
{
    if (target.source != 0 && Window(message.data.l[0]) == target.source && !target.converting)
        EndDrag(target);
}

void HandleDrop(Target& target, const XClientMessageEvent& message)
{
    const auto source = Window(message.data.l[0]);
    if (target.source == 0 || source != target.source) {
        SendFinished(target, source, false);
        return;
    }
    // A drop where the last status refused (or of plain text) takes
    // nothing: a source may drop whatever we answered.
    if (!target.offersFiles || !target.accepted || target.converting) {
        SendFinished(target, source, false);
        if (!target.converting)
            EndDrag(target);
        return;
    }
    // Where the pointer is now; the last hover point when X cannot say.
    int x = target.x, y = target.y;
    if (WindowPointer(target, nullptr, &x, &y)) {
        target.x = x;
        target.y = y;
    }
    const Time time = target.version >= 1 ? Time(message.data.l[2]) : target.lastTime;
    const int error = p_x11_embed_trapped(target.display, [&] {
        XDeleteProperty(target.display, target.window, target.atoms.data);
        XConvertSelection(target.display, target.atoms.selection, target.atoms.uriList,
                          target.atoms.data, target.window, time);
        XFlush(target.display);
    });
    if (error != 0) {
        SendFinished(target, source, false);
        EndDrag(target);
        return;
    }
    target.converting = true;
    target.dataDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kXdndDataWait);
}

// Takes (reads and deletes) the dropped list from our property. False when
// there is none, it is too large or came incrementally.
bool TakeData(const Target& target, Atom property, std::string* list)
{
    bool taken = false;
    (void)p_x11_embed_trapped(target.display, [&] {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // In 32-bit units; one more than is taken shows a longer list.
        const long units = long(kX11DropListMaxBytes / 4 + 1);
        if (XGetWindowProperty(target.display, target.window, property, 0, units, True,
                               AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
            format == 8 && type != target.atoms.incr && after == 0 &&
            items <= kX11DropListMaxBytes && data != nullptr) {
            list->assign(reinterpret_cast<const char*>(data), items);
            taken = true;
        }
        if (data != nullptr)
            XFree(data);
        // Read whole or not: nothing of it stays on the window.
        if (after > 0 || !taken)
            XDeleteProperty(target.display, target.window, property);
    });
    return taken;
}

void HandleSelectionNotify(Target& target, const XSelectionEvent& event)
{
    if (!target.converting || event.target != target.atoms.uriList)
        return;
    const Window source = target.source;
    std::string list;
    bool taken = false;
    if (event.property != None && TakeData(target, event.property, &list) && target.handlers.drop) {
        // The drop handler ends the hover feedback itself.
        target.hovering = false;
        taken = target.handlers.drop(target.x, target.y, list);
    }
    SendFinished(target, source, taken);
    EndDrag(target);
}

void FreeRemovedTargets()
{
    sTargets.erase(
        std::remove_if(sTargets.begin(), sTargets.end(),
                       [](const std::unique_ptr<Target>& target) { return target->removed; }),
        sTargets.end());
}

void Handle(const XEvent& event)
{
    const Window window =
        event.type == ClientMessage ? event.xclient.window : event.xselection.requestor;
    Target* target = FindTarget(event.xany.display, window);
    if (target == nullptr)
        return;
    if (event.type == SelectionNotify) {
        HandleSelectionNotify(*target, event.xselection);
        return;
    }
    const Atom type = event.xclient.message_type;
    if (type == target->atoms.enter)
        HandleEnter(*target, event.xclient);
    else if (type == target->atoms.position)
        HandlePosition(*target, event.xclient);
    else if (type == target->atoms.leave)
        HandleLeave(*target, event.xclient);
    else if (type == target->atoms.drop)
        HandleDrop(*target, event.xclient);
}

} // namespace

int p_x11_xdnd_register(void* display, PX11Window window, PX11DropHandlers handlers)
{
    if (display == nullptr)
        return kX11EmbedNoDisplay;
    if (window == 0)
        return kX11EmbedBadWindow;
    auto* connection = static_cast<Display*>(display);
    const Atoms atoms(connection);
    if (atoms.data == None)
        return kX11EmbedFailed;
    const long version = kXdndVersion;
    const int error = p_x11_embed_trapped(connection, [&] {
        XChangeProperty(connection, Window(window), atoms.aware, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
    });
    if (error != 0)
        return error == BadWindow ? kX11EmbedBadWindow : kX11EmbedFailed;

    if (Target* target = FindTarget(connection, Window(window))) {
        target->handlers = std::move(handlers);
    } else {
        auto made = std::make_unique<Target>();
        made->display = connection;
        made->window = Window(window);
        made->handlers = std::move(handlers);
        made->atoms = atoms;
        sTargets.push_back(std::move(made));
    }
    {
        std::lock_guard<std::mutex> guard(sMutex);
        Connection* known = FindConnection(connection);
        if (known == nullptr) {
            sConnections.push_back(std::make_unique<Connection>());
            known = sConnections.back().get();
            known->display = connection;
            known->atoms = atoms;
        }
        if (std::find(known->windows.begin(), known->windows.end(), Window(window)) ==
            known->windows.end())
            known->windows.push_back(Window(window));
    }
    InstallConverter(connection);
    return kX11EmbedOk;
}

void p_x11_xdnd_unregister(void* display, PX11Window window)
{
    auto* connection = static_cast<Display*>(display);
    if (connection == nullptr)
        return;
    for (auto& target : sTargets) {
        if (target->display == connection && target->window == Window(window))
            target->removed = true;
    }
    if (sDispatchDepth == 0)
        FreeRemovedTargets();
    WireToEvent client = nullptr, selection = nullptr;
    {
        std::lock_guard<std::mutex> guard(sMutex);
        Connection* known = FindConnection(connection);
        if (known == nullptr)
            return;
        known->windows.erase(
            std::remove(known->windows.begin(), known->windows.end(), Window(window)),
            known->windows.end());
        // What was kept for the window goes with it.
        sKept.erase(std::remove_if(sKept.begin(), sKept.end(),
                                   [&](const XEvent& event) {
                                       return event.xany.display == connection &&
                                              (event.type == ClientMessage
                                                   ? event.xclient.window
                                                   : event.xselection.requestor) == Window(window);
                                   }),
                    sKept.end());
        if (!known->windows.empty())
            return;
        client = known->previousClientMessage;
        selection = known->previousSelectionNotify;
    }
    if (!RemoveConverter(connection, client, selection))
        return;
    std::lock_guard<std::mutex> guard(sMutex);
    sConnections.erase(std::remove_if(sConnections.begin(), sConnections.end(),
                                      [&](const std::unique_ptr<Connection>& known) {
                                          return known->display == connection &&
                                                 known->windows.empty();
                                      }),
                       sConnections.end());
}

void p_x11_xdnd_dispatch()
{
    sDispatchDepth++;
    for (int i = 0; i < kMaxEventsPerDispatch; i++) {
        XEvent event;
        {
            std::lock_guard<std::mutex> guard(sMutex);
            if (sKept.empty())
                break;
            event = sKept.front();
            sKept.erase(sKept.begin());
        }
        // The handlers may reach X (and so the converter) again.
        Handle(event);
    }
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < sTargets.size(); i++) {
        Target& target = *sTargets[i];
        if (target.removed || !target.converting || now < target.dataDeadline)
            continue;
        SendFinished(target, target.source, false);
        (void)p_x11_embed_trapped(target.display, [&] {
            XDeleteProperty(target.display, target.window, target.atoms.data);
        });
        EndDrag(target);
    }
    if (--sDispatchDepth == 0)
        FreeRemovedTargets();
}

bool p_x11_xdnd_pending()
{
    std::lock_guard<std::mutex> guard(sMutex);
    return !sKept.empty();
}
