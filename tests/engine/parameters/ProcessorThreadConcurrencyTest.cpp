#include "engine/parameters/ProcessorThread.h"

#include "framework/KernelKit/PSemaphore.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using test_support::AcquireWithin;
using test_support::SignalOnDestroy;
using test_support::WaitUntil;

// What the processing function saw. The vector belongs to the worker's
// thread until `count` (written after it) says the test may read it.
struct Record {
    std::vector<int> values;
    std::atomic<int> count{0};
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
};

// The function holds the first value until `gate` is released, so that
// everything queued meanwhile waits in the queue.
ProcessorThread<int>::ProcessingFunction Recording(Record* record, PSemaphore* entered,
                                                   PSemaphore* gate)
{
    return [record, entered, gate](const int& value) {
        if (record->inside.fetch_add(1) != 0)
            record->overlaps.fetch_add(1);
        if (record->count.load() == 0 && gate != nullptr) {
            entered->Release();
            if (!AcquireWithin(*gate))
                ADD_FAILURE() << "gate never opened";
        }
        record->values.push_back(value);
        record->inside.fetch_sub(1);
        record->count.fetch_add(1, std::memory_order_release);
        return true;
    };
}

// Values queued faster than they are processed are all processed, in order,
// one at a time.
TEST(ProcessorThreadConcurrencyTest, ProcessesQueuedValuesInOrderOneAtATime)
{
    constexpr int kValues = 500;
    Record record;
    PSemaphore entered;
    PSemaphore gate;
    ProcessorThread<int> worker("fifo", Recording(&record, &entered, &gate), 2000000, false,
                                kValues);
    ASSERT_EQ(worker.StartProcessing(), kStatusOk);
    ASSERT_EQ(worker.Process(0), kStatusOk);
    ASSERT_TRUE(AcquireWithin(entered));
    for (int i = 1; i < kValues; i++)
        ASSERT_EQ(worker.Process(i), kStatusOk);
    gate.Release();

    ASSERT_TRUE(WaitUntil([&] { return record.count.load(std::memory_order_acquire) == kValues; }));
    for (int i = 0; i < kValues; i++)
        ASSERT_EQ(record.values[size_t(i)], i);
    EXPECT_EQ(record.overlaps.load(), 0);
    EXPECT_EQ(worker.DroppedCount(), 0);
}

// Several producers at once (the audio thread and the preview's worker):
// every value arrives once, each producer's values in its own order.
TEST(ProcessorThreadConcurrencyTest, KeepsEachProducersOrder)
{
    constexpr int kProducers = 4;
    constexpr int kEach = 400;
    Record record;
    ProcessorThread<int> worker("producers", Recording(&record, nullptr, nullptr), 2000000, false,
                                kProducers * kEach);
    ASSERT_EQ(worker.StartProcessing(), kStatusOk);

    std::vector<std::thread> producers;
    std::atomic<int> refused{0};
    for (int p = 0; p < kProducers; p++) {
        producers.emplace_back([&worker, &refused, p] {
            for (int i = 0; i < kEach; i++) {
                if (worker.Process(p << 16 | i) != kStatusOk)
                    refused.fetch_add(1);
            }
        });
    }
    for (std::thread& producer : producers)
        producer.join();
    ASSERT_EQ(refused.load(), 0);
    ASSERT_TRUE(WaitUntil(
        [&] { return record.count.load(std::memory_order_acquire) == kProducers * kEach; }));

    std::vector<int> next(kProducers, 0);
    for (int value : record.values) {
        const int producer = value >> 16;
        ASSERT_EQ(value & 0xFFFF, next[size_t(producer)]) << "producer " << producer;
        next[size_t(producer)]++;
    }
    EXPECT_EQ(record.overlaps.load(), 0);
}

