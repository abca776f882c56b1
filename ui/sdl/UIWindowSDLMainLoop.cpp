// The main-thread loop of the SDL windows: the registry of windows, event
// routing, the render pass with its upload (into the window surface, or
// into a renderer's texture where a render driver is named), and the
// renderer list.
//
// Threads: everything here but the registry lookups, ToolkitEventType and
// UIWindow_PostSDLWakeUpMessage runs on the main thread. windows_mutex
// guards window_list; it is held for each lookup, for the whole render pass
// and while a window-less event goes to every window, never while a
// targeted event is delivered. Lock order: windows_mutex, then a window's
// view lock.

#include "ui/sdl/UIWindowSDL.h"
#include "ui/sdl/UIWindowSDLPrivate.h"
#include "ui/sdl/X11Embed.h"
#include "ui/sdl/X11Xdnd.h"
#include "ui/window/UIWindowInspection.h"

#include "framework/ApplicationKit/PAlert.h"
#include "framework/ApplicationKit/PApplication.h"
#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PThread.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

PString sdl_render_driver;
bool sdl_force_using_software_renderer = false;
bool sdl_force_using_nonretina_screen = false;
bool sdl_force_rendering_in_each_vsync_interval = false;
bool sdl_present_through_texture = false;
int sdl_emulate_right_click = 0;
int sdl_invert_scrolling_direction = 0;
bool sdl_enable_screensaver = true;
std::atomic<SDL_threadID> sdl_main_threadid{0};

namespace
{

// Process-wide, made on first use so that windows built during static
// initialisation find them.
std::mutex& windows_mutex()
{
    static std::mutex sMutex;
    return sMutex;
}

TList<UIWindowSDL*>& window_list()
{
    static TList<UIWindowSDL*> sList;
    return sList;
}

// Main thread only.
bool break_event_handling_and_force_redraw = false;

std::once_flag sToolkitEventOnce;
std::atomic<std::uint32_t> sToolkitEventType{0};

constexpr std::uint32_t kQuitApplication = 0x51574954u; // 'QWIT'

constexpr const char* kAllocationAlertTitle = "Fatal error";
constexpr const char* kAllocationAlertText =
    "Window surface allocation failed.\nThis may be a problem with the render driver.\nSelect a "
    "different render driver under Settings / User Interface.";

bool IsRegistered(UIWindowSDL* window)
{
    std::lock_guard<std::mutex> guard(windows_mutex());
    return window_list().HasItem(window);
}

// A request that carries a semaphore must be answered even when the loop
// stops before handling it, or its thread would wait for ever.
void AnswerDroppedRequest(SDL_Event& event)
{
    if (event.type != ToolkitEventType())
        return;
    if (event.user.code == UIWindowSDL::kCreateWindow && event.user.data1 != nullptr) {
        auto* request = static_cast<UIWindowSDL::CreationRequest*>(event.user.data1);
        request->status = 1;
        if (request->semaphore != nullptr)
            request->semaphore->Release();
    } else if (event.user.code == UIWindowSDL::kDeleteWindow) {
        SDLHandleSingleEvent(event);
    }
}

// One render pass over every window; returns how many allocation failures
// wait to be reported.
int RenderPass(bool full)
{
    int failures = 0;
    std::lock_guard<std::mutex> guard(windows_mutex());
    // The count is read at every step.
    for (int i = 0; i < window_list().CountItems(); i++) {
        UIWindowSDL* window = window_list().ItemAt(i);
        if (window == nullptr || !window->IsReady())
            continue;
        PRect dirty(0, 0, -1, -1);
        const bool drawn = window->RenderUIBitmap(&dirty);
        // A pass that drew but sent nothing has nothing new to show.
        if (drawn || sdl_force_rendering_in_each_vsync_interval || full)
            (void)window->UploadAndPresent(dirty, full,
                                           full || sdl_force_rendering_in_each_vsync_interval);
        if (window->TakeFailureReport())
            failures++;
    }
    return failures;
}

} // namespace

std::uint32_t ToolkitEventType()
{
    std::call_once(sToolkitEventOnce, [] {
        std::uint32_t type = SDL_RegisterEvents(1);
        // None left: SDL's own user event type still keeps ours apart from
        // every system event.
        if (type == std::uint32_t(-1))
            type = SDL_USEREVENT;
        sToolkitEventType.store(type, std::memory_order_release);
    });
    return sToolkitEventType.load(std::memory_order_acquire);
}

