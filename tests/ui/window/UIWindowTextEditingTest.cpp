/*
 * Drives a window's in-place text edit through scripted keys, text, compositions and mouse
 * presses, then checks the text, selection, callbacks and pixels that result. Most tests go the
 * same way: Start opens an edit and runs the main thread's set-up, Script() queues input, and
 * Replay plays it and waits until it has been handled. The edit's two callbacks append to closed
 * and changed, so a test reads both the window's present state and the reports made on the way.
 * Positions are byte offsets into UTF-8 text, so one step over a character may move by several.
 */
#include "ui/window/UIWindowBase.h"

#include "framework/KernelKit/PTime.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/window/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using test_support::DefaultFontEngine;
using test_support::EventLog;
using test_support::InputWindow;
using test_support::TestWindow;
using test_support::WaitForInputIdle;

namespace
{

// Toolkit key codes and modifiers, as the back end translates SDL's.
using test_support::kHome;
using test_support::kEnd;
using test_support::kBackspace;
using test_support::kTab;
using test_support::kReturn;
using test_support::kEscape;
using test_support::kLeft;
using test_support::kRight;
using test_support::kDelete;
// Modifier bits, combined with | when a script holds several at once.
constexpr int kShift = 0x1;
constexpr int kControl = 0x2;

// Clear of (20, 20), where one test presses to hit an element outside the edit.
constexpr PRect kEditRect(110, 60, 190, 80);

// "é" is two bytes, "€" three, "𝄞" four.
const std::string kE = "\xC3\xA9";
const std::string kEuro = "\xE2\x82\xAC";

// One report of an edit's end. The text is copied into a std::string, so it can be compared after
// the callback has returned.
struct Closed {
    std::string text;
    bool accepted;
};
// One report from the edit's change callback: key is 0 when the text changed and 9 for a pressed
// Tab, which leaves the text as it was.
struct Changed {
    std::string text;
    int key;
};

class TextEditingTest : public ::testing::Test
{
protected:
    // The callbacks and the log are reached through this fixture, so the window has to quit while
    // the members still exist.
    void TearDown() override
    {
        // A test that quits the window itself sets the pointer to null first.
        if (w.window != nullptr)
            w.window->Quit();
    }

    // Opens an edit with all of its text selected, so the first typed text replaces it. If an edit
    // is still open, that one is accepted first and adds an entry to closed. The text may be null,
    // which gives an empty edit.
    void Start(const char* text, PRect rect = kEditRect)
    {
        w.window->StartEditing(
            rect, text,
            [this](const PString& final, bool accepted) {
                closed.push_back({final.String(), accepted});
            },
            [this](const PString& now, char key) {
                changed.push_back({now.String(), key});
            },
            false, nullptr, false, 0);
        // The main thread's set-up.
        w.window->RunMainThreadPass();
    }
    TestWindow& Script() { return *w.window; }
    // Waiting for idle matters: without it the expectations could read the edit before the last
    // queued input had reached it.
    void Replay()
    {
        w.window->ReplayScript();
        WaitForInputIdle(w.window);
    }
    // Gives an empty string when no edit is open, so read it before ending the edit.
    std::string Edited() { return w.window->GetCurrentlyEditedText().String(); }
    // Returns {-1, -1} when there is no edit control.
    std::pair<int, int> Selection()
    {
        std::int32_t caret = -1, anchor = -1;
        if (auto control = w.window->CurrentEditControl())
            control->GetSelection(&caret, &anchor);
        // GetSelection takes the caret first, but the pair starts with the anchor: Shift+Home from
        // the end of "abc" gives {3, 0}, which shows the direction of the selection as well as its
        // extent.
        return {anchor, caret};
    }

    DefaultFontEngine fonts;
    EventLog log;
    // Declared after log, whose address it takes. Members are destroyed in reverse order, so
    // closed and changed go before this one; the Quit in TearDown keeps late callbacks from
    // reaching them.
    InputWindow w{&log};
    std::vector<Closed> closed;
    std::vector<Changed> changed;
};

TEST_F(TextEditingTest, EnterAcceptsAndEscapeCancelsOnceWithTheLastText)
{
    const struct {
        const char* name;
        int key;
        bool accepted;
    } kCases[] = {{"enter", kReturn, true}, {"escape", kEscape, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Both cases share one fixture, so the first case's report must go before the count is
        // checked again.
        closed.clear();
        Start("old");
        // "n" replaces the selected "old" and "ew" follows the caret, giving "new". The closing
        // key is sent twice: the second arrives with no edit open and must not produce another
        // report.
        Script().Text("n").Text("ew").Key(c.key, 0, "").Key(c.key, 0, "");
        Replay();
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].text, "new");
        EXPECT_EQ(closed[0].accepted, c.accepted);
        EXPECT_EQ(w.window->TextEditingState(), 0);
        EXPECT_FALSE(w.window->IsEditing());
        EXPECT_FALSE(w.window->HasInputGrab());
        EXPECT_EQ(w.window->GetCurrentTextEditorHandle(), nullptr);
        EXPECT_EQ(Edited(), "");
    }
}

TEST_F(TextEditingTest, TabReportsKeyNineAndKeepsEditing)
{
    Start("abc");
    // The key and the typed text are separate inputs. The key is reported with "abc" untouched;
    // the text then replaces the selection, which still covers all of "abc".
    Script().Key(kTab, '\t', "\t").Text("\t");
    Replay();
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(w.window->TextEditingState(), 1);
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed[0].text, "abc");
    EXPECT_EQ(changed[0].key, 9);
    // Typed tab text becomes a space, never a tab in a one-line field.
    EXPECT_EQ(Edited(), " ");
    EXPECT_EQ(changed.back().key, 0);
    // Keys the edit has no use for are taken too: none becomes a '_KYD'.
    auto control = w.window->CurrentEditControl();
    ASSERT_TRUE(control);
    // True means the control took the key, so it goes no further.
    EXPECT_TRUE(control->GrabKey(0x1001, 0, 0));
}

// Each case: the initial text, the script, the text and selection after it
// ({anchor, caret} in bytes).
struct EditCase {
    const char* name;
    std::string initial;
    // Only queues input; nothing happens until the loop below calls Replay.
    std::function<void(TestWindow&)> script;
    std::string expected;
    int anchor;
    int caret;
};

TEST_F(TextEditingTest, KeysEditTheTextByCharacterWordAndSelection)
{
    // Characters start at bytes 0, 1, 3 and 6, and the text ends at 7.
    const std::string utf = "a" + kE + kEuro + "b"; // 1 + 2 + 3 + 1 bytes
    const std::vector<EditCase> kCases = {
        {"typing replaces the initial selection", "old", [](TestWindow& s) { s.Text("new"); },
         "new", 3, 3},
        {"backspace and delete take whole characters", utf,
         [](TestWindow& s) {
             // The caret goes to 7; Backspace removes "b" and leaves it at 6; Left steps over the
             // three bytes of "€" to 3. Backspace then removes "é", moving to 1, and Delete
             // removes "€" ahead of it.
             s.Key(kEnd, 0, "").Key(kBackspace, 0, "").Key(kLeft, 0, "");
             s.Key(kBackspace, 0, "").Key(kDelete, 0, "");
         },
         "a", 1, 1},
        {"left and right step over multi-byte characters", utf,
         [](TestWindow& s) { s.Key(kHome, 0, "").Key(kRight, 0, "").Key(kRight, 0, ""); }, utf, 3,
         3},
        {"shift extends, typing replaces the selection", "hello world",
         [](TestWindow& s) {
             // Three steps with Shift select bytes 0 to 3, "hel". "J" takes their place, leaving
             // "Jlo world" with the caret at 1.
             s.Key(kHome, 0, "");
             for (int i = 0; i < 3; i++)
                 s.Key(kRight, 0, "", kShift);
             s.Text("J");
         },
         "Jlo world", 1, 1},
        {"control steps by words", "one two  three",
         [](TestWindow& s) {
             // Control+Right stops at the end of a word: first 3, then 7, before the double space.
             // Control+Left goes to the start of "two" at 4, and Shift keeps the anchor at 7.
             s.Key(kHome, 0, "").Key(kRight, 0, "", kControl).Key(kRight, 0, "", kControl);
             s.Key(kLeft, 0, "", kControl | kShift);
         },
         "one two  three", 7, 4},
        {"control backspace and delete take whole words", "one two three",
         [](TestWindow& s) {
             // Only the word goes, not the space beside it: "one two three" becomes "one two " and
             // then " two ".
             s.Key(kEnd, 0, "").Key(kBackspace, 0, "", kControl).Key(kHome, 0, "");
             s.Key(kDelete, 0, "", kControl);
         },
         " two ", 0, 0},
        {"shift home selects back to the start", "abc",
         [](TestWindow& s) { s.Key(kEnd, 0, "").Key(kHome, 0, "", kShift); }, "abc", 3, 0},
        {"left collapses a selection to its start", "abc",
         [](TestWindow& s) { s.Key(kLeft, 0, ""); }, "abc", 0, 0},
        {"control A selects all", "abc",
         [](TestWindow& s) { s.Key(kEnd, 0, "").Key('A', 'a', "", kControl).Text("z"); }, "z", 1,
         1},
        {"control with option types, as AltGr does", "abc",
         [](TestWindow& s) {
             // With 0x4 held too, the key is no select-all. If it were, the typed two bytes would
             // replace "abc" instead of following it.
             s.Key(kEnd, 0, "").Key('A', 'a', "", kControl | 0x4).Text("\xC4\x85");
         },
         "abc\xC4\x85", 5, 5},
        {"undo returns the text before the last change", "abc",
         [](TestWindow& s) {
             // The text runs "abcd", "abc", "ab", so a single undo gives back "abc" and not the
             // initial state by way of "abcd".
             s.Key(kEnd, 0, "").Text("d").Key(kBackspace, 0, "").Key(kBackspace, 0, "");
             s.Key('Z', 'z', "", kControl);
         },
         "abc", 3, 3},
        {"undo walks back through every change", "abc",
         [](TestWindow& s) {
             // The text runs "abcd", "abc". The first undo restores "abcd" and the second "abc",
             // so an undo is not itself undone by the next one.
             s.Key(kEnd, 0, "").Text("d").Key(kBackspace, 0, "");
             s.Key('Z', 'z', "", kControl).Key('Z', 'z', "", kControl);
         },
         "abc", 3, 3},
        {"a composition shows without changing the text until committed", "ab",
         [](TestWindow& s) { s.Key(kEnd, 0, "").Compose("ni").Text("\xE4\xBD\xA0"); },
         "ab\xE4\xBD\xA0", 5, 5},
        {"unused keys are taken and change nothing", "ab",
         [](TestWindow& s) { s.Key(kEnd, 0, "").Key(0x1001, 0, "").Key('Q', 'q', "", kControl); },
         "ab", 2, 2},
    };
    for (const EditCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Start(c.initial.c_str());
        c.script(Script());
        Replay();
        EXPECT_EQ(Edited(), c.expected);
        EXPECT_EQ(Selection(), std::make_pair(c.anchor, c.caret));
        // Comes after the checks because the text reads as empty once the edit has ended. It also
        // lets the next case start with no edit open.
        w.window->EndEditing(true);
    }
}

TEST_F(TextEditingTest, EveryChangeIsReportedWithKeyZero)
{
    Start("");
    Script().Text("a").Text("b").Key(kBackspace, 0, "").Key(kLeft, 0, "");
    Replay();
    // Four inputs give three reports, as Left moves the caret without changing the text.
    ASSERT_EQ(changed.size(), 3u);
    EXPECT_EQ(changed[0].text, "a");
    EXPECT_EQ(changed[1].text, "ab");
    EXPECT_EQ(changed[2].text, "a");
    for (const Changed& c : changed)
        EXPECT_EQ(c.key, 0);
}

TEST_F(TextEditingTest, CompositionIsShownUntilCommittedOrCleared)
{
    Start("");
    Script().Compose("ka");
    Replay();
    auto control = w.window->CurrentEditControl();
    ASSERT_TRUE(control);
    EXPECT_EQ(control->Composition(), "ka");
    EXPECT_EQ(Edited(), "");
    // An empty composition is how an input method withdraws what it was showing; nothing is
    // committed.
    Script().Compose("");
    Replay();
    EXPECT_EQ(control->Composition(), "");
    EXPECT_TRUE(changed.empty());
}

TEST_F(TextEditingTest, InitialTextIsCutAtACharacterBoundary)
{
    std::string twoByte = "a";
    // The size grows from 1 in steps of 2, so it lands on exactly 4999, with each "é" starting at
    // an odd offset.
    while (twoByte.size() < 4999)
        twoByte += kE;
    twoByte += "b"; // 5000 bytes; an "é" starts at byte 4093
    const std::string ascii(5000, 'x');
    const struct {
        const char* name;
        const char* text;
        // The expected length. An edit holds at most 4094 bytes, which ASCII fills; a cut there in
        // the two-byte text would split the "é" at bytes 4093 and 4094, so that text ends at 4093.
        std::size_t bytes;
    } kCases[] = {
        {"null", nullptr, 0},
        {"ascii", ascii.c_str(), 4094},
        {"two-byte characters", twoByte.c_str(), 4093},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        closed.clear();
        const char* text = c.text;
        Start(text);
        EXPECT_EQ(Edited().size(), c.bytes);
        w.window->EndEditing(true);
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].text.size(), c.bytes);
        // A std::string cannot be built from a null pointer.
        if (text != nullptr) {
            EXPECT_EQ(closed[0].text, std::string(text, c.bytes));
        }
    }
}

TEST_F(TextEditingTest, TypingStopsAtTheLimitWithoutSplittingACharacter)
{
    const std::string full(4093, 'x'); // one byte of room left
    Start(full.c_str());
    // The first "é" needs two bytes where one is left and is refused whole. "y" fills the last
    // byte, and the second "é" finds no room.
    Script().Key(kEnd, 0, "").Text(kE.c_str()).Text("y").Text(kE.c_str());
    Replay();
    EXPECT_EQ(Edited(), full + "y");
    // What did not fit is no change.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].text, full + "y");
}

TEST_F(TextEditingTest, ClipboardCopiesCutsAndPastesSingleLineText)
{
    w.window->SetClipboardText("before");
    Start("hello world");
    // Copy with nothing selected leaves the clipboard alone.
    Script().Key(kHome, 0, "").Key('C', 'c', "", kControl);
    Replay();
    EXPECT_STREQ(w.window->GetClipboardText().String(), "before");

    // Goes on from the caret at 0 left by the previous replay, so the selection is the first word,
    // without its space.
    Script().Key(kRight, 0, "", kControl | kShift).Key('C', 'c', "", kControl);
    Script().Key(kEnd, 0, "").Key('V', 'v', "", kControl);
    Replay();
    EXPECT_STREQ(w.window->GetClipboardText().String(), "hello");
    EXPECT_EQ(Edited(), "hello worldhello");

    Script().Key('A', 'a', "", kControl).Key('X', 'x', "", kControl);
    Replay();
    EXPECT_STREQ(w.window->GetClipboardText().String(), "hello worldhello");
    EXPECT_EQ(Edited(), "");

    // Line breaks become spaces; control bytes and broken UTF-8 go.
    w.window->SetClipboardText("a\r\nb\x01\xC3 c");
    Script().Key('V', 'v', "", kControl);
    Replay();
    // The CR LF pair gives one space, not two. \x01 is dropped, and so is \xC3, a lead byte with
    // no continuation byte after it; the space that follows it stays.
    EXPECT_EQ(Edited(), "a b c");
}

