#pragma once

#include <cstddef>
#include <cstdint>

// Threads as the framework needs them from the operating system: creation
// with a name and a scheduling request, join, cancel, detach and the
// calling thread's identity.
//
// Scheduling requests are applied by the new thread itself before its entry
// runs, never through the creation attributes: a request the system refuses
// (raising priority or real-time policies without privileges) must not stop
// the thread from starting. Refusals are counted and the thread keeps the
// default policy.
//
// Every function may be called from any thread. A thread identifier is owned
// by whoever created the thread: exactly one Join or Detach must follow a
// successful non-detached Create.

// Never 0 for a live thread; 0 means "no thread".
using PlatformThreadId = std::uint64_t;

enum class PlatformThreadClass {
    kDefault,         // nothing changed; the thread inherits its creator's nice value
    kUtility,         // background work: nice raised to at least kUtilityNice
    kUserInteractive, // asks for nice lowered to kInteractiveNice; refusal is expected
    kRoundRobin,      // SCHED_RR at roundRobinPriority; refusal is expected
};

struct PlatformThreadSchedule {
    PlatformThreadClass threadClass = PlatformThreadClass::kDefault;
    int roundRobinPriority = 0; // read for kRoundRobin only
};

using PlatformThreadEntry = void (*)(void* argument);

struct PlatformThreadStart {
    PlatformThreadEntry entry = nullptr;
    void* argument = nullptr;
    // Null leaves the name the thread inherits. Longer names are cut to
    // PlatformThread::kMaxNameBytes on a UTF-8 character boundary.
    const char* name = nullptr;
    PlatformThreadSchedule schedule;
    bool detached = false;
};

class PlatformThread
{
public:
    // Linux keeps 16 bytes of a thread name, the terminator included.
    static constexpr std::size_t kMaxNameBytes = 15;
    static constexpr int kUtilityNice = 10;
    static constexpr int kInteractiveNice = -5;

    PlatformThread() = delete;

    // Starts entry(argument) on a new thread. An exception leaving entry is
    // caught at the thread's boundary and counted. *outId receives the
    // identifier (0 on failure, and for detached threads when outId is null).
    [[nodiscard]] static int Create(const PlatformThreadStart& start, PlatformThreadId* outId);
    [[nodiscard]] static int Join(PlatformThreadId id);
    // Deferred cancellation: the thread ends at its next cancellation point
    // (sleeps, waits, I/O), unwinding its stack.
    [[nodiscard]] static int Cancel(PlatformThreadId id);
    // Lets the thread run on with nobody to join it. Such threads (and
    // those created detached) are still joined here in the end: see
    // WaitForLetGoThreads. A thread may detach itself, leaving that list.
    [[nodiscard]] static int Detach(PlatformThreadId id);
    // Waits until every thread let go (created detached, or Detach-ed) has
    // ended, at most `timeoutMilliseconds` in all, so that a library about
    // to be unloaded runs no code any more. Returns how many still run.
    static int WaitForLetGoThreads(int timeoutMilliseconds);

    static PlatformThreadId Current();
    // Null names the thread "noname".
    static void SetCurrentName(const char* name);
    // Applies a scheduling request to the calling thread; 0, or -1 when the
    // system refused it (the thread then keeps its policy).
    static int ApplyToCurrent(const PlatformThreadSchedule& schedule);
    // The highest SCHED_RR priority of this system.
    static int RoundRobinMaxPriority();

    // Copies at most maxBytes bytes of src into dest (size destSize, always
    // terminated), never splitting a UTF-8 sequence. Returns the bytes copied.
    static std::size_t CopyName(char* dest, std::size_t destSize, const char* src,
                                std::size_t maxBytes);

    // Process-wide counters, for diagnostics.
    static std::uint64_t RefusedScheduleCount();
    static std::uint64_t CaughtExceptionCount();
};
