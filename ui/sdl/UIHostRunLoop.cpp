#include "ui/sdl/UIHostRunLoop.h"

#include "ui/sdl/X11Embed.h"
#include "ui/sdl/UIWindowSDL.h"

#include "framework/ApplicationKit/PApplication.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <utility>

namespace
{

// More wake-ups than the 16 ms timer would bring passes bring it back:
// something changes faster than a screen shows, and the timer paces it.
// Counted over the last kCrowdedWakes wake-ups, so that two changes that
// happen to come together (the meter's step and the counters') do not.
constexpr std::int64_t kCrowdedWindowMicroseconds =
    UIHostRunLoop::kCrowdedWakes * std::int64_t(UIHostRunLoop::kTimerMilliseconds) * 1000;
// Quiet passes in a row before the timer slows down: a change that comes
// every few frames keeps it.
constexpr int kQuietPassesBeforeSlowing = 4;
// Idle ticks in a row that find the eventfd readable and unserved before
// the host is taken not to watch it.
constexpr int kUnservedTicksToGiveUp = 2;

// The process's wake-up: the eventfd of the started quiet driver (-1 for
// none), under sWakeMutex; whether a pass is waiting to be woken.
std::mutex sWakeMutex;
int sWakeFD = -1;
std::atomic<bool> sArmed{false};

void WriteWake(int fd)
{
    const std::uint64_t one = 1;
    // A full counter (never in practice) is readable all the same.
    (void)!write(fd, &one, sizeof one);
}

void DrainWake(int fd)
{
    std::uint64_t count = 0;
    while (read(fd, &count, sizeof count) == ssize_t(sizeof count)) {
    }
}

bool IsReadable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

// Every event pushed from any thread (toolkit requests, wake-ups, SDL's own
// timers) wakes the pass.
int SDLCALL WatchPushedEvent(void*, SDL_Event*)
{
    UIHostRunLoop::WakeFromAnyThread();
    return 0;
}

} // namespace

// The eventfd's handler, apart from the driver so that a host that keeps
// one handler per object keeps both. Main thread; references from any.
class UIHostRunLoop::WakeHandler final : public vst3::IEventHandler
{
public:
    WakeHandler(UIHostRunLoop* owner, int fd) : fOwner(owner), fFD(fd) {}
    WakeHandler(const WakeHandler&) = delete;
    WakeHandler& operator=(const WakeHandler&) = delete;

    int FD() const { return fFD; }
    // Cuts the link with the driver: late callbacks do nothing. Returns
    // the descriptor, which the caller closes.
    int Detach()
    {
        fOwner = nullptr;
        return std::exchange(fFD, -1);
    }

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return vst3::kInvalidArgument;
        *obj = nullptr;
        if (!vst3::IIDEqual(iid, vst3::FUnknown::kIID) &&
            !vst3::IIDEqual(iid, vst3::IEventHandler::kIID))
            return vst3::kNoInterface;
        *obj = static_cast<vst3::IEventHandler*>(this);
        addRef();
        return vst3::kResultOk;
    }
    vst3::uint32 addRef() override { return fReferences.fetch_add(1) + 1; }
    vst3::uint32 release() override
    {
        const vst3::uint32 left = fReferences.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    void onFDIsSet(vst3::FileDescriptor) override
    {
        // The pass may stop the driver, which lets this handler go.
        addRef();
        if (fFD >= 0)
            DrainWake(fFD);
        if (fOwner != nullptr)
            fOwner->OnWake();
        release();
    }

private:
    ~WakeHandler() = default;

    std::atomic<vst3::uint32> fReferences{1};
    UIHostRunLoop* fOwner;
    int fFD;
};

UIHostRunLoop::UIHostRunLoop(PApplication* application, std::function<void()> pass,
                             std::function<bool()> quiet)
    : fApplication(application), fPass(std::move(pass)), fQuiet(std::move(quiet))
{
}

UIHostRunLoop::~UIHostRunLoop()
{
    // The last reference went without Stop: a run loop that keeps no
    // references of its handlers still has our addresses.
    Stop();
}

