// A movable panel through a real X server: vaxo-viewhost --scene panels
// runs under xvfb-run, xdotool presses on the panel's empty part, drags and
// releases, and the tool's "panel:" lines tell where the panel went.

#include "tests/support/XvfbProgram.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

using test_support::kInputWait;
using test_support::LinesStartingWith;
using test_support::OnPath;

struct Frame {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The last "panel:" line of the output.
bool LastPanelFrame(const std::string& output, Frame* frame)
{
    const std::vector<std::string> lines = LinesStartingWith(output, "panel: ");
    if (lines.empty())
        return false;
    std::istringstream fields(lines.back().substr(7));
    return bool(fields >> frame->left >> frame->top >> frame->right >> frame->bottom);
}

TEST(ViewHostPanelsTest, DraggedPanelFollowsThePointer)
{
    if (!OnPath("xvfb-run") || !OnPath("xauth") || !OnPath("xdotool"))
        GTEST_SKIP() << "xvfb-run (Debian package xvfb), xauth and xdotool are needed";
    test_support::XvfbProgram host;
    host.Start(VAXO_VIEWHOST_PATH " --size 400x300 --scene panels --frames 4 --serve");
    const std::string failure = host.WaitUntilServing();
    ASSERT_TRUE(failure.empty()) << failure << "\n" << host.Output();
    Frame start;
    ASSERT_TRUE(LastPanelFrame(host.Output(), &start)) << host.Output();
    EXPECT_EQ(start.left, 60);
    EXPECT_EQ(start.top, 50);

    // Press well inside the content (below the title bar, away from the
    // resize corner), move in steps, release: the panel moves by the
    // pointer's travel.
    const int x = start.left + 40;
    const int y = start.bottom - 40;
    const int dx = 70, dy = 45;
    const std::string expected =
        "panel: " + std::to_string(start.left + dx) + " " + std::to_string(start.top + dy) + " " +
        std::to_string(start.right + dx) + " " + std::to_string(start.bottom + dy);
    const std::size_t from = host.Output().size();
    std::string output;
    const std::string drag = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                             " sleep 0.2 mousedown 1 sleep 0.2 mousemove " +
                             std::to_string(x + dx / 2) + " " + std::to_string(y + dy / 2) +
                             " sleep 0.2 mousemove " + std::to_string(x + dx) + " " +
                             std::to_string(y + dy) + " sleep 0.3 mouseup 1";
    ASSERT_EQ(host.RunOnDisplay(drag, &output), 0) << output;
    ASSERT_TRUE(host.ExpectIdle());
    EXPECT_TRUE(host.WaitFor(expected, kInputWait, from)) << "no \"" << expected << "\"\n"
                                                          << host.Output().substr(from);
    Frame moved;
    ASSERT_TRUE(LastPanelFrame(host.Output(), &moved));
    EXPECT_EQ(moved.right - moved.left, start.right - start.left);
    EXPECT_EQ(moved.bottom - moved.top, start.bottom - start.top);
    EXPECT_EQ(host.Stop(), 0) << host.Output();
}

} // namespace
