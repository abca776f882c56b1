// Translation of SDL events into the toolkit's input calls and messages, and
// the main thread's side of the toolkit user events. Main thread only, but
// for the key timer's thread, which only pushes an event.
//
// Linux has no native child view in the host's view: SDL delivers every
// press, wheel turn, key and drop itself, so the child view's forwarding
// switches and the next responder of the AppKit back end have no
// counterpart here.

#include "ui/sdl/UIWindowSDL.h"
#include "ui/sdl/UIWindowSDLPrivate.h"
#include "ui/sdl/X11DropList.h"
#include "ui/sdl/X11Embed.h"

#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PTime.h"
#include "platform/dialogs/PlatformFileChooser.h"
#include "ui/elements/UIElement.h"
#include "ui/sdl/UICursor.h"
#include "ui/sdl/UIKeyCodes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using ui_sdl_detail::SafeSide;

namespace
{

constexpr std::uint32_t kKeyMessage = 0x5F4B5944u;  // '_KYD'
constexpr std::uint32_t kDropMessage = 0x5F445250u; // '_DRP'

// How long a key press waits for its text before it is posted without.
constexpr std::int64_t kKeyTextWait = 10000;
constexpr int kKeyTimerPriority = 10;
// A press of SDL's within this many pixels of the child view's last press
// is the same press.
constexpr int kDuplicatePressSlop = 2;
// Far from any press: no SDL press matches it.
constexpr int kNoPress = -1000000;

// Window pixels of an event position: hostile positions (an X server may
// send anything) and NaN would make the conversion to int undefined, and no
// window is larger than this.
constexpr double kMaxPixelCoordinate = 1 << 20;
int ToPixel(double value, float scale)
{
    const double pixels = value * double(scale);
    if (!(pixels == pixels))
        return 0;
    return int(std::fmax(-kMaxPixelCoordinate, std::fmin(pixels, kMaxPixelCoordinate)));
}

float FiniteOrZero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

} // namespace

// --- events on the main thread -------------------------------------------------------

void UIWindowSDL::OnSDLEvent(SDL_Event* event)
{
    if (event == nullptr)
        return;
    if (fParentView != nullptr && NeedsScreenOrigin(*event))
        RefreshViewScreenOrigin();
    const std::uint32_t type = event->type;
    if (type == ToolkitEventType()) {
        HandleUserEvent(event->user);
        return;
    }
    switch (type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        HandlePointerEvent(*event);
        return;
    case SDL_MOUSEWHEEL:
        HandleWheelEvent(event->wheel);
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        HandleKeyEvent(event->key);
        return;
    case SDL_TEXTINPUT:
        HandleTextInput(event->text);
        return;
    case SDL_TEXTEDITING: {
        const std::string text(event->edit.text,
                               strnlen(event->edit.text, sizeof(event->edit.text)));
        (void)OfferToInputGrabs([&](UIInputGrab& grab) {
            return grab.GrabComposition(text.c_str(), event->edit.start, event->edit.length);
        });
        return;
    }
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE:
        HandleDropEvent(event->drop);
        return;
    case SDL_WINDOWEVENT:
        HandleWindowEvent(event->window);
        return;
    default:
        break;
    }
    // The native child view's copies of presses and wheel turns.
    if (type == std::uint32_t(UI_SDL_MOUSEBUTTONDOWN) ||
        type == std::uint32_t(UI_SDL_MOUSEBUTTONUP))
        HandlePointerEvent(*event);
    else if (type == std::uint32_t(UI_SDL_MOUSEWHEEL))
        HandleWheelEvent(event->wheel);
    // System, finger and gesture events and the child view's moves are not
    // used.
}

bool UIWindowSDL::NeedsScreenOrigin(const SDL_Event& event)
{
    // Requests that never read the pointer's or the window's place on the
    // screen: they come from timers and other threads, also while nobody
    // uses the editor, and must not cost a round trip to the X server each.
    // The show-help request asks for the origin itself when it needs it.
    if (event.type != ToolkitEventType())
        return true;
    switch (event.user.code) {
    case kWakeUp:
    case kShowHelp:
    case kFlushPendingKey:
    case kSetCursorShape:
    case kSetSDLCursor:
        return false;
    default:
        return true;
    }
}

void UIWindowSDL::RefreshViewScreenOrigin()
{
    // The parent view is the host's X11 window and the SDL window our child
    // at its (0, 0): the origin is that child's place on the screen, asked
    // of the X server, as the host's window may have moved since.
    if (fSDLWindow == nullptr)
        return;
    // Asked once per pass, not before every event of the pass: these are
    // round trips to the X server, and a pass drains its events at once.
    const unsigned long pass = ui_sdl_detail::CurrentMainThreadPass();
    if (pass != 0 && pass == fViewOriginPass)
        return;
    fViewOriginPass = pass;
    const auto child = reinterpret_cast<PX11Window>(
        SDL_GetWindowData(fSDLWindow, ui_sdl_detail::kEmbeddedChildKey));
    int x = 0, y = 0;
    if (child == 0 || p_x11_embed_root_origin(ui_sdl_detail::SDLX11Display(fSDLWindow), child, &x,
                                              &y) != kX11EmbedOk)
        SDL_GetWindowPosition(fSDLWindow, &x, &y);
    std::lock_guard<std::mutex> guard(fStateMutex);
    fViewScreenOrigin = PPoint(float(x), float(y));
}

PPoint UIWindowSDL::ViewScreenOrigin()
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    return fViewScreenOrigin;
}

int UIWindowSDL::CurrentModifiers()
{
    return p_modifiers();
}

// --- pointer ------------------------------------------------------------------------

void UIWindowSDL::NoteEventPointer(int x, int y)
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    fEventPointer = PPoint(float(x), float(y));
    fEventPointerKnown = true;
    fPointerFoundOutside = false;
}

void UIWindowSDL::NoteEventButtons(unsigned int held, unsigned int which)
{
    const unsigned int before = sEventButtons.load(std::memory_order_acquire);
    sEventButtons.store((before & ~which) | (held & which), std::memory_order_release);
}

void UIWindowSDL::EndPressesHeldHere()
{
    // SDL counts a button as held from the press it reads until the release
    // it reads, and drops a press of a button it counts as held. A window
    // that hides or goes under a press made in it (its own close button,
    // a panel's attach button) ends the pointer grab with it: the button
    // then comes up over the desktop or another program, no window of ours
    // hears it, and SDL would drop the user's next press in every window.
    // SDL has no call to forget a press: a release sent to this window and
    // read at once stands for the one that will not come. A release that
    // still comes later changes nothing (the button is up already).
    if (fSDLWindow == nullptr || SDL_GetMouseFocus() != fSDLWindow)
        return;
    int x = 0, y = 0;
    const std::uint32_t held = SDL_GetMouseState(&x, &y);
    if (held == 0)
        return;
    void* display = ui_sdl_detail::SDLX11Display(fSDLWindow);
    const auto window = PX11Window(fNativeWindowID.load(std::memory_order_acquire));
    if (display == nullptr || window == 0)
        return;
    // SDL's buttons 1 to 5: X's 1 to 3, then the side buttons 8 and 9.
    static constexpr unsigned kXButtons[] = {1, 2, 3, 8, 9};
    bool sent = false;
    for (unsigned sdlButton = 1; sdlButton <= 5; sdlButton++)
        if ((held & SDL_BUTTON(sdlButton)) != 0)
            sent |= p_x11_send_button_release(display, window, kXButtons[sdlButton - 1], x, y) ==
                    kX11EmbedOk;
    if (!sent)
        return;
    SDL_PumpEvents();
    // The release SDL now reports names this window, which may be out of the
    // registry already (going): the tracking loops hear of it here.
    NoteEventButtons(0, unsigned(p_buttons_from_sdl_state(held)));
}

void UIWindowSDL::HandlePointerEvent(const SDL_Event& event)
{
    const float scale = ScaleFactor();
    if (event.type == SDL_MOUSEMOTION) {
        NoteEventPointer(event.motion.x, event.motion.y);
        NoteEventButtons(unsigned(p_buttons_from_sdl_state(event.motion.state)), ~0u);
        const int x = ToPixel(event.motion.x, scale);
        const int y = ToPixel(event.motion.y, scale);
        if (CaptureMouseMoved(PPoint(float(x), float(y)))) {
            // The capture follows the latest position only.
            SDL_FlushEvent(SDL_MOUSEMOTION);
            return;
        }
        PlatformHandleMouseMove(x, y, p_buttons_from_sdl_state(event.motion.state));
        return;
    }
    // A synthetic press (PostMouseDownMessage) is in window pixels already.
    const bool synthetic = event.type == SDL_MOUSEBUTTONDOWN &&
                           event.button.which == ui_sdl_detail::kSyntheticPressMouseID;
    const int x = ToPixel(event.button.x, synthetic ? 1.0f : scale);
    const int y = ToPixel(event.button.y, synthetic ? 1.0f : scale);
    if (!synthetic && (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP))
        NoteEventPointer(event.button.x, event.button.y);
    // A press posted by the program holds no button down.
    if (!synthetic) {
        const auto button = unsigned(p_button_from_sdl(event.button.button));
        const bool down = event.type == SDL_MOUSEBUTTONDOWN ||
                          event.type == std::uint32_t(UI_SDL_MOUSEBUTTONDOWN);
        NoteEventButtons(down ? button : 0u, button);
    }
    if (event.type == SDL_MOUSEBUTTONUP || event.type == std::uint32_t(UI_SDL_MOUSEBUTTONUP)) {
        if (!CaptureMouseReleased())
            HandleMouseUp(x, y);
        SDL_CaptureMouse(SDL_FALSE);
        SDL_FlushEvent(SDL_MOUSEMOTION);
        return;
    }

    if (event.type == std::uint32_t(UI_SDL_MOUSEBUTTONDOWN)) {
        fLastUIButtonDownX = x;
        fLastUIButtonDownY = y;
    } else if (event.button.button == SDL_BUTTON_LEFT && !synthetic) {
        const bool duplicate = std::abs(x - fLastUIButtonDownX) <= kDuplicatePressSlop &&
                               std::abs(y - fLastUIButtonDownY) <= kDuplicatePressSlop;
        // The child view's press matches one SDL press only: later clicks on
        // the same spot are presses of their own.
        fLastUIButtonDownX = kNoPress;
        fLastUIButtonDownY = kNoPress;
        if (duplicate)
            return;
    }

    // Keys follow the press into an embedded window.
    AskForInputFocus();
    int buttons = p_button_from_sdl(event.button.button);
    int modifiers = p_modifiers();
    if (buttons == 1) {
        if (sdl_emulate_right_click == 1 && (modifiers & UI_MOD_CONTROL) != 0) {
            buttons = 2;
            modifiers &= ~UI_MOD_CONTROL;
        } else if (sdl_emulate_right_click == 2 && (modifiers & UI_MOD_COMMAND) != 0) {
            buttons = 2;
            modifiers &= ~UI_MOD_COMMAND;
        }
    }
    PlatformHandleMouseDown(x, y, modifiers, event.button.clicks, buttons);
    SDL_CaptureMouse(SDL_TRUE);
}

