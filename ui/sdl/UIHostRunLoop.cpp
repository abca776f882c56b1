#include "ui/sdl/UIHostRunLoop.h"

#include "ui/sdl/X11Embed.h"
#include "ui/sdl/UIWindowSDL.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>
#include <cstdio>
#include <utility>

UIHostRunLoop::UIHostRunLoop(PApplication* application, std::function<void()> pass)
    : fApplication(application), fPass(std::move(pass))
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
        }
    }
    // The first picture does not wait for a callback. Without a timer this
    // pass matters more: events that Xlib has already read off the
    // connection (while the window was made) wake no poll on its
    // descriptor, and would wait for the next X traffic.
    RunPass();
    return status;
}

void UIHostRunLoop::Stop()
{
    fStopped = true;
    if (fRunLoop == nullptr)
        return;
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

void UIHostRunLoop::RunPass()
{
    // A pass that waits for the user (an alert) may let the host's loop
    // call us again: that call is dropped, not nested.
    if (fStopped || fInPass)
        return;
    fInPass = true;
    fPasses++;
    if (fPass)
        fPass();
    else
        SDLMainLoop_HandleEventsFromPluginAndRender(fApplication);
    fInPass = false;
}

void UIHostRunLoop::onTimer()
{
    RunPass();
}

void UIHostRunLoop::onFDIsSet(vst3::FileDescriptor)
{
    // The pass reads the connection empty (SDL_PollEvent), so the host's
    // poll does not report it again at once.
    RunPass();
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
