#include "framework/ApplicationKit/PLooper.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PThread.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using test_support::AcquireWithin;
using test_support::WaitUntil;

constexpr std::uint32_t kTick = 0x7469636Bu;   // 'tick'
constexpr std::uint32_t kQuitMe = 0x71756974u; // 'quit'

// A looper that signals its destruction, which (being a derived destructor)
// runs while the looper is still whole.
class WatchedLooper : public PLooper
{
public:
    WatchedLooper(char const* name, PSemaphore* destroyed) : PLooper(name), fDestroyed(destroyed) {}
    ~WatchedLooper() override { fDestroyed->Release(); }

private:
    PSemaphore* fDestroyed;
};

// Records (sender, sequence) pairs and the thread that delivered them.
struct Journal {
    std::mutex mutex;
    std::vector<std::pair<int, int>> entries;
    std::vector<thread_id> threads;
};

bool Note(void* cookie, PMessage* message)
{
    auto* journal = static_cast<Journal*>(cookie);
    std::lock_guard<std::mutex> guard(journal->mutex);
    journal->entries.emplace_back(message->GetInt32("sender"), message->GetInt32("sequence"));
    journal->threads.push_back(PThread::FindCurrent());
    return true;
}

TEST(PLooperConcurrencyTest, PostsFromManyThreadsArriveOnceInEachSendersOrder)
{
    constexpr int kSenders = 6;
    constexpr int kPerSender = 300;
    PSemaphore destroyed;
    auto* looper = new WatchedLooper("journal", &destroyed);
    Journal journal;
    (void)looper->AddMessageHandler(kTick, Note, &journal);
    const thread_id loopThread = looper->Run();
    ASSERT_NE(loopThread, thread_id{0});
    EXPECT_EQ(looper->Run(), thread_id{0}); // already running

    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; s++) {
        senders.emplace_back([looper, s] {
            for (int i = 0; i < kPerSender; i++) {
                PMessage message(kTick);
                message.AddInt32("sender", s).AddInt32("sequence", i);
                EXPECT_EQ(looper->PostMessage(&message), 0);
            }
        });
    }
    for (auto& sender : senders)
        sender.join();
    ASSERT_TRUE(WaitUntil([&journal] {
        std::lock_guard<std::mutex> guard(journal.mutex);
        return journal.entries.size() == std::size_t{kSenders * kPerSender};
    }));
    looper->Quit();
    ASSERT_TRUE(AcquireWithin(destroyed));

    std::vector<int> next(kSenders, 0);
    for (auto const& [sender, sequence] : journal.entries) {
        ASSERT_GE(sender, 0);
        ASSERT_LT(sender, kSenders);
        EXPECT_EQ(sequence, next[sender]);
        next[sender] = sequence + 1;
    }
    for (thread_id thread : journal.threads)
        EXPECT_EQ(thread, loopThread);
}

TEST(PLooperConcurrencyTest, PostedFunctionsRunOnceOnTheLoopersThread)
{
    PSemaphore destroyed;
    auto* looper = new WatchedLooper("lambdas", &destroyed);
    const thread_id loopThread = looper->Run();
    constexpr int kCount = 50;
    std::atomic<int> runs{0};
    std::atomic<int> wrongThread{0};
    PSemaphore done;
    for (int i = 0; i < kCount; i++) {
        EXPECT_EQ(looper->PostLambda([&, loopThread] {
            if (PThread::FindCurrent() != loopThread)
                wrongThread++;
            if (++runs == kCount)
                done.Release();
        }),
                  0);
    }
    // A handler function posted alone: code 'temp'.
    std::atomic<std::uint32_t> seenCode{0};
    EXPECT_EQ(looper->PostMessage([&seenCode, &done](PMessage* message, void*) {
        seenCode = message->what;
        done.Release();
        return true;
    }),
              0);
    ASSERT_TRUE(AcquireWithin(done));
    ASSERT_TRUE(AcquireWithin(done));
    looper->Quit();
    ASSERT_TRUE(AcquireWithin(destroyed));
    EXPECT_EQ(runs.load(), kCount);
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(seenCode.load(), PLooper::kTemporaryMessage);
}

