#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;

// The URI lists of files dropped on the toolkit's windows, as the file
// manager sent them. Over XDND a drop carries a text/uri-list, and SDL turns
// it into file names by rules of its own: it cuts a name at an escaped NUL
// ("%00"), keeps '#' comment lines as names, ignores "file://localhost/" and
// reads a lone '%' as nothing. So the list is taken here as sent: an SDL
// event filter sees the X event that hands the list over before SDL handles
// it, and keeps a copy of the list for the window it was sent to. The window
// takes that copy when SDL reports the drop complete and parses it itself
// (PlatformPathsFromURIList), in place of SDL's names.
//
// Threads: the toolkit's main thread, which pumps SDL's events (the filter
// runs there); the copies are guarded by a mutex of their own all the same.

// Installs the filter and asks SDL for the window-system events it reads.
// Call on the main thread after SDL's video is up, again after every new
// start of SDL (which forgets both); once per start is enough, more is
// harmless. Does nothing where SDL is not on X11, or where someone else's
// event filter is installed.
void p_x11_drop_lists_start();

// Takes the URI list last dropped on the window, if one came since the last
// call for it. `tooLarge`: the list was over the size taken, and `list` is
// empty.
bool p_x11_drop_take_list(SDL_Window* window, std::string* list, bool* tooLarge);

// The most bytes of a URI list that are taken.
inline constexpr std::size_t kX11DropListMaxBytes = std::size_t{1} << 20;
