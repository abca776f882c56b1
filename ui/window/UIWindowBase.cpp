#include "ui/window/UIWindowBase.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PThreadRules.h"
#include "framework/KernelKit/PTime.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColor.h"
#include "ui/colour/UIColorManager.h"
#include "ui/elements/UIElement.h"
#include "ui/window/UIAlertLayer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <typeinfo>
#include <utility>

namespace
{

// View locks of any window that the calling thread took through
// LockViewHierarchy: the main thread's tick takes every window's lock, so a
// thread holding any of them must not wait for it.
thread_local int tViewLocksHeld = 0;

// Sizes handed to the platform as whole points: NaN and out-of-range floats
// would make the conversion undefined.
int ToPoints(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value > 1.0e6f)
        return 1000000;
    return static_cast<int>(value);
}

bool Overlaps(const PRect& frame, const PRect& area)
{
    return !(frame.left >= area.right || area.left >= frame.right || area.top >= frame.bottom ||
             frame.top >= area.bottom);
}

} // namespace

// --- construction --------------------------------------------------------------

UIWindowBase::UIWindowBase(PRect frame, const char* name, const char* /*title*/, int type,
                           int behaviour)
    : PLooper(name), fBehaviour(static_cast<std::uint32_t>(behaviour)), fType(type), fFrame(frame)
{
    fViewLock.SetCheckedKind(shared_mutex::kViewLockKind);
}

void UIWindowBase::CheckHoldsNoViewLock(const char* what)
{
    if constexpr (!kCheckThreadRules)
        return;
    if (shared_mutex::CountHeldOfKind(shared_mutex::kViewLockKind) > 0)
        p_thread_rule_broken("no view lock held while waiting", what, __FILE__, __LINE__);
}

bool UIWindowBase::HoldsAnyViewLock()
{
    // Checked builds also count the locks taken straight on the mutex (an
    // AutoLock on ViewHierarchyLocker).
    return tViewLocksHeld > 0 || shared_mutex::CountHeldOfKind(shared_mutex::kViewLockKind) > 0;
}

UIWindowBase::~UIWindowBase()
{
    // The animation thread steps this window: it ends before anything goes.
    // Quit waits for it unless its caller held the view lock, which the
    // thread may be waiting for; that lock dies with the window here.
    while (fViewLock.IsLockedByCurrentThread())
        UnlockViewHierarchy();
    // A press handler that destroys its window does so on the input thread,
    // which holds the input lock for the dispatch and never comes back to
    // it: that lock dies with the window too, let go first.
    while (fInputLock.IsLockedByCurrentThread())
        fInputLock.unlock();
    // Quit cancelled a running edit; a window destroyed without it drops
    // the edit here, its grab and its drawing with it.
    DropEditForDestruction();
    ui_alert_window_ending(this, true);
    // The input thread handles this window's presses: it ends first.
    EndInput();
    JoinAnimationThread();
    // Quit removes the layers; a window destroyed without it still frees
    // them.
    for (int i = 0; i < fLayers.CountItems(); i++)
        ReleaseLayer(fLayers.ItemAt(i), true);
    fLayers.MakeEmpty();
    for (int i = 0; i < fAnimations.CountItems(); i++)
        FreeAnimation(fAnimations.ItemAt(i));
    fAnimations.MakeEmpty();
    // The window's own threads have ended, but a window destroyed without
    // Quit is still open, and a thread of the application may yet hold the
    // lock: the root goes under it, as Quit empties it.
    const bool locked = fRoot != nullptr && LockViewHierarchy();
    delete fRoot;
    fRoot = nullptr;
    if (locked)
        UnlockViewHierarchy();
}

// --- looper life cycle ------------------------------------------------------------

thread_id UIWindowBase::Run()
{
    if (IsRunning())
        return 0;
    if (fRoot != nullptr && LockViewHierarchy()) {
        fRoot->CalculateLayoutBottomToTop();
        float width = 0, height = 0;
        fRoot->GetPreferredSize(&width, &height);
        if (fInitialWidth > 0 && fInitialHeight > 0) {
            width = fInitialWidth;
            height = fInitialHeight;
        }
        if (fInitialPosition.x >= 0 && fInitialPosition.y >= 0)
            MoveTo(fInitialPosition);
        float minWidth, maxWidth, minHeight, maxHeight, weight, ortho;
        fRoot->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
        width = std::min(width, maxWidth);
        height = std::min(height, maxHeight);
        fRoot->ResizeTo(width, height, true);
        SetSizeLimits(minWidth / fScale, maxWidth / fScale, minHeight / fScale, maxHeight / fScale);
        ToolkitResize(width / fScale, height / fScale);
        fRoot->CalculateLayoutTopToBottom(width, height);
        fRoot->Invalidate(false);
        UnlockViewHierarchy();
    }
    return PLooper::Run();
}

void UIWindowBase::Show()
{
    Run();
    OpenWindow();
}

void UIWindowBase::Quit()
{
    // A second Quit (Release of the last reference after a Quit) only ends
    // the looper.
    if (IsOpen()) {
        // A question waiting for this window (perhaps on the input thread,
        // which StopInputForQuit waits for) gets its cancelling answer.
        ui_alert_window_ending(this, false);
        // A press handler may be tracking the pointer: its loop ends now, and
        // the elements go only once it has returned.
        StopInputForQuit();
        // A panel drag polls the pointer and moves a layer: it ends before
        // the layers go.
        EndPanelMove();
        // The help task calls into the window, and its bubble is a layer.
        EndHelp();
        if (fQuitCallback)
            fQuitCallback(this);
        EndEditing(false);
        RemoveAllLayers();
        CleanupAnimationThread();
        if (fRoot != nullptr && LockViewHierarchy()) {
            fRoot->RemoveAllChildElements(false, true);
            UnlockViewHierarchy();
        }
        // No grace period for the other threads: the input thread was
        // waited for above and the animation thread is joined below, and
        // Quit runs on the host's main thread, which must not sleep.
        fOpen.store(false, std::memory_order_release);
        // The thread leaves at its next cycle, as it finds the window closed;
        // a caller holding the view lock would keep it from getting there,
        // and leaves the wait to the destructor.
        if (!fViewLock.IsLockedByCurrentThread())
            JoinAnimationThread();
        DeleteWindow();
    }
    // From here on the view lock belongs to the quitting thread: the other
    // threads' window operations do nothing instead of waiting.
    AllowLockingForOneThread(PThread::FindCurrent());
    PLooper::Quit();
}

void UIWindowBase::AllowLockingForOneThread(thread_id thread)
{
    fViewLock.AllowLockingForOneThread(thread);
    PLooper::AllowLockingForOneThread(thread);
}

bool UIWindowBase::DispatchMessage(PMessage* message)
{
    if (message != nullptr && message->what == kQuitRequest &&
        (fBehaviour & kBehaviourHideOnClose) != 0) {
        Hide();
        message->AddBool("quit", false, -1);
    }
    return PLooper::DispatchMessage(message);
}

const char* UIWindowBase::find_window_name(PMessage* message)
{
    return message != nullptr ? message->FindString("name") : nullptr;
}

bool UIWindowBase::HasPlatformBlit()
{
    return true;
}

void UIWindowBase::TextEditingWillClose() {}

bool UIWindowBase::HasPlatformSmoothResize()
{
    return false;
}

PRect UIWindowBase::ScreenFramePixels()
{
    return PRect();
}

int UIWindowBase::RunOnMainThreadAndWait(std::function<void()> function)
{
    if (!function)
        return kStatusBadValue;
    if (IsMainThread()) {
        function();
        return kStatusOk;
    }
    if (fViewLock.IsLockedByCurrentThread() || tViewLocksHeld > 0)
        return kStatusNotAllowed;

    struct WaitState {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool ran = false;
    };
    // Tells the waiter when the last copy of the queued function goes,
    // whether it ran or was dropped unrun by a closing window.
    struct Completion {
        explicit Completion(std::shared_ptr<WaitState> state) : fState(std::move(state)) {}
        ~Completion()
        {
            std::lock_guard<std::mutex> guard(fState->mutex);
            fState->finished = true;
            fState->done.notify_all();
        }
        Completion(const Completion&) = delete;
        Completion& operator=(const Completion&) = delete;
        std::shared_ptr<WaitState> fState;
    };

    auto state = std::make_shared<WaitState>();
    auto completion = std::make_shared<Completion>(state);
    ExecuteFromMainThread([completion, run = std::move(function)]() {
        run();
        std::lock_guard<std::mutex> guard(completion->fState->mutex);
        completion->fState->ran = true;
    });
    completion.reset();
    std::unique_lock<std::mutex> guard(state->mutex);
    state->done.wait(guard, [&state] { return state->finished; });
    return state->ran ? kStatusOk : kStatusCancelled;
}

void UIWindowBase::SetScaleFactor(float scale)
{
    // Every size conversion divides by it.
    if (std::isfinite(scale) && scale > 0.0f)
        fScale = scale;
}

void UIWindowBase::SetQuitCallback(std::function<void(UIWindowBase*)> callback)
{
    fQuitCallback = std::move(callback);
}

// --- view-hierarchy lock ---------------------------------------------------------

bool UIWindowBase::LockViewHierarchy()
{
    if (!IsOpen() || !fViewLock.MayLock())
        return false;
    fViewLock.lock();
    // Quit may have closed the window while this thread waited.
    if (!IsOpen() || !fViewLock.MayLock()) {
        fViewLock.unlock();
        return false;
    }
    tViewLocksHeld++;
    return true;
}

void UIWindowBase::AskQuestion(int kind, const char* title, const char* text,
                               std::function<void(int)> done)
{
    ui_ask_question_async(this, kind, title, text, std::move(done));
}

bool UIWindowBase::IsShared() const
{
    if (!IsOpen())
        return false;
    return IsRunning() || fInputThreadID.load(std::memory_order_acquire) != 0 ||
           fAnimationThreadRunning.load(std::memory_order_acquire);
}

void UIWindowBase::CheckTreeAccess(const char* operation, const UIElement* element)
{
    if constexpr (!kCheckThreadRules)
        return;
    if (fViewLock.IsLockedByCurrentThread() || !IsShared())
        return;
    // While a quit is under way its thread has the window to itself.
    const thread_id reserved = fViewLock.ReservedThread();
    if (reserved != 0 && reserved == PThread::FindCurrent())
        return;
    char detail[256];
    std::snprintf(detail, sizeof detail, "%s on %s \"%s\" of window \"%s\" without its view lock",
                  operation != nullptr ? operation : "?",
                  element != nullptr ? typeid(*element).name() : "an element",
                  element != nullptr && element->Name() != nullptr ? element->Name() : "",
                  Name() != nullptr ? Name() : "");
    p_thread_rule_broken("the view lock", detail, __FILE__, __LINE__);
}

bool UIWindowBase::TryLockViewHierarchy()
{
    if (!IsOpen() || !fViewLock.MayLock() || !fViewLock.try_lock())
        return false;
    if (!IsOpen()) {
        fViewLock.unlock();
        return false;
    }
    tViewLocksHeld++;
    return true;
}

void UIWindowBase::UnlockViewHierarchy()
{
    if (!fViewLock.IsLockedByCurrentThread())
        return;
    fViewLock.unlock();
    if (tViewLocksHeld > 0)
        tViewLocksHeld--;
}

int UIWindowBase::ReleaseViewLockForWait()
{
    int levels = 0;
    while (fViewLock.IsLockedByCurrentThread()) {
        fViewLock.unlock();
        levels++;
    }
    tViewLocksHeld = std::max(0, tViewLocksHeld - levels);
    if (tViewLocksHeld > 0) {
        // Another window's lock is held as well: the main thread's tick
        // would stop at it, so the wait must not begin.
        RetakeViewLock(levels);
        return -1;
    }
    return levels;
}

bool UIWindowBase::RunWithViewLockSetAside(const std::function<void()>& work)
{
    ViewLockSetAside aside(this);
    if (!aside.IsSetAside())
        return false;
    if (work)
        work();
    return true;
}

UIWindowBase::ViewLockSetAside::ViewLockSetAside(UIWindowBase* window) : fWindow(window)
{
    if (fWindow != nullptr)
        fLevels = fWindow->ReleaseViewLockForWait();
}

UIWindowBase::ViewLockSetAside::~ViewLockSetAside()
{
    if (fWindow != nullptr && fLevels > 0)
        fWindow->RetakeViewLock(fLevels);
}

void UIWindowBase::RetakeViewLock(int levels)
{
    // A window closed meanwhile grants nothing; the caller's later unlocks
    // then find no lock to release.
    for (int i = 0; i < levels; i++)
        if (!LockViewHierarchy())
            break;
}

bool UIWindowBase::LockWhenMay()
{
    if (!fViewLock.MayLock())
        return false;
    fViewLock.lock();
    return true;
}

// --- root element and membership ---------------------------------------------------

void UIWindowBase::SetRootElement(UIElement* root, bool takeOverChildren, bool deleteOldRoot,
                                  bool sizeWindowToRoot)
{
    // The root is used without a test by rendering and layout.
    if (root == nullptr || root == fRoot || !LockViewHierarchy())
        return;
    UIElement* old = fRoot;
    if (old != nullptr) {
        ForgetPointerElementsIn(old);
        if (takeOverChildren) {
            TList<UIElement*> children;
            for (int i = 0; i < old->CountChildren(); i++)
                children.AddItem(old->ChildAt(i));
            old->DetachAllChildren();
            for (int i = 0; i < children.CountItems(); i++)
                root->AddElement(children.ItemAt(i));
        }
        // Also after a take-over: an old root handed back to the caller must
        // not keep pointing at this window.
        ResetWindowAndCallDetachedFromWindowRecursive(old);
        fRoot = nullptr;
        if (deleteOldRoot)
            delete old;
    }
    fRoot = root;
    root->MoveTo(PPoint(0, 0), true);
    if (sizeWindowToRoot) {
        PRect frame = root->Frame();
        ResizeTo(frame.Width() / fScale, frame.Height() / fScale, true);
    } else {
        PRect bounds = Bounds();
        root->ResizeTo(bounds.Width(), bounds.Height(), true);
    }
    root->SetWindow(this);
    SetWindowAndCallAttachedToWindowRecursive(root, this);
    // After attaching, so that the new tree is drawn at the next tick.
    root->Invalidate(false);
    if (sizeWindowToRoot) {
        PRect frame = root->Frame();
        root->SetPreferredSize(frame.Width(), frame.Height());
    } else {
        root->CalculateLayoutBottomToTop();
        PRect bounds = Bounds();
        root->SetPreferredSize(bounds.Width(), bounds.Height());
    }
    // Before Run the first sizing lays the tree out; a root installed in a
    // running window gets its layout at the next tick, at the size it was
    // just given, or its children would stay where they were built.
    if (IsRunning())
        InvalidateLayout(nullptr, UI_LAYOUT_CURRENT_SIZE, PPoint(0, 0));
    UnlockViewHierarchy();
}

UIElement* UIWindowBase::ChildAt(int index)
{
    return fRoot != nullptr ? fRoot->ChildAt(index) : nullptr;
}

int UIWindowBase::CountChildren()
{
    return fRoot != nullptr ? fRoot->CountChildren() : 0;
}

void UIWindowBase::SetWindowAndCallAttachedToWindowRecursive(UIElement* element,
                                                             UIWindowBase* window)
{
    UIElement::SetWindowAndCallAttachedToWindowRecursive(element, window);
}

void UIWindowBase::ResetWindowAndCallDetachedFromWindowRecursive(UIElement* element)
{
    UIElement::ResetWindowAndCallDetachedFromWindowRecursive(element);
}

bool UIWindowBase::HasElementInLayersRecursive(UIElement* element, UIElement* tree)
{
    // Downwards from the tree, never through `element`: callers ask about
    // elements that may already have been deleted.
    if (element == tree)
        return true;
    if (tree == nullptr)
        return false;
    for (int i = 0; i < tree->CountChildren(); i++) {
        if (HasElementInLayersRecursive(element, tree->ChildAt(i)))
            return true;
    }
    for (int i = 0; i < tree->CountPluginElements(); i++) {
        if (HasElementInLayersRecursive(element, tree->PluginElementAt(i)))
            return true;
    }
    return false;
}

bool UIWindowBase::HasElementRecursive(UIElement* element, UIElement* tree)
{
    return HasElementInLayersRecursive(element, tree);
}

bool UIWindowBase::HasElement(UIElement* element)
{
    if (element == nullptr || !LockViewHierarchy())
        return false;
    bool found = HasElementRecursive(element, fRoot) || HasElementInLayers(element);
    UnlockViewHierarchy();
    return found;
}

void UIWindowBase::SetDefaultMargins(float left, float top, float right, float bottom)
{
    fDefaultMargins[0] = left;
    fDefaultMargins[1] = top;
    fDefaultMargins[2] = right;
    fDefaultMargins[3] = bottom;
}

void UIWindowBase::GetDefaultMargins(float* left, float* top, float* right, float* bottom)
{
    *left = fDefaultMargins[0];
    *top = fDefaultMargins[1];
    *right = fDefaultMargins[2];
    *bottom = fDefaultMargins[3];
}

void UIWindowBase::ForgetPointerElementsIn(UIElement* tree)
{
    if (fPressed != nullptr && HasElementRecursive(fPressed, tree))
        fPressed = nullptr;
    if (fHovered != nullptr && HasElementRecursive(fHovered, tree))
        fHovered = nullptr;
    // Only compared, but a new element could take a freed one's address.
    if (fHelpElement != nullptr && HasElementRecursive(fHelpElement, tree))
        fHelpElement = nullptr;
    if (fDismissedHelpElement != nullptr && HasElementRecursive(fDismissedHelpElement, tree))
        fDismissedHelpElement = nullptr;
}

// --- initial frame and coordinates ----------------------------------------------

void UIWindowBase::SetInitialFrameSize(float width, float height)
{
    fInitialWidth = width * fScale;
    fInitialHeight = height * fScale;
}

void UIWindowBase::SetInitialFrame(PRect frame)
{
    fInitialWidth = frame.Width() * fScale;
    fInitialHeight = frame.Height() * fScale;
    fInitialPosition = frame.LeftTop();
}

PRect UIWindowBase::GetInitialFrame() const
{
    return PRect(fInitialPosition.x, fInitialPosition.y, fInitialPosition.x + fInitialWidth,
                 fInitialPosition.y + fInitialHeight);
}

PRect UIWindowBase::ConvertToScreen(PRect rect)
{
    PPoint corner = ConvertToScreen(rect.LeftTop());
    return PRect(corner.x, corner.y, corner.x + rect.Width(), corner.y + rect.Height());
}

PRect UIWindowBase::ConvertFromScreen(PRect rect)
{
    PPoint corner = ConvertFromScreen(rect.LeftTop());
    return PRect(corner.x, corner.y, corner.x + rect.Width(), corner.y + rect.Height());
}

// --- invalidation and update suspension ------------------------------------------

void UIWindowBase::Invalidate(PRect area, int mode, UIElement*)
{
    if (!area.IsValidAndNotEmpty())
        return;
    area = area & Bounds();
    if (!area.IsValidAndNotEmpty())
        return;
    if (fUpdateCount.load(std::memory_order_acquire) < 0) {
        // A change from another thread than the suspending one: that
        // thread's resume must redraw (see EnableUpdatesNoInvalidate).
        thread_id noted = fSuspendingThread.load(std::memory_order_acquire);
        if (noted != 0 && noted != PThread::FindCurrent())
            fSuspendingThread.compare_exchange_strong(noted, 0, std::memory_order_acq_rel);
        return;
    }
    if (!LockViewHierarchy())
        return;
    fNeedsRedraw = true;
    fDirty = fDirty.IsValid() ? (fDirty | area) : area;
    if ((mode & kInvalidateAmbient) == 0)
        fChangeToDraw = true;
    PlatformInvalidate(fDirty);
    UnlockViewHierarchy();
}

void UIWindowBase::Invalidate()
{
    if (fUpdateCount.load(std::memory_order_acquire) < 0 || !LockViewHierarchy())
        return;
    fNeedsRedraw = true;
    fDirty = Bounds();
    fChangeToDraw = true;
    PlatformInvalidate(fDirty);
    UnlockViewHierarchy();
}

void UIWindowBase::EnableUpdates2(bool enable, bool invalidate)
{
    std::int32_t count =
        fUpdateCount.fetch_add(enable ? 1 : -1, std::memory_order_acq_rel) + (enable ? 1 : -1);
    if (count >= 0 && invalidate)
        Invalidate();
}

