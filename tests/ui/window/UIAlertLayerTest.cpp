/*
 * Checks alerts at three levels: the table of buttons per kind, the panel's layout on its own, and
 * a shown alert driven through a window's mouse, key and resize handling. In the window tests this
 * thread plays the main thread: Show asks for the alert and runs one pass, after which layer 0
 * dims the page and layer 1 is modal and holds the panel. A button's index is the answer, and the
 * callback stores it in the fixture, where -1 means unanswered. Answering also takes both layers
 * away, so one window can serve several cases in a row.
 */
#include "ui/window/UIAlertLayer.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/AlertFixtures.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

using test_support::AlertWindow;
using test_support::EventLog;

namespace
{

using test_support::CentreOf;

// Members are destroyed in reverse order, so the font engine and the log, whose address the
// window's elements get, outlive `w`.
class AlertLayerTest : public ::testing::Test
{
protected:
    // Runs before any member is destroyed: an alert still up holds a callback that writes `answer`
    // through `this`, so the window has to quit while the fixture is whole.
    void TearDown() override { w.window->Quit(); }

    // Shows an alert of the kind on the main thread (this one); the answer
    // lands in `answer`.
    void Show(int kind)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(ui_show_alert_layer(w.window, kind, "Title", "Some text to read.",
                                        [this](int a) { answer = a; }));
        w.window->RunMainThreadPass();
    }
    PRect Button(int index) { return shown.Button(index); }
    // Press and release at one point. The answer, if there is one, is there on return, with no
    // further pass.
    void Click(PPoint point)
    {
        w.window->HandleMouseDown(int(point.x), int(point.y), 0, 1, 1);
        w.window->HandleMouseUp(int(point.x), int(point.y));
    }

    test_support::DefaultFontEngine engine;
    EventLog log;
    AlertWindow w{&log};
    test_support::ShownAlerts shown;
    // No button has a negative index, so -1 cannot be mistaken for an answer. Tests that show
    // several alerts reset it before each.
    int answer = -1;
};

// For each known kind the cancelling answer is the index of its last button: 0 of one, 1 of two, 2
// of three. Kinds 5 and -1 are unknown: no buttons, and 0 as the cancelling answer.
TEST(AlertKinds, NameTheirButtonsAndTheCancellingAnswer)
{
    struct Case {
        int kind;
        std::vector<std::string> labels;
        int cancel;
    } cases[] = {
        {kAlertWarning, {"OK"}, 0},
        {kAlertInformation, {"OK"}, 0},
        {kQuestionOKCancel, {"OK", "Cancel"}, 1},
        {kQuestionYesNo, {"Yes", "No"}, 1},
        {kQuestionYesNoCancel, {"Yes", "No", "Cancel"}, 2},
        {5, {}, 0},
        {-1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(ui_alert_button_count(c.kind), int(c.labels.size()));
        for (int i = 0; i < int(c.labels.size()); i++)
            EXPECT_STREQ(ui_alert_button_label(c.kind, i), c.labels[std::size_t(i)].c_str());
        // One past the last label gives null; for an unknown kind that is already index 0.
        EXPECT_EQ(ui_alert_button_label(c.kind, int(c.labels.size())), nullptr);
        EXPECT_EQ(ui_alert_cancel_answer(c.kind), c.cancel);
    }
}

TEST(AlertPanel, LaysItsButtonsOutInOrderInsideItsFrameAndWrapsToTheWidth)
{
    const char* text = "A text long enough that a narrow panel has to wrap it over several "
                       "lines, while a wide one needs fewer of them.";
    test_support::DefaultFontEngine engine;
    UIAlertPanel wide(kQuestionYesNoCancel, "Save the changes?", text);
    UIAlertPanel narrow(kQuestionYesNoCancel, "Save the changes?", text);
    wide.FitToWidth(1000);
    narrow.FitToWidth(300);
    // The width given is a limit, so the panel may come out narrower than 300.
    EXPECT_LE(narrow.Frame().Width(), 300);
    EXPECT_GT(narrow.Frame().Height(), wide.Frame().Height());

    for (UIAlertPanel* panel : {&wide, &narrow}) {
        const PRect frame = panel->Frame();
        ASSERT_EQ(panel->ButtonCount(), 3);
        for (int i = 0; i < 3; i++) {
            const PRect b = panel->ButtonFrame(i);
            SCOPED_TRACE(i);
            EXPECT_TRUE(b.IsValid());
            EXPECT_GE(b.left, frame.left);
            EXPECT_LE(b.right, frame.right);
            EXPECT_LE(b.bottom, frame.bottom);
            if (i > 0) {
                // Strictly less: neighbouring buttons neither overlap nor touch.
                EXPECT_LT(panel->ButtonFrame(i - 1).right, b.left);
            }
            EXPECT_EQ(panel->ButtonAt(CentreOf(b)), i);
        }
        // A point inside the frame but on no button gives -1, just as a caller needs to tell it
        // from button 0.
        EXPECT_EQ(panel->ButtonAt(PPoint(frame.left + 1, frame.top + 1)), -1);
        EXPECT_FALSE(panel->ButtonFrame(3).IsValid());
    }
}

TEST_F(AlertLayerTest, AnAlertDimsTheWindowUnderAModalLayer)
{
    auto* red = new test_support::RecordingElement(PRect(0, 0, 480, 320), test_support::kRed);
    w.root->AddElement(red);
    // Draws the page red before the alert goes over it.
    w.window->RunMainThreadPass();
    Show(kAlertWarning);

    ASSERT_EQ(w.window->CountLayers(), 2);
    ASSERT_TRUE(w.window->LockViewHierarchy());
    EXPECT_NE(w.window->LayerAt(0)->flags & UIWindowBase::LAYER_DIM_VEIL, 0u);
    EXPECT_NE(w.window->LayerAt(1)->flags & UIWindowBase::LAYER_MODAL, 0u);
    w.window->UnlockViewHierarchy();
    // Outside the panel: red under black at 35 % (alpha 89): 255 - 255 * 89 / 256.
    const PRect panel = shown.Panel();
    // Makes sure that the pixel sampled at (1, 1) lies beside the panel.
    ASSERT_GT(panel.left, 1);
    const std::uint32_t veiled = w.window->Pixel(1, 1);
    // 255 * 89 / 256 is 88 in whole numbers, so red should be near 167; the 2 leaves room for
    // another way of rounding.
    EXPECT_NEAR(int((veiled >> 16) & 0xFF), 255 - 255 * 89 / 256, 2);
    EXPECT_EQ(veiled & 0xFFFF, 0u);
}

TEST_F(AlertLayerTest, ThePanelStaysCentredWhenTheWindowResizes)
{
    Show(kQuestionYesNo);
    const PRect before = shown.Panel();
    // An odd remainder is rounded down: a panel 301 wide would start at 89, not 89.5.
    EXPECT_EQ(before.left, std::floor((480 - before.Width()) / 2));
    w.window->ResizeTo(640, 400, false);
    w.window->RunMainThreadPass();
    w.window->RunMainThreadPass();
    ASSERT_TRUE(w.window->LockViewHierarchy());
    ASSERT_EQ(w.window->CountLayers(), 2);
    const PRect after = w.window->LayerAt(1)->root->ChildAt(0)->Frame();
    w.window->UnlockViewHierarchy();
    EXPECT_EQ(after.Width(), before.Width());
    EXPECT_EQ(after.left, std::floor((640 - after.Width()) / 2));
    // The window grew from 320 to 400 in height, so a centred panel has to move down.
    EXPECT_GT(after.top, before.top);
}

TEST_F(AlertLayerTest, AClickOnAButtonAnswersItsIndexAndTakesTheLayersAway)
{
    for (int kind : {kAlertInformation, kQuestionOKCancel, kQuestionYesNo, kQuestionYesNoCancel}) {
        for (int button = 0; button < ui_alert_button_count(kind); button++) {
            SCOPED_TRACE(std::to_string(kind) + " button " + std::to_string(button));
            answer = -1;
            Show(kind);
            const PPoint at = CentreOf(Button(button));
            // A pixel near the button's left edge, at half its height, is compared before and
            // during the press.
            const std::uint32_t before = w.window->Pixel(int(Button(button).left) + 3, int(at.y));
            // Held down, the button looks pressed and nothing is answered yet.
            w.window->HandleMouseDown(int(at.x), int(at.y), 0, 1, 1);
            // The pressed look reaches the window's pixels only through a pass.
            w.window->RunMainThreadPass();
            EXPECT_NE(w.window->Pixel(int(Button(button).left) + 3, int(at.y)), before);
            EXPECT_EQ(answer, -1);
            w.window->HandleMouseUp(int(at.x), int(at.y));
            EXPECT_EQ(answer, button);
            EXPECT_EQ(w.window->CountLayers(), 0);
            EXPECT_FALSE(w.window->HasInputGrab());
        }
    }
    // The presses went to the panel, never to the elements under it.
    EXPECT_EQ(w.window->PendingInputRecords(), 0);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(AlertLayerTest, ReturnPicksTheFirstButtonAndEscapeTheCancellingOne)
{
    struct Case {
        int kind;
        int key;
        int expected;
    } cases[] = {
        {kQuestionOKCancel, 13, 0}, {kQuestionOKCancel, 27, 1},    {kQuestionYesNo, 13, 0},
        {kQuestionYesNo, 27, 1},    {kQuestionYesNoCancel, 27, 2}, {kQuestionYesNoCancel, 13, 0},
        {kAlertWarning, 27, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " key " + std::to_string(c.key));
        answer = -1;
        Show(c.kind);
        // Other keys are taken (the panel is modal) and answer nothing.
        EXPECT_TRUE(w.window->OfferToInputGrabs(
            [](UIInputGrab& grab) { return grab.GrabKey('x', 'x', 0); }));
        EXPECT_EQ(answer, -1);
        // The result tells whether a grab took the key. With a single button, as in kAlertWarning,
        // Escape answers 0 like Return.
        EXPECT_TRUE(w.window->OfferToInputGrabs(
            [&](UIInputGrab& grab) { return grab.GrabKey(c.key, 0, 0); }));
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(w.window->CountLayers(), 0);
    }
}

TEST_F(AlertLayerTest, APressOffTheButtonsOrAReleaseOffThePressedButtonAnswersNothing)
{
    Show(kQuestionOKCancel);
    Click(PPoint(1, 1));
    const PRect ok = Button(0);
    w.window->HandleMouseDown(int(CentreOf(ok).x), int(CentreOf(ok).y), 0, 1, 1);
    // The pointer leaves OK while the button is held, so the release at (1, 1) must not count as a
    // click on it.
    w.window->HandleMouseMove(1, 1, 1, nullptr);
    w.window->HandleMouseUp(1, 1);
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(w.window->CountLayers(), 2);
    EXPECT_EQ(w.window->PendingInputRecords(), 0);
    EXPECT_TRUE(log.Lines().empty());
}

// A press that began before the alert showed belongs to its element: the
// release must reach it, or the element would stay pressed.
TEST_F(AlertLayerTest, AReleaseOfAPressFromBeforeTheAlertReachesItsElement)
{
    w.window->HandleMouseDown(20, 20, 0, 1, 1);
    // The press must have reached its element before the alert shows, or it would not be a press
    // from before.
    test_support::WaitForInputIdle(w.window);
    Show(kAlertInformation);
    w.window->HandleMouseUp(20, 20);
    test_support::WaitForInputIdle(w.window);
    const auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "a up 20,20");
    // The release went past the alert without answering it.
    EXPECT_EQ(w.window->CountLayers(), 2);
}

TEST_F(AlertLayerTest, UnknownKindsAndClosedWindowsShowNothing)
{
    EXPECT_FALSE(ui_show_alert_layer(w.window, 7, "x", "y", nullptr));
    EXPECT_FALSE(ui_show_alert_layer(nullptr, kAlertWarning, "x", "y", nullptr));
    EXPECT_EQ(w.window->CountLayers(), 0);
    // Not a question: answered 0 without showing or waiting.
    EXPECT_EQ(ui_ask_question(w.window, kAlertWarning, "x", "y"), 0);
    EXPECT_EQ(w.window->CountLayers(), 0);
}

} // namespace
