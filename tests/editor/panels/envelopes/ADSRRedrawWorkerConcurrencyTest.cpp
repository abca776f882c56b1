// The ADSR panel's redraw worker: the state it shares with the panel
// survives either side finishing first, requests made while a redraw runs
// are served by at most two more, and a window that goes while the worker
// is about to invalidate the editor is never touched. Run under
// ThreadSanitizer and AddressSanitizer.

#include "editor/panels/envelopes/ADSRRedrawWorker.h"
#include "editor/panels/envelopes/UIADSREnvelopeEditor.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "framework/KernelKit/PThread.h"
#include "tests/support/ui/TestWindow.h"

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

// The editor taken out of its window, and the window closed and freed,
// just as the worker has found the editor in that window and is about to
// try its view lock: the worker finds the editor in no window and leaves
// the freed window alone.
TEST(ADSRRedrawWorkerConcurrency, WindowGoneBeforeTheWorkerTriesItsLock)
{
    ADSREnvelopeProcessor module;
    auto editor = std::make_unique<UIADSREnvelopeEditor>(&module);
    auto* window = new test_support::TestWindow(300, 100);
    UIElement* root = test_support::PlainElement(PRect(0, 0, 300, 100), "root");
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();
    ASSERT_TRUE(window->LockViewHierarchy());
    root->AddElement(editor.get());
    window->UnlockViewHierarchy();

    ADSRRedrawRequests* state = ADSRRedrawWorker::CreateRequests(editor.get());
    std::mutex gate;
    std::condition_variable changed;
    bool reached = false;
    bool gone = false;
    state->before_view_lock = [&] {
        std::unique_lock<std::mutex> lock(gate);
        reached = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return gone; });
    };
    PThread thread("adsr redraw test", &ADSRRedrawWorker::Run, kDefaultThreadPriority, state);
    ASSERT_EQ(thread.Resume(), 0);
    ADSRRedrawWorker::PostRequest(state);
    {
        std::unique_lock<std::mutex> lock(gate);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return reached; }));
    }
    ASSERT_TRUE(window->LockViewHierarchy());
    ASSERT_EQ(root->RemoveElementButDontDelete(editor.get(), false), 0);
    window->UnlockViewHierarchy();
    window->Quit();
    {
        std::lock_guard<std::mutex> lock(gate);
        gone = true;
    }
    changed.notify_all();
    ASSERT_TRUE(WaitUntil([&] { return WorkerIdle(state) && state->redraws.load() >= 1; }));

    DetachAndStop(state);
    ADSRRedrawWorker::Release(state);
    ASSERT_EQ(thread.WaitFor(), 0);
}

} // namespace adsr_redraw_worker_test
