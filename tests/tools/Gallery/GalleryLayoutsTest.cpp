// vaxo-gallery's layouts page in the gallery's window on a virtual X server:
// the resize bar dragged with a real press, move and release.

#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

using GalleryLayoutsTest = test_support::GalleryWindowFixture;

TEST_F(GalleryLayoutsTest, DraggingTheResizeBarTradesWidthBetweenThePanels)
{
    Start("--page layouts");
    int leftWidth = -1;
    int rightWidth = -1;
    for (const std::string& line :
         test_support::LinesStartingWith(fProgram.Output(), "element: resize_")) {
        int x = 0, y = 0, w = 0, h = 0;
        if (std::sscanf(line.c_str(), "element: resize_left %d %d %d %d", &x, &y, &w, &h) == 4)
            leftWidth = w;
        if (std::sscanf(line.c_str(), "element: resize_right %d %d %d %d", &x, &y, &w, &h) == 4)
            rightWidth = w;
    }
    ASSERT_GT(leftWidth, 100) << fProgram.Output();
    ASSERT_GT(rightWidth, 100) << fProgram.Output();

    Send("xdotool mousemove " + Centre("resize_bar") + " mousedown 1", "");
    // 40 pixels to the right, in two moves (the window reports each).
    Send("xdotool mousemove_relative -- 20 0", "");
    Send("xdotool mousemove_relative -- 20 0",
         "report: resize_bar before=" + std::to_string(leftWidth + 40) + "\n");
    Send("xdotool mouseup 1", "");
    EXPECT_TRUE(
        fProgram.WaitFor("report: resize_bar after=" + std::to_string(rightWidth - 40) + "\n",
                         test_support::kInputWait, 0))
        << fProgram.Output();
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace
