// Input through a real X server into the embedded editor window: vaxo-viewhost
// runs under xvfb-run with --log-input --serve, xdotool (and the tool's own
// XDND source) send it clicks, keys and a file drop, and the tool's lines
// tell what the toolkit delivered and on which thread.

#include "tests/support/TempFolder.h"
#include "tests/support/XvfbProgram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using test_support::kInputWait;
using test_support::LinesStartingWith;
using test_support::OnPath;
using test_support::Quoted;

// Where the driver points: inside the 320 x 200 editor, which sits at the
// screen's origin (no window manager moves the host's window).
constexpr int kPointX = 100;
constexpr int kPointY = 80;

class ViewHostInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!OnPath("xvfb-run") || !OnPath("xauth") || !OnPath("xdotool"))
            GTEST_SKIP() << "xvfb-run (Debian package xvfb), xauth and xdotool are needed";
        fHost.Start(VAXO_VIEWHOST_PATH " --size 320x200 --pattern --frames 8 --log-input --serve");
        const std::string failure = fHost.WaitUntilServing();
        ASSERT_TRUE(failure.empty()) << failure << "\n" << fHost.Output();
        std::string output;
        ASSERT_EQ(fHost.RunOnDisplay("xdotool mousemove " + std::to_string(kPointX) + " " +
                                         std::to_string(kPointY),
                                     &output),
                  0)
            << output;
        ASSERT_TRUE(fHost.ExpectIdle());
    }

    // Sends one driver command and waits for a line starting with
    // `expected` in what the host prints after it; the new output.
    std::string Send(const std::string& command, const std::string& expected)
    {
        const std::size_t from = fHost.Output().size();
        std::string output;
        EXPECT_EQ(fHost.RunOnDisplay(command, &output), 0) << command << "\n" << output;
        fHost.ExpectIdle();
        EXPECT_TRUE(fHost.WaitFor("\n" + expected, kInputWait, from - 1))
            << command << ": no \"" << expected << "\"\n"
            << output << fHost.Output().substr(from);
        return fHost.Output().substr(from);
    }

    test_support::XvfbProgram fHost;
};

TEST_F(ViewHostInputTest, ClicksArriveOnceOnTheInputThreadWithTheirButton)
{
    // xdotool's button 1 is the left button, 3 the right one; the toolkit's
    // mask has 1 for left and 2 for right.
    (void)Send("xdotool click 1", "input: release ");
    (void)Send("xdotool click 3", "input: release ");
    ASSERT_EQ(fHost.Stop(), 0) << fHost.Output();

    const std::string where = " x=" + std::to_string(kPointX) + " y=" + std::to_string(kPointY);
    const std::vector<std::string> expected = {
        "input: press thread=processorthread button=1" + where + " clicks=1 modifiers=0x0",
        "input: release thread=processorthread button=1" + where,
        "input: press thread=processorthread button=2" + where + " clicks=1 modifiers=0x0",
        "input: release thread=processorthread button=2" + where,
    };
    // All of the run's presses and releases, read after the host ended: a
    // late copy of either click would show here.
    std::vector<std::string> all;
    for (const std::string& line : LinesStartingWith(fHost.Output(), "input: "))
        if (line.rfind("input: press ", 0) == 0 || line.rfind("input: release ", 0) == 0)
            all.push_back(line);
    EXPECT_EQ(all, expected) << fHost.Output();
}

TEST_F(ViewHostInputTest, KeysArriveAsKeyMessagesWithToolkitCodes)
{
    struct Case {
        const char* keys; // xdotool's names
        int key;          // toolkit key code
        int character;    // typed character
        const char* text; // mappedchar
        unsigned modifiers;
    };
    const Case cases[] = {
        // A letter: upper case code, lower-case character, its typed text.
        {"a", 65, 97, "a", 0x0},
        // Left shift is 0x1 | 0x80; the text is the shifted one.
        {"shift+a", 65, 97, "A", 0x81},
        // Left control is 0x2 | 0x200; no text comes, so the key goes out
        // after its wait with an empty one.
        {"ctrl+a", 65, 97, "", 0x202},
        // Return keeps its ASCII value and types no character.
        {"Return", 13, 0, "", 0x0},
        // Function keys and arrows have codes of their own.
        {"F1", 0x1001, 0, "", 0x0},
        {"Left", 28, 0, "", 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const std::string lines = Send(std::string("xdotool key ") + c.keys, "input: key thread=");
        const std::vector<std::string> keys = LinesStartingWith(lines, "input: key ");
        ASSERT_FALSE(keys.empty()) << lines;
        char expected[160];
        std::snprintf(expected, sizeof expected, " key=%d char=%d mappedchar=\"%s\" modifiers=0x%x",
                      c.key, c.character, c.text, c.modifiers);
        const std::string& line = keys[0];
        EXPECT_NE(line.find(expected), std::string::npos) << "expected" << expected << "\n" << line;
        // Posted to the window's looper, not handled on the input thread.
        EXPECT_EQ(line.find("thread=processorthread"), std::string::npos) << line;
    }
    ASSERT_EQ(fHost.Stop(), 0) << fHost.Output();
    // One message for each key: the text and the 10 ms timer never both
    // post one.
    EXPECT_EQ(LinesStartingWith(fHost.Output(), "input: key ").size(), std::size(cases))
        << fHost.Output();
}

// Drops a file with the tool's XDND source at the fixture's point.
class ViewHostDropTest : public ViewHostInputTest
{
protected:
    // The source's output and exit status.
    std::string DropFile(bool toSelectingClients, int* status)
    {
        return DropList("file://" + fPath, toSelectingClients, status);
    }

    // Drops `list` as the URI list (the source ends it with a line end).
    std::string DropList(const std::string& list, bool toSelectingClients, int* status)
    {
        std::ofstream(fPath) << "RIFF";
        std::string source;
        *status = fHost.RunOnDisplay(std::string(VAXO_VIEWHOST_PATH) + " --xdnd-drop " +
                                         std::to_string(kPointX) + "," + std::to_string(kPointY) +
                                         " " + Quoted(list) +
                                         (toSelectingClients ? " --to-selecting-clients" : ""),
                                     &source);
        // SDL marks the window it took from us as a drop target.
        EXPECT_NE(source.find("xdnd: target 0x"), std::string::npos) << source;
        return source;
    }

    // The drop as '_DRP': the path (not the URI) and the point where the
    // pointer is, once.
    void ExpectOneDrop(const std::string& source)
    {
        EXPECT_TRUE(fHost.WaitFor("input: drop thread=", kInputWait)) << source << fHost.Output();
        ASSERT_EQ(fHost.Stop(), 0) << fHost.Output();
        const std::vector<std::string> drops = LinesStartingWith(fHost.Output(), "input: drop ");
        ASSERT_EQ(drops.size(), 1u) << source << fHost.Output();
        EXPECT_NE(drops[0].find(" x=" + std::to_string(kPointX) + " y=" + std::to_string(kPointY) +
                                " files=1 file=" + fPath),
                  std::string::npos)
            << drops[0];
        // Posted to the window's looper.
        EXPECT_EQ(drops[0].find("thread=processorthread"), std::string::npos) << drops[0];
    }

    test_support::TempFolder fFolder{"viewhost-drop"};
    const std::string fPath = fFolder.At("x.wav");
};

TEST_F(ViewHostDropTest, DroppedFileArrivesAsDropMessageWithItsPath)
{
    // Sent as a file manager sends it: to the client that created the
    // editor's window, which must be SDL's connection for SDL to see it.
    int status = -1;
    const std::string source = DropFile(false, &status);
    ASSERT_EQ(status, 0) << source;
    EXPECT_NE(source.find("xdnd: selection requested as text/uri-list"), std::string::npos)
        << source;
    EXPECT_NE(source.find("xdnd: finished"), std::string::npos) << source;
    ExpectOneDrop(source);
}

// The list is read as the URI-list rules say, not as SDL would:
// "localhost" names this machine, and the entries with an escaped NUL or a
// broken escape are left out whole (SDL gave "/tmp/a" and "/tmp/" for them).
// (No comment line here: SDL's own reading of the list runs one byte before
// its buffer on one, which the sanitizer build stops at.)
TEST_F(ViewHostDropTest, DroppedListKeepsOnlyTheLocalFilesItNames)
{
    const std::string list = "file://localhost" + fPath +
                             "\r\n"
                             "file:///tmp/a%00b.wav\r\n"
                             "file:///tmp/%";
    int status = -1;
    const std::string source = DropList(list, false, &status);
    ASSERT_EQ(status, 0) << source << fHost.Output();
    ExpectOneDrop(source);
}

} // namespace