void UIWindowSDL::HandleWheelEvent(const SDL_MouseWheelEvent& event)
{
    int ix = event.x;
    int iy = event.y;
    float px = FiniteOrZero(event.preciseX);
    float py = FiniteOrZero(event.preciseY);
    // Negating the smallest int is undefined: it is one step short instead.
    auto negate = [](int value) { return value == INT32_MIN ? INT32_MAX : -value; };
    if (event.direction == SDL_MOUSEWHEEL_FLIPPED) {
        iy = negate(iy);
        py = -py;
    } else {
        ix = negate(ix);
        px = -px;
    }
    if (fTrackpadState == -1 && px != 0 && py != 0)
        fTrackpadState = 1;
    if (sdl_invert_scrolling_direction != 0) {
        ix = negate(ix);
        iy = negate(iy);
        px = -px;
        py = -py;
    }

    PPoint point;
    GetMouse(&point, nullptr);
    const int x = ToPixel(point.x, 1);
    const int y = ToPixel(point.y, 1);
    const int modifiers = p_modifiers();
    if (fTrackpadState == 1) {
        const float scale = ScaleFactor();
        HandleTrackpad(x, y, modifiers, px * scale, py * scale);
    } else {
        HandleMouseWheel(x, y, modifiers, float(iy != 0 ? iy : ix));
    }
}

void UIWindowSDL::PlatformHandleMouseMove(int x, int y, int buttons)
{
    HandleMouseMove(x, y, buttons, fDragMessage.get());
}

void UIWindowSDL::PlatformHandleMouseDown(int x, int y, int modifiers, int clicks, int buttons)
{
    fDragMessage.reset();
    HandleMouseDown(x, y, modifiers, clicks, buttons);
}

void UIWindowSDL::PlatformHandleFocusChanged(bool focused)
{
    HandleFocusChanged(focused);
}

void UIWindowSDL::PlatformHandleFrameResized(int, int, bool layout)
{
    const PRect bounds = Bounds();
    const float scale = ScaleFactor();
    HandleFrameResized(int(bounds.Width() / scale), int(bounds.Height() / scale), layout);
}

// --- keys ---------------------------------------------------------------------------

void UIWindowSDL::RefreshHoverForModifiers()
{
    // The base drops a move to the position it already knows, yet hovering
    // must run again, since what it shows may depend on the modifiers (a copy
    // cursor, drop feedback). The base keeps that position to itself, so the
    // pointer is reported one pixel to the left first: the move to the
    // true position then always differs from the last one.
    PPoint point;
    unsigned int buttons = 0;
    GetMouse(&point, &buttons);
    const int x = ToPixel(point.x, 1);
    const int y = ToPixel(point.y, 1);
    PlatformHandleMouseMove(x - 1, y, int(buttons));
    PlatformHandleMouseMove(x, y, int(buttons));
}

void UIWindowSDL::HandleKeyEvent(const SDL_KeyboardEvent& event)
{
    const unsigned keycode = unsigned(event.keysym.sym);
    if (p_is_hover_modifier_key(keycode)) {
        RefreshHoverForModifiers();
        return;
    }
    if (event.type != SDL_KEYDOWN)
        return;
    const int key = convert_to_TAVRIN_SDL(keycode);
    if (key == 0)
        return;
    // A running edit, menu or question has the keyboard first.
    const int character = convert_to_TAVRIN_char_SDL(keycode);
    const int keyModifiers = p_modifiers_from_sdl(event.keysym.mod);
    if (OfferToInputGrabs(
            [&](UIInputGrab& grab) { return grab.GrabKey(key, character, keyModifiers); })) {
        PostPendingKey(nullptr);
        return;
    }

    // A key still waiting for its text is complete now: a second press
    // must not overwrite it unreported.
    PostPendingKey(nullptr);
    fPendingKey = key;
    fPendingChar = character;
    // The modifiers of the key's own moment: the pass drains a whole batch of
    // events, and the keyboard's state of now may belong to a later one.
    fPendingModifiers = keyModifiers;
    fKeyPending = true;
    const std::uint32_t sequence = ++fKeySequence;

    // The timer's thread only pushes an event that names the window by id:
    // the window may be gone when it wakes, and the routing then drops it.
    const std::uint32_t windowID = SDLWindowID();
    const std::uint32_t eventType = ToolkitEventType();
    auto flush = [windowID, eventType, sequence]() {
        SDL_Event request{};
        request.type = eventType;
        request.user.timestamp = SDL_GetTicks();
        request.user.windowID = windowID;
        request.user.code = kFlushPendingKey;
        request.user.data1 = reinterpret_cast<void*>(std::uintptr_t(sequence));
        (void)SDL_PushEvent(&request);
    };
    Async timer(
        [flush]() {
            (void)p_snooze(kKeyTextWait);
            flush();
        },
        kKeyTimerPriority);
    if (timer.Status() != 0)
        flush(); // no thread: the key goes out at the next pass
}

void UIWindowSDL::HandleTextInput(const SDL_TextInputEvent& event)
{
    const std::string typed(event.text, strnlen(event.text, sizeof(event.text)));
    if (OfferToInputGrabs([&](UIInputGrab& grab) { return grab.GrabText(typed.c_str()); }))
        return;
    // Text without a pending key (a composed character) has no key to go
    // with and is dropped.
    if (!fKeyPending)
        return;
    PostPendingKey(typed.c_str());
}

void UIWindowSDL::PostPendingKey(const char* text)
{
    if (!fKeyPending)
        return;
    fKeyPending = false;
    PMessage message(kKeyMessage);
    message.AddInt32("key", fPendingKey);
    message.AddInt32("char", fPendingChar);
    message.AddString("mappedchar", text != nullptr ? text : "");
    message.AddInt32("modifiers", fPendingModifiers);
    (void)PostMessage(&message);
}

// --- drops --------------------------------------------------------------------------

namespace
{

// A refused entry of a dropped list as it can go into a log line: bytes
// that are not printable ASCII as \xNN, and at most 200 of them.
std::string LoggableEntry(const std::string& entry)
{
    std::string text;
    for (std::size_t i = 0; i < entry.size() && i < 200; i++) {
        const unsigned char c = static_cast<unsigned char>(entry[i]);
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return entry.size() > 200 ? text + "..." : text;
}

} // namespace

void UIWindowSDL::LocalFilesOfURIList(const std::string& list, std::vector<PString>* files)
{
    std::vector<std::string> paths;
    std::vector<std::string> refused;
    PlatformPathsFromURIList(list, &paths, &refused);
    for (const std::string& entry : refused)
        std::fprintf(stderr, "Vaxo: a dropped item is not a local file and was left out: %s\n",
                     LoggableEntry(entry).c_str());
    for (const std::string& path : paths)
        files->emplace_back(path.c_str());
}

void UIWindowSDL::TakeDroppedURIList(std::vector<PString>* items)
{
    std::string list;
    bool tooLarge = false;
    if (!p_x11_drop_take_list(fSDLWindow, &list, &tooLarge))
        return;
    items->clear();
    if (tooLarge) {
        std::fprintf(stderr, "Vaxo: a drop's list of files is over %zu bytes; nothing was taken\n",
                     kX11DropListMaxBytes);
        return;
    }
    LocalFilesOfURIList(list, items);
}

bool UIWindowSDL::TakesDropAt(PPoint point, bool loose)
{
    if (!LockViewHierarchy())
        return false;
    bool insideLayer = false;
    const UIElement* target = FindDropTarget(point, kDropMessage, insideLayer);
    UnlockViewHierarchy();
    return target != nullptr || (loose && !insideLayer);
}

bool UIWindowSDL::DeliverDrop(PMessage* message, PPoint point, bool loose)
{
    message->AddPoint("drop_point", point);
    // The target is searched and called under the view lock, so that it
    // cannot leave its tree in between.
    if (!LockViewHierarchy())
        return false;
    bool insideLayer = false;
    UIElement* target = FindDropTarget(point, message->what, insideLayer);
    if (target != nullptr)
        target->MessageDropped(point, message);
    UnlockViewHierarchy();
    if (target != nullptr)
        return true;
    if (insideLayer || !loose)
        return false;
    return PostMessage(message) == 0;
}

namespace
{

// A pointer position beyond every window and its hover margin: hovering
// there leaves whatever element was hovered.
constexpr int kFarOutside = -(1 << 20);

} // namespace

bool UIWindowSDL::HoverDraggedFiles(int x, int y)
{
    const float scale = ScaleFactor();
    const PPoint point(float(ToPixel(x, scale)), float(ToPixel(y, scale)));
    if (fDragMessage == nullptr) {
        // The drag comes in: whatever the pointer hovered before leaves as
        // the pointer would, and the element under the drag then enters
        // with the drag's message (also when the pointer rests where its
        // last move left it, which the base would take as no move).
        PlatformHandleMouseMove(kFarOutside, kFarOutside, 0);
        fDragMessage = std::make_unique<PMessage>(kDropMessage);
    }
    PlatformHandleMouseMove(int(point.x), int(point.y), 1);
    return TakesDropAt(point, fAcceptsLooseFileDrops.load(std::memory_order_acquire));
}

void UIWindowSDL::EndDraggedFilesHover()
{
    if (fDragMessage == nullptr)
        return;
    // The hovered element leaves with the drag's message, so that it takes
    // its drop feedback away.
    PlatformHandleMouseMove(kFarOutside, kFarOutside, 0);
    fDragMessage.reset();
}

bool UIWindowSDL::DropDraggedFiles(int x, int y, const std::string& uriList)
{
    const float scale = ScaleFactor();
    const PPoint point(float(ToPixel(x, scale)), float(ToPixel(y, scale)));
    std::vector<PString> files;
    LocalFilesOfURIList(uriList, &files);
    bool taken = false;
    if (!files.empty()) {
        PMessage message(kDropMessage);
        for (const PString& file : files)
            message.AddString("file", file);
        taken =
            DeliverDrop(&message, point, fAcceptsLooseFileDrops.load(std::memory_order_acquire));
    }
    EndDraggedFilesHover();
    // The pointer rests over the window: what lies under it is hovered
    // again, now without a drag.
    PlatformHandleMouseMove(int(point.x), int(point.y), 0);
    return taken;
}

void UIWindowSDL::HandleDropEvent(const SDL_DropEvent& event)
{
    switch (event.type) {
    case SDL_DROPBEGIN:
        fDropItems.clear();
        break;
    case SDL_DROPFILE:
        if (event.file != nullptr)
            fDropItems.emplace_back(event.file);
        break;
    case SDL_DROPTEXT:
        // Dropped text is no file name, whatever it says.
        break;
    case SDL_DROPCOMPLETE: {
        // The list goes with the message: a drop whose begin never came
        // (or was cut short) must not hand its items to the next one.
        std::vector<PString> items;
        items.swap(fDropItems);
        TakeDroppedURIList(&items);
        if (items.empty())
            break;
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        const float scale = ScaleFactor();
        PMessage message(kDropMessage);
        for (const PString& item : items)
            message.AddString("file", item);
        // SDL took the drop already: without a target it goes to the looper.
        (void)DeliverDrop(&message, PPoint(float(ToPixel(x, scale)), float(ToPixel(y, scale))),
                          true);
        break;
    }
    default:
        break;
    }
}

void UIWindowSDL::HandleUserEvent(const SDL_UserEvent& event)
{
    switch (event.code) {
    case kRunQueuedFunctions:
        RunQueuedFunctions();
        break;
    case kDeleteWindow:
        DeleteWindow_InMainThread(static_cast<PSemaphore*>(event.data2));
        break;
    case kHideWindow:
        if (fSDLWindow != nullptr) {
            EndPressesHeldHere();
            SDL_HideWindow(fSDLWindow);
        }
        fHidden.store(true, std::memory_order_release);
        break;
    case kShowWindow:
        if (fSDLWindow != nullptr) {
            SDL_ShowWindow(fSDLWindow);
            // Without a window manager no FocusIn ever comes, and SDL sends
            // keys only to a window it saw get the focus: SDL gives a
            // window it shows the input focus there itself, but takes an
            // embedded window (mapped by us) as shown already. It asks here.
            if (fParentView != nullptr &&
                !p_x11_embed_has_window_manager(ui_sdl_detail::SDLX11Display(fSDLWindow)))
                AskForInputFocus();
        }
        fHidden.store(false, std::memory_order_release);
        // Drawn whole in this pass already; SDL's shown event reaches the
        // loop only in the next one.
        fTextureNeedsFullUpload = true;
        Invalidate();
        break;
    case kMoveWindow:
        if (fSDLWindow != nullptr && fParentView == nullptr) {
            PPoint target;
            {
                std::lock_guard<std::mutex> guard(fStateMutex);
                target = fMoveTarget;
            }
            SDL_SetWindowPosition(fSDLWindow, int(target.x), int(target.y));
        }
        break;
    case kResizeWindow:
        ApplySize();
        break;
    case kRaiseWindow:
        if (fSDLWindow != nullptr)
            SDL_RaiseWindow(fSDLWindow);
        break;
    case kSizeLimits:
        ApplySizeLimits(std::intptr_t(event.data1), std::intptr_t(event.data2));
        break;
    case kSetCursorShape:
        UICursor::Apply(CursorShape(std::intptr_t(event.data1)));
        break;
    case kSetSDLCursor:
        SDL_SetCursor(static_cast<SDL_Cursor*>(event.data1));
        break;
    case kKeyboardFocus:
        ForceKeyboardFocus(event.data1 != nullptr, false);
        break;
    case kFlushPendingKey:
        // Only the timer of the key still pending: an earlier key's timer
        // comes late for a key that went out with its text.
        if (fKeyPending && fKeySequence == std::uint32_t(std::uintptr_t(event.data1)))
            PostPendingKey(nullptr);
        break;
    case kShowHelp:
        HandleShowHelpEvent();
        break;
    default:
        // Window creation is taken by the routing; wake-ups name no window;
        // the other codes ask for nothing.
        break;
    }
}

void UIWindowSDL::HandleShowHelpEvent()
{
    // The request comes every help delay while the pointer rests, also when
    // it rests outside the window, where no element of ours can be under
    // it: nothing is looked up then. Over the window the pointer is known
    // from its events; before any, it is read from the X server (relative
    // to where the window is now), once.
    bool inside = false;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        if (fEventPointerKnown && !fPointerInside)
            return;
        inside = fEventPointerKnown;
    }
    if (!inside) {
        if (fParentView != nullptr)
            RefreshViewScreenOrigin();
        PPoint point;
        unsigned int buttons = 0;
        GetMouse(&point, &buttons);
        const PRect bounds = Bounds();
        if (!(point.x >= 0 && point.y >= 0 && point.x < bounds.right && point.y < bounds.bottom)) {
            std::lock_guard<std::mutex> guard(fStateMutex);
            if (!fEventPointerKnown)
                fPointerFoundOutside = true;
            return;
        }
    }
    {
        // Noted before the look-up: what it opens (a bubble) is drawn over
        // the pointer and makes the next request look again.
        std::lock_guard<std::mutex> guard(fStateMutex);
        fHelpLookKnown = fEventPointerKnown && fPointerInside;
        fHelpLookPointer = fEventPointer;
        const float scale = ScaleFactor();
        const auto x = std::uint32_t(std::int32_t(ToPixel(fEventPointer.x, scale)));
        const auto y = std::uint32_t(std::int32_t(ToPixel(fEventPointer.y, scale)));
        fHelpLookPixel.store(std::uint64_t(x) << 32 | y, std::memory_order_release);
        fHelpLookStale.store(!fHelpLookKnown, std::memory_order_release);
    }
    HandleShowHelpRequest();
}

void UIWindowSDL::HandleWindowEvent(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
        // What the screen held may be gone: the next upload sends all.
        fTextureNeedsFullUpload = true;
        Invalidate();
        break;
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // A smooth resize reports the sizes itself while it runs.
        if (fSDLWindow == nullptr ||
            (event.event == SDL_WINDOWEVENT_RESIZED && IsSmoothResizeActive()))
            break;
        int width = 0, height = 0;
        SDL_GetWindowSize(fSDLWindow, &width, &height);
        {
            std::lock_guard<std::mutex> guard(fStateMutex);
            fWidthPoints = SafeSide(float(width));
            fHeightPoints = SafeSide(float(height));
        }
        // SDL's size, not Bounds(): a size beyond what the window may hold
        // must reach the base as it is, to be refused there, rather than
        // capped to a buffer that the output would not fit.
        HandleFrameResized(width, height, !IsToolkitResize());
        ClearToolkitResize();
        fTextureNeedsFullUpload = true;
        Invalidate();
        break;
    }
    case SDL_WINDOWEVENT_ENTER:
    case SDL_WINDOWEVENT_LEAVE: {
        {
            std::lock_guard<std::mutex> guard(fStateMutex);
            fPointerInside = event.event == SDL_WINDOWEVENT_ENTER;
            fPointerFoundOutside = false;
        }
        PPoint point;
        unsigned int buttons = 0;
        GetMouse(&point, &buttons);
        PlatformHandleMouseMove(ToPixel(point.x, 1), ToPixel(point.y, 1), int(buttons));
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        fHasFocus.store(true, std::memory_order_release);
        PlatformHandleFocusChanged(true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        fHasFocus.store(false, std::memory_order_release);
        // The user went elsewhere (a click into the host, another
        // application): a running edit is accepted, as a press would.
        if (TextEditingState() == 1)
            EndEditing(true);
        PlatformHandleFocusChanged(false);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        (void)PostMessage(int(kQuitRequest));
        break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        HandleDisplayChanged(event.data1);
        break;
    default:
        break;
    }
}

void UIWindowSDL::HandleDisplayChanged(int display)
{
    if (sdl_force_using_nonretina_screen || fSDLWindow == nullptr)
        return;
    std::printf("Window %d display changed to %d\n", int(SDLWindowID()), display);
    float ddpi = 0, hdpi = 0, vdpi = 0;
    const int index = SDL_GetWindowDisplayIndex(fSDLWindow);
    (void)SDL_GetDisplayDPI(index, &ddpi, &hdpi, &vdpi);
    std::printf("Resolutions for display %d: d=%.3f  h=%.3f  v=%.3f DPI\n", index, double(ddpi),
                double(hdpi), double(vdpi));
    int rendererWidth = 0, rendererHeight = 0, width = 0, height = 0;
    (void)OutputSizeInPixels(&rendererWidth, &rendererHeight);
    SDL_GetWindowSize(fSDLWindow, &width, &height);
    std::printf("Renderer size=%dx%d   (window size=%dx%d)\n", rendererWidth, rendererHeight, width,
                height);
    // Without an output or a window size there is no factor to read, and a
    // factor below 1 would divide by zero wherever points become pixels.
    if (width <= 0 || rendererWidth < width)
        return;
    const float factor = float(rendererWidth / width);
    const float old = ScaleFactor();
    if (factor == old)
        return;
    std::printf("Retina change: old=%d  new=%d\n", int(old), int(factor));
    if (LockViewHierarchy()) {
        SetScaleFactor(factor);
        UnlockViewHierarchy();
    }
}

void UIWindowSDL::RunQueuedFunctions()
{
    // Taken out of the queue before they run: a function that queues
    // another one for this window must not wait for the queue's lock.
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> guard(fTaskMutex);
        tasks.swap(fMainThreadTasks);
    }
    for (auto& task : tasks)
        task();
}
