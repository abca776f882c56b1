// Pointer input of the window: presses and releases on the window's input
// thread, hovering, the global subscriber lists, the tracking loops that
// press handlers run, and focus.

#include "ui/window/UIWindowBase.h"

#include "engine/parameters/ProcessorThread.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PTime.h"
#include "framework/KernelKit/TimerThread.h"
#include "ui/elements/UIElement.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace
{

// The window whose destructor last ran on this thread. The input thread
// clears it before it dispatches a press and reads it afterwards: a press
// handler that destroyed its own window leaves it equal to that window, and
// the input code then touches nothing of it. Per thread, because only a
// destructor that ran inside the handler, on the input thread, counts.
thread_local UIWindowBase* global_mousedown_window_deleted = nullptr;

// Internal record kind: the pointer left the window while an element was
// pressed; it gets its release in queue order, after its press handler.
constexpr std::int32_t kLeaveRecord = -2;
constexpr std::int32_t kReleaseRecord = -1;

constexpr int kClickSlop = 5;     // pixels a second click may be away
constexpr int kDragDistance = 5;  // pixels beyond which IsDrag answers true
constexpr float kMoveMargin = 50; // pixels around the window that still count
constexpr int kHoldPolls = 150;
constexpr std::int64_t kHoldPollTime = 4000;
constexpr std::int64_t kTrackPollTime = 20000;
constexpr std::int64_t kButtonStepTime = 10000;
constexpr std::int64_t kClickPollTime = 50000;
constexpr std::int64_t kInputStopTime = 2000000;

// Lowers the tracking depth on the way out of a loop, also when its callback
// throws.
class TrackingScope
{
public:
    explicit TrackingScope(UIWindowBase* window) : fWindow(window)
    {
        fWindow->RaiseTrackingDepth();
    }
    ~TrackingScope() { fWindow->LowerTrackingDepth(); }
    TrackingScope(const TrackingScope&) = delete;
    TrackingScope& operator=(const TrackingScope&) = delete;

private:
    UIWindowBase* fWindow;
};

} // namespace

class UIWindowBase::InputQueue : public ProcessorThread<UIWindowBase::mouse_down_info>
{
public:
    using ProcessorThread::ProcessorThread;
};

void UIWindowBase::InputQueueDeleter::operator()(InputQueue* queue) const
{
    delete queue;
}

void UIWindowBase::TimerDeleter::operator()(TimerThread* timer) const
{
    delete timer;
}

// --- text editing ---------------------------------------------------------------------
// (Pop-up help's calls are in UIWindowHelp.cpp.)

void UIWindowBase::AcceptTextEditForPress()
{
    // Presses inside the edit never get here: its grab takes them on the
    // main thread.
    if (TextEditingState() != 0)
        EndEditing(true);
}

// --- queuing ------------------------------------------------------------------------

void UIWindowBase::SetInputClock(InputClock clock)
{
    fInputClock = std::move(clock);
}

void UIWindowBase::HandleMouseDown(int x, int y, int modifiers, int clicks, int buttons)
{
    const PPoint point{float(x), float(y)};
    if (OfferToInputGrabs([&](UIInputGrab& grab) {
            return grab.GrabMouseDown(point, buttons, modifiers, clicks);
        }))
        return;
    mouse_down_info record;
    record.x = x;
    record.y = y;
    record.clicks = clicks;
    record.buttons = std::min(buttons, 2);
    record.modifiers = modifiers;
    QueueInputRecord(record);
}

void UIWindowBase::HandleMouseUp(int x, int y)
{
    const PPoint point{float(x), float(y)};
    if (OfferToInputGrabs([&](UIInputGrab& grab) { return grab.GrabMouseUp(point); }))
        return;
    mouse_down_info record;
    record.x = x;
    record.y = y;
    record.clicks = kReleaseRecord;
    QueueInputRecord(record);
}

void UIWindowBase::QueueInputRecord(const mouse_down_info& record)
{
    std::lock_guard<std::mutex> guard(fInputStartMutex);
    // A quitting window takes no more records (and a window being destroyed
    // must not start a new thread on itself).
    if (fInputStopping.load(std::memory_order_acquire))
        return;
    if (!fInputQueue) {
        fInputQueue.reset(new InputQueue(
            PString(),
            [this](const mouse_down_info& queued) {
                try {
                    ProcessMouseDown(queued);
                } catch (...) {
                    // A throwing handler ends its record, not the thread.
                }
                if (global_mousedown_window_deleted == this)
                    return true; // destroyed by its own handler; its queue is stopping
                if (fInputPending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    std::lock_guard<std::mutex> idle(fInputIdleMutex);
                    fInputIdle.notify_all();
                }
                return true;
            },
            kInputStopTime));
        (void)fInputQueue->StartProcessing();
    }
    fInputPending.fetch_add(1, std::memory_order_acq_rel);
    if (fInputQueue->Process(record) != kStatusOk &&
        fInputPending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> idle(fInputIdleMutex);
        fInputIdle.notify_all();
    }
}

// --- the input thread ------------------------------------------------------------------

void UIWindowBase::ProcessMouseDown(mouse_down_info record)
{
    fInputThreadID.store(PThread::FindCurrent(), std::memory_order_release);
    if (record.clicks >= 1)
        ProcessPress(record);
    else
        ProcessRelease(record);
}

bool UIWindowBase::IsInTrees(UIElement* element)
{
    return element != nullptr &&
           (HasElementRecursive(element, fRoot) || HasElementInLayers(element));
}

void UIWindowBase::ProcessPress(const mouse_down_info& record)
{
    const PPoint point{float(record.x), float(record.y)};
    int clicks = record.clicks;
    if (point.x < fLastPress.x - kClickSlop || point.x > fLastPress.x + kClickSlop ||
        point.y < fLastPress.y - kClickSlop || point.y > fLastPress.y + kClickSlop)
        clicks = 1;
    fLastPress = point;

    if (HelpIsShown())
        HideHelp();
    fHelpSuppressed.store(false, std::memory_order_release);
    RestartHelpTimer();

    const int modifiers = record.modifiers | (CurrentModifiers() & 4);
    if (LockViewHierarchy()) {
        // By index, read again each time: a subscriber may unsubscribe.
        TList<UIElement*>& subscribers = fGlobalSubscribers[1];
        for (int i = 0; i < subscribers.CountItems(); i++) {
            UIElement* element = subscribers.ItemAt(i);
            if (element != nullptr && element->IsEnabled())
                element->GlobalMouseDown(point, record.buttons, modifiers, clicks);
        }
        UnlockViewHierarchy();
    }
    AcceptTextEditForPress();

    const bool inputLocked = fInputLock.MayLock();
    if (inputLocked)
        fInputLock.lock();
    fPressDispatch.store(true, std::memory_order_release);

    // The search takes the view lock itself (and may close layers, whose
    // callbacks run without it); the target is then checked again under
    // the lock, as another thread may have removed it meanwhile.
    UIElement* target = FindElement(point, false, true);
    if (target != nullptr && LockViewHierarchy()) {
        if (IsInTrees(target) && target->IsEnabled()) {
            fPressed = target;
            fDispatchElement = target;
        } else {
            target = nullptr;
        }
        UnlockViewHierarchy();
    } else {
        target = nullptr;
    }

    if (target != nullptr) {
        global_mousedown_window_deleted = nullptr;
        try {
            target->DispatchMouseDown(point, record.buttons, modifiers, clicks);
        } catch (...) {
            // Handled as if the handler had returned.
        }
        if (global_mousedown_window_deleted == this)
            return; // the handler destroyed the window: its members, locks included, are gone
        // A pressed element that left the trees is owed nothing. Without the
        // lock (closed window, or reserved for another thread) the pointer
        // is left as it is: every use checks it under the lock first.
        if (IsOpen() && LockViewHierarchy()) {
            if (fPressed == target && !IsInTrees(target))
                fPressed = nullptr;
            fDispatchElement = nullptr;
            UnlockViewHierarchy();
        }
    }

    fPressDispatch.store(false, std::memory_order_release);
    if (inputLocked)
        fInputLock.unlock();
}

