#include "framework/KernelKit/TimerThread.h"

#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PTime.h"

#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using TaskID = TimerThread::TaskID;

using test_support::kWaitLimit;
constexpr std::int64_t kRepeat = 16000; // a power-of-two number of milliseconds

// A group id written as four characters, first character in the top byte.
constexpr std::uint32_t Code(const char (&text)[5])
{
    return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
           std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3]));
}

using test_support::AcquireWithin;
using test_support::SignalOnDestroy;
using test_support::WaitUntil;

// The run counts a task received, in order; `ran` gets a unit per run.
struct Recorder {
    void Record(int runCount)
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            counts.push_back(runCount);
        }
        ran.Release();
    }
    std::vector<int> Counts()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return counts;
    }
    int Runs() { return static_cast<int>(Counts().size()); }

    std::mutex mutex;
    std::vector<int> counts;
    PSemaphore ran;
};

int CountThreadsNamed(const std::string& name)
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName == name)
            count++;
    }
    closedir(tasks);
    return count;
}

class TimerThreadConcurrencyTest : public ::testing::Test
{
protected:
    // Lets `passes` more passes of the timer run: a probe task in a group of
    // its own runs that many times. Tasks that were due all along have had
    // their chance by then.
    bool LetPassesRun(int passes = 3)
    {
        PSemaphore done;
        const TaskID probe = fTimer->Execute(
            [&done, passes](int runCount) {
                if (runCount + 1 == passes)
                    done.Release();
                return true;
            },
            Code("prob"), 0, kRepeat, passes, true);
        return probe != TaskID::kNone && AcquireWithin(done);
    }

    // Waits until a pass leaves no task listed. Call it once every task of
    // interest is known to be listed (it has run), or the list may be found
    // empty before they were added.
    bool WaitUntilEmpty()
    {
        auto empty = std::make_shared<PSemaphore>();
        fTimer->OnEmptyTimerQueue([empty](TimerThread*) {
            empty->Release();
            return false;
        });
        const bool reached = AcquireWithin(*empty);
        fTimer->OnEmptyTimerQueue(nullptr);
        return reached;
    }

    std::unique_ptr<TimerThread> fTimer = std::make_unique<TimerThread>(true, kRepeat);
};

TEST_F(TimerThreadConcurrencyTest, PeriodicTaskRunsWithRisingCountsAndLowersResolution)
{
    TimerThread timer(true, TimerThread::kMaxResolution);
    Recorder recorder;
    const TaskID task = timer.Execute(
        [&recorder](int runCount) {
            recorder.Record(runCount);
            return true;
        },
        0, 0, kRepeat, TimerThread::kUnlimitedRuns, true);
    ASSERT_NE(task, TaskID::kNone);
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(AcquireWithin(recorder.ran)) << "run " << i;

    const std::vector<int> counts = recorder.Counts();
    for (int i = 0; i < static_cast<int>(counts.size()); i++)
        EXPECT_EQ(counts[size_t(i)], i);
    EXPECT_EQ(timer.Resolution(), kRepeat);

    timer.CancelTask(task);
    const int runsAtCancel = recorder.Runs();
    PSemaphore probeRan;
    ASSERT_NE(timer.Execute(
                  [&probeRan](int) {
                      probeRan.Release();
                      return true;
                  },
                  Code("prob"), 0, kRepeat, 3, true),
              TaskID::kNone);
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(AcquireWithin(probeRan));
    EXPECT_EQ(recorder.Runs(), runsAtCancel);
    // Removing the task that asked for the resolution does not raise it.
    EXPECT_EQ(timer.Resolution(), kRepeat);
}

struct EndCase {
    const char* label;
    std::int64_t repeatTime;
    int runLimit;
    const char* answers; // one per run, 'T' or 'F'; runs past the end answer true
    bool plainCallback;
    int expectedRuns;
};

void PrintTo(const EndCase& endCase, std::ostream* out)
{
    *out << endCase.label;
}

class TimerThreadEndTest : public TimerThreadConcurrencyTest,
                           public ::testing::WithParamInterface<EndCase>
{
};

struct CallbackCookie {
    Recorder* recorder;
    const char* answers;
};

