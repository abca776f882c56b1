// Files dragged onto a real SDL window on a virtual X server of the test's
// own, by an XDND source written here with Xlib as a file manager is one:
// XdndEnter, XdndPosition (answered by XdndStatus), XdndLeave or XdndDrop,
// the selection request for text/uri-list, XdndFinished. The drop reaches
// the drop target under the window's pointer; elsewhere, and for plain
// text, the drag is refused.

#include "framework/ApplicationKit/PApplication.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/sdl/UIWindowSDLPrivate.h"
#include "ui/widgets/UIDropTarget.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Xlib's internal header names the event converters; its min and max
// macros go at once.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace
{

using test_support::RecordingElement;

constexpr std::uint32_t kDropMessage = 0x5F445250u; // '_DRP'
constexpr std::uint32_t kOtherKind = 0x54455354u;   // 'TEST'
constexpr std::uint32_t kBackground = 0xFF203040u;
// A target for files and one for another kind of drag, in window pixels.
const PRect kFilesFrame(40, 40, 200, 120);
const PRect kOtherFrame(240, 40, 400, 120);

// The source's side of XDND on a connection of its own.
class XdndSource
{
public:
    XdndSource() = default;
    // On the display the test's server made the process's.
    void Open()
    {
        fDisplay = XOpenDisplay(nullptr);
        if (fDisplay == nullptr)
            return;
        auto atom = [this](const char* name) { return XInternAtom(fDisplay, name, False); };
        fSelection = atom("XdndSelection");
        fEnter = atom("XdndEnter");
        fPosition = atom("XdndPosition");
        fStatus = atom("XdndStatus");
        fLeave = atom("XdndLeave");
        fDrop = atom("XdndDrop");
        fFinished = atom("XdndFinished");
        fTypeList = atom("XdndTypeList");
        fActionCopy = atom("XdndActionCopy");
        uriList = atom("text/uri-list");
        plainText = atom("text/plain");
        utf8 = atom("UTF8_STRING");
        fWindow =
            XCreateSimpleWindow(fDisplay, DefaultRootWindow(fDisplay), -10, -10, 1, 1, 0, 0, 0);
        XSetSelectionOwner(fDisplay, fSelection, fWindow, CurrentTime);
        XSync(fDisplay, False);
    }
    ~XdndSource()
    {
        if (fDisplay != nullptr)
            XCloseDisplay(fDisplay);
    }
    XdndSource(const XdndSource&) = delete;
    XdndSource& operator=(const XdndSource&) = delete;

    bool Ready() const
    {
        return fDisplay != nullptr && XGetSelectionOwner(fDisplay, fSelection) == fWindow;
    }
    Display* Connection() const { return fDisplay; }

    // Puts the pointer at (x, y) of `window` (in its points).
    void MovePointer(Window window, int x, int y)
    {
        XWarpPointer(fDisplay, None, window, 0, 0, 0, 0, x, y);
        XSync(fDisplay, False);
    }

    // A source holds the pointer while it drags: the window under it sees
    // no moves meanwhile.
    void GrabPointer()
    {
        XGrabPointer(fDisplay, fWindow, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
        XSync(fDisplay, False);
    }
    void UngrabPointer()
    {
        XUngrabPointer(fDisplay, CurrentTime);
        XSync(fDisplay, False);
    }

    // Up to three types travel in the message; more in XdndTypeList.
    void Enter(Window target, const std::vector<Atom>& types)
    {
        long data[5] = {long(fWindow), 5L << 24, 0, 0, 0};
        if (types.size() > 3) {
            data[1] |= 1;
            XChangeProperty(fDisplay, fWindow, fTypeList, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(
                                std::vector<long>(types.begin(), types.end()).data()),
                            int(types.size()));
        } else {
            for (std::size_t i = 0; i < types.size(); i++)
                data[2 + i] = long(types[i]);
        }
        Send(target, fEnter, data);
    }
    // The root position sent is the source's word only: the target reads
    // its own pointer.
    void Position(Window target, int rootX, int rootY)
    {
        const long data[5] = {long(fWindow), 0, long(rootX) << 16 | long(rootY & 0xFFFF),
                              CurrentTime, long(fActionCopy)};
        Send(target, fPosition, data);
    }
    void Leave(Window target)
    {
        const long data[5] = {long(fWindow), 0, 0, 0, 0};
        Send(target, fLeave, data);
    }
    void Drop(Window target)
    {
        const long data[5] = {long(fWindow), 0, CurrentTime, 0, 0};
        Send(target, fDrop, data);
    }

    // Runs `pass` until the target answers with `type`, serving requests
    // for the selection with `list` meanwhile; nothing when no answer
    // came within the bound.
    template <typename Pass>
    std::optional<XClientMessageEvent> Await(Atom type, const std::string& list, Pass pass)
    {
        std::optional<XClientMessageEvent> answer;
        (void)test_support::WaitUntil([&] {
            pass();
            while (!answer && XPending(fDisplay) > 0) {
                XEvent event;
                XNextEvent(fDisplay, &event);
                if (event.type == SelectionRequest)
                    Serve(event.xselectionrequest, list);
                else if (event.type == ClientMessage && event.xclient.window == fWindow &&
                         event.xclient.message_type == type)
                    answer = event.xclient;
            }
            return answer.has_value();
        });
        return answer;
    }

    Atom StatusAtom() const { return fStatus; }
    Atom FinishedAtom() const { return fFinished; }
    // The targets the dropped data was asked for in, in order.
    std::vector<Atom> requested;
    Atom uriList = None, plainText = None, utf8 = None;

private:
    void Send(Window target, Atom type, const long (&data)[5])
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = fDisplay;
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        for (int i = 0; i < 5; i++)
            event.xclient.data.l[i] = data[i];
        // As file managers send it: to the client that made the window.
        XSendEvent(fDisplay, target, False, NoEventMask, &event);
        XFlush(fDisplay);
    }

    void Serve(const XSelectionRequestEvent& request, const std::string& list)
    {
        requested.push_back(request.target);
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = fDisplay;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.selection == fSelection && request.target == uriList &&
            request.property != None) {
            XChangeProperty(fDisplay, request.requestor, request.property, uriList, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(list.data()),
                            int(list.size()));
            reply.xselection.property = request.property;
        }
        XSendEvent(fDisplay, request.requestor, False, NoEventMask, &reply);
        XFlush(fDisplay);
    }

    Display* fDisplay = nullptr;
    Window fWindow = 0;
    Atom fSelection = None, fEnter = None, fPosition = None, fStatus = None, fLeave = None,
         fDrop = None, fFinished = None, fTypeList = None, fActionCopy = None;
};

struct Dropped {
    std::vector<std::string> files;
    PPoint point{-1, -1};
};

class XdndWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string reason;
        if (!test_support::VirtualDisplay::Start(&reason))
            GTEST_SKIP() << "no virtual X display: " << reason;
        // Another test of this process may have chosen SDL's dummy driver.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        fonts = std::make_unique<test_support::DefaultFontEngine>();
        application = std::make_unique<PApplication>("xdnd-window-test", false);
        window = MakeWindow(PRect(0, 0, 440, 200), "xdnd", "xdnd", 1, 0, application.get());
        ASSERT_NE(window->SDLWindow(), nullptr);
        auto* root = new RecordingElement(PRect(0, 0, 440, 200), kBackground, "background");
        files = new UIDropTarget("files", kDropMessage);
        files->SetFrame(kFilesFrame);
        files->OnDrop([this](UIElement*, PMessage* message) { Record(message); });
        other = new UIDropTarget("other", kOtherKind);
        other->SetFrame(kOtherFrame);
        other->OnDrop([this](UIElement*, PMessage* message) { Record(message); });
        root->AddElement(files);
        root->AddElement(other);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        target = Window(window->NativeWindowID());
        ASSERT_NE(target, Window(0));
        source.Open();
        ASSERT_TRUE(source.Ready());
        // Shown (mapped) before the pointer is put into it.
        ASSERT_TRUE(test_support::WaitUntil([&] {
            Pass();
            XWindowAttributes attributes{};
            return XGetWindowAttributes(source.Connection(), target, &attributes) != 0 &&
                   attributes.map_state == IsViewable;
        }));
    }
    void TearDown() override
    {
        if (window != nullptr)
            window->Quit();
        application.reset();
        fonts.reset();
        SDL_Quit();
    }

    void Pass() { SDLMainLoop_HandleEventsFromPluginAndRender(application.get()); }

    void Record(PMessage* message)
    {
        Dropped drop;
        const char* file = nullptr;
        for (int i = 0; message->FindString("file", &file, i) == 0; i++)
            drop.files.emplace_back(file);
        (void)message->FindPoint("drop_point", &drop.point);
        dropped.push_back(drop);
    }

    // Enters with `types` and hovers at (x, y) of the window: the status.
    std::optional<XClientMessageEvent> Hover(const std::vector<Atom>& types, int x, int y)
    {
        // The window last saw the pointer elsewhere.
        source.MovePointer(target, 5, 5);
        Pass();
        source.GrabPointer();
        source.MovePointer(target, x, y);
        source.Enter(target, types);
        // A root position that is not where the pointer is.
        source.Position(target, 1, 1);
        return source.Await(source.StatusAtom(), "", [this] { Pass(); });
    }

    std::optional<XClientMessageEvent> DropList(const std::string& list)
    {
        source.Drop(target);
        auto finished = source.Await(source.FinishedAtom(), list, [this] { Pass(); });
        source.UngrabPointer();
        return finished;
    }

    static bool Accepted(const std::optional<XClientMessageEvent>& answer)
    {
        return answer.has_value() && (answer->data.l[1] & 1) != 0;
    }

    std::unique_ptr<test_support::DefaultFontEngine> fonts;
    std::unique_ptr<PApplication> application;
    UIWindowSDL* window = nullptr;
    UIDropTarget* files = nullptr;
    UIDropTarget* other = nullptr;
    Window target = 0;
    XdndSource source;
    std::vector<Dropped> dropped;
};

