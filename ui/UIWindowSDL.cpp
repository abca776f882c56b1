/*
 * Implements a toolkit window on SDL, where work on the SDL window belongs to the main thread.
 * Other threads record the wanted state under fStateMutex, or queue a function under fTaskMutex,
 * and then post a toolkit event that HandleUserEvent carries out there. Creation and deletion take
 * the same road, but the requester waits on a semaphore. Elements draw under the view lock into
 * fPixelSurface, through fBufferWindow, and ForceRedraw passes the changed rectangle on to
 * UploadAndPresent.
 */
#include "ui/UIWindowSDL.h"

#include "framework/ApplicationKit/PAlert.h"
#include "framework/ApplicationKit/PApplication.h"
#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PThread.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "ui/UIColorManager.h"
#include "ui/UIElement.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace
{

// The window's first root: paints the whole window opaque black until the
// application installs its own.
class BlackBackground : public UIElement
{
public:
    BlackBackground() : UIElement(UI_WILL_DRAW, 0, kNoLimit, 0, kNoLimit, 1, 1) {}
    void Render(PBufferWindow* buffer) override
    {
        p_bufferfill_rectangle(buffer, Frame(), 0, 0xFF000000u);
    }
};

// SDL's largest window side, in points (set on every window at creation).
constexpr float kMaxWindowPoints = 8192.0f;

// A window side in points: NaN, negative and huge values would make the
// conversions to int undefined.
float SafeSide(float value)
{
    // Written as a negated test because NaN fails every comparison and so lands here too. NaN, -5
    // and 0.5 all give 1, while 9000 gives 8192.
    if (!(value >= 1.0f))
        return 1.0f;
    return std::min(value, kMaxWindowPoints);
}

// Size limits travel packed in 16 bits each.
std::intptr_t PackLimits(float width, float height)
{
    // NaN and negative limits become 0, which the kSizeLimits handler raises to 1. The cap of
    // 65,535 keeps the height from carrying into the width's half.
    auto clamp = [](float value) -> std::intptr_t {
        if (!(value > 0.0f))
            return 0;
        return std::intptr_t(std::min(value, 65535.0f));
    };
    // 800 x 600 packs to 800 * 65536 + 600 = 52,429,400; the handler gets 800 back by division and
    // 600 as the remainder.
    return clamp(width) * 65536 + clamp(height);
}

} // namespace

// --- construction -------------------------------------------------------------

UIWindowSDL::UIWindowSDL(PRect frame, const char* name, const char* title, int type, int flags,
                         void* parentView, PApplication* application)
    : UIWindowBase(frame, name, title, type, flags), fCreatingThread(PThread::FindCurrent())
{
    (void)ToolkitEventType();
    // Has to come before Setup(), which asks IsMainThread() and through it the application's main
    // thread.
    SetApplication(application != nullptr ? application : p_app);
    Setup(frame, title, type, flags, parentView);
    // The show-help timer task joins here once the window shows pop-up help.
}

// The pixel surface, texture, renderer and SDL window are freed by DeleteWindow_InMainThread, not
// here, so DeleteWindow() has to come before the delete.
UIWindowSDL::~UIWindowSDL()
{
    // A window deleted without its quit sequence must not stay behind in the
    // registry, where the next pass would render it.
    SDLRemoveWindow(this);
    std::lock_guard<std::mutex> guard(fTaskMutex);
    fMainThreadTasks.clear();
}

// Runs on the constructing thread in a fixed order: geometry, SDL window, pixel buffer, first
// root. fReady is stored last with release order, so a thread that reads it as true with acquire
// order also sees everything set up before it.
void UIWindowSDL::Setup(PRect frame, const char* title, int type, int flags, void* parentView)
{
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        fWidthPoints = SafeSide(frame.Width());
        fHeightPoints = SafeSide(frame.Height());
        fPosition = frame.LeftTop();
        fMoveTarget = fPosition;
        fResizeTarget = PPoint(fWidthPoints, fHeightPoints);
        fTitle = PString(title != nullptr ? title : "");
    }
    fHidden.store((flags & 0x400000) != 0, std::memory_order_release);

    // The request lives on this stack, and so does the semaphore below. That works because this
    // thread stays in Acquire() until the main thread has finished with both; on the main thread
    // itself the call is direct and no semaphore is set.
    CreationRequest request;
    request.window = this;
    request.parentView = parentView;
    request.type = type;
    request.flags = flags;
    request.frame = PRect(frame.left, frame.top, frame.left + SafeSide(frame.Width()),
                          frame.top + SafeSide(frame.Height()));
    request.title = title;
    if (IsMainThread()) {
        (void)window_creator_thread(&request);
    } else {
        PSemaphore semaphore;
        request.semaphore = &semaphore;
        SDL_Event event{};
        event.type = ToolkitEventType();
        event.user.timestamp = SDL_GetTicks();
        // No SDL window exists yet whose id could be given, so the event's data alone identifies
        // the window.
        event.user.windowID = 0;
        event.user.code = kCreateWindow;
        event.user.data1 = &request;
        // Refused (no SDL, or its queue is full): nobody would answer, so the
        // window goes on without an SDL window rather than waiting forever.
        if (SDL_PushEvent(&event) == 1)
            semaphore.Acquire();
        else
            std::fprintf(stderr, "Vaxo: window creation request refused: %s\n", SDL_GetError());
    }

    // The pass may already see the window in the registry: the buffer is
    // set up under the view lock it renders under.
    if (LockViewHierarchy()) {
        // The size is in points and is multiplied by the scale factor, which the creation step
        // above has settled by now: 800 x 600 at scale 2 makes a buffer of 1600 x 1200 pixels.
        AllocateNewBitmap(int(SafeSide(frame.Width())), int(SafeSide(frame.Height())));
        UnlockViewHierarchy();
    }
    EnableUpdates2(false, true);
    SetRootElement(new BlackBackground(), false, true, false);
    EnableUpdates2(true, true);
    fReady.store(true, std::memory_order_release);
}

UIWindowSDL* MakeWindow(PRect frame, const char* name, const char* title, int type, int flags,
                        PApplication* application)
{
    return new UIWindowSDL(frame, name, title, type, flags, nullptr, application);
}

UIWindowSDL* MakeWindow(void* parentView, float width, float height, const char* name,
                        const char* title, int type, int flags, PApplication* application)
{
    // A NaN side fails the comparison as well and becomes 1.
    const float w = width > 0 ? width : 1;
    const float h = height > 0 ? height : 1;
    return new UIWindowSDL(PRect(0, 0, w, h), name, title, type, flags, parentView, application);
}

// While the window has no application, the thread that constructed it stands in for the main
// thread.
bool UIWindowSDL::IsMainThread()
{
    PApplication* application = Application();
    const thread_id main = application != nullptr ? application->MainThread() : fCreatingThread;
    return PThread::FindCurrent() == main;
}

// Returns true only if SDL queued the event; a filtered event gives 0 and an error a negative
// number. The two pointers travel as they are, so what they point to must live until the event is
// handled. DeleteWindow depends on the result, since it may wait only for an event that was
// queued.
bool UIWindowSDL::PostUserEvent(std::int32_t code, void* data1, void* data2)
{
    SDL_Event event{};
    event.type = ToolkitEventType();
    event.user.timestamp = SDL_GetTicks();
    event.user.windowID = SDLWindowID();
    event.user.code = code;
    event.user.data1 = data1;
    event.user.data2 = data2;
    return SDL_PushEvent(&event) == 1;
}

// --- creation on the main thread ---------------------------------------------------

int window_creator_thread(void* request)
{
    return UIWindowSDL::CreateOnMainThread(static_cast<UIWindowSDL::CreationRequest*>(request));
}

int OnSetupWindowEvent(SDL_Event* event)
{
    if (event == nullptr)
        return 1;
    return window_creator_thread(event->user.data1);
}

// Returns 0 on success and 1 on failure, and leaves the same number in the request's status. Past
// the null check, each way out calls finish() exactly once, because a requester on another thread
// would otherwise wait forever.
int UIWindowSDL::CreateOnMainThread(CreationRequest* request)
{
    if (request == nullptr || request->window == nullptr)
        return 1;
    UIWindowSDL* window = request->window;
    // The status is written before the release. After Release() the requester may return and its
    // stack frame, with the request in it, may be gone, so nothing after a finish() call may touch
    // the request.
    auto finish = [request](int status) {
        request->status = status;
        if (request->semaphore != nullptr)
            request->semaphore->Release();
        return status;
    };

    // The screen's density arrives with the screen services; until then a
    // window starts at one pixel per point.
    window->SetScaleFactor(1.0f);

    std::uint32_t flags = (request->flags & 0x400000) != 0 ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    // With high DPI allowed, the renderer's output can have more pixels than the window has
    // points; the scale computed further down measures this.
    if (!sdl_force_using_nonretina_screen)
        flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    const bool resizable = (request->flags & 0x30) != 0;
    // This flag wins over the window type: neither the switch nor the 0x2000 test is reached.
    if ((request->flags & 0x8000000) != 0) {
        flags |= SDL_WINDOW_TOOLTIP | SDL_WINDOW_ALWAYS_ON_TOP;
    } else {
        switch (request->type) {
        case 1:
        case 2:
            if (resizable)
                flags |= SDL_WINDOW_RESIZABLE;
            break;
        case 3:
            flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_BORDERLESS;
            break;
        case 4:
            flags |= SDL_WINDOW_BORDERLESS;
            break;
        case 5:
            flags |= SDL_WINDOW_SKIP_TASKBAR;
            if (resizable)
                flags |= SDL_WINDOW_RESIZABLE;
            break;
        default:
            break;
        }
        if ((request->flags & 0x2000) != 0)
            flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    }

    SDLAddWindow(window);
    // Hints are set ahead of the window, renderer and textures they influence. They ask for linear
    // scaling of textures, for the click that focuses a window to arrive as a click too, and for
    // touches to produce mouse events.
    SDL_SetHint("SDL_RENDER_SCALE_QUALITY", "1");
    SDL_SetHint("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1");
    SDL_SetHint("SDL_TOUCH_MOUSE_EVENTS", "1");
    if (sdl_enable_screensaver)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();

    // Windows inside the host's view are made as free windows until the
    // embedding into the host's X11 window is built; the parent view stays
    // unset, as after a failed embedding.
    const PRect frame = request->frame;
    SDL_Window* sdlWindow =
        SDL_CreateWindow(request->title != nullptr ? request->title : "", int(frame.left),
                         int(frame.top), int(frame.Width()), int(frame.Height()), flags);
    if (sdlWindow == nullptr) {
        char text[512];
        std::snprintf(text, sizeof text, "Initialization error: could not create window (%s)",
                      SDL_GetError());
        // The requester is released first: it must not wait for the user.
        finish(1);
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Initialization error", text, nullptr);
        return 1;
    }
    window->fSDLWindow = sdlWindow;
    // The id is kept as an atomic beside the pointer, so reading it takes neither a lock nor an
    // SDL call.
    window->fSDLWindowID.store(SDL_GetWindowID(sdlWindow), std::memory_order_release);
    // These are starting limits, which a later kSizeLimits event replaces. The upper one equals
    // kMaxWindowPoints, so a side that passed SafeSide never exceeds it.
    SDL_SetWindowMinimumSize(sdlWindow, 128, 128);
    SDL_SetWindowMaximumSize(sdlWindow, 8192, 8192);

    window->MakeRenderer(true);
    if (window->fSDLRenderer == nullptr) {
        char text[2048];
        std::snprintf(text, sizeof text, "Initialization error: could not create renderer (%s)\n%s",
                      SDL_GetError(), UIWindowSDL::GetRenderersInfo().String());
        finish(1);
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Initialization error", text, nullptr);
        return 1;
    }

    int ow = 0, oh = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(window->fSDLRenderer, &ow, &oh);
    SDL_GetWindowSize(sdlWindow, &ww, &wh);
    float scale = 1.0f;
    // This is an integer division: 1600 pixels over 800 points give 2, but 1200 over 800 give 1. A
    // ratio of 3 or more, or 0, falls back to 1 below, so 1 and 2 are the only scales that come
    // out.
    if (!sdl_force_using_nonretina_screen && ww > 0)
        scale = float(ow / ww);
    if (sdl_render_driver == PString("software") || (scale != 1.0f && scale != 2.0f))
        scale = 1.0f;
    // Must be set before finish(), because the waiting Setup() sizes the pixel buffer by it.
    window->SetScaleFactor(scale);

    // Opaque black serves while no colour manager exists. Of a managed colour only red, green and
    // blue are used; the alpha passed to SDL is fixed at 255.
    std::uint32_t background = 0xFF000000u;
    if (ui_color_manager != nullptr)
        background = ui_color_manager->GetRGBColor(0xF00000);
    SDL_SetRenderDrawColor(window->fSDLRenderer, std::uint8_t(background >> 16),
                           std::uint8_t(background >> 8), std::uint8_t(background), 255);
    SDL_RenderClear(window->fSDLRenderer);
    return finish(0);
}

