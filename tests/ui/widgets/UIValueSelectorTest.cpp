/*
 * Checks a numeric selector first as a bare object and then through replayed input. The model
 * tests set range, step and format directly, call SetValue and compare the stored value, the bound
 * variable or data, and the label. The gesture tests share a fixture that opens a window, adds a
 * selector whose callbacks write text lines to a log, scripts presses and moves, replays them and
 * compares the log with the expected lines. Two clocks are in play: the window's input clock paces
 * the scripted input, while sTestNow is the time handed to the selector code. Work that is posted
 * to the main thread runs when a test asks for a main-thread pass.
 */
#include "ui/widgets/UIValueSelector.h"

#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/TData.h"
#include "framework/KernelKit/PThread.h"

#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/MenuPresenterScope.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/widgets/UIMenuPresenter.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/window/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::EventLog;
using test_support::TestWindow;
using test_support::UnderViewLock;
using test_support::WaitForInputIdle;

// The edit's key codes.
using test_support::kEscape;
using test_support::kReturn;

// --- snapping, clamping and labels -------------------------------------------------------

TEST(UIValueSelectorModel, SetValueSnapsToTheStepAndClampsToTheRange)
{
    DefaultFontEngine engine;
    struct FloatCase {
        const char* name;
        float minimum, maximum, step, in, out;
    };
    // The value goes to the nearest multiple of the step, halves away from zero: 0.74 / 0.5 = 1.48
    // gives 1 step, or 0.5, and 0.75 / 0.5 = 1.5 gives 2 steps, or 1.0. Clamping has the last
    // word, so 12 ends at 9.9 although that is no multiple of 1. With reversed ends the smaller
    // one still acts as the lower bound.
    const FloatCase floats[] = {
        {"step 0.5, below half", -10, 10, 0.5f, 0.74f, 0.5f},
        {"step 0.5, at half", -10, 10, 0.5f, 0.75f, 1.0f},
        {"step 0.5, negative at half", -10, 10, 0.5f, -0.75f, -1.0f},
        {"step 0.5, negative zero", -10, 10, 0.5f, -0.2f, 0.0f},
        {"step 3", -10, 10, 3, 4, 3},
        {"step 0 snaps like 1", -10, 10, 0, 2.6f, 3},
        {"exact value stays", -10, 10, 0.25f, 0.75f, 0.75f},
        {"above, not a multiple, ends at the maximum", 0, 9.9f, 1, 12, 9.9f},
        {"reversed range holds between the ends", 10, 0, 1, -4, 0},
        {"reversed range, above", 10, 0, 1, 14, 10},
        {"infinity clamps", 0, 5, 1, INFINITY, 5},
    };
    for (const FloatCase& c : floats) {
        SCOPED_TRACE(c.name);
        // 123 is no expected result in the table, so a SetValue that fails to write the bound
        // variable shows up below.
        float bound = 123;
        UIValueSelector<float> selector(0);
        selector.fMinimum = c.minimum;
        selector.fMaximum = c.maximum;
        selector.fStep = c.step;
        selector.fVariable = &bound;
        selector.SetValue(c.in);
        EXPECT_FLOAT_EQ(selector.fValue, c.out);
        // The float comparison above takes -0 and 0 as equal, so the sign bit needs its own check.
        // The case of -0.2 with step 0.5 would round to -0, which a format could print with a
        // minus sign.
        EXPECT_FALSE(std::signbit(selector.fValue) && selector.fValue == 0) << "stored -0";
        EXPECT_FLOAT_EQ(bound, c.out);
    }

    struct IntCase {
        const char* name;
        int minimum, maximum, step, in, out;
    };
    // Integers round up sooner than floats: with step 3 a remainder of 1 is already enough, as if
    // half of 3 were cut to 1, so 1 goes to 3 and 4 to 6, mirrored below zero. Neither INT_MIN nor
    // INT_MAX is a multiple of 3, and the next multiple outward does not fit an int, so rounding
    // before a range check would overflow.
    const IntCase ints[] = {
        {"step 1 keeps 5", 0, 10, 1, 5, 5},
        {"step 1 keeps 0", 0, 10, 1, 0, 0},
        {"step 1 keeps -7", -10, 10, 1, -7, -7},
        {"step 3: 1 goes to 3", -10, 10, 3, 1, 3},
        {"step 3: 4 goes to 6", -10, 10, 3, 4, 6},
        {"step 3: 5 goes to 6", -10, 10, 3, 5, 6},
        {"step 3: 6 stays", -10, 10, 3, 6, 6},
        {"step 3: -1 goes to -3", -10, 10, 3, -1, -3},
        {"step 2: exact stays", -10, 10, 2, 8, 8},
        {"step 0 snaps like 1", -10, 10, 0, 7, 7},
        {"reversed range", 10, 0, 1, 20, 10},
        {"the lowest int does not overflow", INT_MIN, INT_MAX, 3, INT_MIN, INT_MIN},
        {"the highest int does not overflow", INT_MIN, INT_MAX, 3, INT_MAX, INT_MAX},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.name);
        int bound = 123;
        UIValueSelector<int> selector(0);
        selector.fMinimum = c.minimum;
        selector.fMaximum = c.maximum;
        selector.fStep = c.step;
        selector.fVariable = &bound;
        selector.SetValue(c.in);
        EXPECT_EQ(selector.fValue, c.out);
        EXPECT_EQ(bound, c.out);
    }
}

TEST(UIValueSelectorModel, BindingsKeepExactValuesAndRefuseNaN)
{
    DefaultFontEngine engine;
    // A settings page builds its selectors over the bound preferences: an
    // exact integer must come back as it was.
    int preference = 5;
    // The factory returns a raw pointer, which the test takes into a unique_ptr. Building alone
    // must not alter the preference, hence the check before any SetValue.
    std::unique_ptr<UIValueSelector<int>> built(
        CreateValueSelector<int>(&preference, 0, 10, 1, 1, "%d", "", "help"));
    EXPECT_EQ(preference, 5);
    EXPECT_EQ(built->Label(), "5");

    // The blank in the expected label is added by the selector, as the unit passed here is just
    // "voice".
    TData<int> data(7, 0, 20, 1, 1, "%d", "voice");
    UIValueSelector<int> fromData(data, 0);
    EXPECT_EQ(data.Value(), 7);
    EXPECT_EQ(fromData.Label(), "7 voice");

    TData<float> level(0.5f, 0, 1, 0.25f, 0.25f, "%.2f", nullptr);
    UIValueSelector<float> fromLevel(level, 0);
    level.SetFloat(3); // changed elsewhere, out of range
    // The data was changed behind the selector's back. After the update the data must hold the
    // clamped 1.0 too, not just the selector.
    fromLevel.UpdateValueFromData();
    EXPECT_FLOAT_EQ(level.Value(), 1.0f);
    // Comparisons with NaN are false, so a plain clamp would let it through. The old value must
    // stay in both places.
    fromLevel.SetValue(NAN);
    EXPECT_FLOAT_EQ(fromLevel.fValue, 1.0f);
    EXPECT_FLOAT_EQ(level.Value(), 1.0f);
}

TEST(UIValueSelectorModel, LabelsAndTheWidestLabel)
{
    DefaultFontEngine engine;
    struct Case {
        const char* name;
        float minimum, maximum, step;
        const char* format;
        const char* unit;
        UIVSFlags options;
        float value;
        const char* label;
        const char* widest;
    };
    // The widest label is chosen between the two ends: "-100" beats "10", while "-5" and "10" tie
    // at two characters and the maximum wins. The p conversion shows the value times 100, so 0.25
    // reads 25.0. The plural goes by magnitude: 1 and -1 are singular, 0 is plural.
    const Case cases[] = {
        {"integer format", -100, 10, 1, "%d", "", 0, 3, "3", "-100"},
        {"the maximum when longer", 0, 100, 1, "%d", "", 0, 7, "7", "100"},
        {"a tie gives the maximum", -5, 10, 1, "%d", "", 0, 7, "7", "10"},
        {"percent", 0, 1, 0.25f, "%.1p", "", 0, 0.25f, "25.0", "100.0"},
        {"plural unit", 0, 10, 1, "%d", "step", kVSPluralUnit, 2, "2 steps", "10 steps"},
        {"singular unit", -10, 10, 1, "%d", "step", kVSPluralUnit, -1, "-1 step", "-10 steps"},
        {"plural of zero", 0, 10, 1, "%d", "step", kVSPluralUnit, 0, "0 steps", "10 steps"},
        {"no unit, no blank", 0, 10, 1, "%d", "", kVSPluralUnit, 2, "2", "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIValueSelector<float> selector(c.options);
        selector.fMinimum = c.minimum;
        selector.fMaximum = c.maximum;
        selector.fStep = c.step;
        selector.fFormat = c.format;
        selector.fUnit = c.unit;
        selector.SetValue(c.value);
        EXPECT_STREQ(selector.Label().String(), c.label);
        EXPECT_STREQ(selector.GetLabelForMaximumWidthValue().String(), c.widest);
    }

    // Value texts: the widest text alone; a zero increment or a float
    // increment below the value's precision must still end the search.
    UIValueSelector<float> named(kVSTextFunctions);
    // The text changes at 2, inside the range 0 to 3, so the two ends give texts of different
    // width and the longer one belongs to the upper part.
    named.fValueTextFunction = [](float x) { return PString(x < 2 ? "Lo " : "Higher "); };
    named.fTextParserFunction = [](PString) { return 0.0f; };
    named.fFormat = "";
    named.fMinimum = 0;
    named.fMaximum = 3;
    EXPECT_STREQ(named.GetLabelForMaximumWidthValue().String(), "Higher ");
    // With no increment the search cannot move on from the minimum, so the expected text is that
    // of 0 and not the wider one of 3.
    named.fIncrement = 0;
    EXPECT_STREQ(named.GetLabelForMaximumWidthValue().String(), "Lo ");
    // Floats near 1e8 lie 8 apart, so 1e8 + 1 rounds back to 1e8. A loop that just adds the
    // increment until it passes the maximum would never end here.
    named.fMinimum = 1e8f;
    named.fMaximum = 2e8f;
    named.fIncrement = 1;
    EXPECT_STREQ(named.GetLabelForMaximumWidthValue().String(), "Higher ");
}

// --- gestures ----------------------------------------------------------------------------

std::atomic<std::int64_t> sTestNow{1000000000};
// Returns a time in microseconds that stands still until a test stores a new one. It is separate
// from the fixture's input clock, so moving one does not move the other.
std::int64_t TestNow()
{
    return sTestNow.load();
}

// A shown window on a virtual input clock, with one selector whose frame is
// (10, 10, 130, 34): its arrows are right of x 110, the lower one from y 22.
class ValueSelectorInput : public ::testing::Test
{
protected:
    static constexpr PPoint kNumber{40, 20};
    static constexpr PPoint kUpper{125, 14};
    static constexpr PPoint kLower{125, 30};

    void SetUp() override
    {
        fWindow = new TestWindow(300, 100);
        fHolder = std::make_unique<test_support::TestWindowHolder>(fWindow);
        fWindow->SetInputClock(fClock.Clock());
        fRoot = test_support::PlainElement(PRect(0, 0, 300, 100), "root");
        fWindow->SetRootElement(fRoot, false, true, false);
        fWindow->OpenWindow();
        // The clock is set through a free function rather than on a selector, so it outlasts the
        // fixture unless TearDown resets it.
        UIValueSelectorSetClock(TestNow);
    }
    void TearDown() override { UIValueSelectorSetClock(nullptr); }

    // Builds a selector, hooks it to the log and adds it to the root under the view lock. The
    // returned pointer is for looking at the selector only: it dangles once a test removes the
    // root's children, so a loop must add a new one for each case.
    template <typename T>
    UIValueSelector<T>* Add(UIVSFlags options, T minimum, T maximum, T value, T increment = 1)
    {
        auto* selector = new UIValueSelector<T>(options);
        selector->fMinimum = minimum;
        selector->fMaximum = maximum;
        selector->fIncrement = increment;
        // The start value is set before the callbacks are, so it cannot put a line in the log.
        selector->SetValue(value);
        selector->SetFrame(PRect(10, 10, 130, 34));
        selector->fChangedFunction = [this](UIValueSelector<T>* s) {
            fLog.Add("changed " + Text(s->fValue));
        };
        selector->fFinishedFunction = [this](UIValueSelector<T>* s) {
            fLog.Add("finished " + Text(s->fValue));
        };
        UnderViewLock(fWindow, [&] { fRoot->AddElement(selector); });
        return selector;
    }
    static std::string Text(int value) { return std::to_string(value); }
    // %g drops trailing zeros, so 15.0f reads "15", the same as the int version. Tables can
    // therefore hold float results for both kinds of selector.
    static std::string Text(float value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(value));
        return text;
    }
    // Replays the scripted input and waits until its handling has settled. Tests that want to see
    // the state between a change and its finish call ReplayScript alone.
    void Replay()
    {
        fWindow->ReplayScript();
        WaitForInputIdle(fWindow);
    }
    // Runs main-thread passes until the log has `count` lines (bounded).
    bool PumpUntilLines(size_t count)
    {
        // The awaited reports come as main-thread tasks, so the condition itself has to run a pass
        // each time; waiting alone would never see them. The result is false if the lines do not
        // come in time.
        return test_support::WaitUntil([&] {
            fWindow->RunMainThreadPass();
            return fLog.Lines().size() >= count;
        });
    }
    // Clicks at a point and returns the edit that opened, or null if the click opened none. The
    // extra pass is needed because the edit is set up in a main-thread task, after the replay is
    // done.
    std::shared_ptr<UIFlyingTextControl> OpenEdit(PPoint at, int clicks = 1)
    {
        fWindow->Press(at, 1, 0, clicks).ReleaseButtons(at);
        Replay();
        fWindow->RunMainThreadPass(); // the edit's set-up
        return fWindow->CurrentEditControl();
    }

    // The selectors' callbacks write here. It is declared before fHolder and so destroyed after
    // it.
    EventLog fLog;
    test_support::InputTestClock fClock;
    TestWindow* fWindow = nullptr;
    std::unique_ptr<test_support::TestWindowHolder> fHolder;
    UIElement* fRoot = nullptr;
    DefaultFontEngine fEngine;
};

