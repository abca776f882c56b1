#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class UIWindowBase;

// X11's QueryBestSize class (X11/X.h, which SDL_syswm.h brings along) is a
// macro of the same name as the cursor shape type.
#ifdef CursorShape
#undef CursorShape
#endif

// The shapes of the mouse cursor. Values outside 0..10 are recorded by a
// window but change no cursor.
enum CursorShape : std::int32_t {
    kCursorArrow = 0,
    kCursorResizeLeftRight = 1,
    kCursorResizeUpDown = 2,
    kCursorResizeAll = 3,
    kCursorPencil = 4, // colour cursor
    kCursorWait = 5,
    kCursorHand = 6,
    kCursorEraser = 7, // colour cursor
    kCursorIBeam = 8,
    kCursorScissors = 9, // colour cursor
    kCursorGlue = 10,    // colour cursor
};

// UICursor: the mouse cursor, as SDL cursors kept in a process-wide cache,
// one per shape, created on first use and freed by EmptyCache (start-up and
// clean-up of the toolkit, UIInterfaceKit.h). SDL_Quit frees every cursor
// itself: the cache must be emptied before it, or is merely forgotten when
// SDL's video is already down.
//
// Threads: SetTo, Restore, Hide and Show may be called from any thread. SDL
// cursors are created, set and freed only on the main thread (the one that
// runs the event pump); other threads post the window's toolkit request
// (kSetCursorShape, kSetSDLCursor) or a task on the application's queue.
// sCacheMutex (UICursor.cpp) guards the cache; a leaf.
class UICursor
{
public:
    static constexpr int kShapeCount = 11;

    // Records the shape in the window (when given) and makes it the current
    // cursor. Off the main thread a window with an SDL window is required:
    // the request travels through its event queue.
    static void SetTo(CursorShape shape, UIWindowBase* window);
    // The main thread's part of SetTo, for the window's request: makes the
    // shape the current cursor without recording it again (the record was
    // made when the request was posted, and a later SetTo may have recorded
    // a newer shape since).
    static void Apply(CursorShape shape);
    // Makes the cursor that was current before the last SetTo current again.
    static void Restore(UIWindowBase* window);
    static void Hide();
    static void Show();
    // Frees every cached cursor (each once) and forgets the last cursor.
    static void EmptyCache();

    // --- for diagnostics and tests ----------------------------------------------
    static SDL_Cursor* CachedCursor(int shape);
    static SDL_Cursor* LastCursor();
    // The SDL calls the cache makes; tests count creations and frees with
    // their own. Null members keep SDL's. Returns the previous set.
    struct Backend {
        SDL_Cursor* (*createSystem)(SDL_SystemCursor id) = nullptr;
        SDL_Cursor* (*createColor)(SDL_Surface* surface, int hotX, int hotY) = nullptr;
        void (*free)(SDL_Cursor* cursor) = nullptr;
        void (*set)(SDL_Cursor* cursor) = nullptr;
        SDL_Cursor* (*get)() = nullptr;
    };
    static Backend SetBackend(const Backend& backend);
    // The stored image of a colour shape (pencil, eraser, scissors, glue):
    // a 16-bit width, a 16-bit height, the word 0x0820, then width x height
    // 0xAARRGGBB pixels, all little-endian. Empty for other shapes.
    static const std::vector<std::uint8_t>& StoredImage(int shape);
    // A new 32-bit ARGB surface from a stored image; null when the data is
    // short, has another tag, or a side outside 1..256.
    static SDL_Surface* SurfaceFromStoredImage(const std::uint8_t* data, std::size_t length);
};
