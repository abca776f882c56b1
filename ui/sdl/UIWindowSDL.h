#pragma once

#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/ThreadID.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"
#include "ui/window/UIWindowBase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <SDL.h>

class PApplication;
class PSemaphore;

// UIWindowSDL: the toolkit's window on SDL2. The toolkit draws every pixel
// itself into the pixel surface's memory (BufferWindow), and the main
// thread's pass sends the dirty part to the screen in one of two ways:
// - By default through SDL's window surface, with no SDL renderer: the
//   dirty part is copied into the surface and only its rectangle is
//   presented (on X11 a shared-memory image put where the server offers
//   it, else a plain one), so a small change costs in proportion to its
//   size. SDL is told not to back the surface with a texture of an
//   accelerated renderer: where there is no GPU that would be OpenGL run
//   by a software rasteriser, many times the cost of the copy.
// - Where the render driver setting names an SDL render driver (or
//   sdl_present_through_texture asks for one), through that renderer: the
//   dirty part goes into one streaming texture, which is copied and
//   presented whole (cheap on a GPU). A named driver that cannot be had
//   leaves the window on its window surface, and says so on stderr.
//
// Threads: every SDL call on the window, its renderer, texture and surface
// runs on the main thread, the thread that constructed the application (or,
// without one, the window). Other threads hand work over as a toolkit user
// event (ToolkitEventType); creation and deletion then wait on a semaphore
// until the main thread's next pass has done it. A window built on another
// thread is registered by the main thread but takes part in passes and
// event routing only once its constructor has finished.
//   fStateMutex guards the size kept in points, the move and resize targets
//     and the title; it is taken on its own, never while calling out.
//   fTaskMutex guards fMainThreadTasks.
//   fCaptureMutex guards the pointer capture, the size-changed callback and
//     the smooth-resize state; callbacks run after it is released.
//   The pixel surface, the buffer and the allocated size change on the main
//     thread or in the constructor, under the view lock.
// Lock order: windows_mutex (the registry, UIWindowSDLMainLoop.cpp), then
// the view lock; fStateMutex, fTaskMutex and fCaptureMutex are leaves.
class UIWindowSDL : public UIWindowBase
{
public:
    // Codes of the toolkit user events (SDL user events of ToolkitEventType;
    // code in `code`, the target window's SDL id in `windowID`).
    enum UserEventCode : std::int32_t {
        kRunQueuedFunctions = 0,
        kCreateWindow = 1,
        kDeleteWindow = 2,
        kHideWindow = 3,
        kShowWindow = 4,
        kMoveWindow = 5,
        kResizeWindow = 6,
        kRaiseWindow = 7,
        kWakeUp = 10,
        kSetCursorShape = 11,
        kSizeLimits = 12,
        kSetSDLCursor = 13,
        kKeyboardFocus = 14,
        // The pending key's wait ended (data1 = the press's sequence number).
        kFlushPendingKey = 19,
        kShowHelp = 20,
        kExplorerContextMenu = 22,
    };

    // A window creation request, passed by address to the main thread.
    struct CreationRequest {
        UIWindowSDL* window = nullptr;
        void* parentView = nullptr;
        int type = 0;
        int flags = 0;
        PRect frame;
        const char* title = nullptr;
        PSemaphore* semaphore = nullptr; // null when handled on the main thread directly
        int status = 0;                  // 0 created, 1 failed
    };

    // The largest side of the pixel surface and of the texture, in pixels:
    // SDL's window size limit (8192 points) at a scale of 2. Larger sizes are
    // refused without allocating.
    static constexpr int kMaxSidePixels = 16384;

    // `parentView` is an opaque native handle; null for a free window. On a
    // thread other than the main thread this blocks until the main thread's
    // next pass has created the SDL window.
    UIWindowSDL(PRect frame, const char* name, const char* title, int type, int flags,
                void* parentView, PApplication* application);
    // Touches no SDL object (DeleteWindow, from the quit sequence, freed
    // them); leaves the registry when still in it.
    ~UIWindowSDL() override;

    // --- platform operations ---------------------------------------------------
    PRect Bounds() override;
    PRect Frame() override;
    void MoveTo(PPoint point) override;
    void ResizeTo(float width, float height, bool toolkit) override;
    void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight) override;
    void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight,
                       float* maxHeight) override;
    const char* Title() override;
    void SetTitle(const char* title) override;
    void Activate() override;
    void SetAlwaysOnTop(bool onTop) override;
    void OpenWindow() override;
    void Hide() override;
    bool IsHidden() override;
    bool IsMinimized() override;
    void RestoreFromMinimized() override;
    bool IsActive() override;
    bool IsKeyboardFocus() override;
    void ForceKeyboardFocus(bool force, bool activate) override;
    void UpdateIfNeeded() override {}
    // Width and height in points; the surface only grows.
    void AllocateNewBitmap(int width, int height) override;
    PBufferWindow* BufferWindow() override { return &fBufferWindow; }
    // Both wake the main thread's pass where a host drives it
    // (UIHostRunLoop::WakeFromAnyThread).
    void PlatformInvalidate(PRect) override;
    void PlatformLayoutInvalidated() override;
    void PlatformBlit(PRect) override {}
    bool HasPlatformBlit() override { return false; }
    void DeleteWindow() override;
    // The main thread reads SDL's global pointer state (or the scripted
    // source); other threads get what the windows' events last said.
    void GetMouse(PPoint* point, unsigned int* buttons) override;
    void Drag(PMessage* message, PBufferWindow* image, PPoint offset, PBufferWindow* badge,
              PBufferWindow* extra) override;
    PPoint ConvertToScreen(PPoint point) override;
    PPoint ConvertFromScreen(PPoint point) override;
    using UIWindowBase::ConvertFromScreen;
    using UIWindowBase::ConvertToScreen;
    int SimpleQuestionOKCancel(const char* title, const char* text) override;
    int SimpleQuestionYesNo(const char* title, const char* text) override;
    int SimpleQuestionYesNoCancel(const char* title, const char* text) override;
    void SimpleAlert(const char* title, const char* text, bool wait) override;
    UIMenuItem* OpenPopUp(PPoint point, UIPopUp* menu, UIElement* element) override;
    // Pushes a left press (click count 1) at a point in window pixels; the
    // event translation hands it on as a press of the user's.
    void PostMouseDownMessage(PPoint point) override;
    // The native window (X11 window id) of the SDL window; null without one.
    void* GetPlatformHandle() override;
    void* GetParentPlatformHandle() override { return fParentView; }
    std::uint64_t NativeWindowID() const override
    {
        return fNativeWindowID.load(std::memory_order_acquire);
    }
    bool HasPlatformSmoothResize() override { return true; }
    void PlatformSmoothResize() override;
    void ExecuteFromMainThread(std::function<void()> function) override;
    void SetTransparency(float opacity) override;
    void OSXHack_RedrawWindowDuringDragging() override {}
    bool IsMainThread() override;
    // p_modifiers.
    int CurrentModifiers() override;
    virtual void OpenExplorerContextMenu(PPoint point, TList<char*>* files);
    // Pushes the show-help request (kShowHelp) for this window, unless
    // the request would find what the last one found: the pointer rests
    // outside the window, or where the last request looked and nothing
    // there was redrawn since. A help timer of 128 ms must not wake the
    // host eight times a second for an editor that shows nothing new.
    void PostShowHelpRequest() override;
    // The display's size in pixels (UIScreen::FramePixels).
    PRect ScreenFramePixels() override;
    // Files dragged in from other X clients are offered to the drop target
    // under the pointer ('_DRP' kind), and only where there is one the drag
    // is answered "accepted". With this set, a drop outside every layer
    // where no element takes it is accepted too and posted to the window's
    // looper as '_DRP' (for windows whose looper handles dropped files).
    // Off by default. Any thread.
    void SetAcceptsLooseFileDrops(bool accepts)
    {
        fAcceptsLooseFileDrops.store(accepts, std::memory_order_release);
    }

    // --- text editing (UIWindowSDLTextInput.cpp) ----------------------------------
    // SDL's clipboard on the main thread while SDL's video runs; the base's
    // otherwise.
    PString GetClipboardText() override;
    void SetClipboardText(const char* text) override;
    // Starts SDL's text input (and so the input method) over the edit and
    // asks for the keyboard; the end stops text input only when the start
    // switched it on.
    void PlatformTextInputStarted(PRect rect) override;
    void PlatformTextInputEnded() override;
    // Main thread: an embedded window gets keys only while it holds the X
    // input focus, which it asks for here.
    void AskForInputFocus();

    // --- pointer capture and smooth resizing (UIWindowSDLOperations.cpp) ---------
    // While a capture is active every pointer move goes to `onMove` instead
    // of the base; with `takesRelease` the button release goes to
    // `onRelease` and ends the capture. A registration while a capture is
    // active is ignored. Any thread; the callbacks run on the main thread,
    // inside event translation, with no lock of the window held.
    void RegisterMouseMoveCallback(bool takesRelease,
                                   std::function<void(UIWindowSDL*, PPoint)> onMove,
                                   std::function<void(UIWindowSDL*)> onRelease);
    // Ends an active capture and calls its release callback, when set.
    void UnregisterMouseMoveCallback();
    bool IsCaptureActive() const { return fCaptureActive.load(std::memory_order_acquire); }
    // Event translation, main thread: a move (window pixels) or a release
    // for the capture. False, and nothing called, when no capture takes it.
    bool CaptureMouseMoved(PPoint point);
    bool CaptureMouseReleased();
    // Smooth resizing reports sizes in points here; it never resizes the
    // window itself (the owner does, or the host resizes its view).
    void OnWindowSizeChanged(std::function<void(int, int)> callback);
    void DoOnWindowSizeChanged(int width, int height);
    // SDL's resized events are ignored while this is set.
    bool IsSmoothResizeActive() const
    {
        return fSmoothResizeActive.load(std::memory_order_acquire);
    }
    // Where the pointer is on the screen (points, origin top-left) and which
    // buttons are held, in SDL's terms: SDL_GetGlobalMouseState unless
    // replaced (tests script the pointer with it). Returns the previous
    // source; null restores SDL's.
    using GlobalMouseFunction = std::uint32_t (*)(int* x, int* y);
    static GlobalMouseFunction SetGlobalMouseSource(GlobalMouseFunction source);
    // Main thread (the size-limits request): SDL's limits from two packed
    // pairs (ui_sdl_detail::PackLimits; 0 is no limit).
    void ApplySizeLimits(std::intptr_t packedMinimum, std::intptr_t packedMaximum);

    // --- cursor ---------------------------------------------------------------------
    // Sets the shape (UICursor::SetTo) unless it is already this window's
    // shape and `force` is false.
    void SetCursor(int shape, bool force);
    int CurrentCursorShape() const { return fCursorShape.load(std::memory_order_acquire); }
    void NoteCursorShape(int shape) { fCursorShape.store(shape, std::memory_order_release); }

    // --- main thread -------------------------------------------------------------
    // Renders the dirty rectangle under the view lock; true when there was
    // one, then stored in *dirtyOut (may be null).
    bool RenderUIBitmap(PRect* dirtyOut);
    // Nothing waits for the next pass to lay out or draw. False also while
    // another thread holds the view lock: it may be changing the tree.
    bool HasNothingToDraw();
    // The single-window form of the pass: render, upload and present at once.
    void ForceRedraw(bool evenWhenClean, bool newRenderer);
    void DeleteWindow_InMainThread(PSemaphore* done);
    // Events routed to this window (SDLHandleSingleEvent), translated in
    // UIWindowSDLEvents.cpp.
    void OnSDLEvent(SDL_Event* event);
    // The translation's calls into the base. PlatformHandleFrameResized reads
    // the size from Bounds(); its two ints are not read.
    void PlatformHandleFrameResized(int, int, bool layout);
    void PlatformHandleMouseMove(int x, int y, int buttons);
    void PlatformHandleMouseDown(int x, int y, int modifiers, int clicks, int buttons);
    void PlatformHandleFocusChanged(bool focused);
    // Inside a parent view: the view's top-left corner on the screen, in
    // points, refreshed before every event that may need it
    // (NeedsScreenOrigin). (0, 0) for a free window.
    PPoint ViewScreenOrigin();
    // The pass's upload and present of this window (UIWindowSDLMainLoop.cpp):
    // `full` recreates the texture (or takes the window surface afresh) and
    // uploads the whole buffer. On the texture path nothing is presented
    // without `presentAlways` unless something was uploaded; on the window
    // surface path only what was uploaded is ever presented. False when the
    // window was skipped (no SDL window, no renderer on the texture path, no
    // texture or window surface, or a buffer smaller than the output).
    bool UploadAndPresent(PRect dirty, bool full, bool presentAlways);
    // One creation request on the main thread: 0 created, 1 failed.
    static int CreateOnMainThread(CreationRequest* request);
    static void BreakEventHandlingAndForceRedraw();
    static PString GetRenderersInfo();
    // The render driver asked for: the environment's VAXO_RENDER_DRIVER
    // when it is set (also when empty), else sdl_render_driver. Empty
    // means the window surface.
    static PString RequestedRenderDriver();
    // What PresenterName says of the window surface path.
    static constexpr const char* kWindowSurfaceName = "window surface";

    // --- state, for the main thread and tests -----------------------------------
    SDL_Window* SDLWindow() const { return fSDLWindow; }
    // Null on the window surface path.
    SDL_Renderer* SDLRenderer() const { return fSDLRenderer; }
    SDL_Texture* StreamingTexture() const { return fStreamingTexture; }
    // Whether the pass writes into the window surface rather than a
    // renderer's texture; decided whenever the presenting path is chosen
    // (at creation and when a renderer change is pending).
    bool UsesWindowSurface() const { return fUseWindowSurface; }
    // Main thread: the name of what presents the window, the SDL renderer's
    // ("opengl", "software", ...) or kWindowSurfaceName; empty when the
    // window has neither.
    PString PresenterName() const;
    // The window surface path's presents: how many there were, and the
    // pixels the last one sent (one rectangle each).
    int WindowSurfaceUpdates() const { return fWindowSurfaceUpdates; }
    PRect LastWindowSurfaceUpdate() const { return fLastWindowSurfaceUpdate; }
    // The pixels presented on either path since the window was made or the
    // last reset: each window surface present counts its rectangle, each
    // texture present the whole output. Any thread may read and reset.
    std::uint64_t PresentedPixels() const
    {
        return fPresentedPixels.load(std::memory_order_acquire);
    }
    void ResetPresentedPixels() { fPresentedPixels.store(0, std::memory_order_release); }
    // Dirty rectangles the passes have rendered, whatever the present path.
    int RenderedUpdates() const { return fRenderedUpdates; }
    // Main thread: the screen lacks part of the picture (an upload or a
    // present failed, or the window was exposed) until the next pass sends
    // it whole.
    bool OwesPresent() const { return fSDLWindow != nullptr && fTextureNeedsFullUpload; }
    std::uint32_t SDLWindowID() const { return fSDLWindowID.load(std::memory_order_acquire); }
    // Whether the constructor has finished: only then do passes and event
    // routing reach the window.
    bool IsReady() const { return fReady.load(std::memory_order_acquire); }
    int BitmapWidth() const { return fBitmapWidth; }
    int BitmapHeight() const { return fBitmapHeight; }
    // Failed allocations of the pixel surface and of the texture since the
    // window was made; each failure episode is reported once (an alert
    // after the pass, with no lock held).
    int SurfaceFailures() const { return fSurfaceFailures.load(std::memory_order_acquire); }
    int TextureFailures() const { return fTextureFailures.load(std::memory_order_acquire); }
    // Set by the embedding code: the next pass remakes the renderer.
    void SetRendererChangePending() { fRendererChangePending = true; }
    // Main thread: takes the report of a failure not yet shown; false when
    // there is none.
    bool TakeFailureReport();

private:
    void Setup(PRect frame, const char* title, int type, int flags, void* parentView);
    // Pushes a toolkit user event for this window; false when SDL refused it.
    bool PostUserEvent(std::int32_t code, void* data1, void* data2);
    // Main thread: the presenting path by the driver asked for. A named
    // driver (or sdl_present_through_texture) gets a renderer, with SDL's
    // other choices as fallbacks when asked and no driver is named; without
    // one, or when none could be made, the window presents through its
    // window surface. The old renderer must be gone.
    void MakeRenderer(bool withFallbacks);
    // The window's output in pixels: the renderer's, else the window's.
    bool OutputSizeInPixels(int* width, int* height) const;
    void ApplySize();
    // SDL's limits, in points (0: no limit), applied in an order SDL accepts.
    void ApplySDLLimits(int minWidth, int maxWidth, int minHeight, int maxHeight);
    // Ends the capture and calls its release callback; false, and nothing
    // changes, when none is active (or, with `onlyTakingRelease`, when it
    // does not take the release).
    bool EndCapture(bool onlyTakingRelease);
    void SmoothResizeMoved();
    void SmoothResizeReleased();
    void RunQueuedFunctions();
    // The window's top-left corner on the screen, in points.
    PPoint ScreenOrigin();
    void HandleUserEvent(const SDL_UserEvent& event);
    void HandleWindowEvent(const SDL_WindowEvent& event);
    void HandlePointerEvent(const SDL_Event& event);
    // Main thread: keeps the pointer where an SDL pointer event put it.
    void NoteEventPointer(int x, int y);
    // Main thread: the buttons in `which` (the toolkit's mask) are held as
    // `held` says, by an SDL pointer event.
    void NoteEventButtons(unsigned int held, unsigned int which);
    // The buttons held by the pointer events of all the windows (the
    // toolkit's mask): one pointer for them all, so a release that reaches
    // another window than the press (a grab moved on) still ends the press.
    // Written by the main thread, read by any.
    static inline std::atomic<unsigned int> sEventButtons{0};
    // Main thread, before the window hides or goes: ends the presses SDL
    // counts as held that began in this window (see the definition).
    void EndPressesHeldHere();
    void HandleWheelEvent(const SDL_MouseWheelEvent& event);
    void HandleKeyEvent(const SDL_KeyboardEvent& event);
    void HandleTextInput(const SDL_TextInputEvent& event);
    void HandleDropEvent(const SDL_DropEvent& event);
    // Files dragged in over XDND (X11Xdnd.h), the pointer in window points:
    // hovering shows the drag's feedback (hovering with a '_DRP' message)
    // and answers whether a drop there would be taken; the end of the drag
    // takes the feedback away; the drop hands the local files of the list
    // to DeliverDrop.
    bool HoverDraggedFiles(int x, int y);
    void EndDraggedFilesHover();
    bool DropDraggedFiles(int x, int y, const std::string& uriList);
    // Whether a '_DRP' dropped at `point` (window pixels) would be taken:
    // a drop target there, or with `loose` no layer there either.
    bool TakesDropAt(PPoint point, bool loose);
    // Adds "drop_point" and hands the message to the drop target under
    // `point`; without one, and outside every layer, posts it to the
    // looper when `loose`. Whether someone took it.
    bool DeliverDrop(PMessage* message, PPoint point, bool loose);
    // The local files of a URI list; the entries left out are logged.
    static void LocalFilesOfURIList(const std::string& list, std::vector<PString>* files);
    // When the drop that just completed came over XDND with a URI list
    // (X11DropList.h): `items` becomes the local files it names, in place of
    // SDL's names; the entries left out are logged.
    void TakeDroppedURIList(std::vector<PString>* items);
    void HandleDisplayChanged(int display);
    // The show-help request (kShowHelp): see PostShowHelpRequest.
    void HandleShowHelpEvent();
    // Whether handling `event` may read the view's origin on the screen
    // (RefreshViewScreenOrigin before it, inside a parent view).
    static bool NeedsScreenOrigin(const SDL_Event& event);
    void RefreshViewScreenOrigin();
    // Re-runs hovering at the last pointer position for a new modifier state.
    void RefreshHoverForModifiers();
    // Posts the pending key as '_KYD' with its text (may be null) and clears
    // it; nothing when no key is pending.
    void PostPendingKey(const char* text);
    // Notes an allocation failure for the report after the pass.
    void NoteFailure(std::atomic<int>* counter);
    // The two forms of the upload (UIWindowSDLMainLoop.cpp).
    bool UploadToTexture(PRect dirty, bool full, bool presentAlways);
    bool UploadToWindowSurface(PRect dirty, bool full);
    // When the output (ow x oh pixels) outgrew the buffer (the host grew
    // the view): the window takes the new size and draws it. -1 when no
    // buffer of that size could be had, 1 when it grew, 0 when it fitted.
    int FitBufferToOutput(int ow, int oh);
    // Before a copy of `dirty` to the output (`output`, ow x oh pixels):
    // fits the buffer to it (a grown buffer sends all of it) and takes the
    // view lock. False, without the lock, when either failed.
    bool BeginOutputCopy(int ow, int oh, const PRect& output, PRect* dirty);
    // Under the view lock: copies the buffer's pixels of `area` into the
    // same place of the window surface; false when that failed.
    bool CopyToWindowSurface(SDL_Surface* surface, const SDL_Rect& area);

    SDL_Window* fSDLWindow = nullptr;
    bool fTextInputWasActive = true; // main thread; before the running edit
    SDL_Renderer* fSDLRenderer = nullptr;
    void* fParentView = nullptr;          // not owned
    SDL_Surface* fPixelSurface = nullptr; // owned; its memory backs fBufferWindow
    SDL_Texture* fStreamingTexture = nullptr;
    // Set when the texture lacks part of the picture (new, or a pass failed
    // to upload): the next upload sends the whole buffer.
    // On the window surface path it stands for the window surface the same
    // way (also set by a show, an expose or a resize).
    bool fTextureNeedsFullUpload = true;
    bool fRendererChangePending = false;
    // Main thread. The window surface is SDL's (freed with the window or
    // when SDL remakes it after a resize); kept only to notice a new one.
    bool fUseWindowSurface = false;
    SDL_Surface* fWindowSurface = nullptr;
    int fWindowSurfaceWidth = 0;
    int fWindowSurfaceHeight = 0;
    int fWindowSurfaceUpdates = 0;
    PRect fLastWindowSurfaceUpdate{0, 0, -1, -1};
    std::atomic<std::uint64_t> fPresentedPixels{0};
    int fRenderedUpdates = 0;
    PBufferWindow fBufferWindow;
    std::int32_t fBitmapBytes = 0;
    std::int32_t fBitmapWidth = 0;
    std::int32_t fBitmapHeight = 0;
    std::atomic<std::uint32_t> fSDLWindowID{0};
    std::atomic<std::uint64_t> fNativeWindowID{0}; // X11 window; kept for other threads
    std::atomic<bool> fReady{false};
    std::atomic<int> fSurfaceFailures{0};
    std::atomic<int> fTextureFailures{0};
    // A failure waits to be reported; cleared again by a successful
    // allocation so that each episode is reported once.
    std::atomic<bool> fFailurePending{false};
    std::atomic<bool> fFailureReported{false};
    thread_id fCreatingThread;

    std::mutex fStateMutex;
    float fWidthPoints = 0;
    float fHeightPoints = 0;
    PPoint fPosition;
    PPoint fMoveTarget;
    PPoint fResizeTarget;
    float fSizeLimits[4] = {-1, -1, -1, -1};
    PString fTitle;

    // Kept by the main thread's event handling, read by any thread.
    std::atomic<bool> fHidden{false};
    std::atomic<bool> fHasFocus{false};
    std::atomic<bool> fForcedKeyboardFocus{false};
    std::mutex fTaskMutex;

    // Event translation, main thread only (UIWindowSDLEvents.cpp). A key
    // press waits for its text: the text input, or the flush request that its
    // 10 ms timer thread pushes, posts it, whichever comes first; the timer
    // thread touches nothing of the window, so the window may go meanwhile.
    std::unique_ptr<PMessage> fDragMessage; // what is being dragged over the window
    std::atomic<bool> fAcceptsLooseFileDrops{false};
    int fLastUIButtonDownX = -1000000; // the child view's last press
    int fLastUIButtonDownY = -1000000;
    int fTrackpadState = -1; // -1 undecided, 1 trackpad
    bool fKeyPending = false;
    std::uint32_t fKeySequence = 0; // numbers the key presses
    int fPendingKey = 0;
    int fPendingChar = 0;
    int fPendingModifiers = 0;
    std::vector<PString> fDropItems;
    PPoint fViewScreenOrigin; // under fStateMutex
    // Where this window's own pointer events last placed the pointer
    // (points, window-relative), and whether it is over the window; under
    // fStateMutex. SDL's global pointer state on X11 follows button events
    // only, not moves, so the pointer is read from here while the window
    // sees it move: over the window, or anywhere while a button is held
    // (a press captures the pointer).
    PPoint fEventPointer;
    bool fEventPointerKnown = false;
    bool fPointerInside = false;
    // Where the main thread last read the pointer from SDL (points,
    // window-relative); under fStateMutex. GetMouse answers other threads
    // from this, fEventPointer and sEventButtons.
    PPoint fReadPointer;
    bool fReadPointerKnown = false;
    // What the last show-help request looked at: the pointer over the
    // window (fEventPointer then; under fStateMutex), and the same in
    // window pixels, x in the high half, y in the low one (read by
    // PlatformInvalidate under the view lock, hence atomic). It is stale
    // once a dirty rectangle covers it: what lies under the pointer may
    // have changed.
    bool fHelpLookKnown = false;
    PPoint fHelpLookPointer;
    std::atomic<std::uint64_t> fHelpLookPixel{0};
    std::atomic<bool> fHelpLookStale{true};
    // A show-help request found the pointer outside the window before any
    // pointer event told where it is; the next event clears it. Under
    // fStateMutex.
    bool fPointerFoundOutside = false;
    // The main-thread pass that last asked the X server for the origin.
    unsigned long fViewOriginPass = 0; // main thread
    std::vector<std::function<void()>> fMainThreadTasks;

    // Pointer capture and smooth resizing. fCaptureMutex guards the
    // callbacks and the resize state; a leaf, never held while a callback
    // runs.
    std::mutex fCaptureMutex;
    std::atomic<bool> fCaptureActive{false};
    bool fCaptureTakesRelease = false;
    std::function<void(UIWindowSDL*, PPoint)> fCaptureMoveCallback;
    std::function<void(UIWindowSDL*)> fCaptureReleaseCallback;
    std::function<void(int, int)> fSizeChangedCallback;
    std::atomic<bool> fSmoothResizeActive{false};
    PPoint fResizeStartSize{-1, -1};
    std::int32_t fResizeLimits[4] = {-1, -1, -1, -1}; // min w, max w, min h, max h
    PPoint fResizeStartMouse;
    PPoint fResizeLastMouse;
    std::atomic<int> fCursorShape{0}; // CursorShape, 0 (arrow) at construction
};

