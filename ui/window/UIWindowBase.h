#pragma once

#include "framework/ApplicationKit/PLooper.h"
#include "framework/KernelKit/PLock.h"
#include "framework/KernelKit/ThreadID.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/elements/UIFlags.h"
#include "ui/window/UIInputGrab.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Context;
class PApplication;
class PFont;
class PMessage;
class PThread;
class TimerThread;
class UIElement;
class UIBubbleLayer;
class UIProgressBar;
class UIRoundedBackground;
class UIHelpWindow;
enum UISide : std::int32_t;
class UIString;
class UIRoundedBackground;
class UIMenuItem;
class UIPopUp;
class UIFlyingTextControl;

// UIWindowBase: the toolkit's abstract window. It owns the root element's
// tree, the dirty rectangle that says what the next render must draw, and
// the recursive view-hierarchy lock. It is a looper: keys, drops, close
// requests and control messages arrive on its own message thread.
// Everything that needs a real window (size, position, the pixel buffer,
// showing it, native dialogs) is a pure virtual operation that the platform
// window supplies; the base supplies the layout pass, invalidation and
// update suspension, drawing of the tree into the pixel buffer and the life
// cycle. Sizes inside the window are pixels; sizes handed to the platform
// window are points (pixels = points x ScaleFactor()).
//
// Layers (UIWindowLayers.cpp) are element trees drawn above the root tree:
// menus, pop-ups, dialogs, bubbles and veils. The window owns their records
// and, once added, their trees; the list runs bottom to top and is the
// drawing order.
//
// Threads: the host's main thread lays out and renders (under the view
// lock); the looper thread, the input thread and any application thread
// change elements, each under the view lock.
//   fViewLock guards the root pointer, the element trees, the layer list
//     and its records, the current layer group, the dirty rectangle, the needs-redraw flag and the
//     pointer elements and global subscriber lists. It is never held while waiting for the main
//     thread (see RunOnMainThreadAndWait): the main thread's tick takes it.
//   fLayoutRequestMutex guards the pending root layout's mode and size only;
//     it is taken on its own, never while calling out.
//   The update suspension count, its thread note, the pending flags and the
//     open flag are atomics.
// Lock order: the looper lock, then the view lock; the view lock before the
// animation lock. Locks of the model a window shows (a sound's mutex) rank
// after the view lock: a thread holding one of them never waits for it.
//
// The tree rule. A running window's element trees (the root's and every
// layer's) are shared by the threads that draw and lay them out (the main
// thread), dispatch input (the input thread) and messages (the looper),
// step animations and help, and by every thread of the application that
// changes what the window shows. So:
//   - a pointer to an element of a running window is followed only under
//     that window's view lock: reading or changing the element, adding,
//     removing, replacing or deleting elements, layout passes and drawing;
//   - an element pointer kept across the lock's release (in a task posted
//     for later, a worker, a timer, a callback that runs after a wait, a
//     field of another object) proves nothing: whoever takes the lock next
//     first checks that the element is still there (HasElement,
//     HasElementInLayers, a layer id, or a token the element clears under
//     the lock as it goes) and only then follows it; the window itself is
//     reached through a pointer captured while the element was known to
//     live, never through the element;
//   - a thread holding the lock never waits for the main thread, for
//     another window's looper, or for a thread that may wait for this lock.
// Before Run and after Quit the window belongs to the thread that builds or
// ends it; a tree in no window (being built, or kept while a view is
// closed) belongs to whoever holds it. Checked builds (PThreadRules.h) stop
// the program when a tree-changing operation, a layout pass, a deletion of
// an element still in the window or a render runs on a running window from
// a thread that does not hold its view lock (CheckTreeAccess).
class UIWindowBase : public PLooper, public UIElementWindow
{
public:
    // How a layer stacks, draws and takes the pointer.
    enum LayerFlag : std::uint32_t {
        LAYER_RESIZE_WITH_WINDOW = 0x1,
        LAYER_CLOSE_ON_CLICK = 0x2,
        LAYER_MODAL = 0x4,
        LAYER_IGNORES_MOUSE = 0x8,
        LAYER_PASS_CLOSING_CLICK = 0x10,
        LAYER_MOVABLE = 0x20,
        LAYER_RESIZABLE = 0x40,
        LAYER_CLOSE_ON_OUTSIDE_CLICK = 0x80,
        LAYER_RAISE_ON_CLICK = 0x100,
        LAYER_CLOSE_ALL_ON_OUTSIDE_CLICK = 0x200,
        LAYER_ABOVE_NORMAL = 0x400,
        LAYER_TOPMOST = 0x800,
        LAYER_BUBBLE = 0x1000,
        LAYER_BUBBLE_FIT_HEIGHT = 0x2000,
        LAYER_DIM_VEIL = 0x4000,
        LAYER_NOTIFY_RELATED_ON_CLOSE = 0x8000,
        LAYER_CLOSE_RELATED_ON_CLOSE = 0x10000,
    };
    // How AddLayer reads its point; other bits have no effect.
    enum PositionHint : std::uint32_t {
        POS_ANCHOR_RIGHT = 0x1,
        POS_ANCHOR_BOTTOM = 0x8,
        POS_NO_CLAMP_BOTTOM = 0x80,
        POS_NO_CLAMP_RIGHT = 0x100,
        POS_NO_CLAMP_LEFT = 0x200,
        POS_NO_CLAMP_TOP = 0x400,
    };

    // One layer. Created by AddLayer, destroyed by the removals; guarded by
    // the view lock.
    struct layer_info {
        UIElement* root = nullptr; // owned; null only for LAYER_DIM_VEIL layers
        layer_id id = 0;
        bool relayout = false;
        bool withoutSize = false;
        std::function<void(layer_id)> closeCallback;
        // Called when the user dismisses the layer (CloseTopModalLayer, the
        // Escape key), before it closes: the layer's changes are undone.
        // Not called when a click outside or the code closes it.
        std::function<void(layer_id)> cancelCallback;
        // One-shot: called after the layer was next drawn into its bitmap.
        std::function<void(layer_id)> afterDrawCallback;
        std::function<void(layer_id)> sizeCallback;
        float opacity = 1;
        float opacityChange = 0; // negative: fading out
        // A view on `pixels`, re-pointed at every drawing.
        PBufferWindow bitmap;
        std::unique_ptr<std::uint32_t[]> pixels;
        std::int32_t bitmapCapacity = 0; // pixels
        std::uint32_t layerGroup = 0;
        layer_id relatedLayer = 0;
        // The element whose press opened the layer (the one being pressed
        // when it was added), or the one named by SetLayerOpener; null when
        // none. Never followed: compared with the elements of a tree only
        // (RemoveLayersOpenedFrom). When the opener leaves the tree, the
        // element it left from takes its place (a layer removed: that
        // layer's own opener).
        UIElement* opener = nullptr;
        std::uint32_t flags = 0;
        bool animating = false;
    };

    // Behaviour bits read by the base; the others belong to the platform.
    static constexpr std::uint32_t kBehaviourHideOnClose = 0x10000;
    static constexpr std::uint32_t kBehaviourLimitToScreen = 0x40000;

    // The looper is named after `name`; the frame and title are kept for the
    // platform window.
    UIWindowBase(PRect frame, const char* name, const char* title, int type, int behaviour);
    // Expects Quit to have run; deletes the root element.
    ~UIWindowBase() override;

    // --- looper life cycle -------------------------------------------------
    // Sizes the window once from the root, then starts the message thread.
    // 0 (and nothing changes) when the looper already runs.
    thread_id Run() override;
    void Quit() override;
    void AllowLockingForOneThread(thread_id thread) override;
    bool DispatchMessage(PMessage* message) override;
    virtual void Show();
    // The first "name" string of a message; null when none.
    static const char* find_window_name(PMessage* message);

    // --- platform operations -------------------------------------------------
    virtual PRect Bounds() = 0; // pixels, top-left (0, 0)
    virtual PRect Frame() = 0;  // screen points
    virtual void MoveTo(PPoint point) = 0;
    virtual void ResizeTo(float width, float height, bool toolkit) = 0;
    virtual void SetSizeLimits(float minWidth, float maxWidth, float minHeight,
                               float maxHeight) = 0;
    virtual void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight,
                               float* maxHeight) = 0;
    virtual const char* Title() = 0;
    virtual void SetTitle(const char* title) = 0;
    virtual void Activate() = 0;
    virtual void SetAlwaysOnTop(bool onTop) = 0;
    virtual void OpenWindow() = 0;
    virtual void Hide() = 0;
    bool IsHidden() override = 0;
    virtual bool IsMinimized() = 0;
    virtual void RestoreFromMinimized() = 0;
    virtual bool IsActive() = 0;
    virtual bool IsKeyboardFocus() = 0;
    virtual void ForceKeyboardFocus(bool force, bool activate) = 0;
    void UpdateIfNeeded() override = 0;
    // A pixel buffer for a window size in points.
    virtual void AllocateNewBitmap(int width, int height) = 0;
    virtual PBufferWindow* BufferWindow() = 0;
    virtual void PlatformInvalidate(PRect dirty) = 0;
    // A layout of the root tree or of a layer was asked for (any thread):
    // the platform's pass lays it out.
    virtual void PlatformLayoutInvalidated() {}
    virtual void PlatformBlit(PRect area) = 0;
    virtual bool HasPlatformBlit();
    virtual void DeleteWindow() = 0;
    virtual void GetMouse(PPoint* point, unsigned int* buttons) = 0;
    virtual void Drag(PMessage* message, PBufferWindow* image, PPoint offset, PBufferWindow* badge,
                      PBufferWindow* extra) = 0;
    virtual PPoint ConvertToScreen(PPoint point) = 0;
    virtual PPoint ConvertFromScreen(PPoint point) = 0;
    virtual int SimpleQuestionOKCancel(const char* title, const char* text) = 0;
    virtual int SimpleQuestionYesNo(const char* title, const char* text) = 0;
    virtual int SimpleQuestionYesNoCancel(const char* title, const char* text) = 0;
    // The questions above without waiting (kind 2 OK/Cancel, 3 Yes/No, 4
    // Yes/No/Cancel): the form for the main thread, which the host never
    // lets wait. `done` gets the answer (ui_ask_question_async).
    void AskQuestion(int kind, const char* title, const char* text, std::function<void(int)> done);
    virtual void SimpleAlert(const char* title, const char* text, bool wait) = 0;
    virtual UIMenuItem* OpenPopUp(PPoint point, UIPopUp* menu, UIElement* element) = 0;
    virtual void PostMouseDownMessage(PPoint point) = 0;
    virtual void* GetPlatformHandle() = 0;
    virtual void* GetParentPlatformHandle() = 0;
    // The native window's id (an X11 window) for dialogs of other programs
    // that should sit above this window; 0 when there is none. Any thread.
    virtual std::uint64_t NativeWindowID() const { return 0; }
    virtual void TextEditingWillClose();
    virtual bool HasPlatformSmoothResize();
    virtual void PlatformSmoothResize() = 0;
    // Queues the function for the main thread and returns at once.
    virtual void ExecuteFromMainThread(std::function<void()> function) = 0;
    virtual void SetTransparency(float opacity) = 0;
    virtual void OSXHack_RedrawWindowDuringDragging() = 0;
    // Ends the tracking loops of the presses being handled (at their next
    // poll, as a release would end them) and waits, at most the input's stop
    // time, until the input thread has handled every press and release
    // queued so far. For a thread about to take away what a press handler
    // may be using (the editor replacing the sound it shows). Returns at
    // once on the input thread itself; never call it holding the view lock
    // (a handler may need it to finish).
    void InterruptInput();
    // Whether the caller runs on the thread that lays out and renders.
    virtual bool IsMainThread() = 0;
    // The screen's size in pixels for the 0x40000 behaviour; invalid: no
    // screen known (no limit).
    virtual PRect ScreenFramePixels();

    // Runs the function on the main thread and waits for it: at once when
    // the caller is the main thread. Refused with kStatusNotAllowed, without
    // running or waiting, when the caller holds the view lock: the main
    // thread's tick takes that lock before it gets to the queued function,
    // so the wait could never end. kStatusCancelled when the queued function
    // was dropped without running (the window closed).
    [[nodiscard]] int RunOnMainThreadAndWait(std::function<void()> function);

    // --- fields ----------------------------------------------------------------
    int Type() const { return fType; }
    std::uint32_t Behaviour() const { return fBehaviour; }
    PRect StoredFrame() const { return fFrame; }
    bool IsOpen() const { return fOpen.load(std::memory_order_acquire); }
    // True from the start of Quit (or of the input's end) on: waits for the
    // main thread's answer end then (see UIAnswerWait).
    bool IsQuitting() const { return fInputStopping.load(std::memory_order_acquire) || !IsOpen(); }
    float ScaleFactor() const { return fScale; }
    // Main thread, before the window is shown or while holding the lock.
    void SetScaleFactor(float scale);
    void SetContext(Context* context) { fContext = context; }
    void* Editor() const { return fEditor; }
    void SetEditor(void* editor) { fEditor = editor; }
    PApplication* Application() const { return fApplication; }
    void SetApplication(PApplication* application) { fApplication = application; }
    void SetQuitCallback(std::function<void(UIWindowBase*)> callback);
    bool IsToolkitResize() const { return fToolkitResize.load(std::memory_order_acquire); }
    void ClearToolkitResize() { fToolkitResize.store(false, std::memory_order_release); }

    // --- view-hierarchy lock ----------------------------------------------------
    bool LockViewHierarchy() override;
    // The tree rule's check (see the class comment); nothing outside checked
    // builds.
    void CheckTreeAccess(const char* operation, const UIElement* element) override;
    // Checked builds: stops the program when the calling thread holds any
    // window's view lock; for the calls that wait for other threads which
    // may need one. `what` names the wait.
    static void CheckHoldsNoViewLock(const char* what);
    // Whether the calling thread holds any window's view lock (taken through
    // LockViewHierarchy); in every build.
    static bool HoldsAnyViewLock();
    // Whether threads other than the caller may reach the trees now: the
    // looper, the input thread or the animation thread has started and the
    // window has not closed.
    bool IsShared() const;
    // The same without waiting: false at once while another thread holds the
    // lock (or the caller does: it does not nest), and where LockViewHierarchy
    // refuses. For a thread that holds a lock ranked before the view lock
    // and must not wait for the view lock while it holds that one.
    bool TryLockViewHierarchy();
    void UnlockViewHierarchy() override;
    shared_mutex* ViewHierarchyLocker() { return &fViewLock; }
    // For a wait on the main thread's work (a menu or a question on screen):
    // lets go of every level of this window's view lock that the caller
    // holds and answers their number for RetakeViewLock. -1, with nothing
    // let go, when the caller holds another window's view lock too: the
    // main thread's tick would stop at that one, so the wait could not end.
    int ReleaseViewLockForWait();
    void RetakeViewLock(int levels);
    // Runs `work` with the calling thread's hold of this window's view lock
    // (every level, none when it holds none) set aside, and takes it back
    // after: for work that may wait for a thread which needs the lock (a
    // change of the sound the window shows). The elements the caller kept
    // may have gone meanwhile: it checks them again (a liveness token, a
    // layer id, HasElement) before it follows them. False, without running
    // `work`, when the caller holds another window's lock too.
    bool RunWithViewLockSetAside(const std::function<void()>& work);
    // The same as a scope: the calling thread's hold of `window`'s view lock
    // (every level; none when it holds none or `window` is null) is let go
    // until the scope ends. IsSetAside() is false, with nothing let go, when
    // the caller holds another window's lock too.
    class ViewLockSetAside
    {
    public:
        explicit ViewLockSetAside(UIWindowBase* window);
        ~ViewLockSetAside();
        ViewLockSetAside(ViewLockSetAside const&) = delete;
        ViewLockSetAside& operator=(ViewLockSetAside const&) = delete;
        bool IsSetAside() const { return fLevels >= 0; }

    private:
        UIWindowBase* fWindow = nullptr;
        int fLevels = 0;
    };

    // --- root element and membership ---------------------------------------------
    // Takes ownership of `root`; a null root is refused.
    void SetRootElement(UIElement* root, bool takeOverChildren, bool deleteOldRoot,
                        bool sizeWindowToRoot);
    UIElement* RootElement() override { return fRoot; }
    UIElement* ChildAt(int index);
    int CountChildren();
    static void SetWindowAndCallAttachedToWindowRecursive(UIElement* element, UIWindowBase* window);
    static void ResetWindowAndCallDetachedFromWindowRecursive(UIElement* element);
    bool HasElement(UIElement* element);
    static bool HasElementRecursive(UIElement* element, UIElement* tree);
    static bool HasElementInLayersRecursive(UIElement* element, UIElement* tree);
    bool HasElementInLayers(UIElement* element);
    layer_id LayerForElement(UIElement* element);
    layer_id FindLayerByRootElement(UIElement* root) override;
    void SetDefaultMargins(float left, float top, float right, float bottom);
    void GetDefaultMargins(float* left, float* top, float* right, float* bottom) override;
    Context* GetContext() override { return fContext; }

    // --- initial frame and coordinates ------------------------------------------
    void SetInitialFrameSize(float width, float height);
    void SetInitialFrame(PRect frame);
    PRect GetInitialFrame() const;
    PRect ConvertToScreen(PRect rect);
    PRect ConvertFromScreen(PRect rect);

    // --- invalidation and update suspension ---------------------------------------
    // A mode bit of Invalidate: the redraw shows something that keeps
    // changing by design while the state stays (a caret's blink, a level
    // meter, a live display of what sounds). It is drawn like any other; a
    // driver waiting for the window to settle does not wait for it (see
    // HasChangeToDraw).
    static constexpr int kInvalidateAmbient = 0x100;
    void Invalidate();
    void Invalidate(PRect area, int mode, UIElement* element) override;
    void EnableUpdates2(bool enable, bool invalidate);
    void DisableUpdatesNoInvalidate() override;
    void EnableUpdatesNoInvalidate() override;
    // Snapshots for the main thread's tick and for tests; exact under the
    // view lock.
    PRect DirtyRect() const { return fDirty; }
    bool NeedsRedraw() const { return fNeedsRedraw; }
    // The dirty rectangle holds more than ambient redraws: a change of what
    // the window shows waits for the next render. Under the view lock.
    bool HasChangeToDraw() const { return fDirty.IsValid() && fChangeToDraw; }
    int UpdateSuspensionCount() const { return fUpdateCount.load(std::memory_order_acquire); }

    // --- layout and size ---------------------------------------------------------
    void InvalidateLayout(UIElement* element, UILayoutWindowSize mode, PPoint size) override;
    void InvalidateLayoutInLayer(layer_id layer, UIElement* element, bool withoutSize) override;
    bool IsLayoutPending() override;
    // Main thread, under the view lock.
    void RecalculateLayout2();
    void HandleFrameResized(int width, int height, bool relayout);
    void ResizeToWithoutLayout(float width, float height);
    void SetForceMinimumSize(float width, float height);

    // --- drawing -------------------------------------------------------------------
    // Main thread, under the view lock.
    void Render(PRect area);
    void RenderElementAndChildren(UIElement* element, PRect area, PBufferWindow* buffer);
    void RenderElementAndChildrenOffWindow(UIElement* element, PRect area, PBufferWindow* buffer);
    void SetRestrictClippingRect(PRect rect, UIElement* element);

    // --- look ------------------------------------------------------------------------
    void SetTheme(const char* name, bool onlyExisting);
    std::uint32_t MakeDisabledColor(std::uint32_t color) override;
    void CallFontSizeChanged();

    // --- pointer elements and global subscribers (under the view lock) ---------
    UIElement* PressedElement() override { return fPressed; }
    UIElement* HoveredElement() override { return fHovered; }
    void SetPressedElement(UIElement* element) { fPressed = element; }
    void SetHoveredElement(UIElement* element) { fHovered = element; }
    void ForgetPressedElement() override { fPressed = nullptr; }
    void ForgetHoveredElement() override { fHovered = nullptr; }
    void HandOverLayersOpenedIn(UIElement* subtree, bool includeRoot, UIElement* heir) override;
    // kind 0 pointer moves, 1 presses, 2 releases.
    void SubscribeToGlobalEvents(UIElement* element, int kind);
    bool IsSubscribedToGlobalEvents(UIElement* element, int kind);
    void UnsubscribeFromGlobalEvents(UIElement* element) override;

    UIWindowBase* WindowBase() override { return this; }

    // --- layers (UIWindowLayers.cpp) -------------------------------------------
    // AddLayer, the removals, TopLayer, ResizeLayer and ResizedLayer take the
    // view lock themselves (RemoveLayer lets go of it around the close
    // callback, which may call back into the window); the others expect the
    // caller to hold it.
    // Takes ownership of `root` when it returns an id; 0 when the window is
    // closed or its lock is reserved for another thread (`root` stays the
    // caller's).
    layer_id AddLayer(UIElement* root, PPoint point, float opacity, std::uint32_t flags,
                      std::uint32_t hint, bool sizeToPreferred, unsigned int group,
                      layer_id related);
    void RemoveLayer(layer_info* layer, bool deleteElements, bool notify);
    void RemoveLayer(layer_id id, bool deleteElements, bool notify);
    // The short removal of closing animations and related layers: no lock,
    // no animation removal, no related-layer handling.
    void RemoveLayerInternal(layer_info* layer, bool deleteElements);
    void RemoveTopLayer(bool deleteElements);
    void RemoveAllLayers();
    // Closes the topmost layer when it is modal and closes on a click (the
    // Escape key's answer), calling its cancel callback first without the
    // view lock.
    void CloseTopModalLayer();
    // A layer belongs to what opened it: a pop-up opened by a press on an
    // element holds on to what that element shows. Closes, with their
    // close callbacks, every layer opened from `subtree` (the element or
    // one below it, in the root tree or a layer) and every layer opened from
    // one of those, topmost first. Takes the view lock itself; never call it
    // holding the lock (a close callback may wait for it).
    void RemoveLayersOpenedFrom(UIElement* subtree);
    // Names a layer's opener after the fact (null: none, so that it stays
    // whatever leaves the window); the view lock is taken.
    void SetLayerOpener(layer_id id, UIElement* opener);

    // Callers hold the view lock.
    void HideLayer(layer_id id);
    void ShowLayer(layer_id id);
    void MoveLayer(layer_info* layer, PPoint point);
    void MoveLayer(layer_id id, PPoint point);
    // A negative size keeps that dimension.
    void ResizeLayer(layer_info* layer, float width, float height);
    void ResizeLayer(layer_id id, float width, float height);
    static void ResizedLayer(layer_info* layer, PRect oldFrame);
    // Deletes the old root; takes ownership of `element`.
    void SetLayerRootElement(layer_info* layer, UIElement* element);
    void SetLayerRootElement(layer_id id, UIElement* element);
    // Sets the window of every element of the tree and moves every frame by
    // `offset`, without attach calls.
    void SetWindowPropertyRecursive(UIElement* element, PPoint offset);

    layer_info* LayerByID(layer_id id);
    layer_info* LayerAt(int index);
    int CountLayers() const { return fLayers.CountItems(); }
    layer_id TopLayer();
    bool IsLayerValid(layer_info* layer);
    bool IsLayerValid(layer_id id);
    UIElement* LayerInfo(layer_info* layer, PPoint* position, float* opacity,
                         PBufferWindow** bitmap, bool* modal);
    UIElement* LayerInfo(layer_id id, PPoint* position, float* opacity, PBufferWindow** bitmap,
                         bool* modal);
    static bool IsLayerAnimating(layer_info* layer);
    bool IsLayerClosing(layer_id id);
    std::uint32_t LayerFlags(layer_id id);
    void SetLayerFlags(layer_info* layer, std::uint32_t flags);
    void SetLayerFlags(layer_id id, std::uint32_t flags);
    std::uint32_t CurrentLayerGroup() const { return fCurrentLayerGroup; }
    void SetCurrentLayerGroup(unsigned int group);

    // Main thread, under the view lock (called by Render).
    void RenderLayer(int index, PRect area);
    static void RenderElementsRecursively(PBufferWindow* bitmap, UIElement* element,
                                          PPoint position);

private:
    // Shared walk of both tree renders.
    void RenderTree(UIElement* element, PRect area, PBufferWindow* buffer, bool offWindow);
    // The root layout's steps 1-8 of RecalculateLayout2.
    void RecalculateRootLayout();
    // Takes the lock when it may; true when taken.
    bool LockWhenMay();
    // The window's own resize of the platform window (points).
    void ToolkitResize(float width, float height);
    void ForgetPointerElementsIn(UIElement* tree);

    // layers: the layer list's points of contact with the root tree.
    void RenderLayers(PRect area, PBufferWindow* buffer);
    void RecalculateLayerLayouts();
    void ResizeLayersWithWindow(int width, int height);
    // Forgets the pointer elements in the layer's tree, detaches it (and
    // deletes it when asked), then frees the record.
    void ReleaseLayer(layer_info* layer, bool deleteElements);
    static void SetWindowOfTree(UIElement* element, UIWindowBase* window);
    // RemoveLayer by record, or by id when `layer` is null.
    void RemoveLayerFound(layer_info* layer, layer_id id, bool deleteElements, bool notify);

    Context* fContext = nullptr;          // not owned
    void* fEditor = nullptr;              // not owned
    PApplication* fApplication = nullptr; // not owned
    std::uint32_t fBehaviour;
    int fType;
    shared_mutex fViewLock;
    float fSizeLimits[4] = {-1, -1, -1, -1};
    std::atomic<bool> fOpen{true};
    PPoint fInitialPosition{-1, -1};
    float fInitialWidth = 0;
    float fInitialHeight = 0;
    PRect fFrame;
    float fDefaultMargins[4] = {0, 0, 0, 0};
    PRect fDirty;
    // Some invalidation since the last render was not ambient (under the
    // view lock, as fDirty).
    bool fChangeToDraw = true;
    std::atomic<std::int32_t> fUpdateCount{0};
    std::atomic<thread_id> fSuspendingThread{0};
    bool fNeedsRedraw = true;
    // Set when a new pixel buffer was asked for: its memory may hold any
    // earlier picture, so the next render clears it and draws it whole.
    bool fBufferIsNew = true;
    float fScale = 1.0f;
    std::atomic<bool> fToolkitResize{false};
    PRect fRestrictedClip;
    UIElement* fRestrictedClipElement = nullptr; // not owned
    std::uint32_t fDisabledOverlayColor = 0;
    std::uint32_t fDisabledOverlayAlpha = 128;
    std::function<void(UIWindowBase*)> fQuitCallback;
    UIElement* fRoot = nullptr; // owned
    TList<UIElement*> fGlobalSubscribers[3];
    UIElement* fHovered = nullptr; // not owned
    UIElement* fPressed = nullptr; // not owned
    // Panel moves: fPanelMoveMutex (a leaf) guards the thread object; the
    // thread is joined by the next start, by Quit and by EndInput.
    void EndPanelMove();
    // Calls the layer's size callback; under the view lock.
    static void NotifyLayerSize(layer_info* layer);
    // Gives a standard panel's layer a size callback that writes its root's
    // frame size to the outputs given (none: no callback), and calls it once.
    void InstallPanelSizeOutputs(layer_id id, float* widthOut, float* heightOut);
    std::mutex fPanelMoveMutex;
    std::unique_ptr<std::thread> fPanelMoveThread;
    std::atomic<bool> fPanelMoveRunning{false};
    std::atomic<thread_id> fPanelMoveThreadID{0};
    TList<layer_info*> fLayers; // owned records, bottom to top
    std::uint32_t fCurrentLayerGroup = 0;
    std::atomic<bool> fRootLayoutPending{false};
    std::atomic<bool> fLayerLayoutPending{false};
    std::mutex fLayoutRequestMutex;
    UILayoutWindowSize fLayoutMode = UI_LAYOUT_CURRENT_SIZE;
    PPoint fLayoutSize;
    float fForcedMinWidth = 0;
    float fForcedMinHeight = 0;

    // --- hit-testing and drop targets (UIHitTesting.cpp) -----------------------