void UIWindow_PostSDLWakeUpMessage()
{
    SDL_Event event{};
    event.type = ToolkitEventType();
    event.user.timestamp = SDL_GetTicks();
    event.user.windowID = 0;
    event.user.code = UIWindowSDL::kWakeUp;
    (void)SDL_PushEvent(&event);
}

void UIWindowSDL::BreakEventHandlingAndForceRedraw()
{
    break_event_handling_and_force_redraw = true;
}

// --- registry ------------------------------------------------------------------

bool IsValidWindow(UIWindowBase* window)
{
    if (window == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(windows_mutex());
    for (int i = 0; i < window_list().CountItems(); i++) {
        if (static_cast<UIWindowBase*>(window_list().ItemAt(i)) == window)
            return true;
    }
    return false;
}

UIWindowSDL* SDLWindowByID(unsigned id)
{
    // Windows without an SDL window (failed or deleted) have id 0 and are
    // never found: a request for one of them must not reach another.
    if (id == 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(windows_mutex());
    for (int i = 0; i < window_list().CountItems(); i++) {
        UIWindowSDL* window = window_list().ItemAt(i);
        if (window->IsReady() && window->SDLWindowID() == id)
            return window;
    }
    return nullptr;
}

UIWindowSDL* SDLWindowByPlatformHandle(void* handle)
{
    if (handle == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(windows_mutex());
    for (int i = 0; i < window_list().CountItems(); i++) {
        UIWindowSDL* window = window_list().ItemAt(i);
        if (window->GetPlatformHandle() == handle)
            return window;
    }
    return nullptr;
}

void SDLAddWindow(UIWindowSDL* window)
{
    std::lock_guard<std::mutex> guard(windows_mutex());
    if (window != nullptr && !window_list().HasItem(window))
        window_list().AddItem(window);
}

void SDLRemoveWindow(UIWindowSDL* window)
{
    std::lock_guard<std::mutex> guard(windows_mutex());
    window_list().RemoveItem(window);
}

int SDLCountWindows()
{
    std::lock_guard<std::mutex> guard(windows_mutex());
    return window_list().CountItems();
}

std::mutex& SDLWindowsMutex()
{
    return windows_mutex();
}

// --- routing -------------------------------------------------------------------

unsigned SDLGetWindowID(SDL_Event* event)
{
    constexpr unsigned kNone = unsigned(-1);
    if (event == nullptr)
        return kNone;
    switch (event->type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTEDITING:
    case SDL_TEXTINPUT:
    case SDL_WINDOWEVENT:
        return event->window.windowID;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
        return event->drop.windowID;
    default:
        break;
    }
    const std::uint32_t type = event->type;
    if (type == std::uint32_t(UI_SDL_MOUSEMOTION) ||
        type == std::uint32_t(UI_SDL_MOUSEBUTTONDOWN) ||
        type == std::uint32_t(UI_SDL_MOUSEBUTTONUP) || type == std::uint32_t(UI_SDL_MOUSEWHEEL) ||
        type == ToolkitEventType())
        return event->window.windowID;
    return kNone;
}

void SDLHandleSingleEvent(SDL_Event& event)
{
    if (event.type == SDL_SYSWMEVENT)
        return;
    const unsigned id = SDLGetWindowID(&event);
    if (id == unsigned(-1)) {
        std::lock_guard<std::mutex> guard(windows_mutex());
        for (int i = 0; i < window_list().CountItems(); i++) {
            UIWindowSDL* window = window_list().ItemAt(i);
            if (window->IsReady())
                window->OnSDLEvent(&event);
        }
        return;
    }
    if (event.type == ToolkitEventType()) {
        const std::int32_t code = event.user.code;
        if (id == 0 && code == UIWindowSDL::kCreateWindow) {
            (void)window_creator_thread(event.user.data1);
            return;
        }
        // Requests that name their window by address reach it while it is
        // registered, also when it has no SDL window; a deletion of a window
        // no longer there is still answered.
        if (code == UIWindowSDL::kDeleteWindow || code == UIWindowSDL::kRunQueuedFunctions) {
            auto* window = static_cast<UIWindowSDL*>(event.user.data1);
            if (window != nullptr && IsRegistered(window))
                window->OnSDLEvent(&event);
            else if (code == UIWindowSDL::kDeleteWindow && event.user.data2 != nullptr)
                static_cast<PSemaphore*>(event.user.data2)->Release();
            return;
        }
    }
    if (UIWindowSDL* window = SDLWindowByID(id)) {
        window->OnSDLEvent(&event);
        return;
    }
    if (id == 0)
        return;
    // An SDL window of someone else's (a native dialog's helper window):
    // its handler, when it set one, gets the event.
    if (SDL_Window* other = SDL_GetWindowFromID(id)) {
        using EventHandler = void (*)(SDL_Event*);
        if (auto handler = reinterpret_cast<EventHandler>(SDL_GetWindowData(other, "EventHandler")))
            handler(&event);
    }
}

// --- the pass ------------------------------------------------------------------

namespace
{
unsigned long sMainThreadPass = 0; // main thread only
} // namespace

unsigned long ui_sdl_detail::CurrentMainThreadPass()
{
    return sMainThreadPass;
}

bool ui_sdl_detail::OnSDLThread(UIWindowBase* window)
{
    const SDL_threadID main = sdl_main_threadid.load(std::memory_order_acquire);
    if (main != 0)
        return SDL_ThreadID() == main;
    // No pass has run yet: the thread of the window or the application.
    if (window != nullptr)
        return window->IsMainThread();
    if (p_app != nullptr)
        return PThread::FindCurrent() == p_app->MainThread();
    return true;
}

void SDLMainLoop_HandleEventsFromPluginAndRender(PApplication* application)
{
    sMainThreadPass++;
    SDL_threadID expected = 0;
    (void)sdl_main_threadid.compare_exchange_strong(expected, SDL_ThreadID());
    if (application == nullptr || !application->IsApplicationRunning())
        return;
    PTaskQueue* queue = application->TaskQueue();
    bool full = false;
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event) == 1) {
            if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
                break_event_handling_and_force_redraw = true;
                full = true;
                break;
            }
            if (!application->IsApplicationRunning()) {
                AnswerDroppedRequest(event);
                break;
            }
            if (event.type == SDL_QUIT) {
                (void)application->PostMessage(int(kQuitApplication));
                continue;
            }
            SDLHandleSingleEvent(event);
            // SDL hands over a dropped file's or text's copy: the window
            // took its own.
            if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT)
                SDL_free(event.drop.file);
            if (queue != nullptr)
                (void)queue->ExecuteAllTasks();
            if (break_event_handling_and_force_redraw)
                break;
        }
        // Drags from other X clients: their messages were kept back from
        // SDL while it read the connection above.
        p_x11_xdnd_dispatch();
        // Tasks added without a wake-up event run here too.
        if (queue != nullptr)
            (void)queue->ExecuteAllTasks();
        // Failures are reported once the registry and the view locks are
        // free: the alert may wait for the user.
        if (RenderPass(full) > 0)
            (void)PSimpleAlert(kAllocationAlertTitle, kAllocationAlertText);
        if (!break_event_handling_and_force_redraw)
            return;
        break_event_handling_and_force_redraw = false;
    }
}

