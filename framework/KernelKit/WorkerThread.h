#pragma once

#include "framework/KernelKit/PLock.h"
#include "framework/UtilityKit/PString.h"

#include <functional>

// Runs a function again and again on a thread of its own until the function
// returns false or the owner stops the worker (the level meter's repaint
// loop, for one).
//
// The owner (one thread) constructs, stops and destroys the worker. The
// function runs on the worker's thread; whatever it shares with other
// threads it locks itself. The worker and its thread share a reference
// counted state (the token handed to the function), which the last of the
// two to let go frees, so the thread may outlive the worker object: it is
// never joined and ends by itself after the current call.
class WorkerThread
{
public:
    // Handed to the function on every call. Valid during the call.
    class WorkerThreadToken
    {
    public:
        // True once the owner asked the worker to stop: a long call may end
        // early. The thread leaves its loop after the call either way.
        bool StopRequested() const;

    protected:
        WorkerThreadToken() = default;
        ~WorkerThreadToken() = default;
        WorkerThreadToken(const WorkerThreadToken&) = delete;
        WorkerThreadToken& operator=(const WorkerThreadToken&) = delete;
    };

    using Function = std::function<bool(WorkerThreadToken* token)>;

    // Starts the thread at once, named after the worker ("worker_thread" for
    // an empty name), at priority 7 when lowPriority is set and 10 otherwise.
    // When the system refuses the thread the function never runs.
    WorkerThread(Function function, const PString& name, bool lowPriority);
    // Stops the worker as Stop does; does not wait for the thread.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Asks the thread to end after its current call and lets go of it.
    // Returns at once. Only the first Stop (or StopAndWaitForTermination)
    // does anything.
    void Stop();
    // As Stop, then waits until the thread has ended: the function is not
    // running and will not run again. Returns at once when the thread has
    // already ended (its function returned false, or it never started), and
    // does not wait when called by the function itself.
    void StopAndWaitForTermination();

    // False once the thread has ended by itself, could not start, or has
    // been let go by Stop. A snapshot: true may turn false at any time.
    bool IsRunning() const;

    // A lock the worker carries for its owner; the worker never takes it.
    PLocker& Locker() { return fLocker; }
    const PString& Name() const { return fName; }

private:
    struct SharedState;

    static int worker_thread(void* argument);

    SharedState* fShared = nullptr; // one reference; null once stopped
    PLocker fLocker;
    PString fName;
};
