// vaxo-gallery's slider page in the gallery's window on a virtual X server:
// a real press, drag and release, and a typed value.

#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using GallerySlidersTest = test_support::GalleryWindowFixture;

// "sl-width" is 260 pixels wide over 0..1: the pointer at dx stands for
// (dx - 1) / 260.
TEST_F(GallerySlidersTest, APressADragAndATypedValueReport)
{
    Start("--page sliders");
    Send("xdotool mousemove " + At("sl-width", 157, 10) + " mousedown 1",
         "report: sl-width action=1 value=0.6 second=0\n");
    // The drag follows the pointer as the window's moves report it: X11's
    // global pointer state is not refreshed by moves.
    Send("xdotool mousemove " + At("sl-width", 209, 10),
         "report: sl-width action=0 value=0.8 second=0\n");
    Send("xdotool mouseup 1", "report: sl-width action=2 value=0.8 second=0\n");
    // The first click of a double click is a press of its own; the second
    // opens the typed entry over the bar, its text selected.
    Send("xdotool mousemove " + At("sl-width", 131, 10) + " click --repeat 2 --delay 80 1",
         "report: sl-width action=2 value=0.5 second=0\n");
    Send("xdotool sleep 0.3 type 75", "");
    Send("xdotool key Return", "report: sl-width action=1 value=0.75 second=0\n");
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace
