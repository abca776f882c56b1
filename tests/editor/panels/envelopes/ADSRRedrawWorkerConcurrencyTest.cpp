// The ADSR panel's redraw worker: the state it shares with the panel
// survives either side finishing first, and requests made while a redraw
// runs are served by at most two more. Run under ThreadSanitizer and
// AddressSanitizer.

#include "editor/panels/envelopes/ADSRRedrawWorker.h"
#include "editor/panels/envelopes/UIADSREnvelopeEditor.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "framework/KernelKit/PThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace adsr_redraw_worker_test
{

// The panel's side of the teardown, in the order the panel runs it.
void DetachAndStop(ADSRRedrawRequests* state)
{
    {
        std::lock_guard<std::mutex> guard(state->mutex);
        state->editor = nullptr;
    }
    state->stop.store(true);
    ADSRRedrawWorker::Wake(state);
    ADSRRedrawWorker::Wake(state);
}

// True once the worker waits for a wake-up with nothing left to serve.
bool WorkerIdle(ADSRRedrawRequests* state)
{
    std::lock_guard<std::mutex> guard(state->mutex);
    return state->waiting && state->wakeups == 0;
}

bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A thousand panels and workers, torn down in either order: the panel's
// reference dropped before the worker ran (or while it runs), or the
// worker joined and gone before the panel lets go. The state starts with
// both references, so neither side touches freed memory.
TEST(ADSRRedrawWorkerConcurrency, SharedStateSurvivesEitherSideFinishingFirst)
{
    ADSREnvelopeProcessor module;
    UIADSREnvelopeEditor editor(&module);
    for (int i = 0; i < 1000; i++) {
        ADSRRedrawRequests* state = ADSRRedrawWorker::CreateRequests(&editor);
        PThread thread("adsr redraw test", &ADSRRedrawWorker::Run, kDefaultThreadPriority, state);
        ASSERT_EQ(thread.Resume(), 0);
        for (int k = 0; k < i % 4; k++)
            ADSRRedrawWorker::PostRequest(state);
        DetachAndStop(state);
        if (i % 2 == 0) {
            // The panel goes first (the worker may not have started yet).
            ADSRRedrawWorker::Release(state);
            ASSERT_EQ(thread.WaitFor(), 0);
        } else {
            // The worker goes first.
            ASSERT_EQ(thread.WaitFor(), 0);
            ADSRRedrawWorker::Release(state);
        }
    }
}

// The same through the worker object the panel owns, destroyed at once or
// after redraws were asked for (fewer rounds: the order is the panel's).
TEST(ADSRRedrawWorkerConcurrency, WorkerObjectDestroyedAtAnyMoment)
{
    ADSREnvelopeProcessor module;
    UIADSREnvelopeEditor editor(&module);
    for (int i = 0; i < 100; i++) {
        auto worker = std::make_unique<ADSRRedrawWorker>(&editor);
        ASSERT_TRUE(worker->IsRunning());
        for (int k = 0; k < i % 3; k++)
            worker->Post();
        worker.reset();
    }
}

TEST(ADSRRedrawWorkerConcurrency, RequestsDuringARedrawLeadToAtMostTwoMore)
{
    ADSREnvelopeProcessor module;
    UIADSREnvelopeEditor editor(&module);
    ADSRRedrawRequests* state = ADSRRedrawWorker::CreateRequests(&editor);
    std::mutex gate;
    std::condition_variable changed;
    bool drawing = false;
    bool release = false;
    state->before_redraw = [&] {
        std::unique_lock<std::mutex> lock(gate);
        if (release)
            return;
        drawing = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    PThread thread("adsr redraw test", &ADSRRedrawWorker::Run, kDefaultThreadPriority, state);
    ASSERT_EQ(thread.Resume(), 0);

    ADSRRedrawWorker::PostRequest(state);
    {
        std::unique_lock<std::mutex> lock(gate);
        changed.wait(lock, [&] { return drawing; });
    }
    for (int k = 0; k < 10; k++)
        ADSRRedrawWorker::PostRequest(state);
    {
        std::lock_guard<std::mutex> lock(gate);
        release = true;
    }
    changed.notify_all();
    ASSERT_TRUE(WaitUntil([&] { return WorkerIdle(state) && state->redraws.load() >= 2; }));
    const int further = state->redraws.load() - 1;
    EXPECT_GE(further, 1);
    EXPECT_LE(further, 2);

    // Posting to an idle worker wakes it for exactly one redraw.
    const int before = state->redraws.load();
    ADSRRedrawWorker::PostRequest(state);
    ASSERT_TRUE(WaitUntil([&] { return WorkerIdle(state) && state->redraws.load() > before; }));
    EXPECT_EQ(state->redraws.load(), before + 1);

    DetachAndStop(state);
    ADSRRedrawWorker::Release(state);
    ASSERT_EQ(thread.WaitFor(), 0);
}

} // namespace adsr_redraw_worker_test
