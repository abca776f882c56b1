// UIHostRunLoop against a fake host run loop: what it registers and
// unregisters, the references it takes and gives back, refusals said once,
// and passes that run only while it is started.

#include "ui/sdl/UIHostRunLoop.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A host run loop that records registrations and, like a host holding its
// handlers in smart pointers, keeps a reference to each while registered.
// `eventHandler` is the first descriptor handler registered (the driver's,
// for the X connection); every one is in `handlers`. Timer changes made
// while Tick runs the timer's callback are counted: a host may be walking
// its timers then.
class FakeRunLoop final : public vst3::IRunLoop
{
public:
    struct Registration {
        vst3::IEventHandler* handler;
        vst3::FileDescriptor fd;
    };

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
        if (refuseHandlers)
            return vst3::kNotImplemented;
        if (keepsReferences)
            handler->addRef();
        handlers.push_back(Registration{handler, fd});
        if (eventHandler == nullptr) {
            eventHandler = handler;
            eventFD = fd;
        }
        return vst3::kResultOk;
    }
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override
    {
        bool found = false;
        for (auto it = handlers.begin(); it != handlers.end();) {
            if (it->handler != handler) {
                ++it;
                continue;
            }
            it = handlers.erase(it);
            found = true;
            if (keepsReferences)
                handler->release();
        }
        if (handler == eventHandler)
            eventHandler = nullptr;
        return found ? vst3::kResultOk : vst3::kInvalidArgument;
    }
    vst3::tresult registerTimer(vst3::ITimerHandler* handler,
                                vst3::TimerInterval milliseconds) override
    {
        if (inTimerCallback)
            changesInTimerCallback++;
        if (refuseTimers || milliseconds == refusedPeriod)
            return vst3::kNotImplemented;
        if (keepsReferences)
            handler->addRef();
        timer = handler;
        timerMilliseconds = milliseconds;
        return vst3::kResultOk;
    }
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override
    {
        if (inTimerCallback)
            changesInTimerCallback++;
        if (handler != timer)
            return vst3::kInvalidArgument;
        timer = nullptr;
        if (keepsReferences)
            handler->release();
        return vst3::kResultOk;
    }

    // The timer's callback, as the host calls it.
    void Tick()
    {
        ASSERT_NE(timer, nullptr);
        inTimerCallback = true;
        timer->onTimer();
        inTimerCallback = false;
    }
    // The descriptor handler registered after the first (the driver's
    // wake-up), or none.
    Registration Other() const
    {
        for (const Registration& registration : handlers)
            if (registration.handler != eventHandler)
                return registration;
        return Registration{nullptr, -1};
    }

    int references = 1;
    bool keepsReferences = true;
    bool refuseTimers = false;
    bool refuseHandlers = false;
    vst3::TimerInterval refusedPeriod = 0; // a period it refuses (0: none)
    vst3::ITimerHandler* timer = nullptr;
    vst3::TimerInterval timerMilliseconds = 0;
    vst3::IEventHandler* eventHandler = nullptr;
    vst3::FileDescriptor eventFD = -1;
    std::vector<Registration> handlers;
    bool inTimerCallback = false;
    int changesInTimerCallback = 0;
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