TEST_F(ValueSelectorInput, PlainTextDragTakesFourPixelsPerUnitOrTwentyWithShift)
{
    struct Case {
        const char* name;
        int modifiers;
        float rise; // pixels per move, upward
        std::vector<std::string> expected;
    };
    // Without shift 4 pixels make one unit, so three moves of 4 count 11, 12, 13. Downward the
    // moves reach 6, 12 and 18 pixels, or 1.5, 3 and 4.5 units, and 8.5 and 5.5 end on the lower
    // integer: 8, 7, 5.
    const Case cases[] = {
        {"4 pixels", 0, 4, {"changed 11", "changed 12", "changed 13", "finished 13"}},
        {"20 pixels with shift", 1, 20, {"changed 11", "changed 12", "changed 13", "finished 13"}},
        {"downward", 0, -6, {"changed 8", "changed 7", "changed 5", "finished 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fLog.Clear();
        auto* selector = Add<int>(kVSPlainText, 0, 100, 10);
        const PPoint start(30, 20);
        // The move to the start point changes nothing and must log nothing. Window y grows
        // downward, so a rise is subtracted below.
        fWindow->Press(start, 1, c.modifiers).Move(start);
        for (int i = 1; i <= 3; i++)
            fWindow->Move(PPoint(start.x, start.y - c.rise * float(i)));
        // The release repeats the last position, so it may add the finish but no second change.
        fWindow->ReleaseButtons(PPoint(start.x, start.y - c.rise * 3));
        Replay();
        EXPECT_EQ(fLog.Lines(), c.expected);
        UnderViewLock(fWindow, [&] { fRoot->RemoveAllChildElements(false, true); });
        (void)selector;
    }
}

TEST_F(ValueSelectorInput, PlainTextDragOfAPercentFormatMovesOneDisplayedUnit)
{
    auto* selector = Add<float>(kVSPlainText, 0, 1, 0.5f);
    selector->fStep = 0.01f;
    selector->fFormat = "%.0p";
    // Add set 0.5 while the constructor's step was still in force, which may have snapped it away,
    // so the value is set again under the step of 0.01.
    selector->SetValue(0.5f);
    const PPoint start(30, 20);
    fWindow->Press(start).Move(start).Move(PPoint(30, 12)).ReleaseButtons(PPoint(30, 12));
    Replay();
    // 8 pixels up are 2 units, and a unit is 0.01 with this format, so 0.5 becomes 0.52. The
    // tolerance is there because 0.01 has no exact binary form.
    EXPECT_NEAR(selector->fValue, 0.52f, 1e-6);
}

TEST_F(ValueSelectorInput, SecondaryDragSweepsTheRangeOnTheLargerAxis)
{
    struct Case {
        const char* name;
        UIVSFlags options;
        PPoint offset;
        std::vector<std::string> expected;
    };
    // Over this range of 1000 a pixel is worth 5 sideways but 0.5 vertically, so the two axes are
    // easy to tell apart: 10 pixels give 50 or 5. With tracking, the halfway point reports 450,
    // the end 400, and the release reports 400 once more before the finish.
    const Case cases[] = {
        {"10 pixels right add 50", 0, {10, 0}, {"changed 550", "finished 550"}},
        {"10 pixels up add 5", 0, {0, -10}, {"changed 505", "finished 505"}},
        {"a tie takes the vertical", 0, {10, -10}, {"changed 505", "finished 505"}},
        {"reports while tracking",
         kVSReportWhileTracking,
         {-20, 0},
         {"changed 450", "changed 400", "changed 400", "finished 400"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fLog.Clear();
        Add<int>(c.options, 0, 1000, 500);
        const PPoint start = kNumber;
        // The stop halfway makes the tracking option visible: without it, no line may appear for
        // this point.
        const PPoint half(start.x + c.offset.x / 2, start.y + c.offset.y / 2);
        const PPoint end(start.x + c.offset.x, start.y + c.offset.y);
        fWindow->Press(start, 2).Move(start).Move(half).Move(end).ReleaseButtons(end);
        Replay();
        EXPECT_EQ(fLog.Lines(), c.expected);
        UnderViewLock(fWindow, [&] { fRoot->RemoveAllChildElements(false, true); });
    }
    // Without secondary drag, the press does nothing.
    fLog.Clear();
    auto* selector = Add<int>(kVSNoSecondaryDrag, 0, 1000, 500);
    // At 5 a pixel these 50 pixels would add 250, so a drag that was wrongly accepted could not go
    // unnoticed.
    fWindow->Press(kNumber, 2).Move(kNumber).Move(PPoint(90, 20)).ReleaseButtons(PPoint(90, 20));
    Replay();
    EXPECT_TRUE(fLog.Lines().empty());
    EXPECT_EQ(selector->fValue, 500);
}

TEST_F(ValueSelectorInput, HeldArrowStepsAtOnceThenAfter200MsThenTenMsFaster)
{
    auto* selector = Add<int>(kVSReportWhileTracking, 0, 100, 11, 5);
    std::vector<std::int64_t> times;
    // Replaces the callback from Add to record the input clock and the arrow state at each report.
    // The finished callback from Add stays in place.
    selector->fChangedFunction = [&](UIValueSelector<int>* s) {
        fLog.Add("changed " + Text(s->fValue));
        times.push_back(fClock.Now());
        fLog.Add(s->ArrowHighlight() == 1 ? "upper lit" : "not lit");
    };
    // The loop polls once at the start, then every 10 ms of a wait and once
    // after it: the fifth step comes at the 79th poll, the sixth would at
    // the 96th. The press is the first step the polls see.
    fWindow->Press(kUpper);
    // The number of moves must carry the polling past the fifth step but stop before the sixth; 84
    // lies between 79 and 96.
    for (int i = 0; i < 84; i++)
        fWindow->Move(kUpper);
    fWindow->ReleaseButtons(kUpper);
    Replay();
    // The last change repeats 35 with the arrow already dark: it is the report on release, not
    // another step.
    const std::vector<std::string> expected = {"changed 15", "upper lit", "changed 20", "upper lit",
                                               "changed 25", "upper lit", "changed 30", "upper lit",
                                               "changed 35", "upper lit", "changed 35", "not lit",
                                               "finished 35"};
    EXPECT_EQ(fLog.Lines(), expected);
    ASSERT_GE(times.size(), 5u);
    // In microseconds, the waits are 200, 190, 180 and 170 ms, which add up to these offsets from
    // the first step.
    const std::int64_t since[] = {0, 200000, 390000, 570000, 740000};
    for (size_t i = 0; i < 5; i++)
        EXPECT_EQ(times[i] - times[0], since[i]) << "step " << i;
    EXPECT_EQ(selector->ArrowHighlight(), 0);
}

TEST_F(ValueSelectorInput, ArrowPressesSnapToTheIncrementFirst)
{
    struct Case {
        const char* name;
        bool isFloat;
        float start;
        PPoint at;
        int clicks;
        float result;
    };
    // The value snaps to the increment and then moves by 5. From 11 it snaps to 10, giving 15 or
    // 5. From 12 the int goes to 15 first and ends at 20, as its half of 5 counts as 2, while the
    // float is nearer to 10 and ends at 15.
    const Case cases[] = {
        {"upper from 11", false, 11, kUpper, 1, 15},
        {"lower from 11", false, 11, kLower, 1, 5},
        {"int snaps 12 up first", false, 12, kUpper, 1, 20},
        {"float snaps 12 down first", true, 12, kUpper, 1, 15},
        {"a double click in the arrows steps too", false, 10, kUpper, 2, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fLog.Clear();
        if (c.isFloat)
            Add<float>(0, 0, 100, c.start, 5);
        else
            Add<int>(0, 0, 100, int(c.start), 5);
        fWindow->Press(c.at, 1, 0, c.clicks).ReleaseButtons(c.at);
        Replay();
        EXPECT_EQ(fLog.Lines(), (std::vector<std::string>{"changed " + Text(c.result),
                                                          "finished " + Text(c.result)}));
        // The double click case matters here: in the arrows it must step and not open the text
        // edit.
        EXPECT_EQ(fWindow->TextEditingState(), 0);
        UnderViewLock(fWindow, [&] { fRoot->RemoveAllChildElements(false, true); });
    }
}

TEST_F(ValueSelectorInput, WheelStepsAtOnceAndFinishesLaterWithoutBlockingTheMainThread)
{
    auto* selector = Add<int>(0, 0, 100, 10, 5);
    // 10 plus the increment of 5 gives 15. No main-thread pass runs before the first checks, which
    // keeps the finish pending.
    fWindow->Wheel(kNumber, 1);
    fWindow->ReplayScript();
    // The handler returned at once: the arrow is still lit and the finished
    // report is still to come (a handler that slept would have done both).
    EXPECT_EQ(fLog.Lines(), std::vector<std::string>{"changed 15"});
    EXPECT_EQ(selector->ArrowHighlight(), 1);
    ASSERT_TRUE(PumpUntilLines(2));
    EXPECT_EQ(fLog.Lines(), (std::vector<std::string>{"changed 15", "finished 15"}));
    EXPECT_EQ(selector->ArrowHighlight(), 0);

    // Delta 0 changes nothing but still reports; outside the box nothing.
    fLog.Clear();
    // The second event lies outside the frame, which ends at x 130 and y 34; had it been taken,
    // the value would have gone to 20.
    fWindow->Wheel(kNumber, 0).Wheel(PPoint(200, 50), 1);
    fWindow->ReplayScript();
    ASSERT_TRUE(PumpUntilLines(2));
    EXPECT_EQ(fLog.Lines(), (std::vector<std::string>{"changed 15", "finished 15"}));

    // A selector that goes before its finish hears nothing more.
    fLog.Clear();
    fWindow->Wheel(kLower, -1);
    fWindow->ReplayScript();
    // The selector is removed before any main-thread pass, so its finish is still due when it is
    // deleted.
    ASSERT_TRUE(fWindow->LockViewHierarchy());
    fRoot->RemoveAllChildElements(false, true);
    fWindow->UnlockViewHierarchy();
    // Nothing is expected to arrive, so there is no line count to wait for. The passes spread over
    // about 100 ms give a wrongly delivered finish time to show up.
    for (int i = 0; i < 20; i++) {
        fWindow->RunMainThreadPass();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(fLog.Lines(), std::vector<std::string>{"changed 10"});
}

TEST_F(ValueSelectorInput, TrackpadEventsCloserThan30MsAreDropped)
{
    auto* selector = Add<int>(0, 0, 100, 10, 1);
    // Starting one second ahead keeps the first event clear of the 30 ms limit, whatever time an
    // earlier test left in the clock.
    const std::int64_t base = sTestNow.load() + 1000000;
    // The gap counts from the last event that was taken, not the last one seen: 30 steps although
    // 29 came just before it, and 59 is dropped for being 29 ms after 30.
    const std::int64_t times[] = {0, 29000, 30000, 59000, 60000};
    for (std::int64_t at : times) {
        sTestNow = base + at;
        fWindow->HandleTrackpad(40, 20, 0, 0, 1);
    }
    // 0 steps, 29 is dropped, 30 steps, 59 is dropped, 60 steps.
    EXPECT_EQ(selector->fValue, 13);
    EXPECT_EQ(fLog.Lines(), (std::vector<std::string>{"changed 11", "changed 12", "changed 13"}));
}

// Picks the entry at an index of the value menu, recording what it showed.
class PickPresenter : public UIMenuPresenter
{
public:
    explicit PickPresenter(int index) : fIndex(index) {}
    // Stores the titles before it decides on the answer, so a dismissed menu can be checked for
    // its contents too. A negative index stands for dismissal and returns an empty list.
    std::vector<int> Present(UIWindowBase*, PPoint,
                             const std::vector<UIMenuEntry>& entries) override
    {
        for (const UIMenuEntry& entry : entries)
            shown.push_back(entry.title.String());
        if (fIndex < 0)
            return {};
        return {fIndex};
    }
    std::vector<std::string> shown;

private:
    int fIndex;
};

TEST_F(ValueSelectorInput, ValueMenuPickReportsAChangeButNoFinish)
{
    struct Case {
        const char* name;
        int pick;
        std::vector<std::string> expected;
        int value;
    };
    const Case cases[] = {
        {"picked", 1, {"changed 40"}, 40},
        {"dismissed", -1, {}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fLog.Clear();
        // Shared ownership lets the test read the recorded titles after the menu has closed.
        auto presenter = std::make_shared<PickPresenter>(c.pick);
        test_support::PresenterScope scope(presenter);
        auto* selector = Add<int>(kVSPlainText, 0, 100, 10);
        selector->fMenuFunction = [](UIPopUp* menu) {
            for (unsigned value : {20u, 40u, 60u})
                menu->AddItem(new UIMenuItem(std::to_string(value).c_str(), DataItem(value)));
        };
        // With a menu function set, the secondary press opens the menu instead of starting the
        // range sweep. Index 1 is the entry 40.
        fWindow->Press(PPoint(30, 20), 2).ReleaseButtons(PPoint(30, 20));
        Replay();
        EXPECT_EQ(presenter->shown, (std::vector<std::string>{"20", "40", "60"}));
        EXPECT_EQ(fLog.Lines(), c.expected);
        EXPECT_EQ(selector->fValue, c.value);
        UnderViewLock(fWindow, [&] { fRoot->RemoveAllChildElements(false, true); });
    }
}

TEST_F(ValueSelectorInput, TypedEntryReportsOnlyWhatItApplied)
{
    struct Case {
        const char* name;
        const char* typed; // null: nothing typed, the start text stays
        int key;
        bool refuseLock;
        std::vector<std::string> expected;
        int value;
    };
    const Case cases[] = {
        {"committed", "42", kReturn, false, {"changed 42", "finished 42"}, 42},
        {"clamped", "420", kReturn, false, {"changed 100", "finished 100"}, 100},
        {"cancelled", "42", kEscape, false, {}, 10},
        {"refused lock", "42", kReturn, true, {}, 10},
    };
    // Gets the id of a thread other than this one. It has already ended, so it will not take the
    // lock itself.
    std::atomic<thread_id> other{0};
    std::thread([&] { other = PThread::FindCurrent(); }).join();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fLog.Clear();
        auto* selector = Add<int>(0, 0, 100, 10);
        auto edit = OpenEdit(kNumber);
        ASSERT_NE(edit, nullptr);
        EXPECT_STREQ(fWindow->GetCurrentlyEditedText().String(), "10");
        if (c.typed != nullptr)
            edit->GrabText(c.typed);
        // Locking is now reserved for the other id, so the commit on this thread cannot get the
        // view lock. It must then drop the text, report nothing and still close the edit.
        if (c.refuseLock)
            fWindow->ViewHierarchyLocker()->AllowLockingForOneThread(other);
        edit->GrabKey(c.key, 0, 0);
        // Has to be undone before the removal below, which needs the view lock on this thread.
        if (c.refuseLock)
            fWindow->ViewHierarchyLocker()->AllowLockingForOneThread(0);
        EXPECT_EQ(fLog.Lines(), c.expected);
        EXPECT_EQ(selector->fValue, c.value);
        EXPECT_EQ(fWindow->TextEditingState(), 0);
        UnderViewLock(fWindow, [&] { fRoot->RemoveAllChildElements(false, true); });
    }
}

TEST_F(ValueSelectorInput, TypedPercentAndDoubleClickOption)
{
    auto* level = Add<float>(0, 0, 1, 0.25f);
    level->fStep = 0.01f;
    level->fFormat = "%.0p";
    level->SetValue(0.25f);
    auto edit = OpenEdit(kNumber);
    ASSERT_NE(edit, nullptr);
    // The edit starts with the displayed number, not the stored 0.25, and typed text is read on
    // the same scale: "50" becomes 0.5.
    EXPECT_STREQ(fWindow->GetCurrentlyEditedText().String(), "25");
    edit->GrabText("50");
    edit->GrabKey(kReturn, 0, 0);
    EXPECT_FLOAT_EQ(level->fValue, 0.5f);
    UnderViewLock(fWindow, [&] { fRoot->RemoveAllChildElements(false, true); });

    // An int selector with a percent format: "50" means 0.5, which is cut to 0 and not rounded up
    // to 1.
    auto* count = Add<int>(kVSEditOnDoubleClick, 0, 1, 1);
    count->fFormat = "%.0p";
    // With this option a single click must open nothing, and the same click counted as a double
    // one must.
    EXPECT_EQ(OpenEdit(kNumber, 1), nullptr);
    edit = OpenEdit(kNumber, 2);
    ASSERT_NE(edit, nullptr);
    edit->GrabText("50");
    edit->GrabKey(kReturn, 0, 0);
    EXPECT_EQ(count->fValue, 0);
}

TEST_F(ValueSelectorInput, DestroyingTheSelectorDuringAnEditIsClean)
{
    Add<int>(0, 0, 100, 10);
    // The shared pointer keeps the editor object alive after its selector is deleted, which is
    // what allows the late keys below.
    auto edit = OpenEdit(kNumber);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(fWindow->LockViewHierarchy());
    fRoot->RemoveAllChildElements(false, true);
    fWindow->UnlockViewHierarchy();
    // The edit went with it; a late key to the old editor reaches nobody.
    EXPECT_EQ(fWindow->TextEditingState(), 0);
    edit->GrabText("7");
    edit->GrabKey(kReturn, 0, 0);
    // Runs whatever the late key may have queued, so that a delayed report would reach the log
    // before it is checked.
    fWindow->RunMainThreadPass();
    EXPECT_TRUE(fLog.Lines().empty());
}

} // namespace