void UIWindowBase::DisableUpdatesNoInvalidate()
{
    const thread_id self = PThread::FindCurrent();
    thread_id noted = 0;
    if (!fSuspendingThread.compare_exchange_strong(noted, self, std::memory_order_acq_rel) &&
        noted != self) {
        // Two threads take part: the note is cleared so that the resume
        // redraws.
        fSuspendingThread.compare_exchange_strong(noted, 0, std::memory_order_acq_rel);
    }
    fUpdateCount.fetch_sub(1, std::memory_order_acq_rel);
}

void UIWindowBase::EnableUpdatesNoInvalidate()
{
    std::int32_t count = fUpdateCount.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (fSuspendingThread.load(std::memory_order_acquire) != PThread::FindCurrent() && count >= 0)
        Invalidate();
    fSuspendingThread.store(0, std::memory_order_release);
}

// --- layout and size ------------------------------------------------------------------

void UIWindowBase::InvalidateLayout(UIElement* element, UILayoutWindowSize mode, PPoint size)
{
    if (element != nullptr) {
        layer_id layer = LayerForElement(element);
        if (layer != 0) {
            InvalidateLayoutInLayer(layer, element, false);
            return;
        }
    }
    std::lock_guard<std::mutex> guard(fLayoutRequestMutex);
    // A pending request to size the window wins over a plain relayout.
    bool keep = fRootLayoutPending.load(std::memory_order_acquire) &&
                fLayoutMode != UI_LAYOUT_CURRENT_SIZE && mode == UI_LAYOUT_CURRENT_SIZE;
    if (!keep) {
        fLayoutMode = mode;
        fLayoutSize = size;
    }
    fRootLayoutPending.store(true, std::memory_order_release);
    PlatformLayoutInvalidated();
}

bool UIWindowBase::IsLayoutPending()
{
    return fRootLayoutPending.load(std::memory_order_acquire) ||
           fLayerLayoutPending.load(std::memory_order_acquire);
}

void UIWindowBase::RecalculateLayout2()
{
    assert(fViewLock.IsLockedByCurrentThread() || !fViewLock.MayLock());
    CheckTreeAccess("a layout pass", fRoot);
    if (fLayerLayoutPending.load(std::memory_order_acquire)) {
        RecalculateLayerLayouts();
        fLayerLayoutPending.store(false, std::memory_order_release);
    }
    if (fRootLayoutPending.load(std::memory_order_acquire))
        RecalculateRootLayout();
}

void UIWindowBase::RecalculateRootLayout()
{
    UILayoutWindowSize mode;
    PPoint size;
    {
        std::lock_guard<std::mutex> guard(fLayoutRequestMutex);
        mode = fLayoutMode;
        size = fLayoutSize;
    }
    if (fRoot == nullptr) {
        fRootLayoutPending.store(false, std::memory_order_release);
        return;
    }
    PRect frame = Frame();
    float width = frame.Width();
    float height = frame.Height();
    switch (mode) {
    case UI_LAYOUT_GIVEN_SIZE:
        fRoot->CalculateLayout(size.x, size.y);
        break;
    case UI_LAYOUT_FIT_WINDOW:
        fRoot->SetPreferredSize(-1, -1);
        fRoot->CalculateLayout(0, 0);
        break;
    case UI_LAYOUT_CURRENT_SIZE:
        fRoot->CalculateLayout(fRoot->Frame().Width(), fRoot->Frame().Height());
        break;
    }
    float minWidth, maxWidth, minHeight, maxHeight, weight, ortho;
    fRoot->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
    SetSizeLimits(fForcedMinWidth > 0 ? fForcedMinWidth : minWidth / fScale, maxWidth / fScale,
                  fForcedMinHeight > 0 ? fForcedMinHeight : minHeight / fScale, maxHeight / fScale);
    if ((fBehaviour & kBehaviourLimitToScreen) != 0) {
        PRect screen = ScreenFramePixels();
        PRect rootFrame = fRoot->Frame();
        if (screen.IsValid()) {
            float w = std::min(rootFrame.Width(), screen.Width());
            float h = std::min(rootFrame.Height(), screen.Height());
            if (w != rootFrame.Width() || h != rootFrame.Height()) {
                fRoot->CalculateLayoutTopToBottom(w, h);
                fRoot->ResizeTo(w, h, true);
            }
        }
    }
    if (mode != UI_LAYOUT_CURRENT_SIZE) {
        width = fRoot->Frame().Width() / fScale;
        height = fRoot->Frame().Height() / fScale;
    }
    ToolkitResize(width, height);
    HandleFrameResized(ToPoints(width), ToPoints(height), false);
    fRootLayoutPending.store(false, std::memory_order_release);
}

