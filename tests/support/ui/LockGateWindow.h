#pragma once

// A test window that can hold a thread at the moment it asks for the view
// lock. While it is held, the test changes the tree (removes and deletes an
// element, say) as another thread could have done while the held one waited
// for the lock, and then lets it go. So work that checks something before it
// takes the lock, and relies on it after, fails every time rather than once
// in a while.

#include "framework/KernelKit/PThread.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/TestWindow.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace test_support
{

// Only outer requests count: those of a thread that holds none of this
// window's view lock yet (a nested request never waits).
//
// Threads: any thread may ask for the lock; the test's thread arms, waits
// and opens. fGateMutex guards the gate's state; it is never held while the
// base's lock is taken or while anything is called out.
class LockGateWindow : public TestWindow
{
public:
    using TestWindow::TestWindow;
    ~LockGateWindow() override { Open(); }

    // Holds the `nth` outer request (counted from 1) made from now on by
    // `thread`, or by any thread but the calling one when `thread` is 0.
    void Arm(int nth, thread_id thread = 0)
    {
        std::lock_guard<std::mutex> guard(fGateMutex);
        fArmer = PThread::FindCurrent();
        fThread = thread;
        fNth = nth;
        fSeen = 0;
        fHeld = false;
        fOpen = false;
    }

    // True once a thread is held (it stays held until Open).
    bool IsHolding()
    {
        std::lock_guard<std::mutex> guard(fGateMutex);
        return fHeld;
    }

    // Waits (bounded) until a thread is held; false when none came.
    bool WaitUntilHolding()
    {
        return WaitUntil([this] { return IsHolding(); });
    }

    // Lets the held thread go on to wait for the lock, and disarms.
    void Open()
    {
        {
            std::lock_guard<std::mutex> guard(fGateMutex);
            fOpen = true;
            fNth = 0;
        }
        fOpened.notify_all();
    }

    bool LockViewHierarchy() override
    {
        if (!ViewHierarchyLocker()->IsLockedByCurrentThread())
            HoldIfArmed();
        return TestWindow::LockViewHierarchy();
    }

private:
    void HoldIfArmed()
    {
        std::unique_lock<std::mutex> lock(fGateMutex);
        const thread_id current = PThread::FindCurrent();
        if (fNth <= 0 || (fThread != 0 ? current != fThread : current == fArmer))
            return;
        if (++fSeen != fNth)
            return;
        fHeld = true;
        // Bounded: a test that fails before it opens the gate must not hang
        // the suite.
        (void)fOpened.wait_for(lock, std::chrono::microseconds(kWaitLimit),
                               [this] { return fOpen; });
    }

    std::mutex fGateMutex;
    std::condition_variable fOpened;
    thread_id fArmer = 0;
    thread_id fThread = 0;
    int fNth = 0;
    int fSeen = 0;
    bool fHeld = false;
    bool fOpen = false;
};

} // namespace test_support
