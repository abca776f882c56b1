#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class PThread;

// Runs periodic and delayed tasks on one thread of its own ("timerthread").
//
// Any thread may add, restart, halt, retime or cancel tasks. Every request is
// queued as a transaction and applied by the timer's thread at its next pass,
// so callers never wait for the thread and never touch the task list; the
// one exception is cancelling, which waits while the task it removes is
// running (see CancelTask).
//
// The timer owns its tasks. Callers name a task by the TaskID that Execute
// returns; ids are never reused within a timer, so an id whose task has
// ended, was cancelled or was refused as a duplicate simply names nothing and
// requests with it do nothing.
//
// Tasks run on the timer's thread one after the other, without any of the
// timer's locks held: they may queue any request to their own timer, cancel
// themselves included. Between passes the thread sleeps until the earliest
// due task, at most for the resolution, which adapts downwards (never
// upwards) to the shortest time its tasks need; adding or retiming a task
// wakes it, so the new times count from the request, not from the end of a
// coarse sleep.
//
// Owned by one thread, which constructs and destroys it; destruction stops
// and joins the timer's thread. Not copyable.
class TimerThread
{
public:
    // Strongly typed so that the task and group overloads never mix.
    enum class TaskID : std::uint64_t { kNone = 0 };

    // A task's answer: true to keep going (within its repeat time and run
    // limit), false to end. The argument is the number of earlier runs.
    using TaskFunction = std::function<bool(int runCount)>;
    using TaskCallback = bool (*)(void* cookie, int runCount);
    // Called on the timer's thread after a pass that leaves no task listed.
    // Answering true ends the timer and deletes it: the timer then belongs to
    // itself, and nobody else may destroy it afterwards.
    using EmptyFunction = std::function<bool(TimerThread* timer)>;

    // Groups every task for CancelTasks.
    static constexpr std::uint32_t kAllGroups = 0xFFFFFFFFu;
    // The coarsest resolution that the task times can ask for (1024 ms).
    static constexpr std::int64_t kMaxResolution = 1024000;
    // Run limits: 0 runs without limit, kHaltAfterRun halts the task after
    // every run until it is restarted, a positive n ends it after n runs.
    static constexpr int kUnlimitedRuns = 0;
    static constexpr int kHaltAfterRun = -1;

    // resolution: microseconds between passes until tasks ask for less.
    // The thread ("HelpTimer") runs at priority 7 when lowPriority is set,
    // else 10.
    TimerThread(bool lowPriority, std::int64_t resolution);
    // Stops the thread and joins it (unless called on the timer's own thread,
    // as the on-empty function does), then frees the tasks and the pending
    // requests. Waits for a task that is running at the time.
    ~TimerThread();
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    // Queues a new task, first due `firstDelay` microseconds from now, then
    // every `repeatTime` microseconds (0: it runs once). A task that does not
    // allow duplicates is refused when a task of the same group is listed at
    // the time the request is applied; it then never runs. Returns the task's
    // id, or TaskID::kNone when the timer is stopping or its thread could not
    // start (the task is dropped).
    TaskID Execute(TaskFunction function, std::uint32_t group, std::int64_t firstDelay,
                   std::int64_t repeatTime, int runLimit, bool allowDuplicates);
    // The same with a plain callback that receives the cookie.
    TaskID Execute(TaskCallback callback, void* cookie, std::uint32_t group,
                   std::int64_t firstDelay, std::int64_t repeatTime, int runLimit,
                   bool allowDuplicates);

    // Remove a task, or every task of a group (kAllGroups: all tasks). On
    // return the task is not running and never runs again, unless the call
    // comes from that task's own callback, which then finishes its run
    // normally. A caller must therefore not hold anything the task waits for.
    void CancelTask(TaskID task);
    void CancelTasks(std::uint32_t group);
    // Due again after the repeat time (the first delay for a one-shot),
    // counted from the request.
    void RestartTask(TaskID task);
    void RestartTasks(std::uint32_t group);
    // Never due until restarted.
    void HaltTask(TaskID task);
    void HaltTasks(std::uint32_t group);
    void SetRepeatTime(TaskID task, std::int64_t repeatTime);
    void SetRepeatTime(std::uint32_t group, std::int64_t repeatTime);

    // Replaces the on-empty function; an empty one is not called.
    void OnEmptyTimerQueue(EmptyFunction function);

    // Returns once the thread is outside a pass's collection or application
    // of requests (it takes and releases the task lock), or at once when the
    // task lock is reserved for another thread.
    void WaitForTaskCompletion();

    // True when a listed task belongs to the group; stores its id through
    // `task` when that is not null. Takes no lock: call it on the timer's
    // thread only (from a task or the on-empty function).
    bool HasTask_NoLock(std::uint32_t group, TaskID* task = nullptr) const;

    // The resolution the listed tasks ask for (see the .cpp), at most
    // kMaxResolution; kMaxResolution when the task lock is reserved for
    // another thread.
    [[nodiscard]] std::int64_t FindSmallestResolution(bool includeFirstDelays);

    // 1 below 2; otherwise the nearest power of two, the larger on a tie
    // (3 -> 4, 6 -> 8, 1000 -> 1024). At most 2^30.
    static int FindNearestPowerOfTwo(int value);

    // Microseconds the thread sleeps between passes.
    std::int64_t Resolution() const;
    // True once the thread has ended (or could not start).
    bool HasEnded() const;

private:
    // A queued request; the kinds are listed in the .cpp.
    struct TimerTransaction;
    // A task as the timer keeps it.
    struct timer_data;
    struct Core;

    static int timer_thread(void* argument);

    // Shared with the running thread, which keeps it alive when the timer is
    // destroyed from its own thread.
    std::shared_ptr<Core> fCore;
    std::unique_ptr<PThread> fThread;
};
