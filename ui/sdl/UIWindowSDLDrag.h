#pragma once

class PBufferWindow;

// Drags within the window (UIWindowSDL::Drag): the image follows the
// pointer in a layer of its own and the message is dropped where the
// button is released.

// The drag image from the caller's image: a private copy of its pixels
// (its origin, size and clipping rectangle), each of the four corners
// rounded with a radius of 3 pixels, and every alpha byte about three
// quarters of what it was (((p >> 1) + (p >> 2)) >> 24 of the whole pixel
// p). 0; kStatusBadValue for a missing image, one without pixels or not of
// 4 bytes per pixel; kStatusNoMemory when the copy cannot be had. `copy`
// is then empty.
[[nodiscard]] int ui_prepare_drag_image(const PBufferWindow* image, PBufferWindow* copy);

// Main thread: whether a drag follows the pointer (any window).
bool ui_drag_in_progress();
