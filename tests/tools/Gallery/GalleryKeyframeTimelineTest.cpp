// vaxo-gallery's keyframe timeline page in the gallery's window on a virtual
// X server: a double click creates a keyframe of the Filter module, and a
// Shift drag carries it past its neighbours, after which it is still the
// selected one at its new place.

#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using GalleryKeyframeTimelineTest = test_support::GalleryWindowFixture;

// "keyframe-timeline" is 560 pixels wide, position p at column 559 p; the
// module's keyframes sit at 0, 30, 55 and 85 %.
TEST_F(GalleryKeyframeTimelineTest, CreateAndShiftDragAKeyframe)
{
    Start("--page keyframe-timeline");
    Send("xdotool mousemove " + At("keyframe-timeline", 391, 9) + " click --repeat 2 1",
         "report: keyframe-timeline selected=3 keyframes=5");
    // The new keyframe at 70 % dragged with Shift to 10 %: re-sorted to
    // index 1 and still selected. (After a pause, or the press would count
    // as a third click and delete it.)
    Send("xdotool sleep 1 keydown shift mousemove " + At("keyframe-timeline", 391, 9) +
             " mousedown 1",
         "");
    // Paced as a hand would move: the tracking starts after the first move
    // and follows the pointer from there, polling between moves.
    Send("xdotool mousemove " + At("keyframe-timeline", 300, 9) + " sleep 0.3", "");
    Send("xdotool mousemove " + At("keyframe-timeline", 150, 9) + " sleep 0.1", "");
    Send("xdotool mousemove " + At("keyframe-timeline", 56, 9) + " sleep 0.1", "");
    Send("xdotool mouseup 1 keyup shift", "report: keyframe-timeline selected=1 keyframes=5");
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace
