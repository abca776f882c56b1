// The window's animations: step functions called with the time since their
// start by the window's "anim" thread, about 60 times a second while any
// exist, and the layer animations built on them (fades, moves, removal at
// the end of a fade-out).

#include "ui/window/UIWindowAnimations.h"

#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PTime.h"
#include "ui/elements/UIElement.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace
{

// One cycle every 16,666 us; a cycle that ends after its deadline is
// followed by the next one 1,000 us later instead of a burst of catch-ups.
constexpr unsigned long long kAnimationPeriod = 16666;
constexpr unsigned long long kLateCycleDelay = 1000;

unsigned long long SystemNow()
{
    return static_cast<unsigned long long>(std::max<std::int64_t>(p_system_time(), 0));
}

bool IsLayerAnimation(const UIWindowBase::animation_info* animation)
{
    return animation != nullptr && animation->stepCallback == &UIWindowBase::layer_animator &&
           !animation->stepFunction && animation->data != nullptr;
}

layer_animation_info* LayerData(const UIWindowBase::animation_info* animation)
{
    return IsLayerAnimation(animation) ? static_cast<layer_animation_info*>(animation->data)
                                       : nullptr;
}

float ValidOpacity(float opacity)
{
    // NaN fails the test and counts as hidden.
    if (!(opacity > 0.0f))
        return 0.0f;
    return std::min(opacity, 1.0f);
}

// A layer animation's data belongs to it from the call that adds it, also
// when it is refused.
UIWindowBase::animation_info* RefuseAnimation(UIWindowBase::animation_step step, void* data)
{
    if (step == &UIWindowBase::layer_animator)
        delete static_cast<layer_animation_info*>(data);
    return nullptr;
}

bool IsFinite(const PRect& r)
{
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) &&
           std::isfinite(r.bottom);
}

float Between(float from, float to, double t)
{
    return float(std::floor(double(from) + 0.5 + (double(to) - double(from)) * t));
}

} // namespace

// --- records ------------------------------------------------------------------------

void UIWindowBase::FreeAnimation(animation_info* animation)
{
    // A layer animation owns its data; every other animation's data is the
    // caller's.
    delete LayerData(animation);
    delete animation;
}

void UIWindowBase::DropAnimation(int index)
{
    animation_info* animation = fAnimations.RemoveItem(index);
    if (animation == nullptr)
        return;
    // A step that removes its own animation (or its layer) still runs on the
    // record and its data; the cycle frees them when the step returns.
    if (animation->stepping)
        animation->removed = true;
    else
        FreeAnimation(animation);
}

UIWindowBase::animation_info* UIWindowBase::AppendAnimation(animation_info* animation)
{
    fAnimations.AddItem(animation);
    if (fAnimations.CountItems() == 1)
        WakeAnimationThread();
    return animation;
}

// --- clock ----------------------------------------------------------------------------

void UIWindowBase::SetAnimationClock(AnimationClock clock)
{
    AutoLock guard(&fAnimationLock);
    if (guard.IsLocked())
        fAnimationClock = std::move(clock);
}

unsigned long long UIWindowBase::AnimationNow()
{
    return fAnimationClock.now ? fAnimationClock.now() : SystemNow();
}

// --- adding -------------------------------------------------------------------------

UIWindowBase::animation_info*
UIWindowBase::AddAnimation(unsigned long long duration,
                           std::function<bool(unsigned long long)> step)
{
    AutoLock guard(&fAnimationLock);
    if (!guard.IsLocked())
        return nullptr;
    return AddAnimation(AnimationNow(), duration, std::move(step));
}

UIWindowBase::animation_info*
UIWindowBase::AddAnimation(unsigned long long start, unsigned long long duration,
                           std::function<bool(unsigned long long)> step)
{
    AutoLock guard(&fAnimationLock);
    if (!guard.IsLocked())
        return nullptr;
    StartAnimationThreadIfNeeded();
    auto* animation = new animation_info;
    animation->stepFunction = std::move(step);
    animation->start = start;
    animation->end = duration != 0 ? start + duration : 0;
    return AppendAnimation(animation);
}

UIWindowBase::animation_info*
UIWindowBase::AddAmbientAnimation(std::function<bool(unsigned long long)> step)
{
    AutoLock guard(&fAnimationLock);
    if (!guard.IsLocked())
        return nullptr;
    animation_info* animation = AddAnimation(AnimationNow(), 0, std::move(step));
    if (animation != nullptr)
        animation->ambient = true;
    return animation;
}

int UIWindowBase::CountRunningAnimations()
{
    // A try: the "anim" thread holds the lock for a cycle, and the caller
    // (the host's main thread) must not wait for it.
    if (!fAnimationLock.MayLock() || !fAnimationLock.try_lock())
        return -1;
    const unsigned long long now = AnimationNow();
    int running = 0;
    for (int i = 0; i < fAnimations.CountItems(); i++) {
        const animation_info* animation = fAnimations.ItemAt(i);
        if (animation != nullptr && !animation->ambient && !animation->removed &&
            animation->start <= now)
            running++;
    }
    fAnimationLock.unlock();
    return running;
}

UIWindowBase::animation_info* UIWindowBase::AddAnimation(animation_step step,
                                                         unsigned long long duration, void* data)
{
    AutoLock guard(&fAnimationLock);
    if (!guard.IsLocked())
        return RefuseAnimation(step, data);
    return AddAnimation(step, AnimationNow(), duration, data);
}

UIWindowBase::animation_info* UIWindowBase::AddAnimation(animation_step step,
                                                         unsigned long long start,
                                                         unsigned long long duration, void* data)
{
    AutoLock guard(&fAnimationLock);
    if (!guard.IsLocked())
        return RefuseAnimation(step, data);
    StartAnimationThreadIfNeeded();
    auto* animation = new animation_info;
    animation->stepCallback = step;
    animation->data = data;
    animation->start = start;
    animation->end = duration != 0 ? start + duration : 0;

    // Only layer animations are compared: the data of any other animation is
    // opaque and may not even point to memory.
    if (const layer_animation_info* added = LayerData(animation); added != nullptr) {
        for (int i = 0; i < fAnimations.CountItems(); i++) {
            animation_info* running = fAnimations.ItemAt(i);
            const layer_animation_info* other = LayerData(running);
            // A record whose step is running may be at its last step and go
            // when it returns, taking the merged animation with it.
            if (other == nullptr || other->layer != added->layer || running->stepping ||
                running->start > start || running->end == 0 || running->end <= start)
                continue;
            MergeAnimations(running, animation);
            FreeAnimation(animation);
            return running;
        }
    }
    return AppendAnimation(animation);
}

UIWindowBase::animation_info* UIWindowBase::AddAnimationIfEmpty(animation_step step,
                                                                unsigned long long duration,
                                                                void* data, animation_info** first)
{
    AutoLock guard(&fAnimationLock);
    if (guard.IsLocked() && fAnimations.CountItems() == 0)
        return AddAnimation(step, AnimationNow(), duration, data);
    if (guard.IsLocked() && first != nullptr)
        *first = fAnimations.FirstItem();
    return RefuseAnimation(step, data);
}

void UIWindowBase::MergeAnimations(animation_info* running, animation_info* added)
{
    layer_animation_info* into = running != nullptr ? LayerData(running) : nullptr;
    const layer_animation_info* from = added != nullptr ? LayerData(added) : nullptr;
    if (into == nullptr || from == nullptr || into->layer == nullptr)
        return;
    layer_info* layer = into->layer;
    if (from->fade) {
        // From where the running fade has got to, not from where the new
        // one would start.
        into->opacityFrom = into->fade ? layer->opacity : from->opacityFrom;
        into->opacityTo = from->opacityTo;
        into->fade = true;
    }
    if (from->move) {
        if (into->move && layer->root != nullptr) {
            into->frameFrom = layer->root->Frame();
            into->relayout = into->relayout || from->relayout;
        } else {
            into->frameFrom = from->frameFrom;
            into->relayout = from->relayout;
        }
        into->frameTo = from->frameTo;
        into->move = true;
    }
    running->start = added->start;
    running->end = added->end;
    into->duration = from->duration;
    if (from->fade) {
        // A new fade decides how the layer ends: a fade-in that takes over a
        // closing fade-out must not remove the layer it brought back.
        into->removeAtEnd = from->removeAtEnd;
        into->deleteAtEnd = from->deleteAtEnd;
    } else {
        into->removeAtEnd = into->removeAtEnd || from->removeAtEnd;
        into->deleteAtEnd = into->deleteAtEnd || from->deleteAtEnd;
    }
}

// --- queries and removal ----------------------------------------------------------

UIWindowBase::animation_info* UIWindowBase::GetActiveAnimation()
{
    AutoLock guard(&fAnimationLock);
    return guard.IsLocked() ? fAnimations.FirstItem() : nullptr;
}

void UIWindowBase::RemoveAnimation(void* animation)
{
    AutoLock guard(&fAnimationLock);
    if (!guard.IsLocked() || animation == nullptr)
        return;
    const int index = fAnimations.IndexOf(static_cast<animation_info*>(animation));
    if (index >= 0)
        DropAnimation(index);
}

bool UIWindowBase::IsValidAnimation(void* animation)
{
    // A search without the lock would race the thread's removals; a caller
    // that may not lock gets no answer instead.
    AutoLock guard(&fAnimationLock);
    return guard.IsLocked() && animation != nullptr &&
           fAnimations.HasItem(static_cast<animation_info*>(animation));
}

void UIWindowBase::RemoveAnimationForLayer(void* layer)
{
    AutoLock guard(&fAnimationLock);
    if (!guard.IsLocked() || layer == nullptr)
        return;
    for (int i = 0; i < fAnimations.CountItems();) {
        const layer_animation_info* data = LayerData(fAnimations.ItemAt(i));
        if (data != nullptr && data->layer == layer)
            DropAnimation(i);
        else
            i++;
    }
}

// --- stepping ---------------------------------------------------------------------

void UIWindowBase::RenderAllAnimations()
{
    // The view lock first, as everywhere: a step may take it (layer
    // animations do), and taking it under the animation lock would invert
    // the order that RemoveLayer keeps.
    if (!LockViewHierarchy())
        return;
    if (!fAnimationLock.MayLock()) {
        UnlockViewHierarchy();
        return;
    }
    fAnimationLock.lock();
    const unsigned long long now = AnimationNow();
    const std::uint64_t cycle = ++fAnimationCycle;
    // Steps may add and remove animations, their own included, so every
    // record is marked when visited and the walk starts over after a step.
    for (int i = 0; i < fAnimations.CountItems();) {
        animation_info* animation = fAnimations.ItemAt(i);
        if (animation == nullptr)
            break;
        if (animation->cycle == cycle || animation->stepping || now < animation->start) {
            animation->cycle = cycle;
            i++;
            continue;
        }
        animation->cycle = cycle;
        // The last step gets exactly the duration, however late the thread.
        const bool last = animation->end != 0 && now >= animation->end;
        const unsigned long long elapsed =
            last ? animation->end - animation->start : now - animation->start;
        animation->stepping = true;
        bool goOn = false;
        if (animation->stepFunction)
            goOn = animation->stepFunction(elapsed);
        else if (animation->stepCallback != nullptr)
            goOn = animation->stepCallback(animation->data, elapsed);
        animation->stepping = false;
        if (animation->removed)
            FreeAnimation(animation);
        else if (last || !goOn)
            DropAnimation(fAnimations.IndexOf(animation));
        i = 0;
    }
    fAnimationLock.unlock();
    UnlockViewHierarchy();
}

// --- the thread -------------------------------------------------------------------

void UIWindowBase::StartAnimationThreadIfNeeded()
{
    // Once made, the thread is not made again, even after it ended; a closed
    // window gets none.
    if (fAnimationThread == nullptr && IsOpen())
        SetupAnimationThread();
}

void UIWindowBase::SetupAnimationThread()
{
    AutoLock guard(&fAnimationLock);
    // A second thread would step the same list, and the first one could no
    // longer be waited for.
    if (!guard.IsLocked() || fAnimationThread != nullptr)
        return;
    fAnimationStop.store(false, std::memory_order_release);
    fAnimationThreadRunning.store(true, std::memory_order_release);
    auto thread =
        std::make_unique<PThread>("anim", &animation_thread_func, kDefaultThreadPriority, this);
    if (thread->Resume() != 0) {
        // The next animation tries again.
        fAnimationThreadRunning.store(false, std::memory_order_release);
        return;
    }
    fAnimationThread = std::move(thread);
}

void UIWindowBase::CleanupAnimationThread()
{
    if (fAnimationStop.exchange(true, std::memory_order_acq_rel))
        return;
    WakeAnimationThread();
}

bool UIWindowBase::IsAnimationThreadRunning() const
{
    return fAnimationThreadRunning.load(std::memory_order_acquire);
}

void UIWindowBase::JoinAnimationThread()
{
    CleanupAnimationThread();
    // A step that closes its window cannot wait for its own thread.
    if (PThread::FindCurrent() == fAnimationThreadID.load(std::memory_order_acquire))
        return;
    PThread* thread = nullptr;
    {
        AutoLock guard(&fAnimationLock);
        thread = fAnimationThread.get();
    }
    if (thread != nullptr)
        (void)thread->WaitFor();
}

void UIWindowBase::WakeAnimationThread()
{
    std::lock_guard<std::mutex> guard(fWakeMutex);
    fWakeCount++;
    fWakeArmed = true;
    fWakeCondition.notify_one();
}

void UIWindowBase::WaitForAnimationWake()
{
    std::unique_lock<std::mutex> guard(fWakeMutex);
    fWakeCondition.wait(guard, [this] { return fWakeCount > 0 && fWakeArmed; });
    fWakeCount--;
}

int UIWindowBase::animation_thread_func(void* window)
{
    static_cast<UIWindowBase*>(window)->AnimationThreadBody();
    return 0;
}

void UIWindowBase::AnimationThreadBody()
{
    PThread::SetCurrentName("anim");
    fAnimationThreadID.store(PThread::FindCurrent(), std::memory_order_release);
    AnimationClock clock;
    {
        AutoLock guard(&fAnimationLock);
        clock = fAnimationClock;
    }
    auto now = [&clock] { return clock.now ? clock.now() : SystemNow(); };

    bool scheduled = false;
    unsigned long long next = 0;
    while (!fAnimationStop.load(std::memory_order_acquire)) {
        if (fAnimationLock.MayLock()) {
            fAnimationLock.lock();
            const bool empty = fAnimations.CountItems() == 0;
            if (!empty) {
                // Wakes for animations that this cycle steps anyway: kept,
                // they would end the next idle wait at once. The list lock
                // orders them against every add.
                {
                    std::lock_guard<std::mutex> guard(fWakeMutex);
                    fWakeCount = 0;
                }
                fAnimationLock.unlock();
                if (!scheduled)
                    next = now();
            } else {
                fAnimationLock.unlock();
                // No polling while idle: the next animation (or the stop)
                // wakes the thread.
                if (clock.willWait)
                    clock.willWait();
                WaitForAnimationWake();
                next = now();
            }
            scheduled = true;
        }
        if (fAnimationStop.load(std::memory_order_acquire))
            break;
        if (!LockViewHierarchy())
            break; // closed, or reserved for the quitting thread
        RenderAllAnimations();
        UnlockViewHierarchy();

        next += kAnimationPeriod;
        const unsigned long long current = now();
        if (next <= current)
            next = current + kLateCycleDelay;
        if (clock.sleepUntil)
            clock.sleepUntil(next);
        else
            (void)p_snooze_until(static_cast<std::int64_t>(next));
    }
    fAnimationThreadRunning.store(false, std::memory_order_release);
}

// --- layer animations ---------------------------------------------------------------

void UIWindowBase::AnimateLayer(layer_id id, unsigned long long duration, bool fade,
                                float opacityFrom, float opacityTo, bool move, bool relayout,
                                PRect frameFrom, PRect frameTo, bool removeAtEnd, bool deleteAtEnd,
                                bool easeOut)
{
    unsigned long long start = 0;
    {
        AutoLock guard(&fAnimationLock);
        if (!guard.IsLocked())
            return;
        start = AnimationNow();
    }
    AnimateLayer(id, start, duration, fade, opacityFrom, opacityTo, move, relayout, frameFrom,
                 frameTo, removeAtEnd, deleteAtEnd, easeOut);
}

void UIWindowBase::AnimateLayer(layer_id id, unsigned long long start, unsigned long long duration,
                                bool fade, float opacityFrom, float opacityTo, bool move,
                                bool relayout, PRect frameFrom, PRect frameTo, bool removeAtEnd,
                                bool deleteAtEnd, bool easeOut)
{
    // The layer list belongs to the view lock; the animation lock comes
    // second.
    if (!LockViewHierarchy())
        return;
    layer_info* layer = LayerByID(id);
    if (layer == nullptr) {
        UnlockViewHierarchy();
        return;
    }
    // A frame that is not finite would leave the tree at NaN coordinates.
    const bool finite = IsFinite(frameFrom) && IsFinite(frameTo);
    auto* data = new layer_animation_info{.layer = layer,
                                          .window = this,
                                          .duration = duration,
                                          .fade = fade,
                                          .opacityFrom = ValidOpacity(opacityFrom),
                                          .opacityTo = ValidOpacity(opacityTo),
                                          .move = move && finite,
                                          .relayout = relayout,
                                          .frameFrom = frameFrom,
                                          .frameTo = frameTo,
                                          .removeAtEnd = removeAtEnd,
                                          .deleteAtEnd = deleteAtEnd,
                                          .easeOut = easeOut};
    layer->animating = true;
    (void)AddAnimation(&layer_animator, start, duration, data);
    UnlockViewHierarchy();
}

bool UIWindowBase::layer_animator(void* argument, unsigned long long elapsed)
{
    auto* data = static_cast<layer_animation_info*>(argument);
    if (data == nullptr || data->layer == nullptr || data->window == nullptr)
        return false;
    UIWindowBase* window = data->window;
    layer_info* layer = data->layer;
    // Removal drops a layer's animations, so a record that is gone from the
    // list is seen only by a step called from outside the cycle.
    if (!window->fLayers.HasItem(layer))
        return true;
    PRect area;
    if (layer->root != nullptr)
        area = layer->root->Frame();
    else if ((layer->flags & LAYER_DIM_VEIL) != 0)
        area = window->Bounds();
    else
        return false;

    // Duration 0 has only the end state.
    const bool last = elapsed >= data->duration;
    const double t = last ? 1.0 : double(elapsed) / double(data->duration);
    bool changed = false;
    if (data->fade) {
        const float opacity =
            float(double(data->opacityFrom) + (double(data->opacityTo) - data->opacityFrom) * t);
        layer->opacityChange = data->opacityTo - data->opacityFrom;
        changed = opacity != layer->opacity;
        layer->opacity = opacity;
    }
    if (data->move && layer->root != nullptr) {
        const double moved = data->easeOut ? 1.0 - (1.0 - t) * (1.0 - t) : t;
        const PRect& from = data->frameFrom;
        const PRect& to = data->frameTo;
        const PRect frame(Between(from.left, to.left, moved), Between(from.top, to.top, moved),
                          Between(from.right, to.right, moved),
                          Between(from.bottom, to.bottom, moved));
        UIElement* root = layer->root;
        const PRect current = root->Frame();
        area = frame | current;
        changed = changed || frame != current;
        UIWindowBase* rootWindow = root->Window();
        if (rootWindow != nullptr && rootWindow->LockViewHierarchy()) {
            root->MoveTo(frame.LeftTop(), false);
            if (data->relayout) {
                const PRect before = root->Frame();
                root->CalculateLayout(frame.Width(), frame.Height());
                ResizedLayer(layer, before);
            } else {
                root->ResizeTo(frame.Width(), frame.Height(), false);
            }
            rootWindow->UnlockViewHierarchy();
        }
    }
    if (last) {
        if (data->removeAtEnd) {
            if (!window->LockViewHierarchy())
                return false;
            if ((layer->flags & LAYER_MODAL) != 0)
                area = window->Bounds();
            // Also drops this animation, which the cycle frees once this
            // step returns: `data` stays valid until then.
            window->RemoveLayerInternal(layer, data->deleteAtEnd);
            window->Invalidate(area, 0, nullptr);
            window->UnlockViewHierarchy();
            return false;
        }
        layer->animating = false;
        changed = true;
    }
    if (changed)
        window->Invalidate(area, 0, nullptr);
    // An animation of duration 0 has no end time: its last step ends it.
    return !last;
}

// --- helpers for stepped animations ---------------------------------------------------

void UIWindowBase::AnimationApproximateTarget(float& value, float target)
{
    value += (target - value) * 0.2f;
}

bool UIWindowBase::AnimationStopCondition(float value, float target)
{
    const bool fromBelow = target > value;
    if (target == 0.0f)
        return fromBelow ? value > -0.0002f : value < 0.0002f;
    if (target > 0.0f)
        return fromBelow ? value > target * 0.9998f : value < target * 1.0002f;
    return fromBelow ? value > target * 1.0002f : value < target * 0.9998f;
}
