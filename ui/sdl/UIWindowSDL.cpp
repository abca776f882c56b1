#include "ui/sdl/UIWindowSDL.h"
#include "ui/sdl/UIWindowSDLPrivate.h"

#include "framework/ApplicationKit/PApplication.h"
#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PThread.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "ui/colour/UIColorManager.h"
#include "ui/elements/UIElement.h"
#include "ui/sdl/UIHostRunLoop.h"
#include "ui/sdl/X11Embed.h"
#include "ui/sdl/X11Xdnd.h"
#include "ui/window/UIAlertLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <SDL_syswm.h>

namespace
{

// SDL's X connection when SDL runs on X11, from a hidden window made and
// destroyed for the purpose: SDL names its connection only through a window.
void* SDLX11DisplayWithoutWindow()
{
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (probe == nullptr)
        return nullptr;
    void* display = ui_sdl_detail::SDLX11Display(probe);
    SDL_DestroyWindow(probe);
    return display;
}

// Our window as a direct child of the host's X11 window (the parent view is
// its window id), made on SDL's connection and handed to SDL for rendering
// and events. Null when SDL is not on X11, the id names no window, or X or
// SDL refuses; the caller then goes on as for a free window.
SDL_Window* CreateInHostWindow(void* parentView, const PRect& frame)
{
    const auto parent = reinterpret_cast<PX11Window>(parentView);
    void* display = SDLX11DisplayWithoutWindow();
    PX11Window child = 0;
    int status =
        p_x11_embed_create_child(display, parent, int(frame.Width()), int(frame.Height()), &child);
    if (status != kX11EmbedOk) {
        std::fprintf(stderr, "Vaxo: cannot create the editor in host window 0x%lx: %s\n",
                     (unsigned long)parent, p_x11_embed_status_text(status));
        return nullptr;
    }
    SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<void*>(child));
    if (window == nullptr) {
        std::fprintf(stderr, "Vaxo: SDL cannot take the editor's X11 window: %s\n", SDL_GetError());
        p_x11_embed_destroy(display, child);
        return nullptr;
    }
    // SDL selects no input on a window it did not create.
    status = p_x11_embed_select_input(display, child);
    if (status == kX11EmbedOk)
        status = p_x11_embed_map(display, child);
    if (status != kX11EmbedOk) {
        std::fprintf(stderr, "Vaxo: cannot show the editor in host window 0x%lx: %s\n",
                     (unsigned long)parent, p_x11_embed_status_text(status));
        SDL_DestroyWindow(window);
        p_x11_embed_destroy(display, child);
        return nullptr;
    }
    SDL_SetWindowData(window, ui_sdl_detail::kEmbeddedChildKey, reinterpret_cast<void*>(child));
    return window;
}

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

} // namespace

void* ui_sdl_detail::SDLX11Display(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11)
        return info.info.x11.display;
#else
    (void)window;
#endif
    return nullptr;
}

using ui_sdl_detail::PackLimits;
using ui_sdl_detail::SafeSide;

// --- construction -------------------------------------------------------------

UIWindowSDL::UIWindowSDL(PRect frame, const char* name, const char* title, int type, int flags,
                         void* parentView, PApplication* application)
    : UIWindowBase(frame, name, title, type, flags), fCreatingThread(PThread::FindCurrent())
{
    (void)ToolkitEventType();
    SetApplication(application != nullptr ? application : p_app);
    Setup(frame, title, type, flags, parentView);
    StartHelpTask();
}

void UIWindowSDL::PostShowHelpRequest()
{
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        if (fEventPointerKnown ? !fPointerInside : fPointerFoundOutside)
            return;
        if (fEventPointerKnown && fHelpLookKnown && fEventPointer == fHelpLookPointer &&
            !fHelpLookStale.load(std::memory_order_acquire))
            return;
    }
    // By window id: a request that arrives after the window went is dropped
    // by the routing.
    (void)PostUserEvent(kShowHelp, nullptr, nullptr);
}