TEST_F(XdndWindowTest, AFileDroppedOverATargetReachesItAtThePointer)
{
    const struct {
        const char* name;
        std::vector<Atom> types;
    } cases[] = {
        {"types in the message", {source.uriList, source.plainText}},
        {"types in the list",
         {source.utf8, source.plainText, XInternAtom(source.Connection(), "STRING", False),
          source.uriList}},
    };
    int x = 60, y = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dropped.clear();
        source.requested.clear();
        const auto status = Hover(c.types, x, y);
        ASSERT_TRUE(status.has_value()) << "no XdndStatus";
        EXPECT_EQ(Window(status->data.l[0]), target);
        EXPECT_TRUE(Accepted(status));
        // The target shows that it takes the drag.
        EXPECT_EQ(files->DropStateNow(), UIDropTarget::kDropAccepted);

        const auto finished = DropList("file:///tmp/dropped%20one.wav\r\nfile:///tmp/two.vaxo\r\n");
        ASSERT_TRUE(finished.has_value()) << "no XdndFinished";
        EXPECT_TRUE((finished->data.l[1] & 1) != 0);
        EXPECT_EQ(source.requested, std::vector<Atom>{source.uriList});
        ASSERT_EQ(dropped.size(), 1u);
        EXPECT_EQ(dropped[0].files,
                  (std::vector<std::string>{"/tmp/dropped one.wav", "/tmp/two.vaxo"}));
        EXPECT_EQ(dropped[0].point, PPoint(float(x), float(y)));
        EXPECT_EQ(files->DropStateNow(), UIDropTarget::kDropNeutral);
        // Delivered once: nothing went to the looper besides.
        EXPECT_FALSE(window->HasMessageInQueue(kDropMessage));
        x += 70;
        y += 30;
    }
}

