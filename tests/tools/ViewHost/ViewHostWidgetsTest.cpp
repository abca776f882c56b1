// The widgets through a real X server: vaxo-viewhost --scene widgets runs
// under xvfb-run, xdotool types, selects, copies and pastes in its text
// fields and works its menu, xclip stands in for another application's
// clipboard, and the tool's "field:", "menu:" and "answer:" lines tell what
// the widgets reported.

#include "tests/support/XvfbProgram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using test_support::kInputWait;
using test_support::LinesStartingWith;
using test_support::OnPath;
using test_support::Quoted;

// The scene's fields keep their caption in the first 60 pixels.
constexpr int kDivider = 60;

struct WidgetFrame {
    int left = 0, top = 0, right = 0, bottom = 0;
    int CenterX() const { return (left + right) / 2; }
    int CenterY() const { return (top + bottom) / 2; }
};

class ViewHostWidgetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!OnPath("xvfb-run") || !OnPath("xauth") || !OnPath("xdotool"))
            GTEST_SKIP() << "xvfb-run (Debian package xvfb), xauth and xdotool are needed";
        fHost.Start(VAXO_VIEWHOST_PATH
                    " --size 400x300 --scene widgets --frames 4 --log-input --serve");
        const std::string failure = fHost.WaitUntilServing();
        ASSERT_TRUE(failure.empty()) << failure << "\n" << fHost.Output();
        for (const std::string& line : LinesStartingWith(fHost.Output(), "widget: ")) {
            std::istringstream fields(line.substr(8));
            std::string name;
            WidgetFrame frame;
            if (fields >> name >> frame.left >> frame.top >> frame.right >> frame.bottom)
                fFrames[name] = frame;
        }
        ASSERT_EQ(fFrames.count("field-a"), 1u) << fHost.Output();
        ASSERT_EQ(fFrames.count("field-b"), 1u) << fHost.Output();
    }

    // Runs a driver command on the tool's display; its output.
    std::string Run(const std::string& command)
    {
        std::string output;
        EXPECT_EQ(fHost.RunOnDisplay(command, &output), 0) << command << "\n" << output;
        fHost.ExpectIdle();
        return output;
    }

    // Sends a command and waits (bounded) for `expected` in the output
    // that follows it; the whole line that holds it.
    std::string SendAndWait(const std::string& command, const std::string& expected)
    {
        const std::size_t from = fHost.Output().size();
        Run(command);
        const bool seen = fHost.WaitFor(expected, kInputWait, from);
        EXPECT_TRUE(seen) << command << ": no \"" << expected << "\"\n"
                          << fHost.Output().substr(from);
        if (!seen)
            return "";
        const std::size_t at = fHost.Output().find(expected, from);
        const std::size_t start = fHost.Output().rfind('\n', at) + 1;
        return fHost.Output().substr(start, fHost.Output().find('\n', at) - start);
    }

    // Return or Escape: waits for the field's report and for the edit to be
    // gone, so that the next click's "editing: 1" belongs to the next edit.
    void EndEdit(const std::string& key, const std::string& expected)
    {
        const std::size_t from = fHost.Output().size();
        SendAndWait("xdotool key " + key, expected);
        EXPECT_TRUE(fHost.WaitFor("editing: 0", kInputWait, from)) << fHost.Output().substr(from);
    }

    // A click in the middle of a widget's box (right of its caption).
    std::string ClickInto(const std::string& name, int clicks = 1)
    {
        const WidgetFrame& f = fFrames[name];
        return "xdotool mousemove " + std::to_string(f.right - 20) + " " +
               std::to_string(f.CenterY()) + " click --repeat " + std::to_string(clicks) +
               " --delay 60 1";
    }

    test_support::XvfbProgram fHost;
    std::map<std::string, WidgetFrame> fFrames;
};

TEST_F(ViewHostWidgetsTest, TypingReportsChangesReturnAcceptsAndEscapeCancels)
{
    // A click opens the edit; a message for each typed character.
    SendAndWait(ClickInto("field-a"), "editing: 1");
    SendAndWait("xdotool type --delay 30 abc",
                "field: name=field-a text=\"abc\" enterpressed=0 cancelled=0");
    EndEdit("Return", "field: name=field-a text=\"abc\" enterpressed=1 cancelled=0");

    // Escape: reported as cancelled, the accepted text kept.
    SendAndWait(ClickInto("field-a"), "editing: 1");
    SendAndWait("xdotool type --delay 30 zz",
                "field: name=field-a text=\"zz\" enterpressed=0 cancelled=0");
    EndEdit("Escape", "field: name=field-a text=\"abc\" enterpressed=0 cancelled=1");
    ASSERT_EQ(fHost.Stop(), 0) << fHost.Output();
    const auto typed = LinesStartingWith(fHost.Output(), "field: name=field-a");
    // a, ab, abc, Return, z, zz, Escape: nothing reported twice.
    EXPECT_EQ(typed.size(), 7u) << fHost.Output();
}