// Makes the renderer for the present SDL window and stores the result even when it is null, so
// callers have to check fSDLRenderer. The old renderer must already be destroyed, since its
// pointer is simply overwritten.
void UIWindowSDL::MakeRenderer(bool withFallbacks)
{
    // An index of -1 lets SDL take the first driver that supports the requested flags. It stays so
    // when the configured driver name matches none of the available ones.
    int index = -1;
    if (!sdl_render_driver.IsEmpty()) {
        const int count = SDL_GetNumRenderDrivers();
        for (int i = 0; i < count; i++) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name != nullptr &&
                sdl_render_driver == PString(info.name)) {
                index = i;
                break;
            }
        }
    }
    SDL_Renderer* renderer = nullptr;
    // The forced software renderer goes ahead of a configured driver name: the index found above
    // is not used then.
    if (sdl_force_using_software_renderer)
        renderer = SDL_CreateRenderer(fSDLWindow, -1, SDL_RENDERER_SOFTWARE);
    else
        renderer = SDL_CreateRenderer(fSDLWindow, index,
                                      SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr && withFallbacks) {
        // The first entry repeats the flags of the ordinary attempt, but with index -1, so it
        // helps where a named driver failed. The next gives up vertical sync, and the last leaves
        // the whole choice to SDL.
        const std::uint32_t fallbacks[] = {SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC,
                                           SDL_RENDERER_ACCELERATED, 0};
        for (std::uint32_t rendererFlags : fallbacks) {
            renderer = SDL_CreateRenderer(fSDLWindow, -1, rendererFlags);
            if (renderer != nullptr)
                break;
        }
    }
    fSDLRenderer = renderer;
    // The texture belonged to the old renderer.
    fStreamingTexture = nullptr;
    // A new texture holds nothing of the current picture, so uploading just the dirty part would
    // leave the rest undefined.
    fTextureNeedsFullUpload = true;
}

// --- pixel buffer ------------------------------------------------------------------