// Process on a running worker neither allocates nor fails until the queue
// is full; then it drops and counts without blocking.
TEST(ProcessorThreadConcurrencyTest, ProcessNeverAllocatesAndDropsWhenFull)
{
    Record record;
    PSemaphore entered;
    PSemaphore gate;
    ProcessorThread<int> worker("bounded", Recording(&record, &entered, &gate), 2000000, false, 8);
    ASSERT_EQ(worker.StartProcessing(), kStatusOk);
    ASSERT_EQ(worker.Process(0), kStatusOk);
    ASSERT_TRUE(AcquireWithin(entered)); // the worker holds value 0 now

    int accepted = 0;
    int refused = 0;
    {
        test_support::AllocationScope scope;
        for (int i = 1; i <= 20; i++)
            (worker.Process(i) == kStatusOk ? accepted : refused)++;
        EXPECT_EQ(scope.Count(), 0u);
    }
    EXPECT_EQ(accepted, 8); // the queue's slots; the worker takes no more while busy
    EXPECT_EQ(refused, 12);
    EXPECT_EQ(worker.DroppedCount(), 12);
    gate.Release();
    ASSERT_TRUE(WaitUntil([&] { return record.count.load(std::memory_order_acquire) == 9; }));
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(record.values[size_t(i)], i);
}

// A function answering false ends the thread; values queued afterwards stay
// unprocessed, and the owner still stops cleanly.
TEST(ProcessorThreadConcurrencyTest, FunctionAnsweringFalseEndsTheThread)
{
    auto seen = std::make_shared<std::atomic<int>>(0);
    ProcessorThread<int> worker("ender", [seen](const int& value) {
        seen->fetch_add(1);
        return value != 2;
    });
    ASSERT_EQ(worker.StartProcessing(), kStatusOk);
    ASSERT_EQ(worker.Process(1), kStatusOk);
    ASSERT_EQ(worker.Process(2), kStatusOk);
    ASSERT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
    EXPECT_EQ(worker.Process(3), kStatusOk); // queued, never processed
    EXPECT_EQ(seen->load(), 2);
}

// Stopping an idle worker wakes it; on return its function is gone.
TEST(ProcessorThreadConcurrencyTest, StopWakesAnIdleWorkerAndFreesTheFunction)
{
    PSemaphore freed;
    {
        auto signal = std::make_shared<SignalOnDestroy>(&freed);
        ProcessorThread<int> worker("idle", [signal](const int&) { return true; });
        signal.reset();
        ASSERT_EQ(worker.StartProcessing(), kStatusOk);
        ASSERT_EQ(worker.Process(1), kStatusOk);
        ASSERT_TRUE(WaitUntil([&] { return worker.IsRunning(); }));
    }
    EXPECT_TRUE(freed.TryAcquire());
}

// A function still busy after the grace time is reported, and the owner
// waits for it: the function may use what it captured until it returns, and
// what it captured is gone by the time the owner's destructor returns.
TEST(ProcessorThreadConcurrencyTest, StopOutlastingTheGraceTimeIsReportedAndWaitedFor)
{
    PSemaphore entered;
    PSemaphore release;
    PSemaphore freed;
    auto owned = std::make_shared<std::atomic<int>>(0); // stands for the owner's state
    auto signal = std::make_shared<SignalOnDestroy>(&freed);
    auto worker = std::make_unique<ProcessorThread<int>>(
        "stuck",
        [&entered, &release, owned, signal](const int&) {
            entered.Release();
            if (!AcquireWithin(release))
                ADD_FAILURE() << "never released";
            owned->fetch_add(1); // still using the captured state
            return true;
        },
        1000, false);
    signal.reset();
    ASSERT_EQ(worker->StartProcessing(), kStatusOk);
    ASSERT_EQ(worker->Process(1), kStatusOk);
    ASSERT_EQ(worker->Process(2), kStatusOk); // dropped by the stop
    ASSERT_TRUE(AcquireWithin(entered));

    const std::int64_t overrunsBefore = ProcessorThread<int>::GraceTimeOverrunCount();
    std::atomic<bool> destroyed{false};
    std::thread owner([&] {
        worker.reset();
        destroyed.store(true);
    });
    ASSERT_TRUE(
        WaitUntil([&] { return ProcessorThread<int>::GraceTimeOverrunCount() > overrunsBefore; }));
    EXPECT_FALSE(destroyed.load()); // the function cannot have returned yet
    EXPECT_FALSE(freed.TryAcquire());

    release.Release();
    owner.join();
    EXPECT_TRUE(freed.TryAcquire()); // freed before the destructor returned
    EXPECT_EQ(owned->load(), 1);     // value 2 was never processed
}

