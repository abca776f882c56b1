#include "platform/PlatformThread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

static_assert(sizeof(pthread_t) <= sizeof(PlatformThreadId),
              "thread identifiers must hold a pthread_t");

namespace
{

std::atomic<std::uint64_t> sRefusedSchedules{0};
std::atomic<std::uint64_t> sCaughtExceptions{0};

// What the new thread needs from its creator. Owned by the new thread once
// pthread_create succeeded.
struct StartRecord {
    PlatformThreadEntry entry;
    void* argument;
    PlatformThreadSchedule schedule;
    bool hasName;
    char name[PlatformThread::kMaxNameBytes + 1];
};

// Threads nobody joins ("detached" ones, and those let go with Detach) are
// made joinable and kept here instead, so that a library about to be
// unloaded can wait until none of them still runs its code. Ended ones are
// reaped whenever another is added, so the list holds about the live ones.
std::mutex sLetGoMutex;
std::vector<pthread_t> sLetGo; // guarded by sLetGoMutex

void ReapEndedLocked()
{
    auto ended = [](pthread_t thread) { return pthread_tryjoin_np(thread, nullptr) == 0; };
    sLetGo.erase(std::remove_if(sLetGo.begin(), sLetGo.end(), ended), sLetGo.end());
}

// At exit (or when the library that holds this code is unloaded) the
// threads let go are joined, so none is left unjoined: those on their way
// out get a quarter of a second, those that still run then are left alone.
constexpr int kExitJoinMilliseconds = 250;

void ReapAtExit()
{
    (void)PlatformThread::WaitForLetGoThreads(kExitJoinMilliseconds);
}

void LetGo(pthread_t thread)
{
    static const bool registered = std::atexit(ReapAtExit) == 0;
    (void)registered;
    std::lock_guard<std::mutex> lock(sLetGoMutex);
    ReapEndedLocked();
    sLetGo.push_back(thread);
}

pthread_t ToPthread(PlatformThreadId id)
{
    return static_cast<pthread_t>(id);
}

PlatformThreadId FromPthread(pthread_t thread)
{
    return static_cast<PlatformThreadId>(thread);
}

// On Linux PRIO_PROCESS with a thread id addresses that thread alone; the
// nice value is per thread and inherited by the threads it creates.
bool CurrentNice(int* nice)
{
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (value == -1 && errno != 0)
        return false;
    *nice = value;
    return true;
}

int SetCurrentNice(int nice)
{
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0 ? 0 : -1;
}

// Lowering priority never needs privileges.
int RaiseNiceTo(int atLeast)
{
    int current = 0;
    if (!CurrentNice(&current))
        return -1;
    return current >= atLeast ? 0 : SetCurrentNice(atLeast);
}

// Raising priority needs CAP_SYS_NICE or a generous RLIMIT_NICE.
int LowerNiceTo(int atMost)
{
    int current = 0;
    if (!CurrentNice(&current))
        return -1;
    return current <= atMost ? 0 : SetCurrentNice(atMost);
}

int RequestRoundRobin(int priority)
{
    const int lowest = sched_get_priority_min(SCHED_RR);
    const int highest = sched_get_priority_max(SCHED_RR);
    sched_param param{};
    param.sched_priority = std::clamp(priority, lowest, highest);
    int result = pthread_setschedparam(pthread_self(), SCHED_RR, &param);
    if (result == EPERM) {
        // Without CAP_SYS_NICE an RLIMIT_RTPRIO soft limit may still allow a
        // lower real-time priority; take that rather than none.
        rlimit limit{};
        if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            static_cast<int>(limit.rlim_cur) >= lowest &&
            static_cast<int>(limit.rlim_cur) < param.sched_priority) {
            param.sched_priority = static_cast<int>(limit.rlim_cur);
            result = pthread_setschedparam(pthread_self(), SCHED_RR, &param);
        }
    }
    return result == 0 ? 0 : -1;
}

void* ThreadMain(void* raw)
{
    // Take everything out of the record first: a cancelled thread never
    // returns here, and nothing must be left to free.
    const std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(raw));
    const PlatformThreadEntry entry = record->entry;
    void* const argument = record->argument;
    if (record->hasName)
        PlatformThread::SetCurrentName(record->name);
    (void)PlatformThread::ApplyToCurrent(record->schedule);

    try {
        entry(argument);
    } catch (...) {
        // Cancellation unwinds the stack with a foreign (non-C++) exception
        // that must travel on: swallowing it aborts the process. Only C++
        // exceptions can be held by current_exception().
        if (!std::current_exception())
            throw;
        sCaughtExceptions.fetch_add(1, std::memory_order_relaxed);
    }
    return nullptr;
}

} // namespace

