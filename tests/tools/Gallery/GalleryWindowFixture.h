// The gallery's own window on a virtual X server (xvfb-run), driven by
// xdotool: the gallery prints where its named widgets are ("element:"
// lines) and what they report, and says when it has handled the input
// ("idle"); the tests wait for those lines.

#pragma once

#include "tests/support/XvfbProgram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace test_support
{

class GalleryWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!OnPath("xvfb-run") || !OnPath("xauth") || !OnPath("xdotool"))
            GTEST_SKIP() << "xvfb-run (Debian package xvfb), xauth and xdotool are needed";
    }

    // Starts the gallery's window at `size` with `arguments` (the page, the
    // theme) on a virtual screen of `screen` (WxHxDEPTH; it must hold the
    // window for the pointer to reach all of it) and waits until it serves.
    void Start(const std::string& arguments, const std::string& size = "1000x700",
               const std::string& screen = "1024x768x24")
    {
        fProgram.Start(std::string(VAXO_GALLERY_PATH) + " --size " + size +
                           " --serve --log --elements " + arguments,
                       screen);
        const std::string failure = fProgram.WaitUntilServing();
        ASSERT_TRUE(failure.empty()) << failure << "\n" << fProgram.Output();
    }

    // Sends a driver command, waits until the gallery has handled what it
    // did (XvfbProgram::Idle) and expects `expected` in what the gallery printed after
    // it; the new output.
    std::string Send(const std::string& command, const std::string& expected)
    {
        const std::size_t from = fProgram.Output().size();
        std::string output;
        EXPECT_EQ(fProgram.RunOnDisplay(command, &output), 0) << command << "\n" << output;
        fProgram.ExpectIdle();
        EXPECT_TRUE(fProgram.WaitFor(expected, kInputWait, from))
            << command << ": no \"" << expected << "\"\n"
            << output << fProgram.Output().substr(from);
        return fProgram.Output().substr(from);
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

    // "x y" of the centre of the named element.
    std::string Centre(const std::string& name)
    {
        for (const std::string& line :
             LinesStartingWith(fProgram.Output(), "element: " + name + " ")) {
            int x = 0, y = 0, w = 0, h = 0;
            if (std::sscanf(line.c_str() + 10 + name.size(), "%d %d %d %d", &x, &y, &w, &h) == 4)
                return std::to_string(x + w / 2) + " " + std::to_string(y + h / 2);
        }
        ADD_FAILURE() << "no element " << name << "\n" << fProgram.Output();
        return "0 0";
    }

    // Moves the pointer onto the named element and clicks there.
    std::string Click(const std::string& name, const std::string& expected)
    {
        return Send("xdotool mousemove " + Centre(name) + " click 1", expected);
    }

    XvfbProgram fProgram;
};

} // namespace test_support