bool SDLMainLoop_IsQuiet(PApplication* application)
{
    if (sdl_force_rendering_in_each_vsync_interval || break_event_handling_and_force_redraw)
        return false;
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE || p_x11_xdnd_pending())
        return false;
    PTaskQueue* queue = application != nullptr ? application->TaskQueue() : nullptr;
    if (queue != nullptr && queue->CountTasks() > 0)
        return false;
    std::unique_lock<std::mutex> guard(windows_mutex(), std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    for (int i = 0; i < window_list().CountItems(); i++) {
        UIWindowSDL* window = window_list().ItemAt(i);
        if (window != nullptr && window->IsReady() && !window->HasNothingToDraw())
            return false;
    }
    return true;
}

std::string SDLMainLoop_DescribeUnsettled(PApplication* application, void* display)
{
    std::vector<std::string> busy;
    auto add = [&busy](const std::string& words) {
        // Each word once, in the order first met.
        std::size_t start = 0;
        while (start < words.size()) {
            std::size_t end = words.find(", ", start);
            if (end == std::string::npos)
                end = words.size();
            const std::string word = words.substr(start, end - start);
            if (!word.empty() && std::find(busy.begin(), busy.end(), word) == busy.end())
                busy.push_back(word);
            start = end + 2;
        }
    };
    const int queuedX = p_x11_round_trip(display);
    PTaskQueue* queue = application != nullptr ? application->TaskQueue() : nullptr;
    if (queuedX > 0 || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE ||
        p_x11_xdnd_pending() || (queue != nullptr && queue->CountTasks() > 0))
        add("events");
    {
        std::unique_lock<std::mutex> guard(windows_mutex(), std::try_to_lock);
        if (!guard.owns_lock()) {
            add("windows");
        } else {
            for (int i = 0; i < window_list().CountItems(); i++) {
                UIWindowSDL* window = window_list().ItemAt(i);
                if (window == nullptr || !window->IsReady())
                    continue;
                if (window->OwesPresent())
                    add("present");
                add(ui_window_unsettled(window));
            }
        }
    }
    std::string text;
    for (const std::string& word : busy)
        text += (text.empty() ? "" : ", ") + word;
    return text;
}

namespace
{

// The whole pixels of `dirty` inside the output and the buffer; false when
// the rectangle misses them. A valid rectangle without pixels gives an
// empty `out`.
bool DirtyPixels(PRect dirty, PRect output, PRect buffer, SDL_Rect* out)
{
    const PRect area = dirty & output & buffer;
    *out = SDL_Rect{0, 0, 0, 0};
    if (!area.IsValid())
        return false;
    const int left = int(std::floor(area.left));
    const int top = int(std::floor(area.top));
    const int right = int(std::ceil(area.right));
    const int bottom = int(std::ceil(area.bottom));
    if (right > left && bottom > top)
        *out = SDL_Rect{left, top, right - left, bottom - top};
    return true;
}

} // namespace

bool UIWindowSDL::UploadAndPresent(PRect dirty, bool full, bool presentAlways)
{
    if (fSDLWindow == nullptr)
        return false;
    if (fRendererChangePending) {
        fRendererChangePending = false;
        if (fSDLRenderer != nullptr)
            SDL_DestroyRenderer(fSDLRenderer);
        fSDLRenderer = nullptr;
        MakeRenderer(false);
        full = true;
    }
    if (fUseWindowSurface)
        return UploadToWindowSurface(dirty, full);
    if (fSDLRenderer == nullptr)
        return false;
    return UploadToTexture(dirty, full, presentAlways);
}

bool UIWindowSDL::BeginOutputCopy(int ow, int oh, const PRect& output, PRect* dirty)
{
    const int fit = FitBufferToOutput(ow, oh);
    if (fit < 0)
        return false;
    if (fit > 0)
        *dirty = output;
    if (!LockViewHierarchy()) {
        fTextureNeedsFullUpload = true;
        return false;
    }
    return true;
}

int UIWindowSDL::FitBufferToOutput(int ow, int oh)
{
    if (ow <= fBufferWindow.width && oh <= fBufferWindow.height)
        return 0;
    const float scale = ScaleFactor();
    {
        std::lock_guard<std::mutex> guard(fStateMutex);
        fWidthPoints = std::max(1.0f, std::floor(float(ow) / scale));
        fHeightPoints = std::max(1.0f, std::floor(float(oh) / scale));
    }
    HandleFrameResized(int(float(ow) / scale), int(float(oh) / scale), true);
    PRect again(0, 0, -1, -1);
    (void)RenderUIBitmap(&again);
    if (ow > fBufferWindow.width || oh > fBufferWindow.height) {
        // No buffer of that size: skipped, sent whole next time.
        fTextureNeedsFullUpload = true;
        return -1;
    }
    return 1;
}

