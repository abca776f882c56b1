/*
 * Searches the properties of an SDL window's X11 window for one of type text/uri-list, copies its
 * bytes out and deletes it. The search runs inside p_x11_embed_trapped, so an X error, say from a
 * window already gone, is recorded there and not passed to the process's handler.
 */
#include "ui/sdl/X11DropList.h"

#include "ui/sdl/X11Embed.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

bool p_x11_drop_take_list(SDL_Window* window, std::string* list, bool* tooLarge)
{
    // Both outputs are reset before the early returns; neither pointer may be null.
    list->clear();
    *tooLarge = false;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL reads the version from the struct and fails the query without it.
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr)
        return false;
    Display* display = info.info.x11.display;
    const Window xwindow = info.info.x11.window;
    // True creates no atom: None means the name was never interned, so no property can have this
    // type.
    const Atom uriList = XInternAtom(display, "text/uri-list", True);
    if (uriList == None)
        return false;
    bool found = false;
    (void)p_x11_embed_trapped(display, [&] {
        int count = 0;
        Atom* properties = XListProperties(display, xwindow, &count);
        for (int i = 0; i < count && !found; i++) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            // In 32-bit units; one more than is taken shows a longer list.
            const long units = static_cast<long>(kX11DropListMaxBytes / 4 + 1);
            // Any type is accepted here, so the read must not delete: properties of other types
            // stay on the window.
            if (XGetWindowProperty(display, xwindow, properties[i], 0, units, False,
                                   AnyPropertyType, &type, &format, &items, &after,
                                   &data) == Success &&
                type == uriList && format == 8) {
                found = true;
                // The read covers 262145 units, 1048580 bytes: a list of 1048577 bytes leaves
                // `after` at 0 and only `items` shows the excess.
                if (after > 0 || items > kX11DropListMaxBytes)
                    *tooLarge = true;
                else if (data != nullptr)
                    list->assign(reinterpret_cast<const char*>(data), items);
                // Taken: a later drop of another kind must not find it.
                XDeleteProperty(display, xwindow, properties[i]);
            }
            // Xlib may allocate data for properties that don't match too.
            if (data != nullptr)
                XFree(data);
        }
        if (properties != nullptr)
            XFree(properties);
    });
    // Also true for an empty or too large list, since the property was taken.
    return found;
#else
    (void)window;
    return false;
#endif
}
