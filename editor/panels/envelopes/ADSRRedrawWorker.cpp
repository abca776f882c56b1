#include "editor/panels/envelopes/ADSRRedrawWorker.h"

#include "editor/panels/envelopes/UIADSREnvelopeEditor.h"
#include "editor/parameters/ParameterElementLink.h"
#include "framework/KernelKit/PThread.h"

#include <chrono>

namespace adsr_redraw_worker
{

// How long the worker waits before it tries a busy view lock again; a stop
// ends the wait at once.
constexpr std::chrono::milliseconds kRetryInterval{1};

// Invalidates the editor unless the worker is told to stop: tries the view
// lock, and while it is busy waits a little and tries again. An editor in
// no window (or one whose window is going) has nothing to invalidate.
void InvalidateEditor(ADSRRedrawRequests& state)
{
    for (;;) {
        std::shared_ptr<ParameterElementLink> link;
        {
            std::lock_guard<std::mutex> guard(state.mutex);
            if (state.editor == nullptr || state.stop.load(std::memory_order_acquire))
                return;
            link = state.editor->Link();
        }
        // Asked through the link, under its mutex: the window, and its
        // lock with it, may go as soon as that mutex is let go, so nothing
        // of the window is kept past the question.
        if (!link->MayLockView())
            return;
        if (state.before_view_lock)
            state.before_view_lock();
        if (link->RunLocked([](UIElement* element, UIWindowBase*) { element->Invalidate(); },
                            std::chrono::milliseconds(0)))
            return;
        std::unique_lock<std::mutex> lock(state.mutex);
        state.wake.wait_for(lock, kRetryInterval,
                            [&] { return state.stop.load(std::memory_order_acquire); });
    }
}

} // namespace adsr_redraw_worker

ADSRRedrawRequests* ADSRRedrawWorker::CreateRequests(UIADSREnvelopeEditor* editor)
{
    auto* state = new ADSRRedrawRequests;
    state->editor = editor;
    return state;
}

void ADSRRedrawWorker::Wake(ADSRRedrawRequests* state)
{
    {
        std::lock_guard<std::mutex> guard(state->mutex);
        state->wakeups++;
        state->signalled = true;
    }
    state->wake.notify_one();
}

void ADSRRedrawWorker::PostRequest(ADSRRedrawRequests* state)
{
    if (state->pending.fetch_add(1, std::memory_order_acq_rel) <= 0)
        Wake(state);
}

void ADSRRedrawWorker::Release(ADSRRedrawRequests* state)
{
    if (state->references.fetch_sub(1, std::memory_order_acq_rel) <= 1)
        delete state;
}

int ADSRRedrawWorker::Run(void* argument)
{
    auto* state = static_cast<ADSRRedrawRequests*>(argument);
    while (!state->stop.load(std::memory_order_acquire)) {
        if (state->pending.fetch_sub(1, std::memory_order_acq_rel) <= 0) {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->waiting = true;
            state->wake.wait(lock, [state] { return state->wakeups > 0 && state->signalled; });
            state->waiting = false;
            if (--state->wakeups == 0)
                state->signalled = false;
            if (state->stop.load(std::memory_order_acquire))
                break;
        }
        // Every request posted so far is served by this one redraw, and so
        // are the wake-ups they left: a request served without a wait (the
        // worker was busy when it came) must not cost a second redraw.
        {
            std::lock_guard<std::mutex> guard(state->mutex);
            state->wakeups = 0;
            state->signalled = false;
        }
        state->pending.exchange(0, std::memory_order_acq_rel);
        if (state->before_redraw)
            state->before_redraw();
        {
            std::lock_guard<std::mutex> guard(state->mutex);
            if (state->editor != nullptr)
                state->editor->RequestRegeneration();
        }
        adsr_redraw_worker::InvalidateEditor(*state);
        state->redraws.fetch_add(1, std::memory_order_acq_rel);
    }
    Release(state);
    return 0;
}

ADSRRedrawWorker::ADSRRedrawWorker(UIADSREnvelopeEditor* editor, std::function<void()> beforeRedraw)
    : fState(CreateRequests(editor))
{
    fState->before_redraw = std::move(beforeRedraw);
    fThread = std::make_unique<PThread>("adsr redraw", &ADSRRedrawWorker::Run,
                                        kDefaultThreadPriority, fState);
    if (fThread->Resume() != 0) {
        // No worker: its reference is dropped here, and redraws come only
        // from the editor's own invalidations.
        fThread.reset();
        Release(fState);
    }
}

ADSRRedrawWorker::~ADSRRedrawWorker()
{
    {
        std::lock_guard<std::mutex> guard(fState->mutex);
        fState->editor = nullptr;
    }
    fState->stop.store(true, std::memory_order_release);
    // Twice: one wake may be taken by a wait that was about to serve a
    // request; the second reaches the wait that then sees the stop.
    Wake(fState);
    Wake(fState);
    ADSRRedrawRequests* state = fState;
    fState = nullptr;
    std::unique_ptr<PThread> thread = std::move(fThread);
    Release(state);
    if (thread != nullptr)
        (void)thread->WaitFor();
}

void ADSRRedrawWorker::Post()
{
    if (fState != nullptr)
        PostRequest(fState);
}

int ADSRRedrawWorker::Redraws() const
{
    return fState != nullptr ? fState->redraws.load(std::memory_order_acquire) : 0;
}
