/*
 * Lets callers change and query the window through state kept in this object, while the main
 * thread brings SDL into line. Setters record the new value under fStateMutex or in an atomic and
 * then post a user event; operations without an event code of their own go through
 * ExecuteFromMainThread as closures. Getters mostly answer from the recorded state, which can
 * therefore run ahead of the real window until the event is handled. Calls that need the live SDL
 * window check for null when they run.
 */
#include "ui/UIWindowSDL.h"
#include "ui/UIWindowSDLPrivate.h"

#include "framework/ApplicationKit/PAlert.h"
#include "ui/UIElement.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <utility>

using ui_sdl_detail::PackLimits;
using ui_sdl_detail::SafeSide;

// --- window operations ------------------------------------------------------------
// Sizes and positions are kept here and applied by the main thread; limits
// from the root element, smooth resizing and pointer capture are still to
// come with the remaining window operations.

PRect UIWindowSDL::Bounds()
{
    // The factor is cut to a whole number of at least 1, and sides lose their fraction before
    // scaling: 400.7 points at factor 2 give 800, not 801.4.
    const float scale = float(std::max(1, int(ScaleFactor())));
    std::lock_guard<std::mutex> guard(fStateMutex);
    return PRect(0, 0, std::floor(fWidthPoints) * scale, std::floor(fHeightPoints) * scale);
}

PRect UIWindowSDL::Frame()
{
    // Bounds() locks fStateMutex itself, so it has to finish before the guard below is taken; the
    // mutex is not recursive.
    const PRect bounds = Bounds();
    const float scale = ScaleFactor();
    std::lock_guard<std::mutex> guard(fStateMutex);
    return PRect(fPosition.x, fPosition.y, fPosition.x + bounds.right / scale,
                 fPosition.y + bounds.bottom / scale);
}

void UIWindowSDL::MoveTo(PPoint point)
{
    // NaN and infinity are dropped, leaving the old position, since the main thread converts the
    // target to int.
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        fMoveTarget = point;
        // Updated at once, so Frame() and ScreenOrigin() report the new place before SDL has moved
        // the window.
        fPosition = point;
    }
    (void)PostUserEvent(kMoveWindow, this, nullptr);
}

void UIWindowSDL::ResizeTo(float width, float height, bool)
{
    // SafeSide brings each side into 1 to 8192, so a request for 0 by 9000 becomes 1 by 8192. The
    // comparison below uses these corrected values.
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
    // On the main thread the size reaches SDL before this returns; from another thread it waits
    // for the event. The lock is already released here, because ApplySize() takes it again.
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
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        // Reads fResizeTarget rather than the current size, which an SDL size event may have
        // overwritten since the request. Several pending requests thus end at the latest target.
        target = fResizeTarget;
    }
    SDL_SetWindowSize(fSDLWindow, int(target.x), int(target.y));
}

void UIWindowSDL::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight)
{
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        if (fSizeLimits[0] == minWidth && fSizeLimits[1] == maxWidth &&
            fSizeLimits[2] == minHeight && fSizeLimits[3] == maxHeight)
            return;
        // Stored as minimum and maximum width, then minimum and maximum height, unlike the event,
        // which pairs width with height. The stored values stay unclamped; fractions are lost in
        // the packed copy alone.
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
    // One lock covers the four reads, so a caller cannot get a mix of old and new limits. Null
    // pointers are skipped.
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

const char* UIWindowSDL::Title()
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    return fTitle.String();
}

void UIWindowSDL::SetTitle(const char* title)
{
    // Null counts as an empty title. The closure holds its own copy of the text, so it needs no
    // lock when it runs later.
    PString text(title != nullptr ? title : "");
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        fTitle = text;
    }
    ExecuteFromMainThread([this, text]() {
        if (fSDLWindow != nullptr)
            SDL_SetWindowTitle(fSDLWindow, text.String());
    });
}

void UIWindowSDL::Activate()
{
    (void)PostUserEvent(kRaiseWindow, this, nullptr);
}

void UIWindowSDL::SetAlwaysOnTop(bool onTop)
{
    ExecuteFromMainThread([this, onTop]() {
        if (fSDLWindow != nullptr)
            SDL_SetWindowAlwaysOnTop(fSDLWindow, onTop ? SDL_TRUE : SDL_FALSE);
    });
}

void UIWindowSDL::OpenWindow()
{
    // Set before posting so that IsHidden() answers correctly right away; the handler stores the
    // same value again after showing the window.
    fHidden.store(false, std::memory_order_release);
    (void)PostUserEvent(kShowWindow, this, nullptr);
}

void UIWindowSDL::Hide()
{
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
    ExecuteFromMainThread([this]() {
        if (fSDLWindow != nullptr)
            SDL_RestoreWindow(fSDLWindow);
    });
}

bool UIWindowSDL::IsActive()
{
    // An embedded window counts as active even without focus. IsKeyboardFocus() makes no such
    // exception and needs real or forced focus.
    return fParentView != nullptr || fHasFocus.load(std::memory_order_acquire);
}

bool UIWindowSDL::IsKeyboardFocus()
{
    return fHasFocus.load(std::memory_order_acquire) ||
           fForcedKeyboardFocus.load(std::memory_order_acquire);
}

void UIWindowSDL::ForceKeyboardFocus(bool force, bool)
{
    // Focus changes reach the elements once the window takes input.
    fForcedKeyboardFocus.store(force, std::memory_order_release);
}

void UIWindowSDL::GetMouse(PPoint* point, unsigned int* buttons)
{
    int x = 0, y = 0;
    const std::uint32_t state = SDL_GetGlobalMouseState(&x, &y);
    // SDL's mask has middle as 2 and right as 4, while the result uses 2 for right and 4 for
    // middle, so the bits are translated one by one.
    if (buttons != nullptr) {
        *buttons = 0;
        if ((state & SDL_BUTTON_LMASK) != 0)
            *buttons |= 1;
        if ((state & SDL_BUTTON_RMASK) != 0)
            *buttons |= 2;
        if ((state & SDL_BUTTON_MMASK) != 0)
            *buttons |= 4;
    }
    // Desktop coordinates become window coordinates in scaled units: x = 500 with the origin at
    // 300 and scale 2 gives 400.
    if (point != nullptr) {
        const PPoint origin = ScreenOrigin();
        const float scale = ScaleFactor();
        *point = PPoint((float(x) - origin.x) * scale, (float(y) - origin.y) * scale);
    }
}

PPoint UIWindowSDL::ScreenOrigin()
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    return fPosition;
}

PPoint UIWindowSDL::ConvertToScreen(PPoint point)
{
    // Adds the origin without scaling, so the point must be in the units of fPosition: (10, 20)
    // with origin (300, 100) becomes (310, 120).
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
    // SDL checks this version before filling the structure, so it must be set before the call
    // below.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(fSDLWindow, &info) != SDL_TRUE)
        return nullptr;
#if defined(SDL_VIDEO_DRIVER_X11)
    // The returned pointer is the X11 window id in pointer form and must not be dereferenced.
    // Other video drivers yield null.
    if (info.subsystem == SDL_SYSWM_X11)
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(info.info.x11.window));
#endif
    return nullptr;
}

void UIWindowSDL::ExecuteFromMainThread(std::function<void()> function)
{
    // An empty function is refused here because calling it later would throw on the main thread.
    if (!function)
        return;
    {
        std::lock_guard<std::mutex> guard(fTaskMutex);
        // Queued before the event is posted, so the event cannot arrive ahead of its function.
        // Even a call from the main thread is deferred, never run inline.
        fMainThreadTasks.push_back(std::move(function));
    }
    (void)PostUserEvent(kRunQueuedFunctions, this, nullptr);
}

void UIWindowSDL::SetTransparency(float opacity)
{
    // Despite the method's name, 1 means fully opaque and 0 invisible.
    ExecuteFromMainThread([this, opacity]() {
        if (fSDLWindow != nullptr)
            SDL_SetWindowOpacity(fSDLWindow, opacity);
    });
}

// Native drags, dialogs and menus join here with the native child view;
// until then a question gets its safe answer (Cancel, or No), an alert goes
// to the application's alert presenter and a pop-up chooses nothing.
void UIWindowSDL::Drag(PMessage*, PBufferWindow*, PPoint, PBufferWindow*, PBufferWindow*) {}

int UIWindowSDL::SimpleQuestionOKCancel(const char*, const char*)
{
    return 1;
}

int UIWindowSDL::SimpleQuestionYesNo(const char*, const char*)
{
    return 1;
}

int UIWindowSDL::SimpleQuestionYesNoCancel(const char*, const char*)
{
    // Here 2 is the Cancel answer, whereas the two-button questions use 1 for Cancel or No.
    return 2;
}

void UIWindowSDL::SimpleAlert(const char* title, const char* text, bool)
{
    (void)PSimpleAlert(title, text);
}

UIMenuItem* UIWindowSDL::OpenPopUp(PPoint, UIPopUp*, UIElement*)
{
    return nullptr;
}

void UIWindowSDL::PostMouseDownMessage(PPoint) {}

void UIWindowSDL::PlatformSmoothResize() {}

void UIWindowSDL::OpenExplorerContextMenu(PPoint, TList<char*>*) {}
