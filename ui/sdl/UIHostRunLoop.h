#pragma once

#include "platform/vst3/VST3Interfaces.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class PApplication;
class UIWindowSDL;

// UIHostRunLoop: drives the toolkit's main-thread pass
// (SDLMainLoop_HandleEventsFromPluginAndRender) from a host's Linux run loop.
// Linux has no process-wide UI loop: the host offers one (IRunLoop) and
// calls us back on its UI thread, from a 16 ms timer and whenever SDL's X
// connection has something to read, so input is handled without waiting for
// the next tick.
//
// Quiet mode (with a `quiet` function): an editor that shows no change
// should cost the host nothing, and a 16 ms timer wakes it 60 times a
// second. After a few passes in a row that leave nothing to do (`quiet`
// answers true) the timer is registered again at kIdleTimerMilliseconds,
// and whatever needs
// the main thread later (an invalidation, a layout request, an SDL event or
// a task from another thread) calls WakeFromAnyThread, which writes to an
// eventfd the host's run loop watches for us: the next pass runs at once.
// Wake-ups that bring passes faster than the 16 ms timer would (four in a
// row), or a pass that leaves something behind (a task due later, events
// Xlib has queued), bring the 16 ms timer back. Timers are registered and
// unregistered only from a descriptor's callback, never from the timer's
// own (a host may be walking its timers then): a change decided elsewhere
// wakes the eventfd and is made in its callback. A host that does not call
// that callback (the eventfd stays readable over two idle ticks) gets the
// 16 ms timer for good.
//
// A host that offers no run loop, or refuses the timer, is said once on
// standard error; the editor then works but does not animate on its own.
//
// Reference counted as the VST3 interfaces ask: it starts with one
// reference, its creator's; the run loop takes its own references while the
// handlers are registered (a host may also add and drop references of its
// own). Stop before the last release: once stopped, late callbacks do
// nothing.
//
// Threads: the host's UI thread (the toolkit's main thread) for everything
// but addRef, release and WakeFromAnyThread, which may be called from any
// thread. The wake-up state (the eventfd of the started quiet driver and
// whether a pass waits to be woken) is process-wide, under a mutex of its
// own that is taken last: callers may hold a window's view lock or SDL's
// event-watch lock, and nothing is taken or called while it is held.
class UIHostRunLoop final : public vst3::ITimerHandler, public vst3::IEventHandler
{
public:
    // The timer's period: one pass per 1/60 second.
    static constexpr vst3::TimerInterval kTimerMilliseconds = 16;
    // The timer's period while nothing changes; changes wake the pass
    // sooner. Bounds what a change that wakes nothing would wait.
    static constexpr vst3::TimerInterval kIdleTimerMilliseconds = 250;
    // Wake-ups that bring passes faster than the 16 ms timer would, this
    // many in a row, bring the timer back.
    static constexpr int kCrowdedWakes = 4;

    // What Start achieved.
    enum StartStatus : int {
        kDriven = 0,        // timer (and the descriptor's handler, when one was given)
        kNoRunLoop = -1,    // the host offers no run loop
        kTimerRefused = -2, // the run loop refused the timer; the descriptor may still drive
        kAlreadyStarted = -3,
    };

    // `pass` replaces the toolkit's pass (for tests); without it each
    // callback runs SDLMainLoop_HandleEventsFromPluginAndRender(application).
    // `quiet` (may be empty: no quiet mode) answers after a pass whether
    // nothing waits for the next one.
    explicit UIHostRunLoop(PApplication* application, std::function<void()> pass = {},
                           std::function<bool()> quiet = {});

    UIHostRunLoop(const UIHostRunLoop&) = delete;
    UIHostRunLoop& operator=(const UIHostRunLoop&) = delete;

    // Registers the timer and, for fd >= 0, the descriptor's handler with
    // `runLoop` (may be null), in quiet mode also the eventfd's handler, then
    // runs a first pass whatever the host accepted. The run loop is kept
    // (with a reference) until Stop.
    [[nodiscard]] int Start(vst3::IRunLoop* runLoop, vst3::FileDescriptor fd);
    // Unregisters what Start registered and drops the run loop. Safe to call
    // twice.
    void Stop();

    bool HasTimer() const { return fTimerRegistered; }
    bool HasEventHandler() const { return fEventHandlerRegistered; }
    // Quiet mode runs: the eventfd's handler is registered.
    bool HasWakeHandler() const { return fWake != nullptr; }
    // The timer's period now (0 without a timer).
    vst3::TimerInterval TimerMilliseconds() const { return fTimerRegistered ? fTimerPeriod : 0; }
    // Passes run: the first in Start, then one per callback of the host.
    int Passes() const { return fPasses; }
    // A pass now, outside the run loop's callbacks (a host's call into a
    // view, a window joining).
    void RunPassNow() { RunPass(Caller::kTimer); }
    // The clock that paces wake-ups (microseconds, steady); tests give
    // their own.
    void SetClock(std::function<std::int64_t()> now) { fNow = std::move(now); }

    // Any thread: the pass is wanted soon. Writes to the quiet driver's
    // eventfd once after each pass that let the timer slow down; free
    // otherwise.
    static void WakeFromAnyThread();

    // The host's run loop, asked of `host` (the plug-in frame or the host
    // context) with queryInterface; null when it has none. The caller owns
    // the returned reference.
    static vst3::IRunLoop* QueryRunLoop(vst3::FUnknown* host);
    // The descriptor of the X connection that SDL reads the window's events
    // from; -1 when the window is not on X11.
    static vst3::FileDescriptor ConnectionFD(UIWindowSDL* window);

    // --- FUnknown ----------------------------------------------------------------
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;
    // --- ITimerHandler, IEventHandler -------------------------------------------
    void onTimer() override;
    void onFDIsSet(vst3::FileDescriptor fd) override;

private:
    class WakeHandler;
    // What called the pass: timers and host calls may not change the
    // timer; descriptors' callbacks may.
    enum class Caller { kTimer, kDescriptor, kWake };

    ~UIHostRunLoop();
    void RunPass(Caller caller);
    void AfterPass(Caller caller);
    void OnWake();
    void StartWake();
    void StopWake();
    // Registers the timer at the given period in place of the current one.
    void SetTimerPeriod(vst3::TimerInterval milliseconds);
    std::int64_t Now() const;

    std::atomic<vst3::uint32> fReferences{1};
    PApplication* fApplication;
    std::function<void()> fPass;
    std::function<bool()> fQuiet;
    std::function<std::int64_t()> fNow;
    vst3::IRunLoop* fRunLoop = nullptr; // one reference while started
    bool fTimerRegistered = false;
    bool fEventHandlerRegistered = false;
    bool fStopped = false;
    bool fInPass = false;
    bool fRefusalSaid = false;
    int fPasses = 0;

    // Quiet mode, main thread.
    WakeHandler* fWake = nullptr; // one reference while registered
    vst3::TimerInterval fTimerPeriod = kTimerMilliseconds;
    vst3::TimerInterval fWantedPeriod = kTimerMilliseconds; // made in the next wake callback
    int fQuietPasses = 0;                                   // quiet passes in a row
    // When the last kCrowdedWakes passes that wake-ups brought ran
    // (microseconds, -1: none), oldest at fNextWakePass.
    std::array<std::int64_t, kCrowdedWakes> fWakePasses{-1, -1, -1, -1};
    int fNextWakePass = 0;
    int fWakeCalls = 0;           // the eventfd's callbacks since the last idle tick
    int fUnservedTicks = 0;       // idle ticks that found the eventfd readable
    bool fQuietGivenUp = false;   // the host does not serve the eventfd
    bool fWatchingEvents = false; // SDL's event watch is ours
};