void UIWindowSDL::AllocateNewBitmap(int width, int height)
{
    const int scale = std::max(1, int(ScaleFactor()));
    // Multiplied as long long, so a huge width can't overflow before it is compared with the
    // limit.
    const long long w = (long long)std::max(width, 0) * scale;
    const long long h = (long long)std::max(height, 0) * scale;
    // A request that fits the present buffer on both sides keeps it, so shrinking a window costs
    // nothing. Otherwise the new surface gets exactly the size asked for: with 1600 x 1200 in
    // place, 2000 x 800 makes a buffer of 2000 x 800. The old picture is not copied over.
    if (w <= fBitmapWidth && h <= fBitmapHeight)
        return;
    // The new surface is made before the old one goes: a failure keeps the
    // old buffer and leaves the allocated size as it was, so the next
    // request tries again.
    SDL_Surface* surface = nullptr;
    if (w >= 1 && h >= 1 && w <= kMaxSidePixels && h <= kMaxSidePixels)
        surface = SDL_CreateRGBSurface(0, int(w), int(h), 32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu,
                                       0xFF000000u);
    // fBitmapBytes is counted as w * h * 4, which is right only for rows without padding, so a
    // surface with a longer pitch is refused.
    if (surface == nullptr || surface->pitch != int(w) * 4) {
        if (surface != nullptr)
            SDL_FreeSurface(surface);
        // Reported after the pass, with no lock held: a modal alert here
        // would stop the main thread while it holds the registry and the
        // view lock.
        NoteFailure(&fSurfaceFailures);
        return;
    }
    // The buffer window lets go of the old pixels before the surface that holds them is freed.
    fBufferWindow.SetTo(PRect(0, 0, 0, 0), PRect(0, 0, 0, 0), 4, nullptr);
    if (fPixelSurface != nullptr)
        SDL_FreeSurface(fPixelSurface);
    fPixelSurface = surface;
    fBitmapWidth = int(w);
    fBitmapHeight = int(h);
    fBitmapBytes = int(w * h * 4);
    const PRect frame(0, 0, float(w), float(h));
    fBufferWindow.SetTo(frame, frame, 4, surface->pixels);
    // A success arms the report again, so a later failure is announced anew.
    fFailureReported.store(false, std::memory_order_release);
}

// Every failure is counted, but one is marked for reporting only while none has been reported. Ten
// failed allocations after a report therefore raise no second one until an allocation succeeds.
void UIWindowSDL::NoteFailure(std::atomic<int>* counter)
{
    counter->fetch_add(1, std::memory_order_acq_rel);
    if (!fFailureReported.load(std::memory_order_acquire))
        fFailurePending.store(true, std::memory_order_release);
}

bool UIWindowSDL::TakeFailureReport()
{
    // The exchange reads and clears the flag in one step, so of several callers just one gets true
    // for a pending failure.
    if (!fFailurePending.exchange(false, std::memory_order_acq_rel))
        return false;
    fFailureReported.store(true, std::memory_order_release);
    return true;
}

// Returns whether there was anything to draw. The out rectangle is written only in that case, so
// the caller has to give it a starting value. A window without a buffer, or whose view lock can't
// be taken, counts as having nothing to draw.
bool UIWindowSDL::RenderUIBitmap(PRect* dirtyOut)
{
    if (!LockViewHierarchy())
        return false;
    if (fPixelSurface == nullptr) {
        UnlockViewHierarchy();
        return false;
    }
    // Layout comes before the dirty rectangle is read, so that whatever it invalidates is drawn in
    // this same pass.
    if (IsLayoutPending())
        RecalculateLayout2();
    const PRect dirty = DirtyRect();
    const bool valid = dirty.IsValid();
    if (valid) {
        // The dirty area may reach beyond the buffer; clipping it keeps the drawing inside the
        // surface's memory.
        const PRect clipped = dirty & fBufferWindow.FrameRectangle();
        if (dirtyOut != nullptr)
            *dirtyOut = clipped;
        Render(clipped);
    }
    UnlockViewHierarchy();
    return valid;
}

