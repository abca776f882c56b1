// The tempo, generic value and accent controllers.

#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/widgets/UIAccentController.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIGenericValueController.h"
#include "ui/widgets/UISliderControl.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITempoController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::EventLog;
using test_support::WaitForInputIdle;

using Lines = std::vector<std::string>;

// Drives a tempo, a number and an accent controller with scripted presses, drags, wheel notches
// and typing, and checks the values, texts and reports that come out. Each input fixture starts a
// window, installs its controller with Show() and lets the change callback write lines into a log.
// A test queues input on the window, replays it, then compares the controller's state and the log.
// Posted messages arrive later than change callbacks, so a test that expects one goes through
// Replay() before it reads the log. The plural and clamping table needs no window and calls its
// controllers directly.
PPoint ControllerCentre(PRect r)
{
    // Floors to a whole pixel: edges at 10 and 15 give 12, not 12.5.
    return PPoint(std::floor((r.left + r.right) / 2), std::floor((r.top + r.bottom) / 2));
}

// A shown window on a virtual input clock whose root is the element under
// test, laid out by a main thread pass; posted messages are delivered.
class ControllerWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new test_support::TestWindow(480, 60);
        // Installed before Run(), so the window has the virtual clock from its start.
        window->SetInputClock(clock.Clock());
        ASSERT_NE(window->Run(), 0);
    }
    // Runs before the fixture's members are destroyed, so the log and the clock are still there
    // while the window quits.
    void TearDown() override { window->Quit(); }
    void Show(UIElement* root)
    {
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        // Positions come from Frame() and ValueRect(), which need this layout pass, so a test
        // shows its controller before it aims a press.
        window->RunMainThreadPass();
    }
    // Plays the queued input, then posts a lambda as a marker behind the messages which that input
    // caused. Once the marker has run, their handlers have run too and the log can be compared.
    // The ten second limit turns a stuck window into a failure instead of a hang.
    void Replay()
    {
        window->ReplayScript();
        WaitForInputIdle(window);
        std::promise<void> done;
        window->PostLambda([&done] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    // Plays at once, so two calls are two separate replays. The clicks argument is the count
    // carried by this one press: 2 makes it a double click by itself.
    void Click(PPoint at, int modifiers = 0, int clicks = 1)
    {
        window->Press(at, 1, modifiers, clicks).ReleaseButtons(at);
        Replay();
    }

    DefaultFontEngine engine;
    EventLog log;
    test_support::InputTestClock clock;
    test_support::TestWindow* window = nullptr;
};

// --- tempo --------------------------------------------------------------------------------

EventLog* sTempoMessages = nullptr;

// A plain function pointer cannot capture the fixture, so the log is reached through
// sTempoMessages, which must be set before a message arrives. The line holds just the fields that
// were found, such as "handler what 77 controller tempo 101".
bool TempoTestHandler(void* cookie, PMessage* message)
{
    void* controller = nullptr;
    float tempo = 0;
    // FindFloat and FindPointer return 0 when the field is found.
    const bool hasTempo = message->FindFloat("tempo", &tempo) == 0;
    const bool hasController =
        message->FindPointer("tempocontroller", &controller) == 0 && controller != nullptr;
    sTempoMessages->Add(std::string(static_cast<const char*>(cookie)) + " what " +
                        std::to_string(message->what) + (hasController ? " controller" : "") +
                        (hasTempo ? " tempo " + std::to_string(int(tempo)) : ""));
    return true;
}

class TempoControllerInput : public ControllerWindow
{
protected:
    void SetUp() override
    {
        ControllerWindow::SetUp();
        sTempoMessages = &log;
        // Static, because the controller keeps this pointer as the cookie and the handler reads it
        // as text long after SetUp has returned.
        static const char kCookie[] = "handler";
        tempo = new UITempoController(PRect(), "unused", "Tempo", 0, 77, TempoTestHandler,
                                      const_cast<char*>(kCookie));
        // Set before the change function is installed, so the starting tempo leaves no "changed"
        // line to upset the counts.
        tempo->SetTempo(100);
        // Taps are timed by tapNow, in microseconds, so a test chooses the gaps exactly and does
        // not sleep.
        tempo->SetTapClock([this] { return tapNow.load(); });
        tempo->fChangeFunction = [this](UITempoController* t) {
            log.Add("changed " + std::to_string(t->Tempo()));
        };
        Show(tempo);
    }
    void TearDown() override
    {
        // The window quits first; clearing the pointer earlier would let a late message reach the
        // handler with no log.
        ControllerWindow::TearDown();
        sTempoMessages = nullptr;
    }
    // Taps `count` times `apartMs` apart, the first `afterMs` after the last.
    void Tap(int count, std::int64_t apartMs, std::int64_t afterMs)
    {
        for (int i = 0; i < count; i++) {
            // Moves the clock before the click, and Click() waits until the tap is handled, so
            // each tap is read at its own time.
            tapNow += (i == 0 ? afterMs : apartMs) * 1000;
            Click(ControllerCentre(tempo->TapButton()->Frame()));
        }
    }

    UITempoController* tempo = nullptr;
    // Atomic because the test advances it while the window's side reads it through the tap clock.
    std::atomic<std::int64_t> tapNow{50000000};
};

TEST_F(TempoControllerInput, TapsSetTheTempoFromTheFifthTapOfASeries)
{
    struct Case {
        const char* name;
        int taps;
        std::int64_t apartMs;
        std::int64_t afterMs;
        float tempo;
        int reports;
    };
    // The cases continue one another on the same controller. Five taps 500 ms apart span four
    // intervals in 2 s, giving 60 * 4 / 2 = 120. The sixth drops the oldest interval: 500 + 500 +
    // 500 + 250 ms gives 240 / 1.75 = 137.14. A gap of 3001 ms starts a new series while exactly
    // 3000 ms still belongs to the old one, which makes 20 the slowest tempo that can be tapped.
    const Case cases[] = {
        {"four taps only collect", 4, 500, 0, 100, 0},
        {"the fifth sets 120", 1, 500, 500, 120, 1},
        {"the sixth: 4 intervals in 1.75 s", 1, 250, 250, 137.14f, 2},
        {"a long pause starts again", 4, 400, 3001, 137.14f, 2},
        {"then the fifth of that series", 1, 400, 400, 150, 3},
        {"too fast holds at 1200", 5, 1, 4000, 1200, 4},
        {"three seconds apart is 20", 5, 3000, 4000, 20, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tap(c.taps, c.apartMs, c.afterMs);
        EXPECT_NEAR(tempo->Tempo(), c.tempo, 0.001);
        // Counted afresh over the whole log, which is not cleared between cases, so the expected
        // numbers are running totals.
        int reports = 0;
        for (const std::string& line : log.Lines())
            reports += line.rfind("changed", 0) == 0 ? 1 : 0;
        EXPECT_EQ(reports, c.reports);
    }
    // A tap posts no "tempo" of its own; the receiver reads Tempo().
    EXPECT_EQ(log.Lines().back(), "handler what 77 controller");
}

// A change in the box reports with the tempo; the tap button's label and
// presence follow the options.
TEST_F(TempoControllerInput, BoxChangesReportTheTempoAndOptionsShapeTheRow)
{
    window->Wheel(ControllerCentre(tempo->ValueBox()->Frame()), 1);
    window->ReplayScript();
    // Called for its wait: the handler's line comes from a posted message and may not be in the
    // log yet when ReplayScript() returns.
    Replay();
    EXPECT_FLOAT_EQ(tempo->Tempo(), 101);
    // The change function runs first and the message follows. The first line has six decimals
    // because std::to_string prints a float that way; the handler cuts its tempo to an int.
    EXPECT_EQ(log.Lines(), (Lines{"changed 101.000000", "handler what 77 controller tempo 101"}));

    UITempoController full("Tempo", 0);
    EXPECT_EQ(std::string(full.TapButton()->Label().String()), "Tap Tempo");
    EXPECT_EQ(full.CountChildren(), 3);
    // A null label leaves out the label string, so two children remain instead of three.
    UITempoController shortTap(nullptr, UITempoController::kShortTapLabel);
    EXPECT_EQ(std::string(shortTap.TapButton()->Label().String()), "Tap");
    EXPECT_EQ(shortTap.CountChildren(), 2);
    UITempoController bare("Tempo", UITempoController::kNoTapButton);
    // Without a tap button the accessor returns null, so callers have to check it before use.
    EXPECT_EQ(bare.TapButton(), nullptr);
    bare.SetEnabled(false);
    EXPECT_FALSE(bare.ValueBox()->IsEnabled());
    EXPECT_FALSE(bare.LabelString()->IsEnabled());
    bare.SetTempo(5000);
    EXPECT_FLOAT_EQ(bare.Tempo(), 1200);
    // Tempos are kept to two decimals, so 33.333 becomes 33.33.
    bare.SetTempo(33.333f);
    EXPECT_FLOAT_EQ(bare.Tempo(), 33.33f);
}

// --- generic value --------------------------------------------------------------------------

TEST(UIGenericValueControllerModel, ValuesClampAndShowTheirPlural)
{
    DefaultFontEngine engine;
    struct Case {
        const char* name;
        int minimum, maximum;
        const char* format;
        int options;
        int value;
        int shown;
        const char* text;
    };
    constexpr int kPlural = UIGenericValueController::kPlural;
    // The "s" is added unless the value is 1 or -1, so 0 reads "+0 steps". A conversion with a
    // width, such as %3d, gets no plural even with the option set. Limits given as 10 and 1 act as
    // 1 to 10.
    const Case cases[] = {
        {"one", -5, 5, "%d bar", kPlural, 1, 1, "1 bar"},
        {"minus one", -5, 5, "%d bar", kPlural, -1, -1, "-1 bar"},
        {"two", -5, 5, "%d bar", kPlural, 2, 2, "2 bars"},
        {"a sign", -5, 5, "%+d step", kPlural, 0, 0, "+0 steps"},
        {"without the option", -5, 5, "%d bar", 0, 2, 2, "2 bar"},
        {"another conversion", -5, 5, "%3d bar", kPlural, 2, 2, "  2 bar"},
        {"the minimum as second number", 1, 9, "%d of %d", 0, 4, 4, "4 of 1"},
        {"range given reversed, below", 10, 1, "%d", 0, 0, 1, "1"},
        {"range given reversed, above", 10, 1, "%d", 0, 20, 10, "10"},
        {"a refused format shows nothing", 0, 9, "%s%n", 0, 3, 3, ""},
        {"a percent code shows hundreds", 0, 9, "%.0p%%", 0, 3, 3, "300%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIGenericValueController controller(c.minimum, c.maximum, 1, c.format, c.options);
        int reports = 0;
        controller.fChangeFunction = [&reports](UIGenericValueController*) { reports++; };
        controller.SetValue(c.value);
        EXPECT_EQ(controller.GetValue(), c.shown);
        EXPECT_STREQ(controller.LabelText(), c.text);
        // One SetValue() makes one report, also when the value was clamped (20 to 10) or the
        // refused format left the text empty.
        EXPECT_EQ(reports, 1);
    }
}

class GenericValueInput : public ControllerWindow
{
protected:
    // Each call builds a new controller and root, so a case starts from 100 and not from what the
    // case before it left. The value is set before the change function, which keeps the start out
    // of the log.
    void ShowController(const char* format)
    {
        auto* row = test_support::PlainElement(PRect(0, 0, 480, 60), "row");
        controller = new UIGenericValueController(-1000, 1000, 5, format, 0);
        controller->SetValue(100);
        controller->SetFrame(PRect(10, 10, 150, 40));
        controller->fChangeFunction = [this](UIGenericValueController* c) {
            log.Add(std::to_string(c->GetValue()));
        };
        row->AddElement(controller);
        Show(row);
    }
    PPoint OnText() const
    {
        // Read again on each call, because the rectangle depends on the text shown at that moment.
        const PRect text = controller->ValueRect();
        return PPoint(text.left + 2, text.top + 5);
    }

    UIGenericValueController* controller = nullptr;
};

// Four pixels a unit, twenty with Shift held at the press; the wheel moves
// one step; the text's width bounds where a press counts.
TEST_F(GenericValueInput, DragAndWheelChangeTheValue)
{
    ShowController("%d");
    struct Case {
        const char* name;
        int modifiers;
        float rise;
        int value;
    };
    // 40 pixels are 40 / 4 = 10 units, or 40 / 20 = 2 with Shift. Down 10 pixels is 2.5 units, and
    // 97.5 ends as 97. The controller's step of 5 plays no part in a drag.
    const Case cases[] = {
        {"up 40 pixels", 0, 40, 110},
        {"up 40 pixels with Shift", 1, 40, 102},
        {"down 10 pixels", 0, -10, 97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->SetValue(100);
        const PPoint at = OnText();
        window->Press(at, 1, c.modifiers).Move(at);
        // Splits the drag into four moves that are each smaller than the whole. With Shift a move
        // of 10 pixels is half a unit, so the parts have to add up across moves to reach 102.
        for (int i = 1; i <= 4; i++)
            window->Move(PPoint(at.x, at.y - c.rise * float(i) / 4));
        window->ReleaseButtons(PPoint(at.x, at.y - c.rise));
        Replay();
        EXPECT_EQ(controller->GetValue(), c.value);
    }
    controller->SetValue(100);
    // Comes after SetValue(100), which reports as well; otherwise that line and those of the drags
    // would precede the wheel's.
    log.Clear();
    window->Wheel(OnText(), -1).Wheel(OnText(), 1).Wheel(OnText(), 1);
    window->ReplayScript();
    EXPECT_EQ(log.Lines(), (Lines{"95", "100", "105"}));
    window->Wheel(PPoint(controller->ValueRect().right + 20, OnText().y), 1);
    window->ReplayScript();
    EXPECT_EQ(controller->GetValue(), 105);
}

TEST_F(GenericValueInput, DoubleClickTypesANumberTruncatedTowardZero)
{
    struct Case {
        const char* name;
        const char* format;
        const char* typed; // after the start text is cleared
        int key;
        int value;
        bool reported;
    };
    // 1e30 does not fit an int, so the range has to be applied before the conversion for it to end
    // at 1000. With the percent format 250 means 2.5, which is cut to 2. Text without a number
    // leaves 100 in place, as Escape does.
    const Case cases[] = {
        {"3.9 sets 3", "%d bars", "3.9", test_support::kReturn, 3, true},
        {"-3.9 sets -3", "%d bars", "-3.9", test_support::kReturn, -3, true},
        {"empty changes nothing", "%d bars", "", test_support::kReturn, 100, false},
        {"no number changes nothing", "%d bars", "many", test_support::kReturn, 100, false},
        {"cancelled", "%d bars", "7", test_support::kEscape, 100, false},
        {"huge is held in the range", "%d bars", "1e30", test_support::kReturn, 1000, true},
        {"a percent format takes hundredths", "%.0p%%", "250", test_support::kReturn, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        ShowController(c.format);
        Click(OnText()); // a double click needs a press before it at that place
        Click(OnText(), 0, 2);
        // The edit control is fetched after this pass, not straight after the double click.
        window->RunMainThreadPass();
        auto edit = window->CurrentEditControl();
        ASSERT_NE(edit, nullptr);
        if (std::string(c.format) == "%d bars") { // the number up to the first blank
            EXPECT_EQ(std::string(window->GetCurrentlyEditedText().String()), "100");
        }
        // From the end of the text, eight backspaces are more than "100" needs; the surplus finds
        // nothing to delete.
        edit->GrabKey(test_support::kEnd, 0, 0);
        for (int i = 0; i < 8; i++)
            edit->GrabKey(test_support::kBackspace, 0, 0);
        edit->GrabText(c.typed);
        edit->GrabKey(c.key, 0, 0);
        EXPECT_EQ(controller->GetValue(), c.value);
        EXPECT_EQ(!log.Lines().empty(), c.reported);
        // Editing has ended in each case, including the cancelled one and those whose text held no
        // number.
        EXPECT_EQ(window->TextEditingState(), 0);
    }
}

// --- accents ----------------------------------------------------------------------------------

class AccentControllerInput : public ControllerWindow
{
protected:
    void ShowAccent(signed char accent)
    {
        accents = new UIAccentController(accent, [this](UIAccentController* a) {
            log.Add("accent " + std::to_string(int(a->fAccent)));
        });
        Show(accents);
    }
    // "W M S V" with a '*' after each button that is on, then the slider.
    std::string State() const
    {
        std::string out;
        const char* names[] = {"W", "M", "S", "V"};
        // Must stay in the order of the names above, since both arrays share one index.
        UIButton* buttons[] = {accents->WeakButton(), accents->MediumButton(),
                               accents->StrongButton(), accents->VelocityButton()};
        for (int i = 0; i < 4; i++)
            out += std::string(names[i]) + (buttons[i]->State() != 0 ? "* " : " ");
        return out + std::to_string(int(accents->Slider()->Value()));
    }

    UIAccentController* accents = nullptr;
};

TEST_F(AccentControllerInput, ButtonsAndSliderChooseTheAccent)
{
    ShowAccent(UIAccentController::kMedium);
    EXPECT_EQ(State(), "W M* S V 100");
    struct Step {
        const char* name;
        UIButton* (UIAccentController::*button)() const; // null: the wheel on the slider
        const char* state;
        int accent;
    };
    // The steps build on each other: velocity gets 127 because strong left the slider there, and
    // the wheel starts from the 100 set by medium. The three fixed accents are stored as negative
    // numbers, while a velocity is stored as the slider's own value.
    const Step steps[] = {
        {"weak", &UIAccentController::WeakButton, "W* M S V 80", -3},
        {"strong", &UIAccentController::StrongButton, "W M S* V 127", -1},
        {"velocity takes the slider's value", &UIAccentController::VelocityButton, "W M S V* 127",
         127},
        {"medium", &UIAccentController::MediumButton, "W M* S V 100", -2},
        {"the slider turns velocity on", nullptr, "W M S V* 87", 87},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        log.Clear();
        if (s.button != nullptr) {
            Click(ControllerCentre((accents->*s.button)()->Frame()));
        } else {
            window->Wheel(ControllerCentre(accents->Slider()->Frame()), -30);
            window->ReplayScript();
        }
        EXPECT_EQ(State(), s.state);
        EXPECT_EQ(int(accents->fAccent), s.accent);
        // Exactly one report per step: a button that also moves the slider does not cause a second
        // one.
        EXPECT_EQ(log.Lines(), Lines{"accent " + std::to_string(s.accent)});
    }

    log.Clear();
    // The calls below change the controls directly from the test and not through replayed input,
    // so the view lock is held to the end of the test.
    UIViewLock lock(window);
    accents->SetAccent(UIAccentController::kStrong);
    EXPECT_EQ(State(), "W M S* V 127");
    // -9 is none of the fixed accents and no velocity, so all four buttons go off and the slider
    // drops to 0.
    accents->SetAccent(-9);
    EXPECT_EQ(State(), "W M S V 0");
    accents->SetAccent(64);
    EXPECT_EQ(State(), "W M S V* 64");
    // SetAccent() from code is silent, unlike a click or a wheel notch, and unlike SetValue() of
    // the generic controller.
    EXPECT_TRUE(log.Lines().empty());
}

} // namespace