UIWindowSDL::~UIWindowSDL()
{
    // A question still waiting (on the input thread, say) ends first, and
    // its asker leaves the window before the window's own part goes.
    ui_alert_window_ending(this, true);
    // The input thread may be polling the pointer through this window: it
    // ends before anything of the window goes.
    EndInput();
    // A window deleted without its quit sequence must not stay behind in the
    // registry, where the next pass would render it, nor keep its SDL
    // objects: the main thread destroys them here. Another thread may free
    // only the pixel memory; SDL's own objects then go with SDL_Quit.
    SDLRemoveWindow(this);
    if (IsMainThread()) {
        DeleteWindow_InMainThread(nullptr);
    } else if (fPixelSurface != nullptr) {
        fBufferWindow.SetTo(PRect(0, 0, 0, 0), PRect(0, 0, 0, 0), 4, nullptr);
        SDL_FreeSurface(fPixelSurface);
        fPixelSurface = nullptr;
    }
    std::lock_guard<std::mutex> guard(fTaskMutex);
    fMainThreadTasks.clear();
}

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
    const float w = width > 0 ? width : 1;
    const float h = height > 0 ? height : 1;
    return new UIWindowSDL(PRect(0, 0, w, h), name, title, type, flags, parentView, application);
}

bool UIWindowSDL::IsMainThread()
{
    PApplication* application = Application();
    const thread_id main = application != nullptr ? application->MainThread() : fCreatingThread;
    return PThread::FindCurrent() == main;
}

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

int UIWindowSDL::CreateOnMainThread(CreationRequest* request)
{
    if (request == nullptr || request->window == nullptr)
        return 1;
    UIWindowSDL* window = request->window;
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
    if (!sdl_force_using_nonretina_screen)
        flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    const bool resizable = (request->flags & 0x30) != 0;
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
    SDL_SetHint("SDL_RENDER_SCALE_QUALITY", "1");
    SDL_SetHint("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1");
    SDL_SetHint("SDL_TOUCH_MOUSE_EVENTS", "1");
    if (sdl_enable_screensaver)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();

    // Inside the host's window when there is one; when that fails the
    // window is made as a free window and the parent view stays unset.
    const PRect frame = request->frame;
    SDL_Window* sdlWindow = nullptr;
    if (request->parentView != nullptr) {
        sdlWindow = CreateInHostWindow(request->parentView, frame);
        if (sdlWindow != nullptr)
            window->fParentView = request->parentView;
    }
    if (sdlWindow == nullptr)
        sdlWindow =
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
    window->fSDLWindowID.store(SDL_GetWindowID(sdlWindow), std::memory_order_release);
    window->fNativeWindowID.store(
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window->GetPlatformHandle())),
        std::memory_order_release);
    // Files dragged in from other X clients: the protocol is spoken here,
    // not by SDL (X11Xdnd.h). Without it SDL's own handling stays.
    if (void* display = ui_sdl_detail::SDLX11Display(sdlWindow)) {
        PX11DropHandlers handlers;
        handlers.hover = [window](int x, int y) { return window->HoverDraggedFiles(x, y); };
        handlers.leave = [window]() { window->EndDraggedFilesHover(); };
        handlers.drop = [window](int x, int y, const std::string& list) {
            return window->DropDraggedFiles(x, y, list);
        };
        const int status = p_x11_xdnd_register(
            display, PX11Window(window->fNativeWindowID.load(std::memory_order_acquire)),
            std::move(handlers));
        if (status != kX11EmbedOk)
            std::fprintf(stderr, "Vaxo: files dropped from other programs go through SDL: %s\n",
                         p_x11_embed_status_text(status));
    }
    SDL_SetWindowMinimumSize(sdlWindow, 128, 128);
    SDL_SetWindowMaximumSize(sdlWindow, 8192, 8192);

    // Without a renderer the window surface presents: a window always has
    // a way to the screen, and failures to make one show in the pass.
    window->MakeRenderer(true);

    int ow = 0, oh = 0, ww = 0, wh = 0;
    (void)window->OutputSizeInPixels(&ow, &oh);
    SDL_GetWindowSize(sdlWindow, &ww, &wh);
    float scale = 1.0f;
    if (!sdl_force_using_nonretina_screen && ww > 0)
        scale = float(ow / ww);
    if (RequestedRenderDriver() == PString("software") || (scale != 1.0f && scale != 2.0f))
        scale = 1.0f;
    window->SetScaleFactor(scale);

    std::uint32_t background = 0xFF000000u;
    if (ui_color_manager != nullptr)
        background = ui_color_manager->GetRGBColor(0xF00000);
    if (window->fUseWindowSurface) {
        // The surface is asked for here the first time: SDL decides now how
        // to back it.
        ui_sdl_detail::PreferPlainWindowSurface();
        if (SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow)) {
            (void)SDL_FillRect(surface, nullptr,
                               SDL_MapRGB(surface->format, std::uint8_t(background >> 16),
                                          std::uint8_t(background >> 8), std::uint8_t(background)));
            (void)SDL_UpdateWindowSurface(sdlWindow);
        }
    } else {
        SDL_SetRenderDrawColor(window->fSDLRenderer, std::uint8_t(background >> 16),
                               std::uint8_t(background >> 8), std::uint8_t(background), 255);
        SDL_RenderClear(window->fSDLRenderer);
    }
    return finish(0);
}

void UIWindowSDL::MakeRenderer(bool withFallbacks)
{
    // Whatever presented before is gone: the next upload sends everything.
    fSDLRenderer = nullptr;
    fStreamingTexture = nullptr;
    fTextureNeedsFullUpload = true;
    fUseWindowSurface = true;
    fWindowSurface = nullptr;
    const PString driver = RequestedRenderDriver();
    if (driver.IsEmpty() && !sdl_present_through_texture)
        return;

    int index = -1;
    if (!driver.IsEmpty()) {
        const int count = SDL_GetNumRenderDrivers();
        for (int i = 0; i < count; i++) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name != nullptr &&
                driver == PString(info.name)) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            std::fprintf(stderr,
                         "Vaxo: there is no render driver \"%s\"; presenting through the %s\n",
                         driver.String(), kWindowSurfaceName);
            return;
        }
    }
    // SDL's software renderer draws into the window surface, which it asks
    // for while it is made: that surface too must be plain memory.
    ui_sdl_detail::PreferPlainWindowSurface();
    SDL_Renderer* renderer = nullptr;
    if (sdl_force_using_software_renderer)
        renderer = SDL_CreateRenderer(fSDLWindow, -1, SDL_RENDERER_SOFTWARE);
    else
        renderer = SDL_CreateRenderer(fSDLWindow, index,
                                      SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // A driver the user named is that driver or none: SDL's other choices
    // may be just what the setting was meant to avoid.
    if (renderer == nullptr && withFallbacks && index < 0) {
        const std::uint32_t fallbacks[] = {SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC,
                                           SDL_RENDERER_ACCELERATED, 0};
        for (std::uint32_t rendererFlags : fallbacks) {
            renderer = SDL_CreateRenderer(fSDLWindow, -1, rendererFlags);
            if (renderer != nullptr)
                break;
        }
    }
    if (renderer == nullptr) {
        std::fprintf(stderr,
                     "Vaxo: cannot create the renderer \"%s\" (%s); presenting through the %s\n",
                     driver.IsEmpty() ? "default" : driver.String(), SDL_GetError(),
                     kWindowSurfaceName);
        return;
    }
    fSDLRenderer = renderer;
    fUseWindowSurface = false;
}

bool UIWindowSDL::OutputSizeInPixels(int* width, int* height) const
{
    *width = 0;
    *height = 0;
    if (fSDLRenderer != nullptr)
        return SDL_GetRendererOutputSize(fSDLRenderer, width, height) == 0;
    if (fSDLWindow == nullptr)
        return false;
    SDL_GetWindowSizeInPixels(fSDLWindow, width, height);
    return true;
}

PString UIWindowSDL::PresenterName() const
{
    if (fSDLRenderer != nullptr) {
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(fSDLRenderer, &info) == 0 && info.name != nullptr)
            return PString(info.name);
        return PString();
    }
    if (fSDLWindow != nullptr && fUseWindowSurface)
        return PString(kWindowSurfaceName);
    return PString();
}

