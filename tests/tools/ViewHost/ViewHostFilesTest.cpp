// The toolkit's own save panel through a real X server: vaxo-viewhost
// --scene files runs under xvfb-run, xdotool clicks its button, types a
// name and presses Return, and the file must then exist where the tool's
// "files: saved" line says.

#include "tests/support/TempFolder.h"
#include "tests/support/XvfbProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

using test_support::kInputWait;
using test_support::LinesStartingWith;
using test_support::OnPath;
using test_support::Quoted;

class ViewHostFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!OnPath("xvfb-run") || !OnPath("xauth") || !OnPath("xdotool"))
            GTEST_SKIP() << "xvfb-run (Debian package xvfb), xauth and xdotool are needed";
        fHost.Start(std::string(VAXO_VIEWHOST_PATH) +
                    " --size 480x360 --scene files --frames 4 --serve --folder " +
                    Quoted(fFolder.Path()));
        const std::string failure = fHost.WaitUntilServing();
        ASSERT_TRUE(failure.empty()) << failure << "\n" << fHost.Output();
        const auto lines = LinesStartingWith(fHost.Output(), "widget: save-button ");
        ASSERT_EQ(lines.size(), 1u) << fHost.Output();
        std::istringstream fields(lines[0].substr(20));
        int left = 0, top = 0, right = 0, bottom = 0;
        ASSERT_TRUE(fields >> left >> top >> right >> bottom) << lines[0];
        fButtonX = (left + right) / 2;
        fButtonY = (top + bottom) / 2;
    }

    void Run(const std::string& command)
    {
        std::string output;
        EXPECT_EQ(fHost.RunOnDisplay(command, &output), 0) << command << "\n" << output;
        fHost.ExpectIdle();
    }

    // Sends the command; the rest of the first line with `expected` that
    // follows it, or "" when none came in time.
    std::string SendAndWait(const std::string& command, const std::string& expected)
    {
        const std::size_t from = fHost.Output().size();
        Run(command);
        if (!fHost.WaitFor(expected, kInputWait, from)) {
            ADD_FAILURE() << command << ": no \"" << expected << "\"\n"
                          << fHost.Output().substr(from);
            return "";
        }
        const std::size_t at = fHost.Output().find(expected, from) + expected.size();
        return fHost.Output().substr(at, fHost.Output().find('\n', at) - at);
    }

    void OpenPanel()
    {
        (void)SendAndWait("xdotool mousemove " + std::to_string(fButtonX) + " " +
                              std::to_string(fButtonY) + " click 1",
                          "files: panel 1");
    }

    test_support::TempFolder fFolder{"viewhost-files"};
    test_support::XvfbProgram fHost;
    int fButtonX = 0;
    int fButtonY = 0;
};

TEST_F(ViewHostFilesTest, ASaveAnsweredByANameAndReturnWritesWhereItSays)
{
    OpenPanel();
    Run("xdotool type --delay 30 'take one.txt'");
    const std::string path = SendAndWait("xdotool key Return", "files: saved ");
    char folder[4096];
    ASSERT_NE(realpath(fFolder.Path().c_str(), folder), nullptr);
    EXPECT_EQ(path, std::string(folder) + "/take one.txt") << fHost.Output();
    std::ifstream written(path);
    std::string line;
    EXPECT_TRUE(std::getline(written, line)) << path;
    EXPECT_EQ(line, "written by vaxo-viewhost");

    // Escape ends the next request without a file.
    OpenPanel();
    (void)SendAndWait("xdotool key Escape", "files: cancelled");
}

} // namespace
