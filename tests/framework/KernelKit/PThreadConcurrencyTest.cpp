/*
 * Starts real threads through PThread and Async and checks how they run, end and see themselves.
 * Thread bodies report through structs or locals on the test's stack, which the test reads after
 * WaitFor or after taking a semaphore unit, so plain fields need no lock. Semaphores also hold a
 * thread at a known point when the test must act while it runs. Scheduling depends on the
 * privileges of the process, so those checks branch on whether a request was refused.
 */
#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PTime.h"
#include "tests/support/ThreadPrivileges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{

// What a thread saw of itself, written by the thread before it ends and read
// after the join.
struct SelfView {
    int runs = 0;
    void* argument = nullptr;
    // Zero is also the ID of a thread that never started, so an unwritten field cannot match a
    // started thread.
    thread_id self = 0;
    std::string osName;
    test_support::ThreadScheduling scheduling;
};

void Record(SelfView* seen, void* argument)
{
    // Linux needs room for 15 bytes and the terminator; a buffer shorter than 16 makes the call
    // fail and would leave the name empty.
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen->osName = name;
    seen->argument = argument;
    seen->self = PThread::FindCurrent();
    seen->scheduling = test_support::CurrentScheduling();
    // Counted last, so runs == 1 means that one call filled in every field above.
    ++seen->runs;
}

int RecordEntry(void* argument)
{
    // The argument is both the place to write to and a recorded value, which lets a test compare
    // it with the address it passed.
    Record(static_cast<SelfView*>(argument), argument);
    return 0;
}

TEST(PThreadConcurrencyTest, ResumedThreadRunsNamedAndJoinsOnce)
{
    SelfView seen;
    PThread thread("vaxo-looper-with-long-name", RecordEntry, 10, &seen);
    ASSERT_EQ(thread.Resume(), kStatusOk);
    EXPECT_NE(thread.ID(), 0u);
    EXPECT_EQ(thread.Resume(), kStatusError); // one thread per object
    ASSERT_EQ(thread.WaitFor(), kStatusOk);

    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.argument, &seen);
    EXPECT_EQ(seen.self, thread.ID());
    EXPECT_NE(seen.self, PThread::FindCurrent());
    // The object keeps all 26 bytes; only the copy given to the system is cut.
    EXPECT_STREQ(thread.Name(), "vaxo-looper-with-long-name");
    EXPECT_EQ(seen.osName, "vaxo-looper-wit"); // the system keeps 15 bytes

    // The first join used up the thread, so a second join is an error and there is nothing left to
    // kill.
    EXPECT_EQ(thread.WaitFor(), kStatusError);
    EXPECT_EQ(thread.Kill(), kStatusNotAllowed);
}

TEST(PThreadConcurrencyTest, FunctionObjectThreadStartsAtOnceAndRunsOnce)
{
    std::atomic<int> runs{0};
    // This constructor starts the thread itself, so there is no Resume here, and Status already
    // tells whether the start worked.
    PThread thread([&runs] { runs.fetch_add(1); });
    EXPECT_EQ(thread.Status(), kStatusOk);
    EXPECT_EQ(thread.Priority(), kDefaultThreadPriority);
    ASSERT_EQ(thread.WaitFor(), kStatusOk);
    EXPECT_EQ(runs.load(), 1);
}

// Shared by two threads that nobody joins: go holds them back, done counts those that finished. It
// must outlive both, so the test takes two done units before returning.
struct GoDone {
    PSemaphore go;
    PSemaphore done;
    std::atomic<int> runs{0};
};

int WaitForGo(void* raw)
{
    auto* goDone = static_cast<GoDone*>(raw);
    goDone->go.Acquire();
    // Counted before done is released, so a test that has taken both units reads the full count.
    goDone->runs.fetch_add(1);
    goDone->done.Release();
    return 0;
}

// The thread owns what it runs: destroying the object first must neither
// stop the thread nor leave it reading freed memory.
TEST(PThreadConcurrencyTest, ObjectMayGoAwayWhileItsThreadRuns)
{
    GoDone goDone;
    {
        // Both PThread objects are destroyed at the end of this block while their threads still
        // wait for go. A destructor that joined would hang here, because go is released only
        // afterwards.
        PThread functionThread([&goDone] { WaitForGo(&goDone); });
        ASSERT_EQ(functionThread.Status(), kStatusOk);
        auto entryThread = std::make_unique<PThread>("entry", WaitForGo, 10, &goDone);
        ASSERT_EQ(entryThread->Resume(), kStatusOk);
    }
    goDone.go.Release(2);
    goDone.done.Acquire();
    goDone.done.Acquire();
    EXPECT_EQ(goDone.runs.load(), 2);
}

struct PriorityCase {
    const char* label;
    int priority;
};

class PThreadPriorityTest : public ::testing::TestWithParam<PriorityCase>
{
};

// Whatever the privileges, every priority starts a thread; what it gets
// depends on them, and a refusal leaves the normal policy.
TEST_P(PThreadPriorityTest, EveryPriorityStartsAThread)
{
    const int priority = GetParam().priority;
    // The default priority must leave the nice value as inherited, so the creator's own value is
    // what case 10 compares with.
    const test_support::ThreadScheduling creator = test_support::CurrentScheduling();
    // Read before the start and again after the join: a rise between the two readings counts as a
    // refusal of this thread's request.
    const std::uint64_t refusedBefore = PlatformThread::RefusedScheduleCount();
    SelfView seen;
    PThread thread("prio", RecordEntry, priority, &seen);
    ASSERT_EQ(thread.Resume(), kStatusOk);
    ASSERT_EQ(thread.WaitFor(), kStatusOk);
    ASSERT_EQ(seen.runs, 1);

    const test_support::ThreadScheduling& got = seen.scheduling;
    const bool refused = PlatformThread::RefusedScheduleCount() > refusedBefore;
    const int rrMax = PlatformThread::RoundRobinMaxPriority();
    switch (priority) {
    case 7:
        EXPECT_EQ(got.policy, SCHED_OTHER);
        // A larger nice value means a weaker claim to the CPU, so this accepts the utility level
        // or anything weaker.
        EXPECT_GE(got.nice, PlatformThread::kUtilityNice);
        break;
    case 10:
        EXPECT_EQ(got.policy, SCHED_OTHER);
        EXPECT_EQ(got.nice, creator.nice);
        break;
    case 15:
        EXPECT_EQ(got.policy, SCHED_OTHER);
        // Lowering the nice value can need a privilege; when it is refused, only the policy can be
        // relied on.
        if (!refused) {
            EXPECT_LE(got.nice, PlatformThread::kInteractiveNice);
        }
        break;
    case 110:
    case 120:
        if (refused) {
            EXPECT_EQ(got.policy, SCHED_OTHER);
        } else {
            EXPECT_EQ(got.policy, SCHED_RR);
            // An RLIMIT_RTPRIO allowance below the asked priority is taken instead.
            const int asked = priority == 120 ? rrMax : 47;
            // Priority 110 asks for 47 and 120 for the system's maximum. With a limit of 20, for
            // example, a thread asking for 47 may run at 20, and both values pass.
            EXPECT_TRUE(got.priority == asked ||
                        got.priority == test_support::RealTimePriorityLimit())
                << got.priority;
        }
        break;
    default:
        // A priority added to the list below without a case here fails instead of passing
        // unchecked.
        FAIL() << "no expectation for priority " << priority;
    }
}

INSTANTIATE_TEST_SUITE_P(Scale, PThreadPriorityTest,
                         ::testing::Values(PriorityCase{"Utility", 7}, PriorityCase{"Default", 10},
                                           PriorityCase{"Interactive", 15},
                                           PriorityCase{"RealTime", 110},
                                           PriorityCase{"RealTimeTop", 120}),
                         [](const auto& nameInfo) { return std::string(nameInfo.param.label); });

// An unprivileged process asking for real time must still get its thread.
TEST(PThreadConcurrencyTest, RefusedRealTimeRequestStillStartsAndRunsTheThread)
{
    SelfView seen;
    int resumed = -1;
    int joined = -1;
    bool dropped = false;
    // The privilege is dropped on a short-lived thread, so the thread running the tests keeps its
    // own. Results are carried out and checked after the join, since a failed ASSERT inside the
    // lambda would leave only the lambda.
    std::thread unprivileged([&] {
        dropped = test_support::DropNicePrivilegeOfCurrentThread();
        PThread thread("audio", RecordEntry, kRealTimeTopThreadPriority, &seen);
        resumed = thread.Resume();
        joined = thread.WaitFor();
    });
    unprivileged.join();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(resumed, kStatusOk);
    EXPECT_EQ(joined, kStatusOk);
    EXPECT_EQ(seen.runs, 1);
    // With a nonzero limit even an unprivileged thread may get a real-time policy, so the normal
    // policy is demanded only at zero.
    if (test_support::RealTimePriorityLimit() == 0) {
        EXPECT_EQ(seen.scheduling.policy, SCHED_OTHER);
    }
}

struct Sleeper {
    PSemaphore started;
    std::atomic<bool> woke{false};
};

int SleepForAnHour(void* raw)
{
    auto* sleeper = static_cast<Sleeper*>(raw);
    // Released before the sleep, so the test kills a thread known to have entered its body.
    sleeper->started.Release();
    // The deadline is absolute, in microseconds: 3,600,000,000 is one hour from now.
    p_snooze_until(p_system_time() + 3'600'000'000LL);
    sleeper->woke = true;
    return 0;
}

TEST(PThreadConcurrencyTest, KillCancelsASleepingThreadOnce)
{
    Sleeper sleeper;
    PThread thread("sleeper", SleepForAnHour, 10, &sleeper);
    ASSERT_EQ(thread.Resume(), kStatusOk);
    sleeper.started.Acquire();

    ASSERT_EQ(thread.Kill(), kStatusOk);
    EXPECT_EQ(thread.Status(), kStatusCancelled);
    EXPECT_EQ(thread.Kill(), kStatusNotAllowed);
    // Cancelling does not replace the join. Waiting here ensures the thread has ended before woke
    // is read and before sleeper leaves the stack.
    ASSERT_EQ(thread.WaitFor(), kStatusOk);
    EXPECT_FALSE(sleeper.woke.load());
}

TEST(PThreadConcurrencyTest, ExceptionInTheThreadBodyDoesNotEscape)
{
    // An exception leaving a thread's start function would end the whole process, so it has to be
    // caught inside; the join then reports a normal end.
    PThread thread([] { throw std::runtime_error("thrown on purpose"); });
    ASSERT_EQ(thread.Status(), kStatusOk);
    EXPECT_EQ(thread.WaitFor(), kStatusOk);
}

TEST(PThreadConcurrencyTest, SetCurrentNameNamesTheCallingThread)
{
    std::string named;
    std::string unnamed;
    // Renaming a temporary thread leaves the test's own thread name alone, and the join makes both
    // strings ready to read.
    std::thread([&] {
        char buffer[32] = {};
        PThread::SetCurrentName("worker_thread");
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        named = buffer;
        PThread::SetCurrentName(nullptr);
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        unnamed = buffer;
    }).join();
    EXPECT_EQ(named, "worker_thread");
    EXPECT_EQ(unnamed, "noname");
}

// Async runs its function once on a thread named "async" and then destroys
// the function there; the probe's destructor reports that.
TEST(PThreadConcurrencyTest, AsyncRunsOnceThenFreesItsFunction)
{
    struct Probe {
        explicit Probe(PSemaphore* semaphore) : destroyed(semaphore) {}
        ~Probe() { destroyed->Release(); }
        PSemaphore* destroyed;
    };
    PSemaphore ran;
    PSemaphore destroyed;
    std::atomic<int> runs{0};
    std::string name;

    // Shared ownership keeps the lambda copyable, and the destructor still releases only once,
    // when the last copy goes. The pointer is moved into the lambda, because a reference left here
    // would keep the probe alive and hang the wait for destroyed.
    auto probe = std::make_shared<Probe>(&destroyed);
    Async async(
        [probe = std::move(probe), &ran, &runs, &name] {
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            name = buffer;
            runs.fetch_add(1);
            ran.Release();
        },
        kDefaultThreadPriority);
    ASSERT_EQ(async.Status(), kStatusOk);
    // Taking this unit orders the thread's write to name before the read below. The lambda refers
    // to locals of this test, so both waits must finish before they go out of scope.
    ran.Acquire();
    destroyed.Acquire();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(name, "async");
}

} // namespace
