// vaxo-gallery's slider page in the gallery's window on a virtual X server:
// a real press, drag and release, and a typed value.

#include "tests/support/XvfbProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace
{

using test_support::LinesStartingWith;
using test_support::OnPath;

constexpr auto kSliderInputWait = std::chrono::seconds(5);

class GallerySlidersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!OnPath("xvfb-run") || !OnPath("xauth") || !OnPath("xdotool"))
            GTEST_SKIP() << "xvfb-run (Debian package xvfb), xauth and xdotool are needed";
    }

    void Start(const std::string& arguments)
    {
        fProgram.Start(std::string(VAXO_GALLERY_PATH) +
                       " --size 1000x700 --serve --log --elements " + arguments);
        const std::string failure = fProgram.WaitUntilServing();
        ASSERT_TRUE(failure.empty()) << failure << "\n" << fProgram.Output();
    }

    // Sends a driver command and waits for `expected` in what the gallery
    // prints after it.
    void Send(const std::string& command, const std::string& expected)
    {
        const std::size_t from = fProgram.Output().size();
        std::string output;
        EXPECT_EQ(fProgram.RunOnDisplay(command, &output), 0) << command << "\n" << output;
        EXPECT_TRUE(fProgram.WaitFor(expected, kSliderInputWait, from))
            << command << ": no \"" << expected << "\"\n"
            << output << fProgram.Output().substr(from);
    }

    // "x y" of the point `dx` pixels right of the named element's left edge
    // and `dy` below its top, from the gallery's last "element:" line for it.
    std::string At(const std::string& name, int dx, int dy)
    {
        std::string found;
        for (const std::string& line :
             LinesStartingWith(fProgram.Output(), "element: " + name + " ")) {
            int x = 0, y = 0, w = 0, h = 0;
            if (std::sscanf(line.c_str() + 10 + name.size(), "%d %d %d %d", &x, &y, &w, &h) == 4)
                found = std::to_string(x + dx) + " " + std::to_string(y + dy);
        }
        if (found.empty()) {
            ADD_FAILURE() << "no element " << name << "\n" << fProgram.Output();
            return "0 0";
        }
        return found;
    }

    test_support::XvfbProgram fProgram;
};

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