// --- Quitting from the looper's own handler ---------------------------------------------

struct SelfQuit {
    PLooper* looper;
    bool release; // Release instead of Quit
    std::atomic<int> after{0};
};

bool QuitFromHandler(void* cookie, PMessage*)
{
    auto* state = static_cast<SelfQuit*>(cookie);
    if (state->release)
        EXPECT_TRUE(state->looper->Release());
    else
        state->looper->Quit();
    // The looper must still be whole here: its thread is inside this
    // delivery. ASan reports any use after free below.
    EXPECT_TRUE(state->looper->IsQuitting());
    EXPECT_FALSE(state->looper->Lock());
    return true;
}

bool CountAfter(void* cookie, PMessage*)
{
    static_cast<SelfQuit*>(cookie)->after++;
    return true;
}

class PLooperSelfQuitTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(PLooperSelfQuitTest, QuitFromOwnHandlerFreesTheLooperAfterTheDelivery)
{
    PSemaphore destroyed;
    auto* looper = new WatchedLooper("selfquit", &destroyed);
    SelfQuit state{looper, GetParam()};
    (void)looper->AddMessageHandler(kQuitMe, QuitFromHandler, &state);
    (void)looper->AddMessageHandler(kTick, CountAfter, &state);
    ASSERT_TRUE(looper->Lock()); // hold the delivery back until all is queued
    (void)looper->Run();
    (void)looper->PostMessage(kQuitMe);
    for (int i = 0; i < 20; i++)
        (void)looper->PostMessage(kTick);
    looper->Unlock();

    ASSERT_TRUE(AcquireWithin(destroyed));
    EXPECT_EQ(state.after.load(), 0); // queued before the quit: discarded

    // Its thread could not join itself; it is joined here (or already was,
    // by another looper's Run or Quit).
    int joined = 0;
    EXPECT_TRUE(WaitUntil([&joined] {
        joined += PLooper::JoinEndedLooperThreads();
        return joined >= 1;
    }));
}

INSTANTIATE_TEST_SUITE_P(QuitOrRelease, PLooperSelfQuitTest, ::testing::Bool(),
                         [](auto const& each) {
                             return std::string(each.param ? "Release" : "Quit");
                         });

TEST(PLooperConcurrencyTest, QuitRequestMessageQuitsTheRunningLooper)
{
    PSemaphore destroyed;
    auto* looper = new WatchedLooper("requested", &destroyed);
    (void)looper->Run();
    PMessage request(PLooper::kQuitRequest);
    request.AddBool("quit", true);
    (void)looper->PostMessage(&request);
    ASSERT_TRUE(AcquireWithin(destroyed));
    // Its thread parks itself once the looper is gone: joined here, before
    // the end of the process destroys the reaper it parks in.
    int joined = 0;
    EXPECT_TRUE(WaitUntil([&joined] {
        joined += PLooper::JoinEndedLooperThreads();
        return joined >= 1;
    }));
}

// --- Quitting from another thread --------------------------------------------------------

struct Blocking {
    PSemaphore entered;
    PSemaphore proceed;
    std::atomic<bool> finished{false};
};

bool BlockInHandler(void* cookie, PMessage*)
{
    auto* blocking = static_cast<Blocking*>(cookie);
    blocking->entered.Release();
    EXPECT_TRUE(AcquireWithin(blocking->proceed));
    blocking->finished = true;
    return true;
}

TEST(PLooperConcurrencyTest, QuitWaitsForTheDeliveryInProgress)
{
    PSemaphore destroyed;
    auto* looper = new WatchedLooper("waits", &destroyed);
    Blocking blocking;
    (void)looper->AddMessageHandler(kTick, BlockInHandler, &blocking);
    (void)looper->Run();
    (void)looper->PostMessage(kTick);
    ASSERT_TRUE(AcquireWithin(blocking.entered));

    std::atomic<bool> quitReturned{false};
    std::thread quitter([&] {
        looper->Quit();
        // The delivery had finished before Quit could take the lock.
        EXPECT_TRUE(blocking.finished.load());
        quitReturned = true;
    });
    blocking.proceed.Release();
    quitter.join();
    EXPECT_TRUE(quitReturned.load());
    EXPECT_TRUE(AcquireWithin(destroyed));
}

// A driver waiting for the looper to fall quiet counts the queue, then
// asks whether a message is being delivered: the message in the handler is
// delivering, those behind it are queued, and both go to 0 when all is
// handled.
TEST(PLooperConcurrencyTest, CountsQueuedMessagesAndTheDeliveryInProgress)
{
    PSemaphore destroyed;
    auto* looper = new WatchedLooper("counts", &destroyed);
    Blocking blocking;
    (void)looper->AddMessageHandler(kTick, BlockInHandler, &blocking);
    EXPECT_EQ(looper->CountQueuedMessages(), 0);
    EXPECT_FALSE(looper->IsDelivering());
    (void)looper->PostMessage(kTick);
    (void)looper->PostMessage(kTick);
    EXPECT_EQ(looper->CountQueuedMessages(), 2); // not running yet
    (void)looper->Run();
    ASSERT_TRUE(AcquireWithin(blocking.entered));
    EXPECT_EQ(looper->CountQueuedMessages(), 1);
    EXPECT_TRUE(looper->IsDelivering());

    blocking.proceed.Release();
    ASSERT_TRUE(AcquireWithin(blocking.entered));
    EXPECT_EQ(looper->CountQueuedMessages(), 0);
    EXPECT_TRUE(looper->IsDelivering());
    blocking.proceed.Release();
    EXPECT_TRUE(WaitUntil([&] { return !looper->IsDelivering(); }));
    EXPECT_EQ(looper->CountQueuedMessages(), 0);
    looper->Quit();
    EXPECT_TRUE(AcquireWithin(destroyed));
}

// Lock, then Quit, while the looper's thread waits for that very lock: the
// quit must not wait for a thread that waits for the quitter.
TEST(PLooperConcurrencyTest, QuitUnderLockDoesNotDeadlockWithAWaitingDelivery)
{
    PSemaphore destroyed;
    auto* looper = new WatchedLooper("locked", &destroyed);
    std::atomic<int> delivered{0};
    (void)looper->AddMessageHandler(
        kTick,
        [](void* cookie, PMessage*) { return ++*static_cast<std::atomic<int>*>(cookie) > 0; },
        &delivered);
    (void)looper->Run();
    ASSERT_TRUE(looper->Lock());
    (void)looper->PostMessage(kTick);
    looper->Quit();
    ASSERT_TRUE(AcquireWithin(destroyed));
    EXPECT_EQ(delivered.load(), 0);
}

// Posters holding their own references post while the owner quits: nothing
// is delivered once the quit has begun, and the looper is freed by the last
// reference, whoever drops it.
TEST(PLooperConcurrencyTest, QuitWhileOthersPostFreesWithTheLastReference)
{
    constexpr int kPosters = 4;
    PSemaphore destroyed;
    auto* looper = new WatchedLooper("busy", &destroyed);
    std::atomic<int> delivered{0};
    std::atomic<bool> quitBegun{false};
    std::atomic<int> lateDeliveries{0};
    struct Counters {
        std::atomic<int>* delivered;
        std::atomic<bool>* quitBegun;
        std::atomic<int>* late;
        PLooper* looper;
    } counters{&delivered, &quitBegun, &lateDeliveries, looper};
    (void)looper->AddMessageHandler(
        kTick,
        [](void* cookie, PMessage*) {
            auto* c = static_cast<Counters*>(cookie);
            (*c->delivered)++;
            // Deliveries hold the looper lock, which Quit takes before it
            // sets the flag: none may run after that.
            if (c->looper->IsQuitting())
                (*c->late)++;
            return true;
        },
        &counters);
    (void)looper->Run();

    std::atomic<int> ready{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; p++) {
        looper->Acquire();
        posters.emplace_back([looper, &ready] {
            ready++;
            for (int i = 0; i < 2000 && !looper->IsQuitting(); i++)
                (void)looper->PostMessage(kTick);
            for (int i = 0; i < 50; i++)
                (void)looper->PostMessage(kTick); // after the quit: dropped
            (void)looper->Release();
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return ready.load() == kPosters && delivered.load() > 0; }));
    quitBegun = true;
    looper->Quit();
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(AcquireWithin(destroyed));
    EXPECT_EQ(lateDeliveries.load(), 0);
}

