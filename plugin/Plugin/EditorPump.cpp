#include "plugin/Plugin/EditorPump.h"

#include "ui/sdl/UIHostRunLoop.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/sdl/X11Embed.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <vector>

namespace
{

struct Member {
    UIWindowSDL* window;
    vst3::IRunLoop* runLoop; // one reference, or null
};

// Main thread only.
std::vector<Member> sMembers;
UIHostRunLoop* sDriver = nullptr;
vst3::IRunLoop* sDrivingLoop = nullptr; // not counted: a member's holds it
int sDriven = UIHostRunLoop::kNoRunLoop;
// SDL's X connection (one for all its windows), found at the first join.
void* sDisplay = nullptr;

void* SDLDisplay(UIWindowSDL* window)
{
    if (window == nullptr || window->SDLWindow() == nullptr)
        return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window->SDLWindow(), &info) != SDL_TRUE)
        return nullptr;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11)
        return info.info.x11.display;
#endif
    return nullptr;
}

// The toolkit's pass with SDL's X errors trapped: a host may destroy its
// window (and ours in it) before it closes the view, and SDL's requests on
// the dead window while it handles the last events must not reach Xlib's
// default handler, which ends the process.
void TrappedPass(PApplication* application)
{
    (void)p_x11_embed_trapped(
        sDisplay, [application]() { SDLMainLoop_HandleEventsFromPluginAndRender(application); });
}

// Nothing waits for the next pass, also not events that Xlib read off the
// connection during this one (they would not make it readable).
bool PassIsQuiet(PApplication* application)
{
    return SDLMainLoop_IsQuiet(application) && p_x11_queued_events(sDisplay) == 0;
}

// Starts the driver on the first member that offers a run loop (or none),
// with SDL's X connection for the events. Touches no member's window: only
// the joining one is known to be alive.
void StartDriver()
{
    vst3::IRunLoop* loop = nullptr;
    for (Member const& member : sMembers) {
        if (member.runLoop != nullptr) {
            loop = member.runLoop;
            break;
        }
    }
    sDrivingLoop = loop;
    sDriven = sDriver->Start(loop, p_x11_connection_number(sDisplay));
}

} // namespace

void EditorPump::Join(UIWindowSDL* window, vst3::IRunLoop* runLoop, PApplication* application)
{
    if (window == nullptr)
        return;
    for (Member const& member : sMembers)
        if (member.window == window)
            return;
    if (runLoop != nullptr)
        (void)runLoop->addRef();
    sMembers.push_back(Member{window, runLoop});
    if (sDisplay == nullptr)
        sDisplay = SDLDisplay(window);
    if (sDriver == nullptr) {
        sDriver = new UIHostRunLoop(
            application, [application]() { TrappedPass(application); },
            [application]() { return PassIsQuiet(application); });
        StartDriver();
    } else if (sDrivingLoop == nullptr && runLoop != nullptr) {
        // The pump ran without a timer: this host offers one.
        sDriver->Stop();
        StartDriver();
    } else {
        // The new window's first picture does not wait for the next tick.
        sDriver->RunPassNow();
    }
}

void EditorPump::Leave(UIWindowSDL* window)
{
    auto found = std::find_if(sMembers.begin(), sMembers.end(),
                              [window](Member const& member) { return member.window == window; });
    if (found == sMembers.end())
        return;
    vst3::IRunLoop* loop = found->runLoop;
    sMembers.erase(found);
    if (sMembers.empty()) {
        sDriver->Stop();
        sDriver->release();
        sDriver = nullptr;
        sDrivingLoop = nullptr;
        sDriven = UIHostRunLoop::kNoRunLoop;
        // SDL may be shut down before the next join.
        sDisplay = nullptr;
    } else if (loop != nullptr && loop == sDrivingLoop) {
        // Unregistered before the reference goes: the run loop may belong
        // to a host window that closes with this view. The pump moves on to
        // another view's run loop, or to none.
        sDriver->Stop();
        StartDriver();
    }
    if (loop != nullptr)
        loop->release();
}

void EditorPump::PassWithoutRunLoop()
{
    if (sDriver != nullptr && sDriven != UIHostRunLoop::kDriven)
        sDriver->RunPassNow();
}

int EditorPump::JoinedWindows()
{
    return static_cast<int>(sMembers.size());
}

bool EditorPump::IsDriven()
{
    return sDriver != nullptr && sDriven == UIHostRunLoop::kDriven;
}

vst3::IRunLoop* EditorPump::DrivingRunLoop()
{
    return sDriver != nullptr ? sDrivingLoop : nullptr;
}

UIHostRunLoop* EditorPump::Driver()
{
    return sDriver;
}

int EditorPump::Passes()
{
    return sDriver != nullptr ? sDriver->Passes() : 0;
}

void* EditorPump::Display()
{
    return sDisplay;
}
