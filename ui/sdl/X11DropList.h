#pragma once

#include <cstddef>
#include <string>

struct SDL_Window;

// The URI list of files dropped on a toolkit window, as the file manager
// sent it. Over XDND a drop carries a text/uri-list, and SDL turns it into
// file names by rules of its own: it cuts a name at an escaped NUL ("%00"),
// keeps '#' comment lines as names, ignores "file://localhost/" and reads a
// lone '%' as nothing. The list itself stays behind in a property of the
// window, where the drop's source put it for SDL to read (of the type
// text/uri-list); when SDL reports the drop complete the window takes it
// from there and parses it itself (PlatformPathsFromURIList), in place of
// SDL's names.
//
// Threads: the toolkit's main thread, which owns SDL's X connection.

// The most bytes of a URI list that are taken.
inline constexpr std::size_t kX11DropListMaxBytes = std::size_t{1} << 20;

// Takes (reads and deletes) the URI list that a drop left on the window.
// False when there is none: not on X11, or the drop did not come over XDND
// as a URI list. `tooLarge`: the list is over kX11DropListMaxBytes, and
// `list` is empty.
bool p_x11_drop_take_list(SDL_Window* window, std::string* list, bool* tooLarge);
