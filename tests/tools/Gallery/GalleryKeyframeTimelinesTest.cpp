// vaxo-gallery's page of the keyframe strips over partial, noise and wave
// morpher timelines in the gallery's window on a virtual X server, driven
// by xdotool: a keyframe created, dragged past its neighbour and selected,
// with the module's keyframes as each strip reports them after every edit.

#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>

#include <string>

// Named: the batched test build compiles several test files together.
namespace gallery_keyframe_timelines_test
{

using GalleryKeyframeTimelinesTest = test_support::GalleryWindowFixture;

// The strips are 560 pixels wide, position p at column 559 p. The partial
// source's keyframes sit at 0, 30 and 70 % (columns 0, 168 and 391), the
// wave morpher's at 0 and 100 %.
TEST_F(GalleryKeyframeTimelinesTest, CreateDragAndSelectKeyframes)
{
    Start("--page keyframe-timelines");
    {
        SCOPED_TRACE("a double click at column 280 creates keyframe 2 there, the one edited");
        Send("xdotool mousemove " + At("kt-partial-timeline", 280, 5) + " click --repeat 2 1",
             "report: kt-partial-timeline keyframes=4 positions=0.000,0.300,0.501,0.700 "
             "active=2 current=2 edited=2");
    }
    {
        SCOPED_TRACE("dragged to 10 %, past keyframe 1: re-sorted to index 1 and still edited");
        // After a pause, or the press would count as a third click and
        // delete it.
        Send("xdotool sleep 1 mousemove " + At("kt-partial-timeline", 280, 5) + " mousedown 1", "");
        Send("xdotool mousemove " + At("kt-partial-timeline", 200, 5) + " sleep 0.3", "");
        Send("xdotool mousemove " + At("kt-partial-timeline", 120, 5) + " sleep 0.1", "");
        Send("xdotool mousemove " + At("kt-partial-timeline", 56, 5) + " sleep 0.1", "");
        Send("xdotool mouseup 1",
             "report: kt-partial-timeline keyframes=4 positions=0.000,0.100,0.300,0.700 "
             "active=1 current=1 edited=1");
    }
    {
        SCOPED_TRACE("a click on the keyframe at 70 % selects it");
        Send("xdotool sleep 1 mousemove " + At("kt-partial-timeline", 392, 5) + " click 1",
             "report: kt-partial-timeline keyframes=4 positions=0.000,0.100,0.300,0.700 "
             "active=3 current=3 edited=3");
    }
    {
        SCOPED_TRACE("the wave morpher's last keyframe selected through the owner's function");
        Send("xdotool mousemove " + At("kt-generic-timeline", 557, 5) + " click 1",
             "report: kt-generic-timeline keyframes=2 positions=0.000,1.000 active=1 current=1 "
             "edited=1");
    }
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace gallery_keyframe_timelines_test