TEST_F(ViewHostWidgetsTest, CopyInOneFieldPastesIntoTheOtherAfterASelection)
{
    SendAndWait(ClickInto("field-a"), "editing: 1");
    SendAndWait("xdotool type --delay 30 'wave form'",
                "field: name=field-a text=\"wave form\" enterpressed=0");
    // Shift+Left four times selects "form"; Ctrl+C copies it.
    Run("xdotool key --delay 30 shift+Left shift+Left shift+Left shift+Left ctrl+c");
    EndEdit("Return", "field: name=field-a text=\"wave form\" enterpressed=1");

    SendAndWait(ClickInto("field-b"), "editing: 1");
    // The whole (empty) text is selected: the paste replaces it.
    SendAndWait("xdotool key ctrl+v", "field: name=field-b text=\"form\" enterpressed=0");
    EndEdit("Return", "field: name=field-b text=\"form\" enterpressed=1");

    // A double click on "wave" (just right of the box's left edge) selects
    // the word; the paste replaces it.
    const WidgetFrame& a = fFrames["field-a"];
    const std::size_t beforeDouble = fHost.Output().size();
    Run("xdotool mousemove " + std::to_string(a.left + kDivider + 10) + " " +
        std::to_string(a.CenterY()) + " click --repeat 2 --delay 80 1");
    ASSERT_TRUE(fHost.WaitFor("editing: 1", kInputWait, beforeDouble)) << fHost.Output();
    SendAndWait("xdotool key ctrl+v", "field: name=field-a text=\"form form\" enterpressed=0");
    EndEdit("Return", "field: name=field-a text=\"form form\" enterpressed=1");
}

TEST_F(ViewHostWidgetsTest, ClipboardIsSharedWithOtherXClients)
{
    if (!OnPath("xclip"))
        GTEST_SKIP() << "xclip is needed";
    // Another client offers a text; a paste takes it.
    // xclip stays to serve the selection: away from our output pipe, which
    // would otherwise wait for it.
    Run("sh -c " + Quoted("printf 'from outside' | xclip -selection clipboard -i >/dev/null 2>&1"));
    SendAndWait(ClickInto("field-b"), "editing: 1");
    SendAndWait("xdotool key ctrl+v", "field: name=field-b text=\"from outside\" enterpressed=0");
    // And a copy goes out to the other client: the whole text, selected.
    Run("xdotool key ctrl+a ctrl+c");
    EndEdit("Return", "field: name=field-b text=\"from outside\" enterpressed=1");
    // The copy has been handled (the Return after it has); xclip asks the
    // field's window, which answers from its loop.
    std::string copied;
    (void)fHost.RunOnDisplay("xclip -o -selection clipboard", &copied);
    EXPECT_EQ(copied, "from outside");
}

TEST_F(ViewHostWidgetsTest, MenuIsWalkedWithArrowsPickedWithReturnOrDismissedOutside)
{
    const WidgetFrame& b = fFrames["menu-button"];
    const std::string press = "xdotool mousemove " + std::to_string(b.CenterX()) + " " +
                              std::to_string(b.CenterY()) + " click 1";
    // The menu takes keys once it is up, which its layer tells.
    SendAndWait(press, "layers: 1");
    const std::size_t picked = fHost.Output().size();
    EXPECT_EQ(SendAndWait("xdotool key --delay 30 Down Down Return", "menu: "),
              "menu: picked=\"Saw\"");
    // Gone before the next opens, so that its "layers: 1" is the new menu's.
    ASSERT_TRUE(fHost.WaitFor("layers: 0", kInputWait, picked)) << fHost.Output();
    SendAndWait(press, "layers: 1");
    // A click far from the menu closes it and picks nothing.
    EXPECT_EQ(SendAndWait("xdotool mousemove 380 280 click 1", "menu: "), "menu: none");
    ASSERT_EQ(fHost.Stop(), 0) << fHost.Output();
    EXPECT_EQ(LinesStartingWith(fHost.Output(), "menu: ").size(), 2u) << fHost.Output();
}

TEST_F(ViewHostWidgetsTest, QuestionIsAnsweredByAClickOnItsButton)
{
    const WidgetFrame& b = fFrames["question-button"];
    // Yes is button 0, No button 1: a click on No answers 1.
    const std::string line = SendAndWait("xdotool mousemove " + std::to_string(b.CenterX()) + " " +
                                             std::to_string(b.CenterY()) + " click 1",
                                         "question: button 1 ");
    WidgetFrame no;
    ASSERT_EQ(std::sscanf(line.c_str(), "question: button 1 %d %d %d %d", &no.left, &no.top,
                          &no.right, &no.bottom),
              4)
        << line;
    EXPECT_EQ(SendAndWait("xdotool mousemove " + std::to_string(no.CenterX()) + " " +
                              std::to_string(no.CenterY()) + " click 1",
                          "answer: "),
              "answer: 1");
    ASSERT_EQ(fHost.Stop(), 0) << fHost.Output();
    EXPECT_EQ(LinesStartingWith(fHost.Output(), "answer: ").size(), 1u) << fHost.Output();
}

} // namespace