bool IsReadable(vst3::FileDescriptor fd)
{
    pollfd entry{fd, POLLIN, 0};
    return fd >= 0 && poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

// A quiet driver: its pass counts into `passes` and may call `inPass`;
// `quiet` answers after each pass; the clock is the test's.
struct QuietDriven {
    QuietDriven()
    {
        driver = new UIHostRunLoop(
            nullptr,
            [this]() {
                passes++;
                if (inPass)
                    inPass();
            },
            [this]() { return quiet; });
        driver->SetClock([this]() { return now; });
    }
    ~QuietDriven()
    {
        driver->Stop();
        EXPECT_EQ(driver->release(), 0u);
    }
    QuietDriven(const QuietDriven&) = delete;
    QuietDriven& operator=(const QuietDriven&) = delete;

    UIHostRunLoop* driver = nullptr;
    int passes = 0;
    bool quiet = true;
    std::int64_t now = 0; // microseconds
    std::function<void()> inPass;
};

// Started on `loop` with its timer slowed down (quiet passes from the
// timer, then the eventfd's callback); the wake-up's registration.
FakeRunLoop::Registration StartSlowed(QuietDriven& driven, FakeRunLoop& loop)
{
    EXPECT_EQ(driven.driver->Start(&loop, 3), UIHostRunLoop::kDriven);
    const FakeRunLoop::Registration wake = loop.Other();
    EXPECT_NE(wake.handler, nullptr);
    for (int i = 0; i < 8 && !IsReadable(wake.fd); i++)
        loop.Tick();
    EXPECT_TRUE(IsReadable(wake.fd)) << "the timer's change waits for the eventfd's callback";
    EXPECT_EQ(loop.timerMilliseconds, UIHostRunLoop::kTimerMilliseconds);
    if (wake.handler != nullptr)
        wake.handler->onFDIsSet(wake.fd);
    EXPECT_EQ(loop.timerMilliseconds, UIHostRunLoop::kIdleTimerMilliseconds);
    return wake;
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

// An idle editor costs the host its slow timer and nothing else: after a
// few quiet passes the timer slows down, the passes it brings change
// nothing, and the eventfd stays silent. A change from any thread wakes
// one pass at once; changes made by the pass itself wake nothing.
TEST(UIHostRunLoop, QuietPassesSlowTheTimerAndAChangeWakesOnePass)
{
    FakeRunLoop loop;
    QuietDriven driven;
    const FakeRunLoop::Registration wake = StartSlowed(driven, loop);
    ASSERT_NE(wake.handler, nullptr);
    EXPECT_EQ(loop.handlers.size(), 2u) << "the X connection and the wake-up";
    EXPECT_TRUE(driven.driver->HasWakeHandler());

    const int slowedAt = driven.passes;
    for (int i = 0; i < 5; i++)
        loop.Tick();
    EXPECT_EQ(driven.passes, slowedAt + 5) << "one pass per tick";
    EXPECT_FALSE(IsReadable(wake.fd)) << "nothing woke the host besides its timer";
    EXPECT_EQ(loop.timerMilliseconds, UIHostRunLoop::kIdleTimerMilliseconds);

    // Two changes from another thread: one wake-up.
    std::thread([] {
        UIHostRunLoop::WakeFromAnyThread();
        UIHostRunLoop::WakeFromAnyThread();
    }).join();
    ASSERT_TRUE(IsReadable(wake.fd));
    driven.now += 50000;
    wake.handler->onFDIsSet(wake.fd);
    EXPECT_FALSE(IsReadable(wake.fd)) << "read empty";
    EXPECT_EQ(driven.passes, slowedAt + 6);
    EXPECT_EQ(loop.timerMilliseconds, UIHostRunLoop::kIdleTimerMilliseconds)
        << "quiet again after the change was drawn";

    // What the pass invalidates itself wakes nothing.
    driven.inPass = [] { UIHostRunLoop::WakeFromAnyThread(); };
    loop.Tick();
    EXPECT_FALSE(IsReadable(wake.fd));
    driven.inPass = nullptr;

    // A pass that leaves work behind brings the 16 ms timer back, through
    // the eventfd's callback, never from the timer's own.
    driven.quiet = false;
    loop.Tick();
    EXPECT_EQ(loop.timerMilliseconds, UIHostRunLoop::kIdleTimerMilliseconds);
    ASSERT_TRUE(IsReadable(wake.fd));
    wake.handler->onFDIsSet(wake.fd);
    EXPECT_EQ(loop.timerMilliseconds, UIHostRunLoop::kTimerMilliseconds);
    EXPECT_EQ(loop.changesInTimerCallback, 0);
    // While the 16 ms timer runs, changes wake nothing: the timer comes.
    UIHostRunLoop::WakeFromAnyThread();
    EXPECT_FALSE(IsReadable(wake.fd));

    driven.driver->Stop();
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_EQ(loop.timer, nullptr);
    EXPECT_EQ(loop.references, 1);
    UIHostRunLoop::WakeFromAnyThread(); // nothing left to write to
}

// Wake-ups that bring passes faster than the 16 ms timer would (a change
// after every pass) hand the pacing back to the timer; wake-ups a meter's
// period apart do not, nor two changes that happen to come together.
TEST(UIHostRunLoop, CrowdedWakeUpsBringTheTimerBack)
{
    FakeRunLoop loop;
    QuietDriven driven;
    const FakeRunLoop::Registration wake = StartSlowed(driven, loop);
    ASSERT_NE(wake.handler, nullptr);
    auto changeAfter = [&](std::int64_t microseconds) {
        UIHostRunLoop::WakeFromAnyThread();
        ASSERT_TRUE(IsReadable(wake.fd));
        driven.now += microseconds;
        wake.handler->onFDIsSet(wake.fd);
    };
    for (std::int64_t gap : {1000000, 50000, 33000, 50000, 1000, 49000, 17000, 50000, 2000})
        changeAfter(gap);
    EXPECT_EQ(loop.timerMilliseconds, UIHostRunLoop::kIdleTimerMilliseconds);
    int crowded = 0;
    while (loop.timerMilliseconds == UIHostRunLoop::kIdleTimerMilliseconds && crowded < 10) {
        changeAfter(5000);
        crowded++;
    }
    EXPECT_LE(crowded, UIHostRunLoop::kCrowdedWakes);
    EXPECT_EQ(loop.timerMilliseconds, UIHostRunLoop::kTimerMilliseconds);
    EXPECT_EQ(loop.changesInTimerCallback, 0);
}

// A host that never calls the eventfd's handler would see the descriptor
// readable for ever (and a poll-based loop would spin): after two idle
// ticks that find it so, the driver drops it and keeps the 16 ms timer.
TEST(UIHostRunLoop, AWakeUpTheHostDoesNotServeIsGivenUp)
{
    FakeRunLoop loop;
    QuietDriven driven;
    const FakeRunLoop::Registration wake = StartSlowed(driven, loop);
    ASSERT_NE(wake.handler, nullptr);
    loop.Tick();
    UIHostRunLoop::WakeFromAnyThread();
    loop.Tick();
    EXPECT_TRUE(driven.driver->HasWakeHandler()) << "the host may call it after the tick";
    loop.Tick();
    EXPECT_FALSE(driven.driver->HasWakeHandler());
    EXPECT_EQ(loop.handlers.size(), 1u);
    EXPECT_EQ(loop.timerMilliseconds, UIHostRunLoop::kTimerMilliseconds);
    for (int i = 0; i < 6; i++)
        loop.Tick();
    EXPECT_EQ(loop.timerMilliseconds, UIHostRunLoop::kTimerMilliseconds) << "for good";
    // Stopped and started again (the view reopened): still the 16 ms timer.
    driven.driver->Stop();
    ASSERT_EQ(driven.driver->Start(&loop, 3), UIHostRunLoop::kDriven);
    EXPECT_FALSE(driven.driver->HasWakeHandler());
}

// A host that refuses the slow period keeps the 16 ms timer; a host that
// refuses the eventfd's handler gets no quiet mode; a driver without a
// quiet function never slows down.
TEST(UIHostRunLoop, WithoutWhatQuietModeNeedsTheTimerStaysAt16Ms)
{
    {
        FakeRunLoop loop;
        loop.refusedPeriod = UIHostRunLoop::kIdleTimerMilliseconds;
        QuietDriven driven;
        ASSERT_EQ(driven.driver->Start(&loop, 3), UIHostRunLoop::kDriven);
        const FakeRunLoop::Registration wake = loop.Other();
        ASSERT_NE(wake.handler, nullptr);
        for (int i = 0; i < 8; i++) {
            loop.Tick();
            if (IsReadable(wake.fd))
                wake.handler->onFDIsSet(wake.fd);
        }
        EXPECT_EQ(loop.timerMilliseconds, UIHostRunLoop::kTimerMilliseconds);
        EXPECT_TRUE(driven.driver->HasTimer());
    }
    {
        FakeRunLoop loop;
        QuietDriven driven;
        loop.refuseHandlers = true;
        ASSERT_EQ(driven.driver->Start(&loop, 3), UIHostRunLoop::kDriven);
        EXPECT_FALSE(driven.driver->HasWakeHandler());
    }
    {
        FakeRunLoop loop;
        Driven driven;
        ASSERT_EQ(driven.driver->Start(&loop, 3), UIHostRunLoop::kDriven);
        for (int i = 0; i < 8; i++)
            loop.Tick();
        EXPECT_EQ(loop.handlers.size(), 1u);
        EXPECT_EQ(loop.timerMilliseconds, UIHostRunLoop::kTimerMilliseconds);
        driven.driver->Stop();
        EXPECT_EQ(driven.driver->release(), 0u);
    }
}

} // namespace
