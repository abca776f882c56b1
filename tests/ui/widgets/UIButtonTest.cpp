/*
 * Drives real buttons and check boxes in a running test window and compares what they report, as
 * text lines in a shared event log, with expected lines and states. The fixture's flow is the same
 * throughout: script input on the window, call Settle to replay it and wait for the input thread
 * and the looper, then read the log and the state. Message handlers, change functions and hooks
 * write to that one log, so its order shows which channel spoke first. The main table runs one
 * button per row through a list of actions; the later tests cover bindings, contexts,
 * self-deletion, dragging, radio groups and check boxes. The last test needs no window and only
 * inspects constructed check boxes.
 */
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UICheckBox.h"

#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace
{

using test_support::EventLog;
using test_support::PlainElement;
using test_support::TestWindow;
using test_support::UnderViewLock;
using test_support::WaitForInputIdle;

using Lines = std::vector<std::string>;

// Both points are used with buttons framed 10,10 to 60,40: 20,20 lies within that frame, while
// 150,80 misses the button but is still inside the 200 x 100 root.
constexpr PPoint kInside(20, 20);
constexpr PPoint kOutside(150, 80);
constexpr std::uint32_t kWhat = 0x42544E31; // 'BTN1'

// Tries the name as an integer first, then as a bool, so a bool prints as 1 or 0 just like a
// number. A message with neither gives "-", which lets a test tell a missing field from one
// holding 0.
std::string Field(const PMessage* message, const char* name)
{
    std::int32_t value = 0;
    if (message->FindInt32(name, &value) == 0)
        return std::to_string(value);
    bool flag = false;
    if (message->FindBool(name, &flag) == 0)
        return flag ? "1" : "0";
    return "-";
}

// The tests compare this text exactly, so a change to the field order or spacing has to be made in
// the expected lines too.
std::string Describe(const PMessage* message)
{
    return "msg state=" + Field(message, "state") + " buttons=" + Field(message, "buttons") +
           " modifiers=" + Field(message, "modifiers") +
           " mousedown=" + Field(message, "mousedown");
}

// What a press hook logs and answers; kept in the button's user data.
struct HookRecord {
    // Not owned; it has to be set before the button can be pressed, since the hook uses it
    // unchecked.
    EventLog* log = nullptr;
    // The hook's answer: true ends the report at the hook, false lets the button's message go out
    // as well.
    bool handled = false;
};

// A plain function can't capture the fixture, so it finds its log through the button's user data.
// SetUserData must therefore have run before the first press. The state it logs is the one the
// button already has when the hook runs: a push button logs state=1 at press.
bool RecordingHook(UIButton* button, PPoint, int buttons, int clicks, int modifiers)
{
    auto* record = static_cast<HookRecord*>(button->UserData());
    record->log->Add(
        "hook buttons=" + std::to_string(buttons) + " clicks=" + std::to_string(clicks) +
        " modifiers=" + std::to_string(modifiers) + " state=" + std::to_string(button->State()));
    return record->handled;
}

// A running window with a plain root of 200 x 100; every input step is
// replayed on its own and followed until the input thread and the looper
// have handled everything it caused, so reports log in order.
class UIButtonInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(200, 100);
        ASSERT_NE(window->Run(), 0);
        root = PlainElement(PRect(0, 0, 200, 100), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }
    void TearDown() override { window->Quit(); }

    // Sets the frame before the element joins the tree, and does both under one view lock, so the
    // input thread can't meet the element with an unset frame. Without a parent it goes into the
    // root, which SetUp has to have created.
    template <typename T> T* Add(T* element, PRect frame, UIElement* parent = nullptr)
    {
        UIViewLock lock(window);
        element->SetFrame(frame);
        (parent != nullptr ? parent : root)->AddElement(element);
        return element;
    }

    // A message whose handler logs it, as the window's looper delivers it.
    PMessage LoggingMessage()
    {
        // The handler captures the fixture and writes to its log from the looper, so a test must
        // Settle before it reads the log.
        PMessage message(kWhat);
        message.SetHandlerFunction([this](PMessage* delivered, void*) {
            log.Add(Describe(delivered));
            return true;
        });
        return message;
    }

    // The order matters. Input has to be finished first, because handling it is what posts
    // messages to the looper; the lambda posted afterwards queues behind them, so once it has run
    // they have been delivered. It is also needed without scripted input when a call posts a
    // message.
    void Settle()
    {
        window->ReplayScript();
        WaitForInputIdle(window);
        std::promise<void> done;
        window->PostLambda([&done] { done.set_value(); });
        // The limit turns a stuck looper into a failure instead of a hang. A failed ASSERT returns
        // from this helper only, so the calling test carries on.
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    // Written on the input thread by functions and hooks and on the looper by message handlers.
    // Tests that run several cases clear it between them.
    EventLog log;
};

// One step of a table row: E the pointer enters the button, X leaves it, P
// presses inside, R releases inside, r releases outside.
struct Action {
    char kind;
    // This and the next two fields matter for 'P' only. Rows fill them in this order, so {'P', 1,
    // 0, 2} is a double click with button 1 and no modifiers.
    int buttons = 1;
    int modifiers = 0;
    int clicks = 1;
};

struct BehaviourCase {
    const char* name;
    // 64 bits wide, as behaviour bits go beyond 32 bits; a later test uses 0x100000000.
    std::uint64_t behaviour;
    int initialState;
    // m message, f change function (a message set as well), h hook that
    // handles the press, H hook that lets the message go out.
    char channel;
    std::vector<Action> actions;
    // The complete log of the row in order; an empty list means that nothing may be reported at
    // all.
    Lines reports;
    // The state after each action.
    std::string states;
};

// The report of a plain press that leaves the button on. It has to stay above the table: objects
// in one source file are initialised in the order they are defined, and the table copies this
// string.
const std::string kPress1 = "msg state=1 buttons=1 modifiers=0 mousedown=1";

// Behaviour values are combined bits: 0x9 is the toggle 0x1 together with 0x8, which reports both
// press and release. The states string has one digit per action. For the three-state toggle,
// "112200" reads: press gives 1, release keeps 1, press gives 2, release keeps 2, press gives 0,
// release keeps 0, with a message at each press. With 0x4 the release message has no buttons or
// modifiers, hence the "-", whereas with 0x8 it repeats those of the press.
const BehaviourCase kBehaviourCases[] = {
    {"push reports a release over it",
     0x4,
     0,
     'm',
     {{'E'}, {'P'}, {'R'}},
     {"msg state=0 buttons=- modifiers=- mousedown=0"},
     "010"},
    {"push released outside reports nothing",
     0x4,
     0,
     'm',
     {{'E'}, {'P'}, {'X'}, {'r'}},
     {},
     "0100"},
    {"push dragged back in shows on and reports at release",
     0x4,
     0,
     'm',
     {{'E'}, {'P'}, {'X'}, {'E'}, {'R'}},
     {"msg state=0 buttons=- modifiers=- mousedown=0"},
     "01010"},
    {"push reporting at press", 0x0, 0, 'm', {{'E'}, {'P'}, {'R'}}, {kPress1}, "010"},
    {"press and release with the moves between",
     0x8,
     0,
     'm',
     {{'E'}, {'P', 1, 1}, {'X'}, {'E'}, {'R'}},
     {"msg state=1 buttons=1 modifiers=1 mousedown=1",
      "msg state=0 buttons=1 modifiers=1 mousedown=1",
      "msg state=1 buttons=1 modifiers=1 mousedown=1",
      "msg state=0 buttons=1 modifiers=1 mousedown=0"},
     "01010"},
    {"toggle",
     0x1,
     0,
     'm',
     {{'E'}, {'P'}, {'R'}, {'P'}, {'R'}},
     {kPress1, "msg state=0 buttons=1 modifiers=0 mousedown=1"},
     "01100"},
    {"three-state toggle",
     0x800001,
     0,
     'm',
     {{'P'}, {'R'}, {'P'}, {'R'}, {'P'}, {'R'}},
     {kPress1, "msg state=2 buttons=1 modifiers=0 mousedown=1",
      "msg state=0 buttons=1 modifiers=0 mousedown=1"},
     "112200"},
    {"mixed two-state toggle goes off",
     0x1,
     2,
     'm',
     {{'E'}, {'P'}},
     {"msg state=0 buttons=1 modifiers=0 mousedown=1"},
     "20"},
    {"toggle reporting press and release",
     0x9,
     0,
     'm',
     {{'E'}, {'P'}, {'R'}},
     {kPress1, "msg state=1 buttons=1 modifiers=0 mousedown=0"},
     "011"},
    {"radio member that is on reports again",
     0x20,
     1,
     'm',
     {{'E'}, {'P'}, {'R'}, {'X'}},
     {kPress1},
     "1111"},
    {"on member reporting at release stays silent", 0x24, 1, 'm', {{'E'}, {'P'}, {'R'}}, {}, "111"},
    {"on member reports at once", 0x10024, 1, 'm', {{'E'}, {'P'}, {'R'}}, {kPress1}, "111"},
    {"double click on an on member",
     0x24,
     1,
     'm',
     {{'E'}, {'P'}, {'R'}, {'P', 1, 0, 2}, {'R'}},
     {kPress1},
     "11111"},
    {"secondary press only reports",
     0x1000,
     0,
     'm',
     {{'E'}, {'P', 2}, {'R'}},
     {"msg state=0 buttons=2 modifiers=0 mousedown=1"},
     "000"},
    {"control press on a toggle only reports",
     0x2001,
     0,
     'm',
     {{'E'}, {'P', 1, 2}, {'R'}},
     {"msg state=0 buttons=1 modifiers=2 mousedown=1"},
     "000"},
    {"hover turns on and off", 0x10, 0, 'm', {{'E'}, {'X'}}, {}, "10"},
    {"hover reporting the moves",
     0x18,
     0,
     'm',
     {{'E'}, {'X'}},
     {"msg state=1 buttons=- modifiers=- mousedown=-",
      "msg state=0 buttons=- modifiers=- mousedown=-"},
     "10"},
    {"momentary toggle goes off at release",
     0x10000001,
     0,
     'm',
     {{'E'}, {'P'}, {'R'}},
     {kPress1},
     "010"},
    {"momentary toggle goes off on leaving",
     0x10000001,
     0,
     'm',
     {{'E'}, {'P'}, {'X'}, {'r'}},
     {kPress1},
     "0100"},
    {"secondary toggles, release reports for the primary only",
     0x40000004,
     0,
     'm',
     {{'E'}, {'P', 2}, {'R'}, {'P'}, {'R'}},
     {"msg state=1 buttons=2 modifiers=0 mousedown=1",
      "msg state=0 buttons=2 modifiers=0 mousedown=0"},
     "01010"},
    {"presses never change the state",
     0x41,
     0,
     'm',
     {{'E'}, {'P'}, {'R'}},
     {"msg state=0 buttons=1 modifiers=0 mousedown=1"},
     "000"},
    {"passive", 0x80, 0, 'm', {{'E'}, {'P'}, {'R'}}, {}, "000"},
    {"function comes before the message",
     0x4,
     0,
     'f',
     {{'E'}, {'P'}, {'R'}},
     {"fn state=0"},
     "010"},
    {"function for press and release",
     0x9,
     0,
     'f',
     {{'E'}, {'P'}, {'R'}},
     {"fn state=1", "fn state=1"},
     "011"},
    {"hook that handles the press",
     0x0,
     0,
     'h',
     {{'E'}, {'P', 1, 4}, {'R'}},
     {"hook buttons=1 clicks=1 modifiers=4 state=1"},
     "010"},
    {"hook that lets the message go",
     0x0,
     0,
     'H',
     {{'E'}, {'P'}, {'R'}},
     {"hook buttons=1 clicks=1 modifiers=0 state=1", kPress1},
     "010"},
    {"hook at release",
     0x4,
     0,
     'h',
     {{'E'}, {'P'}, {'R'}},
     {"hook buttons=0 clicks=0 modifiers=0 state=0"},
     "010"},
};

TEST_F(UIButtonInputTest, BehaviourBitsDriveStateAndReports)
{
    // Declared outside the loop because buttons keep a pointer to it in their user data.
    HookRecord hook;
    hook.log = &log;
    for (const BehaviourCase& c : kBehaviourCases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        PMessage message = LoggingMessage();
        UIButton* button = nullptr;
        // The 'f' rows set a message too, one that would log if it were sent. Their expected
        // reports hold only "fn" lines, which shows that the function takes the message's place.
        if (c.channel == 'f') {
            button = new UIButton(
                "Go", [this](UIButton* b) { log.Add("fn state=" + std::to_string(b->State())); });
            button->SetMessage(&message);
        } else if (c.channel == 'm') {
            button = new UIButton("Go", &message);
        } else {
            button = new UIButton("Go", &message, RecordingHook);
            hook.handled = c.channel == 'h';
            button->SetUserData(&hook);
        }
        // Behaviour and state are set while the button is still outside the window, so no input
        // can reach it half configured.
        button->SetBehaviour(static_cast<long long>(c.behaviour));
        button->SetState(c.initialState);
        Add(button, PRect(10, 10, 60, 40));

        std::string states;
        // Settling after each action, not once at the end, ties every digit in the states string
        // to a single action.
        for (const Action& a : c.actions) {
            switch (a.kind) {
            case 'E':
                window->Move(kInside);
                break;
            case 'X':
                window->Move(kOutside);
                break;
            case 'P':
                window->Press(kInside, unsigned(a.buttons), a.modifiers, a.clicks);
                break;
            case 'R':
                window->ReleaseButtons(kInside);
                break;
            // Stands for 'r'. Any letter not listed above lands here too, so a new kind of action
            // needs its own case.
            default:
                window->ReleaseButtons(kOutside);
                break;
            }
            Settle();
            states += std::to_string(button->State());
        }
        EXPECT_EQ(log.Lines(), c.reports);
        EXPECT_EQ(states, c.states);
        // However the row ended, released inside, outside or without any press, no press may be
        // left hanging.
        EXPECT_FALSE(button->IsPressed());

        // Takes the pointer off the button before the next row puts another one in the same place,
        // so that its 'E' is a real entry. Anything this move reports is dropped by the Clear at
        // the start of the next row.
        window->Move(kOutside);
        Settle();
        ASSERT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(button, false); }), 0);
    }
}

// The state binding follows every change the button makes, in its width.
TEST_F(UIButtonInputTest, BindingFollowsPressesAndSetState)
{
    // The two variables differ in width because the button has to write with the width of the
    // pointer it was given; an int written through the first would run over its neighbours.
    signed char small = 1;
    int wide = 2;
    auto* toggle = Add(new UIButton("T", 0u), PRect(10, 10, 60, 40));
    toggle->SetBehaviour(0x800001);
    toggle->SetStatePtr(&small);
    // Binding takes the state from the variable: the button was never set to 1, yet it reads 1.
    // The three-state toggle then steps from 1 to 2 on the press.
    EXPECT_EQ(toggle->State(), 1);
    window->Press(kInside).ReleaseButtons(kInside);
    Settle();
    EXPECT_EQ(small, 2);
    // Binding again replaces the first variable. The next press goes from 2 to 0 and shows in
    // wide, while small keeps its 2.
    toggle->SetStatePtr(&wide);
    EXPECT_EQ(toggle->State(), 2);
    window->Press(kInside).ReleaseButtons(kInside);
    Settle();
    EXPECT_EQ(wide, 0);
    EXPECT_EQ(small, 2);
    toggle->SetState(1);
    EXPECT_EQ(wide, 1);
}

// A message without a handler goes to the context of the button's window;
// the target is written before posting.
class RecordingContext : public Context
{
public:
    // The log is borrowed and must outlive the context.
    explicit RecordingContext(EventLog* log) : Context(nullptr, "buttons"), fLog(log) {}
    int MessageReceived(PMessage* message) override
    {
        // The prefix sets these lines apart from those a message's own handler logs.
        fLog->Add("context " + Describe(message));
        return 0;
    }

private:
    EventLog* fLog;
};

TEST_F(UIButtonInputTest, MessageWithoutHandlerGoesToTheWindowsContext)
{
    auto* context = new RecordingContext(&log);
    window->SetContext(context);
    PMessage message(kWhat);
    auto* button = Add(new UIButton("Go", &message), PRect(10, 10, 60, 40));
    button->SetBehaviour(0x9);
    // The modifier 8 is given with the press alone, yet the release report is expected to carry it
    // too: the button remembers the modifiers of its press.
    window->Press(kInside, 1, 8).ReleaseButtons(kInside);
    Settle();
    EXPECT_EQ(log.Lines(), (Lines{"context msg state=1 buttons=1 modifiers=8 mousedown=1",
                                  "context msg state=1 buttons=1 modifiers=8 mousedown=0"}));
    EXPECT_EQ(button->Message()->Target(), context);
    // Both the window and the button's message point to the context. The window lets go of it and
    // the button is taken out before the test gives up its own reference.
    window->SetContext(nullptr);
    ASSERT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(button, false); }), 0);
    context->Release();
}

// A programmatic press reports the current state through the first channel
// and changes nothing.
TEST_F(UIButtonInputTest, DoPressReportsWithoutChangingTheState)
{
    PMessage message = LoggingMessage();
    auto* button = Add(new UIButton("Go", &message), PRect(10, 10, 60, 40));
    button->SetBehaviour(0x1);
    button->SetState(1);
    // A real press on this toggle would turn it from 1 to 0. DoPress leaves it at 1 and passes its
    // argument on as the message's buttons.
    button->DoPress(2);
    Settle();
    EXPECT_EQ(log.Lines(), (Lines{"msg state=1 buttons=2 modifiers=0 mousedown=1"}));
    EXPECT_EQ(button->State(), 1);
}

