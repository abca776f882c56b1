#include "framework/KernelKit/TimerThread.h"

#include "framework/KernelKit/PLock.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PTime.h"
#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>

// Run limits: 0 unlimited, -1 halt after every run, n > 0 end after n runs.
// A next due time of 0 means halted: the task is never due until restarted.
struct TimerThread::timer_data {
    std::uint32_t fGroup = 0;
    TaskFunction fFunction;
    TaskCallback fCallback = nullptr; // used instead of fFunction when set
    void* fCookie = nullptr;
    std::int64_t fNextDue = 0;
    std::int64_t fFirstDelay = 0;
    std::int64_t fRepeatTime = 0; // 0: a one-shot
    std::int32_t fRunLimit = 0;
    std::int32_t fRunCount = 0;
    bool fAllowDuplicates = false;
    TaskID fID = TaskID::kNone;
};

namespace
{

// The request kinds, in the order their numbers have always had.
enum TransactionKind : std::int32_t {
    kAddTask = 0,
    kCancelTask = 1,
    kCancelGroup = 2,
    kRestartTask = 3,
    kRestartGroup = 4,
    kHaltTask = 5,
    kHaltGroup = 6,
    kSetRepeatOfTask = 7,
    kSetRepeatOfGroup = 8,
};

// Task times come from callers; a huge delay must saturate, not overflow.
std::int64_t AddSaturated(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return sum;
}

} // namespace

struct TimerThread::TimerTransaction {
    std::int32_t fKind = kAddTask;
    timer_data* fTask = nullptr; // kAddTask only: owned until the request is applied
    TaskID fTaskID = TaskID::kNone;
    std::uint32_t fGroup = 0;
    std::int64_t fValue = 0;
};

// What the timer shares with its thread. The thread holds a reference, so a
// timer destroyed on its own thread (by the on-empty function) leaves the
// thread a valid core to finish with.
//
// Locks, in the order they may be taken:
//   fTaskLock          guards fTasks and the tasks' fields that other threads
//                      read (repeat time and first delay). Only the timer
//                      thread changes the list, so it reads it without the
//                      lock; it holds the lock while applying requests and
//                      collecting due tasks, never while a task runs.
//   fTransactionMutex  guards fTransactions, fOnEmpty and the running-task
//                      record (fTaskRunning, fRunningTask, fRunningGroup,
//                      fRunWaiters), which cancelling callers wait on.
// fWakeMutex stands alone (never held with another lock): it orders the
// running flag and the wake request against the thread's sleep and guards
// fOwner.
struct TimerThread::Core {
    Core() : fTransactions(16, 16), fApplying(16, 16) {}
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    TaskID AddTask(std::unique_ptr<timer_data> task);
    void Run();
    void RunTask(timer_data* task, std::int64_t now);
    void ApplyTransactions();
    void Apply(const TimerTransaction& transaction);
    void Queue(const TimerTransaction& transaction, bool waitWhileCancelledTaskRuns);
    bool CancelIsPending(const timer_data* task) const;
    // Sleeps until the earliest due task, at most the resolution, or until
    // woken.
    void SleepOnePass();
    // Ends the present sleep: a new or retimed task may need a pass sooner.
    void Wake();
    std::int64_t SmallestResolutionLocked(bool includeFirstDelays) const;
    int IndexOfTask(TaskID id) const;

    std::atomic<std::int64_t> fResolution{kMaxResolution};
    std::atomic<bool> fRunning{false};
    std::atomic<bool> fEnded{false};
    std::atomic<thread_id> fThreadID{0};
    std::atomic<std::uint64_t> fNextID{1};

    TObjectList<timer_data*> fTasks; // in the order added
    PLocker fTaskLock;

    std::mutex fTransactionMutex;
    TArray<TimerTransaction> fTransactions;
    std::shared_ptr<const EmptyFunction> fOnEmpty;
    bool fTaskRunning = false;
    TaskID fRunningTask = TaskID::kNone;
    std::uint32_t fRunningGroup = 0;
    int fRunWaiters = 0;
    std::condition_variable fRunCondition;

    // Requests being applied; the timer thread's alone.
    TArray<TimerTransaction> fApplying;

    std::mutex fWakeMutex;
    std::condition_variable fWakeCondition;
    bool fWakeRequested = false;
    TimerThread* fOwner = nullptr;
};

TimerThread::Core::~Core()
{
    // The thread has ended (joined, or it dropped the last reference itself),
    // so no lock is held here. Requests never applied may still own new tasks.
    for (const TimerTransaction& transaction : fTransactions) {
        if (transaction.fKind == kAddTask)
            delete transaction.fTask;
    }
    fTransactions.SetCount(0);
}

bool TimerThread::Core::CancelIsPending(const timer_data* task) const
{
    for (const TimerTransaction& transaction : fTransactions) {
        if (transaction.fKind == kCancelTask && transaction.fTaskID == task->fID)
            return true;
        if (transaction.fKind == kCancelGroup &&
            (transaction.fGroup == kAllGroups || transaction.fGroup == task->fGroup))
            return true;
    }
    return false;
}

void TimerThread::Core::Queue(const TimerTransaction& transaction, bool waitWhileCancelledTaskRuns)
{
    std::unique_lock<std::mutex> guard(fTransactionMutex);
    fTransactions.AddItem(transaction);
    if (!waitWhileCancelledTaskRuns)
        return;
    // On the timer thread the running task is the caller's own (or none):
    // waiting would never end. It finishes its run, and the pending request
    // keeps it from running again.
    if (fThreadID.load(std::memory_order_acquire) == PThread::FindCurrent())
        return;
    auto cancelledTaskRuns = [this, &transaction] {
        if (!fTaskRunning)
            return false;
        if (transaction.fKind == kCancelTask)
            return transaction.fTaskID == fRunningTask;
        return transaction.fGroup == kAllGroups || transaction.fGroup == fRunningGroup;
    };
    ++fRunWaiters;
    fRunCondition.wait(guard, [&] { return !cancelledTaskRuns(); });
    --fRunWaiters;
}

int TimerThread::Core::IndexOfTask(TaskID id) const
{
    for (int i = 0; i < fTasks.CountItems(); i++) {
        if (fTasks.ItemAt(i)->fID == id)
            return i;
    }
    return -1;
}

void TimerThread::Core::Apply(const TimerTransaction& transaction)
{
    auto restart = [&transaction](timer_data* task) {
        const std::int64_t wait = task->fRepeatTime != 0 ? task->fRepeatTime : task->fFirstDelay;
        task->fNextDue = AddSaturated(transaction.fValue, wait);
    };
    auto forGroup = [this, &transaction](auto&& function) {
        for (int i = 0; i < fTasks.CountItems(); i++) {
            timer_data* task = fTasks.ItemAt(i);
            if (task->fGroup == transaction.fGroup)
                function(task);
        }
    };
    timer_data* single = nullptr;
    if (transaction.fKind == kRestartTask || transaction.fKind == kHaltTask ||
        transaction.fKind == kSetRepeatOfTask) {
        const int index = IndexOfTask(transaction.fTaskID);
        if (index < 0)
            return; // ended, cancelled or refused: the id names nothing
        single = fTasks.ItemAt(index);
    }

    switch (transaction.fKind) {
    case kAddTask: {
        timer_data* task = transaction.fTask;
        const bool refused =
            !task->fAllowDuplicates &&
            fTasks.FindFirst([task](timer_data* listed) { return listed->fGroup == task->fGroup; });
        if (refused)
            delete task;
        else
            fTasks.AddItem(task);
        break;
    }
    case kCancelTask: {
        const int index = IndexOfTask(transaction.fTaskID);
        if (index >= 0)
            (void)fTasks.RemoveItem(index); // deletes it
        break;
    }
    case kCancelGroup:
        // Backwards, so removals do not shift tasks still to be looked at.
        for (int i = fTasks.CountItems() - 1; i >= 0; i--) {
            const timer_data* task = fTasks.ItemAt(i);
            if (transaction.fGroup == kAllGroups || task->fGroup == transaction.fGroup)
                (void)fTasks.RemoveItem(i);
        }
        break;
    case kRestartTask:
        restart(single);
        break;
    case kRestartGroup:
        forGroup(restart);
        break;
    case kHaltTask:
        single->fNextDue = 0;
        break;
    case kHaltGroup:
        forGroup([](timer_data* task) { task->fNextDue = 0; });
        break;
    case kSetRepeatOfTask:
        single->fRepeatTime = transaction.fValue;
        break;
    case kSetRepeatOfGroup:
        forGroup([&transaction](timer_data* task) { task->fRepeatTime = transaction.fValue; });
        break;
    default:
        break;
    }
}

void TimerThread::Core::ApplyTransactions()
{
    assert(fTaskLock.IsLockedByCurrentThread());
    {
        std::lock_guard<std::mutex> guard(fTransactionMutex);
        if (fTransactions.IsEmpty())
            return;
        std::swap(fTransactions, fApplying);
    }
    // Applied outside the transaction mutex: freeing a task destroys its
    // function, whose captures may queue requests to this timer.
    for (const TimerTransaction& transaction : fApplying)
        Apply(transaction);
    fApplying.SetCount(0);

    const std::int64_t wanted = SmallestResolutionLocked(true);
    if (wanted < fResolution.load(std::memory_order_relaxed))
        fResolution.store(wanted, std::memory_order_relaxed);
}

std::int64_t TimerThread::Core::SmallestResolutionLocked(bool includeFirstDelays) const
{
    // A time of a power-of-two number of milliseconds is met exactly by a
    // resolution of that time. Any other time gets the power-of-two number of
    // milliseconds nearest to an eighth of it, so that the pass grid lands
    // within about an eighth of the time. Both kinds lower the value: taking
    // the larger for the second kind would let a long irregular time undo
    // what a short exact one found.
    auto consider = [](std::int64_t value, std::int64_t time) {
        if (time <= 0)
            return value;
        const std::int64_t milliseconds = time / 1000;
        if (time % 1000 == 0 && (milliseconds & (milliseconds - 1)) == 0)
            return std::min(value, time);
        const std::int64_t eighth = std::min<std::int64_t>(time / 8000, INT_MAX);
        const std::int64_t candidate =
            1000 * std::int64_t(FindNearestPowerOfTwo(static_cast<int>(eighth)));
        return std::min(value, candidate);
    };
    std::int64_t value = kMaxResolution;
    for (int i = 0; i < fTasks.CountItems(); i++) {
        const timer_data* task = fTasks.ItemAt(i);
        if (includeFirstDelays)
            value = consider(value, task->fFirstDelay);
        value = consider(value, task->fRepeatTime);
    }
    return std::min(value, kMaxResolution);
}

void TimerThread::Core::RunTask(timer_data* task, std::int64_t now)
{
    if (task->fNextDue == 0 || task->fNextDue > now)
        return;
    {
        std::lock_guard<std::mutex> guard(fTransactionMutex);
        // A cancel queued since the collection: its caller may already have
        // returned, trusting that the task never runs again.
        if (CancelIsPending(task))
            return;
        fTaskRunning = true;
        fRunningTask = task->fID;
        fRunningGroup = task->fGroup;
    }

    const int count = task->fRunCount;
    task->fRunCount = count < INT_MAX ? count + 1 : count;
    bool answer = false;
    try {
        if (task->fCallback != nullptr)
            answer = task->fCallback(task->fCookie, count);
        else if (task->fFunction)
            answer = task->fFunction(count);
    } catch (...) {
        answer = false; // nothing leaves the thread; a throwing task ends
    }

    {
        std::lock_guard<std::mutex> guard(fTransactionMutex);
        fTaskRunning = false;
        if (fRunWaiters > 0)
            fRunCondition.notify_all();
    }

    if (answer && task->fRepeatTime != 0) {
        if (task->fRunLimit == kHaltAfterRun) {
            task->fNextDue = 0;
            return;
        }
        if (task->fRunLimit == kUnlimitedRuns || task->fRunCount < task->fRunLimit) {
            task->fNextDue = AddSaturated(now, task->fRepeatTime);
            return;
        }
    }
    task->fNextDue = 0;
    TimerTransaction end;
    end.fKind = kCancelTask;
    end.fTaskID = task->fID;
    Queue(end, false);
}

void TimerThread::Core::SleepOnePass()
{
    // The resolution bounds the sleep; a task due sooner ends it early, so
    // that a task restarted between two passes runs after its own time, not
    // at the first pass after that (which could be almost a resolution
    // later). Tasks with a negative repeat time are due at every pass and
    // keep to the resolution; a lower bound keeps a task that stays due (its
    // list could not be locked) from making the loop spin.
    const std::int64_t resolution = fResolution.load(std::memory_order_relaxed);
    const std::int64_t shortest = std::min<std::int64_t>(resolution, 1000);
    std::int64_t wait = resolution;
    const std::int64_t now = p_system_time();
    for (int i = 0; i < fTasks.CountItems(); i++) {
        const timer_data* task = fTasks.ItemAt(i);
        if (task->fNextDue == 0 || task->fRepeatTime < 0)
            continue;
        const std::int64_t until = task->fNextDue > now ? task->fNextDue - now : 0;
        wait = std::min(wait, std::max(until, shortest));
    }
    std::unique_lock<std::mutex> guard(fWakeMutex);
    fWakeCondition.wait_for(guard, std::chrono::microseconds(wait), [this] {
        return !fRunning.load(std::memory_order_relaxed) || fWakeRequested;
    });
    fWakeRequested = false;
}

void TimerThread::Core::Wake()
{
    std::lock_guard<std::mutex> guard(fWakeMutex);
    fWakeRequested = true;
    fWakeCondition.notify_all();
}

void TimerThread::Core::Run()
{
    TList<timer_data*> due;
    while (fRunning.load(std::memory_order_acquire)) {
        const std::int64_t now = p_system_time();

        due.MakeEmpty();
        {
            AutoLock lock(&fTaskLock);
            if (lock.IsLocked()) {
                ApplyTransactions();
                for (int i = 0; i < fTasks.CountItems(); i++) {
                    timer_data* task = fTasks.ItemAt(i);
                    if (task->fNextDue != 0 && task->fNextDue <= now)
                        due.AddItem(task);
                }
            }
        }

        // The collected tasks stay listed: only this thread removes tasks,
        // and it applies no request before the loop is over.
        for (int i = 0; i < due.CountItems(); i++) {
            if (!fRunning.load(std::memory_order_acquire))
                break;
            RunTask(due.ItemAt(i), now);
        }

        {
            AutoLock lock(&fTaskLock);
            if (lock.IsLocked())
                ApplyTransactions();
        }

        if (!fRunning.load(std::memory_order_acquire))
            break;

        if (fTasks.IsEmpty()) {
            std::shared_ptr<const EmptyFunction> onEmpty;
            {
                std::lock_guard<std::mutex> guard(fTransactionMutex);
                onEmpty = fOnEmpty;
            }
            TimerThread* owner = nullptr;
            {
                std::lock_guard<std::mutex> guard(fWakeMutex);
                owner = fOwner;
            }
            if (onEmpty && *onEmpty && owner != nullptr) {
                bool answer = false;
                try {
                    answer = (*onEmpty)(owner);
                } catch (...) {
                    answer = false;
                }
                if (answer) {
                    // Claimed under the wake mutex: when the owner's destructor
                    // has begun elsewhere, the timer is not ours to delete.
                    bool claimed = false;
                    {
                        std::lock_guard<std::mutex> guard(fWakeMutex);
                        if (fRunning.load(std::memory_order_relaxed)) {
                            fRunning.store(false, std::memory_order_release);
                            claimed = true;
                        }
                    }
                    if (claimed) {
                        fEnded.store(true, std::memory_order_release);
                        delete owner; // on this thread: it neither joins nor frees the core
                        return;
                    }
                }
                if (!fRunning.load(std::memory_order_acquire))
                    break;
            }
        }

        SleepOnePass();
    }
    fEnded.store(true, std::memory_order_release);
}

int TimerThread::timer_thread(void* argument)
{
    std::shared_ptr<Core> core;
    {
        const std::unique_ptr<std::shared_ptr<Core>> handed(
            static_cast<std::shared_ptr<Core>*>(argument));
        core = std::move(*handed);
    }
    PThread::SetCurrentName("timerthread");
    core->fThreadID.store(PThread::FindCurrent(), std::memory_order_release);
    core->Run();
    return 0;
}

TimerThread::TimerThread(bool lowPriority, std::int64_t resolution)
    : fCore(std::make_shared<Core>())
{
    fCore->fResolution.store(resolution, std::memory_order_relaxed);
    fCore->fOwner = this;
    fCore->fRunning.store(true, std::memory_order_relaxed);

    auto* handed = new std::shared_ptr<Core>(fCore); // the thread's reference
    fThread = std::make_unique<PThread>("HelpTimer", timer_thread,
                                        lowPriority ? kLowThreadPriority : kDefaultThreadPriority,
                                        handed);
    if (fThread->Resume() != kStatusOk) {
        delete handed;
        fCore->fRunning.store(false, std::memory_order_relaxed);
        fCore->fEnded.store(true, std::memory_order_relaxed);
    }
}

TimerThread::~TimerThread()
{
    {
        std::lock_guard<std::mutex> guard(fCore->fWakeMutex);
        fCore->fRunning.store(false, std::memory_order_release);
        fCore->fOwner = nullptr;
        fCore->fWakeCondition.notify_all();
    }
    // On the timer's own thread (the on-empty function, or a task that
    // destroys its timer) there is nothing to join: the thread sees the
    // cleared flag when the call returns, and it frees the core last.
    const bool onTimerThread =
        fCore->fThreadID.load(std::memory_order_acquire) == PThread::FindCurrent();
    if (!onTimerThread && fThread->Status() == kStatusOk)
        (void)fThread->WaitFor();
    fThread.reset(); // detaches a thread that was not joined
    fCore.reset();
}

TimerThread::TaskID TimerThread::Core::AddTask(std::unique_ptr<timer_data> task)
{
    if (!fRunning.load(std::memory_order_acquire))
        return TaskID::kNone;
    task->fNextDue = AddSaturated(p_system_time(), task->fFirstDelay);
    task->fID = static_cast<TaskID>(fNextID.fetch_add(1, std::memory_order_relaxed));
    const TaskID id = task->fID;

    TimerTransaction add;
    add.fKind = kAddTask;
    add.fTaskID = id;
    add.fGroup = task->fGroup;
    add.fTask = task.release(); // the request owns it until applied
    Queue(add, false);
    // Applied at the next pass, which may otherwise be a whole (coarse)
    // resolution away: a first run due at once would wait that long.
    Wake();
    return id;
}

TimerThread::TaskID TimerThread::Execute(TaskFunction function, std::uint32_t group,
                                         std::int64_t firstDelay, std::int64_t repeatTime,
                                         int runLimit, bool allowDuplicates)
{
    auto task = std::make_unique<timer_data>();
    task->fGroup = group;
    task->fFunction = std::move(function);
    task->fFirstDelay = firstDelay;
    task->fRepeatTime = repeatTime;
    task->fRunLimit = runLimit;
    task->fAllowDuplicates = allowDuplicates;
    return fCore->AddTask(std::move(task));
}