TEST_F(TextEditingTest, PressOutsideAcceptsBeforeAnyElementSeesIt)
{
    std::vector<std::string> seen;
    // Records what an element can see at the moment it gets the press: whether the edit is over
    // and whether its close callback has run.
    w.a->onDown = [&](PPoint) {
        seen.push_back("state " + std::to_string(w.window->TextEditingState()) + " closed " +
                       std::to_string(closed.size()));
    };
    Start("text");
    Script().Text("typed").Press(PPoint(20, 20)).ReleaseButtons(PPoint(20, 20));
    Replay();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].text, "typed");
    EXPECT_TRUE(closed[0].accepted);
    // One entry shows that the press still reached the element, and its text shows that the edit
    // had been closed and reported by then.
    EXPECT_EQ(seen, (std::vector<std::string>{"state 0 closed 1"}));
}

TEST_F(TextEditingTest, PressesInsideMoveTheCaretAndSelect)
{
    // A root element under the edit would log a press that got through.
    w.Add(new test_support::PointerElement(PRect(100, 55, 199, 90), "under", &log));
    Start("ab cd");
    // These points lie inside the edit near its two ends: left falls before the first character,
    // and right lies beyond the end of the short text, so it maps to offset 5.
    const float right = kEditRect.right - 2;
    const float left = kEditRect.left + 1;
    const float middle = kEditRect.top + 10;

    Script().Press(PPoint(left, middle)).ReleaseButtons(PPoint(left, middle));
    Replay();
    EXPECT_EQ(Selection(), std::make_pair(0, 0));

    Script().Press(PPoint(right, middle)).ReleaseButtons(PPoint(right, middle));
    Replay();
    EXPECT_EQ(Selection(), std::make_pair(5, 5));

    // Shift keeps the anchor where the previous press put it, at 5, and moves only the caret.
    Script().Press(PPoint(left, middle), 1, kShift).ReleaseButtons(PPoint(left, middle));
    Replay();
    EXPECT_EQ(Selection(), std::make_pair(5, 0));

    // Dragging selects from the press.
    Script()
        .Press(PPoint(left, middle))
        .Move(PPoint(right, middle))
        .ReleaseButtons(PPoint(right, middle));
    Replay();
    EXPECT_EQ(Selection(), std::make_pair(0, 5));

    // A double click selects the word under it.
    Script().Press(PPoint(left, middle), 1, 0, 2).ReleaseButtons(PPoint(left, middle));
    Replay();
    EXPECT_EQ(Selection(), std::make_pair(0, 2));

    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(w.window->TextEditingState(), 1);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("under down"), std::string::npos) << line;
}

TEST_F(TextEditingTest, LateHooksOfAReplacedEditDoNothing)
{
    Start("first");
    // This shared pointer keeps the first control alive after its replacement, so the hooks below
    // can be called with a real but outdated control.
    std::shared_ptr<UIFlyingTextControl> first = w.window->CurrentEditControl();
    ASSERT_TRUE(first);
    Start("second");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].text, "first");
    EXPECT_TRUE(closed[0].accepted);

    // Clears earlier reports so that an entry could only come from the hooks.
    changed.clear();
    // The hooks are given the old control while the window edits "second". They must not act on
    // whichever edit happens to be current, or this call would accept the wrong one.
    uiwindow_ftc_enterhook(first.get(), w.window);
    uiwindow_ftc_modhook(first.get(), 0, w.window);
    EXPECT_EQ(w.window->TextEditingState(), 1);
    EXPECT_EQ(Edited(), "second");
    EXPECT_EQ(closed.size(), 1u);
    EXPECT_TRUE(changed.empty());
    // The old control takes no input any more.
    EXPECT_FALSE(first->GrabText("x"));
    EXPECT_FALSE(first->GrabKey(kReturn, 0, 0));
    EXPECT_TRUE(first->IsClosing());
}

TEST_F(TextEditingTest, EndEditingAsyncEndsWithoutReporting)
{
    Start("abc");
    // Unlike EndEditing, this does not call the close callback, and the state is already 0 when it
    // returns.
    w.window->EndEditingAsync();
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(w.window->TextEditingState(), 0);
    EXPECT_FALSE(w.window->HasInputGrab());
    // Escape after the end goes to the window as an ordinary key.
    Script().Key(kEscape, 0, "");
    Replay();
    EXPECT_TRUE(closed.empty());
}

TEST_F(TextEditingTest, RemovingALayerAcceptsTheEditUnderANestedLock)
{
    const layer_id layer = w.window->AddLayer(test_support::PlainElement(PRect(0, 0, 20, 20)),
                                              PPoint(0, 0), 1, 0, 0, false, 0, 0);
    ASSERT_NE(layer, 0);
    Start("kept");
    ASSERT_TRUE(w.window->LockViewHierarchy());
    // The second lock makes the removal run at a nesting depth of two, where one unlock is not
    // enough to free the hierarchy.
    ASSERT_TRUE(w.window->LockViewHierarchy());
    w.window->RemoveLayer(layer, true, true);
    w.window->UnlockViewHierarchy();
    w.window->UnlockViewHierarchy();
    // Checked after both unlocks, so the test does not depend on whether the report comes during
    // the removal or on release.
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].text, "kept");
    EXPECT_TRUE(closed[0].accepted);
}

TEST_F(TextEditingTest, QuitCancelsTheEditAndLeavesItsControlInert)
{
    Start("abc");
    std::shared_ptr<UIFlyingTextControl> control = w.window->CurrentEditControl();
    ASSERT_TRUE(control);
    w.window->Quit();
    // Keeps TearDown from calling Quit a second time.
    w.window = nullptr;
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_FALSE(closed[0].accepted);
    // The window is gone: the control's grab calls and hooks touch nothing.
    EXPECT_FALSE(control->GrabText("x"));
    // The point lies inside the edit's rectangle, so a refusal is due to the control's state and
    // not to a miss.
    EXPECT_FALSE(control->GrabMouseDown(PPoint(120, 70), 1, 0, 1));
    control->ForceClose(true);
    control->SetupFTC();
}

TEST_F(TextEditingTest, HelpStaysAwayWhileEditing)
{
    EXPECT_FALSE(w.window->IsEditing());
    Start("abc");
    EXPECT_TRUE(w.window->IsEditing());
    EXPECT_TRUE(w.window->IsHelpSuppressed());
    EXPECT_NE(w.window->GetCurrentTextEditorHandle(), nullptr);
    const PRect rect = w.window->GetTextEditingRectangle();
    EXPECT_EQ(rect.left, kEditRect.left);
    EXPECT_EQ(rect.bottom, kEditRect.bottom);
    w.window->EndEditing(false);
    EXPECT_FALSE(w.window->GetTextEditingRectangle().IsValidAndNotEmpty());
}

TEST_F(TextEditingTest, TheEditIsDrawnOverItsRectangle)
{
    constexpr std::uint32_t kSelection = 0xFF089EFD; // without a colour manager
    constexpr std::uint32_t kBackground = 0xFFFFFFFF;
    Start("hello");
    w.window->Invalidate();
    w.window->RunMainThreadPass();
    // All of the initial text is selected; the inset row above the text is
    // selection, the far right end is field background.
    EXPECT_EQ(w.window->Pixel(int(kEditRect.left) + 4, int(kEditRect.top) + 1), kSelection);
    EXPECT_EQ(w.window->Pixel(int(kEditRect.right) - 3, int(kEditRect.top) + 1), kBackground);

    // End collapses the selection, so the pixel just sampled as selection must turn into
    // background.
    Script().Key(kEnd, 0, "");
    Replay();
    w.window->RunMainThreadPass();
    EXPECT_EQ(w.window->Pixel(int(kEditRect.left) + 4, int(kEditRect.top) + 1), kBackground);

    // Once ended it is drawn no more (nothing else paints there).
    w.window->FillBuffer(test_support::kStale);
    w.window->EndEditing(true);
    w.window->RunMainThreadPass();
    EXPECT_EQ(w.window->Pixel(int(kEditRect.right) - 3, int(kEditRect.top) + 1),
              test_support::kStale);
}

TEST_F(TextEditingTest, TheCaretBlinksAndShowsAgainAtEveryChange)
{
    constexpr unsigned long long kHalf = UIFlyingTextControl::kBlinkHalfPeriod;
    // The blink is a window animation: its clock is the test's, read by the
    // animation thread until the fixture ends the window.
    static std::atomic<unsigned long long> now;
    // A static keeps its value if the test is repeated in one process, so it is reset here.
    now = 0;
    UIWindowBase::AnimationClock clock;
    // The lambda can use now without capturing it because now is static.
    clock.now = []() { return now.load(); };
    // Ignores the requested time and naps briefly, so the animation thread keeps rereading a clock
    // that moves only when the test sets it.
    clock.sleepUntil = [](unsigned long long) { (void)p_snooze(1000); };
    // Set before Start so that the caret's first half period counts from 0.
    w.window->SetAnimationClock(clock);
    Start("");
    auto control = w.window->CurrentEditControl();
    ASSERT_TRUE(control);
    EXPECT_TRUE(control->IsCaretVisible());
    now = kHalf;
    EXPECT_TRUE(test_support::WaitUntil([&] { return !control->IsCaretVisible(); }));
    // A change shows it at once and restarts the blink from there.
    Script().Text("a");
    Replay();
    EXPECT_TRUE(control->IsCaretVisible());
    // The change at kHalf restarted the blink, so the caret is due to hide at 2 * kHalf; this is
    // one unit short of that.
    now = 2 * kHalf - 1;
    (void)test_support::WaitUntil([&] { return !control->IsCaretVisible(); }, 50000);
    // The wait before this is expected to time out, which is why its result is dropped: it gives
    // the animation thread time to hide the caret too early, if it would.
    EXPECT_TRUE(control->IsCaretVisible());
    now = 2 * kHalf;
    EXPECT_TRUE(test_support::WaitUntil([&] { return !control->IsCaretVisible(); }));
    w.window->EndEditing(true);
    // False tells that an ended edit has no blink left to step.
    EXPECT_FALSE(control->StepCaretBlink(3 * kHalf));
}

TEST_F(TextEditingTest, LongTextScrollsToKeepTheCaretVisible)
{
    const std::string text(200, 'm');
    Start(text.c_str());
    Script().Key(kEnd, 0, "");
    Replay();
    w.window->RunMainThreadPass();
    auto control = w.window->CurrentEditControl();
    ASSERT_TRUE(control);
    PFont* font = fonts->GetSystemFont();
    const int width = fonts.Measure(text.c_str(), int(text.size()), font);
    // Gives back the reference from GetSystemFont once the measuring is done.
    font->Release();
    const float room = kEditRect.Width() - 2 * UIFlyingTextControl::kTextInset - 1;
    // The text is shifted left until its end meets the right edge of the room: text 1000 wide in a
    // room of 70 would scroll by 930.
    EXPECT_FLOAT_EQ(control->ScrollOffset(), float(width) - room);
    Script().Key(kHome, 0, "");
    Replay();
    w.window->RunMainThreadPass();
    EXPECT_FLOAT_EQ(control->ScrollOffset(), 0);
}

// Counts the platform's text-input calls of the edits.
class TextInputWindow : public TestWindow
{
public:
    TextInputWindow() : TestWindow(200, 100) {}
    void PlatformTextInputStarted(PRect) override { started++; }
    void PlatformTextInputEnded() override { ended++; }
    int started = 0;
    int ended = 0;
};

// An edit ended before the main thread set it up keeps its text, and the
// set-up that runs afterwards starts no text input for it.
TEST(TextEditingSetUp, AnEditEndedBeforeItsSetUpKeepsItsTextAndStartsNothing)
{
    auto* window = new TextInputWindow();
    test_support::TestWindowHolder holder(window);
    window->SetRootElement(test_support::PlainElement(PRect(0, 0, 200, 100)), false, true, false);
    window->OpenWindow();
    std::vector<Closed> closed;
    auto onClose = [&closed](const PString& text, bool accepted) {
        closed.push_back({text.String(), accepted});
    };
    window->StartEditing(kEditRect, "early", onClose, nullptr, false, nullptr, false, 0);
    // No editor exists until the main thread's pass has set it up.
    EXPECT_EQ(window->GetCurrentTextEditorHandle(), nullptr);
    window->EndEditing(true);
    // Runs the set-up that was still pending when the edit ended.
    window->RunMainThreadPass();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].text, "early");
    EXPECT_EQ(window->started, 0);
    // With no start there must be no end either, so the platform's calls stay paired.
    EXPECT_EQ(window->ended, 0);

    window->StartEditing(kEditRect, "late", onClose, nullptr, false, nullptr, false, 0);
    window->RunMainThreadPass();
    EXPECT_EQ(window->started, 1);
    window->EndEditing(false);
    window->RunMainThreadPass();
    EXPECT_EQ(window->ended, 1);
    ASSERT_EQ(closed.size(), 2u);
    // Cancelling still reports the text; only accepted tells the two endings apart.
    EXPECT_EQ(closed[1].text, "late");
    EXPECT_FALSE(closed[1].accepted);
}

TEST(FlyingTextControlUtf8, BoundariesNeverSplitACharacter)
{
    const std::string text = "a" + kE + kEuro + "\xF0\x9D\x84\x9E"; // 1 + 2 + 3 + 4
    // Pairs of a requested length and the length kept. Bytes 4 and 5 fall inside "€", which starts
    // at 3, so both give 3; a request of 11 exceeds the ten bytes of text and gives 10.
    const std::size_t kCuts[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 3},   {4, 3},  {5, 3},
                                    {6, 6}, {7, 6}, {9, 6}, {10, 10}, {11, 10}};
    for (const auto& cut : kCuts) {
        SCOPED_TRACE(cut[0]);
        EXPECT_EQ(UIFlyingTextControl::CutAtCharacterBoundary(text.data(), text.size(), cut[0]),
                  cut[1]);
    }
    std::size_t offset = 0;
    std::vector<std::size_t> stops;
    while (offset < text.size())
        stops.push_back(offset = UIFlyingTextControl::NextCharacter(text, offset));
    EXPECT_EQ(stops, (std::vector<std::size_t>{1, 3, 6, 10}));
    stops.clear();
    // Starts from the end of the text, where the forward walk left offset, and visits the same
    // boundaries in reverse.
    while (offset > 0)
        stops.push_back(offset = UIFlyingTextControl::PreviousCharacter(text, offset));
    EXPECT_EQ(stops, (std::vector<std::size_t>{6, 3, 1, 0}));
    // Three kinds of invalid UTF-8 are dropped: an overlong form, an encoded surrogate and a lead
    // byte beyond the Unicode range. The bars and the "x" between them survive, so one bad
    // sequence does not take its neighbours along.
    EXPECT_EQ(UIFlyingTextControl::SanitizeSingleLine("\xE0\x80\xAF|\xED\xA0\x80|\xF5x", 10),
              "||x");
}

} // namespace