// A change function or hook may remove and delete its own button: the press
// goes no further (no message, no drag start) and the release of a button
// that deleted itself touches nothing (AddressSanitizer checks the rest).
TEST_F(UIButtonInputTest, CallbackThatDeletesItsButtonEndsThePress)
{
    struct Case {
        const char* name;
        char channel; // f function, h hook
        std::uint64_t behaviour;
    };
    const Case cases[] = {
        {"function at press", 'f', UIButton::kDragStart},
        {"hook at press", 'h', UIButton::kDragStart},
        {"function at release", 'f', UIButton::kReportAtRelease},
        {"function at press of a radio member", 'f', UIButton::kStaysOn},
    };
    // The hook is passed as a plain function, so its lambda can't capture anything. A static local
    // can be used without a capture and is set again on each run, as every fixture has its own
    // root.
    static UIElement* sRoot = nullptr;
    sRoot = root;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        PMessage message = LoggingMessage();
        UIButton* button = nullptr;
        if (c.channel == 'f') {
            // Runs in the middle of the button's own press or release handling. Once RemoveElement
            // returns, neither this function nor the button's code may use b again.
            button = new UIButton("Go", [this](UIButton* b) {
                log.Add("deleting");
                // On the input thread: the button let go of the view lock.
                EXPECT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(b, false); }), 0);
            });
            button->SetMessage(&message);
        } else {
            button = new UIButton("Go", &message, [](UIButton* b, PPoint, int, int, int) {
                EXPECT_EQ(
                    UnderViewLock(b->Window(), [b] { return sRoot->RemoveElement(b, false); }), 0);
                // False is the harder answer: the button would now send its message, so it has to
                // notice first that it no longer exists.
                return false; // would let the message go out
            });
        }
        button->SetBehaviour(static_cast<long long>(c.behaviour));
        // Must never show up in the log. The move from 20,20 to 40,30 below is far enough to start
        // a drag, as the drag-start test shows with the same points.
        button->SetDragStartFunction([this](UIButton*, PPoint) { log.Add("drag start"); });
        if (c.behaviour == UIButton::kStaysOn)
            button->SetFlags(button->Flags() | UI_RADIO_BUTTON);
        Add(button, PRect(10, 10, 60, 40));
        window->Press(kInside).Move(PPoint(40, 30)).ReleaseButtons(kInside);
        Settle();
        // From here on the local button pointer is stale, so the checks go through the root, the
        // window and the log only.
        EXPECT_EQ(root->CountChildren(), 0);
        EXPECT_EQ(window->PressedElement(), nullptr);
        // The hook logs nothing itself, so for it an empty log means that neither the message nor
        // a drag start followed; that it ran at all is shown by the empty root.
        if (c.channel == 'f')
            EXPECT_EQ(log.Lines(), Lines{"deleting"});
        else
            EXPECT_EQ(log.Lines(), Lines{});
    }
}

// Something dragged onto the button calls its drag-over function after the
// delay, then every period, on the timer thread; leaving stops it.
TEST_F(UIButtonInputTest, DragOverFunctionRunsWhileSomethingIsDraggedOver)
{
    // Atomic because the timer thread counts while the test thread reads.
    std::atomic<int> calls{0};
    auto* button = Add(new UIButton("Drop", 0u), PRect(10, 10, 60, 40));
    button->SetDragOverFunction([&calls](UIButton*) { calls++; }, 1000, 1000);
    PMessage drag(0x44524147); // 'DRAG'
    // Called directly instead of being scripted, because the move has to carry the dragged
    // message. The test can check the result straight after the call, without Settle.
    window->HandleMouseMove(20, 20, 1, &drag);
    // One call would only prove the first delay; the second proves that it repeats.
    EXPECT_TRUE(test_support::WaitUntil([&] { return calls.load() >= 2; }));
    window->HandleMouseMove(150, 80, 1, &drag);
    EXPECT_FALSE(button->IsHovered());
    // Removing the button right after a new entry leaves its task nothing
    // to call.
    window->HandleMouseMove(20, 20, 1, &drag);
    // The counter lives in this test's stack frame and the function holds a reference to it, so no
    // call may arrive after the button has gone.
    ASSERT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(button, false); }), 0);
}

