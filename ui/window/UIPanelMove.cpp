// Dragging and resizing a movable panel: a press on the empty part of a
// movable or resizable layer starts the short-lived "PanelMove" thread,
// which follows the pointer until the button is released.
//
// Hazards answered here:
// - The window may close while the thread runs. The thread belongs to the
//   window, which joins it in Quit (unless Quit's caller holds the view
//   lock, which the thread may be waiting for: then the destructor joins,
//   after it let go of that lock) and in EndInput, which platform windows
//   call before their GetMouse goes. The thread polls MayTrack at every
//   step, so it ends within one poll once Quit starts.
// - The layer may go while the thread runs: the thread keeps the layer's
//   id, never its record, and looks it up under the view lock at each step.
// - The record handed to the thread is the thread's own copy, not one
//   process-wide record that a drag in another window could overwrite.
// - GetMouse is read without the view lock: a platform (or a scripted
//   test) may wait for input that needs that lock to arrive.

#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PThread.h"
#include "ui/elements/UIElement.h"
#include "ui/sdl/UICursor.h"
#include "ui/window/UIInputGrab.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace
{

constexpr int kPanelMoveDragEvent = 0x44726167;          // 'Drag'
constexpr std::uint32_t kPanelMovedMessage = 0x6C61794D; // 'layM'
constexpr std::int64_t kPanelMovePoll = 10000;           // microseconds
// The bottom-right square that resizes instead of moving.
constexpr float kPanelResizeCorner = 16;

// Set on a move thread whose window was quit from that thread itself (a
// 'layM' handler closing the window): the window may be freed as soon as
// the handler returns, so the thread's end touches nothing of it.
thread_local bool tPanelMoveOrphaned = false;

// The pointer as the main thread's events report it during a drag. A
// platform's global pointer state may lag while the pointer is captured
// (X servers driven through XTEST report no raw motion then), while the
// window's own move events keep coming; the drag takes the later of the two
// whenever a move event arrived. Takes nothing: the moves and the release
// go on as usual.
class PanelMoveGrab : public UIInputGrab
{
public:
    bool GrabMouseMoved(PPoint point) override
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fPoint = point;
        fMoved = true;
        return false;
    }
    bool GrabMouseUp(PPoint) override
    {
        fReleased.store(true, std::memory_order_release);
        return false;
    }
    // Overrides `point` with the last move event's point, if any arrived.
    void Apply(PPoint* point)
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fMoved)
            *point = fPoint;
    }
    bool Released() const { return fReleased.load(std::memory_order_acquire); }

private:
    std::mutex fMutex; // guards the point and its flag; a leaf
    PPoint fPoint;
    bool fMoved = false;
    std::atomic<bool> fReleased{false};
};

// What the thread is given; the thread owns it.
struct movepanelinfo {
    UIWindowBase* window = nullptr;
    layer_id layer = 0;
};

// Thread body; returns 0.
int MovePanel(void* argument)
{
    std::unique_ptr<movepanelinfo> info(static_cast<movepanelinfo*>(argument));
    if (info != nullptr && info->window != nullptr)
        info->window->RunPanelMove(info->layer);
    return 0;
}

} // namespace

void UIWindowBase::StartPanelMove(layer_info* layer)
{
    // Called on the input thread under the view lock: nothing here waits
    // for the lock, and the join below is of a thread that has ended.
    if (layer == nullptr)
        return;
    std::lock_guard<std::mutex> guard(fPanelMoveMutex);
    // Tested under the mutex: Quit marks the input stopping before its
    // EndPanelMove takes it, so a drag is either refused here or joined
    // there (or, at the latest, by the destructor's EndInput).
    if (!MayTrack() || fPanelMoveRunning.load(std::memory_order_acquire))
        return; // one drag at a time
    if (fPanelMoveThread != nullptr) {
        // Its running flag went down as its last act: it ends at once.
        if (fPanelMoveThread->joinable())
            fPanelMoveThread->join();
        fPanelMoveThread.reset();
    }
    auto* info = new movepanelinfo{this, layer->id};
    fPanelMoveRunning.store(true, std::memory_order_release);
    try {
        fPanelMoveThread = std::make_unique<std::thread>([info]() { (void)MovePanel(info); });
    } catch (...) {
        // No thread to be had: no drag.
        fPanelMoveRunning.store(false, std::memory_order_release);
        delete info;
    }
}

void UIWindowBase::EndPanelMove()
{
    std::unique_ptr<std::thread> thread;
    {
        std::lock_guard<std::mutex> guard(fPanelMoveMutex);
        if (fPanelMoveThread == nullptr)
            return;
        if (fPanelMoveThread->get_id() == std::this_thread::get_id()) {
            // Quit from the thread itself (a 'layM' handler closing the
            // window): it touches nothing of the window after that call.
            tPanelMoveOrphaned = true;
            fPanelMoveThread->detach();
            fPanelMoveThread.reset();
            return;
        }
        // The thread may wait for the view lock this caller holds; the
        // destructor joins once it has let go of it.
        if (fViewLock.IsLockedByCurrentThread())
            return;
        thread = std::move(fPanelMoveThread);
    }
    if (thread->joinable())
        thread->join();
}

void UIWindowBase::RunPanelMove(layer_id id)
{
    PThread::SetCurrentName("movepanel");
    fPanelMoveThreadID.store(PThread::FindCurrent(), std::memory_order_release);
    // The running flag goes down last: StartPanelMove joins a thread whose
    // flag is down without waiting.
    struct Finish {
        UIWindowBase* window;
        ~Finish()
        {
            if (tPanelMoveOrphaned)
                return;
            window->fPanelMoveThreadID.store(0, std::memory_order_release);
            window->fPanelMoveRunning.store(false, std::memory_order_release);
        }
    } finish{this};

    PPoint start;
    unsigned int buttons = 0;
    ReadMouse(&start, &buttons);
    if (!MayTrack() || !LockViewHierarchy())
        return;
    layer_info* layer = LayerByID(id);
    if (layer == nullptr || layer->root == nullptr || !IsInTrees(layer->root)) {
        UnlockViewHierarchy();
        return;
    }
    const PRect frame = layer->root->Frame();
    const float startWidth = frame.Width();
    const float startHeight = frame.Height();
    const bool resize = (layer->flags & LAYER_RESIZABLE) != 0 &&
                        start.x > frame.right - kPanelResizeCorner &&
                        start.y > frame.bottom - kPanelResizeCorner && start.x < frame.right &&
                        start.y < frame.bottom;
    UnlockViewHierarchy();

    auto grab = std::make_shared<PanelMoveGrab>();
    PushInputGrab(grab);
    bool cursorSet = false;
    if (resize) {
        UICursor::SetTo(kCursorResizeAll, this);
        cursorSet = true;
    }
    bool dragSent = false;
    bool released = false;
    PPoint previous = start;
    while (MayTrack()) {
        PPoint mouse;
        ReadMouse(&mouse, &buttons);
        grab->Apply(&mouse);
        // A release seen together with a last move still takes the panel
        // there: the release may arrive between the read and this test.
        released = (buttons & 1) == 0 || grab->Released();
        if (mouse != previous) {
            if (!cursorSet) {
                UICursor::SetTo(kCursorHand, this);
                cursorSet = true;
            }
            if (!LockViewHierarchy())
                break;
            layer = LayerByID(id);
            if (layer == nullptr || layer->root == nullptr) {
                UnlockViewHierarchy();
                break;
            }
            UIElement* root = layer->root;
            if (!dragSent) {
                root->SendEventToElementAndChildren(kPanelMoveDragEvent);
                dragSent = true;
            }
            if (resize) {
                float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
                root->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, nullptr, nullptr);
                float width = startWidth + (mouse.x - start.x);
                float height = startHeight + (mouse.y - start.y);
                width = std::min(std::max(width, minWidth), maxWidth);
                height = std::min(std::max(height, minHeight), maxHeight);
                const PRect oldFrame = root->Frame();
                root->CalculateLayout(width, height);
                ResizedLayer(layer, oldFrame);
            } else {
                PPoint position;
                LayerInfo(layer, &position, nullptr, nullptr, nullptr);
                MoveLayer(layer, position + (mouse - previous));
            }
            UnlockViewHierarchy();
            previous = mouse;
        }
        if (released)
            break;
        InputSleep(kPanelMovePoll);
    }

    RemoveInputGrab(grab.get());
    if (!cursorSet || !released || !MayTrack())
        return;
    UICursor::SetTo(kCursorArrow, this);
    Context* context = nullptr;
    void* record = nullptr;
    if (LockViewHierarchy()) {
        layer = LayerByID(id);
        if (layer != nullptr && layer->root != nullptr) {
            context = layer->root->GetContext();
            record = layer;
        }
        UnlockViewHierarchy();
    }
    if (context != nullptr) {
        PMessage message(kPanelMovedMessage);
        message.AddPointer("layer", record);
        context->SendMessage(&message);
    }
}
