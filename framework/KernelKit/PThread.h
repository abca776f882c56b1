#pragma once

#include "framework/KernelKit/ThreadID.h"
#include "platform/PlatformThread.h"

#include <cstdint>
#include <functional>

// The framework's priority scale, applied when a thread starts:
//   9 or less   background (utility) work
//   10          the default
//   15, 20      user-interactive
//   110, 120    real-time round-robin; 120 at the system's highest priority
//   others      as 10
// Raised priorities need privileges the process may lack; a refused request
// leaves the thread at the default policy and never stops it from starting.
inline constexpr int kDefaultThreadPriority = 10;
inline constexpr int kLowThreadPriority = 7;
inline constexpr int kRealTimeThreadPriority = 110;
inline constexpr int kRealTimeTopThreadPriority = 120;

// A joinable thread with a name and a priority on the scale above. The
// object belongs to the thread that made it: Resume, Kill and WaitFor are
// called there. The started thread keeps its own copy of what it runs, so
// the object may be destroyed while the thread still runs; a thread nobody
// joined is then detached and ends by itself.
class PThread
{
public:
    using Entry = int (*)(void* argument);

    // Not started until Resume. A null name or entry leaves the status at
    // kStatusBadValue and the thread cannot be started.
    PThread(const char* name, Entry entry, int priority, void* argument);
    // Starts function at the default priority at once.
    explicit PThread(std::function<void()> function);
    ~PThread();
    PThread(const PThread&) = delete;
    PThread& operator=(const PThread&) = delete;

    // 0 once the thread runs. kStatusBadValue for a thread made without name
    // or entry, -1 when already started or when the system refused a thread.
    [[nodiscard]] int Resume();
    // Cancels a running thread; it ends at its next cancellation point
    // (sleep, wait). kStatusNotAllowed when the thread is not running or its
    // status is already negative.
    [[nodiscard]] int Kill();
    // Joins the thread: 0, or -1 when it was not started or already joined.
    // exitValue is not written.
    [[nodiscard]] int WaitFor(int* exitValue = nullptr);

    thread_id ID() const { return fThread; }
    int Status() const { return fStatus; }
    int Priority() const { return fPriority; }
    const char* Name() const { return fName; }

    static thread_id FindCurrent();
    // Names the calling thread ("noname" for null); the system keeps the
    // first 15 bytes.
    static void SetCurrentName(const char* name);

    // The scheduling request for a priority, given the system's highest
    // round-robin priority.
    static PlatformThreadSchedule ScheduleFor(int priority, int roundRobinMax);

    static constexpr int kMaxNameLength = 31;

private:
    std::function<void()> fFunction;
    thread_id fThread = 0;
    Entry fEntry = nullptr;
    int fPriority = kDefaultThreadPriority;
    void* fArgument = nullptr;
    char fName[kMaxNameLength + 1] = {};
    std::int32_t fStatus = 0;
    bool fJoined = false;
};

// Runs a function once on a detached thread named "async" at the given
// priority, then destroys the function there. The constructor returns at
// once; Status() tells whether the thread could be started (0) or not (-1,
// the function then never runs).
class Async
{
public:
    explicit Async(std::function<void()> function, int priority = kDefaultThreadPriority);
    Async(const Async&) = delete;
    Async& operator=(const Async&) = delete;

    int Status() const { return fStatus; }

private:
    std::int32_t fStatus = 0;
};

// Maps the priority scale onto [low, high]. With d = high - low: below 6
// gives low, 6-7 low + d/4, 8-10 low + d/2, 11-15 low + d/2 + d/8, 16-110
// low + d/2 + d/4, above 110 high (divisions as arithmetic shifts).
int quantize_priority(int priority, int low, int high);
