#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class PThread;
class UIADSREnvelopeEditor;

// What the ADSR panel and its redraw worker share: one heap record with
// two references, one the panel's and one handed to the worker before it
// starts, so that whichever side finishes last frees it (a panel destroyed
// before its worker ran must not leave the worker a freed record).
//
// `pending` and `references` change only by atomic read-modify-write;
// `wakeups`, `signalled`, `waiting` and `editor` only under `mutex`.
struct ADSRRedrawRequests {
    std::atomic<int> pending{0};
    std::mutex mutex;
    std::condition_variable wake;
    int wakeups = 0;
    bool signalled = false;
    bool waiting = false; // the worker waits for a wake-up (tests read it)
    std::atomic<bool> stop{false};
    UIADSREnvelopeEditor* editor = nullptr; // not owned; null once the panel goes
    std::atomic<int> references{2};
    // Redraws served, and a test aid run before each (on the worker).
    std::atomic<int> redraws{0};
    std::function<void()> before_redraw;
    // A test aid run on the worker once it has found the editor in a
    // window, before it tries that window's view lock.
    std::function<void()> before_view_lock;
};

// ADSRRedrawWorker: the thread that redraws the ADSR panel's envelope
// editor when asked. Requests are counted, never queued: whatever arrives
// while a redraw runs is served by at most two more. Posting never waits
// for the worker.
//
// The worker touches the editor only by raising its regeneration flag
// (atomic) and invalidating it through the editor's link, which only tries
// the view lock: the destructor, which may run under that lock, therefore
// never waits on a worker that waits on it. Everything the worker learns of
// the editor's window it asks the link under the link's mutex, and it keeps
// no pointer into the window once that mutex is let go: the editor may
// leave the window, and the window close and be freed, at any moment.
//
// Threads: constructed, posted to and destroyed on the window's threads;
// the worker runs on its own PThread.
class ADSRRedrawWorker
{
public:
    // `beforeRedraw` (may be empty) runs on the worker before each redraw.
    explicit ADSRRedrawWorker(UIADSREnvelopeEditor* editor,
                              std::function<void()> beforeRedraw = nullptr);
    // Detaches the editor, stops and joins the worker, drops the panel's
    // reference.
    ~ADSRRedrawWorker();
    ADSRRedrawWorker(const ADSRRedrawWorker&) = delete;
    ADSRRedrawWorker& operator=(const ADSRRedrawWorker&) = delete;

    void Post();
    int Redraws() const;
    bool IsRunning() const { return fThread != nullptr; }

    // The state's parts for free use by tests.
    static ADSRRedrawRequests* CreateRequests(UIADSREnvelopeEditor* editor);
    static void PostRequest(ADSRRedrawRequests* state);
    // Wakes the worker once (count and flag under the mutex, one waiter).
    static void Wake(ADSRRedrawRequests* state);
    // Drops one reference; the last one frees the state.
    static void Release(ADSRRedrawRequests* state);
    // The worker's body; takes over the reference handed to it.
    static int Run(void* state);

private:
    ADSRRedrawRequests* fState;
    std::unique_ptr<PThread> fThread;
};
