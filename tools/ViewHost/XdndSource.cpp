/*
 * Plays the source side of one XDND drag, start to finish, over its own X connection. Drop finds
 * the target window, takes the selection, then sends enter, position and drop in that order, and
 * goes on to the drop only after the target's status accepts it. WaitFor sits between the steps:
 * it picks out the one reply expected and serves the target's requests for the data meanwhile. The
 * source window ties this together, being selection owner, sender named in each message and
 * address for the replies. Delivery is passed down to everything that sends an event.
 */
#include "tools/ViewHost/XdndSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// XDND protocol version spoken here; the target's own may be lower.
constexpr long kXdndVersion = 5;
// How long each answer of the target may take.
constexpr auto kAnswerWait = std::chrono::seconds(3);

// Interned once per drop and passed by reference. False for only_if_exists makes the server create
// a name no client has used yet, so a missing target shows up as a missing property rather than as
// a zero atom.
struct Atoms {
    Atom aware, selection, enter, position, status, leave, drop, finished, actionCopy, uriList;

    explicit Atoms(Display* display)
        : aware(XInternAtom(display, "XdndAware", False)),
          selection(XInternAtom(display, "XdndSelection", False)),
          enter(XInternAtom(display, "XdndEnter", False)),
          position(XInternAtom(display, "XdndPosition", False)),
          status(XInternAtom(display, "XdndStatus", False)),
          leave(XInternAtom(display, "XdndLeave", False)),
          drop(XInternAtom(display, "XdndDrop", False)),
          finished(XInternAtom(display, "XdndFinished", False)),
          actionCopy(XInternAtom(display, "XdndActionCopy", False)),
          uriList(XInternAtom(display, "text/uri-list", False))
    {
    }
};

// The XdndAware version of `window`, 0 when it has none.
long AwareVersion(Display* display, Window window, Atom aware)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    // Xlib hands back format 32 items as an array of long, even where long is 64 bits, hence the
    // cast below. Type, format and count must all match, or the version stays 0.
    if (XGetWindowProperty(display, window, aware, 0, 1, False, XA_ATOM, &type, &format, &items,
                           &after, &data) == Success &&
        type == XA_ATOM && format == 32 && items == 1 && data != nullptr)
        version = *reinterpret_cast<const long*>(data);
    // Xlib may allocate data even when the property has another type, so this does not depend on
    // the checks above.
    if (data != nullptr)
        XFree(data);
    return version;
}

// The deepest window at (x, y) of the screen that carries XdndAware: an
// embedded window lies below the host's, which need not carry it.
Window FindTarget(Display* display, const Atoms& atoms, int x, int y, long* version)
{
    Window root = DefaultRootWindow(display);
    Window current = root;
    Window found = 0;
    // A window tree is not deep; the bound only guards against a loop.
    for (int depth = 0; depth < 64 && current != 0; depth++) {
        // The root is only the starting point and is not considered as a target.
        if (current != root) {
            const long aware = AwareVersion(display, current, atoms.aware);
            if (aware > 0) {
                // A deeper match overwrites a shallower one. With a host window, its embedded
                // child and only the child aware, the child is found; with both aware, the child
                // still wins.
                found = current;
                *version = aware;
            }
        }
        // Translating from root into current also reports which child of current holds the point.
        // That child is the next step down, and 0 ends the descent.
        int childX = 0, childY = 0;
        Window child = 0;
        if (!XTranslateCoordinates(display, root, current, x, y, &childX, &childY, &child))
            break;
        current = child;
    }
    return found;
}

// Where the source's events go: XDND sources send with no event mask, so
// X delivers them to the client that created the window. kSelectingClients
// sends them instead to every client that selected structure events on it.
enum class Delivery { kCreator, kSelectingClients };

long MaskOf(Delivery delivery)
{
    return delivery == Delivery::kCreator ? NoEventMask : StructureNotifyMask;
}

void SendClientMessage(Display* display, Window target, Atom type, const long (&data)[5],
                       Delivery delivery)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; i++)
        event.xclient.data.l[i] = data[i];
    // Propagate is False, so an event that no client selected on the target is not passed up to
    // its ancestors.
    XSendEvent(display, target, False, MaskOf(delivery), &event);
    XFlush(display);
}

// Answers a request for the selection: the URI list in the type asked for
// when that is text/uri-list, a refusal otherwise.
void AnswerSelectionRequest(Display* display, const Atoms& atoms,
                            const XSelectionRequestEvent& request, const std::string& uriList,
                            Delivery delivery)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // A property of None tells the requestor that the conversion was refused; it stays so unless
    // the data is written below.
    reply.xselection.property = None;
    if (request.selection == atoms.selection && request.target == atoms.uriList) {
        // Older requestors may pass None as the property; by ICCCM convention the target atom then
        // names it.
        const Atom property = request.property != None ? request.property : request.target;
        // The data has to be in place before the SelectionNotify goes out, because the requestor
        // reads the property on receiving it.
        XChangeProperty(display, request.requestor, property, atoms.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uriList.data()),
                        int(uriList.size()));
        reply.xselection.property = property;
    }
    XSendEvent(display, request.requestor, False, MaskOf(delivery), &reply);
    XFlush(display);
}

