// vaxo-gallery: the picture it writes without a screen (one row per page,
// one column per theme), its refusals, and its window on a virtual X server
// (xvfb-run) driven by xdotool.

#include "tests/support/PngDecode.h"
#include "tests/support/RunShell.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XvfbProgram.h"
#include "tests/tools/Gallery/GalleryWindowFixture.h"

#include <gtest/gtest.h>


#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{

using test_support::LinesStartingWith;
using test_support::OnPath;
using test_support::Quoted;

struct GalleryRun {
    int exitCode = -1;
    std::string output;
};

// Runs the gallery with `arguments` (a shell command line's tail) without a
// display.
GalleryRun Gallery(const std::string& arguments)
{
    GalleryRun run;
    const std::string line = "env -u DISPLAY " VAXO_GALLERY_PATH " " + arguments + " 2>&1";
    run.exitCode = test_support::RunShell(line, &run.output);
    return run;
}

using test_support::DecodePng;
using test_support::Picture;

int Brightness(std::uint32_t color)
{
    return int((color >> 16) & 0xFF) + int((color >> 8) & 0xFF) + int(color & 0xFF);
}

// Pixels of the cell (column, row) of size w x h that differ from its
// top-left pixel, the page's ground.
int DrawnPixels(const Picture& picture, int column, int row, int w, int h)
{
    const std::uint32_t ground = picture.At(column * w, row * h);
    int drawn = 0;
    for (int y = row * h; y < (row + 1) * h; y++)
        for (int x = column * w; x < (column + 1) * w; x++)
            drawn += picture.At(x, y) != ground;
    return drawn;
}

TEST(GalleryTest, WritesEveryPageOncePerThemeWithoutAScreen)
{
    test_support::TempFolder folder("gallery-png");
    const std::string path = folder.At("all.png");
    const GalleryRun list = Gallery("--list");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    const auto pages = LinesStartingWith(list.output, "page: ");
    ASSERT_FALSE(pages.empty()) << list.output;

    const GalleryRun run = Gallery("--png " + Quoted(path) +
                                   " --page all --size 400x300 --theme Dark --theme 'OS Y Light'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    Picture picture;
    ASSERT_TRUE(DecodePng(path, &picture)) << run.output;
    ASSERT_EQ(picture.width, 800);
    ASSERT_EQ(picture.height, 300 * int(pages.size()));
    for (int row = 0; row < int(pages.size()); row++) {
        SCOPED_TRACE(pages[std::size_t(row)]);
        // Each theme draws the page on its own ground, wholly opaque, and the
        // page draws something on it.
        const std::uint32_t dark = picture.At(0, row * 300);
        const std::uint32_t light = picture.At(400, row * 300);
        EXPECT_EQ(dark >> 24, 0xFFu);
        EXPECT_EQ(light >> 24, 0xFFu);
        EXPECT_LT(Brightness(dark) + 200, Brightness(light));
        EXPECT_GT(DrawnPixels(picture, 0, row, 400, 300), 500);
        EXPECT_GT(DrawnPixels(picture, 1, row, 400, 300), 500);
    }
}

TEST(GalleryTest, TheHelpStillShowsTheBubbleBesideThePoint)
{
    test_support::TempFolder folder("gallery-help");
    const std::string plain = folder.At("plain.png");
    const std::string helped = folder.At("helped.png");
    const std::string common = " --page buttons --theme Dark --size 600x260";
    // Over the "Toggle" button, whose help is a line of text.
    for (const auto& [path, extra] :
         {std::pair{plain, std::string()}, std::pair{helped, std::string(" --help-at 30,125")}}) {
        const GalleryRun run = Gallery("--png " + Quoted(path) + common + extra);
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    Picture without, with;
    ASSERT_TRUE(DecodePng(plain, &without));
    ASSERT_TRUE(DecodePng(helped, &with));
    ASSERT_EQ(with.width, without.width);
    ASSERT_EQ(with.height, without.height);
    // The bubble opens 16 pixels right of and below the point; elsewhere
    // the page is unchanged.
    int inside = 0, outside = 0;
    for (int y = 0; y < with.height; y++) {
        for (int x = 0; x < with.width; x++) {
            const bool differs = with.At(x, y) != without.At(x, y);
            if (x >= 46 && y >= 141)
                inside += differs;
            else
                outside += differs;
        }
    }
    EXPECT_GT(inside, 2000);
    EXPECT_EQ(outside, 0);
}

TEST(GalleryTest, RefusesUnknownPagesThemesAndSizes)
{
    for (const char* arguments :
         {"--page nosuchpage --png /dev/null", "--theme Nosuch --png /dev/null",
          "--size 10x10 --png /dev/null", "--frames", "--bogus", "--help-at 3 --png /dev/null",
          "--help-at -1,5 --png /dev/null"}) {
        SCOPED_TRACE(arguments);
        const GalleryRun run = Gallery(arguments);
        EXPECT_EQ(run.exitCode, 2) << run.output;
    }
}

TEST(GalleryTest, AnUnwritablePictureFails)
{
    const GalleryRun run = Gallery("--png /nonexistent-folder/picture.png --size 200x200");
    EXPECT_EQ(run.exitCode, 1) << run.output;
}

// The gallery's own window on a virtual X server.
using GalleryWindowTest = test_support::GalleryWindowFixture;

TEST_F(GalleryWindowTest, KeysTurnThePagesAndThemes)
{
    Start("--page all --theme Dark --theme 'OS Y Light'", "800x600");
    ASSERT_NE(fProgram.Output().find("theme: Dark\n"), std::string::npos) << fProgram.Output();
    (void)Send("xdotool mousemove 400 300 key t", "theme: OS Y Light\n");
    (void)Send("xdotool key t", "theme: Dark\n");
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

TEST_F(GalleryWindowTest, LabelsAndLinksCallTheirFunctionOrHandOnTheirAddress)
{
    Start("--page labels", "800x600");
    (void)Click("label-click", "report: label-click clicked\n");
    (void)Click("link-function", "report: link-function pressed\n");
    (void)Click("link-web", "report: launch https://example.org/vaxo?a=1\n");
    (void)Click("link-mail", "report: launch mailto:someone@example.org?subject=&body=\n");
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

TEST_F(GalleryWindowTest, ARestingPointerPopsUpTheHelpOfTheButtonUnderIt)
{
    Start("--page buttons", "800x600");
    // The help delay is two seconds by default. xdotool's absolute move
    // warps the pointer, which SDL's global pointer state on X11 notices
    // only after a real (relative) motion.
    const std::string output =
        Send("xdotool mousemove " + Centre("shortcut") + " mousemove_relative 1 0",
             "report: shortcut help=Saves the preset under its name\n");
    EXPECT_EQ(output.find("help=Renders"), std::string::npos) << output;
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

TEST_F(GalleryWindowTest, ButtonsCheckBoxesRadiosAndGroupsReportClicks)
{
    Start("--page buttons", "800x600");
    // A push button reports at the release over it, already off again; a
    // toggle at the press, on.
    (void)Click("push", "report: push state=0\n");
    (void)Click("toggle", "report: toggle state=1\n");
    (void)Click("toggle", "report: toggle state=0\n");
    (void)Send("xdotool key n", "page: choices");
    (void)Click("check", "report: check state=1\n");
    (void)Click("radio-2", "report: radio-2 state=1\n");
    (void)Click("wave-3", "report: wave-3 state=1\n");
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
    // Turning a radio member on turns its siblings off without a report.
    EXPECT_TRUE(LinesStartingWith(fProgram.Output(), "report: radio-1").empty())
        << fProgram.Output();
}

// A question asked from a button's press waits off the main thread; the
// panel in the window is answered by a real click and by a real Escape,
// which the panel takes (Escape would otherwise quit the gallery).
TEST_F(GalleryWindowTest, AQuestionInTheWindowIsAnsweredByARealClickOrKey)
{
    Start("--page alerts", "800x600");
    const std::string shown = Click("ask-question", "report: alert-button-2 ");
    int x = 0, y = 0, w = 0, h = 0;
    const auto lines = LinesStartingWith(shown, "report: alert-button-1 ");
    ASSERT_FALSE(lines.empty()) << shown;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "report: alert-button-1 %d %d %d %d", &x, &y, &w, &h),
              4);
    (void)Send("xdotool mousemove " + std::to_string(x + w / 2) + " " + std::to_string(y + h / 2) +
                   " click 1",
               "report: question answer=1\n");

    (void)Click("ask-question", "report: alert-button-2 ");
    (void)Send("xdotool key Escape", "report: question answer=2\n");
    // The gallery still runs: its keys reach it again.
    (void)Send("xdotool key t", "theme: ");
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

// The menu opens on the window's input thread and waits there while the
// main thread takes its keys and clicks.
TEST_F(GalleryWindowTest, MenuOpensOnAClickWalksWithArrowsAndPicksWithReturn)
{
    Start("--page menus", "800x600");
    (void)Click("menu-open", "report: menu shown\n");
    // Cut, Copy, (Paste disabled, a separator) Show grid, Recent; into the
    // submenu: Bell pad, Glass organ.
    (void)Send("xdotool key Down Down Down Down Right Down Return",
               "report: menu-open picked=Glass organ\n");
    (void)Click("menu-open", "report: menu shown\n");
    (void)Send("xdotool key c", "report: menu-open picked=Copy\n");
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

TEST_F(GalleryWindowTest, MenuClosesOnAClickOutsideAndOnEscape)
{
    Start("--page menus", "800x600");
    (void)Click("menu-open", "report: menu shown\n");
    (void)Send("xdotool mousemove 700 550 click 1", "report: menu-open dismissed\n");
    (void)Click("menu-open", "report: menu shown\n");
    // Escape goes to the menu, not to the gallery (which it would end).
    (void)Send("xdotool key Escape", "report: menu-open dismissed\n");
    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
}

} // namespace
