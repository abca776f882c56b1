#pragma once

// A test window that counts the elements a thread invalidates without
// holding the view lock. An element invalidates itself after it changed
// what it draws; a change made off the main thread without the lock races
// with the drawing (which holds it), and shows here every time, whatever
// the two threads' timing.

#include "framework/KernelKit/PThread.h"
#include "tests/support/ui/TestWindow.h"

#include <atomic>

namespace test_support
{

// Threads: any thread may invalidate; the watched thread is set before it
// runs what is checked. The count and the watched thread are atomics.
class LockCheckingWindow : public TestWindow
{
public:
    using TestWindow::TestWindow;
    using UIWindowBase::Invalidate;

    // Counts from now on the calling thread's invalidations made without
    // the view lock.
    void WatchCallingThread() { Watch(PThread::FindCurrent(), false); }
    // Counts from now on those of every thread but the calling one (the
    // window's input thread, its looper).
    void WatchOtherThreads() { Watch(PThread::FindCurrent(), true); }
    int UnlockedInvalidations() const { return fUnlocked.load(); }

    void Invalidate(PRect area, int mode, UIElement* element) override
    {
        const bool watched = (PThread::FindCurrent() == fThread.load()) != fOthers.load();
        if (fWatching.load() && watched && !ViewHierarchyLocker()->IsLockedByCurrentThread())
            fUnlocked.fetch_add(1);
        TestWindow::Invalidate(area, mode, element);
    }

private:
    void Watch(thread_id thread, bool others)
    {
        fUnlocked.store(0);
        fThread.store(thread);
        fOthers.store(others);
        fWatching.store(true);
    }

    std::atomic<bool> fWatching{false};
    std::atomic<thread_id> fThread{0};
    std::atomic<bool> fOthers{false}; // every thread but fThread
    std::atomic<int> fUnlocked{0};
};

} // namespace test_support