// Other threads that take the lock exclude the looper's handlers, and a
// handler may take its own looper's lock again.
TEST(PLooperConcurrencyTest, LockExcludesDeliveriesAndNestsInHandlers)
{
    PSemaphore destroyed;
    auto* looper = new WatchedLooper("exclusive", &destroyed);
    struct Shared {
        PLooper* looper;
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        std::atomic<int> handled{0};
    } shared{looper};
    (void)looper->AddMessageHandler(
        kTick,
        [](void* cookie, PMessage*) {
            auto* s = static_cast<Shared*>(cookie);
            if (s->inside.fetch_add(1) != 0)
                s->overlaps++;
            EXPECT_TRUE(s->looper->IsLocked());
            EXPECT_TRUE(s->looper->Lock()); // recursive for the holder
            s->looper->Unlock();
            s->inside--;
            s->handled++;
            return true;
        },
        &shared);
    (void)looper->Run();

    constexpr int kMessages = 500;
    std::thread poster([&] {
        for (int i = 0; i < kMessages; i++)
            (void)looper->PostMessage(kTick);
    });
    for (int i = 0; i < 200; i++) {
        ASSERT_TRUE(looper->Lock());
        if (shared.inside.fetch_add(1) != 0)
            shared.overlaps++;
        shared.inside--;
        looper->Unlock();
    }
    poster.join();
    ASSERT_TRUE(WaitUntil([&] { return shared.handled.load() == kMessages; }));
    looper->Quit();
    ASSERT_TRUE(AcquireWithin(destroyed));
    EXPECT_EQ(shared.overlaps.load(), 0);
}

// --- Revoking a handler whose cookie is about to go --------------------------------------

constexpr std::uint32_t kDone = 0x646F6E65u; // 'done'

// Counts its calls; the first one blocks (as BlockInHandler) until released.
struct Revocable {
    Blocking blocking;
    std::atomic<int> calls{0};
};

bool CountAndBlockOnce(void* cookie, PMessage*)
{
    auto* revocable = static_cast<Revocable*>(cookie);
    if (revocable->calls.fetch_add(1) == 0)
        return BlockInHandler(&revocable->blocking, nullptr);
    return true;
}

// What reaches the older handler, which hears what no newer one takes.
struct Heard {
    std::atomic<int> ticks{0};
    std::atomic<bool> done{false};
};

bool NoteTicksAndDone(void* cookie, PMessage* message)
{
    auto* heard = static_cast<Heard*>(cookie);
    if (message->what == kTick)
        heard->ticks++;
    else if (message->what == kDone)
        heard->done = true;
    return true;
}

// The revocation returns only once the delivery calling the handler has
// ended, and no delivery calls it after that, however many messages were
// queued for it.
TEST(PLooperConcurrencyTest, RevokeWaitsForTheRunningCallAndNoLaterDeliveryMakesOne)
{
    PSemaphore destroyed;
    auto* looper = new WatchedLooper("revoke", &destroyed);
    Heard heard;
    Revocable revocable;
    (void)looper->AddMessageHandler(PLooper::kAnyMessage, NoteTicksAndDone, &heard);
    (void)looper->AddMessageHandler(PLooper::kAnyMessage, CountAndBlockOnce, &revocable);
    (void)looper->Run();
    (void)looper->PostMessage(kTick);
    ASSERT_TRUE(AcquireWithin(revocable.blocking.entered));
    for (int i = 0; i < 20; i++) {
        (void)looper->PostMessage(kTick);
        (void)looper->PostMessage(kTick, CountAndBlockOnce, &revocable);
    }

    std::atomic<int> callsWhenRevoked{-1};
    std::thread revoker([&] {
        EXPECT_EQ(looper->RevokeMessageHandler(CountAndBlockOnce, &revocable), 1);
        EXPECT_TRUE(revocable.blocking.finished.load());
        callsWhenRevoked = revocable.calls.load();
    });
    revocable.blocking.proceed.Release();
    revoker.join();
    (void)looper->PostMessage(kDone);
    ASSERT_TRUE(WaitUntil([&] { return heard.done.load(); }));
    EXPECT_EQ(revocable.calls.load(), callsWhenRevoked.load());
    looper->Quit();
    ASSERT_TRUE(AcquireWithin(destroyed));
}

