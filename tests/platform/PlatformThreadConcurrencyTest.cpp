/*
 * Runs real threads through PlatformThread and checks what they see from inside, such as name,
 * argument and scheduling, and how they end. In the joinable cases the entry writes into a struct
 * owned by the test, which reads it after Join, so the writes are complete by then. Detached
 * threads are followed with a latch or with the wait for let-go threads instead. The counts of
 * refused schedules and caught exceptions may already be above zero, so tests compare them with a
 * value read beforehand.
 */
#include "platform/PlatformClock.h"
#include "platform/PlatformThread.h"
#include "tests/support/ThreadPrivileges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{

// Only runs is atomic. The plain fields are written by the observed thread and may be read only
// after it has been joined.
struct Observed {
    std::atomic<int> runs{0};
    void* argument = nullptr;
    std::string osName;
    test_support::ThreadScheduling scheduling;
};

void Observe(void* raw)
{
    auto* observed = static_cast<Observed*>(raw);
    // Larger than the 16 bytes Linux needs for a name with its terminator, so a shortened name was
    // cut when it was set, not when it was read here.
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    observed->osName = name;
    observed->argument = raw;
    observed->scheduling = test_support::CurrentScheduling();
    observed->runs.fetch_add(1);
}

// Starts Observe on a joinable thread and joins it.
void RunObserved(Observed& observed, const char* name, PlatformThreadSchedule schedule = {})
{
    PlatformThreadStart start;
    start.entry = Observe;
    start.argument = &observed;
    start.name = name;
    start.schedule = schedule;
    PlatformThreadId id = 0;
    // A failed ASSERT leaves only this helper. The caller goes on with observed at its initial
    // values, so its own checks on runs still matter.
    ASSERT_EQ(PlatformThread::Create(start, &id), 0);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(PlatformThread::Join(id), 0);
}

TEST(PlatformThreadConcurrencyTest, CreateRunsEntryOnceWithItsArgument)
{
    Observed observed;
    RunObserved(observed, "plain");
    EXPECT_EQ(observed.runs.load(), 1);
    EXPECT_EQ(observed.argument, &observed);
}

TEST(PlatformThreadConcurrencyTest, CreateRefusesMissingEntryOrIdentifierSlot)
{
    PlatformThreadStart start;
    PlatformThreadId id = 1234;
    // The entry is still null here. Besides returning -1, Create resets the identifier from 1234
    // to 0, so a stale value cannot pass for a thread.
    EXPECT_EQ(PlatformThread::Create(start, &id), -1);
    EXPECT_EQ(id, 0u);

    Observed observed;
    start.entry = Observe;
    start.argument = &observed;
    EXPECT_EQ(PlatformThread::Create(start, nullptr), -1); // a joinable thread nobody could join
    EXPECT_EQ(observed.runs.load(), 0);
}

// The label becomes part of the test name, so it must be unique and made of letters and digits.
struct NameCase {
    const char* label;
    const char* given;
    const char* expected;
};

class PlatformThreadNameTest : public ::testing::TestWithParam<NameCase>
{
};

// Linux keeps 15 bytes; a cut must not split a UTF-8 sequence
// ("\xC3\xA9" is e-acute, "\xE2\x82\xAC" the euro sign).
TEST_P(PlatformThreadNameTest, OsNameIsCutToFifteenBytesOnCharacterBoundary)
{
    Observed observed;
    RunObserved(observed, GetParam().given);
    EXPECT_EQ(observed.osName, GetParam().expected);
}

// Fourteen letters and a two-byte character make 16 bytes; a cut at 15 would leave half the
// character, so 14 bytes remain. Five euro signs are exactly 15 bytes and stay whole. With "ab" in
// front they make 17, the cut falls inside the fifth sign, and "ab" with four signs, 14 bytes, is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Names, PlatformThreadNameTest,
    ::testing::Values(NameCase{"Short", "worker", "worker"},
                      NameCase{"ExactlyFifteen", "fifteen_bytes_x", "fifteen_bytes_x"},
                      NameCase{"Long", "a_name_longer_than_fifteen", "a_name_longer_t"},
                      NameCase{"TwoByteAcrossCut", "abcdefghijklmn\xC3\xA9", "abcdefghijklmn"},
                      NameCase{"ThreeByteFillsExactly",
                               "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
                               "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
                      NameCase{"ThreeByteAcrossCut",
                               "ab\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
                               "ab\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"}),
    [](const ::testing::TestParamInfo<NameCase>& nameInfo) {
        return std::string(nameInfo.param.label);
    });

TEST(PlatformThreadConcurrencyTest, SetCurrentNameWithNullGivesNoname)
{
    std::string name;
    // A thread of its own, so that the test runner's thread keeps its name.
    std::thread thread([&name] {
        PlatformThread::SetCurrentName(nullptr);
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
    });
    thread.join();
    EXPECT_EQ(name, "noname");
}

TEST(PlatformThreadConcurrencyTest, UtilityClassRaisesNiceValue)
{
    Observed observed;
    RunObserved(observed, "utility", {PlatformThreadClass::kUtility, 0});
    // At least, not exactly: a larger nice value means an even lower priority and passes too.
    EXPECT_GE(observed.scheduling.nice, PlatformThread::kUtilityNice);
    EXPECT_EQ(observed.scheduling.policy, SCHED_OTHER);
}

// Without CAP_SYS_NICE and with no RLIMIT_RTPRIO allowance the request is
// refused; the thread must still start and run at the normal policy.
TEST(PlatformThreadConcurrencyTest, RefusedRoundRobinStillRunsTheThread)
{
    Observed observed;
    const int limit = test_support::RealTimePriorityLimit();
    const std::uint64_t refusedBefore = PlatformThread::RefusedScheduleCount();
    bool dropped = false;
    // Linux keeps capabilities per thread and hands them on to the threads it creates. Dropping
    // the privilege on a separate thread therefore affects the thread RunObserved starts, but not
    // the test runner.
    std::thread unprivileged([&] {
        dropped = test_support::DropNicePrivilegeOfCurrentThread();
        if (dropped)
            RunObserved(
                observed, "rt-refused",
                {PlatformThreadClass::kRoundRobin, PlatformThread::RoundRobinMaxPriority()});
    });
    unprivileged.join();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(observed.runs.load(), 1);
    if (limit == 0) {
        EXPECT_EQ(observed.scheduling.policy, SCHED_OTHER);
        EXPECT_GT(PlatformThread::RefusedScheduleCount(), refusedBefore);
    } else {
        // The allowance is taken instead of nothing.
        EXPECT_EQ(observed.scheduling.policy, SCHED_RR);
        EXPECT_LE(observed.scheduling.priority, limit);
    }
}

TEST(PlatformThreadConcurrencyTest, ExplicitPolicyKeepsRealTimeFromBeingInherited)
{
    // A default-class thread made by a real-time thread runs at the normal
    // policy. Needs the privilege to make the first thread real-time.
    Observed outer;
    Observed inner;
    const std::uint64_t refusedBefore = PlatformThread::RefusedScheduleCount();
    struct Pair {
        Observed* outer;
        Observed* inner;
    } pair{&outer, &inner};
    PlatformThreadStart start;
    // Runs on the outer thread, which notes its own scheduling and then creates and joins the
    // inner one. The inner thread's creator is thus the one that may be real-time.
    start.entry = [](void* raw) {
        auto* p = static_cast<Pair*>(raw);
        Observe(p->outer);
        RunObserved(*p->inner, "inner");
    };
    start.argument = &pair;
    start.schedule = {PlatformThreadClass::kRoundRobin, 1};
    PlatformThreadId id = 0;
    ASSERT_EQ(PlatformThread::Create(start, &id), 0);
    ASSERT_EQ(PlatformThread::Join(id), 0);
    EXPECT_EQ(inner.runs.load(), 1);
    EXPECT_EQ(inner.scheduling.policy, SCHED_OTHER);
    // If the outer thread did not get SCHED_RR, the checks on the inner one say nothing about
    // inheritance. The test then verifies that the refusal was counted and reports itself as
    // skipped.
    if (outer.scheduling.policy != SCHED_RR) {
        EXPECT_GT(PlatformThread::RefusedScheduleCount(), refusedBefore);
        GTEST_SKIP() << "no privilege for real-time scheduling here";
    }
}

TEST(PlatformThreadConcurrencyTest, ExceptionFromEntryIsCaughtAtTheThreadBoundary)
{
    const std::uint64_t caughtBefore = PlatformThread::CaughtExceptionCount();
    PlatformThreadStart start;
    // An exception that left a thread's start function would end the whole program, so getting as
    // far as the count already shows that it was stopped.
    start.entry = [](void*) { throw std::runtime_error("thrown on purpose"); };
    PlatformThreadId id = 0;
    ASSERT_EQ(PlatformThread::Create(start, &id), 0);
    ASSERT_EQ(PlatformThread::Join(id), 0);
    EXPECT_EQ(PlatformThread::CaughtExceptionCount(), caughtBefore + 1);
}

struct Sleeper {
    std::latch started{1};
    bool woke = false;
    bool unwound = false;
};

TEST(PlatformThreadConcurrencyTest, CancelEndsASleepingThreadAndUnwindsIt)
{
    Sleeper sleeper;
    PlatformThreadStart start;
    start.entry = [](void* raw) {
        auto* s = static_cast<Sleeper*>(raw);
        // The destructor runs on a normal return as well as on cancellation. Only unwound being
        // true together with woke being false shows that the cancel unwound the stack.
        struct Flag {
            bool* flag;
            ~Flag() { *flag = true; }
        } unwound{&s->unwound};
        s->started.count_down();
        // 3'600'000'000 microseconds are one hour, so the sleep cannot run out by itself during
        // the test.
        PlatformClock::SleepUntil(PlatformClock::MonotonicMicroseconds() + 3'600'000'000LL);
        s->woke = true;
    };
    start.argument = &sleeper;
    PlatformThreadId id = 0;
    ASSERT_EQ(PlatformThread::Create(start, &id), 0);
    // The latch is counted down after the Flag object is built. Cancelling earlier could end the
    // thread before there was anything to unwind.
    sleeper.started.wait();
    ASSERT_EQ(PlatformThread::Cancel(id), 0);
    ASSERT_EQ(PlatformThread::Join(id), 0);
    EXPECT_FALSE(sleeper.woke);
    EXPECT_TRUE(sleeper.unwound);
}

TEST(PlatformThreadConcurrencyTest, DetachedThreadRunsWithoutJoin)
{
    // Static, because nobody joins the thread: it may still be inside count_down when the test
    // function returns.
    static std::latch done{1};
    PlatformThreadStart start;
    start.entry = [](void*) { done.count_down(); };
    start.detached = true;
    ASSERT_EQ(PlatformThread::Create(start, nullptr), 0);
    done.wait();
}

TEST(PlatformThreadConcurrencyTest, CurrentDiffersBetweenThreadsAndIsNeverZero)
{
    const PlatformThreadId mine = PlatformThread::Current();
    PlatformThreadId theirs = 0;
    std::thread other([&theirs] { theirs = PlatformThread::Current(); });
    // The join also orders the write to theirs before the reads below.
    other.join();
    EXPECT_NE(mine, 0u);
    EXPECT_NE(theirs, 0u);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(PlatformThread::Current(), mine);
}

} // namespace

namespace
{

// open is guarded by mutex. finished is atomic because the test reads it without joining the
// thread.
struct LetGoGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> finished{false};
};

void WaitAtGate(void* argument)
{
    auto* gate = static_cast<LetGoGate*>(argument);
    std::unique_lock<std::mutex> lock(gate->mutex);
    // The predicate covers a gate opened before the wait began as well as spurious wakeups.
    gate->opened.wait(lock, [gate] { return gate->open; });
    gate->finished.store(true);
}

} // namespace

// A library is unloaded only once the threads nobody joins have ended: the
// wait gives up at its limit while one still runs, and returns as soon as
// it has gone, created detached or let go later.
TEST(PlatformThreadLetGo, WaitsForDetachedThreadsUntilTheyEnd)
{
    LetGoGate detachedGate;
    LetGoGate laterGate;
    PlatformThreadStart start;
    start.entry = WaitAtGate;
    start.argument = &detachedGate;
    start.detached = true;
    ASSERT_EQ(PlatformThread::Create(start, nullptr), 0);
    PlatformThreadId later = 0;
    // The same start struct serves again: this thread begins joinable and is let go by Detach, the
    // other way for a thread to end up with nobody to join it.
    start.argument = &laterGate;
    start.detached = false;
    ASSERT_EQ(PlatformThread::Create(start, &later), 0);
    ASSERT_EQ(PlatformThread::Detach(later), 0);

    // Other tests of this process may have let threads go too.
    EXPECT_GE(PlatformThread::WaitForLetGoThreads(50), 2);
    for (LetGoGate* gate : {&detachedGate, &laterGate}) {
        // Setting open under the mutex keeps the change from slipping in between a thread's check
        // of the predicate and its sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
        gate->opened.notify_all();
    }
    (void)PlatformThread::WaitForLetGoThreads(10000);
    // The finished flags decide here. The count returned by the wait is ignored, since it may
    // include threads of other tests.
    EXPECT_TRUE(detachedGate.finished.load());
    EXPECT_TRUE(laterGate.finished.load());
}