TimerThread::TaskID TimerThread::Execute(TaskCallback callback, void* cookie, std::uint32_t group,
                                         std::int64_t firstDelay, std::int64_t repeatTime,
                                         int runLimit, bool allowDuplicates)
{
    auto task = std::make_unique<timer_data>();
    task->fGroup = group;
    task->fCallback = callback;
    task->fCookie = cookie;
    task->fFirstDelay = firstDelay;
    task->fRepeatTime = repeatTime;
    task->fRunLimit = runLimit;
    task->fAllowDuplicates = allowDuplicates;
    return fCore->AddTask(std::move(task));
}

void TimerThread::CancelTask(TaskID task)
{
    fCore->Queue({.fKind = kCancelTask, .fTaskID = task}, true);
}

void TimerThread::CancelTasks(std::uint32_t group)
{
    fCore->Queue({.fKind = kCancelGroup, .fGroup = group}, true);
}

void TimerThread::RestartTask(TaskID task)
{
    fCore->Queue({.fKind = kRestartTask, .fTaskID = task, .fValue = p_system_time()}, false);
}

void TimerThread::RestartTasks(std::uint32_t group)
{
    fCore->Queue({.fKind = kRestartGroup, .fGroup = group, .fValue = p_system_time()}, false);
}

void TimerThread::HaltTask(TaskID task)
{
    fCore->Queue({.fKind = kHaltTask, .fTaskID = task}, false);
}

void TimerThread::HaltTasks(std::uint32_t group)
{
    fCore->Queue({.fKind = kHaltGroup, .fGroup = group}, false);
}

void TimerThread::SetRepeatTime(TaskID task, std::int64_t repeatTime)
{
    fCore->Queue({.fKind = kSetRepeatOfTask, .fTaskID = task, .fValue = repeatTime}, false);
    fCore->Wake(); // a shorter time lowers the resolution at once
}

void TimerThread::SetRepeatTime(std::uint32_t group, std::int64_t repeatTime)
{
    fCore->Queue({.fKind = kSetRepeatOfGroup, .fGroup = group, .fValue = repeatTime}, false);
    fCore->Wake();
}

void TimerThread::OnEmptyTimerQueue(EmptyFunction function)
{
    // Prepared outside the lock; the old function is freed outside it too
    // (its captures may call back into the timer).
    std::shared_ptr<const EmptyFunction> replacement =
        std::make_shared<const EmptyFunction>(std::move(function));
    {
        std::lock_guard<std::mutex> guard(fCore->fTransactionMutex);
        std::swap(fCore->fOnEmpty, replacement);
    }
}

void TimerThread::WaitForTaskCompletion()
{
    AutoLock lock(&fCore->fTaskLock);
}

bool TimerThread::HasTask_NoLock(std::uint32_t group, TaskID* task) const
{
    assert(fCore->fThreadID.load(std::memory_order_acquire) == PThread::FindCurrent() &&
           "HasTask_NoLock belongs to the timer's thread");
    const timer_data* found =
        fCore->fTasks.FindFirst([group](timer_data* listed) { return listed->fGroup == group; });
    if (found == nullptr)
        return false;
    if (task != nullptr)
        *task = found->fID;
    return true;
}

std::int64_t TimerThread::FindSmallestResolution(bool includeFirstDelays)
{
    AutoLock lock(&fCore->fTaskLock);
    if (!lock.IsLocked())
        return kMaxResolution;
    return fCore->SmallestResolutionLocked(includeFirstDelays);
}

int TimerThread::FindNearestPowerOfTwo(int value)
{
    if (value < 2)
        return 1;
    constexpr int kLargest = 1 << 30;
    if (value >= kLargest)
        return kLargest;
    int lower = 1;
    while (lower <= value / 2)
        lower *= 2;
    const int upper = lower * 2;
    return value - lower < upper - value ? lower : upper;
}

std::int64_t TimerThread::Resolution() const
{
    return fCore->fResolution.load(std::memory_order_relaxed);
}

bool TimerThread::HasEnded() const
{
    return fCore->fEnded.load(std::memory_order_acquire);
}
