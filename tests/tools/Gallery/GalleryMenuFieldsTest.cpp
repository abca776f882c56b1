// vaxo-gallery's menu field and value menu pages in the gallery's window on
// a virtual X server: real clicks, keys and wheel notches end to end.

#include "tests/support/XvfbProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace
{

using test_support::LinesStartingWith;
using test_support::OnPath;

constexpr auto kInputWait = std::chrono::seconds(5);

class GalleryMenuFieldsTest : public ::testing::Test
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
        EXPECT_TRUE(fProgram.WaitFor(expected, kInputWait, from))
            << command << ": no \"" << expected << "\"\n"
            << output << fProgram.Output().substr(from);
    }

    // "x y" of a point of the named element, `dx` pixels right of its left
    // edge and `dy` pixels below its top (negative: from the right edge or
    // the bottom), from the gallery's last "element:" line for it.
    std::string At(const std::string& name, int dx, int dy)
    {
        std::string found;
        for (const std::string& line :
             LinesStartingWith(fProgram.Output(), "element: " + name + " ")) {
            int x = 0, y = 0, w = 0, h = 0;
            if (std::sscanf(line.c_str() + 10 + name.size(), "%d %d %d %d", &x, &y, &w, &h) == 4)
                found = std::to_string(dx >= 0 ? x + dx : x + w + dx) + " " +
                        std::to_string(dy >= 0 ? y + dy : y + h + dy);
        }
        if (found.empty()) {
            ADD_FAILURE() << "no element " << name << "\n" << fProgram.Output();
            return "0 0";
        }
        return found;
    }

    test_support::XvfbProgram fProgram;
};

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
