// UIHostRunLoop against a fake host run loop: what it registers and
// unregisters, the references it takes and gives back, refusals said once,
// and passes that run only while it is started.

#include "ui/sdl/UIHostRunLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// A host run loop that records registrations and, like a host holding its
// handlers in smart pointers, keeps a reference to each while registered.
class FakeRunLoop final : public vst3::IRunLoop
{
public:
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (!vst3::IIDEqual(iid, vst3::FUnknown::kIID) &&
            !vst3::IIDEqual(iid, vst3::IRunLoop::kIID))
            return vst3::kNoInterface;
        *obj = static_cast<vst3::IRunLoop*>(this);
        addRef();
        return vst3::kResultOk;
    }
    vst3::uint32 addRef() override { return ++references; }
    vst3::uint32 release() override { return --references; }
    vst3::tresult registerEventHandler(vst3::IEventHandler* handler,
                                       vst3::FileDescriptor fd) override
    {
        return Register(handler, &eventHandler, refuseHandlers, fd, &eventFD);
    }
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override
    {
        return Unregister(handler, &eventHandler);
    }
    vst3::tresult registerTimer(vst3::ITimerHandler* handler,
                                vst3::TimerInterval milliseconds) override
    {
        return Register(handler, &timer, refuseTimers, milliseconds, &timerMilliseconds);
    }
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override
    {
        return Unregister(handler, &timer);
    }

    // Records the handler and what it came with (descriptor or period).
    template <typename Handler, typename Value>
    vst3::tresult Register(Handler* handler, Handler** slot, bool refuse, Value value,
                           Value* valueSlot)
    {
        if (refuse)
            return vst3::kNotImplemented;
        if (keepsReferences)
            handler->addRef();
        *slot = handler;
        *valueSlot = value;
        return vst3::kResultOk;
    }
    template <typename Handler> vst3::tresult Unregister(Handler* handler, Handler** slot)
    {
        if (handler != *slot)
            return vst3::kInvalidArgument;
        *slot = nullptr;
        if (keepsReferences)
            handler->release();
        return vst3::kResultOk;
    }

    int references = 1;
    bool keepsReferences = true;
    bool refuseTimers = false;
    bool refuseHandlers = false;
    vst3::ITimerHandler* timer = nullptr;
    vst3::TimerInterval timerMilliseconds = 0;
    vst3::IEventHandler* eventHandler = nullptr;
    vst3::FileDescriptor eventFD = -1;
};

// A host context that offers the run loop, or nothing.
class FakeContext final : public vst3::FUnknown
{
public:
    explicit FakeContext(vst3::IRunLoop* loop) : runLoop(loop) {}
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (runLoop == nullptr || !vst3::IIDEqual(iid, vst3::IRunLoop::kIID))
            return vst3::kNoInterface;
        runLoop->addRef();
        *obj = runLoop;
        return vst3::kResultOk;
    }
    vst3::uint32 addRef() override { return 2; }
    vst3::uint32 release() override { return 1; }
    vst3::IRunLoop* runLoop;
};

int Occurrences(const std::string& text, const std::string& word)
{
    int count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + word.size()))
        count++;
    return count;
}

// A driver whose pass counts into `passes`; `alive` expires when the driver
// is deleted (the pass function goes with it).
struct Driven {
    Driven()
    {
        auto sentinel = std::make_shared<int>(0);
        alive = sentinel;
        driver = new UIHostRunLoop(nullptr, [this, sentinel]() { passes++; });
    }
    UIHostRunLoop* driver = nullptr;
    int passes = 0;
    std::weak_ptr<int> alive;
};

TEST(UIHostRunLoop, RegistersTimerAndConnectionAndGivesEveryReferenceBack)
{
    FakeRunLoop loop;
    Driven driven;
    ASSERT_EQ(driven.driver->Start(&loop, 7), UIHostRunLoop::kDriven);
    EXPECT_TRUE(driven.driver->HasTimer());
    EXPECT_TRUE(driven.driver->HasEventHandler());
    EXPECT_EQ(loop.timerMilliseconds, 16u);
    EXPECT_EQ(loop.eventFD, 7);
    EXPECT_EQ(loop.references, 2) << "the run loop is kept while started";
    EXPECT_EQ(driven.passes, 1) << "the first picture waits for no callback";

    // Each callback runs one pass.
    ASSERT_NE(loop.timer, nullptr);
    ASSERT_NE(loop.eventHandler, nullptr);
    loop.timer->onTimer();
    loop.eventHandler->onFDIsSet(7);
    EXPECT_EQ(driven.passes, 3);

    // The handlers given are the interfaces queryInterface hands out.
    void* asTimer = nullptr;
    void* asHandler = nullptr;
    ASSERT_EQ(driven.driver->queryInterface(vst3::ITimerHandler::kIID.data(), &asTimer),
              vst3::kResultOk);
    ASSERT_EQ(driven.driver->queryInterface(vst3::IEventHandler::kIID.data(), &asHandler),
              vst3::kResultOk);
    EXPECT_EQ(asTimer, static_cast<void*>(loop.timer));
    EXPECT_EQ(asHandler, static_cast<void*>(loop.eventHandler));
    static_cast<vst3::ITimerHandler*>(asTimer)->release();
    static_cast<vst3::IEventHandler*>(asHandler)->release();

    vst3::ITimerHandler* timer = loop.timer;
    driven.driver->Stop();
    EXPECT_EQ(loop.timer, nullptr);
    EXPECT_EQ(loop.eventHandler, nullptr);
    EXPECT_EQ(loop.references, 1);
    // A callback the host had already queued does nothing once stopped.
    timer->onTimer();
    EXPECT_EQ(driven.passes, 3);
    driven.driver->Stop();

    // Only the creator's reference was left.
    EXPECT_FALSE(driven.alive.expired());
    EXPECT_EQ(driven.driver->release(), 0u);
    EXPECT_TRUE(driven.alive.expired());
}