public:
    // The element under a point, top layer first, then the root tree. A press
    // search (`forPress`) also closes, raises and starts moving layers as
    // their flags ask. Null when the window is closed or its lock is reserved
    // for another thread; takes the view lock itself.
    UIElement* FindElement(PPoint point, bool forMove, bool forPress);
    // Callers hold the view lock. Indices are positions in the layer list,
    // -1 for none.
    UIElement* FindElementInLayers(PPoint point, bool forMove, bool forPress, int* hitLayer,
                                   int* modalLayer);
    UIElement* FindElementInLayer(int index, PPoint point, bool forMove, bool forPress,
                                  bool* inside);
    // The deepest suitable element of `element`'s subtree; `foundDepth` (may
    // be null) receives its depth. `origin` is only carried down. A non-zero
    // `dropKind` makes it a drop search.
    UIElement* FindElementRecursively(PPoint point, PPoint origin, UIElement* element, int depth,
                                      int* foundDepth, bool forMove, bool forPress,
                                      std::uint32_t dropKind);
    // The element that accepts drops of `dropKind` under a point; takes the
    // view lock itself. `insideLayer` is written only when no layer target
    // was found.
    UIElement* FindDropTarget(PPoint point, std::uint32_t dropKind, bool& insideLayer);
    UIElement* FindDropTargetInLayers(PPoint point, std::uint32_t dropKind, bool* inside);
    UIElement* FindDropTargetInLayer(int index, PPoint point, std::uint32_t dropKind);

    // --- standard panels (UIStandardPanels.cpp, UIPanelMove.cpp, UIRecentsPanel.cpp)
    // Ready-made panels, each a layer of the window: a speech-bubble modal
    // beside an anchor, the same centred over a dimming veil, a one-line
    // text entry, a titled movable panel and the recents list. Any thread
    // that may touch the window opens them; the layer calls take the view
    // lock themselves, and every opening answers 0 when the window refuses
    // the layer (its content is then deleted). Callbacks run on the thread
    // that delivers the press (the input thread) or the closing; empty
    // callbacks are never called. Size outputs (`widthOut`, `heightOut`)
    // are written from the layer's size callback, which runs under the view
    // lock: after the opening and whenever the panel's frame size changes;
    // they must outlive the layer.
    enum ModalButtons : std::uint32_t {
        MODAL_NO_BUTTONS = 0,
        MODAL_OK = 0x1,
        MODAL_CANCEL = 0x2,
    };
    UIRoundedBackground* PrepareBackgroundWithTitle(bool closeWindow, UIElement* content,
                                                    const char* title, bool closeButton,
                                                    bool resizeHandle, bool dragsWindow,
                                                    std::uint32_t colour1, std::uint32_t colour2,
                                                    int radius, std::uint32_t edgeColour,
                                                    int edgeWidth);
    layer_id OpenStandardMovableLayer(PPoint position, UIElement* content, const char* title,
                                      bool closeButton, bool resizeHandle, std::uint32_t colour1,
                                      std::uint32_t colour2, int radius, std::uint32_t edgeColour,
                                      int edgeWidth);
    layer_id OpenStandardModalLayer(PRect anchor, UISide side, UIElement* content,
                                    const char* title, ModalButtons buttons,
                                    std::uint32_t edgeColour, std::function<void()> onOK,
                                    bool closeOnOutsideClick, bool tightTitle, bool keepBelow,
                                    bool resizable, float minWidth, float minHeight,
                                    float* widthOut, float* heightOut);
    layer_id OpenStandardModalLayer(PRect anchor, UISide side, UIElement* content,
                                    bool closeOnOutsideClick, float minWidth, float minHeight,
                                    float* widthOut, float* heightOut, const char* title = nullptr,
                                    bool tightTitle = false, bool keepBelow = false,
                                    bool resizable = false);
    // Centred over a veil; the veil fades out after the panel goes. An edge
    // colour of exactly 1: the content itself is the panel (no bubble, no
    // title).
    layer_id OpenStandardModalLayer2(UIElement* content, const char* title, ModalButtons buttons,
                                     std::uint32_t edgeColour, std::function<void()> onOK,
                                     bool closeOnOutsideClick, bool tightTitle, bool keepBelow,
                                     bool resizable, float minWidth, float minHeight,
                                     float* widthOut, float* heightOut);
    // Reports the field's text once, whatever closes the panel.
    layer_id OpenStandardModalTextEditingLayer2(const char* title, const char* text, float width,
                                                PRect anchor, UISide side,
                                                std::function<void(PString)> onDone);
    // Items: parallel arrays "info", "date", "info2", "info3", "path"; the
    // message is read during the call only. Every callback owns its entries.
    void OpenRecentsPanel(Context* context, PRect anchor, PMessage* items, int maxCount,
                          const char* title, std::function<void(const char*)> onOpen,
                          std::function<void(const char*)> onRemove);
    // Whether a panel move runs (for tests and the window's owner).
    bool IsPanelMoveRunning() const { return fPanelMoveRunning.load(std::memory_order_acquire); }
    // The body of the "PanelMove" thread, for MovePanel.
    void RunPanelMove(layer_id layer);

protected:
    // A press landed on no element of a movable or resizable layer; called
    // under the view lock. Moving the panel belongs to the standard panels;
    // the base does nothing.
    virtual void StartPanelMove(layer_info* layer);

    // --- animations (UIWindowAnimations.cpp) -------------------------------------
    // The "anim" thread steps the animations about 60 times a second while
    // any exist and waits on the wake semaphore while none do. It holds the
    // view lock for a whole cycle and takes the animation lock inside it, so
    // steps run with both: they may change elements, invalidate, and add or
    // remove animations. fAnimationLock guards the list, its records and the
    // records' data; the stop flag is an atomic; fWakeMutex guards the wake
    // semaphore only and is taken last, under no lock or the animation lock.