void UIWindowBase::ToolkitResize(float width, float height)
{
    bool locked = LockWhenMay();
    fToolkitResize.store(true, std::memory_order_release);
    ResizeTo(width, height, true);
    if (locked)
        fViewLock.unlock();
}

void UIWindowBase::HandleFrameResized(int width, int height, bool relayout)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (LockViewHierarchy()) {
        AllocateNewBitmap(width, height);
        // Whatever the new buffer's memory held is no picture of ours: the
        // next render clears it and draws the whole window.
        fBufferIsNew = true;
        fNeedsRedraw = true;
        fDirty = Bounds();
        fChangeToDraw = true;
        UnlockViewHierarchy();
    }
    KeepHelpInsideWindow();
    if (!relayout)
        return;
    ResizeLayersWithWindow(width, height);
    PRect dirty;
    if (LockViewHierarchy()) {
        if (fRoot != nullptr) {
            const float w = float(width) * fScale;
            const float h = float(height) * fScale;
            fRoot->CalculateLayout(w, h);
            PRect frame = fRoot->Frame();
            frame.right = frame.left + w;
            frame.bottom = frame.top + h;
            fRoot->SetFrame(frame);
            fNeedsRedraw = true;
            fDirty = fRoot->Frame();
            fChangeToDraw = true;
        }
        dirty = fDirty;
        UnlockViewHierarchy();
    }
    PlatformInvalidate(dirty);
}

void UIWindowBase::ResizeToWithoutLayout(float width, float height)
{
    ToolkitResize(width, height);
}

void UIWindowBase::SetForceMinimumSize(float width, float height)
{
    fForcedMinWidth = width;
    fForcedMinHeight = height;
}

// --- drawing ------------------------------------------------------------------------

void UIWindowBase::Render(PRect area)
{
    assert(fViewLock.IsLockedByCurrentThread() || !fViewLock.MayLock());
    CheckTreeAccess("a render", fRoot);
    if (fRoot == nullptr)
        return;
    PBufferWindow* buffer = BufferWindow();
    if (!fNeedsRedraw)
        return;
    if (fDirty.IsValid())
        area = area.IsValid() ? (area | fDirty) : fDirty;
    fNeedsRedraw = false;
    fDirty = PRect();
    fChangeToDraw = false;
    if (buffer == nullptr || buffer->pixels == nullptr)
        return;
    if (fBufferIsNew) {
        // A reused buffer still holds an earlier picture (of another size:
        // scrambled), and a root that does not paint everywhere would let it
        // show through.
        area = buffer->FrameRectangle();
        buffer->clip = area;
        p_bufferfill_rectangle(buffer, area, 0, 0);
        fBufferIsNew = false;
    }
    area = area & buffer->FrameRectangle();
    if (!area.IsValid())
        return;
    RenderElementAndChildren(fRoot, area, buffer);
    RenderLayers(area, buffer);
    RenderTextEdit(area, buffer);
}

void UIWindowBase::RenderElementAndChildren(UIElement* element, PRect area, PBufferWindow* buffer)
{
    RenderTree(element, area, buffer, false);
}

void UIWindowBase::RenderElementAndChildrenOffWindow(UIElement* element, PRect area,
                                                     PBufferWindow* buffer)
{
    RenderTree(element, area, buffer, true);
}

