#include "ui/sdl/X11DropList.h"

#include "ui/sdl/X11Embed.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <mutex>
#include <utility>
#include <vector>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace
{

struct DroppedList {
    std::uintptr_t window = 0;
    std::string list;
    bool tooLarge = false;
};

std::mutex& ListsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// One list a window: a later drop replaces the one not taken.
std::vector<DroppedList>& Lists()
{
    static std::vector<DroppedList> lists;
    return lists;
}

void Keep(DroppedList dropped)
{
    std::lock_guard<std::mutex> guard(ListsMutex());
    for (DroppedList& kept : Lists()) {
        if (kept.window == dropped.window) {
            kept = std::move(dropped);
            return;
        }
    }
    Lists().push_back(std::move(dropped));
}

#if defined(SDL_VIDEO_DRIVER_X11)

// The answer to the drop's request for the XDND selection as a URI list:
// the list lies in a property of the requesting window, where SDL reads it
// once this filter has returned. Read without deleting, so SDL finds it too.
void CaptureSelection(const XSelectionEvent& event)
{
    Display* display = event.display;
    if (display == nullptr || event.property == None)
        return;
    const Atom selection = XInternAtom(display, "XdndSelection", True);
    const Atom uriList = XInternAtom(display, "text/uri-list", True);
    if (selection == None || uriList == None || event.selection != selection ||
        event.target != uriList)
        return;
    DroppedList dropped;
    dropped.window = static_cast<std::uintptr_t>(event.requestor);
    (void)p_x11_embed_trapped(display, [&] {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // In 32-bit units; one more byte than is taken shows a longer list.
        const long units = static_cast<long>(kX11DropListMaxBytes / 4 + 1);
        if (XGetWindowProperty(display, event.requestor, event.property, 0, units, False,
                               AnyPropertyType, &type, &format, &items, &after, &data) != Success)
            return;
        if (format == 8 && data != nullptr) {
            if (after > 0 || items > kX11DropListMaxBytes)
                dropped.tooLarge = true;
            else
                dropped.list.assign(reinterpret_cast<const char*>(data), items);
        }
        if (data != nullptr)
            XFree(data);
    });
    Keep(std::move(dropped));
}

int DropListFilter(void*, SDL_Event* event)
{
    if (event->type != SDL_SYSWMEVENT)
        return 1;
    const SDL_SysWMmsg* message = event->syswm.msg;
    if (message != nullptr && message->subsystem == SDL_SYSWM_X11 &&
        message->msg.x11.event.type == SelectionNotify)
        CaptureSelection(message->msg.x11.event.xselection);
    // Nothing else reads these: they are not queued.
    return 0;
}

#endif

} // namespace

void p_x11_drop_lists_start()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || SDL_strcmp(driver, "x11") != 0)
        return;
    SDL_EventFilter filter = nullptr;
    void* data = nullptr;
    if (SDL_GetEventFilter(&filter, &data) == SDL_TRUE && filter != DropListFilter)
        return;
    SDL_SetEventFilter(DropListFilter, nullptr);
    (void)SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
}

bool p_x11_drop_take_list(SDL_Window* sdlWindow, std::string* list, bool* tooLarge)
{
    std::uintptr_t window = 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdlWindow == nullptr || SDL_GetWindowWMInfo(sdlWindow, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
        return false;
    window = static_cast<std::uintptr_t>(info.info.x11.window);
#else
    (void)sdlWindow;
    return false;
#endif
    std::lock_guard<std::mutex> guard(ListsMutex());
    std::vector<DroppedList>& lists = Lists();
    for (auto it = lists.begin(); it != lists.end(); ++it) {
        if (it->window == window) {
            *list = std::move(it->list);
            *tooLarge = it->tooLarge;
            lists.erase(it);
            return true;
        }
    }
    return false;
}