PString UIWindowSDL::RequestedRenderDriver()
{
    // Read, never changed: the process's environment is the host's.
    if (const char* driver = std::getenv("VAXO_RENDER_DRIVER"))
        return PString(driver);
    return sdl_render_driver;
}

void ui_sdl_detail::PreferPlainWindowSurface()
{
    // SDL backs a window surface with a texture of an accelerated renderer
    // unless told otherwise; on a machine without a GPU that is OpenGL on a
    // software rasteriser, which costs several times the copy it replaces
    // and loads the GL driver into the host's process. Set with override
    // priority, so that no environment setting brings it back; SDL reads
    // it whenever it makes a window's surface (the first time, and after a
    // resize).
    const char* current = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    if (current == nullptr || std::strcmp(current, "0") != 0)
        (void)SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
}

// --- pixel buffer ------------------------------------------------------------------

void UIWindowSDL::AllocateNewBitmap(int width, int height)
{
    const int scale = std::max(1, int(ScaleFactor()));
    const long long w = (long long)std::max(width, 0) * scale;
    const long long h = (long long)std::max(height, 0) * scale;
    if (w <= fBitmapWidth && h <= fBitmapHeight)
        return;
    // The new surface is made before the old one goes: a failure keeps the
    // old buffer and leaves the allocated size as it was, so the next
    // request tries again.
    SDL_Surface* surface = nullptr;
    if (w >= 1 && h >= 1 && w <= kMaxSidePixels && h <= kMaxSidePixels)
        surface = SDL_CreateRGBSurface(0, int(w), int(h), 32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu,
                                       0xFF000000u);
    if (surface == nullptr || surface->pitch != int(w) * 4) {
        if (surface != nullptr)
            SDL_FreeSurface(surface);
        // Reported after the pass, with no lock held: a modal alert here
        // would stop the main thread while it holds the registry and the
        // view lock.
        NoteFailure(&fSurfaceFailures);
        return;
    }
    fBufferWindow.SetTo(PRect(0, 0, 0, 0), PRect(0, 0, 0, 0), 4, nullptr);
    if (fPixelSurface != nullptr)
        SDL_FreeSurface(fPixelSurface);
    fPixelSurface = surface;
    fBitmapWidth = int(w);
    fBitmapHeight = int(h);
    fBitmapBytes = int(w * h * 4);
    const PRect frame(0, 0, float(w), float(h));
    fBufferWindow.SetTo(frame, frame, 4, surface->pixels);
    fFailureReported.store(false, std::memory_order_release);
}

void UIWindowSDL::NoteFailure(std::atomic<int>* counter)
{
    counter->fetch_add(1, std::memory_order_acq_rel);
    if (!fFailureReported.load(std::memory_order_acquire))
        fFailurePending.store(true, std::memory_order_release);
}

bool UIWindowSDL::TakeFailureReport()
{
    if (!fFailurePending.exchange(false, std::memory_order_acq_rel))
        return false;
    fFailureReported.store(true, std::memory_order_release);
    return true;
}

bool UIWindowSDL::RenderUIBitmap(PRect* dirtyOut)
{
    if (!LockViewHierarchy())
        return false;
    if (fPixelSurface == nullptr) {
        UnlockViewHierarchy();
        return false;
    }
    if (IsLayoutPending())
        RecalculateLayout2();
    const PRect dirty = DirtyRect();
    const bool valid = dirty.IsValid();
    if (valid) {
        const PRect clipped = dirty & fBufferWindow.FrameRectangle();
        if (dirtyOut != nullptr)
            *dirtyOut = clipped;
        Render(clipped);
        fRenderedUpdates++;
    }
    UnlockViewHierarchy();
    return valid;
}

bool UIWindowSDL::HasNothingToDraw()
{
    shared_mutex* lock = ViewHierarchyLocker();
    if (!lock->MayLock() || !lock->try_lock())
        return false;
    const bool nothing = !DirtyRect().IsValid() && !IsLayoutPending();
    lock->unlock();
    return nothing;
}