void UIWindowSDL::ForceRedraw(bool evenWhenClean, bool newRenderer)
{
    // SDL may be called on the main thread only; elsewhere the next pass
    // draws.
    if (!IsMainThread()) {
        Invalidate();
        return;
    }
    // This empty rectangle stays as it is when nothing is drawn, which happens on the way to a
    // present that is wanted even for a clean window.
    PRect dirty(0, 0, -1, -1);
    const bool drawn = RenderUIBitmap(&dirty);
    if (!drawn && !sdl_force_rendering_in_each_vsync_interval && !evenWhenClean)
        return;
    if (newRenderer && fSDLWindow != nullptr) {
        // SDL frees a renderer's textures along with it, which is why MakeRenderer only drops the
        // texture pointer. No fallbacks are tried here, so fSDLRenderer can be null afterwards.
        if (fSDLRenderer != nullptr)
            SDL_DestroyRenderer(fSDLRenderer);
        fSDLRenderer = nullptr;
        MakeRenderer(false);
    }
    (void)UploadAndPresent(dirty, false, false);
}

// --- deletion ----------------------------------------------------------------------

void UIWindowSDL::DeleteWindow()
{
    if (IsMainThread()) {
        DeleteWindow_InMainThread(nullptr);
        return;
    }
    // The caller sleeps until the main thread has released the SDL objects, so it must not hold a
    // lock the main thread needs to get there. The C++ object survives this call and is deleted
    // separately.
    PSemaphore done;
    if (PostUserEvent(kDeleteWindow, this, &done)) {
        done.Acquire();
        return;
    }
    // Nobody would answer: the window leaves the registry, and its SDL
    // objects, which only the main thread may free, are left behind.
    std::fprintf(stderr, "Vaxo: window deletion request refused: %s\n", SDL_GetError());
    SDLRemoveWindow(this);
}

void UIWindowSDL::DeleteWindow_InMainThread(PSemaphore* done)
{
    // Out of the registry first: no pass or event reaches it from here on.
    SDLRemoveWindow(this);
    // The buffer window is detached before its pixels go. Every pointer freed below is also
    // cleared, so a second call frees nothing twice and later handlers see that there is no SDL
    // window.
    fBufferWindow.SetTo(PRect(0, 0, 0, 0), PRect(0, 0, 0, 0), 4, nullptr);
    if (fPixelSurface != nullptr)
        SDL_FreeSurface(fPixelSurface);
    fPixelSurface = nullptr;
    fBitmapWidth = 0;
    fBitmapHeight = 0;
    fBitmapBytes = 0;
    // The texture goes before its renderer, and the renderer before its window, since each belongs
    // to the next.
    if (fStreamingTexture != nullptr)
        SDL_DestroyTexture(fStreamingTexture);
    fStreamingTexture = nullptr;
    if (fSDLRenderer != nullptr)
        SDL_DestroyRenderer(fSDLRenderer);
    fSDLRenderer = nullptr;
    if (fSDLWindow != nullptr)
        SDL_DestroyWindow(fSDLWindow);
    fSDLWindow = nullptr;
    fSDLWindowID.store(0, std::memory_order_release);
    // Comes last because the waiting thread may delete this object as soon as it wakes.
    if (done != nullptr)
        done->Release();
}

// --- events on the main thread -------------------------------------------------------

void UIWindowSDL::OnSDLEvent(SDL_Event* event)
{
    if (event == nullptr)
        return;
    if (event->type == ToolkitEventType())
        HandleUserEvent(event->user);
    else if (event->type == SDL_WINDOWEVENT)
        HandleWindowEvent(event->window);
    // Pointer, wheel, key and drop events are translated here once the
    // window takes input from SDL.
}

