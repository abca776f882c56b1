/*
 * Starts threads through PlatformThread and controls them afterwards. What a thread runs travels
 * in a heap-allocated body that the new thread takes over and frees, so the running thread does
 * not depend on the object that started it. Kill and WaitFor work on the handle that a successful
 * Resume stored. Async takes the same start path, but detached and without keeping a handle. The
 * remaining code turns priorities into scheduling requests or into values of a caller's range.
 */
#include "framework/KernelKit/PThread.h"

#include "framework/KernelKit/PStatus.h"

#include <memory>
#include <utility>

namespace
{

// What a started thread runs. It belongs to the thread, not to the PThread
// object, so the object may go away while the thread runs; a cancelled
// thread frees it while unwinding.
struct ThreadBody {
    PThread::Entry entry = nullptr;
    void* argument = nullptr;
    std::function<void()> function;
};

void RunThreadBody(void* raw)
{
    // Takes ownership before the entry runs, so the body is freed on a plain return as well as on
    // unwinding.
    const std::unique_ptr<ThreadBody> body(static_cast<ThreadBody*>(raw));
    if (body->entry != nullptr)
        (void)body->entry(body->argument);
    else
        body->function();
}

[[nodiscard]] int StartThread(std::unique_ptr<ThreadBody> body, const char* name, int priority,
                              bool detached, thread_id* outId)
{
    PlatformThreadStart start;
    start.entry = RunThreadBody;
    start.argument = body.get();
    start.name = name;
    start.schedule = PThread::ScheduleFor(priority, PlatformThread::RoundRobinMaxPriority());
    start.detached = detached;
    // Until Create succeeds the body is owned here, and a refused start frees it on return. After
    // success the new thread may already have deleted it, so it must not be read again; release
    // only forgets the pointer.
    if (PlatformThread::Create(start, outId) != 0)
        return kStatusError;
    (void)body.release(); // RunThreadBody frees it
    return kStatusOk;
}

} // namespace

PThread::PThread(const char* name, Entry entry, int priority, void* argument)
{
    // Returning early leaves fEntry null even when just the name was missing, and that is what
    // makes Resume refuse later.
    if (name == nullptr || entry == nullptr) {
        fStatus = kStatusBadValue;
        return;
    }
    PlatformThread::CopyName(fName, sizeof fName, name, kMaxNameLength);
    fEntry = entry;
    fPriority = priority;
    fArgument = argument;
}

PThread::PThread(std::function<void()> function) : fFunction(std::move(function))
{
    if (!fFunction) {
        fStatus = kStatusBadValue;
        return;
    }
    fStatus = Resume();
}

PThread::~PThread()
{
    // Nothing joins automatically; without a detach an unjoined thread would
    // keep its stack and descriptor until the process ends.
    if (fThread != 0 && !fJoined)
        (void)PlatformThread::Detach(fThread);
}

int PThread::Resume()
{
    if (fEntry == nullptr && !fFunction)
        return kStatusBadValue;
    // The handle is not cleared by WaitFor, so a finished and joined thread cannot be started
    // again either.
    if (fThread != 0)
        return kStatusError;

    auto body = std::make_unique<ThreadBody>();
    body->entry = fEntry;
    body->argument = fArgument;
    if (fEntry == nullptr)
        body->function = fFunction;
    const char* name = fName[0] != '\0' ? fName : nullptr;
    if (StartThread(std::move(body), name, fPriority, false, &fThread) != kStatusOk) {
        fStatus = kStatusError;
        return kStatusError;
    }
    fStatus = kStatusOk;
    return kStatusOk;
}

int PThread::Kill()
{
    // A successful Kill makes the status negative, so a second one is refused. WaitFor ignores the
    // status, so a cancelled thread can still be joined.
    if (fStatus < 0 || fThread == 0 || fJoined)
        return kStatusNotAllowed;
    if (PlatformThread::Cancel(fThread) != 0)
        return kStatusError;
    fStatus = kStatusCancelled;
    return kStatusOk;
}

int PThread::WaitFor(int* /*exitValue*/)
{
    if (fThread == 0 || fJoined)
        return kStatusError;
    if (PlatformThread::Join(fThread) != 0)
        return kStatusError;
    fJoined = true;
    return kStatusOk;
}

thread_id PThread::FindCurrent()
{
    return PlatformThread::Current();
}

void PThread::SetCurrentName(const char* name)
{
    PlatformThread::SetCurrentName(name);
}

PlatformThreadSchedule PThread::ScheduleFor(int priority, int roundRobinMax)
{
    PlatformThreadSchedule schedule;
    if (priority <= 9) {
        schedule.threadClass = PlatformThreadClass::kUtility;
    } else if (priority == 15 || priority == 20) {
        schedule.threadClass = PlatformThreadClass::kUserInteractive;
    } else if (priority == kRealTimeThreadPriority) {
        // Below 120's priority: two steps under the top, and never above 47.
        schedule.threadClass = PlatformThreadClass::kRoundRobin;
        // A maximum of 99 gives 47, and a maximum of 32 gives 30.
        schedule.roundRobinPriority = roundRobinMax < 48 ? roundRobinMax - 2 : 47;
    } else if (priority == kRealTimeTopThreadPriority) {
        schedule.threadClass = PlatformThreadClass::kRoundRobin;
        schedule.roundRobinPriority = roundRobinMax;
    }
    return schedule;
}

Async::Async(std::function<void()> function, int priority)
{
    if (!function) {
        fStatus = kStatusBadValue;
        return;
    }
    auto body = std::make_unique<ThreadBody>();
    body->function = std::move(function);
    fStatus = StartThread(std::move(body), "async", priority, true, nullptr);
}

int quantize_priority(int priority, int low, int high)
{
    // 64-bit so that ranges wider than half the int range do not overflow.
    const std::int64_t base = low;
    // For 0 to 100, priority 7 gives 25, 10 gives 50, 15 gives 50 + 12 = 62 and 20 gives 75. The
    // shifts round down, so a reversed range works too: from 10 to 0, priority 7 gives 10 - 3 = 7.
    const std::int64_t d = static_cast<std::int64_t>(high) - low;
    std::int64_t value = 0;
    if (priority < 6)
        value = base;
    else if (priority <= 7)
        value = base + (d >> 2);
    else if (priority <= 10)
        value = base + (d >> 1);
    else if (priority <= 15)
        value = base + (d >> 1) + (d >> 3);
    else if (priority <= 110)
        value = base + (d >> 1) + (d >> 2);
    else
        value = high;
    return static_cast<int>(value);
}