int PlatformThread::Create(const PlatformThreadStart& start, PlatformThreadId* outId)
{
    if (outId != nullptr)
        *outId = 0;
    if (start.entry == nullptr || (!start.detached && outId == nullptr))
        return -1;

    auto record = std::make_unique<StartRecord>();
    record->entry = start.entry;
    record->argument = start.argument;
    record->schedule = start.schedule;
    record->hasName = start.name != nullptr;
    record->name[0] = '\0';
    if (start.name != nullptr)
        CopyName(record->name, sizeof record->name, start.name, kMaxNameBytes);

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return -1;
    // An explicit SCHED_OTHER keeps a thread made by a real-time thread from
    // inheriting that policy; the real-time request, if any, comes later
    // from the thread itself, where a refusal does no harm.
    sched_param param{};
    param.sched_priority = 0;
    bool ok = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED) == 0 &&
              pthread_attr_setschedpolicy(&attr, SCHED_OTHER) == 0 &&
              pthread_attr_setschedparam(&attr, &param) == 0 &&
              pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE) == 0;
    pthread_t thread{};
    if (ok)
        ok = pthread_create(&thread, &attr, ThreadMain, record.get()) == 0;
    pthread_attr_destroy(&attr);
    if (!ok)
        return -1;

    record.release(); // the new thread owns it now
    if (start.detached)
        LetGo(thread);
    else if (outId != nullptr)
        *outId = FromPthread(thread);
    return 0;
}

int PlatformThread::Join(PlatformThreadId id)
{
    if (id == 0)
        return -1;
    return pthread_join(ToPthread(id), nullptr) == 0 ? 0 : -1;
}

int PlatformThread::Cancel(PlatformThreadId id)
{
    if (id == 0)
        return -1;
    return pthread_cancel(ToPthread(id)) == 0 ? 0 : -1;
}

int PlatformThread::Detach(PlatformThreadId id)
{
    if (id == 0)
        return -1;
    const pthread_t thread = ToPthread(id);
    if (pthread_equal(thread, pthread_self()))
        return pthread_detach(thread) == 0 ? 0 : -1;
    LetGo(thread);
    return 0;
}

int PlatformThread::WaitForLetGoThreads(int timeoutMilliseconds)
{
    std::vector<pthread_t> threads;
    {
        std::lock_guard<std::mutex> lock(sLetGoMutex);
        threads.swap(sLetGo);
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const long long nanoseconds =
        deadline.tv_nsec + static_cast<long long>(std::max(timeoutMilliseconds, 0)) * 1000000LL;
    deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    std::vector<pthread_t> running;
    for (pthread_t thread : threads) {
        if (pthread_equal(thread, pthread_self()) ||
            pthread_timedjoin_np(thread, nullptr, &deadline) != 0)
            running.push_back(thread);
    }
    std::lock_guard<std::mutex> lock(sLetGoMutex);
    sLetGo.insert(sLetGo.end(), running.begin(), running.end());
    return static_cast<int>(running.size());
}

PlatformThreadId PlatformThread::Current()
{
    return FromPthread(pthread_self());
}

void PlatformThread::SetCurrentName(const char* name)
{
    char cut[kMaxNameBytes + 1];
    CopyName(cut, sizeof cut, name != nullptr ? name : "noname", kMaxNameBytes);
    // Naming is cosmetic; a failure changes nothing else.
    (void)pthread_setname_np(pthread_self(), cut);
}

int PlatformThread::ApplyToCurrent(const PlatformThreadSchedule& schedule)
{
    int result = 0;
    switch (schedule.threadClass) {
    case PlatformThreadClass::kDefault:
        return 0;
    case PlatformThreadClass::kUtility:
        result = RaiseNiceTo(kUtilityNice);
        break;
    case PlatformThreadClass::kUserInteractive:
        result = LowerNiceTo(kInteractiveNice);
        break;
    case PlatformThreadClass::kRoundRobin:
        result = RequestRoundRobin(schedule.roundRobinPriority);
        break;
    }
    if (result != 0)
        sRefusedSchedules.fetch_add(1, std::memory_order_relaxed);
    return result;
}

int PlatformThread::RoundRobinMaxPriority()
{
    return sched_get_priority_max(SCHED_RR);
}

std::size_t PlatformThread::CopyName(char* dest, std::size_t destSize, const char* src,
                                     std::size_t maxBytes)
{
    if (dest == nullptr || destSize == 0)
        return 0;
    if (src == nullptr) {
        dest[0] = '\0';
        return 0;
    }
    const std::size_t limit = std::min(maxBytes, destSize - 1);
    std::size_t length = strnlen(src, limit + 1);
    if (length > limit) {
        length = limit;
        // The first byte left out must not continue a sequence that started
        // inside the copy; step back to that sequence's lead byte.
        while (length > 0 && (static_cast<unsigned char>(src[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(dest, src, length);
    dest[length] = '\0';
    return length;
}

std::uint64_t PlatformThread::RefusedScheduleCount()
{
    return sRefusedSchedules.load(std::memory_order_relaxed);
}

std::uint64_t PlatformThread::CaughtExceptionCount()
{
    return sCaughtExceptions.load(std::memory_order_relaxed);
}