// Destroying the worker from inside its own function does not deadlock;
// the thread ends after that call and frees what it holds.
TEST(ProcessorThreadConcurrencyTest, DestroyedFromItsOwnFunction)
{
    PSemaphore freed;
    std::atomic<ProcessorThread<int>*> self{nullptr};
    auto signal = std::make_shared<SignalOnDestroy>(&freed);
    auto* worker = new ProcessorThread<int>("self", [&self, signal](const int&) {
        delete self.exchange(nullptr);
        return true;
    });
    signal.reset();
    self.store(worker);
    ASSERT_EQ(worker->StartProcessing(), kStatusOk);
    ASSERT_EQ(worker->Process(1), kStatusOk);
    EXPECT_TRUE(AcquireWithin(freed));
    EXPECT_EQ(self.load(), nullptr);
}

// The order of choice: the selector, else the first chooser, else the
// second, else the queue's order. Value 0 holds the worker until the rest
// are queued, so every choice is made among all of them.
struct ChoiceCase {
    const char* name;
    ProcessorThread<int>::Selector selector;
    bool (*first)(const int&);
    bool (*second)(const int&);
    std::vector<int> expected;
};

int PickLast(const TArray<int>& waiting)
{
    return waiting.CountItems() - 1;
}
int PickOutside(const TArray<int>&)
{
    return 99;
}
bool IsAboveThree(const int& value)
{
    return value > 3;
}
bool IsEven(const int& value)
{
    return value % 2 == 0;
}

class ProcessorThreadChoiceTest : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P(ProcessorThreadChoiceTest, PicksTheNextValue)
{
    const ChoiceCase& choice = GetParam();
    Record record;
    PSemaphore entered;
    PSemaphore gate;
    ProcessorThread<int> worker("choice", Recording(&record, &entered, &gate));
    ASSERT_EQ(worker.SetSelector(choice.selector), kStatusOk);
    ProcessorThread<int>::Chooser first, second;
    if (choice.first != nullptr)
        first = choice.first;
    if (choice.second != nullptr)
        second = choice.second;
    ASSERT_EQ(worker.SetChoosers(first, second), kStatusOk);
    ASSERT_EQ(worker.StartProcessing(), kStatusOk);
    ASSERT_EQ(worker.Process(0), kStatusOk);
    ASSERT_TRUE(AcquireWithin(entered));
    for (int i = 1; i <= 5; i++)
        ASSERT_EQ(worker.Process(i), kStatusOk);
    gate.Release();
    ASSERT_TRUE(WaitUntil([&] { return record.count.load(std::memory_order_acquire) == 6; }));
    EXPECT_EQ(record.values, choice.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessorThreadChoiceTest,
    ::testing::Values(
        ChoiceCase{"FirstInFirstOut", nullptr, nullptr, nullptr, {0, 1, 2, 3, 4, 5}},
        ChoiceCase{"Selector", PickLast, IsEven, nullptr, {0, 5, 4, 3, 2, 1}},
        ChoiceCase{
            "SelectorOutOfRangeTakesFirst", PickOutside, nullptr, nullptr, {0, 1, 2, 3, 4, 5}},
        ChoiceCase{"FirstChooser", nullptr, IsAboveThree, IsEven, {0, 4, 5, 2, 1, 3}},
        ChoiceCase{"SecondChooser", nullptr, nullptr, IsEven, {0, 2, 4, 1, 3, 5}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& testInfo) { return testInfo.param.name; });

} // namespace
