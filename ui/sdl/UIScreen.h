#pragma once

#include "framework/UtilityKit/PRect.h"

class UIWindowBase;

// UIScreen: the displays as SDL knows them, in points. Classes of static
// functions; any thread (SDL's display queries only read its video state).
class UIScreen
{
public:
    // The size of the display that shows the window (display 0 for a null
    // window or one without an SDL window) as (0, 0, width, height); the
    // display's position is left out. 1920 x 1200 when SDL cannot tell.
    static PRect FramePoints(UIWindowBase* window);
    // FramePoints with right and bottom times GetRetinaScalingFactor.
    static PRect FramePixels(UIWindowBase* window);
    // Pixels per point of the main display: 2 from 144 DPI up, else 1 (also
    // when the DPI is unknown, and with sdl_force_using_nonretina_screen).
    static float GetRetinaScalingFactor();
    static float ScaleForDPI(float dpi);

    // The displays: how many, and each one's bounds and the part that
    // panels and task bars leave free, with their positions. 0, or a
    // negative status (bad index, SDL's failure) with both rectangles left
    // invalid.
    static int CountScreens();
    [[nodiscard]] static int GetScreenFrame(int index, PRect* frame, PRect* usable);
};

// The system beep: the X bell of the display SDL talks to; nothing when SDL
// does not show its windows through X11. Any thread: other threads hand it
// to the main thread's task queue.
void UIBeep();
