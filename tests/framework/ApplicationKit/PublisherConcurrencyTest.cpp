/*
 * Runs publishing, subscribing and unsubscribing against each other on several threads and counts
 * what the callbacks saw. The guarantees under test are that a lasting record misses no event,
 * that a callback's state outlives a running call, and that a subscriber may be deleted as soon as
 * Unsubscribe returns. The last test sets up two callbacks that remove each other, where waiting
 * for the other call would never end. The atomics that callbacks touch are declared before the
 * threads, and the threads are joined before the final checks.
 */
#include "framework/ApplicationKit/Publisher.h"

#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using test_support::WaitUntil;

TEST(PublisherConcurrencyTest, PublishingOnSeveralThreadsReachesEveryRecordOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    Publisher publisher;
    std::atomic<int> calls{0};
    int identity = 0;
    publisher.Subscribe(&identity, 1, [&](Publisher*, std::uint32_t, void*, int) { calls++; });
    std::atomic<bool> stop{false};
    // This thread keeps changing the record list while the others walk it. It adds one record
    // without a key and one with key 3, and a single Unsubscribe removes both.
    std::thread churn([&] {
        int other = 0;
        while (!stop.load()) {
            publisher.Subscribe(&other, 1, [](Publisher*, std::uint32_t, void*, int) {});
            publisher.Subscribe(&other, 1, 3, [](Publisher*, std::uint32_t, void*, int) {});
            publisher.Unsubscribe(&other);
        }
    });
    std::vector<std::thread> publishers;
    for (int t = 0; t < kThreads; t++) {
        publishers.emplace_back([&] {
            for (int i = 0; i < kRounds; i++)
                publisher.PublishEvent(1, i);
        });
    }
    for (std::thread& thread : publishers)
        thread.join();
    // The churn is stopped only after the publishers have finished, so it overlaps all of their
    // work. Its loop tests the flag after an Unsubscribe, so none of its records is left for the
    // final count.
    stop = true;
    churn.join();
    // Four threads with 2000 rounds each must give exactly 8000 calls: a lost call or a double one
    // changes the sum.
    EXPECT_EQ(calls.load(), kThreads * kRounds);
    EXPECT_EQ(publisher.CountSubscribers(), 1);
}

TEST(PublisherConcurrencyTest, ReplacedCallbackStaysValidWhileItRuns)
{
    // Each callback owns its state; replacing it while another thread runs
    // it must not free that state under the running call.
    Publisher publisher;
    int identity = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    auto make = [&bad](int value) {
        // The 64 elements all hold the value that the callback also keeps by itself. Memory
        // released or reused during a call would show up as an element that differs.
        auto state = std::make_shared<std::vector<int>>(64, value);
        return [state, &bad, value](Publisher*, std::uint32_t, void*, int) {
            for (int element : *state) {
                if (element != value)
                    bad++;
            }
        };
    };
    publisher.Subscribe(&identity, 1, make(0));
    std::thread publishing([&] {
        while (!stop.load())
            publisher.PublishEvent(1, 0);
    });
    // The same subscriber and mask replace the one existing record each time, hence the count of 1
    // at the end.
    for (int i = 1; i < 2000; i++)
        publisher.Subscribe(&identity, 1, make(i));
    stop = true;
    publishing.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(publisher.CountSubscribers(), 1);
}

TEST(PublisherConcurrencyTest, SubscriberMayGoRightAfterUnsubscribing)
{
    struct Subscriber {
        std::atomic<int> calls{0};
        std::uint32_t magic = 0xA11CE;
        // Clearing the mark on destruction lets a late call be noticed even without a memory
        // checker.
        ~Subscriber() { magic = 0; }
    };
    Publisher publisher;
    std::atomic<bool> stop{false};
    std::atomic<int> deadCalls{0};
    std::vector<std::thread> publishers;
    for (int t = 0; t < 2; t++) {
        publishers.emplace_back([&] {
            while (!stop.load())
                publisher.PublishEvent(1, 0);
        });
    }
    for (int round = 0; round < 300; round++) {
        auto* subscriber = new Subscriber;
        publisher.Subscribe(subscriber, 1,
                            [subscriber, &deadCalls](Publisher*, std::uint32_t, void*, int) {
                                if (subscriber->magic != 0xA11CE)
                                    deadCalls++;
                                subscriber->calls++;
                            });
        // Every tenth round waits for at least one call, so those rounds are sure to remove a
        // subscriber that is in use. The other rounds remove it at once and hit the moment of
        // subscribing as well.
        while (subscriber->calls.load() == 0 && round % 10 == 0)
            std::this_thread::yield();
        // Unsubscribe has to wait for a call still running on another thread, because the next
        // line frees what that call uses.
        publisher.Unsubscribe(subscriber);
        delete subscriber;
    }
    stop = true;
    for (std::thread& thread : publishers)
        thread.join();
    EXPECT_EQ(deadCalls.load(), 0);
}

TEST(PublisherConcurrencyTest, CallbacksRemovingEachOtherOnTwoThreadsEnd)
{
    // A's callback (run for event 1) removes B while B's callback (run for
    // event 2 on another thread) removes A: each would wait for the other's
    // call to end.
    Publisher publisher;
    int a = 0;
    int b = 0;
    std::atomic<int> entered{0};
    auto removing = [&](void const* other) {
        return [&entered, other](Publisher* from, std::uint32_t, void*, int) {
            entered++;
            (void)WaitUntil([&entered] { return entered.load() >= 2; });
            // Both callbacks are normally inside their calls by now, since each waited for the
            // second entry. That wait is bounded, so a late thread can't block the test.
            from->Unsubscribe(other);
        };
    };
    // The masks 1 and 2 make each event run just one of the two callbacks, each on its own thread.
    publisher.Subscribe(&a, 1, removing(&b));
    publisher.Subscribe(&b, 2, removing(&a));
    std::atomic<int> done{0};
    std::thread first([&] {
        publisher.PublishEvent(1, 0);
        done++;
    });
    std::thread second([&] {
        publisher.PublishEvent(2, 0);
        done++;
    });
    // A deadlock fails here (the joins below then end the run) instead of
    // hanging the suite.
    ASSERT_TRUE(WaitUntil([&] { return done.load() == 2; }));
    first.join();
    second.join();
    // Both removals must have taken effect even though the removed callbacks were still running.
    EXPECT_EQ(publisher.CountSubscribers(), 0);
}

} // namespace
