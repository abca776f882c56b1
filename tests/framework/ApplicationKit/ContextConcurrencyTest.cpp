#include "framework/ApplicationKit/Context.h"

#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/PLooper.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PThread.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using test_support::AcquireWithin;
using test_support::WaitUntil;

constexpr std::uint32_t kFirst = 0x66727374u;  // 'frst'
constexpr std::uint32_t kLater = 0x6C617472u;  // 'latr'
constexpr std::uint32_t kChange = 0x63686E67u; // 'chng'

// Records what reaches MessageReceived, with the delivering thread.
class JournalContext : public Context
{
public:
    JournalContext(char const* name, PSemaphore* destroyed = nullptr)
        : Context(nullptr, name), fDestroyed(destroyed)
    {
    }
    ~JournalContext() override
    {
        if (fDestroyed != nullptr)
            fDestroyed->Release();
    }

    int MessageReceived(PMessage* message) override
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fCodes.push_back(message->what);
        fSequence.push_back(message->FindInt32("sequence"));
        fThreads.push_back(PThread::FindCurrent());
        if (message->what == kEventMessage)
            fEventNames.emplace_back(message->GetString("name"));
        fReceived.Release();
        return 0;
    }

    std::mutex fMutex;
    std::vector<std::uint32_t> fCodes;
    std::vector<std::int32_t> fSequence;
    std::vector<thread_id> fThreads;
    std::vector<std::string> fEventNames;
    PSemaphore fReceived;

private:
    PSemaphore* fDestroyed;
};

TEST(ContextConcurrencyTest, SendWithCreateDeliversInPostingOrderOnTheOwnLooper)
{
    PSemaphore destroyed;
    auto* context = new JournalContext("sender", &destroyed);
    PMessage first(kFirst);
    first.AddInt32("sequence", 0);
    EXPECT_EQ(context->SendMessage(&first, true, 1000), 0);
    ASSERT_NE(context->Looper(), nullptr);
    constexpr int kCount = 40;
    for (int i = 1; i <= kCount; i++) {
        PMessage later(kLater);
        later.AddInt32("sequence", i);
        EXPECT_EQ(context->SendMessage(&later), 0);
    }
    for (int i = 0; i <= kCount; i++)
        ASSERT_TRUE(AcquireWithin(context->fReceived));

    {
        std::lock_guard<std::mutex> guard(context->fMutex);
        ASSERT_EQ(context->fCodes.size(), std::size_t{kCount + 1});
        EXPECT_EQ(context->fCodes[0], kFirst); // unwrapped to the code it was sent with
        for (int i = 0; i <= kCount; i++) {
            EXPECT_EQ(context->fSequence[std::size_t(i)], i);
            EXPECT_EQ(context->fThreads[std::size_t(i)], context->Looper()->Thread());
            if (i > 0) {
                EXPECT_EQ(context->fCodes[std::size_t(i)], kLater);
            }
        }
        EXPECT_NE(context->fThreads[0], PThread::FindCurrent());
    }
    EXPECT_TRUE(context->Release()); // quits and frees the looper
    EXPECT_TRUE(AcquireWithin(destroyed));
}