void UIWindowBase::RenderTree(UIElement* element, PRect area, PBufferWindow* buffer, bool offWindow)
{
    if (element == nullptr)
        return;
    PRect clip = area & element->Frame();
    const PRect visible = element->VisibleAreaRectangle();
    if (visible.IsValid()) {
        if (!visible.IsValidAndNotEmpty())
            return;
        clip = clip & visible;
    }
    const bool hasPixels = buffer != nullptr && buffer->pixels != nullptr;
    const UIFlags flags = element->Flags();
    const bool shown = offWindow ? element->HiddenCounter() <= 0 : !element->IsNotVisible();
    if ((flags & UI_WILL_DRAW) != 0 && shown) {
        // The buffer's clip must lie within its frame; an area handed in
        // from outside the buffer leaves nothing to draw.
        PRect bufferClip = hasPixels ? (clip & buffer->FrameRectangle()) : PRect();
        if (!bufferClip.IsValid())
            return;
        buffer->clip = bufferClip;
        element->Render(buffer);
    }
    const bool restrict = (flags & UI_RESTRICT_CHILDREN_CLIPPING_RECT) != 0;
    // The count is read on every step: drawing may change the tree (under
    // this same lock).
    for (int i = 0; i < element->CountChildren(); i++) {
        UIElement* child = element->ChildAt(i);
        if (child == nullptr)
            continue;
        if (!offWindow && !Overlaps(child->Frame(), area))
            continue;
        if (offWindow ? child->HiddenCounter() > 0 : child->IsNotVisible())
            continue;
        PRect childArea = clip;
        if (restrict && (fRestrictedClipElement == nullptr || fRestrictedClipElement == child) &&
            fRestrictedClip.IsValid())
            childArea = fRestrictedClip & area;
        RenderTree(child, childArea, buffer, offWindow);
    }
    if (restrict)
        fRestrictedClip = PRect();
    if ((flags & UI_WILL_POST_DRAW) != 0 && !element->IsNotVisible() && hasPixels) {
        PRect bufferClip = clip & buffer->FrameRectangle();
        if (bufferClip.IsValid()) {
            buffer->clip = bufferClip;
            element->PostRender(buffer);
        }
    }
}

void UIWindowBase::SetRestrictClippingRect(PRect rect, UIElement* element)
{
    fRestrictedClip = rect;
    fRestrictedClipElement = element;
}

// --- look ---------------------------------------------------------------------------

void UIWindowBase::SetTheme(const char* name, bool onlyExisting)
{
    UIColorManager::Default()->SetTheme(name, onlyExisting);
    Invalidate();
}

std::uint32_t UIWindowBase::MakeDisabledColor(std::uint32_t color)
{
    return OverlayColorAndSetAlpha(color, fDisabledOverlayColor, fDisabledOverlayAlpha);
}

void UIWindowBase::CallFontSizeChanged()
{
    AutoLockAndDisableUpdates guard(this, true);
    if (fRoot != nullptr)
        fRoot->CallFontSizeChanged();
}

// --- global subscribers ---------------------------------------------------------------

void UIWindowBase::SubscribeToGlobalEvents(UIElement* element, int kind)
{
    if (element == nullptr || kind < 0 || kind > 2)
        return;
    if (!fGlobalSubscribers[kind].HasItem(element))
        fGlobalSubscribers[kind].AddItem(element);
}

bool UIWindowBase::IsSubscribedToGlobalEvents(UIElement* element, int kind)
{
    return kind >= 0 && kind <= 2 && fGlobalSubscribers[kind].HasItem(element);
}

void UIWindowBase::UnsubscribeFromGlobalEvents(UIElement* element)
{
    for (TList<UIElement*>& list : fGlobalSubscribers) {
        while (list.RemoveItem(element))
            ;
    }
}

// --- update guards ----------------------------------------------------------------------

AutoDisableUpdates::AutoDisableUpdates(UIWindowBase* window) : fWindow(window)
{
    if (fWindow != nullptr)
        fWindow->EnableUpdates2(false, true);
}

AutoDisableUpdates::~AutoDisableUpdates()
{
    if (fWindow != nullptr)
        fWindow->EnableUpdates2(true, true);
}

AutoLockAndDisableUpdates::AutoLockAndDisableUpdates(UIWindowBase* window, bool invalidateAtEnd)
    : fWindow(window), fInvalidateAtEnd(invalidateAtEnd)
{
    if (fWindow == nullptr)
        return;
    fLocked = fWindow->LockViewHierarchy();
    fWindow->EnableUpdates2(false, true);
}

AutoLockAndDisableUpdates::~AutoLockAndDisableUpdates()
{
    if (fWindow == nullptr)
        return;
    fWindow->EnableUpdates2(true, fInvalidateAtEnd);
    if (fLocked)
        fWindow->UnlockViewHierarchy();
}