// --- process-wide switches (set by the embedding program before it creates
// windows; the toolkit changes none of them) --------------------------------
// The SDL render driver to present through ("opengl", "software", ...);
// empty: the window surface, with no renderer (see UIWindowSDL).
extern PString sdl_render_driver;
// Every renderer made is SDL's software renderer.
extern bool sdl_force_using_software_renderer;
extern bool sdl_force_using_nonretina_screen;
extern bool sdl_force_rendering_in_each_vsync_interval;
// Presents through a renderer's streaming texture (SDL's choice of
// renderer, or the software one with the switch above) even when no driver
// is named (read when the presenting path is chosen).
extern bool sdl_present_through_texture;
extern int sdl_emulate_right_click;
extern int sdl_invert_scrolling_direction;
extern bool sdl_enable_screensaver;

// Event types the native child view pushes with the payload of SDL's motion,
// button and wheel events.
constexpr std::int32_t UI_SDL_MOUSEMOTION = 1040;
constexpr std::int32_t UI_SDL_MOUSEBUTTONDOWN = 1041;
constexpr std::int32_t UI_SDL_MOUSEBUTTONUP = 1042;
constexpr std::int32_t UI_SDL_MOUSEWHEEL = 1043;

// The SDL event type of every toolkit user event, registered on first use.
std::uint32_t ToolkitEventType();

