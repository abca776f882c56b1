#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PString.h"

#include <cstdint>

class PBufferWindow;

// What styled texts (PText2, "['info']", "[0x1f]", "[ui1f]") put into a line
// besides glyphs: icons by four-character code, and pixel buffers and
// elements that code registered. A text names a buffer or an element only by
// a handle handed out here, never by an address, so a text from a preset or a
// file can name nothing but what code registered; a handle that is not (or no
// longer) registered draws nothing and takes no space.
//
// Threads: any. The icon source is installed once at start-up. Each registry
// has a lock of its own that is held while a registered buffer is measured or
// drawn, or an element is asked for its size or placed, so that once
// p_unregister_text_image or p_unregister_text_element returns, no text
// touches the object any more. Lock order: a window's view-hierarchy lock
// before a registry lock; an element's calls may register and unregister
// (the locks are recursive) but must not wait for another thread that draws
// text.

// The icon provider lives above the framework (ui/icons), so it is
// installed here as a function: it points `out` at the image of the icon for
// the code, drawn in the colour (plain ARGB or a colour token) at the height
// in pixels, as a view the caller does not own and that stays valid while
// the text draws. It returns 0, or a negative status for a code it does not
// know (out left empty).
using PTextIconSourceFunction = int (*)(std::uint32_t code, std::uint32_t color, int height,
                                        PBufferWindow* out);

// Installs the source (null removes it) and returns the previous one.
PTextIconSourceFunction p_set_text_icon_source(PTextIconSourceFunction source);
// The icon through the installed source: 0, or kStatusBadValue when no
// source is installed, the height is below 1 or the source does not know the
// code; `out` is then empty.
[[nodiscard]] int p_text_icon(std::uint32_t code, std::uint32_t color, int height,
                              PBufferWindow* out);

// A line element of a styled text. The element tree implements it for live
// elements; the text asks for the size while it lays out and says where the
// element's top-left corner lies when it draws.
class PTextElement
{
public:
    virtual ~PTextElement() = default;
    // Width and height in pixels.
    virtual PPoint TextElementSize() = 0;
    // The element's place in the target's drawing coordinates for this
    // drawing. A live element moves itself there (its window draws it); a
    // simple one may draw into the target.
    virtual void DrawInText(PBufferWindow* target, PPoint topLeft) = 0;
};

// 0 is never handed out. Handles count up and are not used again while the
// process runs (until 2^32 registrations), so a stale handle stays unknown.
using PTextHandle = std::uint32_t;
inline constexpr PTextHandle kNoTextHandle = 0;

// The registrar keeps the buffer alive until it unregisters it. Null is not
// registered (kNoTextHandle).
PTextHandle p_register_text_image(PBufferWindow* image);
void p_unregister_text_image(PTextHandle handle);
// False, and width and height 0, for an unknown handle.
bool p_text_image_size(PTextHandle handle, int* width, int* height);
// Blends the buffer with its top-left at (x, y) of the target's drawing
// coordinates; false (nothing drawn) for an unknown handle.
bool p_draw_text_image(PTextHandle handle, PBufferWindow* target, float x, float y);

PTextHandle p_register_text_element(PTextElement* element);
void p_unregister_text_element(PTextHandle handle);
bool p_text_element_size(PTextHandle handle, int* width, int* height);
bool p_draw_text_element(PTextHandle handle, PBufferWindow* target, PPoint topLeft);

// The mark-up that embeds a handle: "[0x1f]" for an image; "[ui1f]" for an
// element sitting on the line's descent, "[uc1f]" for one centred on the
// text.
PString p_text_image_tag(PTextHandle handle);
PString p_text_element_tag(PTextHandle handle, bool centred);