void UIWindowBase::ProcessRelease(const mouse_down_info& record)
{
    const PPoint point{float(record.x), float(record.y)};
    if (!LockViewHierarchy())
        return;
    if (record.clicks != kLeaveRecord) {
        TList<UIElement*>& subscribers = fGlobalSubscribers[2];
        for (int i = 0; i < subscribers.CountItems(); i++) {
            UIElement* element = subscribers.ItemAt(i);
            if (element != nullptr && element->IsEnabled())
                element->GlobalMouseUp(point, 0, 0, -1);
        }
    }
    if (record.clicks == kLeaveRecord)
        fLeaveQueued = false;
    UIElement* pressed = fPressed;
    fPressed = nullptr;
    if (pressed != nullptr && IsOpen() && IsInTrees(pressed)) {
        global_mousedown_window_deleted = nullptr;
        fDispatchElement = pressed;
        pressed->DispatchMouseUp(point);
        if (global_mousedown_window_deleted == this)
            return; // destroyed by the handler, its lock with it
        // The handler may have let go of the lock for a while and taken it
        // again (a wait on the main thread).
        fDispatchElement = nullptr;
    }
    UnlockViewHierarchy();
}

// --- the main thread ---------------------------------------------------------------------

void UIWindowBase::HandleMouseMove(int x, int y, int /*buttons*/, PMessage* dragMessage)
{
    if (OfferToInputGrabs([&](UIInputGrab& grab) {
            return grab.GrabMouseMoved(PPoint{float(x), float(y)});
        }))
        return;
    // Without the lock (a closed window, or one reserved for another thread)
    // the move is dropped: the pointer elements and lists belong to the
    // lock's holder.
    if (!LockViewHierarchy())
        return;
    if (TrackingDepth() > 0 || (x == fLastMoveX && y == fLastMoveY)) {
        UnlockViewHierarchy();
        return;
    }
    fLastMoveX = x;
    fLastMoveY = y;
    const PPoint point{float(x), float(y)};

    if (fHovered != nullptr && !IsInTrees(fHovered))
        fHovered = nullptr;
    if (HelpIsShown())
        HelpPointerMoved(point);

    const PRect bounds = Bounds();
    if (!bounds.Contains(point) && fPressed != nullptr && !fLeaveQueued) {
        // Queued behind the press, so that a handler still running on the
        // input thread gets its release only after it returned.
        mouse_down_info record;
        record.x = x;
        record.y = y;
        record.clicks = kLeaveRecord;
        fLeaveQueued = true;
        QueueInputRecord(record);
    }

    if (bounds.InsetByTmp(-kMoveMargin, -kMoveMargin).Contains(point) || fHovered != nullptr) {
        TList<UIElement*>& subscribers = fGlobalSubscribers[0];
        for (int i = 0; i < subscribers.CountItems(); i++) {
            UIElement* element = subscribers.ItemAt(i);
            if (element != nullptr && element->IsEnabled())
                element->GlobalMouseMoved(point, dragMessage);
        }

        UIElement* target = FindElement(point, true, false);
        if (target != nullptr && target == fHovered) {
            if (target->IsEnabled())
                target->DispatchMouseMoved(point, UI_TRANSIT_INSIDE, dragMessage);
        } else if (target != nullptr) {
            if (fHovered != nullptr)
                fHovered->DispatchMouseMoved(point, UI_TRANSIT_EXITED, dragMessage);
            // The exit handler may have changed the trees.
            if (IsInTrees(target)) {
                if ((target->Flags() & UI_SHOW_HELP_TEXT) != 0 && HelpIsShown())
                    HideHelp();
                if (target->IsEnabled())
                    target->DispatchMouseMoved(point, UI_TRANSIT_ENTERED, dragMessage);
                fHovered = IsInTrees(target) ? target : nullptr;
            } else {
                fHovered = nullptr;
            }
        } else {
            if (fHovered != nullptr)
                fHovered->DispatchMouseMoved(point, UI_TRANSIT_EXITED, dragMessage);
            if (HelpIsShown())
                HideHelp();
            fHovered = nullptr;
        }
    }

    if (!IsHelpSuppressed())
        RestartHelpTimer();
    UnlockViewHierarchy();
}

template <typename Dispatch>
void UIWindowBase::DispatchToElementUnder(int x, int y, int modifiers, Dispatch dispatch)
{
    if (HelpIsShown())
        HideHelp();
    if (!LockViewHierarchy())
        return;
    const PPoint point{float(x), float(y)};
    UIElement* target = FindElement(point, false, false);
    if (target != nullptr && target->IsEnabled())
        dispatch(target, point, modifiers | (CurrentModifiers() & 4));
    UnlockViewHierarchy();
}

void UIWindowBase::HandleMouseWheel(int x, int y, int modifiers, float delta)
{
    if (OfferToInputGrabs([&](UIInputGrab& grab) {
            return grab.GrabMouseWheel(PPoint{float(x), float(y)}, delta);
        }))
        return;
    DispatchToElementUnder(x, y, modifiers, [delta](UIElement* target, PPoint point, int mask) {
        target->DispatchMouseWheel(point, delta, mask);
    });
}

void UIWindowBase::HandleTrackpad(int x, int y, int modifiers, float dx, float dy)
{
    if (OfferToInputGrabs([&](UIInputGrab& grab) {
            return grab.GrabMouseWheel(PPoint{float(x), float(y)}, dy);
        }))
        return;
    DispatchToElementUnder(x, y, modifiers, [dx, dy](UIElement* target, PPoint point, int mask) {
        target->DispatchTrackpad(point, dx, dy, mask);
    });
}

void UIWindowBase::HandleFocusChanged(bool focused)
{
    std::function<void(UIWindowBase*, bool)> handler;
    {
        std::lock_guard<std::mutex> guard(fFocusHandlerMutex);
        handler = fFocusChangedHandler;
    }
    if (handler)
        handler(this, focused);
}

void UIWindowBase::SetFocusChangedHandler(std::function<void(UIWindowBase*, bool)> handler)
{
    std::lock_guard<std::mutex> guard(fFocusHandlerMutex);
    fFocusChangedHandler = std::move(handler);
}

void UIWindowBase::SetFocusElement(UIElement* element)
{
    fFocusElement.store(element, std::memory_order_release);
}

UIElement* UIWindowBase::FocusElement()
{
    return fFocusElement.load(std::memory_order_acquire);
}

int UIWindowBase::CurrentModifiers()
{
    return 0;
}

// --- hovering and subscriptions --------------------------------------------------------

void UIWindowBase::SendExitedElement(UIElement* subtree)
{
    if (!LockViewHierarchy())
        return;
    UIElement* hovered = fHovered;
    if (hovered != nullptr && IsInTrees(hovered) &&
        (subtree == nullptr || subtree == hovered || subtree->HasChildElement(hovered))) {
        hovered->DispatchMouseMoved(PPoint(0, 0), UI_TRANSIT_EXITED, nullptr);
        if ((hovered->Flags() & UI_SHOW_HELP_TEXT) != 0 && HelpIsShown())
            HideHelp();
    }
    UnlockViewHierarchy();
}

void UIWindowBase::SubscribeToGlobalEvents(UIElement* element, bool presses, bool moves,
                                           bool releases)
{
    if (!LockViewHierarchy())
        return;
    if (presses)
        SubscribeToGlobalEvents(element, 1);
    if (moves)
        SubscribeToGlobalEvents(element, 0);
    if (releases)
        SubscribeToGlobalEvents(element, 2);
    UnlockViewHierarchy();
}

void UIWindowBase::DisableMouseUpDispatch()
{
    if (!LockViewHierarchy())
        return;
    fPressed = nullptr;
    fHovered = nullptr;
    UnlockViewHierarchy();
}

// --- tracking loops ------------------------------------------------------------------------

void UIWindowBase::RaiseTrackingDepth()
{
    fTrackingDepth.fetch_add(1, std::memory_order_acq_rel);
}

void UIWindowBase::LowerTrackingDepth()
{
    fTrackingDepth.fetch_sub(1, std::memory_order_acq_rel);
}

void UIWindowBase::PushInputGrab(std::shared_ptr<UIInputGrab> grab)
{
    if (!grab)
        return;
    std::lock_guard<std::mutex> guard(fGrabMutex);
    fGrabs.push_back(std::move(grab));
}

void UIWindowBase::RemoveInputGrab(const UIInputGrab* grab)
{
    std::shared_ptr<UIInputGrab> last; // released after the lock
    std::lock_guard<std::mutex> guard(fGrabMutex);
    for (auto it = fGrabs.begin(); it != fGrabs.end(); ++it) {
        if (it->get() == grab) {
            last = std::move(*it);
            fGrabs.erase(it);
            break;
        }
    }
}

bool UIWindowBase::HasInputGrab()
{
    std::lock_guard<std::mutex> guard(fGrabMutex);
    return !fGrabs.empty();
}

void UIWindowBase::DisableHelpUntilNextClick()
{
    fHelpSuppressed.store(true, std::memory_order_release);
}

bool UIWindowBase::MayTrack() const
{
    return !fInputStopping.load(std::memory_order_acquire) &&
           fInputInterrupts.load(std::memory_order_acquire) == 0 && IsOpen();
}

void UIWindowBase::InterruptInput()
{
    if (fInputThreadID.load(std::memory_order_acquire) == PThread::FindCurrent())
        return;
    CheckHoldsNoViewLock("interrupting the input");
    fInputInterrupts.fetch_add(1, std::memory_order_acq_rel);
    {
        std::unique_lock<std::mutex> lock(fInputIdleMutex);
        fInputIdle.wait_for(lock, std::chrono::microseconds(kInputStopTime),
                            [this] { return fInputPending.load(std::memory_order_acquire) <= 0; });
    }
    fInputInterrupts.fetch_sub(1, std::memory_order_acq_rel);
}

void UIWindowBase::ReadMouse(PPoint* point, unsigned int* buttons)
{
    *point = PPoint();
    *buttons = 0;
    GetMouse(point, buttons);
}

std::int64_t UIWindowBase::InputNow()
{
    return fInputClock.now ? fInputClock.now() : p_system_time();
}

void UIWindowBase::InputSleep(std::int64_t microseconds)
{
    if (fInputClock.sleep)
        fInputClock.sleep(microseconds);
    else
        p_snooze(microseconds);
}

UIWindowBase::UserWait::UserWait(UIWindowBase* window, Kind kind)
{
    if (window == nullptr)
        return;
    fCounts = window->fUserWaits;
    const thread_id self = PThread::FindCurrent();
    if (self == window->fInputThreadID.load(std::memory_order_acquire)) {
        fCount = &fCounts->input;
        if (kind == kAnswer)
            fAnswerCount = &fCounts->inputAnswers;
    } else if (self == window->Thread()) {
        fCount = &fCounts->looper;
    } else {
        fCount = &fCounts->other;
    }
    // The answer count first: one who sees the wait sees its kind.
    if (fAnswerCount != nullptr)
        fAnswerCount->fetch_add(1, std::memory_order_acq_rel);
    fCount->fetch_add(1, std::memory_order_acq_rel);
}

UIWindowBase::UserWait::~UserWait()
{
    if (fCount != nullptr)
        fCount->fetch_sub(1, std::memory_order_acq_rel);
    if (fAnswerCount != nullptr)
        fAnswerCount->fetch_sub(1, std::memory_order_acq_rel);
}

void UIWindowBase::TrackMouse(std::function<void(PPoint)> callback, bool onlyOnChange)
{
    TrackingScope scope(this);
    UserWait wait(this);
    DisableHelpUntilNextClick();
    PPoint position;
    unsigned int buttons = 0;
    ReadMouse(&position, &buttons);
    PPoint previous = position;
    bool first = true;
    while (buttons != 0 && MayTrack()) {
        if (!onlyOnChange || (!first && position != previous))
            callback(position);
        first = false;
        previous = position;
        InputSleep(kTrackPollTime);
        ReadMouse(&position, &buttons);
    }
}

void UIWindowBase::TrackMouseButton(std::function<int(PPoint)> callback)
{
    TrackingScope scope(this);
    UserWait wait(this);
    DisableHelpUntilNextClick();
    PPoint position;
    unsigned int buttons = 0;
    ReadMouse(&position, &buttons);
    while (buttons != 0 && MayTrack()) {
        const int steps = callback(position) / int(kButtonStepTime);
        for (int i = 0; i < steps && buttons != 0 && MayTrack(); i++) {
            InputSleep(kButtonStepTime);
            ReadMouse(&position, &buttons);
        }
        ReadMouse(&position, &buttons);
    }
}

PPoint UIWindowBase::WaitForMouseClickEnableMouseMoved()
{
    UserWait wait(this);
    DisableHelpUntilNextClick();
    PPoint position;
    unsigned int buttons = 0;
    ReadMouse(&position, &buttons);
    while (buttons != 0 && MayTrack()) {
        InputSleep(kClickPollTime);
        ReadMouse(&position, &buttons);
    }
    ReadMouse(&position, &buttons);
    while (buttons == 0 && MayTrack()) {
        InputSleep(kClickPollTime);
        ReadMouse(&position, &buttons);
    }
    return position;
}

PPoint UIWindowBase::WaitForMouseClick()
{
    TrackingScope scope(this);
    return WaitForMouseClickEnableMouseMoved();
}

bool UIWindowBase::IsHold()
{
    PPoint start;
    unsigned int buttons = 0;
    ReadMouse(&start, &buttons);
    PPoint position = start;
    for (int i = 0; i < kHoldPolls; i++) {
        if (buttons == 0 || !MayTrack())
            return false;
        InputSleep(kHoldPollTime);
        ReadMouse(&position, &buttons);
        if (position != start)
            return false;
    }
    return buttons != 0;
}

bool UIWindowBase::IsDrag()
{
    PPoint position;
    unsigned int buttons = 0;
    ReadMouse(&position, &buttons);
    const std::int64_t startTime = InputNow();
    // Distances count from the press: a pointer that went far enough
    // before the handler asked has already made a drag.
    const PPoint start = fLastPress;
    for (;;) {
        // A movement seen together with the release still counts as a drag.
        if (std::fabs(position.x - start.x) > kDragDistance ||
            std::fabs(position.y - start.y) > kDragDistance)
            return true;
        if (buttons == 0 || !MayTrack())
            return false;
        if (InputNow() - startTime >= DragMaxWaitDuration())
            return true;
        InputSleep(kHoldPollTime);
        ReadMouse(&position, &buttons);
    }
}

// --- timers and the end -----------------------------------------------------------------

TimerThread* UIWindowBase::GetLowResTimer()
{
    std::lock_guard<std::mutex> guard(fLowResMutex);
    if (!fLowResTimer)
        fLowResTimer.reset(new TimerThread(true, 256000));
    return fLowResTimer.get();
}

void UIWindowBase::StopInputForQuit()
{
    fInputStopping.store(true, std::memory_order_release);
    if (fInputThreadID.load(std::memory_order_acquire) == PThread::FindCurrent())
        return; // quitting from a handler: the record ends after it
    std::unique_lock<std::mutex> lock(fInputIdleMutex);
    fInputIdle.wait_for(lock, std::chrono::microseconds(kInputStopTime),
                        [this] { return fInputPending.load(std::memory_order_acquire) <= 0; });
}

void UIWindowBase::EndInput()
{
    global_mousedown_window_deleted = this;
    fInputStopping.store(true, std::memory_order_release);
    // The panel drag polls GetMouse too.
    EndPanelMove();
    std::unique_ptr<InputQueue, InputQueueDeleter> queue;
    {
        std::lock_guard<std::mutex> guard(fInputStartMutex);
        queue = std::move(fInputQueue);
    }
    // Waits for the record in hand, whose tracking loops end at their next
    // poll; does not wait when called by the handler itself.
    queue.reset();
    std::unique_ptr<TimerThread, TimerDeleter> timer;
    {
        std::lock_guard<std::mutex> guard(fLowResMutex);
        timer = std::move(fLowResTimer);
    }
    timer.reset();
    EndHelp();
}
