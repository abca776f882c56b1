#pragma once

#include <condition_variable>
#include <mutex>

class UIWindowBase;

// UIAnswerWait: a thread's wait for an answer that the main thread gives
// through an input grab (a menu picked or dismissed, a question answered).
// The shape of such a wait:
//   1. on the waiting thread (never the main thread, which is the host's
//      and must not block): show the thing and push its grab;
//   2. let go of the view lock (UIWindowBase::ReleaseViewLockForWait): the
//      main thread's tick takes it before it delivers any input;
//   3. Wait; the grab calls Finish on the main thread;
//   4. remove the grab and what was shown, RetakeViewLock.
// The wait also ends when the window quits or closes: Quit waits for the
// input thread, which may be the waiting one, so it must not stay blocked.
// The answer itself lives with the user; Finish happens-before the end of
// Wait, so what the main thread wrote before Finish is seen after it.
//
// Threads: Finish from any thread, Wait from one; fMutex guards fFinished.
class UIAnswerWait
{
public:
    // Ends the wait; later calls do nothing. True for the call that ended it.
    bool Finish();
    bool IsFinished();
    // True when finished, false when the window quit or closed first. A
    // null window waits for Finish alone.
    bool Wait(UIWindowBase* window);

private:
    std::mutex fMutex;
    std::condition_variable fCondition;
    bool fFinished = false;
};
