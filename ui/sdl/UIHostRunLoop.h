#pragma once

#include "platform/vst3/VST3Interfaces.h"

#include <atomic>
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
// but addRef and release, which may be called from any thread.
class UIHostRunLoop final : public vst3::ITimerHandler, public vst3::IEventHandler
{
public:
    // The timer's period: one pass per 1/60 second.
    static constexpr vst3::TimerInterval kTimerMilliseconds = 16;

    // What Start achieved.
    enum StartStatus : int {
        kDriven = 0,        // timer (and the descriptor's handler, when one was given)
        kNoRunLoop = -1,    // the host offers no run loop
        kTimerRefused = -2, // the run loop refused the timer; the descriptor may still drive
        kAlreadyStarted = -3,
    };

    // `pass` replaces the toolkit's pass (for tests); without it each
    // callback runs SDLMainLoop_HandleEventsFromPluginAndRender(application).
    explicit UIHostRunLoop(PApplication* application, std::function<void()> pass = {});

    UIHostRunLoop(const UIHostRunLoop&) = delete;
    UIHostRunLoop& operator=(const UIHostRunLoop&) = delete;

    // Registers the timer and, for fd >= 0, the descriptor's handler with
    // `runLoop` (may be null), then runs a first pass whatever the host
    // accepted. The run loop is kept (with a reference) until Stop.
    [[nodiscard]] int Start(vst3::IRunLoop* runLoop, vst3::FileDescriptor fd);
    // Unregisters what Start registered and drops the run loop. Safe to call
    // twice.
    void Stop();

    bool HasTimer() const { return fTimerRegistered; }
    bool HasEventHandler() const { return fEventHandlerRegistered; }
    // Passes run: the first in Start, then one per callback of the host.
    int Passes() const { return fPasses; }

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
    ~UIHostRunLoop();
    void RunPass();

    std::atomic<vst3::uint32> fReferences{1};
    PApplication* fApplication;
    std::function<void()> fPass;
    vst3::IRunLoop* fRunLoop = nullptr; // one reference while started
    bool fTimerRegistered = false;
    bool fEventHandlerRegistered = false;
    bool fStopped = false;
    bool fInPass = false;
    bool fRefusalSaid = false;
    int fPasses = 0;
};