// Runs on the main thread. Move and resize events carry no geometry of their own: the newest
// target is read from the fields, so several queued moves all lead to the last position asked for.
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
        if (fSDLWindow != nullptr)
            SDL_HideWindow(fSDLWindow);
        // Hide() has already stored this. Storing it again here makes the flag follow the order in
        // which SDL receives the requests when hiding and showing were queued close together.
        fHidden.store(true, std::memory_order_release);
        break;
    case kShowWindow:
        if (fSDLWindow != nullptr)
            SDL_ShowWindow(fSDLWindow);
        fHidden.store(false, std::memory_order_release);
        break;
    case kMoveWindow:
        // A window with a parent view is not moved on the screen.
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
        if (fSDLWindow != nullptr) {
            const auto minimum = std::intptr_t(event.data1);
            const auto maximum = std::intptr_t(event.data2);
            if (fParentView != nullptr) {
                // With a parent view the requested limits are ignored and just a small minimum
                // applies.
                SDL_SetWindowMinimumSize(fSDLWindow, 10, 10);
            } else {
                // SDL rejects limits below 1, so a packed 0 is raised to 1.
                SDL_SetWindowMinimumSize(fSDLWindow, std::max<int>(1, int(minimum / 65536)),
                                         std::max<int>(1, int(minimum % 65536)));
                SDL_SetWindowMaximumSize(fSDLWindow, std::max<int>(1, int(maximum / 65536)),
                                         std::max<int>(1, int(maximum % 65536)));
            }
        }
        break;
    default:
        // Cursor, keyboard focus and help requests join here with those
        // services.
        break;
    }
}

void UIWindowSDL::HandleWindowEvent(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
        Invalidate();
        break;
    case SDL_WINDOWEVENT_RESIZED:
    // SDL sends SIZE_CHANGED for every change and adds RESIZED for one that comes from outside, so
    // a single step of a user's drag can pass through here twice.
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        if (fSDLWindow == nullptr)
            break;
        // The size is asked from SDL and not taken from the event, so an event that waited in the
        // queue still yields the current size.
        int width = 0, height = 0;
        SDL_GetWindowSize(fSDLWindow, &width, &height);
        {
            std::lock_guard<std::mutex> guard(fStateMutex);
            fWidthPoints = SafeSide(float(width));
            fHeightPoints = SafeSide(float(height));
        }
        // The toolkit-resize mark is read before it is cleared; a following size event then counts
        // as coming from outside.
        HandleFrameResized(width, height, !IsToolkitResize());
        ClearToolkitResize();
        Invalidate();
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        fHasFocus.store(true, std::memory_order_release);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        fHasFocus.store(false, std::memory_order_release);
        break;
    // Closing is only requested: a message is posted and the SDL window stays until the deletion
    // path runs.
    case SDL_WINDOWEVENT_CLOSE:
        (void)PostMessage(int(kQuitRequest));
        break;
    default:
        break;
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
    // Tasks run in the order they were queued, with no lock held. If two were queued before the
    // first event arrived, that event runs both and the second finds an empty queue.
    for (auto& task : tasks)
        task();
}

// --- window operations ------------------------------------------------------------
// Sizes and positions are kept here and applied by the main thread; limits
// from the root element, smooth resizing and pointer capture are still to
// come with the remaining window operations.

PRect UIWindowSDL::Bounds()
{
    const float scale = float(std::max(1, int(ScaleFactor())));
    std::lock_guard<std::mutex> guard(fStateMutex);
    return PRect(0, 0, std::floor(fWidthPoints) * scale, std::floor(fHeightPoints) * scale);
}

PRect UIWindowSDL::Frame()
{
    // Bounds() takes fStateMutex itself, and the same thread can't lock a std::mutex twice, so it
    // is called before the guard below. Dividing by the scale turns its pixels back into points.
    const PRect bounds = Bounds();
    const float scale = ScaleFactor();
    std::lock_guard<std::mutex> guard(fStateMutex);
    return PRect(fPosition.x, fPosition.y, fPosition.x + bounds.right / scale,
                 fPosition.y + bounds.bottom / scale);
}