void UIWindowSDL::PlatformInvalidate(PRect dirty)
{
    if (!fHelpLookStale.load(std::memory_order_acquire)) {
        const std::uint64_t packed = fHelpLookPixel.load(std::memory_order_acquire);
        const float x = float(std::int32_t(std::uint32_t(packed >> 32)));
        const float y = float(std::int32_t(std::uint32_t(packed)));
        if (dirty.IsValid() && x >= dirty.left && x < dirty.right && y >= dirty.top &&
            y < dirty.bottom)
            fHelpLookStale.store(true, std::memory_order_release);
    }
    UIHostRunLoop::WakeFromAnyThread();
}

void UIWindowSDL::PlatformLayoutInvalidated()
{
    UIHostRunLoop::WakeFromAnyThread();
}

void UIWindowSDL::ForceRedraw(bool evenWhenClean, bool newRenderer)
{
    // SDL may be called on the main thread only; elsewhere the next pass
    // draws.
    if (!IsMainThread()) {
        Invalidate();
        return;
    }
    PRect dirty(0, 0, -1, -1);
    const bool drawn = RenderUIBitmap(&dirty);
    if (!drawn && !sdl_force_rendering_in_each_vsync_interval && !evenWhenClean)
        return;
    if (newRenderer && fSDLWindow != nullptr) {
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
    PSemaphore done;
    if (PostUserEvent(kDeleteWindow, this, &done)) {
        done.Acquire();
        return;
    }
    // Nobody would answer (SDL's events have ended): the window leaves the
    // registry, and its SDL objects, which only the main thread may free,
    // are left behind for SDL's own ending. SDL sets no error for a queue
    // that has ended, and asking for one would give this thread an error
    // buffer that SDL never frees.
    std::fprintf(stderr, "Vaxo: window deletion request refused: SDL's events have ended\n");
    SDLRemoveWindow(this);
}

void UIWindowSDL::DeleteWindow_InMainThread(PSemaphore* done)
{
    // Out of the registry first: no pass or event reaches it from here on.
    SDLRemoveWindow(this);
    fBufferWindow.SetTo(PRect(0, 0, 0, 0), PRect(0, 0, 0, 0), 4, nullptr);
    if (fPixelSurface != nullptr)
        SDL_FreeSurface(fPixelSurface);
    fPixelSurface = nullptr;
    fBitmapWidth = 0;
    fBitmapHeight = 0;
    fBitmapBytes = 0;
    const auto child = fSDLWindow != nullptr ? reinterpret_cast<PX11Window>(SDL_GetWindowData(
                                                   fSDLWindow, ui_sdl_detail::kEmbeddedChildKey))
                                             : PX11Window(0);
    void* display = child != 0 ? ui_sdl_detail::SDLX11Display(fSDLWindow) : nullptr;
    // No drag reaches the window once it starts going.
    if (fSDLWindow != nullptr) {
        EndPressesHeldHere();
        if (void* connection = ui_sdl_detail::SDLX11Display(fSDLWindow))
            p_x11_xdnd_unregister(connection,
                                  PX11Window(fNativeWindowID.load(std::memory_order_acquire)));
    }
    fDragMessage.reset();
    // A host may destroy its window (and ours with it) before it closes the
    // view: SDL's requests on the dead window must not reach Xlib's default
    // error handler, which would end the host.
    (void)p_x11_embed_trapped(display, [this]() {
        if (fStreamingTexture != nullptr)
            SDL_DestroyTexture(fStreamingTexture);
        fStreamingTexture = nullptr;
        if (fSDLRenderer != nullptr)
            SDL_DestroyRenderer(fSDLRenderer);
        fSDLRenderer = nullptr;
        fWindowSurface = nullptr; // goes with the SDL window
        if (fSDLWindow != nullptr)
            SDL_DestroyWindow(fSDLWindow);
    });
    // SDL leaves a window it did not create: our child in the host's window
    // goes here.
    if (child != 0)
        p_x11_embed_destroy(display, child);
    fSDLWindow = nullptr;
    fSDLWindowID.store(0, std::memory_order_release);
    fNativeWindowID.store(0, std::memory_order_release);
    if (done != nullptr)
        done->Release();
}
