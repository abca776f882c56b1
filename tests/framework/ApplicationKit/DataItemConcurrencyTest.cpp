/*
 * Runs one DataItem from several threads to check that no notification is lost and that no call is
 * still running or yet to come once Unsubscribe has returned to another thread. A subscription is
 * a handler with its cookie, and the same pair removes it. The items and flags live on the test's
 * stack and are shared by reference, so the threads are joined before a test ends. Atomic flags
 * bring the threads into the order a test needs, and bounded waits keep a deadlock from hanging
 * it.
 */
#include "framework/ApplicationKit/DataItem.h"

#include "framework/KernelKit/PTime.h"

#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{

using test_support::WaitUntil;

constexpr int kItemThreads = 4;
constexpr int kItemRounds = 2000;

void CountCall(DataItem*, void* cookie)
{
    // Relaxed order is enough because the total is read only after the setting threads are joined.
    static_cast<std::atomic<int>*>(cookie)->fetch_add(1, std::memory_order_relaxed);
}

TEST(DataItemConcurrencyTest, SettersOnSeveralThreadsLoseNoNotification)
{
    // Every value set is new, so every set notifies exactly once, while
    // other subscriptions come and go.
    DataItem item(-1);
    std::atomic<int> calls{0};
    item.Subscribe(&CountCall, &calls);
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        // Its count is not checked; it only has to outlive each subscription, which ends before
        // the next pass.
        std::atomic<int> ignored{0};
        while (!stop.load()) {
            item.Subscribe(&CountCall, &ignored);
            item.Unsubscribe(&CountCall, &ignored);
        }
    });
    std::vector<std::thread> setters;
    for (int t = 0; t < kItemThreads; t++) {
        setters.emplace_back([&item, t] {
            // Each thread has its own range, 0 to 1999 for the first and 6000 to 7999 for the
            // last, so no value repeats and none equals the initial -1.
            for (int i = 0; i < kItemRounds; i++)
                item.SetInt32(t * kItemRounds + i);
        });
    }
    for (std::thread& setter : setters)
        setter.join();
    // Stopped only after the setters are done, so subscriptions keep changing for as long as
    // values are set.
    stop = true;
    churn.join();
    EXPECT_EQ(calls.load(), kItemThreads * kItemRounds);
    EXPECT_EQ(item.CountSubscriptions(), 1);
}

TEST(DataItemConcurrencyTest, UnsubscribeWaitsForACallOnAnotherThread)
{
    struct Gate {
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
        std::atomic<bool> finished{false};
    } gate;
    DataItemHandler blocking = [](DataItem*, void* cookie) {
        auto* g = static_cast<Gate*>(cookie);
        g->inside = true;
        (void)WaitUntil([g] { return g->release.load(); });
        // Set as the last step, so whoever sees it true knows that the handler's work was over.
        g->finished = true;
    };
    DataItem item(0);
    item.Subscribe(blocking, &gate);
    std::thread notifier([&] { item.DataWasSet(); });
    // The call must be inside the handler before the unsubscriber starts, or there would be
    // nothing to wait for.
    ASSERT_TRUE(WaitUntil([&] { return gate.inside.load(); }));

    std::atomic<bool> unsubscribed{false};
    bool finishedWhenUnsubscribed = false;
    std::thread unsubscriber([&] {
        item.Unsubscribe(blocking, &gate);
        // Sampled as soon as Unsubscribe returns. The plain bool is read by the test only after
        // the join, so it needs no atomic.
        finishedWhenUnsubscribed = gate.finished.load();
        unsubscribed = true;
    });
    p_snooze(20000);                   // give the unsubscriber a chance to get ahead
    EXPECT_FALSE(unsubscribed.load()); // the call is still held at the gate
    gate.release = true;
    unsubscriber.join();
    notifier.join();
    EXPECT_TRUE(finishedWhenUnsubscribed);
    EXPECT_EQ(item.CountSubscriptions(), 0);
}

// A subscriber that goes away right after unsubscribing, while other
// threads keep notifying: its memory must never be touched again.
struct ItemSubscriber {
    static constexpr std::uint32_t kAlive = 0xA11CE;
    std::uint32_t magic = kAlive;
    std::atomic<int> calls{0};
    ~ItemSubscriber() { magic = 0xDEAD; }
};

// Kept outside the subscriber, whose own counter would be gone by the time of a late call.
std::atomic<int> gCallsOnDeadSubscribers{0};

void CheckSubscriber(DataItem*, void* cookie)
{
    auto* subscriber = static_cast<ItemSubscriber*>(cookie);
    if (subscriber->magic != ItemSubscriber::kAlive)
        gCallsOnDeadSubscribers++;
    subscriber->calls++;
}

TEST(DataItemConcurrencyTest, SubscriberMayGoRightAfterUnsubscribing)
{
    DataItem item(0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> notifiers;
    for (int t = 0; t < 2; t++) {
        notifiers.emplace_back([&] {
            while (!stop.load())
                item.DataWasSet();
        });
    }
    for (int round = 0; round < 300; round++) {
        auto* subscriber = new ItemSubscriber;
        item.Subscribe(&CheckSubscriber, subscriber);
        // Every tenth round waits for a first call, so some subscribers are sure to have been in
        // use; the other rounds unsubscribe at once and race with the notifiers.
        while (subscriber->calls.load() == 0 && round % 10 == 0)
            std::this_thread::yield();
        item.Unsubscribe(&CheckSubscriber, subscriber);
        delete subscriber;
    }
    stop = true;
    for (std::thread& notifier : notifiers)
        notifier.join();
    EXPECT_EQ(gCallsOnDeadSubscribers.load(), 0);
    EXPECT_EQ(item.CountSubscriptions(), 0);
}

// Entered by two threads at once; each removes the subscription.
std::atomic<int> gEntered{0};

void RemoveSelfTogether(DataItem* changed, void* cookie)
{
    // Each call waits until both threads are inside, so each one unsubscribes while the other's
    // call is in progress. If both waited for the other call to end, neither would return.
    gEntered++;
    (void)WaitUntil([] { return gEntered.load() >= 2; });
    changed->Unsubscribe(&RemoveSelfTogether, cookie);
}

TEST(DataItemConcurrencyTest, SelfRemovalOnTwoThreadsAtOnceEnds)
{
    DataItem item(0);
    int cookie = 0;
    item.Subscribe(&RemoveSelfTogether, &cookie);
    // Counts the DataWasSet calls that have returned, so 2 means that neither thread is stuck in
    // the removal.
    std::atomic<int> done{0};
    std::thread first([&] {
        item.DataWasSet();
        done++;
    });
    std::thread second([&] {
        item.DataWasSet();
        done++;
    });
    // A deadlock fails here (the joins below then end the run) instead of
    // hanging the suite.
    ASSERT_TRUE(WaitUntil([&] { return done.load() == 2; }));
    first.join();
    second.join();
    EXPECT_EQ(item.CountSubscriptions(), 0);
}

} // namespace