bool UIWindowSDL::UploadToTexture(PRect dirty, bool full, bool presentAlways)
{
    int ow = 0, oh = 0;
    if (SDL_GetRendererOutputSize(fSDLRenderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0)
        return false;
    const PRect output(0, 0, float(ow), float(oh));
    if (fStreamingTexture != nullptr) {
        int tw = 0, th = 0;
        bool remake = full;
        if (!remake && SDL_QueryTexture(fStreamingTexture, nullptr, nullptr, &tw, &th) == 0)
            remake = tw != ow || th != oh;
        if (remake) {
            SDL_DestroyTexture(fStreamingTexture);
            fStreamingTexture = nullptr;
        }
    }
    if (fStreamingTexture == nullptr) {
        if (ow <= kMaxSidePixels && oh <= kMaxSidePixels)
            fStreamingTexture = SDL_CreateTexture(fSDLRenderer, SDL_PIXELFORMAT_ARGB8888,
                                                  SDL_TEXTUREACCESS_STREAMING, ow, oh);
        if (fStreamingTexture == nullptr) {
            // Nothing of this pass reaches the screen; the next pass tries
            // again and then sends the whole buffer.
            fTextureNeedsFullUpload = true;
            NoteFailure(&fTextureFailures);
            return false;
        }
        // A plain copy: the buffer's alpha must not blend with what the
        // renderer held.
        SDL_SetTextureBlendMode(fStreamingTexture, SDL_BLENDMODE_NONE);
        fTextureNeedsFullUpload = true;
        fFailureReported.store(false, std::memory_order_release);
    }
    if (fTextureNeedsFullUpload)
        dirty = output;
    bool uploaded = false;
    if (dirty.IsValid()) {
        if (!BeginOutputCopy(ow, oh, output, &dirty))
            return false;
        SDL_Rect target;
        if (DirtyPixels(dirty, output, fBufferWindow.FrameRectangle(), &target)) {
            const std::uint32_t* pixels =
                fBufferWindow.PointerForPointNoClipping(float(target.x), float(target.y));
            if (target.w == 0) {
                fTextureNeedsFullUpload = false;
            } else if (pixels != nullptr) {
                if (SDL_UpdateTexture(fStreamingTexture, &target, pixels,
                                      fBufferWindow.width * 4) == 0) {
                    fTextureNeedsFullUpload = false;
                    uploaded = true;
                } else {
                    fTextureNeedsFullUpload = true;
                }
            }
        }
        UnlockViewHierarchy();
    }
    if (!uploaded && !presentAlways)
        return true;
    // A present without a copy would show whatever the back buffer held;
    // a texture that lacks part of the picture is not shown at all.
    if (fTextureNeedsFullUpload)
        return true;
    const SDL_Rect source{0, 0, ow, oh};
    SDL_RenderCopy(fSDLRenderer, fStreamingTexture, &source, nullptr);
    SDL_RenderPresent(fSDLRenderer);
    fPresentedPixels.fetch_add(std::uint64_t(ow) * std::uint64_t(oh), std::memory_order_acq_rel);
    return true;
}

bool UIWindowSDL::UploadToWindowSurface(PRect dirty, bool full)
{
    if (fSDLWindow == nullptr)
        return false;
    // The size is checked before SDL is asked for a surface of it.
    int ow = 0, oh = 0;
    SDL_GetWindowSizeInPixels(fSDLWindow, &ow, &oh);
    if (ow <= 0 || oh <= 0)
        return false;
    SDL_Surface* surface = nullptr;
    if (ow <= kMaxSidePixels && oh <= kMaxSidePixels) {
        ui_sdl_detail::PreferPlainWindowSurface();
        surface = SDL_GetWindowSurface(fSDLWindow);
    }
    if (surface == nullptr || surface->format == nullptr || surface->w <= 0 || surface->h <= 0 ||
        surface->format->BytesPerPixel != 4) {
        // As a texture that could not be made: the next pass tries again
        // and then sends the whole buffer.
        fWindowSurface = nullptr;
        fTextureNeedsFullUpload = true;
        NoteFailure(&fTextureFailures);
        return false;
    }
    // SDL remakes the surface after a resize; a new one holds nothing of
    // ours yet.
    if (full || surface != fWindowSurface || surface->w != fWindowSurfaceWidth ||
        surface->h != fWindowSurfaceHeight) {
        if (surface != fWindowSurface)
            fFailureReported.store(false, std::memory_order_release);
        fWindowSurface = surface;
        fWindowSurfaceWidth = surface->w;
        fWindowSurfaceHeight = surface->h;
        fTextureNeedsFullUpload = true;
    }
    ow = surface->w;
    oh = surface->h;
    const PRect output(0, 0, float(ow), float(oh));
    if (fTextureNeedsFullUpload)
        dirty = output;
    if (!dirty.IsValid())
        return true;
    if (!BeginOutputCopy(ow, oh, output, &dirty))
        return false;
    SDL_Rect target;
    bool copied = false;
    if (DirtyPixels(dirty, output, fBufferWindow.FrameRectangle(), &target)) {
        if (target.w == 0)
            fTextureNeedsFullUpload = false;
        else
            copied = CopyToWindowSurface(surface, target);
    }
    UnlockViewHierarchy();
    if (!copied) {
        if (target.w > 0)
            fTextureNeedsFullUpload = true;
        return true;
    }
    // Only the rectangle goes to the screen: on X11 one image put of its
    // pixels, whatever the window's size.
    if (SDL_UpdateWindowSurfaceRects(fSDLWindow, &target, 1) != 0) {
        fTextureNeedsFullUpload = true;
        return true;
    }
    fTextureNeedsFullUpload = false;
    fWindowSurfaceUpdates++;
    fLastWindowSurfaceUpdate = PRect(float(target.x), float(target.y), float(target.x + target.w),
                                     float(target.y + target.h));
    fPresentedPixels.fetch_add(std::uint64_t(target.w) * std::uint64_t(target.h),
                               std::memory_order_acq_rel);
    return true;
}

bool UIWindowSDL::CopyToWindowSurface(SDL_Surface* surface, const SDL_Rect& area)
{
    const std::uint32_t* pixels =
        fBufferWindow.PointerForPointNoClipping(float(area.x), float(area.y));
    if (pixels == nullptr || area.x < 0 || area.y < 0 || area.x + area.w > surface->w ||
        area.y + area.h > surface->h)
        return false;
    const std::uint32_t format = surface->format->format;
    if (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) {
        // The buffer's own layout (the X8 form ignores the alpha byte): rows
        // are copied as they are.
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
            return false;
        const std::size_t rowBytes = std::size_t(area.w) * 4;
        const std::size_t sourcePitch = std::size_t(fBufferWindow.width) * 4;
        const auto* from = reinterpret_cast<const std::uint8_t*>(pixels);
        auto* to = static_cast<std::uint8_t*>(surface->pixels) +
                   std::size_t(area.y) * std::size_t(surface->pitch) + std::size_t(area.x) * 4;
        for (int y = 0; y < area.h; y++) {
            std::memcpy(to, from, rowBytes);
            from += sourcePitch;
            to += surface->pitch;
        }
        if (SDL_MUSTLOCK(surface))
            SDL_UnlockSurface(surface);
        return true;
    }
    // Any other 32-bit layout: SDL converts, as a plain copy (the buffer's
    // alpha must not blend with what the surface held).
    if (fPixelSurface == nullptr)
        return false;
    SDL_SetSurfaceBlendMode(fPixelSurface, SDL_BLENDMODE_NONE);
    SDL_Rect from = area;
    SDL_Rect to = area;
    return SDL_BlitSurface(fPixelSurface, &from, surface, &to) == 0;
}

// --- renderer list ------------------------------------------------------------------

PString UIWindowSDL::GetRenderersInfo()
{
    std::string text;
    char line[256];
    const int count = SDL_GetNumRenderDrivers();
    std::snprintf(line, sizeof line, "%d render drivers found:\n", count);
    text += line;
    for (int i = 0; i < count; i++) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) != 0)
            continue;
        std::snprintf(line, sizeof line, "[%d] '%s':   %s%s%s%s    formats={", i,
                      info.name != nullptr ? info.name : "",
                      (info.flags & SDL_RENDERER_SOFTWARE) != 0 ? "SW " : "",
                      (info.flags & SDL_RENDERER_ACCELERATED) != 0 ? "ACC " : "",
                      (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 ? "VSYNC " : "",
                      (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0 ? "TXTR " : "");
        text += line;
        const unsigned formats = std::min<unsigned>(info.num_texture_formats, 16);
        for (unsigned f = 0; f < formats; f++) {
            std::snprintf(line, sizeof line, "%s0x%X", f > 0 ? ", " : "", info.texture_formats[f]);
            text += line;
        }
        text += "}\n";
    }
    return PString(text.c_str());
}
