// vaxo-viewhost under a virtual X server (xvfb-run): the toolkit's window
// embedded in a host's window as a plug-in view is, read back from the X
// server's pixels of the host window.

#include "tests/support/RunShell.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XvfbProgram.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using test_support::OnPath;

struct ToolRun {
    int exitCode = -1; // -1: ended by a signal
    std::string output;

    bool Has(const std::string& line) const
    {
        return output.find(line + "\n") != std::string::npos;
    }
};

// Runs the tool on a fresh virtual X server (24-bit colour) with the given
// arguments and extra environment ("NAME=value ..."); standard output and
// error together.
ToolRun RunViewHost(const std::string& arguments, const std::string& extraEnvironment = "")
{
    // Each test process starts its search for a free server number
    // elsewhere, so that parallel tests rarely race for one.
    const int base = 200 + int(getpid() % 4000);
    // Under AddressSanitizer the X and SDL libraries leave memory for the
    // exit to free; leaks of the tool's own are looked for in the suites.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string environment = "ASAN_OPTIONS='" + std::string(asan != nullptr ? asan : "") +
                                    ":detect_leaks=0' " + extraEnvironment + " ";
    const std::string command = environment + "xvfb-run -n " + std::to_string(base) +
                                " -a -s '-screen 0 1024x768x24 -nolisten tcp' " VAXO_VIEWHOST_PATH
                                " " +
                                arguments + " 2>&1";
    ToolRun run;
    run.exitCode = test_support::RunShell(command, &run.output);
    return run;
}

// The pattern as the tool defines it: red = x mod 256, green = y mod 256,
// blue = 0x80 + 8 * (x / 256 mod 8) + (y / 256 mod 8).
std::string Probe(int x, int y)
{
    const unsigned red = unsigned(x) % 256;
    const unsigned green = unsigned(y) % 256;
    const unsigned blue = 0x80 + 8 * ((unsigned(x) / 256) % 8) + (unsigned(y) / 256) % 8;
    char line[64];
    std::snprintf(line, sizeof line, "probe %d %d FF%02X%02X%02X", x, y, red, green, blue);
    return line;
}

bool IsPNG(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char signature[8] = {};
    file.read(signature, 8);
    return file.gcount() == 8 && std::string(signature, 8) == "\x89PNG\r\n\x1a\n";
}

class ViewHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!OnPath("xvfb-run") || !OnPath("xauth"))
            GTEST_SKIP() << "xvfb-run (Debian package xvfb) and xauth are needed";
    }
};

TEST_F(ViewHostTest, EmbeddedWindowShowsItsPixelsAtTheHostWindowsOrigin)
{
    test_support::TempFolder folder("viewhost");
    const ToolRun run =
        RunViewHost("--size 320x200 --pattern --frames 12 --probe 0,0 --probe 1,0 "
                    "--probe 0,1 --probe 200,120 --probe 319,199 --screenshot " +
                    folder.At("window.png") + " --server-shot " + folder.At("server.png"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Our window is the one child directly under the host's window.
    EXPECT_NE(run.output.find("embedded: child 0x"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("embedded: child 0x0 "), std::string::npos) << run.output;
    // XEmbed info: protocol version 0, mapped.
    EXPECT_TRUE(run.Has("xembed: version 0 flags 1")) << run.output;
    EXPECT_TRUE(run.Has("driver: timer and connection")) << run.output;
    EXPECT_TRUE(run.Has("frames: 12")) << run.output;
    EXPECT_TRUE(run.Has("size: 320 200")) << run.output;
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {200, 120}, {319, 199}})
        EXPECT_TRUE(run.Has(Probe(x, y))) << Probe(x, y) << "\n" << run.output;
    EXPECT_TRUE(run.Has("children after close: 0")) << run.output;
    EXPECT_TRUE(IsPNG(folder.At("window.png")));
    EXPECT_TRUE(IsPNG(folder.At("server.png")));
}

TEST_F(ViewHostTest, HostResizeFollowsTheWindowsLimits)
{
    struct Case {
        const char* arguments;
        int width, height;
    };
    const Case cases[] = {
        // Grown past the first buffer: the new part shows too.
        {"--size 300x200 --resize 600x300", 600, 300},
        // The limits bound the host's request on both sides.
        {"--size 300x200 --limits 200,400,150,250 --resize 500x100", 400, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const int right = c.width - 1, bottom = c.height - 1;
        const ToolRun run =
            RunViewHost(std::string(c.arguments) + " --pattern --frames 24 --probe 5,5 --probe " +
                        std::to_string(right) + "," + std::to_string(bottom));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.Has("size: " + std::to_string(c.width) + " " + std::to_string(c.height)))
            << run.output;
        EXPECT_TRUE(run.Has(Probe(5, 5))) << run.output;
        EXPECT_TRUE(run.Has(Probe(right, bottom))) << Probe(right, bottom) << "\n" << run.output;
    }
}

// SDL's software renderer: the window writes into its window surface and
// presents only the updated rectangles, in the host's window too; after
// the host grows the view the whole new size reaches the screen.
TEST_F(ViewHostTest, SoftwareRendererShowsTheWholeEmbeddedWindow)
{
    const ToolRun run = RunViewHost("--size 300x200 --resize 600x300 --pattern --frames 24 "
                                    "--probe 0,0 --probe 5,5 --probe 299,199 --probe 450,250 "
                                    "--probe 599,299",
                                    "SDL_RENDER_DRIVER=software");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.Has("size: 600 300")) << run.output;
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{0, 0}, {5, 5}, {299, 199}, {450, 250}, {599, 299}})
        EXPECT_TRUE(run.Has(Probe(x, y))) << Probe(x, y) << "\n" << run.output;
}

TEST_F(ViewHostTest, BadHostWindowIdFailsWithAClearStatus)
{
    // A well-formed id that names no window on a fresh server.
    const ToolRun run = RunViewHost("--parent 0x1ffffff0 --frames 2");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("no such window"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("could not be embedded"), std::string::npos) << run.output;
}

TEST_F(ViewHostTest, HostWithoutTimersStillShowsTheEditor)
{
    const ToolRun run = RunViewHost("--refuse-timers --pattern --frames 4 --probe 0,0 --probe 9,7");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.Has("driver: timer refused and connection")) << run.output;
    EXPECT_NE(run.output.find("refused a 16 ms timer"), std::string::npos) << run.output;
    // Not animated, but drawn.
    EXPECT_TRUE(run.Has(Probe(0, 0))) << run.output;
    EXPECT_TRUE(run.Has(Probe(9, 7))) << run.output;
}

} // namespace
