#include "framework/KernelKit/WorkerThread.h"

#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PTime.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ThreadPrivileges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <pthread.h>
#include <string>

namespace
{

using Token = WorkerThread::WorkerThreadToken;

using test_support::kWaitLimit;

using test_support::AcquireWithin;
using test_support::SignalOnDestroy;
using test_support::WaitUntil;

class WorkerThreadEndTest : public ::testing::TestWithParam<int>
{
};

// A function answering false on its n-th call runs n times; the thread then
// ends by itself, and the state goes once the owner lets go too. The thread
// reports that it stopped a moment before it lets go of its own reference,
// so the last reference may fall on either side: the release is waited for.
TEST_P(WorkerThreadEndTest, RunsUntilTheFunctionAnswersFalse)
{
    const int lastCall = GetParam();
    PSemaphore freed;
    auto calls = std::make_shared<std::atomic<int>>(0);
    {
        auto signal = std::make_shared<SignalOnDestroy>(&freed);
        WorkerThread worker(
            [calls, lastCall, signal](Token*) { return calls->fetch_add(1) + 1 < lastCall; },
            "audiolevel", true);
        signal.reset();
        ASSERT_TRUE(WaitUntil([&worker] { return !worker.IsRunning(); }));
        EXPECT_EQ(calls->load(), lastCall);
        EXPECT_FALSE(freed.TryAcquire()); // the owner still holds the state
    }
    EXPECT_TRUE(AcquireWithin(freed)); // nothing holds the state any more
    EXPECT_EQ(calls->load(), lastCall);
}

INSTANTIATE_TEST_SUITE_P(Calls, WorkerThreadEndTest, ::testing::Values(1, 3));

TEST(WorkerThreadConcurrencyTest, StopReturnsAtOnceAndTheThreadEndsAfterItsCall)
{
    PSemaphore freed;
    PSemaphore called;
    PSemaphore sawStop;
    auto signal = std::make_shared<SignalOnDestroy>(&freed);
    auto worker = std::make_unique<WorkerThread>(
        [signal, &called, &sawStop](Token* token) {
            called.Release();
            // A long call looks at the token to end early.
            if (WaitUntil([token] { return token->StopRequested(); }))
                sawStop.Release();
            return true;
        },
        "stopper", false);
    signal.reset();
    ASSERT_TRUE(AcquireWithin(called));
    worker->Stop();
    EXPECT_FALSE(worker->IsRunning());
    worker->Stop(); // only the first does anything
    worker->StopAndWaitForTermination();
    worker.reset(); // the thread may outlive its worker
    EXPECT_TRUE(AcquireWithin(sawStop));
    EXPECT_TRUE(AcquireWithin(freed));
}

TEST(WorkerThreadConcurrencyTest, StopAndWaitReturnsWhenTheFunctionHasRunForTheLastTime)
{
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    PSemaphore called;
    WorkerThread worker(
        [&](Token*) {
            inside.store(true);
            calls.fetch_add(1);
            called.Release();
            p_snooze(20000); // so that the stop usually arrives during a call
            inside.store(false);
            return true;
        },
        "waiter", true);
    ASSERT_TRUE(AcquireWithin(called));
    worker.StopAndWaitForTermination();
    EXPECT_FALSE(inside.load());
    const int callsAtStop = calls.load();
    EXPECT_FALSE(worker.IsRunning());
    worker.StopAndWaitForTermination(); // nothing to do the second time
    worker.Stop();
    p_snooze(50000);
    EXPECT_EQ(calls.load(), callsAtStop);
}

// The thread signals nobody when it ends by itself; a later wait must see
// that it has ended instead of waiting for a signal that never comes.
TEST(WorkerThreadConcurrencyTest, StopAndWaitReturnsAtOnceAfterTheThreadEndedByItself)
{
    auto worker = std::make_unique<WorkerThread>([](Token*) { return false; }, "", false);
    ASSERT_TRUE(WaitUntil([&worker] { return !worker->IsRunning(); }));

    PSemaphore returned;
    WorkerThread* raw = worker.get();
    Async waiter([raw, &returned] {
        raw->StopAndWaitForTermination();
        returned.Release();
    });
    ASSERT_EQ(waiter.Status(), 0);
    if (!AcquireWithin(returned)) {
        (void)worker.release(); // the stuck waiter still uses it
        FAIL() << "StopAndWaitForTermination did not return";
    }
}

TEST(WorkerThreadConcurrencyTest, StopAndWaitFromInsideTheFunctionDoesNotWaitForItself)
{
    std::atomic<WorkerThread*> self{nullptr};
    std::atomic<int> calls{0};
    PSemaphore stopped;
    PSemaphore freed;
    auto signal = std::make_shared<SignalOnDestroy>(&freed);
    auto worker = std::make_unique<WorkerThread>(
        [&, signal](Token*) {
            calls.fetch_add(1);
            WorkerThread* owner = self.load();
            if (owner == nullptr)
                return true;
            owner->StopAndWaitForTermination();
            stopped.Release();
            return true;
        },
        "selfstop", false);
    signal.reset();
    self.store(worker.get());
    ASSERT_TRUE(AcquireWithin(stopped));
    worker.reset();
    ASSERT_TRUE(AcquireWithin(freed)); // the thread ended after that call
    const int callsAtEnd = calls.load();
    EXPECT_GE(callsAtEnd, 1);
}

// Workers stopped and destroyed before their threads got to run: each
// thread must still find its name and function (ASan and TSan watch).
TEST(WorkerThreadConcurrencyTest, WorkerDestroyedBeforeItsThreadStarts)
{
    constexpr int kWorkers = 50;
    PSemaphore freed;
    std::atomic<int> calls{0};
    for (int i = 0; i < kWorkers; i++) {
        auto signal = std::make_shared<SignalOnDestroy>(&freed);
        PString name("a-worker-with-a-long-heap-name-");
        name += PString(std::to_string(i));
        WorkerThread worker(
            [signal, &calls](Token*) {
                calls.fetch_add(1);
                return true;
            },
            name, i % 2 == 0);
    }
    for (int i = 0; i < kWorkers; i++)
        ASSERT_TRUE(AcquireWithin(freed)) << i;
}

struct NameCase {
    const char* label;
    const char* name;
    bool lowPriority;
    const char* threadName; // as the system keeps it (15 bytes)
};

void PrintTo(const NameCase& nameCase, std::ostream* out)
{
    *out << nameCase.label;
}

class WorkerThreadNameTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(WorkerThreadNameTest, ThreadRunsNamedAtItsPriority)
{
    const NameCase& param = GetParam();
    struct Seen {
        std::string name;
        test_support::ThreadScheduling scheduling;
        PSemaphore done;
    };
    auto seen = std::make_shared<Seen>();
    const test_support::ThreadScheduling creator = test_support::CurrentScheduling();
    WorkerThread worker(
        [seen](Token*) {
            char name[64] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            seen->name = name;
            seen->scheduling = test_support::CurrentScheduling();
            seen->done.Release();
            return false;
        },
        param.name, param.lowPriority);
    ASSERT_TRUE(AcquireWithin(seen->done));
    EXPECT_EQ(seen->name, param.threadName);
    EXPECT_STREQ(worker.Name().String(), param.name);
    if (param.lowPriority)
        EXPECT_GE(seen->scheduling.nice, PlatformThread::kUtilityNice);
    else
        EXPECT_EQ(seen->scheduling.nice, creator.nice);
}

INSTANTIATE_TEST_SUITE_P(Names, WorkerThreadNameTest,
                         ::testing::Values(NameCase{"LevelMeter", "audiolevel", true, "audiolevel"},
                                           NameCase{"Empty", "", false, "worker_thread"},
                                           NameCase{"Long", "background-analysis", false,
                                                    "background-anal"}),
                         [](const auto& nameInfo) { return std::string(nameInfo.param.label); });

} // namespace