// A free window.
UIWindowSDL* MakeWindow(PRect frame, const char* name, const char* title, int type, int flags,
                        PApplication* application);
// A window inside a native view; sides not above 0 become 1.
UIWindowSDL* MakeWindow(void* parentView, float width, float height, const char* name,
                        const char* title, int type, int flags, PApplication* application);

// One pass of the main-thread loop: drain the events, run the queued tasks,
// render and present every window. Main thread only.
void SDLMainLoop_HandleEventsFromPluginAndRender(PApplication* application);
// After a pass: nothing waits for the next one (no SDL event queued, no
// task on the application's queue, no window with something to lay out or
// draw). Whatever comes later wakes the pass through
// UIHostRunLoop::WakeFromAnyThread. Main thread only.
bool SDLMainLoop_IsQuiet(PApplication* application);
// What keeps the process's windows from having settled, for a driver that
// waits for the state it needs (UIWindowInspection.h): "events" while SDL's
// queue or Xlib's holds events, an XDND message waits or the application's
// task queue holds tasks; "present" while a window owes the screen part of
// its picture; then each window's ui_window_unsettled words. Empty when all
// has settled. `display` (SDL's X connection, may be null) gets a round trip
// first, so that the events the server sent before are counted and what
// the windows presented has reached the screen. Main thread, between
// passes.
std::string SDLMainLoop_DescribeUnsettled(PApplication* application, void* display);
void SDLHandleSingleEvent(SDL_Event& event);
// The window id of an event; -1 (as unsigned) for none.
unsigned SDLGetWindowID(SDL_Event* event);
int OnSetupWindowEvent(SDL_Event* event);
int window_creator_thread(void* request);
void UIWindow_PostSDLWakeUpMessage();

// The registry of windows (windows_mutex).
bool IsValidWindow(UIWindowBase* window);
UIWindowSDL* SDLWindowByID(unsigned id);
UIWindowSDL* SDLWindowByPlatformHandle(void* handle);
void SDLAddWindow(UIWindowSDL* window);
void SDLRemoveWindow(UIWindowSDL* window);
int SDLCountWindows();
// The registry's lock, for diagnostics: whether the caller's thread may
// take it now (it is not recursive).
std::mutex& SDLWindowsMutex();
// The main thread as recorded by the first pass; 0 before.
extern std::atomic<SDL_threadID> sdl_main_threadid;