TEST_F(XdndWindowTest, TheDropPointIsTheWindowsOwnPointerInItsPixels)
{
    // The pointer is read relative to the window, wherever it is now, and
    // turned into the window's pixels.
    SDL_SetWindowPosition(window->SDLWindow(), 300, 250);
    ASSERT_TRUE(test_support::WaitUntil([&] {
        Pass();
        Window child = 0;
        int rootX = 0, rootY = 0;
        return XTranslateCoordinates(source.Connection(), target,
                                     DefaultRootWindow(source.Connection()), 0, 0, &rootX, &rootY,
                                     &child) != 0 &&
               rootX >= 300 && rootY >= 250;
    }));
    const struct {
        float scale;
        int x, y;
        PPoint pixels;
    } cases[] = {
        {1.0f, 150, 100, PPoint(150, 100)},
        {2.0f, 60, 40, PPoint(120, 80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        dropped.clear();
        ASSERT_TRUE(window->LockViewHierarchy());
        window->SetScaleFactor(c.scale);
        window->UnlockViewHierarchy();
        ASSERT_TRUE(Accepted(Hover({source.uriList}, c.x, c.y)));
        ASSERT_TRUE(DropList("file:///tmp/moved.wav\r\n").has_value());
        ASSERT_EQ(dropped.size(), 1u);
        EXPECT_EQ(dropped[0].point, c.pixels);
    }
}

TEST_F(XdndWindowTest, ADragWhereNoElementTakesFilesIsRefused)
{
    const struct {
        const char* name;
        int x, y;
        int otherState;
    } cases[] = {
        {"over a target of another kind", 300, 80, UIDropTarget::kDropRefused},
        {"over the background", 220, 160, UIDropTarget::kDropNeutral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source.requested.clear();
        const auto status = Hover({source.uriList}, c.x, c.y);
        ASSERT_TRUE(status.has_value()) << "no XdndStatus";
        EXPECT_FALSE(Accepted(status));
        EXPECT_EQ(other->DropStateNow(), c.otherState);
        // A source that drops all the same gets nothing taken.
        const auto finished = DropList("file:///tmp/refused.wav\r\n");
        ASSERT_TRUE(finished.has_value());
        EXPECT_EQ(finished->data.l[1] & 1, 0);
        EXPECT_TRUE(source.requested.empty());
        EXPECT_EQ(other->DropStateNow(), UIDropTarget::kDropNeutral);
    }
    EXPECT_TRUE(dropped.empty());
    EXPECT_FALSE(window->HasMessageInQueue(kDropMessage));
}

TEST_F(XdndWindowTest, PlainTextIsNeverTakenAsFiles)
{
    // Even a window that takes loose drops on its looper takes no text.
    window->SetAcceptsLooseFileDrops(true);
    const auto status = Hover({source.plainText, source.utf8}, 60, 50);
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(Accepted(status));
    EXPECT_EQ(files->DropStateNow(), UIDropTarget::kDropNeutral);
    const auto finished = DropList("file:///tmp/not-a-file.wav\r\n");
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->data.l[1] & 1, 0);
    EXPECT_TRUE(source.requested.empty());
    EXPECT_TRUE(dropped.empty());
    EXPECT_FALSE(window->HasMessageInQueue(kDropMessage));
}

TEST_F(XdndWindowTest, LooseDropsGoToTheLooperOnlyWhenTheWindowTakesThem)
{
    window->SetAcceptsLooseFileDrops(true);
    ASSERT_TRUE(Accepted(Hover({source.uriList}, 220, 160)));
    const auto finished = DropList("file:///tmp/loose.wav\r\n");
    ASSERT_TRUE(finished.has_value());
    EXPECT_NE(finished->data.l[1] & 1, 0);
    EXPECT_TRUE(dropped.empty());
    EXPECT_TRUE(window->HasMessageInQueue(kDropMessage));
}

TEST_F(XdndWindowTest, AListThatNamesNoLocalFileOrIsTooLargeTakesNothing)
{
    const struct {
        const char* name;
        std::string list;
    } cases[] = {
        {"another scheme", "http://example.com/x.wav\r\n"},
        {"a bad escape", "file:///tmp/a%00b.wav\r\nfile:///tmp/%\r\n"},
        {"over the limit", "file:///tmp/big.wav\r\n#" + std::string(1 << 20, 'x') + "\r\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Accepted(Hover({source.uriList}, 60, 50)));
        const auto finished = DropList(c.list);
        ASSERT_TRUE(finished.has_value());
        EXPECT_EQ(finished->data.l[1] & 1, 0);
        EXPECT_EQ(files->DropStateNow(), UIDropTarget::kDropNeutral);
    }
    EXPECT_TRUE(dropped.empty());
    EXPECT_FALSE(window->HasMessageInQueue(kDropMessage));
    // Nothing of a list stays behind on the window.
    int count = 0;
    Atom* properties = XListProperties(source.Connection(), target, &count);
    for (int i = 0; i < count; i++) {
        char* name = XGetAtomName(source.Connection(), properties[i]);
        EXPECT_STRNE(name, "VAXO_XDND_DATA");
        XFree(name);
    }
    if (properties != nullptr)
        XFree(properties);
}

TEST_F(XdndWindowTest, ALeaveWithoutDropLeavesNoHoverState)
{
    ASSERT_TRUE(Accepted(Hover({source.uriList}, 60, 50)));
    EXPECT_EQ(files->DropStateNow(), UIDropTarget::kDropAccepted);
    source.Leave(target);
    source.UngrabPointer();
    ASSERT_TRUE(test_support::WaitUntil([&] {
        Pass();
        return files->DropStateNow() == UIDropTarget::kDropNeutral;
    }));
    // The drag is gone: a drop without a new enter takes nothing, and
    // ordinary moves over the target show no drag.
    const auto finished = DropList("file:///tmp/late.wav\r\n");
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->data.l[1] & 1, 0);
    source.MovePointer(target, 300, 80);
    source.MovePointer(target, 70, 60);
    for (int i = 0; i < 5; i++)
        Pass();
    EXPECT_EQ(files->DropStateNow(), UIDropTarget::kDropNeutral);
    EXPECT_TRUE(dropped.empty());
    // A new drag is taken as before.
    ASSERT_TRUE(Accepted(Hover({source.uriList}, 80, 70)));
    ASSERT_TRUE(DropList("file:///tmp/again.wav\r\n").has_value());
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].files, std::vector<std::string>{"/tmp/again.wav"});
}

TEST_F(XdndWindowTest, TheLastWindowLeavesNothingOfOursInSDLsConnection)
{
    auto* display = static_cast<Display*>(ui_sdl_detail::SDLX11Display(window->SDLWindow()));
    ASSERT_NE(display, nullptr);
    // The converter of an event type, read by putting Xlib's own in and
    // the one found back.
    auto converter = [display](int type) {
        const auto found = XESetWireToEvent(display, type, _XWireToEvent);
        (void)XESetWireToEvent(display, type, found);
        return found;
    };
    EXPECT_NE(converter(ClientMessage), &_XWireToEvent);
    EXPECT_NE(converter(SelectionNotify), &_XWireToEvent);
    window->Quit();
    window = nullptr;
    // The plug-in's code may be unloaded now; SDL's connection lives on.
    EXPECT_EQ(converter(ClientMessage), &_XWireToEvent);
    EXPECT_EQ(converter(SelectionNotify), &_XWireToEvent);
}

} // namespace