void UIWindowSDL::MoveTo(PPoint point)
{
    // The coordinates are later converted to int, which is undefined for NaN and infinity.
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        fMoveTarget = point;
        // Updated at once, so Frame() and the screen conversions answer with the new place before
        // the main thread has moved the window.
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
        // An unchanged size posts no event. The comparison uses the clamped sides, so asking for
        // 9000 while the window is 8192 wide is no change in width.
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
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        // Reads the latest target and not the one that caused the event: after requests for 800 x
        // 600 and 900 x 700, both events set 900 x 700. The lock is let go before SDL is called.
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
        // Stored as minimum and maximum width, then minimum and maximum height. The event pairs
        // them differently, both minimums in one pointer and both maximums in the other, so it
        // refers to no memory that has to outlive this call.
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

const char* UIWindowSDL::Title()
{
    std::lock_guard<std::mutex> guard(fStateMutex);
    return fTitle.String();
}

void UIWindowSDL::SetTitle(const char* title)
{
    PString text(title != nullptr ? title : "");
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        fTitle = text;
    }
    // The text is captured by value because the function runs after this one has returned.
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
    // The SDL window is tested when the function runs and not when it is queued, since it may have
    // been destroyed in between.
    ExecuteFromMainThread([this, onTop]() {
        if (fSDLWindow != nullptr)
            SDL_SetWindowAlwaysOnTop(fSDLWindow, onTop ? SDL_TRUE : SDL_FALSE);
    });
}

void UIWindowSDL::OpenWindow()
{
    // Set before the event is handled, so IsHidden() gives the new answer at once.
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
    // A window with a parent view counts as active whatever its own focus.
    return fParentView != nullptr || fHasFocus.load(std::memory_order_acquire);
}

bool UIWindowSDL::IsKeyboardFocus()
{
    // Forcing adds to the real focus and never takes it away: after ForceKeyboardFocus(false) a
    // window that SDL has focused still reports true.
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
    if (buttons != nullptr) {
        *buttons = 0;
        // SDL orders its bits left, middle, right, while callers get left 1, right 2, middle 4, so
        // the state can't be passed through. Left and right together are 5 in SDL and 3 here.
        if ((state & SDL_BUTTON_LMASK) != 0)
            *buttons |= 1;
        if ((state & SDL_BUTTON_RMASK) != 0)
            *buttons |= 2;
        if ((state & SDL_BUTTON_MMASK) != 0)
            *buttons |= 4;
    }
    if (point != nullptr) {
        // The distance from the window's origin is scaled to pixels: a cursor at x 150 over a
        // window at x 100 gives 100 at scale 2.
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
    // SDL compares this version with its own before it fills the structure, so it must be set
    // ahead of the call.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(fSDLWindow, &info) != SDL_TRUE)
        return nullptr;
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL picks its video driver at run time, so a build with X11 support may still run on another
    // system and then gets null. The result is an X11 window number carried in a pointer and must
    // not be dereferenced.
    if (info.subsystem == SDL_SYSWM_X11)
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(info.info.x11.window));
#endif
    return nullptr;
}

void UIWindowSDL::ExecuteFromMainThread(std::function<void()> function)
{
    // Calling an empty std::function throws, so it is never queued.
    if (!function)
        return;
    {
        std::lock_guard<std::mutex> guard(fTaskMutex);
        // Queued before the event is posted; otherwise the main thread could handle the event
        // while the queue is still empty. Calls from the main thread are queued as well, so the
        // effect comes after this returns. If the post is refused, the function waits for the next
        // event of this kind.
        fMainThreadTasks.push_back(std::move(function));
    }
    (void)PostUserEvent(kRunQueuedFunctions, this, nullptr);
}

void UIWindowSDL::SetTransparency(float opacity)
{
    // SDL itself limits the opacity to 0..1.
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

// Cancel is 2 here but 1 in SimpleQuestionOKCancel, so callers can't share one test for it.
int UIWindowSDL::SimpleQuestionYesNoCancel(const char*, const char*)
{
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