// Waits up to kAnswerWait for a client message of `type` to `source`,
// answering selection requests meanwhile. False when none came.
bool WaitFor(Display* display, const Atoms& atoms, Window source, Atom type,
             const std::string& uriList, Delivery delivery, XClientMessageEvent* out)
{
    // One deadline covers the whole wait, so answering selection requests does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    for (;;) {
        // Empty Xlib's queue before polling: events it has already read from the socket would not
        // wake poll. Events that match neither branch are dropped.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                const char* name = XGetAtomName(display, event.xselectionrequest.target);
                std::printf("xdnd: selection requested as %s\n", name != nullptr ? name : "?");
                if (name != nullptr)
                    XFree(const_cast<char*>(name));
                AnswerSelectionRequest(display, atoms, event.xselectionrequest, uriList, delivery);
            } else if (event.type == ClientMessage && event.xclient.window == source &&
                       event.xclient.message_type == type) {
                *out = event.xclient;
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Sleeps for the time left but at most 100 ms: 2500 ms left polls for 100, 40 left for 40.
        // The result is ignored since the loop checks queue and deadline again anyway.
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        (void)poll(&descriptor, 1, int(std::min<long long>(left.count(), 100)));
    }
}

int Drop(Display* display, int x, int y, const std::string& uriList, Delivery delivery)
{
    const Atoms atoms(display);
    long targetVersion = 0;
    const Window target = FindTarget(display, atoms, x, y, &targetVersion);
    if (target == 0) {
        std::printf("xdnd: no XdndAware window at %d %d\n", x, y);
        return 1;
    }
    std::printf("xdnd: target 0x%lx version %ld\n", (unsigned long)target, targetVersion);
    // The lower version is announced: a target at 4 gets 4, one at 6 gets 5.
    const long version = std::min(targetVersion, kXdndVersion);

    // Never mapped; it exists to own the selection and receive replies.
    const Window source =
        XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
    // Ownership comes before XdndEnter, since the target may ask for the data as soon as it hears
    // of the drag. The owner is read back because the call itself does not report whether it took
    // effect.
    XSetSelectionOwner(display, atoms.selection, source, CurrentTime);
    if (XGetSelectionOwner(display, atoms.selection) != source) {
        std::printf("xdnd: cannot own XdndSelection\n");
        return 1;
    }

    // The version goes in the top byte, so 5 becomes 0x05000000. Bit 0 is left clear, meaning the
    // types are listed in the last three slots, here one and two empty.
    const long enter[5] = {long(source), version << 24, long(atoms.uriList), 0, 0};
    SendClientMessage(display, target, atoms.enter, enter, delivery);
    // Screen coordinates packed as x in the high 16 bits and y in the low: (300, 200) becomes
    // 0x012C00C8.
    const long position[5] = {long(source), 0, long(x) << 16 | long(y & 0xFFFF), CurrentTime,
                              long(atoms.actionCopy)};
    SendClientMessage(display, target, atoms.position, position, delivery);

    XClientMessageEvent answer{};
    if (!WaitFor(display, atoms, source, atoms.status, uriList, delivery, &answer)) {
        std::printf("xdnd: no XdndStatus from 0x%lx\n", (unsigned long)target);
        const long leave[5] = {long(source), 0, 0, 0, 0};
        SendClientMessage(display, target, atoms.leave, leave, delivery);
        return 1;
    }
    // Bit 0 of the second word is the target's consent; the rest of the status is not used.
    const bool accepted = (answer.data.l[1] & 1) != 0;
    std::printf("xdnd: status %s\n", accepted ? "accepted" : "refused");
    if (!accepted) {
        const long leave[5] = {long(source), 0, 0, 0, 0};
        SendClientMessage(display, target, atoms.leave, leave, delivery);
        return 1;
    }

    const long drop[5] = {long(source), 0, CurrentTime, 0, 0};
    SendClientMessage(display, target, atoms.drop, drop, delivery);
    // The source must stay alive and keep serving here, as a target commonly fetches the data only
    // after the drop.
    if (!WaitFor(display, atoms, source, atoms.finished, uriList, delivery, &answer)) {
        std::printf("xdnd: no XdndFinished from 0x%lx\n", (unsigned long)target);
        return 1;
    }
    std::printf("xdnd: finished\n");
    return 0;
}

} // namespace

int p_run_xdnd_source(int x, int y, const char* uri, bool toSelectingClients)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::printf("xdnd: cannot open the X display\n");
        return 1;
    }
    const int status = Drop(display, x, y, std::string(uri) + "\r\n",
                            toSelectingClients ? Delivery::kSelectingClients : Delivery::kCreator);
    std::fflush(stdout);
    // Closing the connection also destroys the source window and ends its selection ownership, so
    // it must come after Drop has returned.
    XCloseDisplay(display);
    return status;
}