public:
    using animation_step = bool (*)(void* data, unsigned long long elapsed);

    // One animation, owned by the list; the record's address is its handle.
    struct animation_info {
        std::function<bool(unsigned long long)> stepFunction; // used when not empty
        animation_step stepCallback = nullptr;
        void* data = nullptr;         // not owned, except a layer animation's
        unsigned long long start = 0; // p_system_time microseconds
        unsigned long long end = 0;   // start + duration; 0: no end
        // A record removed while its step runs is freed by the cycle, after
        // the step returns.
        bool stepping = false;
        bool removed = false;
        // Runs as long as a state lasts, by design (a caret's blink, a live
        // display): never counted as work in progress (CountRunningAnimations).
        bool ambient = false;
        std::uint64_t cycle = 0; // the last cycle that visited it
    };

    // Where the animations read the time and how the thread sleeps:
    // p_system_time and p_snooze_until unless set. `willWait` (may be empty)
    // is called on the thread just before it waits for an animation.
    struct AnimationClock {
        std::function<unsigned long long()> now;
        std::function<void(unsigned long long)> sleepUntil;
        std::function<void()> willWait;
    };
    // Before the first animation.
    void SetAnimationClock(AnimationClock clock);

    // A duration of 0 runs until the step returns false. Each returns null
    // when the animation lock is reserved for another thread.
    animation_info* AddAnimation(unsigned long long duration,
                                 std::function<bool(unsigned long long)> step);
    animation_info* AddAnimation(unsigned long long start, unsigned long long duration,
                                 std::function<bool(unsigned long long)> step);
    // A layer animation (layer_animator with a layer_animation_info, which
    // the animation then owns, also when it refuses it) merges into a running
    // one of the same layer; its callers hold the view lock.
    animation_info* AddAnimation(animation_step step, unsigned long long start,
                                 unsigned long long duration, void* data);
    animation_info* AddAnimation(animation_step step, unsigned long long duration, void* data);
    animation_info* AddAnimationIfEmpty(animation_step step, unsigned long long duration,
                                        void* data, animation_info** first);
    // An ambient animation: runs until the step returns false, like one of
    // duration 0, and is left out of CountRunningAnimations. Its step
    // invalidates with kInvalidateAmbient.
    animation_info* AddAmbientAnimation(std::function<bool(unsigned long long)> step);
    // The animations that have started and not yet ended, ambient ones left
    // out (one scheduled to start later, as a notice's fade-out after its
    // reading time, does not count before its start). -1 when the animation
    // lock is busy: never waits for it.
    int CountRunningAnimations();
    animation_info* GetActiveAnimation();
    void RemoveAnimation(void* animation);
    bool IsValidAnimation(void* animation);
    void RemoveAnimationForLayer(void* layer);
    // One step of every animation; takes the view lock, then the animation
    // lock.
    void RenderAllAnimations();
    // Starts the thread unless the window has one (ended or not).
    void SetupAnimationThread();
    // Asks the thread to end after its cycle; does not wait for it.
    void CleanupAnimationThread();
    // Whether the "anim" thread exists and has not ended.
    bool IsAnimationThreadRunning() const;
    void AnimateLayer(layer_id id, unsigned long long duration, bool fade, float opacityFrom,
                      float opacityTo, bool move, bool relayout, PRect frameFrom, PRect frameTo,
                      bool removeAtEnd, bool deleteAtEnd, bool easeOut);
    void AnimateLayer(layer_id id, unsigned long long start, unsigned long long duration, bool fade,
                      float opacityFrom, float opacityTo, bool move, bool relayout, PRect frameFrom,
                      PRect frameTo, bool removeAtEnd, bool deleteAtEnd, bool easeOut);
    static bool layer_animator(void* data, unsigned long long elapsed);
    void MergeAnimations(animation_info* running, animation_info* added);
    static void AnimationApproximateTarget(float& value, float target);
    static bool AnimationStopCondition(float value, float target);

private:
    static int animation_thread_func(void* window);
    void AnimationThreadBody();
    unsigned long long AnimationNow();
    void StartAnimationThreadIfNeeded();
    void WakeAnimationThread();
    // Waits on the wake semaphore (an add or the stop releases it).
    void WaitForAnimationWake();
    // Ends the thread and waits for it, unless called on it.
    void JoinAnimationThread();
    animation_info* AppendAnimation(animation_info* animation);
    // Takes the record out of the list; frees it (and its owned data) unless
    // its step is running.
    void DropAnimation(int index);
    static void FreeAnimation(animation_info* animation);

    TList<animation_info*> fAnimations; // owned, in order of adding
    shared_mutex fAnimationLock;
    std::unique_ptr<PThread> fAnimationThread;
    std::atomic<bool> fAnimationStop{false};
    std::atomic<bool> fAnimationThreadRunning{false};
    std::atomic<thread_id> fAnimationThreadID{0};
    std::uint64_t fAnimationCycle = 0;
    AnimationClock fAnimationClock;
    std::mutex fWakeMutex;
    std::condition_variable fWakeCondition;
    std::int32_t fWakeCount = 0;
    bool fWakeArmed = false;

    // --- pointer input, tracking and focus (UIWindowInput.cpp) ------------------
    // Presses and releases are queued, in arrival order, to the window's input
    // thread "processorthread"; an element's MouseDown runs there and may
    // track the pointer (polling GetMouse) until the button is released, while
    // the main thread goes on. The release is queued behind the press, so it
    // reaches the element only after its press handler returned. Moves, wheel
    // and trackpad events are handled on the calling (main) thread; moves are
    // inert while a tracking loop runs.
    //   fInputLock is held by the input thread while it hit-tests and
    //   dispatches a press; it comes before the view lock. The pressed and
    //   hovered elements and the subscriber lists are read and changed under
    //   the view lock, and an element is called only after it was found in a
    //   tree under it. The counters and flags are atomics.
    //   Quitting the window ends every tracking loop at its next poll and
    //   waits for the input thread to finish its record before the elements
    //   go; the destructor waits for the thread, unless it runs on it.
public:
    // One queued press or release; clicks -1 marks a release.
    struct mouse_down_info {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t clicks = 0;
        std::int32_t buttons = 0;
        std::int32_t modifiers = 0;
    };
    // Where the tracking loops read the time and how they wait between polls
    // (microseconds): p_system_time and p_snooze unless set. Set it before
    // the first press.
    struct InputClock {
        std::function<std::int64_t()> now;
        std::function<void(std::int64_t)> sleep;
    };
    void SetInputClock(InputClock clock);

    // Main thread (the back end's event pump): queue and return at once.
    void HandleMouseDown(int x, int y, int modifiers, int clicks, int buttons);
    void HandleMouseUp(int x, int y);
    // The input thread's handler of both kinds of record.
    void ProcessMouseDown(mouse_down_info record);
    // Main thread. `buttons` is not read; `dragMessage` (may be null) is the
    // message being dragged over the window.
    void HandleMouseMove(int x, int y, int buttons, PMessage* dragMessage);
    void HandleMouseWheel(int x, int y, int modifiers, float delta);
    void HandleTrackpad(int x, int y, int modifiers, float dx, float dy);
    void HandleFocusChanged(bool focused);
    // Called by HandleFocusChanged with (window, focused); any thread.
    void SetFocusChangedHandler(std::function<void(UIWindowBase*, bool)> handler);
    // Tells the hovered element that the pointer left it when it is `subtree`
    // or inside it (null: any); it stays the hovered element.
    void SendExitedElement(UIElement* subtree);
    void SubscribeToGlobalEvents(UIElement* element, bool presses, bool moves, bool releases);
    // The pending release reaches no element and no exit is sent.
    void DisableMouseUpDispatch();

    // Tracking loops: called by press handlers on the input thread; each
    // polls GetMouse and ends when the button is released or the window
    // quits.
    void TrackMouse(std::function<void(PPoint)> callback, bool onlyOnChange);
    // The callback answers the microseconds to wait before its next call.
    void TrackMouseButton(std::function<int(PPoint)> callback);
    // The position of the next press after the current release; moves are
    // ignored meanwhile (WaitForMouseClickEnableMouseMoved delivers them).
    PPoint WaitForMouseClick();
    PPoint WaitForMouseClickEnableMouseMoved();
    // True after about 600 ms held exactly still.
    bool IsHold();
    // True once the pointer moved more than 5 pixels or was held for
    // DragMaxWaitDuration; false at a release.
    bool IsDrag();
    static int DragMaxWaitDuration() { return 1200000; }
    // Moves are ignored while the depth is above 0; widgets that track by
    // other means raise and lower it too.
    void RaiseTrackingDepth();
    void LowerTrackingDepth();
    int TrackingDepth() const { return fTrackingDepth.load(std::memory_order_acquire); }
    bool IsHelpSuppressed() const { return fHelpSuppressed.load(std::memory_order_acquire); }
    void DisableHelpUntilNextClick();
    // Sets or clears the suppression that the next press clears.
    void DisableHelpUntilNextClick(bool disable);
    // Queued presses and releases not yet handled to the end.
    int PendingInputRecords() const { return fInputPending.load(std::memory_order_acquire); }

    // A wait for the user: a tracking loop while a button is held, a wait
    // for the next click, a menu or a question waiting for a pick. The
    // waiting thread holds one of these for the time of the wait, so that a
    // driver that waits for the window to settle can tell a window waiting
    // for its next input from one still at work (see UIWindowInspection.h).
    // Cheap: atomic counts per kind of thread, shared with the waits, so
    // that a wait that outlives its window (a question answered by the
    // window's end) counts down in memory of its own.
    struct UserWaitCounts {
        std::atomic<int> input{0};  // on the input thread
        std::atomic<int> looper{0}; // on the window's looper thread
        std::atomic<int> other{0};
        // Of the input thread's waits, those for a pick (`forPick`).
        std::atomic<int> inputPick{0};
    };
    class UserWait
    {
    public:
        // A null window counts nothing. `forPick`: a menu or a question
        // waiting for a pick, which only the user (or the code closing it)
        // ends; the presses and releases queued behind it wait for the user
        // as well. A tracking loop ends by itself once the button it tracks
        // is up, so a release queued behind it is work still to come.
        explicit UserWait(UIWindowBase* window, bool forPick = false);
        ~UserWait();
        UserWait(const UserWait&) = delete;
        UserWait& operator=(const UserWait&) = delete;

    private:
        std::shared_ptr<UserWaitCounts> fCounts;
        std::atomic<int>* fCount = nullptr;
        std::atomic<int>* fPickCount = nullptr;
    };
    // Whether the input thread, or the looper's thread, waits for the user
    // now (any thread may ask; a snapshot).
    bool InputWaitsForUser() const { return fUserWaits->input.load(std::memory_order_acquire) > 0; }
    // Whether the input thread waits for a pick now (a snapshot).
    bool InputWaitsForPick() const
    {
        return fUserWaits->inputPick.load(std::memory_order_acquire) > 0;
    }
    bool LooperWaitsForUser() const
    {
        return fUserWaits->looper.load(std::memory_order_acquire) > 0;
    }

    // Main-thread grabs of the pointer and keys (UIInputGrab.h), asked top
    // first before anything else sees an event. Any thread may push and
    // remove; a grab removed while it is being called finishes that call.
    void PushInputGrab(std::shared_ptr<UIInputGrab> grab);
    void RemoveInputGrab(const UIInputGrab* grab);
    bool HasInputGrab();
    // Offers an event to the grabs, top first; true when one took it.
    template <typename Offer> bool OfferToInputGrabs(Offer offer)
    {
        std::vector<std::shared_ptr<UIInputGrab>> grabs;
        {
            std::lock_guard<std::mutex> guard(fGrabMutex);
            if (fGrabs.empty())
                return false;
            grabs.assign(fGrabs.rbegin(), fGrabs.rend());
        }
        for (const auto& grab : grabs)
            if (offer(*grab))
                return true;
        return false;
    }

    // Created on first use; lives until the window is destroyed.
    TimerThread* GetLowResTimer();
    void SetFocusElement(UIElement* element);
    UIElement* FocusElement();

    // The current modifier mask of the keyboard (p_modifiers of the back
    // end); the base answers 0.
    virtual int CurrentModifiers();

    // Stops the input thread (waiting for it unless called on it), the
    // low-resolution timer and the help timer; called by the destructor. A platform window calls
    // it first in its own destructor, since the input thread may be polling
    // its GetMouse.
    void EndInput();

    // --- pop-up help (UIWindowHelp.cpp) ------------------------------------------
    // The element under a resting pointer shows its help text: in a bubble
    // (help mode 2, UIHelpWindow), in a status line (mode 1) or nowhere
    // (mode 0, where help still counts as shown). The help timer's task
    // 'help' runs when the pointer has rested for the help delay; it only
    // posts the show-help request, which the main thread handles under the
    // view lock. Hiding happens on the thread that handles the event: the
    // main thread for moves and wheel turns, the input thread for presses.
    //   The view lock guards the status line, the help window record, the
    //   anchor and the help and dismissed elements (compared, never called,
    //   outside a look-up). The shown flag, mode, time, enable count and the
    //   delay the task last used are atomics, so the pointer paths test them
    //   without the lock. fHelpTimerMutex guards the timer pointer only (a
    //   leaf); the timer is destroyed outside it, before any element goes.
public:
    // The timer task's group code, 'help'.
    static constexpr std::uint32_t kHelpTask = 0x68656C70;
    // How far (pixels) the pointer may wander from where the bubble opened,
    // inside the same element, before the help goes.
    static constexpr float kHelpMoveSlop = 32;

    // Process-wide: index 0, 1 or 2 selects 128, 512 or 1024 ms; any other
    // index is ignored. 2048 ms until one is chosen.
    static void SetHelpWindowDelay(int index);
    static std::int64_t GetHelpWindowDelayInMilliseconds();

    // The status line (not owned; may be null) receives the text in mode 1;
    // it must stay alive until it is replaced or the window goes.
    void SetHelpMode(int mode, std::int64_t time, UIString* statusLine);
    int HelpMode() const { return fHelpMode.load(std::memory_order_acquire); }
    std::int64_t HelpTime() const { return fHelpTime.load(std::memory_order_acquire); }
    bool IsHelpTextActive() const { return fHelpShown.load(std::memory_order_acquire); }
    // Main thread, under the view lock. Takes ownership of `helpElement`
    // when it has no parent: the bubble shows it, or it is deleted when
    // nothing shows it (a HelpWillShow hook hands a new one every time).
    // A text longer than kMostHelpTextBytes shows that much of it and
    // "...", so that a help text made of outside text (a list row's file or
    // preset name) costs a bounded layout.
    void ShowHelpText(const char* text, PPoint point, UIElement* helpElement);
    static constexpr int kMostHelpTextBytes = 4096;
    // Any thread.
    void HideHelpText(bool immediately);
    // Counts up (true) or down (false); help shows only while the count is
    // at least 0.
    void EnableHelp(bool enable);
    int HelpEnableCount() const { return fHelpEnableCount.load(std::memory_order_acquire); }

    // The element whose help the pointer asks for; null when the window is
    // closed or its lock is reserved for another thread. Takes the lock.
    UIElement* FindElementForHelpText(PPoint point);
    // Callers hold the view lock. Indices are positions in the layer list.
    UIElement* FindElementInLayersForHelpText(PPoint point, bool* inside, int* hitLayer,
                                              int* modalLayer);
    UIElement* FindElementInLayerForHelpText(int index, PPoint point, bool* inside);
    // The deepest element of the subtree under the point that shows help;
    // the first found among equally deep ones. `bestDepth` and `best` (may
    // be null) carry the search's state.
    UIElement* FindElementRecursivelyForHelpText(PPoint point, UIElement* element, int depth,
                                                 int* bestDepth = nullptr,
                                                 UIElement** best = nullptr);

    // Whether a text edit runs or is closing; help never shows meanwhile.
    bool IsTextEditing() const { return IsEditing(); }

    // Registers the task 'help' on the help timer (once): first run at
    // once, then every help delay (rounded to a power of two of ms).
    void StartHelpTask();
    // One run of the task, on the timer's thread: posts the show-help
    // request when help is not suppressed and the window is active, then
    // follows a changed help delay. Always true.
    bool RunHelpTask();
    // Any thread: asks the main thread for HandleShowHelpRequest. The base
    // queues it with ExecuteFromMainThread.
    virtual void PostShowHelpRequest();
    // Main thread: shows the help of the element under the pointer.
    void HandleShowHelpRequest();
    // The same for a pointer at `point` (window pixels).
    void ShowHelpAt(PPoint point);
    // For the window's owner and tests; null once the window quits.
    TimerThread* HelpTimer();
    // Under the view lock: the open bubble's layer (0 when none), the element
    // whose help was shown last and the one whose help the user moved away
    // from.
    layer_id HelpLayer();
    UIElement* LastHelpElement() const { return fHelpElement; }
    UIElement* DismissedHelpElement() const { return fDismissedHelpElement; }

    // Opens a help bubble (UIBubbleLayer) whose arrow on `side` points at
    // `point` (window pixels), as a modal layer that a click closes. It shows
    // `content` (taken over) or else `text` in `font` (null: the default
    // font); `color` 0 takes the help colour. A bubble that would leave the
    // window sideways slides along its arrow; one that would leave it at the
    // bottom is pulled up. Any thread; the layer's id, 0 when the window
    // refused it (the bubble and `content` are then deleted).
    layer_id OpenStandardHelpLayer(PPoint point, UISide side, const PString& text,
                                   UIElement* content, std::uint32_t color, PFont* font);
    // The wrap width (size units) of the text of the next standard help
    // layer only, then reset to 0; and of every one when that is 0. 0 (or
    // below) for both: the text does not wrap.
    void SetHelpLayerTextWidthOnce(float units) { fHelpLayerTextWidthOnce.store(units); }
    void SetHelpLayerTextWidth(float units) { fHelpLayerTextWidth.store(units); }
    float HelpLayerTextWidth() const { return fHelpLayerTextWidth.load(); }

    // --- messages and feedback (UIWindowMessages.cpp) ------------------------------
    // Short-lived notices over the content, each a layer animated by the
    // window: the animated message (a rounded box centred in the window,
    // fading in, staying for a reading time and fading out), the feedback
    // bubble (a help bubble with a status icon), a status element built from
    // the feedback entries, and the highlight that flashes over an area.
    // Any thread: the layer operations take the view lock themselves.
    //   fFeedbackMutex guards the entry list, every entry's fields and the
    //   feedback handler. It is a leaf: nothing else is locked and nothing is
    //   called while it is held; the handler runs after it is let go, on the
    //   calling thread, and the status elements are built from a copy.
    //   Callers read an entry's fields only while no other thread updates
    //   it; the builds read copies taken under the lock.
    struct FeedbackEntry {
        PString text;
        float progress = 0; // -1 once a negative progress switched the bar off
        bool shown = false;
        bool secondFlag = false; // kept for the handler; the toolkit does not read it
        bool withProgress = false;
        UIString* string = nullptr;   // not owned: from the last build
        UIProgressBar* bar = nullptr; // not owned: from the last build
    };
    // LAYER_IGNORES_MOUSE | LAYER_PASS_CLOSING_CLICK | LAYER_TOPMOST.
    static constexpr std::uint32_t kMessageLayerFlags = 0x818;
    static constexpr std::uint32_t kErrorMessageBackground = 0xAE0000;
    static constexpr std::uint32_t kInfoMessageBackground = 0xAF0000;
    static constexpr unsigned long long kMessageFadeIn = 300000;  // microseconds
    static constexpr unsigned long long kMessageFadeOut = 500000; // microseconds
    static constexpr float kMessageOpacity = 0.8f;
    static constexpr unsigned long long kFeedbackFadeOut = 1000000; // microseconds
    static constexpr unsigned long long kHighlightFade = 2000000;   // microseconds

    // The message box, laid out at its preferred size and not in a window;
    // the caller owns it. `displayTime` (may be null) receives 3,000,000 us,
    // or 6,000,000 us when the texts together have more than 100 bytes. Null
    // for a null first text. Needs no window.
    static UIRoundedBackground* PrepareAnimatedMessageElement(std::uint32_t background, int radius,
                                                              int margin, const char* text1,
                                                              float size1, std::uint32_t color1,
                                                              const char* text2, float size2,
                                                              std::uint32_t color2,
                                                              std::uint32_t* displayTime);
    // The message's layer, 0 when the window refused it (or text1 is null);
    // its animations then do nothing.
    layer_id AddAnimatedMessageV2(std::uint32_t background, int radius, int margin,
                                  const char* text1, float size1, std::uint32_t color1,
                                  const char* text2, float size2, std::uint32_t color2,
                                  bool autoClose);
    void AddAnimatedErrorMessageV2(const char* text);
    void AddAnimatedErrorMessageV2(const PString& text);
    layer_id AddAnimatedInfoMessageV2(const char* text, const char* text2, bool autoClose);
    layer_id AddAnimatedInfoMessageV2(const PString& text);
    // For callers that may hold no window: a null window does nothing (and
    // answers 0). A member call through a null pointer would be undefined.
    static void AddAnimatedErrorMessageV2(UIWindowBase* window, const char* text);
    static void AddAnimatedErrorMessageV2(UIWindowBase* window, const PString& text);
    static layer_id AddAnimatedInfoMessageV2(UIWindowBase* window, const char* text,
                                             const char* text2, bool autoClose);
    static layer_id AddAnimatedInfoMessageV2(UIWindowBase* window, const PString& text);
    // Only on a message's layer whose line exists; the box keeps its frame.
    void SetInfoMessageLine1(layer_id id, const char* text);
    void SetInfoMessageLine2(layer_id id, const char* text);
    // Fades an open layer out and removes it; 0 or a gone id does nothing.
    void RemoveMessage(layer_id id);

    // Kinds: 0 done, 1 warning, 3 attention (icon on its own line), any other
    // value plain. A duration of 0 or less means GuessReadingTime of `text`.
    layer_id OpenStandardFeedbackLayer(PPoint point, UISide side, const PString& text, int kind,
                                       bool autoClose, std::int64_t duration);
    static const char* FeedbackKindPrefix(int kind);
    static std::uint32_t FeedbackKindColor(int kind);
    // Only on a layer opened by OpenStandardFeedbackLayer; keeps the bubble
    // centred horizontally where it was.
    void SetFeedbackLayerText(layer_id id, const char* text);

    void SetFeedbackHandler(std::function<void(UIWindowBase*)> handler);
    // The entry stays the list's; the pointer is a handle that the other
    // operations check against the list before they touch it.
    FeedbackEntry* AddFeedbackEntry(const char* text, bool withProgress, bool secondFlag,
                                    bool shown);
    void UpdateFeedbackEntry(FeedbackEntry* entry, const char* text, float progress);
    // Removes the entry and every one added after it; null or the first
    // entry clears the list. An entry not in the list is ignored.
    void RemoveFeedbackEntry(FeedbackEntry* entry);
    int CountFeedbackEntries();
    // Status elements of all entries, null when none is shown; the caller
    // owns them.
    UIBubbleLayer* BuildFeedbackBubble();
    UIBubbleLayer* BuildFeedbackInfo();
    // Builds the status element of `entries` (copies or the gallery's own)
    // and remembers its strings and bars in them; null when none is shown.
    static UIBubbleLayer* BuildFeedbackElement(std::vector<FeedbackEntry>& entries, bool info);

    // Colour 0 is green (0xFF00FF00).
    void HighlightArea(PRect area, std::uint32_t color);

private:
    class InputQueue;
    struct InputQueueDeleter {
        void operator()(InputQueue* queue) const;
    };
    struct TimerDeleter {
        void operator()(TimerThread* timer) const;
    };

    // Where pop-up help and text editing join the pointer paths; they do
    // nothing until the window shows help and edits text.
    bool HelpIsShown();
    void HideHelp();
    void RestartHelpTimer();
    void HelpPointerMoved(PPoint point);
    // After a resize: an open help bubble moves back inside the window, or
    // closes where the window is now smaller than it.
    void KeepHelpInsideWindow();
    void AcceptTextEditForPress();

    // The wheel and trackpad paths: the enabled element under the point,
    // under the view lock, with the Option key added to the modifiers.
    template <typename Dispatch>
    void DispatchToElementUnder(int x, int y, int modifiers, Dispatch dispatch);
    void QueueInputRecord(const mouse_down_info& record);
    void ProcessPress(const mouse_down_info& record);
    void ProcessRelease(const mouse_down_info& record);
    // Whether the element is still in the root tree or a layer's tree;
    // callers hold the view lock.
    bool IsInTrees(UIElement* element);
    // Tracking loops go on while this holds.
    bool MayTrack() const;
    void ReadMouse(PPoint* point, unsigned int* buttons);
    std::int64_t InputNow();
    void InputSleep(std::int64_t microseconds);
    // Quit: ends the tracking loops and waits (at most the queue's stop
    // time) for the input thread to finish what it handles.
    void StopInputForQuit();

    std::unique_ptr<InputQueue, InputQueueDeleter> fInputQueue;
    std::mutex fInputStartMutex; // guards the queue's start
    shared_mutex fInputLock;
    std::atomic<int> fInputPending{0};
    std::mutex fInputIdleMutex; // with fInputIdle: the pending count reaching 0
    std::condition_variable fInputIdle;
    std::atomic<thread_id> fInputThreadID{0};
    std::atomic<bool> fInputStopping{false};
    std::atomic<int> fInputInterrupts{0}; // InterruptInput calls in progress
    std::atomic<bool> fPressDispatch{false};
    std::atomic<int> fTrackingDepth{0};
    const std::shared_ptr<UserWaitCounts> fUserWaits = std::make_shared<UserWaitCounts>();
    std::atomic<bool> fHelpSuppressed{false};
    std::int32_t fLastMoveX = 0; // main thread
    std::int32_t fLastMoveY = 0;
    PPoint fLastPress; // input thread
    // The element whose press or release the input thread is handling (null
    // between them), set under the view lock: the opener of the layers added
    // meanwhile. Never followed.
    UIElement* fDispatchElement = nullptr;
    bool fLeaveQueued = false; // under the view lock: a leave record waits
    InputClock fInputClock;
    std::atomic<UIElement*> fFocusElement{nullptr}; // not owned
    std::mutex fFocusHandlerMutex;
    std::function<void(UIWindowBase*, bool)> fFocusChangedHandler;
    std::mutex fLowResMutex;
    std::mutex fGrabMutex;                            // guards fGrabs only; a leaf
    std::vector<std::shared_ptr<UIInputGrab>> fGrabs; // bottom to top
    std::unique_ptr<TimerThread, TimerDeleter> fLowResTimer;

    // --- text editing (UIWindowTextEditing.cpp) -----------------------------------
    // At most one edit runs per window: a UIFlyingTextControl drawn by the
    // window over the control's rectangle, taking keys and text through an
    // input grab on the main thread. Starting, ending and the readers run on
    // any thread; none of them waits for the main thread, so they are safe
    // with the view lock held. fEditLock guards the edit control pointer and
    // the two handlers; nothing is called out while it is held. Lock order:
    // the view lock, fEditLock, the control's own lock (the render takes all
    // three). The editing state is an atomic: 0 no edit, 1 editing, 2
    // closing.
public:
    using EditCloseHandler = std::function<void(const PString& text, bool accepted)>;
    using EditChangeHandler = std::function<void(const PString& text, char key)>;
    // Opens an edit over rect (window pixels) with the initial text (null:
    // empty); a running edit is accepted first. `font` is not used. The
    // control's flag word is options | ((options & 1) << 9) | (firstFlag << 6)
    // | (secondFlag << 12).
    void StartEditing(PRect rect, const char* text, EditCloseHandler onClose,
                      EditChangeHandler onChange, bool firstFlag, PFont* font, bool secondFlag,
                      int options);
    // Ends the running edit, calling on_close(final text, accept) once.
    void EndEditing(bool accept);
    // Ends the running edit without calling on_close (its control is going).
    void EndEditingAsync();
    // The running edit's control (an opaque handle), null when none or
    // before its main-thread set-up.
    void* GetCurrentTextEditorHandle();
    // The edited rectangle while editing, else (0, 0, 0, 0).
    PRect GetTextEditingRectangle();
    // The edited text while editing, else "".
    PString GetCurrentlyEditedText();
    std::int32_t TextEditingState() const { return fEditingState.load(std::memory_order_acquire); }
    // Cheap: whether an edit runs or is closing (pop-up help stays away).
    bool IsEditing() const { return TextEditingState() != 0; }
    // The running edit's control, shared; null when none. For tests and the
    // text field.
    std::shared_ptr<UIFlyingTextControl> CurrentEditControl();

    // The clipboard of the edits; main thread. The base keeps a process-wide
    // text of its own; a platform window uses the system's.
    virtual PString GetClipboardText();
    virtual void SetClipboardText(const char* text);
    // Main thread: an edit starts over rect (ask for the keyboard, start the
    // input method there) or ends. The base does nothing.
    virtual void PlatformTextInputStarted(PRect rect);
    virtual void PlatformTextInputEnded();

private:
    // Main thread, under the view lock, after the layers.
    void RenderTextEdit(PRect area, PBufferWindow* buffer);
    std::shared_ptr<UIFlyingTextControl> TakeEditControl();
    // EndEditing; with `only` set, only when that control is still the
    // window's edit control.
    void EndEditingFor(const UIFlyingTextControl* only, bool accept);
    // The destructor's end of an edit: no report, no platform call.
    void DropEditForDestruction();
    friend void uiwindow_ftc_enterhook(UIFlyingTextControl* control, void* window);
    friend void uiwindow_ftc_modhook(UIFlyingTextControl* control, char key, void* window);

    std::atomic<std::int32_t> fEditingState{0};
    std::mutex fEditLock;
    std::shared_ptr<UIFlyingTextControl> fEditControl;
    EditCloseHandler fEditCloseHandler;
    EditChangeHandler fEditChangeHandler;

    // Pop-up help.
    struct HelpWindowDeleter {
        void operator()(UIHelpWindow* window) const;
    };
    // Stops the help timer (waiting for a running task) and closes the
    // bubble; Quit and EndInput call it.
    void EndHelp();
    // Follows a changed process-wide delay with the task's repeat time.
    void RetimeHelpTask(TimerThread* timer);

    std::atomic<int> fHelpMode{0};
    std::atomic<std::int64_t> fHelpTime{0};
    std::atomic<bool> fHelpShown{false};
    std::atomic<int> fHelpEnableCount{0};
    std::atomic<std::int64_t> fHelpTaskDelay{0}; // ms the task's repeat time was made for
    UIString* fStatusLine = nullptr;             // not owned
    std::unique_ptr<UIHelpWindow, HelpWindowDeleter> fHelpWindow;
    PPoint fHelpAnchor;
    UIElement* fHelpElement = nullptr;             // not owned
    UIElement* fDismissedHelpElement = nullptr;    // not owned
    std::atomic<float> fHelpLayerTextWidthOnce{0}; // size units
    std::atomic<float> fHelpLayerTextWidth{0};     // size units
    // Messages and feedback.
    UIBubbleLayer* BuildFeedbackFromList(bool info);
    // The animations' clock: the window's, p_system_time unless set.
    unsigned long long MessageClockNow();
    // The line remembered by a message box (second: its user data 2); null
    // when the layer is not a message or has no such line. Under the view
    // lock.
    UIString* MessageLine(layer_id id, bool second);
    void CallFeedbackHandler();
    std::mutex fFeedbackMutex;
    TObjectList<FeedbackEntry*> fFeedbackEntries; // owned, in order of adding
    std::function<void(UIWindowBase*)> fFeedbackHandler;
    std::mutex fHelpTimerMutex;
    std::unique_ptr<TimerThread, TimerDeleter> fHelpTimer;
    bool fHelpTaskStarted = false; // under fHelpTimerMutex
};

// Suspends a window's redraws for a scope; the outermost guard's end redraws
// the whole window once. A null window makes it do nothing.
class AutoDisableUpdates
{
public:
    explicit AutoDisableUpdates(UIWindowBase* window);
    ~AutoDisableUpdates();
    AutoDisableUpdates(const AutoDisableUpdates&) = delete;
    AutoDisableUpdates& operator=(const AutoDisableUpdates&) = delete;

private:
    UIWindowBase* fWindow;
};

// The same, holding the view lock (when the window grants it) for the scope.
class AutoLockAndDisableUpdates
{
public:
    AutoLockAndDisableUpdates(UIWindowBase* window, bool invalidateAtEnd);
    ~AutoLockAndDisableUpdates();
    AutoLockAndDisableUpdates(const AutoLockAndDisableUpdates&) = delete;
    AutoLockAndDisableUpdates& operator=(const AutoLockAndDisableUpdates&) = delete;

    bool IsLocked() const { return fLocked; }

private:
    UIWindowBase* fWindow;
    bool fInvalidateAtEnd;
    bool fLocked = false;
};

// The joints between an edit and its window (the window passes itself as the
// argument). The enter hook ends the edit only when `control` is still the
// window's edit control, and the change hook reports only for it.
void uiwindow_ftc_enterhook(UIFlyingTextControl* control, void* window);
void uiwindow_ftc_modhook(UIFlyingTextControl* control, char key, void* window);
bool uiwindow_ftc_closes_callback(void* window, bool accept);

// How long a notice of `text` stays for reading, in microseconds: 50,000 per
// byte, at least 3,000,000 (also for a null text).
std::int64_t GuessReadingTime(const char* text);