bool Answer(const char* answers, int runCount)
{
    const std::string text(answers);
    return runCount >= static_cast<int>(text.size()) || text[size_t(runCount)] == 'T';
}

bool PlainCallback(void* cookie, int runCount)
{
    auto* state = static_cast<CallbackCookie*>(cookie);
    state->recorder->Record(runCount);
    return Answer(state->answers, runCount);
}

TEST_P(TimerThreadEndTest, TaskEndsAfterItsLastRunAndIsRemoved)
{
    const EndCase& param = GetParam();
    Recorder recorder;
    CallbackCookie cookie{&recorder, param.answers};
    TaskID task = TaskID::kNone;
    if (param.plainCallback) {
        task = fTimer->Execute(PlainCallback, &cookie, Code("task"), 0, param.repeatTime,
                               param.runLimit, false);
    } else {
        task = fTimer->Execute(
            [&recorder, answers = param.answers](int runCount) {
                recorder.Record(runCount);
                return Answer(answers, runCount);
            },
            Code("task"), 0, param.repeatTime, param.runLimit, false);
    }
    ASSERT_NE(task, TaskID::kNone);
    ASSERT_TRUE(AcquireWithin(recorder.ran));
    ASSERT_TRUE(WaitUntilEmpty());

    std::vector<int> expected;
    for (int i = 0; i < param.expectedRuns; i++)
        expected.push_back(i);
    EXPECT_EQ(recorder.Counts(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimerThreadEndTest,
    ::testing::Values(
        EndCase{"OneShot", 0, TimerThread::kUnlimitedRuns, "T", false, 1},
        EndCase{"OneShotIgnoresRunLimit", 0, 5, "T", false, 1},
        EndCase{"RunLimitThree", kRepeat, 3, "", false, 3},
        EndCase{"FalseOnFirstRun", kRepeat, TimerThread::kUnlimitedRuns, "F", false, 1},
        EndCase{"FalseOnThirdRun", kRepeat, TimerThread::kUnlimitedRuns, "TTF", false, 3},
        EndCase{"PlainCallbackRunLimitTwo", kRepeat, 2, "", true, 2},
        EndCase{"PlainCallbackFalse", kRepeat, TimerThread::kUnlimitedRuns, "TF", true, 2}),
    [](const auto& nameInfo) { return std::string(nameInfo.param.label); });

TEST_F(TimerThreadConcurrencyTest, HaltedTaskRunsOnceMorePerRestart)
{
    Recorder recorder;
    const TaskID task = fTimer->Execute(
        [&recorder](int runCount) {
            recorder.Record(runCount);
            return true;
        },
        Code("help"), 0, kRepeat, TimerThread::kHaltAfterRun, false);
    ASSERT_TRUE(AcquireWithin(recorder.ran));
    ASSERT_TRUE(LetPassesRun());
    EXPECT_EQ(recorder.Runs(), 1);

    for (int restart = 1; restart <= 2; restart++) {
        fTimer->RestartTask(task);
        ASSERT_TRUE(AcquireWithin(recorder.ran));
        ASSERT_TRUE(LetPassesRun());
        EXPECT_EQ(recorder.Runs(), restart + 1);
    }
    EXPECT_EQ(recorder.Counts(), (std::vector<int>{0, 1, 2}));
    // The recorders go with this body: the timer's thread ends first.
    fTimer.reset();
}

TEST_F(TimerThreadConcurrencyTest, GroupRequestsReachEveryTaskOfTheGroupOnly)
{
    Recorder first, second, other;
    auto recordInto = [](Recorder& recorder) {
        return [&recorder](int runCount) {
            recorder.Record(runCount);
            return true;
        };
    };
    // A long, irregular repeat time: each runs once, then waits.
    const std::int64_t longRepeat = 10000000;
    fTimer->Execute(recordInto(first), Code("grp1"), 0, longRepeat, 0, true);
    fTimer->Execute(recordInto(second), Code("grp1"), 0, longRepeat, 0, true);
    fTimer->Execute(recordInto(other), Code("grp2"), 0, longRepeat, 0, true);
    for (Recorder* recorder : {&first, &second, &other})
        ASSERT_TRUE(AcquireWithin(recorder->ran));

    fTimer->SetRepeatTime(Code("grp1"), kRepeat);
    fTimer->RestartTasks(Code("grp1"));
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(AcquireWithin(first.ran));
        ASSERT_TRUE(AcquireWithin(second.ran));
    }
    EXPECT_EQ(other.Runs(), 1);

    fTimer->HaltTasks(Code("grp1"));
    ASSERT_TRUE(LetPassesRun());
    const int firstRuns = first.Runs();
    const int secondRuns = second.Runs();
    ASSERT_TRUE(LetPassesRun());
    EXPECT_EQ(first.Runs(), firstRuns);
    EXPECT_EQ(second.Runs(), secondRuns);
    EXPECT_EQ(other.Runs(), 1);
    // The recorders go with this body: the timer's thread ends first.
    fTimer.reset();
}

TEST_F(TimerThreadConcurrencyTest, CancellingAGroupOrAllStopsThoseTasksAtOnce)
{
    Recorder help, overA, overB;
    auto recordInto = [](Recorder& recorder) {
        return [&recorder](int runCount) {
            recorder.Record(runCount);
            return true;
        };
    };
    fTimer->Execute(recordInto(help), Code("help"), 0, kRepeat, 0, true);
    fTimer->Execute(recordInto(overA), Code("over"), 0, kRepeat, 0, true);
    fTimer->Execute(recordInto(overB), Code("over"), 0, kRepeat, 0, true);
    for (Recorder* recorder : {&help, &overA, &overB})
        ASSERT_TRUE(AcquireWithin(recorder->ran));

    fTimer->CancelTasks(Code("over"));
    const int overARuns = overA.Runs();
    const int overBRuns = overB.Runs();
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(AcquireWithin(help.ran)); // the other group goes on
    EXPECT_EQ(overA.Runs(), overARuns);
    EXPECT_EQ(overB.Runs(), overBRuns);

    fTimer->CancelTasks(TimerThread::kAllGroups);
    const int helpRuns = help.Runs();
    ASSERT_TRUE(WaitUntilEmpty());
    EXPECT_EQ(help.Runs(), helpRuns);
}

// A refused duplicate's id stays safe to use: it names no task, so every
// request with it does nothing (the tasks listed are untouched).
TEST_F(TimerThreadConcurrencyTest, RefusedDuplicateNeverRunsAndItsIdNamesNothing)
{
    Recorder original, duplicate, allowed;
    auto recordInto = [](Recorder& recorder) {
        return [&recorder](int runCount) {
            recorder.Record(runCount);
            return true;
        };
    };
    fTimer->Execute(recordInto(original), Code("over"), 0, kRepeat, 0, false);
    ASSERT_TRUE(AcquireWithin(original.ran));
    const TaskID refused =
        fTimer->Execute(recordInto(duplicate), Code("over"), 0, kRepeat, 0, false);
    ASSERT_NE(refused, TaskID::kNone);
    fTimer->Execute(recordInto(allowed), Code("over"), 0, kRepeat, 0, true);
    ASSERT_TRUE(AcquireWithin(allowed.ran));

    fTimer->SetRepeatTime(refused, 1000);
    fTimer->HaltTask(refused);
    fTimer->RestartTask(refused);
    fTimer->CancelTask(refused);
    ASSERT_TRUE(LetPassesRun());
    const int originalRuns = original.Runs();
    const int allowedRuns = allowed.Runs();
    ASSERT_TRUE(LetPassesRun());

    EXPECT_EQ(duplicate.Runs(), 0);
    EXPECT_GT(original.Runs(), originalRuns);
    EXPECT_GT(allowed.Runs(), allowedRuns);
    EXPECT_EQ(fTimer->Resolution(), kRepeat); // the 1 ms repeat reached no task
    // The recorders go with this body: the timer's thread ends first.
    fTimer.reset();
}

class TimerThreadCancelTest : public TimerThreadConcurrencyTest,
                              public ::testing::WithParamInterface<bool>
{
};

// The caller of a cancel may free what the task uses as soon as the call
// returns: the task must have finished its run and must never run again,
// whether it was running at the time or merely collected for the pass.
TEST_P(TimerThreadCancelTest, CancelledTaskIsNotRunningAndNeverRunsAgain)
{
    const bool byGroup = GetParam();
    auto cancel = [this, byGroup](TaskID task, std::uint32_t group) {
        if (byGroup)
            fTimer->CancelTasks(group);
        else
            fTimer->CancelTask(task);
    };
    PSemaphore started;
    std::atomic<bool> inside{false};
    std::atomic<int> slowRuns{0};
    Recorder next;
    // Each run of the slow task outlasts the repeat time, so on every pass
    // both tasks are due, the slow one first.
    const TaskID slow = fTimer->Execute(
        [&](int) {
            inside.store(true);
            slowRuns.fetch_add(1);
            started.Release();
            p_snooze(30000);
            inside.store(false);
            return true;
        },
        Code("slow"), 0, kRepeat, 0, true);
    const TaskID nextTask = fTimer->Execute(
        [&next](int runCount) {
            next.Record(runCount);
            return true;
        },
        Code("next"), 0, kRepeat, 0, true);
    ASSERT_TRUE(AcquireWithin(next.ran));
    while (started.TryAcquire()) {
    }
    ASSERT_TRUE(AcquireWithin(started)); // a pass that collected both has begun

    cancel(nextTask, Code("next"));
    const int nextRuns = next.Runs();
    cancel(slow, Code("slow"));
    EXPECT_FALSE(inside.load());
    const int slowRunsAtCancel = slowRuns.load();
    ASSERT_TRUE(WaitUntilEmpty());
    EXPECT_EQ(slowRuns.load(), slowRunsAtCancel);
    EXPECT_EQ(next.Runs(), nextRuns);
}

INSTANTIATE_TEST_SUITE_P(Requests, TimerThreadCancelTest, ::testing::Bool(),
                         [](const auto& nameInfo) {
                             return std::string(nameInfo.param ? "ByGroup" : "ByTask");
                         });

TEST_F(TimerThreadConcurrencyTest, TasksAddAndCancelTasksFromInsideTheirCallbacks)
{
    // The ids are published after Execute returns; a task that runs before
    // it sees its id waits for a later run.
    std::atomic<TaskID> selfID{TaskID::kNone};
    std::atomic<int> selfRuns{0};
    std::atomic<int> groupRuns{0};
    Recorder added;
    PSemaphore acted;
    TimerThread* timer = fTimer.get();

    selfID = timer->Execute(
        [&](int) {
            selfRuns.fetch_add(1);
            const TaskID self = selfID.load();
            if (self == TaskID::kNone)
                return true;
            timer->Execute(
                [&added](int runCount) {
                    added.Record(runCount);
                    return true;
                },
                Code("addt"), 0, 0, 0, true);
            timer->CancelTask(self); // must neither wait for itself nor free itself now
            acted.Release();
            return true;
        },
        Code("self"), 0, kRepeat, 0, true);
    timer->Execute(
        [&](int) {
            groupRuns.fetch_add(1);
            TaskID listed = TaskID::kNone;
            EXPECT_TRUE(timer->HasTask_NoLock(Code("grpx"), &listed));
            EXPECT_NE(listed, TaskID::kNone);
            timer->CancelTasks(Code("grpx"));
            acted.Release();
            return true;
        },
        Code("grpx"), 0, kRepeat, 0, true);

    ASSERT_TRUE(AcquireWithin(acted));
    ASSERT_TRUE(AcquireWithin(acted));
    ASSERT_TRUE(AcquireWithin(added.ran));
    const int selfRunsAfter = selfRuns.load();
    ASSERT_TRUE(WaitUntilEmpty());
    EXPECT_EQ(selfRuns.load(), selfRunsAfter);
    EXPECT_EQ(groupRuns.load(), 1);
    EXPECT_EQ(added.Counts(), std::vector<int>{0});
}

TEST(TimerThreadLifetimeTest, DestroyingJoinsTheThreadAndFreesTheTasks)
{
    PSemaphore freed;
    PSemaphore ran;
    {
        // The coarsest resolution: the thread spends its time asleep.
        TimerThread timer(true, TimerThread::kMaxResolution);
        auto signal = std::make_shared<SignalOnDestroy>(&freed);
        timer.Execute(
            [signal, &ran](int) {
                ran.Release();
                return true;
            },
            0, 0, 4096000, 0, true);
        // Listed or still pending, a task is freed with the timer.
        timer.Execute([signal](int) { return true; }, 0, 100000000, 0, 0, true);
        signal.reset();
        ASSERT_TRUE(AcquireWithin(ran));
        EXPECT_EQ(CountThreadsNamed("timerthread"), 1);
    }
    EXPECT_TRUE(freed.TryAcquire()); // freed before the destructor returned
    EXPECT_EQ(CountThreadsNamed("timerthread"), 0);
}

TEST(TimerThreadLifetimeTest, OnEmptyAnsweringTrueEndsAndDeletesTheTimer)
{
    PSemaphore freed;
    auto* timer = new TimerThread(true, kRepeat);
    auto signal = std::make_shared<SignalOnDestroy>(&freed);
    timer->OnEmptyTimerQueue([signal](TimerThread* self) { return self != nullptr; });
    signal.reset();
    // The on-empty function goes with the timer; no leak report from ASan
    // follows either.
    ASSERT_TRUE(AcquireWithin(freed));
    EXPECT_TRUE(WaitUntil([] { return CountThreadsNamed("timerthread") == 0; }));
}

struct ResolutionCase {
    const char* label;
    std::vector<std::int64_t> repeatTimes; // in the order added
    std::int64_t expected;
};

void PrintTo(const ResolutionCase& resolutionCase, std::ostream* out)
{
    *out << resolutionCase.label;
}

class TimerThreadResolutionTest : public TimerThreadConcurrencyTest,
                                  public ::testing::WithParamInterface<ResolutionCase>
{
};

// Expected values: an exact power-of-two number of milliseconds counts as
// it is; any other time counts as 1000 x the power of two nearest to
// time / 8000 (integer division); the smallest wins, 1,024,000 at most.
TEST_P(TimerThreadResolutionTest, SmallestResolutionOfTheListedTasks)
{
    const ResolutionCase& param = GetParam();
    for (std::int64_t repeatTime : param.repeatTimes)
        fTimer->Execute([](int) { return true; }, Code("rsln"), 100000000, repeatTime, 0, true);
    PSemaphore marker; // runs after every earlier request was applied
    fTimer->Execute(
        [&marker](int) {
            marker.Release();
            return true;
        },
        Code("mark"), 0, 0, 0, true);
    ASSERT_TRUE(AcquireWithin(marker));
    EXPECT_EQ(fTimer->FindSmallestResolution(false), param.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimerThreadResolutionTest,
    ::testing::Values(ResolutionCase{"NoTask", {}, 1024000},
                      ResolutionCase{"ExactSixteenMs", {16000}, 16000},
                      ResolutionCase{"ExactAboveTheBound", {2048000}, 1024000},
                      ResolutionCase{"HundredMs", {100000}, 16000},
                      ResolutionCase{"OneSecond", {1000000}, 128000},
                      ResolutionCase{"ThreeSeconds", {3000000}, 256000},
                      ResolutionCase{"FiveMs", {5000}, 1000},
                      ResolutionCase{"ExactThenIrregular", {16000, 1000000}, 16000},
                      ResolutionCase{"IrregularThenExact", {1000000, 16000}, 16000}),
    [](const auto& nameInfo) { return std::string(nameInfo.param.label); });

TEST_F(TimerThreadConcurrencyTest, FirstDelaysCountOnlyWhenAsked)
{
    PSemaphore ran;
    fTimer->Execute(
        [&ran](int) {
            ran.Release();
            return true;
        },
        Code("dlay"), 8000, 10000000, 0, true);
    ASSERT_TRUE(AcquireWithin(ran));
    EXPECT_EQ(fTimer->FindSmallestResolution(true), 8000);
    EXPECT_EQ(fTimer->FindSmallestResolution(false), 1024000);
    EXPECT_EQ(fTimer->Resolution(), 8000); // applying requests counts first delays
}

} // namespace