int UIHostRunLoop::Start(vst3::IRunLoop* runLoop, vst3::FileDescriptor fd)
{
    if (fRunLoop != nullptr)
        return kAlreadyStarted;
    fStopped = false;
    int status = kDriven;
    if (runLoop == nullptr) {
        if (!fRefusalSaid) {
            fRefusalSaid = true;
            std::fprintf(stderr, "Vaxo: the host offers no run loop; the editor is drawn only "
                                 "when the host asks, and does not animate on its own\n");
        }
        status = kNoRunLoop;
    } else {
        runLoop->addRef();
        fRunLoop = runLoop;
        fTimerPeriod = kTimerMilliseconds;
        fWantedPeriod = kTimerMilliseconds;
        fTimerRegistered = runLoop->registerTimer(static_cast<vst3::ITimerHandler*>(this),
                                                  kTimerMilliseconds) == vst3::kResultOk;
        if (fd >= 0)
            fEventHandlerRegistered =
                runLoop->registerEventHandler(static_cast<vst3::IEventHandler*>(this), fd) ==
                vst3::kResultOk;
        if (!fTimerRegistered) {
            status = kTimerRefused;
            if (!fRefusalSaid) {
                fRefusalSaid = true;
                std::fprintf(stderr,
                             "Vaxo: the host's run loop refused a %d ms timer; the "
                             "editor does not animate on its own\n",
                             int(kTimerMilliseconds));
            }
        } else if (fQuiet) {
            StartWake();
        }
    }
    // The first picture does not wait for a callback. Without a timer this
    // pass matters more: events that Xlib has already read off the
    // connection (while the window was made) wake no poll on its
    // descriptor, and would wait for the next X traffic.
    RunPass(Caller::kTimer);
    return status;
}

void UIHostRunLoop::Stop()
{
    fStopped = true;
    if (fRunLoop == nullptr)
        return;
    StopWake();
    // The run loop may drop its references to us here; the caller's own
    // reference keeps us alive until it releases.
    if (fTimerRegistered)
        (void)fRunLoop->unregisterTimer(static_cast<vst3::ITimerHandler*>(this));
    if (fEventHandlerRegistered)
        (void)fRunLoop->unregisterEventHandler(static_cast<vst3::IEventHandler*>(this));
    fTimerRegistered = false;
    fEventHandlerRegistered = false;
    vst3::IRunLoop* runLoop = std::exchange(fRunLoop, nullptr);
    runLoop->release();
}

void UIHostRunLoop::StartWake()
{
    if (fQuietGivenUp || fWake != nullptr)
        return;
    {
        // One quiet driver per process: another one keeps the 16 ms timer.
        std::lock_guard<std::mutex> guard(sWakeMutex);
        if (sWakeFD >= 0)
            return;
    }
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return;
    auto* handler = new WakeHandler(this, fd);
    if (fRunLoop->registerEventHandler(handler, fd) != vst3::kResultOk) {
        close(handler->Detach());
        handler->release();
        return;
    }
    fWake = handler;
    fQuietPasses = 0;
    fWakePasses.fill(-1);
    fNextWakePass = 0;
    fWakeCalls = 0;
    fUnservedTicks = 0;
    sArmed.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> guard(sWakeMutex);
        sWakeFD = fd;
    }
    if (SDL_WasInit(SDL_INIT_EVENTS) != 0) {
        SDL_AddEventWatch(WatchPushedEvent, nullptr);
        fWatchingEvents = true;
    }
    if (fApplication != nullptr && fApplication->TaskQueue() != nullptr)
        fApplication->TaskQueue()->SetWakeUpFunction(&UIHostRunLoop::WakeFromAnyThread);
}

void UIHostRunLoop::StopWake()
{
    if (fWake == nullptr)
        return;
    if (fWatchingEvents)
        SDL_DelEventWatch(WatchPushedEvent, nullptr);
    fWatchingEvents = false;
    if (fApplication != nullptr && fApplication->TaskQueue() != nullptr)
        fApplication->TaskQueue()->SetWakeUpFunction(nullptr);
    sArmed.store(false, std::memory_order_release);
    {
        // No thread writes to the descriptor once it is closed (its number
        // may be taken again at once).
        std::lock_guard<std::mutex> guard(sWakeMutex);
        sWakeFD = -1;
    }
    if (fRunLoop != nullptr)
        (void)fRunLoop->unregisterEventHandler(fWake);
    close(fWake->Detach());
    fWake->release();
    fWake = nullptr;
}

void UIHostRunLoop::WakeFromAnyThread()
{
    // Free while the pass runs or the 16 ms timer drives it; once after a
    // pass that let the timer slow down.
    if (!sArmed.load(std::memory_order_acquire) ||
        !sArmed.exchange(false, std::memory_order_acq_rel))
        return;
    std::lock_guard<std::mutex> guard(sWakeMutex);
    if (sWakeFD >= 0)
        WriteWake(sWakeFD);
}

std::int64_t UIHostRunLoop::Now() const
{
    if (fNow)
        return fNow();
    return std::int64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
}

void UIHostRunLoop::SetTimerPeriod(vst3::TimerInterval milliseconds)
{
    if (fRunLoop == nullptr || !fTimerRegistered || milliseconds == fTimerPeriod)
        return;
    auto* self = static_cast<vst3::ITimerHandler*>(this);
    (void)fRunLoop->unregisterTimer(self);
    if (fRunLoop->registerTimer(self, milliseconds) == vst3::kResultOk) {
        fTimerPeriod = milliseconds;
        return;
    }
    // Refused: back to the period the host took before.
    fTimerRegistered = fRunLoop->registerTimer(self, fTimerPeriod) == vst3::kResultOk;
}

