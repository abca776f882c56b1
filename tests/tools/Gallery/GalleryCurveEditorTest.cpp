// vaxo-gallery's curve editor page in the gallery's window on a virtual X
// server: a real drag moves a point of a Filter module's keyframe curve, and
// the rendered sound changes with it.

#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

using GalleryCurveEditorTest = test_support::GalleryWindowFixture;

// The last "level=" the editor reported.
float LastLevel(const std::string& output)
{
    float level = -1;
    for (const std::string& line :
         test_support::LinesStartingWith(output, "report: filter-curve level="))
        std::sscanf(line.c_str() + 27, "%f", &level);
    return level;
}

// "filter-curve" is 560 x 160 over 0..20000 Hz and gains 0..1; its point at
// 6000 Hz and 0.35 sits at (168, 160 - 56). Dragged to the top at 1000 Hz
// further right, the dip is filled: the 27th harmonic of the held 220 Hz
// sawtooth (5940 Hz), which the dip held near 0.35 of its level, comes
// through the rendered sound at nearly its whole level.
TEST_F(GalleryCurveEditorTest, ADraggedPointChangesTheFilteredLevel)
{
    Start("--page curve-editor");
    const float before = LastLevel(fProgram.Output());
    ASSERT_GT(before, 0) << fProgram.Output();
    Send("xdotool mousemove " + At("filter-curve", 168, 104) + " mousedown 1", "");
    // The first move turns the press into a drag; the tracking follows the
    // moves after it, from where the pointer is when it starts: the pause
    // lets it start before the next move (on a fast machine the moves
    // would otherwise all arrive while the press is still being told from
    // a click).
    Send("xdotool mousemove " + At("filter-curve", 175, 60) + " sleep 0.3", "");
    Send("xdotool mousemove " + At("filter-curve", 185, 30), "report: filter-curve level=");
    Send("xdotool mousemove " + At("filter-curve", 196, 4), "report: filter-curve level=");
    Send("xdotool mouseup 1", "");
    const float after = LastLevel(fProgram.Output());
    EXPECT_GT(after, before * 2.0f) << fProgram.Output();
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace
