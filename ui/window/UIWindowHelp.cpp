// Pop-up help of the window: the help delay, the help timer's task, the
// main thread's look-up of the element under a resting pointer, showing the
// text (bubble, status line or nothing) and hiding it again.

#include "ui/window/UIWindowBase.h"

#include "framework/KernelKit/TimerThread.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PUnicodeText.h"
#include "ui/colour/UIColor.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/elements/UIElement.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIHelpWindow.h"

#include <cmath>
#include <utility>

namespace
{

// Shared by the windows: each one's timer task compares it with its own fHelpTaskDelay. The
// starting value is not in kHelpDelays, so after a successful SetHelpWindowDelay() there is no
// index that brings 2048 back.
std::atomic<std::int64_t> sHelpDelay{2048}; // milliseconds

constexpr std::int64_t kHelpDelays[] = {128, 512, 1024};
constexpr std::int64_t kHelpTimerResolution = 1024000;
// With a mode other than these two ShowHelpText() displays nothing, yet still marks help as shown.
constexpr int kBubbleMode = 2;
constexpr int kStatusLineMode = 1;
// The bubble opens this far right of and below the pointer.
constexpr float kBubbleOffset = 16;

// Rounds to a power of two first, then turns milliseconds into microseconds: 512 becomes 512000.
// The argument is narrowed to int on the way, so a delay has to fit one.
std::int64_t RepeatTimeFor(std::int64_t delayMilliseconds)
{
    return 1000 * std::int64_t(TimerThread::FindNearestPowerOfTwo(int(delayMilliseconds)));
}

// The standard help layer.
constexpr std::uint32_t kHelpLayerBackgroundEntry = 0xFD0000;
constexpr std::uint32_t kHelpLayerTextEntry = 0xFE0000;
constexpr std::uint32_t kHelpLayerRadiusEntry = 0x3DFFFF;
constexpr std::uint32_t kHelpLayerDefaultBackground = 0xFF91CCEA;
constexpr std::uint32_t kHelpLayerDefaultText = 0xFF000000;
constexpr int kHelpLayerDefaultRadius = 8;
constexpr float kHelpLayerArrowOffset = 0.5f;
constexpr float kHelpLayerArrowSize = 6;
constexpr float kHelpLayerMargin = 12;
constexpr float kHelpLayerNarrowMargin = 4;
// LAYER_MODAL comes without LAYER_CLOSE_ALL_ON_OUTSIDE_CLICK, so FindElementInLayersForHelpText()
// ends its walk at such a layer and nothing beneath it offers help.
constexpr std::uint32_t kHelpLayerFlags =
    UIWindowBase::LAYER_CLOSE_ON_CLICK | UIWindowBase::LAYER_MODAL |
    UIWindowBase::LAYER_PASS_CLOSING_CLICK | UIWindowBase::LAYER_CLOSE_ON_OUTSIDE_CLICK |
    UIWindowBase::LAYER_ABOVE_NORMAL;

} // namespace

// Defined here because UIHelpWindow is a complete type in this file; a delete through a mere
// forward declaration would not run its destructor.
void UIWindowBase::HelpWindowDeleter::operator()(UIHelpWindow* window) const
{
    delete window;
}

// --- the delay --------------------------------------------------------------------

void UIWindowBase::SetHelpWindowDelay(int index)
{
    // An index outside the table leaves the delay as it was. Running tasks pick up a new value
    // through RetimeHelpTask(), not from here.
    if (index < 0 || index >= int(std::size(kHelpDelays)))
        return;
    sHelpDelay.store(kHelpDelays[index], std::memory_order_release);
}

std::int64_t UIWindowBase::GetHelpWindowDelayInMilliseconds()
{
    return sHelpDelay.load(std::memory_order_acquire);
}

// --- mode and switches --------------------------------------------------------------

void UIWindowBase::SetHelpMode(int mode, std::int64_t time, UIString* statusLine)
{
    // Mode and time are atomics and need no lock. The status line is a plain pointer that
    // ShowHelpText() follows under the view lock, so it is exchanged under that lock too.
    fHelpMode.store(mode, std::memory_order_release);
    fHelpTime.store(time, std::memory_order_release);
    if (LockViewHierarchy()) {
        fStatusLine = statusLine;
        UnlockViewHierarchy();
    }
}

void UIWindowBase::DisableHelpUntilNextClick(bool disable)
{
    fHelpSuppressed.store(disable, std::memory_order_release);
}

void UIWindowBase::EnableHelp(bool enable)
{
    // The calls are counted, not switched: ShowHelpText() works while the count is 0 or more, so
    // each disabling call needs its own enabling call to undo it.
    if (enable) {
        fHelpEnableCount.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    // fetch_sub returns the old count, so before <= 0 means that the new one is negative. From 0 a
    // disabling call gives -1 and hides the help; from 2 it gives 1 and the help stays.
    const int before = fHelpEnableCount.fetch_sub(1, std::memory_order_acq_rel);
    if (before <= 0 && IsHelpTextActive())
        HideHelpText(false);
}

// --- showing and hiding -----------------------------------------------------------------

void UIWindowBase::ShowHelpText(const char* text, PPoint point, UIElement* helpElement)
{
    // A help element without a parent is handed over with the call: what no
    // bubble takes is deleted, or a hook that makes one for every showing
    // would leak them.
    const bool handedOver = helpElement != nullptr && helpElement->Parent() == nullptr;
    // The shortened copy has to stay alive to the end of the method, since text points into it
    // from here on. A null text has become an empty one.
    const PString shown =
        p_text_cut_for_display(PString(text != nullptr ? text : ""), kMostHelpTextBytes);
    text = shown.String();
    bool taken = false;
    if (fHelpEnableCount.load(std::memory_order_acquire) >= 0 && LockViewHierarchy()) {
        const int mode = HelpMode();
        // An open bubble is not replaced: it keeps its text and place, and a help element that
        // came with this call is not taken.
        if (mode == kBubbleMode && !fHelpWindow) {
            fHelpAnchor = point;
            const PPoint position(point.x + kBubbleOffset, point.y + kBubbleOffset);
            fHelpWindow.reset(new UIHelpWindow(this, position, text, helpElement));
            // The bubble decides whether it keeps the element. If it does, the delete at the end
            // must not happen, or the bubble would hold a dead pointer.
            taken = fHelpWindow->TookContent();
        } else if (mode == kStatusLineMode && fStatusLine != nullptr) {
            fStatusLine->SetText(text != nullptr ? text : "", true);
        }
        fHelpShown.store(true, std::memory_order_release);
        UnlockViewHierarchy();
    }
    // Reached on every path, so an element without a parent is also deleted when help is disabled,
    // the lock is refused or the status line is used.
    if (handedOver && !taken)
        delete helpElement;
}

void UIWindowBase::HideHelpText(bool immediately)
{
    if (!IsHelpTextActive())
        return;
    // Without the lock (a closing window, or one reserved for another
    // thread) the bubble stays: the quitting window removes its layers.
    if (!LockViewHierarchy())
        return;
    // The member is emptied before Quit() runs, so code called from there finds no bubble and
    // HelpLayer() gives 0. The local pointer deletes the bubble when the method returns, after the
    // unlock.
    std::unique_ptr<UIHelpWindow, HelpWindowDeleter> bubble = std::move(fHelpWindow);
    fHelpShown.store(false, std::memory_order_release);
    if (bubble)
        bubble->Quit(immediately);
    UnlockViewHierarchy();
}

layer_id UIWindowBase::HelpLayer()
{
    return fHelpWindow ? fHelpWindow->Layer() : 0;
}

// The pointer paths' calls (UIWindowInput.cpp).

bool UIWindowBase::HelpIsShown()
{
    return IsHelpTextActive();
}

void UIWindowBase::HideHelp()
{
    HideHelpText(false);
}

void UIWindowBase::HelpPointerMoved(PPoint point)
{
    // Called by the move path, under the view lock, while help is shown.
    UIElement* element = FindElement(point, false, false);
    // Over the same element small movements are forgiven, measured from the anchor and not from
    // the last position, so slow drifting adds up. With the anchor at (100, 100), a pointer at
    // (103, 104) is 5 away.
    if (element != nullptr && element == fHelpElement) {
        const float distance = std::hypot(point.x - fHelpAnchor.x, point.y - fHelpAnchor.y);
        if (distance > kHelpMoveSlop) {
            HideHelp();
            // ShowHelpAt() refuses this element from now on, or the next run of the timer task
            // would bring back the help just dismissed. The mark goes when another element is
            // accepted.
            fDismissedHelpElement = fHelpElement;
        }
        return;
    }
    // Leaving the element hides its help without marking it as dismissed, so it can show again
    // when the pointer returns.
    HideHelp();
}

void UIWindowBase::KeepHelpInsideWindow()
{
    if (!LockViewHierarchy())
        return;
    // No bubble counts as fitting. The answer is kept in a local because the hiding happens after
    // the unlock and takes the lock itself.
    const bool fits = !fHelpWindow || fHelpWindow->KeepInsideWindow();
    UnlockViewHierarchy();
    if (!fits)
        HideHelpText(true);
}

// --- the timer task and the main thread's request ----------------------------------------

void UIWindowBase::RetimeHelpTask(TimerThread* timer)
{
    // Both callers hold fHelpTimerMutex, which keeps the timer alive during the call. The exchange
    // stores the new delay and returns the old one, so one change retimes the task once.
    const std::int64_t delay = GetHelpWindowDelayInMilliseconds();
    // Per window: every window's task follows a change, not only the first
    // to notice it.
    if (fHelpTaskDelay.exchange(delay, std::memory_order_acq_rel) != delay)
        timer->SetRepeatTime(kHelpTask, RepeatTimeFor(delay));
}

void UIWindowBase::StartHelpTask()
{
    std::lock_guard<std::mutex> guard(fHelpTimerMutex);
    if (fHelpTaskStarted)
        return;
    if (!fHelpTimer)
        fHelpTimer.reset(new TimerThread(true, kHelpTimerResolution));
    // EndHelp() leaves this flag set, so a call after it creates no new timer for a window that is
    // ending.
    fHelpTaskStarted = true;
    const std::int64_t delay = GetHelpWindowDelayInMilliseconds();
    // Stored before the task starts, so that its first run sees an unchanged delay and does not
    // retime itself.
    fHelpTaskDelay.store(delay, std::memory_order_release);
    (void)fHelpTimer->Execute([this](int) { return RunHelpTask(); }, kHelpTask, 0,
                              RepeatTimeFor(delay), TimerThread::kUnlimitedRuns, false);
}

// The mutex covers reading the pointer, not its use afterwards: the timer is gone once EndHelp()
// has run.
TimerThread* UIWindowBase::HelpTimer()
{
    std::lock_guard<std::mutex> guard(fHelpTimerMutex);
    return fHelpTimer.get();
}

bool UIWindowBase::RunHelpTask()
{
    // Only a request is posted from here; the elements are looked up on the main thread, where
    // suppression is tested again.
    if (!IsHelpSuppressed() && IsOpen() && IsActive())
        PostShowHelpRequest();
    // The task runs on its own timer, which lives as long as the task does.
    std::lock_guard<std::mutex> guard(fHelpTimerMutex);
    // Empty when EndHelp() has already moved the timer out while this run was still going on.
    if (fHelpTimer)
        RetimeHelpTask(fHelpTimer.get());
    return true;
}

void UIWindowBase::PostShowHelpRequest()
{
    ExecuteFromMainThread([this] { HandleShowHelpRequest(); });
}

void UIWindowBase::RestartHelpTimer()
{
    std::lock_guard<std::mutex> guard(fHelpTimerMutex);
    if (!fHelpTimer)
        return;
    // A delay changed since the task last ran counts from this rest on, not
    // only after the old delay ran out once more.
    RetimeHelpTask(fHelpTimer.get());
    fHelpTimer->RestartTasks(kHelpTask);
}

void UIWindowBase::HandleShowHelpRequest()
{
    // A press since the request was posted may have suppressed help.
    if (IsHelpSuppressed())
        return;
    // The pointer is read now, not when the request was posted, so help belongs to the element
    // under it at this moment.
    PPoint point;
    unsigned int buttons = 0;
    GetMouse(&point, &buttons);
    ShowHelpAt(point);
}

void UIWindowBase::ShowHelpAt(PPoint point)
{
    // Held from the look-up to the showing, so the element found cannot go in between. The methods
    // called below take the lock again, so it has to allow nesting on one thread.
    if (!LockViewHierarchy())
        return;
    UIElement* element = FindElementForHelpText(point);
    // The look-up skips invisible children but does not test the element it starts from, so
    // visibility is tested here once more.
    if (element != nullptr && (element->Flags() & UI_SHOW_HELP_TEXT) != 0 &&
        !element->IsNotVisible() && !IsTextEditing() && element != fDismissedHelpElement) {
        fHelpElement = element;
        fDismissedHelpElement = nullptr;
        // Must come before the text and the help element are read: the element can prepare both
        // for this point.
        element->HelpWillShow(point);
        if (element->HelpText() != nullptr || element->HelpElement() != nullptr)
            ShowHelpText(element->HelpText(), point, element->HelpElement());
        // Must follow ShowHelpText(), which may have deleted a parentless help element or given it
        // to the bubble; the element should not offer that pointer again.
        element->ResetHelpElement();
    }
    UnlockViewHierarchy();
}

// --- look-up ------------------------------------------------------------------------------

UIElement* UIWindowBase::FindElementForHelpText(PPoint point)
{
    if (!IsOpen() || !LockViewHierarchy())
        return nullptr;
    bool inside = false;
    int hit = -1;
    int modal = -1;
    UIElement* element = FindElementInLayersForHelpText(point, &inside, &hit, &modal);
    // The window's own elements get their turn only if no layer answered, none covers the point
    // and no modal layer was met. A layer without help thus hides the help of what it covers.
    if (element == nullptr && !inside && modal < 0)
        element = FindElementRecursivelyForHelpText(point, fRoot, 0);
    UnlockViewHierarchy();
    return element;
}

UIElement* UIWindowBase::FindElementInLayersForHelpText(PPoint point, bool* inside, int* hitLayer,
                                                        int* modalLayer)
{
    bool insideLayer = false;
    int hit = -1;
    int modal = -1;
    UIElement* answer = nullptr;
    // Walks from the highest index down. Suppose layers 1 and 2 are modal and close all on an
    // outside click, layer 0 is plain, and the point is outside 2. An element found in 1 is the
    // answer. If 1 is missed as well, one found in 0 is dropped, and modal, now 1, also keeps the
    // root out.
    for (int i = CountLayers() - 1; i >= 0; i--) {
        const layer_info* layer = LayerAt(i);
        if (layer == nullptr) {
            insideLayer = false;
            break;
        }
        UIElement* element = FindElementInLayerForHelpText(i, point, &insideLayer);
        const bool layerModal = (layer->flags & LAYER_MODAL) != 0;
        const bool closesAll = (layer->flags & LAYER_CLOSE_ALL_ON_OUTSIDE_CLICK) != 0;
        if (element != nullptr) {
            hit = i;
            // Below a modal layer that closes everything on an outside
            // press, only layers of the same kind show help.
            if (modal < 0 || (layerModal && closesAll)) {
                answer = element;
            } else {
                hit = -1;
            }
            break;
        }
        if (layerModal) {
            // Worked out anew, since the look-up reports false for a layer it skips, such as a
            // closing one. A modal layer blocks by its frame even then.
            insideLayer = layer->root != nullptr && layer->root->Frame().Contains(point);
            hit = -1;
            modal = i;
            if (!closesAll || insideLayer)
                break;
            continue;
        }
        // Set although the point may lie outside this layer; without insideLayer, hit merely names
        // the last plain layer passed.
        hit = i;
        if (insideLayer)
            break;
    }
    if (inside != nullptr)
        *inside = insideLayer;
    if (hitLayer != nullptr)
        *hitLayer = hit;
    if (modalLayer != nullptr)
        *modalLayer = modal;
    return answer;
}

UIElement* UIWindowBase::FindElementInLayerForHelpText(int index, PPoint point, bool* inside)
{
    if (inside != nullptr)
        *inside = false;
    const layer_info* layer = LayerAt(index);
    // A group of 0 passes in every current group; otherwise one common bit is enough. Group 4
    // against a current group of 3 shares none, so the layer is skipped and inside stays false.
    if (layer == nullptr || layer->root == nullptr || IsLayerClosing(layer->id) ||
        (layer->flags & LAYER_IGNORES_MOUSE) != 0 ||
        (layer->layerGroup != 0 && (layer->layerGroup & fCurrentLayerGroup) == 0))
        return nullptr;
    if (inside != nullptr)
        *inside = layer->root->Frame().Contains(point);
    return FindElementRecursivelyForHelpText(point, layer->root, 0);
}

UIElement* UIWindowBase::FindElementRecursivelyForHelpText(PPoint point, UIElement* element,
                                                           int depth, int* bestDepth,
                                                           UIElement** best)
{
    // The outermost call keeps the running best in these locals, and the recursive calls share
    // them through the pointers. Starting at -1 lets an element at depth 0 win.
    int ownDepth = -1;
    UIElement* ownBest = nullptr;
    if (bestDepth == nullptr)
        bestDepth = &ownDepth;
    if (best == nullptr)
        best = &ownBest;
    if (element == nullptr)
        return *best;
    // IsHidden() asks the window, not the element. The depth comparison is strict, so of two
    // overlapping elements at the same depth the first in child order stays.
    if (element->Frame().Contains(point) && !IsHidden() &&
        (element->Flags() & UI_SHOW_HELP_TEXT) != 0 && *bestDepth < depth) {
        *best = element;
        *bestDepth = depth;
    }
    // Every child under the point, no early end: deeper wins.
    for (int i = 0; i < element->CountChildren(); i++) {
        // The point is passed down unconverted, so frames at all depths must use the same
        // coordinates. A child that misses the point ends its branch, even if its own children
        // reach beyond it.
        UIElement* child = element->ChildAt(i);
        if (child != nullptr && child->Frame().Contains(point) && !child->IsNotVisible())
            (void)FindElementRecursivelyForHelpText(point, child, depth + 1, bestDepth, best);
    }
    return *best;
}

// --- the end -------------------------------------------------------------------------------

void UIWindowBase::EndHelp()
{
    // The task calls into the window: its timer goes before anything else.
    std::unique_ptr<TimerThread, TimerDeleter> timer;
    {
        // The timer is only moved out under the mutex and destroyed after its release.
        // RunHelpTask() takes the same mutex, so waiting for a running task while holding it would
        // lock up both.
        std::lock_guard<std::mutex> guard(fHelpTimerMutex);
        timer = std::move(fHelpTimer);
    }
    timer.reset();
    HideHelpText(true);
}

// --- the standard help layer ---------------------------------------------------------

layer_id UIWindowBase::OpenStandardHelpLayer(PPoint point, UISide side, const PString& text,
                                             UIElement* content, std::uint32_t color, PFont* font)
{
    std::uint32_t textColor = kHelpLayerDefaultText;
    std::uint32_t bubbleColor = kHelpLayerDefaultBackground;
    int radius = kHelpLayerDefaultRadius;
    if (ui_color_manager != nullptr) {
        textColor = ui_color_manager->GetRGBColor(kHelpLayerTextEntry);
        // With a colour manager, color is an entry to look up; without one, the branch below uses
        // it directly as the colour. In both cases 0 selects the standard background.
        bubbleColor = ui_color_manager->GetRGBColor(color != 0 ? color : kHelpLayerBackgroundEntry);
        radius = int(ui_color_manager->GetRGBColor(kHelpLayerRadiusEntry));
    } else if (color != 0) {
        bubbleColor = color;
    }

    auto* bubble = new UIBubbleLayer(OverlayColor(bubbleColor, 0x20FFFFFF), bubbleColor, true, 0);
    bubble->SetArrowPosition(side, kHelpLayerArrowOffset, kHelpLayerArrowSize);
    bubble->fCornerRadius = radius;
    bubble->fEdgeColor = OverlayColor(SaturateColor(bubbleColor, 100), 0x40000000);
    bubble->fEdgeStyle = 1;
    bubble->fEdgeWidth = 1;
    bubble->SetGroupKind(UI_GROUP_VERTICAL);
    bubble->fResizeHandle = true;
    // The side with the arrow gets the wide margin: an arrow on top gives 12 above and 4 below.
    // With the arrow left or right both are 4.
    const float top = side == UI_SIDE_TOP ? kHelpLayerMargin : kHelpLayerNarrowMargin;
    const float bottom = side == UI_SIDE_BOTTOM ? kHelpLayerMargin : kHelpLayerNarrowMargin;
    bubble->SetInsideMargins(kHelpLayerMargin, top, kHelpLayerMargin, bottom);

    UIElement* container = bubble;
    // With the arrow at the side the bubble lays out horizontally, so an inner vertical group
    // takes the content.
    if (side == UI_SIDE_LEFT || side == UI_SIDE_RIGHT) {
        bubble->SetGroupKind(UI_GROUP_HORIZONTAL);
        container = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
        bubble->AddElement(container);
    }
    if (content != nullptr) {
        container->AddElement(content);
    } else {
        container->SetInsideMargins(kHelpLayerMargin, top, kHelpLayerMargin, bottom);
        auto* label = new UIString(text.String(), font, textColor, true);
        // The exchange uses up the one-time width: with 200 set once and 150 as the usual width,
        // this label gets 200 and the next 150. A layer with its own content leaves it for later.
        const float once = fHelpLayerTextWidthOnce.exchange(0);
        const float units = once > 0 ? once : fHelpLayerTextWidth.load();
        const float wrap = UIElement::Unit(units);
        // A width beyond any window is no wrap width (and no int overflow).
        if (wrap > 0 && wrap <= UIElement::kNoLimit)
            label->fWrapMode = int(wrap);
        container->AddElement(label);
    }

    // If the window is closed or the lock is refused, the point stays as given and the layer is
    // added without being measured or fitted.
    PPoint p = point;
    if (IsOpen() && LockViewHierarchy()) {
        bubble->CalculateLayoutBottomToTop();
        bubble->SetContext(nullptr);
        float width = 0, height = 0;
        bubble->GetPreferredSize(&width, &height);
        bubble->ResizeTo(width, height, false);
        // Read back from the frame, so the sums below use the size the layer really has after
        // resizing.
        width = bubble->Frame().Width();
        height = bubble->Frame().Height();
        const PRect bounds = Bounds();
        if (p.y < 0)
            p.y = 0;
        // Counts how far the layer has to move to the right, negative for left. In a window 400
        // wide, with the tip at 380, the arrow at 100 and a width of 200, the right edge would be
        // at 480, so shift becomes -80.
        float shift = p.x < 0 ? -p.x : 0;
        const PPoint arrow = bubble->ArrowOffset();
        if (side == UI_SIDE_TOP || side == UI_SIDE_BOTTOM) {
            if (p.x - arrow.x + width > bounds.Width())
                shift -= (p.x - arrow.x + width) - bounds.Width();
            if (p.x - arrow.x < 0)
                shift += arrow.x - p.x;
        } else if (side == UI_SIDE_LEFT || side == UI_SIDE_RIGHT) {
            // Here the target point itself moves up. With a window height of 300, a layer height
            // of 100, the arrow at 50 and p.y at 280, the bottom would be at 330, so p.y becomes
            // 250.
            if (p.y - arrow.y + height > bounds.Height())
                p.y = bounds.Height() - height + arrow.y;
        }
        bubble->MoveTo(p, false);
        // The opposite sign slides the arrow against the layer's movement, so its tip keeps
        // pointing at the same spot.
        bubble->SetArrowOffsetH(-shift);
        bubble->CalculateLayoutTopToBottom(width, height);
        UnlockViewHierarchy();
    }

    // Asked for again, because the arrow may have been moved above. Subtracting it turns the tip's
    // position into the layer's corner.
    const PPoint tip = bubble->ArrowOffset();
    const layer_id layer = AddLayer(bubble, PPoint(p.x - tip.x, p.y - tip.y), 1.0f, kHelpLayerFlags,
                                    0, false, CurrentLayerGroup(), 0);
    if (layer == 0) {
        delete bubble; // the window refused it, and with it the content
        return 0;
    }
    Invalidate();
    return layer;
}