// With 0x20000000 a press that turns into a drag calls the drag-start
// function with the press point, after the press was reported; a press
// released in place does not.
TEST_F(UIButtonInputTest, PressTurningIntoADragCallsTheDragStartFunction)
{
    auto* button =
        Add(new UIButton("Drag", [this](UIButton*) { log.Add("fn"); }), PRect(10, 10, 60, 40));
    button->SetBehaviour(UIButton::kDragStart);
    button->SetDragStartFunction(
        [this](UIButton*, PPoint point) { log.Add("drag start " + test_support::At(point)); });
    // The drag start is expected to name 20,20, where the press happened, and not 40,30, where the
    // pointer had moved by the time it counted as a drag.
    window->Press(kInside).Move(PPoint(40, 30)).ReleaseButtons(PPoint(40, 30));
    Settle();
    EXPECT_EQ(log.Lines(), (Lines{"fn", "drag start 20,20"}));
    log.Clear();
    window->Press(kInside).ReleaseButtons(kInside);
    Settle();
    EXPECT_EQ(log.Lines(), Lines{"fn"});
}

// Radio members are searched in the group the flags name: the parent (0x4)
// one or two levels deep, or the grandparent (0x104). Elements carrying the
// radio flag that are not buttons are left alone.
TEST_F(UIButtonInputTest, RadioPressTurnsOffTheMembersOfItsGroup)
{
    struct Case {
        UIFlags flags;
        // States of b0 (beside the parent group), b2 (sibling), b3 (one
        // level down), b4 (two levels down).
        const char* states;
    };
    // A 0 marks a member that the press on b1 turned off. In the second row b2, next to b1, and
    // b3, the first child of level1, go off, while b0 outside the group and the deeper b4 stay on.
    // With UI_RADIO_BUTTON_IN_PARENT alone, b0 and b2 go off and both nested members stay on.
    const Case cases[] = {
        {UI_RADIO_BUTTON, "1011"},
        {UI_RADIO_BUTTON | UI_RADIO_BUTTON_CHECK_FIRST_CHILD, "1001"},
        {UI_RADIO_BUTTON | UI_RADIO_BUTTON_SEARCH_TWO_LEVELS, "1000"},
        {UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT, "0011"},
        {UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT | UI_RADIO_BUTTON_SEARCH_TWO_LEVELS, "0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        log.Clear();
        // The message is local and gone when this returns, while the button still reports later.
        // That works only because the button doesn't depend on the caller's object.
        auto member = [this](const char* label) {
            PMessage message = LoggingMessage();
            auto* button = new UIButton(label, &message);
            button->SetBehaviour(UIButton::kStaysOn);
            button->SetFlags(button->Flags() | UI_RADIO_BUTTON);
            button->SetState(1);
            return button;
        };
        UIElement* group = Add(PlainElement(PRect(0, 0, 140, 100)), PRect(0, 0, 140, 100));
        group->SetGroupKind(UI_GROUP_HORIZONTAL);
        UIButton* b0 = Add(member("b0"), PRect(150, 0, 170, 20));
        UIButton* b1 = Add(member("b1"), PRect(0, 0, 20, 20), group);
        // The only member that starts off, and the one that is pressed. The flags under test go on
        // it alone, so they show that the pressed button's flags decide how far the search
        // reaches.
        b1->SetState(0);
        b1->SetFlags(b1->Flags() | c.flags);
        int bound = 1;
        UIButton* b2 = Add(member("b2"), PRect(20, 0, 40, 20), group);
        // Bound so that the test sees whether turning a member off through its group writes to its
        // variable, as a press would.
        b2->SetStatePtr(&bound);
        // A plain element with the radio flag, placed among the members: the flag alone doesn't
        // make an element a button, so the search must not treat it as one.
        Add(PlainElement(PRect(40, 0, 60, 20), "odd", UI_RADIO_BUTTON), PRect(40, 0, 60, 20),
            group);
        UIElement* level1 =
            Add(PlainElement(PRect(60, 0, 140, 100)), PRect(60, 0, 140, 100), group);
        level1->SetGroupKind(UI_GROUP_VERTICAL);
        UIButton* b3 = Add(member("b3"), PRect(60, 0, 80, 20), level1);
        UIElement* level2 =
            Add(PlainElement(PRect(60, 20, 140, 100)), PRect(60, 20, 140, 100), level1);
        level2->SetGroupKind(UI_GROUP_HORIZONTAL);
        UIButton* b4 = Add(member("b4"), PRect(60, 20, 80, 40), level2);

        window->Press(PPoint(10, 10)).ReleaseButtons(PPoint(10, 10));
        Settle();
        const std::string states = std::to_string(b0->State()) + std::to_string(b2->State()) +
                                   std::to_string(b3->State()) + std::to_string(b4->State());
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(bound, b2->State());
        EXPECT_EQ(b1->State(), 1);
        // Only the pressed member reports.
        EXPECT_EQ(log.Lines(), Lines{kPress1});
        // Has to happen before the iteration ends, because b2 is bound to a variable that lives
        // only that long.
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

// Presses with shift or control held skip the radio handling with
// 0x80000000, and so does a press on a member that is on with 0x100000000.
TEST_F(UIButtonInputTest, RadioHandlingCanBeSkipped)
{
    struct Case {
        const char* name;
        std::uint64_t behaviour;
        int pressedState;
        int modifiers;
        // 1 means that the radio handling was skipped and the sibling stayed on, 0 that the press
        // turned it off.
        int siblingAfter;
    };
    // Each value joins a base behaviour with a skip bit: 0x80000020 is 0x20 with 0x80000000, and
    // 0x100000001 is the toggle 0x1 with 0x100000000. Modifier 4 is there as the counterexample:
    // option doesn't skip, so the sibling goes off as in the plain case.
    const Case cases[] = {
        {"plain", 0x20, 0, 0, 0},
        {"shift held", 0x80000020, 0, 1, 1},
        {"control held", 0x80000020, 0, 2, 1},
        {"option held", 0x80000020, 0, 4, 0},
        {"pressed member on", 0x100000001, 1, 0, 1},
        {"pressed member off", 0x100000001, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* pressed = Add(new UIButton("a", 0u), PRect(10, 10, 60, 40));
        pressed->SetBehaviour(static_cast<long long>(c.behaviour));
        pressed->SetFlags(pressed->Flags() | UI_RADIO_BUTTON);
        pressed->SetState(c.pressedState);
        auto* sibling = Add(new UIButton("b", 0u), PRect(70, 10, 120, 40));
        // The sibling is never pressed, so it needs the radio flag and a state but no behaviour of
        // its own.
        sibling->SetFlags(sibling->Flags() | UI_RADIO_BUTTON);
        sibling->SetState(1);
        window->Press(kInside, 1, c.modifiers).ReleaseButtons(kInside);
        Settle();
        EXPECT_EQ(sibling->State(), c.siblingAfter);
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

// Check boxes toggle at every press and report it at once; a mixed state
// goes off. Radio check boxes stay on, report again and turn their siblings
// off without a report from them.
TEST_F(UIButtonInputTest, CheckBoxesToggleAndRadioCheckBoxesStayOn)
{
    PMessage message = LoggingMessage();
    auto* box = Add(new UICheckBox("Loop", &message), PRect(10, 10, 60, 40));
    window->Press(kInside).ReleaseButtons(kInside).Press(kInside).ReleaseButtons(kInside);
    Settle();
    EXPECT_EQ(log.Lines(), (Lines{kPress1, "msg state=0 buttons=1 modifiers=0 mousedown=1"}));
    // Puts the box in the mixed state, from which the press must lead to 0 and not to 1.
    box->SetState(2);
    window->Press(kInside).ReleaseButtons(kInside);
    Settle();
    EXPECT_EQ(box->State(), 0);
    // Makes room for the next check box, which gets the same frame.
    ASSERT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(box, false); }), 0);

    log.Clear();
    // Both radio boxes log through their messages, so the single line expected after the press
    // shows that the one being turned off stays silent.
    PMessage first = LoggingMessage();
    auto* one = Add(new UICheckBox("One", &first, nullptr, true), PRect(10, 10, 60, 40));
    auto* two = Add(new UICheckBox("Two", &message, nullptr, true), PRect(70, 10, 120, 40));
    one->SetState(1);
    window->Press(PPoint(80, 20)).ReleaseButtons(PPoint(80, 20));
    Settle();
    EXPECT_EQ(one->State(), 0);
    EXPECT_EQ(two->State(), 1);
    EXPECT_EQ(log.Lines(), Lines{kPress1});
    log.Clear();
    // Pressing the member that is already on must neither turn it off nor pass silently: the same
    // report, with state 1, is expected again.
    window->Press(PPoint(80, 20)).ReleaseButtons(PPoint(80, 20));
    Settle();
    EXPECT_EQ(two->State(), 1);
    EXPECT_EQ(log.Lines(), Lines{kPress1});
}

// What each constructor chooses.
TEST(UICheckBoxTest, ConstructorsChooseBehaviourLayoutAndFlags)
{
    PMessage message(kWhat);
    struct Case {
        const char* name;
        std::unique_ptr<UICheckBox> box;
        long long behaviour;
        int layout;
        // Compared after being joined with the flags in own, so a row lists only what the check
        // box constructor adds.
        UIFlags flags; // beyond the button's own
        bool reportsThroughMessage;
    };
    const UIFlags adjust = UI_ADJUST_MAXIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT;
    // The plain forms toggle with 0x1 and the radio form stays on with 0x20. The forms with a
    // prefix width add 0x200 to the toggle, giving 0x201.
    Case cases[] = {
        {"message", std::make_unique<UICheckBox>("a", &message), 0x1, 51, adjust, true},
        {"code, radio", std::make_unique<UICheckBox>("a", kWhat, nullptr, true), 0x20, 57,
         adjust | UI_RADIO_BUTTON, true},
        {"function", std::make_unique<UICheckBox>("a", [](UIButton*) {}), 0x1, 51, adjust, false},
        {"prefix, message", std::make_unique<UICheckBox>(40.0f, "a", &message), 0x201, 58, adjust,
         true},
        {"prefix, code", std::make_unique<UICheckBox>(40.0f, "a", kWhat), 0x201, 58, adjust, true},
    };
    const UIFlags own = 0xC004A;
    // Taken by reference, since a case owns its check box through a unique_ptr and can't be
    // copied.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.box->Behaviour(), c.behaviour);
        EXPECT_EQ(c.box->Layout(), c.layout);
        EXPECT_EQ(c.box->Flags(), own | c.flags);
        EXPECT_EQ(c.box->Message() != nullptr, c.reportsThroughMessage);
        float weight = 0;
        // Null is passed for the limits that aren't needed; only the fifth value is checked, and
        // it is the same for every constructor.
        c.box->GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &weight, nullptr);
        EXPECT_EQ(weight, -2);
    }
    // Picks the "prefix, message" row by its position, so a row inserted above it shifts this
    // index. The divider is the 40 passed as that constructor's first argument.
    EXPECT_EQ(cases[3].box->Divider(), 40);
}

} // namespace