TEST(UIHostRunLoop, ReleasedWhileStartedItLeavesARunLoopThatKeptNoReference)
{
    FakeRunLoop loop;
    loop.keepsReferences = false;
    Driven driven;
    ASSERT_EQ(driven.driver->Start(&loop, 4), UIHostRunLoop::kDriven);
    EXPECT_EQ(driven.driver->release(), 0u);
    EXPECT_TRUE(driven.alive.expired());
    EXPECT_EQ(loop.timer, nullptr);
    EXPECT_EQ(loop.eventHandler, nullptr);
    EXPECT_EQ(loop.references, 1);
}

TEST(UIHostRunLoop, WithoutTimerItSaysSoOnceAndKeepsWorking)
{
    struct Case {
        const char* name;
        bool runLoop;
        int status;
        bool passByConnection;
        const char* message;
    };
    const Case cases[] = {
        {"no run loop", false, UIHostRunLoop::kNoRunLoop, false, "offers no run loop"},
        {"timer refused", true, UIHostRunLoop::kTimerRefused, true, "refused a 16 ms timer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRunLoop loop;
        loop.refuseTimers = true;
        Driven driven;
        testing::internal::CaptureStderr();
        EXPECT_EQ(driven.driver->Start(c.runLoop ? &loop : nullptr, 5), c.status);
        EXPECT_FALSE(driven.driver->HasTimer());
        if (c.passByConnection) {
            ASSERT_NE(loop.eventHandler, nullptr);
            loop.eventHandler->onFDIsSet(5);
        }
        driven.driver->Stop();
        // Opened again (the host reopens the editor): nothing said twice.
        EXPECT_EQ(driven.driver->Start(c.runLoop ? &loop : nullptr, 5), c.status);
        driven.driver->Stop();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Occurrences(said, c.message), 1) << said;
        // A first pass at each start, and one from the connection.
        EXPECT_EQ(driven.passes, c.passByConnection ? 3 : 2);
        EXPECT_EQ(loop.references, 1);
        EXPECT_EQ(loop.eventHandler, nullptr);
        EXPECT_EQ(driven.driver->release(), 0u);
    }
}

TEST(UIHostRunLoop, ACallbackDuringItsOwnPassIsDropped)
{
    FakeRunLoop loop;
    int passes = 0;
    auto* driver = new UIHostRunLoop(nullptr, [&]() {
        passes++;
        // A modal alert inside the pass lets the host's loop run.
        loop.timer->onTimer();
        loop.eventHandler->onFDIsSet(3);
    });
    ASSERT_EQ(driver->Start(&loop, 3), UIHostRunLoop::kDriven);
    EXPECT_EQ(driver->Start(&loop, 3), UIHostRunLoop::kAlreadyStarted);
    loop.timer->onTimer();
    loop.timer->onTimer();
    EXPECT_EQ(passes, 3);
    driver->Stop();
    EXPECT_EQ(driver->release(), 0u);
}

TEST(UIHostRunLoop, AnswersOnlyItsOwnInterfaces)
{
    Driven driven;
    void* object = &driven;
    EXPECT_EQ(driven.driver->queryInterface(vst3::IRunLoop::kIID.data(), &object),
              vst3::kNoInterface);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(driven.driver->queryInterface(vst3::FUnknown::kIID.data(), &object), vst3::kResultOk);
    EXPECT_EQ(static_cast<vst3::FUnknown*>(object)->release(), 1u);
    EXPECT_EQ(driven.driver->release(), 0u);
    EXPECT_TRUE(driven.alive.expired());
}

TEST(UIHostRunLoop, FindsTheHostsRunLoopWhereOffered)
{
    FakeRunLoop loop;
    FakeContext offering(&loop);
    FakeContext silent(nullptr);
    vst3::IRunLoop* found = UIHostRunLoop::QueryRunLoop(&offering);
    EXPECT_EQ(found, &loop);
    EXPECT_EQ(loop.references, 2) << "the caller owns one reference";
    found->release();
    EXPECT_EQ(UIHostRunLoop::QueryRunLoop(&silent), nullptr);
    EXPECT_EQ(UIHostRunLoop::QueryRunLoop(nullptr), nullptr);
    EXPECT_EQ(UIHostRunLoop::ConnectionFD(nullptr), -1);
}

} // namespace