TEST(ContextConcurrencyTest, EventsAndDataItemsReachALooperContextOnItsThread)
{
    auto* firing = new Context(nullptr, "ctx");
    auto* sink = new JournalContext("sink");
    EXPECT_EQ(sink->SendMessage(kFirst, true), 0);
    ASSERT_TRUE(AcquireWithin(sink->fReceived));
    const thread_id looperThread = sink->Looper()->Thread();
    ASSERT_EQ(sink->SubscribeEvent("changed"), 0);

    firing->FireEvent("changed"); // posted to the sink's looper
    DataItem item(0);
    item.Subscribe(sink, kChange);
    item.SetInt32(5); // notifies through the sink's looper
    ASSERT_TRUE(AcquireWithin(sink->fReceived));
    ASSERT_TRUE(AcquireWithin(sink->fReceived));
    item.Unsubscribe(sink, kChange);

    // Fired asynchronously: the firing context's own looper fires it, to
    // itself too when asked.
    ASSERT_EQ(firing->SubscribeEvent("ctx:self", nullptr, nullptr), 0);
    auto* selfSink = new JournalContext("ctx2");
    ASSERT_EQ(selfSink->SubscribeEvent("self"), 0);
    firing->FireEventAsync("self", nullptr, nullptr, 3, nullptr, true);
    ASSERT_TRUE(AcquireWithin(selfSink->fReceived));
    ASSERT_NE(firing->Looper(), nullptr);
    {
        std::lock_guard<std::mutex> guard(selfSink->fMutex);
        EXPECT_EQ(selfSink->fThreads[0], firing->Looper()->Thread());
    }

    {
        std::lock_guard<std::mutex> guard(sink->fMutex);
        ASSERT_EQ(sink->fCodes.size(), 3u);
        EXPECT_EQ(sink->fCodes[1], Context::kEventMessage);
        EXPECT_EQ(sink->fEventNames[0], "changed");
        EXPECT_EQ(sink->fCodes[2], kChange);
        for (thread_id thread : sink->fThreads)
            EXPECT_EQ(thread, looperThread);
    }
    EXPECT_TRUE(selfSink->Release());
    EXPECT_TRUE(sink->Release());
    EXPECT_TRUE(firing->Release());
}

// The last reference dropped inside the context's own looper handler: the
// context goes while its looper thread is still delivering; the looper
// outlives that delivery.
class SelfReleasing : public Context
{
public:
    explicit SelfReleasing(PSemaphore* destroyed)
        : Context(nullptr, "selfrelease"), fDestroyed(destroyed)
    {
    }
    ~SelfReleasing() override { fDestroyed->Release(); }
    int MessageReceived(PMessage*) override
    {
        EXPECT_TRUE(Release());
        return 0;
    }

private:
    PSemaphore* fDestroyed;
};

TEST(ContextConcurrencyTest, ReleaseFromOwnLooperHandlerIsSafe)
{
    PSemaphore destroyed;
    auto* context = new SelfReleasing(&destroyed);
    EXPECT_EQ(context->SendMessage(kFirst, true), 0);
    ASSERT_TRUE(AcquireWithin(destroyed));
    int joined = 0;
    EXPECT_TRUE(WaitUntil([&joined] {
        joined += PLooper::JoinEndedLooperThreads();
        return joined >= 1;
    }));
}

// Destroying a context waits for the delivery in progress on its looper and
// drops what is still queued.
TEST(ContextConcurrencyTest, ReleaseWhileMessagesArePostedToTheLooper)
{
    for (int round = 0; round < 10; round++) {
        PSemaphore destroyed;
        auto* context = new JournalContext("busy", &destroyed);
        EXPECT_EQ(context->SendMessage(kFirst, true), 0);
        context->Acquire(); // the poster's reference
        std::thread poster([context] {
            for (int i = 0; i < 200; i++)
                (void)context->SendMessage(kLater);
            (void)context->Release();
        });
        (void)context->Release();
        poster.join();
        ASSERT_TRUE(AcquireWithin(destroyed));
    }
}

// --- Firing while subscribers come and go -------------------------------------------------

constexpr std::uint32_t kAlive = 0xA11FEu;

class SubscriberContext : public Context
{
public:
    SubscriberContext(Context* parent, char const* name, std::atomic<int>* delivered)
        : Context(parent, name), fDelivered(delivered)
    {
    }
    ~SubscriberContext() override { fMagic = 0; }

    static void OnEvent(void* cookie, Context*, void*, int, PMessage*)
    {
        auto* self = static_cast<SubscriberContext*>(cookie);
        self->Check();
    }
    int MessageReceived(PMessage* message) override
    {
        if (message->what == kEventMessage)
            Check();
        return 0;
    }

private:
    void Check()
    {
        // Delivered only to a live subscriber whose count the firing holds.
        EXPECT_EQ(fMagic.load(), kAlive);
        EXPECT_GE(CountReferences(), 1);
        EXPECT_FALSE(IsClosing());
        (*fDelivered)++;
    }

    std::atomic<std::uint32_t> fMagic{kAlive};
    std::atomic<int>* fDelivered;
};

TEST(ContextConcurrencyTest, FiringWhileSubscribersComeAndGo)
{
    PMessage settings;
    auto* root = new Context(&settings, "root");
    auto* source = new Context(nullptr, "source");
    std::atomic<int> delivered{0};
    std::atomic<bool> stop{false};
    // Subscribed throughout, so deliveries stay possible once the churners
    // are done: on a loaded machine the firers may get no time at all while
    // the churners run.
    auto* steady = new SubscriberContext(nullptr, "steady", &delivered);
    (void)steady->SubscribeEvent("changed", SubscriberContext::OnEvent, steady);

    constexpr int kFirers = 3;
    std::vector<std::thread> firers;
    for (int f = 0; f < kFirers; f++) {
        firers.emplace_back([&, f] {
            PMessage data;
            data.AddInt32("firer", f);
            while (!stop.load()) {
                source->FireEvent("changed", nullptr, nullptr, f, &data);
                source->FireEvent("grp/item");
            }
        });
    }

    constexpr int kChurners = 3;
    constexpr int kRounds = 150;
    std::vector<std::thread> churners;
    for (int c = 0; c < kChurners; c++) {
        churners.emplace_back([&, c] {
            for (int round = 0; round < kRounds; round++) {
                const std::string name = "sub" + std::to_string(c) + "_" + std::to_string(round);
                // Half of them are children of a shared parent, so their
                // write-back and unlinking race with the others'.
                auto* subscriber = new SubscriberContext(round % 2 == 0 ? root : nullptr,
                                                         name.c_str(), &delivered);
                if (round % 2 == 0)
                    subscriber->Acquire(); // the parent's reference, dropped below
                (void)subscriber->SubscribeEvent("changed", SubscriberContext::OnEvent, subscriber);
                (void)subscriber->SubscribeEvent("grp"); // as 'Evnt' messages
                subscriber->SetInt32("round", round);
                if (round % 3 == 0)
                    subscriber->UnsubscribeEvent("changed");
                if (round % 2 == 0)
                    root->RemoveChild(subscriber);
                if (round % 2 == 0)
                    (void)subscriber->Release();
                (void)subscriber->Release();
            }
        });
    }
    for (auto& churner : churners)
        churner.join();
    EXPECT_TRUE(WaitUntil([&delivered] { return delivered.load() > 0; }));
    stop = true;
    for (auto& firer : firers)
        firer.join();
    (void)steady->Release();

    EXPECT_EQ(root->CountChildren(), 0);
    EXPECT_TRUE(source->Release());
    EXPECT_TRUE(root->Release());
    // Every child wrote itself back under its name.
    EXPECT_EQ(settings.CountNames("sub0_0"), 1);
}

// A parent goes while other threads still hold references to its children:
// they lose the parent instead of writing into freed settings later.
TEST(ContextConcurrencyTest, ChildrenOutlivingTheirParentOnOtherThreads)
{
    for (int round = 0; round < 20; round++) {
        PMessage settings;
        auto* parent = new Context(&settings, "parent");
        std::vector<Context*> children;
        for (int i = 0; i < 8; i++) {
            auto* child = new Context(parent, ("child" + std::to_string(i)).c_str());
            child->Acquire(); // held by a worker below
            children.push_back(child);
        }
        std::vector<std::thread> workers;
        for (Context* child : children) {
            workers.emplace_back([child] {
                child->SetInt32("v", 1);
                child->GetState(nullptr);
                (void)child->Release();
            });
        }
        (void)parent->Release();
        for (auto& worker : workers)
            worker.join();
    }
}

} // namespace
