// vaxo-gallery's menu field and value menu pages in the gallery's window on
// a virtual X server: real clicks, keys and wheel notches end to end.

#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using GalleryMenuFieldsTest = test_support::GalleryWindowFixture;

TEST_F(GalleryMenuFieldsTest, AMenuFieldOpensItsMenuAndReportsThePick)
{
    Start("--page menufields");
    Send("xdotool mousemove " + At("field-live", 85, 10) + " click 1", "report: menu shown\n");
    // The box starts at the divider (70 px); a pick shortens it. Sine,
    // Triangle, Saw (bright).
    Send("xdotool key Down Down Down Return", "report: field-live picked=Saw (bright)\n");
    Send("xdotool mousemove " + At("field-live", 85, 10) + " click 1", "report: menu shown\n");
    Send("xdotool key Down Return", "report: field-live picked=Sine\n");
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

TEST_F(GalleryMenuFieldsTest, AValueMenuStepsWithItsArrowsAndTheWheel)
{
    Start("--page valuemenus");
    // "live" starts at Sustain, the last entry: the lower arrow steps to
    // Expression, the wheel down to Breath and back up.
    Send("xdotool mousemove " + At("live", -6, -3) + " click 1", "report: live value=11\n");
    Send("xdotool mousemove " + At("live", 10, 10) + " click 5", "report: live value=2\n");
    Send("xdotool click 4", "report: live value=11\n");
    Send("xdotool mousemove " + At("live", -6, 3) + " click 1", "report: live value=64\n");
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace
