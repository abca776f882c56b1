#include "ui/sdl/UIWindowSDL.h"
#include "ui/sdl/UIWindowSDLPrivate.h"

#include "ui/elements/UIElement.h"
#include "ui/sdl/UICursor.h"
#include "ui/sdl/UIKeyCodes.h"
#include "ui/sdl/UIScreen.h"
#include "ui/widgets/UIMenuPresenter.h"
#include "ui/window/UIAlertLayer.h"

#include <SDL_syswm.h>
// X11's QueryBestSize class, which Xlib.h brings along, hides the toolkit's
// cursor shape type.
#undef CursorShape

#include <algorithm>
#include <cmath>
#include <utility>

using ui_sdl_detail::PackLimits;
using ui_sdl_detail::SafeSide;
using ui_sdl_detail::UnpackLimits;

// --- window operations ------------------------------------------------------------
// SDL windows change on the main thread only: each operation works at once
// there and otherwise hands the change over, as a toolkit request or as a
// function queued for the window (dropped with the window, unlike tasks on
// the application's queue, which outlive it). The size in points and the
// position are kept under fStateMutex for queries from any thread.

namespace
{

std::atomic<UIWindowSDL::GlobalMouseFunction> sGlobalMouseSource{nullptr};

std::uint32_t GlobalMouseState(int* x, int* y)
{
    UIWindowSDL::GlobalMouseFunction source = sGlobalMouseSource.load(std::memory_order_acquire);
    return (source != nullptr ? source : &SDL_GetGlobalMouseState)(x, y);
}

// A smooth resize restarts when the pointer jumps farther than this (points).
constexpr float kSmoothResizeJump = 64.0f;
// A maximum of 0 (none) while resizing smoothly.
constexpr int kSmoothResizeNoMaximum = 64000;

int LimitToInt(float value)
{
    if (!(value >= 0.0f))
        return 0;
    return int(std::min(value, 65535.0f));
}

// Between the two limits, whichever way round they are.
float Bound(float value, int minimum, int maximum)
{
    const float low = float(std::max(1, std::min(minimum, maximum)));
    const float high = float(std::max(1, std::max(minimum, maximum)));
    return std::clamp(value, low, high);
}

} // namespace

UIWindowSDL::GlobalMouseFunction UIWindowSDL::SetGlobalMouseSource(GlobalMouseFunction source)
{
    return sGlobalMouseSource.exchange(source, std::memory_order_acq_rel);
}

PRect UIWindowSDL::Bounds()
{
    // Computed in double: 600.5 points at a scale of 2 must give 1201, not
    // a float's rounding of it.
    const double scale =
        fParentView != nullptr ? double(ScaleFactor()) : double(std::max(1, int(ScaleFactor())));
    std::lock_guard<std::mutex> guard(fStateMutex);
    return PRect(0, 0, float(std::floor(double(fWidthPoints) * scale + 0.4)),
                 float(std::floor(double(fHeightPoints) * scale + 0.4)));
}

PRect UIWindowSDL::Frame()
{
    const PRect bounds = Bounds();
    const float scale = ScaleFactor();
    const PPoint origin = ScreenOrigin();
    return PRect(origin.x, origin.y, origin.x + bounds.right / scale,
                 origin.y + bounds.bottom / scale);
}

void UIWindowSDL::MoveTo(PPoint point)
{
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        fMoveTarget = point;
        // Inside a parent view the request does nothing: the view places it.
        if (fParentView == nullptr)
            fPosition = point;
    }
    (void)PostUserEvent(kMoveWindow, this, nullptr);
}

void UIWindowSDL::ResizeTo(float width, float height, bool)
{
    const float w = SafeSide(width);
    const float h = SafeSide(height);
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        if (fWidthPoints == w && fHeightPoints == h)
            return;
        fWidthPoints = w;
        fHeightPoints = h;
        fResizeTarget = PPoint(w, h);
    }
    if (IsMainThread())
        ApplySize();
    else
        (void)PostUserEvent(kResizeWindow, this, nullptr);
}

void UIWindowSDL::ApplySize()
{
    if (fSDLWindow == nullptr)
        return;
    PPoint target;
    float limits[4];
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        target = fResizeTarget;
        std::copy(fSizeLimits, fSizeLimits + 4, limits);
    }
    // The limits stored by SetSizeLimits, which the base derives from the
    // root (with its forced minimum); the root's own while none were set.
    if (limits[0] < 0 && limits[1] < 0 && limits[2] < 0 && limits[3] < 0) {
        if (UIElement* root = RootElement(); root != nullptr && LockViewHierarchy()) {
            root->GetSizeLimits(&limits[0], &limits[1], &limits[2], &limits[3], nullptr, nullptr);
            UnlockViewHierarchy();
            const float scale = ScaleFactor();
            for (float& limit : limits)
                limit /= scale;
        }
    }
    if (fParentView == nullptr)
        ApplySDLLimits(LimitToInt(limits[0]), LimitToInt(limits[1]), LimitToInt(limits[2]),
                       LimitToInt(limits[3]));
    SDL_SetWindowSize(fSDLWindow, int(target.x), int(target.y));
    // SDL keeps the size within the limits; what it made of the request is
    // the window's size (no size event comes when the clamped size is the
    // old one).
    int width = 0, height = 0;
    SDL_GetWindowSize(fSDLWindow, &width, &height);
    std::lock_guard<std::mutex> guard(fStateMutex);
    fWidthPoints = SafeSide(float(width));
    fHeightPoints = SafeSide(float(height));
}

void UIWindowSDL::ApplySDLLimits(int minWidth, int maxWidth, int minHeight, int maxHeight)
{
    if (fSDLWindow == nullptr)
        return;
    // No limit: SDL's smallest minimum (1) and the largest side a window is
    // made with. SDL cannot return to "none" once a maximum was set.
    const int largest = int(ui_sdl_detail::kMaxWindowPoints);
    auto minimum = [largest](int value) { return value > 0 ? std::min(value, largest) : 1; };
    auto maximum = [largest](int value, int floor) {
        return std::max(value > 0 ? std::min(value, largest) : largest, floor);
    };
    const int minW = minimum(minWidth);
    const int minH = minimum(minHeight);
    const int maxW = maximum(maxWidth, minW);
    const int maxH = maximum(maxHeight, minH);
    // SDL refuses a minimum above the current maximum and a maximum below
    // the current minimum: the minimum steps aside first.
    SDL_SetWindowMinimumSize(fSDLWindow, 1, 1);
    SDL_SetWindowMaximumSize(fSDLWindow, maxW, maxH);
    SDL_SetWindowMinimumSize(fSDLWindow, minW, minH);
}

void UIWindowSDL::ApplySizeLimits(std::intptr_t packedMinimum, std::intptr_t packedMaximum)
{
    if (fSDLWindow == nullptr)
        return;
    if (fParentView != nullptr) {
        // The host sizes the view; the window only must not stop it.
        SDL_SetWindowMinimumSize(fSDLWindow, 10, 10);
        return;
    }
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    UnpackLimits(packedMinimum, &minWidth, &minHeight);
    UnpackLimits(packedMaximum, &maxWidth, &maxHeight);
    ApplySDLLimits(minWidth, maxWidth, minHeight, maxHeight);
}

void UIWindowSDL::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight)
{
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        if (fSizeLimits[0] == minWidth && fSizeLimits[1] == maxWidth &&
            fSizeLimits[2] == minHeight && fSizeLimits[3] == maxHeight)
            return;
        fSizeLimits[0] = minWidth;
        fSizeLimits[1] = maxWidth;
        fSizeLimits[2] = minHeight;
        fSizeLimits[3] = maxHeight;
    }
    (void)PostUserEvent(kSizeLimits, reinterpret_cast<void*>(PackLimits(minWidth, minHeight)),
                        reinterpret_cast<void*>(PackLimits(maxWidth, maxHeight)));
}

void UIWindowSDL::GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight,
                                float* maxHeight)
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    if (minWidth != nullptr)
        *minWidth = fSizeLimits[0];
    if (maxWidth != nullptr)
        *maxWidth = fSizeLimits[1];
    if (minHeight != nullptr)
        *minHeight = fSizeLimits[2];
    if (maxHeight != nullptr)
        *maxHeight = fSizeLimits[3];
}

PRect UIWindowSDL::ScreenFramePixels()
{
    return UIScreen::FramePixels(this);
}

const char* UIWindowSDL::Title()
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    return fTitle.String();
}

void UIWindowSDL::SetTitle(const char* title)
{
    // A copy travels to the main thread: the caller's text may be gone by
    // the time it runs.
    PString text(title != nullptr ? title : "");
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        fTitle = text;
    }
    if (IsMainThread()) {
        if (fSDLWindow != nullptr)
            SDL_SetWindowTitle(fSDLWindow, text.String());
        return;
    }
    ExecuteFromMainThread([this, text]() {
        if (fSDLWindow != nullptr)
            SDL_SetWindowTitle(fSDLWindow, text.String());
    });
}

void UIWindowSDL::Activate()
{
    if (IsMainThread()) {
        if (fSDLWindow != nullptr)
            SDL_RaiseWindow(fSDLWindow);
        return;
    }
    (void)PostUserEvent(kRaiseWindow, this, nullptr);
}

void UIWindowSDL::SetAlwaysOnTop(bool onTop)
{
    auto apply = [this, onTop]() {
        if (fSDLWindow != nullptr)
            SDL_SetWindowAlwaysOnTop(fSDLWindow, onTop ? SDL_TRUE : SDL_FALSE);
    };
    if (IsMainThread())
        apply();
    else
        ExecuteFromMainThread(apply);
}

void UIWindowSDL::OpenWindow()
{
    fHidden.store(false, std::memory_order_release);
    (void)PostUserEvent(kShowWindow, this, nullptr);
}

void UIWindowSDL::Hide()
{
    // Hiding cancels a running edit.
    EndEditing(false);
    fHidden.store(true, std::memory_order_release);
    (void)PostUserEvent(kHideWindow, this, nullptr);
}

bool UIWindowSDL::IsHidden()
{
    return fHidden.load(std::memory_order_acquire);
}

bool UIWindowSDL::IsMinimized()
{
    // The minimised state is read on the main thread only until the window
    // events keep it.
    if (!IsMainThread() || fSDLWindow == nullptr)
        return false;
    return (SDL_GetWindowFlags(fSDLWindow) & SDL_WINDOW_MINIMIZED) != 0;
}

void UIWindowSDL::RestoreFromMinimized()
{
    auto restore = [this]() {
        if (fSDLWindow != nullptr)
            SDL_RestoreWindow(fSDLWindow);
    };
    if (IsMainThread())
        restore();
    else
        ExecuteFromMainThread(restore);
}

bool UIWindowSDL::IsActive()
{
    return fParentView != nullptr || fHasFocus.load(std::memory_order_acquire);
}

bool UIWindowSDL::IsKeyboardFocus()
{
    return fHasFocus.load(std::memory_order_acquire) ||
           fForcedKeyboardFocus.load(std::memory_order_acquire);
}

void UIWindowSDL::ForceKeyboardFocus(bool force, bool byEvent)
{
    if (fForcedKeyboardFocus.load(std::memory_order_acquire) == force)
        return;
    if (byEvent) {
        (void)PostUserEvent(kKeyboardFocus, reinterpret_cast<void*>(std::intptr_t(force ? 1 : 0)),
                            nullptr);
        return;
    }
    // Two callers racing to the same value tell the base once.
    if (fForcedKeyboardFocus.exchange(force, std::memory_order_acq_rel) != force)
        HandleFocusChanged(force);
}

void UIWindowSDL::GetMouse(PPoint* point, unsigned int* buttons)
{
    const float scale = ScaleFactor();
    // Off the main thread (a press tracked by the input thread), SDL's global
    // state is not asked: the X connection belongs to the main thread, and
    // SDL keeps that state from events the main thread reads, so another
    // thread can see a release late or never. What the windows' own events
    // said stands for it there.
    if (sGlobalMouseSource.load(std::memory_order_acquire) == nullptr &&
        !ui_sdl_detail::OnSDLThread(this)) {
        const unsigned int held = sEventButtons.load(std::memory_order_acquire);
        if (buttons != nullptr)
            *buttons = held;
        if (point == nullptr)
            return;
        std::lock_guard<std::mutex> guard(fStateMutex);
        if (fEventPointerKnown && (held != 0 || fPointerInside || !fReadPointerKnown)) {
            *point = PPoint(fEventPointer.x * scale, fEventPointer.y * scale);
            return;
        }
        *point = PPoint(fReadPointer.x * scale, fReadPointer.y * scale);
        return;
    }
    int x = 0, y = 0;
    const std::uint32_t state = GlobalMouseState(&x, &y);
    if (buttons != nullptr)
        *buttons = unsigned(p_buttons_from_sdl_state(state));
    if (point == nullptr)
        return;
    // A scripted source stands for the whole pointer.
    if (sGlobalMouseSource.load(std::memory_order_acquire) == nullptr) {
        const bool held = (state & (SDL_BUTTON_LMASK | SDL_BUTTON_RMASK | SDL_BUTTON_MMASK)) != 0;
        const PPoint origin = ScreenOrigin();
        std::lock_guard<std::mutex> guard(fStateMutex);
        fReadPointer = PPoint(float(x) - origin.x, float(y) - origin.y);
        fReadPointerKnown = true;
        if (fEventPointerKnown && (held || fPointerInside)) {
            *point = PPoint(fEventPointer.x * scale, fEventPointer.y * scale);
            return;
        }
        *point = PPoint((float(x) - origin.x) * scale, (float(y) - origin.y) * scale);
        return;
    }
    const PPoint origin = ScreenOrigin();
    *point = PPoint((float(x) - origin.x) * scale, (float(y) - origin.y) * scale);
}

PPoint UIWindowSDL::ScreenOrigin()
{
    // The main thread reads SDL's position, which follows the user's moves
    // of the window too; other threads the one it last saw.
    const bool fresh = IsMainThread() && fParentView == nullptr && fSDLWindow != nullptr;
    int x = 0, y = 0;
    if (fresh)
        SDL_GetWindowPosition(fSDLWindow, &x, &y);
    std::lock_guard<std::mutex> guard(fStateMutex);
    if (fParentView != nullptr)
        return fViewScreenOrigin;
    if (fresh)
        fPosition = PPoint(float(x), float(y));
    return fPosition;
}

PPoint UIWindowSDL::ConvertToScreen(PPoint point)
{
    const PPoint origin = ScreenOrigin();
    return PPoint(point.x + origin.x, point.y + origin.y);
}

PPoint UIWindowSDL::ConvertFromScreen(PPoint point)
{
    const PPoint origin = ScreenOrigin();
    return PPoint(point.x - origin.x, point.y - origin.y);
}

void* UIWindowSDL::GetPlatformHandle()
{
    if (!IsMainThread() || fSDLWindow == nullptr)
        return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(fSDLWindow, &info) != SDL_TRUE)
        return nullptr;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11)
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(info.info.x11.window));
#endif
    return nullptr;
}

void UIWindowSDL::ExecuteFromMainThread(std::function<void()> function)
{
    if (!function)
        return;
    {
        std::lock_guard<std::mutex> guard(fTaskMutex);
        fMainThreadTasks.push_back(std::move(function));
    }
    (void)PostUserEvent(kRunQueuedFunctions, this, nullptr);
}

void UIWindowSDL::SetTransparency(float opacity)
{
    // Queued also on the main thread: it takes effect at the next pass.
    const float clamped = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 1.0f;
    ExecuteFromMainThread([this, clamped]() {
        if (fSDLWindow != nullptr)
            SDL_SetWindowOpacity(fSDLWindow, clamped);
    });
}

void UIWindowSDL::OnWindowSizeChanged(std::function<void(int, int)> callback)
{
    std::lock_guard<std::mutex> guard(fCaptureMutex);
    fSizeChangedCallback = std::move(callback);
}

void UIWindowSDL::DoOnWindowSizeChanged(int width, int height)
{
    std::function<void(int, int)> callback;
    {
        std::lock_guard<std::mutex> guard(fCaptureMutex);
        callback = fSizeChangedCallback;
    }
    if (callback)
        callback(width, height);
}

// --- pointer capture -----------------------------------------------------------------

void UIWindowSDL::RegisterMouseMoveCallback(bool takesRelease,
                                            std::function<void(UIWindowSDL*, PPoint)> onMove,
                                            std::function<void(UIWindowSDL*)> onRelease)
{
    std::lock_guard<std::mutex> guard(fCaptureMutex);
    if (fCaptureActive.load(std::memory_order_acquire))
        return;
    fCaptureMoveCallback = std::move(onMove);
    fCaptureReleaseCallback = std::move(onRelease);
    fCaptureTakesRelease = takesRelease;
    fCaptureActive.store(true, std::memory_order_release);
}

void UIWindowSDL::UnregisterMouseMoveCallback()
{
    (void)EndCapture(false);
}

bool UIWindowSDL::CaptureMouseMoved(PPoint point)
{
    std::function<void(UIWindowSDL*, PPoint)> onMove;
    {
        std::lock_guard<std::mutex> guard(fCaptureMutex);
        if (!fCaptureActive.load(std::memory_order_acquire))
            return false;
        onMove = fCaptureMoveCallback;
    }
    if (onMove)
        onMove(this, point);
    return true;
}

bool UIWindowSDL::CaptureMouseReleased()
{
    return EndCapture(true);
}

bool UIWindowSDL::EndCapture(bool onlyTakingRelease)
{
    std::function<void(UIWindowSDL*)> onRelease;
    {
        std::lock_guard<std::mutex> guard(fCaptureMutex);
        if (!fCaptureActive.load(std::memory_order_acquire) ||
            (onlyTakingRelease && !fCaptureTakesRelease))
            return false;
        onRelease = std::move(fCaptureReleaseCallback);
        fCaptureReleaseCallback = nullptr;
        fCaptureMoveCallback = nullptr;
        fCaptureActive.store(false, std::memory_order_release);
    }
    // Outside the lock: the callback may start the next capture.
    if (onRelease)
        onRelease(this);
    return true;
}

// --- smooth resizing -----------------------------------------------------------------

void UIWindowSDL::PlatformSmoothResize()
{
    // A capture in progress (a resize already running among them) keeps
    // its state.
    {
        std::lock_guard<std::mutex> guard(fCaptureMutex);
        if (fCaptureActive.load(std::memory_order_acquire))
            return;
        fResizeStartSize = PPoint(-1, -1);
    }
    RegisterMouseMoveCallback(
        true, [](UIWindowSDL* window, PPoint) { window->SmoothResizeMoved(); },
        [](UIWindowSDL* window) { window->SmoothResizeReleased(); });
}

void UIWindowSDL::SmoothResizeMoved()
{
    // The position handed to the capture may lag behind; the pointer is
    // read afresh, on the screen, in points.
    int x = 0, y = 0;
    (void)GlobalMouseState(&x, &y);
    const PPoint mouse{float(x), float(y)};

    // Read before fCaptureMutex is taken: the root under the view lock
    // (inside a parent view) or SDL's limits (free window).
    PPoint currentSize;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        currentSize = PPoint(fWidthPoints, fHeightPoints);
    }
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(fCaptureMutex);
        first = fResizeStartSize.x < 0;
    }
    int limits[4] = {0, 0, 0, 0};
    if (first) {
        if (fParentView != nullptr) {
            float rootLimits[4] = {0, 0, 0, 0};
            if (UIElement* root = RootElement(); root != nullptr && LockViewHierarchy()) {
                root->GetSizeLimits(&rootLimits[0], &rootLimits[1], &rootLimits[2], &rootLimits[3],
                                    nullptr, nullptr);
                UnlockViewHierarchy();
            }
            const float scale = ScaleFactor();
            for (int i = 0; i < 4; i++)
                limits[i] = LimitToInt(rootLimits[i] / scale);
        } else if (fSDLWindow != nullptr) {
            int w = 0, h = 0;
            SDL_GetWindowSize(fSDLWindow, &w, &h);
            currentSize = PPoint(float(w), float(h));
            SDL_GetWindowMinimumSize(fSDLWindow, &limits[0], &limits[2]);
            SDL_GetWindowMaximumSize(fSDLWindow, &limits[1], &limits[3]);
        }
        if (limits[1] == 0)
            limits[1] = kSmoothResizeNoMaximum;
        if (limits[3] == 0)
            limits[3] = kSmoothResizeNoMaximum;
    }

    bool report = false;
    int width = 0, height = 0;
    {
        std::lock_guard<std::mutex> guard(fCaptureMutex);
        if (fResizeStartSize.x < 0) {
            fSmoothResizeActive.store(true, std::memory_order_release);
            fResizeStartMouse = fResizeLastMouse = mouse;
            fResizeStartSize = currentSize;
            std::copy(limits, limits + 4, fResizeLimits);
        } else if (std::hypot(mouse.x - fResizeLastMouse.x, mouse.y - fResizeLastMouse.y) >
                   kSmoothResizeJump) {
            // A jump (the pointer warped, or a stale reading): the gesture
            // starts again here rather than leaping to a far size.
            fResizeStartMouse = fResizeLastMouse = mouse;
            fResizeStartSize = currentSize;
        } else {
            fResizeLastMouse = mouse;
            const float w = mouse.x - fResizeStartMouse.x + fResizeStartSize.x;
            const float h = mouse.y - fResizeStartMouse.y + fResizeStartSize.y;
            width = int(Bound(w, fResizeLimits[0], fResizeLimits[1]));
            height = int(Bound(h, fResizeLimits[2], fResizeLimits[3]));
            report = true;
        }
    }
    if (first)
        UICursor::SetTo(kCursorResizeAll, this);
    if (report)
        DoOnWindowSizeChanged(width, height);
}

void UIWindowSDL::SmoothResizeReleased()
{
    UICursor::SetTo(kCursorArrow, this);
    std::lock_guard<std::mutex> guard(fCaptureMutex);
    fSmoothResizeActive.store(false, std::memory_order_release);
    fResizeStartSize.x = -1;
}

// --- cursor ------------------------------------------------------------------------

void UIWindowSDL::SetCursor(int shape, bool force)
{
    if (!force && shape == CurrentCursorShape())
        return;
    UICursor::SetTo(::CursorShape(shape), this);
    NoteCursorShape(shape);
}

// Alerts and questions are drawn inside the window (UIAlertLayer.h), as are
// menus (UIMenuPresenter.h): a plug-in must not open free-floating dialogs
// over its host. Drags within the window are in UIWindowSDLDrag.cpp.
int UIWindowSDL::SimpleQuestionOKCancel(const char* title, const char* text)
{
    return ui_ask_question(this, kQuestionOKCancel, title, text);
}

int UIWindowSDL::SimpleQuestionYesNo(const char* title, const char* text)
{
    return ui_ask_question(this, kQuestionYesNo, title, text);
}

int UIWindowSDL::SimpleQuestionYesNoCancel(const char* title, const char* text)
{
    return ui_ask_question(this, kQuestionYesNoCancel, title, text);
}

void UIWindowSDL::SimpleAlert(const char* title, const char* text, bool warning)
{
    // In this window rather than the process-wide alert window: the caller
    // asked this one. Returns at once.
    ui_alert(this, title, text, warning);
    UICursor::SetTo(kCursorArrow, this);
}

UIMenuItem* UIWindowSDL::OpenPopUp(PPoint point, UIPopUp* menu, UIElement* element)
{
    // Drawn by the toolkit (or the installed presenter); refused on the main
    // thread, which must not wait.
    return UIOpenPopUp(this, point, menu, element);
}

void UIWindowSDL::PostMouseDownMessage(PPoint point)
{
    // Window pixels; a point that is not finite or lies absurdly far out
    // would make the conversion to int undefined.
    auto pixel = [](float value) {
        constexpr float kLimit = float(1 << 20);
        return std::isfinite(value) ? int(std::clamp(value, -kLimit, kLimit)) : 0;
    };
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.timestamp = SDL_GetTicks();
    event.button.windowID = SDLWindowID();
    event.button.which = ui_sdl_detail::kSyntheticPressMouseID;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = SDL_PRESSED;
    event.button.clicks = 1;
    event.button.x = pixel(point.x);
    event.button.y = pixel(point.y);
    (void)SDL_PushEvent(&event);
}

void UIWindowSDL::OpenExplorerContextMenu(PPoint, TList<char*>* files)
{
    // No handler acts on the request yet: the file list is not read.
    (void)PostUserEvent(kExplorerContextMenu, files, nullptr);
}