void UIHostRunLoop::RunPass(Caller caller)
{
    // A pass that waits for the user (an alert) may let the host's loop
    // call us again: that call is dropped, not nested.
    if (fStopped || fInPass)
        return;
    fInPass = true;
    // What the pass itself invalidates needs no wake-up.
    if (fWake != nullptr)
        sArmed.store(false, std::memory_order_release);
    fPasses++;
    if (fPass)
        fPass();
    else
        SDLMainLoop_HandleEventsFromPluginAndRender(fApplication);
    fInPass = false;
    AfterPass(caller);
}

void UIHostRunLoop::AfterPass(Caller caller)
{
    if (fWake == nullptr || fStopped)
        return;
    bool crowded = false;
    if (caller == Caller::kWake) {
        const std::int64_t now = Now();
        // The oldest of the last kCrowdedWakes wake-ups, replaced by this one.
        std::int64_t& oldest = fWakePasses[fNextWakePass];
        crowded = oldest >= 0 && now - oldest < kCrowdedWindowMicroseconds;
        oldest = now;
        fNextWakePass = (fNextWakePass + 1) % kCrowdedWakes;
    }
    // Armed before the question: whatever comes after the answer wakes the
    // next pass; what came before it is in the answer.
    sArmed.store(true, std::memory_order_release);
    const bool quiet = !crowded && fQuiet();
    fQuietPasses = quiet ? fQuietPasses + 1 : 0;
    const bool slow = quiet && (fTimerPeriod == kIdleTimerMilliseconds ||
                                fQuietPasses >= kQuietPassesBeforeSlowing);
    // The 16 ms timer brings the next pass: no wake-ups meanwhile.
    if (!slow)
        sArmed.store(false, std::memory_order_release);
    fWantedPeriod = slow ? kIdleTimerMilliseconds : kTimerMilliseconds;
    if (fWantedPeriod == fTimerPeriod)
        return;
    if (caller == Caller::kTimer)
        // Not from the timer's own callback: the eventfd's makes the change.
        WriteWake(fWake->FD());
    else
        SetTimerPeriod(fWantedPeriod);
}

void UIHostRunLoop::OnWake()
{
    fWakeCalls++;
    if (fWantedPeriod != fTimerPeriod)
        SetTimerPeriod(fWantedPeriod);
    RunPass(Caller::kWake);
}

void UIHostRunLoop::onTimer()
{
    if (fWake != nullptr && fTimerPeriod == kIdleTimerMilliseconds) {
        // A host that does not watch the eventfd leaves it readable: after
        // two idle ticks without its callback, the 16 ms timer comes back
        // for good (changed here, as there is no other callback to do it).
        const bool unserved = fWakeCalls == 0 && IsReadable(fWake->FD());
        fWakeCalls = 0;
        fUnservedTicks = unserved ? fUnservedTicks + 1 : 0;
        if (fUnservedTicks >= kUnservedTicksToGiveUp) {
            fQuietGivenUp = true;
            StopWake();
            fWantedPeriod = kTimerMilliseconds;
            SetTimerPeriod(kTimerMilliseconds);
        }
    }
    RunPass(Caller::kTimer);
}

void UIHostRunLoop::onFDIsSet(vst3::FileDescriptor)
{
    // The pass reads the connection empty (SDL_PollEvent), so the host's
    // poll does not report it again at once.
    RunPass(Caller::kDescriptor);
}

vst3::tresult UIHostRunLoop::queryInterface(const vst3::TUID iid, void** obj)
{
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (vst3::IIDEqual(iid, vst3::FUnknown::kIID) || vst3::IIDEqual(iid, vst3::ITimerHandler::kIID))
        *obj = static_cast<vst3::ITimerHandler*>(this);
    else if (vst3::IIDEqual(iid, vst3::IEventHandler::kIID))
        *obj = static_cast<vst3::IEventHandler*>(this);
    else
        return vst3::kNoInterface;
    addRef();
    return vst3::kResultOk;
}

vst3::uint32 UIHostRunLoop::addRef()
{
    return fReferences.fetch_add(1, std::memory_order_relaxed) + 1;
}

vst3::uint32 UIHostRunLoop::release()
{
    const vst3::uint32 left = fReferences.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

vst3::IRunLoop* UIHostRunLoop::QueryRunLoop(vst3::FUnknown* host)
{
    if (host == nullptr)
        return nullptr;
    void* object = nullptr;
    if (host->queryInterface(vst3::IRunLoop::kIID.data(), &object) != vst3::kResultOk)
        return nullptr;
    return static_cast<vst3::IRunLoop*>(object);
}

vst3::FileDescriptor UIHostRunLoop::ConnectionFD(UIWindowSDL* window)
{
    if (window == nullptr || window->SDLWindow() == nullptr)
        return -1;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window->SDLWindow(), &info) != SDL_TRUE)
        return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11)
        return p_x11_connection_number(info.info.x11.display);
#endif
    return -1;
}