// Revoked while the looper is busy (this thread holds its lock, as a
// delivery would): the handler's registrations of every code go, messages
// posted to the handler and cookie are dropped, and messages for every
// handler reach the others.
TEST(PLooperConcurrencyTest, MessagesQueuedBeforeTheRevocationMissTheRevokedHandler)
{
    PSemaphore destroyed;
    auto* looper = new WatchedLooper("queued", &destroyed);
    Heard heard;
    Revocable revocable;
    (void)looper->AddMessageHandler(PLooper::kAnyMessage, NoteTicksAndDone, &heard);
    (void)looper->AddMessageHandler(PLooper::kAnyMessage, CountAndBlockOnce, &revocable);
    (void)looper->AddMessageHandler(kTick, CountAndBlockOnce, &revocable);
    (void)looper->Run();
    ASSERT_TRUE(looper->Lock());
    (void)looper->PostMessage(kTick);
    (void)looper->PostMessage(kTick, CountAndBlockOnce, &revocable);
    (void)looper->PostMessage(kTick);
    EXPECT_EQ(looper->RevokeMessageHandler(CountAndBlockOnce, &revocable), 2);
    (void)looper->PostMessage(kDone);
    looper->Unlock();
    ASSERT_TRUE(WaitUntil([&] { return heard.done.load(); }));
    EXPECT_EQ(revocable.calls.load(), 0);
    EXPECT_EQ(heard.ticks.load(), 2);
    looper->Quit();
    ASSERT_TRUE(AcquireWithin(destroyed));
}

struct RevokesItself {
    PLooper* looper;
    std::atomic<int> calls{0};
};

bool RevokeItself(void* cookie, PMessage*)
{
    auto* self = static_cast<RevokesItself*>(cookie);
    self->calls++;
    EXPECT_EQ(self->looper->RevokeMessageHandler(RevokeItself, self), 1);
    return true;
}

// A handler that revokes itself runs on the looper's thread, which holds
// the lock: the revocation must not wait for the delivery it is part of.
TEST(PLooperConcurrencyTest, AHandlerRevokesItselfWithoutWaitingForItself)
{
    PSemaphore destroyed;
    auto* looper = new WatchedLooper("self", &destroyed);
    Heard heard;
    RevokesItself self{looper};
    (void)looper->AddMessageHandler(PLooper::kAnyMessage, NoteTicksAndDone, &heard);
    (void)looper->AddMessageHandler(kTick, RevokeItself, &self);
    (void)looper->Run();
    (void)looper->PostMessage(kTick);
    (void)looper->PostMessage(kTick);
    (void)looper->PostMessage(kDone);
    ASSERT_TRUE(WaitUntil([&] { return heard.done.load(); }));
    EXPECT_EQ(self.calls.load(), 1);
    EXPECT_EQ(heard.ticks.load(), 1);
    looper->Quit();
    ASSERT_TRUE(AcquireWithin(destroyed));
}

// Two owners quit at once (each with its own reference): both return after
// the thread ended, and the looper goes exactly once.
TEST(PLooperConcurrencyTest, ConcurrentQuitsEndTheLooperOnce)
{
    for (int round = 0; round < 20; round++) {
        PSemaphore destroyed;
        auto* looper = new WatchedLooper("twice", &destroyed);
        (void)looper->Run();
        looper->Acquire();
        (void)looper->PostMessage(kTick);
        std::thread first([looper] { looper->Quit(); });
        std::thread second([looper] { looper->Quit(); });
        first.join();
        second.join();
        ASSERT_TRUE(AcquireWithin(destroyed));
        EXPECT_FALSE(destroyed.TryAcquire());
    }
}

} // namespace
