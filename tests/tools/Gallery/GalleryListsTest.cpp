// vaxo-gallery's page of lists that take input, in the gallery's window on a
// virtual X server: real wheel ticks, a click on a triangle and a drag of a
// row.

#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

using GalleryListsTest = test_support::GalleryWindowFixture;

// The scroll position of "li-wheel" in the last report line starting at
// `from`, with the end its content allows; false when there is none.
bool LastWheelPosition(const std::string& output, int* position, int* end)
{
    bool found = false;
    for (const std::string& line :
         test_support::LinesStartingWith(output, "report: li-wheel position ")) {
        found = std::sscanf(line.c_str(), "report: li-wheel position y=%d end=%d", position,
                            end) == 2;
    }
    return found;
}

TEST_F(GalleryListsTest, TheWheelScrollsSmoothlyAndStopsExactlyAtTheEnd)
{
    Start("--page list-input");
    const std::string list = Centre("li-wheel");
    // One tick is enough to learn where the content ends.
    Send("xdotool mousemove " + list + " click 5", "report: li-wheel position y=");
    int position = -1, end = -1;
    ASSERT_TRUE(LastWheelPosition(fProgram.Output(), &position, &end));
    ASSERT_GT(end, 0);
    EXPECT_GT(position, 0);
    // Far more ticks than the content needs: the list comes to rest at its
    // end, never past it.
    const std::string atEnd =
        "report: li-wheel position y=" + std::to_string(end) + " end=" + std::to_string(end);
    Send("xdotool click --repeat 120 --delay 8 5", atEnd);
    for (const std::string& line :
         test_support::LinesStartingWith(fProgram.Output(), "report: li-wheel position ")) {
        int y = 0, e = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "report: li-wheel position y=%d end=%d", &y, &e), 2);
        EXPECT_LE(y, e) << line;
        EXPECT_GE(y, 0) << line;
    }
    // And back up to the start.
    Send("xdotool click --repeat 120 --delay 8 4",
         "report: li-wheel position y=0 end=" + std::to_string(end));
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

TEST_F(GalleryListsTest, AClickOnATriangleOpensTheBranchAndAClickBesideItSelects)
{
    Start("--page list-input");
    // The triangle sits at the row's left edge, a few pixels in.
    Send("xdotool mousemove " + At("li-tree-oscillators", 7, 11) + " click 1",
         "report: li-tree hook code=6 index=0\n");
    // A click on the row's text selects it, reported once the press is over.
    Send("xdotool mousemove " + At("li-tree-oscillators", 60, 11) + " click 1",
         "report: li-tree hook code=2 index=0\n");
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

TEST_F(GalleryListsTest, ADraggedRowMovesBelowTheRowItIsDroppedOn)
{
    Start("--page list-input");
    // Press on "One", move past the drag threshold and down to the lower
    // half of "Three": the line goes below it, and the drop moves "One"
    // there.
    Send("xdotool mousemove " + Centre("li-drag-1") + " mousedown 1 sleep 0.1 mousemove " +
             At("li-drag-1", 110, 20) + " sleep 0.1 mousemove " + At("li-drag-2", 110, 11) +
             " sleep 0.1 mousemove " + At("li-drag-3", 110, 17) + " sleep 0.2 mouseup 1",
         "report: li-drag moved target=3 order=Two,Three,One,Four,Five\n");
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace
