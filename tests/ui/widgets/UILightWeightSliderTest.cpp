/*
 * Checks a slider that is given its rectangle on each call, in three settings. Scale and text
 * tests set its public fields and call the conversions directly; the drawing test renders it into
 * a guarded canvas and compares single pixels with colours blended by hand. The input tests put it
 * into a host element in a shown window, script presses, moves, releases and wheel turns, wait
 * with Settle, and only then compare the logged calls, the slider's value and the bound variable.
 * Those tests reuse one slider for all their rows, so each row has to set every field that another
 * row may have changed.
 */
#include "ui/widgets/UILightWeightSlider.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/BlendByHand.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::EventLog;
using test_support::UnderViewLock;
using LightLines = std::vector<std::string>;

// %g keeps six significant digits and drops trailing zeros, so 0.3f, which is not exactly 0.3, is
// logged as "0.3" and 25 as "25". This lets the expected calls be written as plain text.
std::string LightNumber(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

TEST(UILightWeightSliderScale, PlacesValuesOnTheLinearAndTheLevelScale)
{
    struct Case {
        const char* name;
        bool level;
        float minimum, maximum, value, position;
    };
    // Level mode from -60 dB: 0.1 is -20 dB, two thirds of the way to 0 dB;
    // 2 is +6.0206 dB. Positions at or below the floor mean gain 0.
    const Case cases[] = {
        {"linear middle", false, -4, 4, 0, 0.5f},
        {"linear end", false, 10, 20, 20, 1},
        {"level -20 dB of 0 dB", true, 0, 1, 0.1f, float(40.0 / 60.0)},
        {"level top above 0 dB", true, 0, 2, 1, float(60.0 / (60.0 + 20 * std::log10(2.0)))},
        {"level 0 at the floor", true, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UILightWeightSlider slider;
        slider.fLevelMode = c.level;
        slider.fMinimum = c.minimum;
        slider.fMaximum = c.maximum;
        // Each row is checked in both directions. For a maximum of 2 in level mode, value 1 sits
        // at 60 / 66.02, about 0.909, and that position has to convert back to 1.
        EXPECT_NEAR(slider.ConvertValueToNormalizedValue(c.value), c.position, 1e-5);
        EXPECT_NEAR(slider.ConvertNormalizedValueToValue(c.position), c.value, 1e-5);
    }
    // Half way up a 60 dB scale is -30 dB.
    UILightWeightSlider level;
    level.fLevelMode = true;
    // -30 dB is a gain of 10^(-30 / 20), about 0.0316. The range is left at its defaults here.
    EXPECT_NEAR(level.ConvertNormalizedValueToValue(0.5f), std::pow(10.0, -1.5), 1e-6);
}

// The value texts; labels and formats come from data, so formats that
// printf would misread are refused (an empty text) or cut to the slider's
// text buffer, never run past it.
TEST(UILightWeightSliderScale, ValueTexts)
{
    struct Case {
        const char* name;
        bool level, emptyOutside;
        const char* label;
        const char* format;
        float value;
        const char* text;
    };
    // With an empty format the label itself serves as the format, as in "Ratio %.2f"; in level
    // mode the format is the unit put after the number. A gain of 0.0001 is -80 dB but is shown as
    // the floor, -60.0 dB. The value 3 counts as empty because it lies outside the default range,
    // while 42 without that flag is printed normally.
    const Case cases[] = {
        {"level at 0", true, false, "Gain", "dB", 0, "-\xE2\x88\x9E dB"},
        {"level at 1", true, false, "Gain", "dB", 1, "+0.0 dB"},
        {"level at the floor", true, false, "Gain", "dB", 0.0001f, "-60.0 dB"},
        {"linear by format", false, false, "Mix", "%.0f %%", 42, "42 %"},
        {"empty outside the range", false, true, "Mix", "%.0f", 3, "(empty)"},
        {"label as format", false, false, "Ratio %.2f", "", 2.5f, "Ratio 2.50"},
        {"label without conversion", false, false, "Plain", "", 2.5f, "Plain"},
        {"label note name", false, false, "Key %s", "", 60, "Key C4"},
        {"label writing to memory", false, false, "%n", "", 1, ""},
        {"label with two conversions", false, false, "%s%s%s%s", "", 1, ""},
        {"label with a huge precision", false, false, "%.100000f", "", 1, ""},
        {"label with a '*' width", false, false, "%*d", "", 1, ""},
        {"format with a pointer", false, false, "x", "%p", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UILightWeightSlider slider;
        slider.fLevelMode = c.level;
        slider.fEmptyOutsideRange = c.emptyOutside;
        slider.fLabel = c.label;
        slider.fFormat = c.format;
        slider.fValue = c.value;
        EXPECT_STREQ(slider.ValueText().String(), c.text);
    }
    // A huge width is cut at the text buffer.
    UILightWeightSlider wide;
    wide.fLabel = "%99999d";
    wide.fValue = 1;
    // Strictly less, because the buffer also has to hold the terminating zero.
    EXPECT_LT(wide.ValueText().Length(), int(UISliderControl::kTextBufferSize));
}

// The slider drawn at (10, 8), 200 x 16: the bar's end, the colours of an
// empty slider and nothing outside the rectangle.
TEST(UILightWeightSliderScale, DrawsTheBarToTheValue)
{
    DefaultFontEngine engine;
    constexpr std::uint32_t kPaper = 0xFF102030;
    constexpr std::uint32_t kFill = 0xFF404040;
    constexpr std::uint32_t kBar = 0xFF2080F0;
    constexpr std::uint32_t kText = 0xFF000001; // black text, told apart
    struct Case {
        const char* name;
        bool level, emptyOutside;
        float value;
        int barEnd; // first column past the bar, from the left
        bool halfAlpha;
    };
    // The range stays at its default of 0 to 1, so 0.25 of 200 pixels puts the bar's end at 50,
    // and the value 2 lies outside and makes the slider empty.
    const Case cases[] = {
        {"a quarter", false, false, 0.25f, 50, false},
        {"level at 0 shows no bar", true, false, 0, 0, false},
        {"empty: no bar, half alpha", false, true, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::GuardedCanvas canvas(240, 40, kPaper);
        PBufferWindow view = canvas.View();
        UILightWeightSlider slider;
        slider.fLevelMode = c.level;
        slider.fEmptyOutsideRange = c.emptyOutside;
        slider.fValue = c.value;
        slider.fFillColor = kFill;
        slider.fBarColor = kBar;
        slider.fTextColor = kText;
        slider.fFormat = "%.2f";
        slider.fLabel = "L";
        EXPECT_TRUE(slider.Render(PRect(10, 8, 210, 24), &view));
        const int y = 16; // the middle row, clear of the rounded corners
        const int barEnd = 10 + c.barEnd;
        // The rounded fills blend, even opaque colours.
        auto blend = test_support::BlendByHand;
        // An empty slider's fill keeps its colour but gets alpha 0x80, so 0xFF404040 becomes
        // 0x80404040 before it is blended over the paper.
        const std::uint32_t fill =
            blend(kPaper, c.halfAlpha ? (kFill & 0xFFFFFFu) | 0x80000000u : kFill);
        // Without a bar, barEnd - 1 would be column 9, which lies outside the slider and shows
        // paper.
        if (c.barEnd > 0) {
            // The bar is blended over the fill that is already there, so the expected colour takes
            // two blends, in this order.
            EXPECT_EQ(canvas.At(barEnd - 1, y), blend(fill, kBar));
        }
        // For the quarter row the samples are columns 59 and 61; column 60, right at the edge, is
        // left unchecked.
        EXPECT_EQ(canvas.At(barEnd + 1, y), fill);
        EXPECT_EQ(canvas.At(9, y), kPaper);
        // The right edge is exclusive: the slider's last column is 209, so 210 has to be paper
        // still.
        EXPECT_EQ(canvas.At(210, y), kPaper);
        EXPECT_TRUE(canvas.GuardsIntact());
    }
}

// A plain element that shows one lightweight slider over its frame, as an
// owner does.
class LightSliderHost : public UIElement
{
public:
    explicit LightSliderHost(PRect frame)
        : UIElement(frame, "light", UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS, 0, kNoLimit, 0,
                    kNoLimit, 0, 0)
    {
    }
    // The slider is handed the element's current frame on each call, here and in the input
    // methods, so drawing and hit positions agree even if the host is moved.
    void Render(PBufferWindow* buffer) override { slider.Render(Frame(), buffer); }
    void MouseDown(PPoint point, int buttons, int, int clicks) override
    {
        // The window goes along with the press so that the slider can follow the pointer from this
        // one call; the host forwards no move or release events itself.
        slider.MouseDown(Frame(), Window(), point, buttons, clicks);
    }
    void MouseWheel(PPoint point, float delta, int) override
    {
        slider.MouseWheel(Frame(), Window(), point, delta);
    }
    UILightWeightSlider slider;
};

// The host at (10, 10), 200 x 16, in a shown window: the pointer at x
// stands for the place (x - 10) / 200.
class LightSliderWindowTest : public test_support::ShownWindowTest
{
protected:
    LightSliderWindowTest() : ShownWindowTest(300, 60) {}

    void SetUp() override
    {
        // The base class sets up the window and root used below, so a fatal failure there has to
        // end this SetUp as well.
        ASSERT_NO_FATAL_FAILURE(ShownWindowTest::SetUp());
        host = new LightSliderHost(PRect(10, 10, 210, 26));
        // The window is already shown at this point, so its element tree is changed under the view
        // lock.
        UnderViewLock(window, [&] { root->AddElement(host); });
        // Logs each report as "fn", the action and the value. In the tests below, action 1 is the
        // start of a drag, 0 a change, and 2 the final report of a drag or a wheel step.
        host->slider.fChangeFunction = [this](UILightWeightSlider*, ui_action action, float value) {
            calls.Add("fn " + std::to_string(action) + " " + LightNumber(value));
        };
        // Points into the fixture, which lets the tests check that the slider writes its value
        // there as well as reporting it.
        host->slider.fBoundVariable = &bound;
    }

    UILightWeightSlider& Slider() { return host->slider; }

    LightSliderHost* host = nullptr;
    EventLog calls;
    float bound = 0;
};

// The slider's range and value before the press, and what it is.
struct LightStart {
    float minimum, maximum, value;
    int kind; // kLightLevel, kLightEmptyOutside, kLightOtherFunction
};
// Separate bits tested with &, so one row may combine several of them.
constexpr int kLightLevel = 1;
constexpr int kLightEmptyOutside = 2;
constexpr int kLightOtherFunction = 4;

// The press: where, with which buttons, modifier keys and click count,
// then the pointer's x at each poll.
struct LightGesture {
    float press;
    // In the rows below, button 1 is left and 2 is right; among the keys, 1 is shift and 2 is
    // control.
    unsigned int buttons;
    int keys;
    int clicks;
    std::vector<float> moves;
};

struct LightPress {
    const char* name;
    LightStart start;
    LightGesture gesture;
    // The complete log expected for the gesture, in order; an empty list means that nothing may be
    // reported.
    LightLines calls;
    float after;
};

TEST_F(LightSliderWindowTest, PressesSetAndFollowThePointer)
{
    // In the first row, x = 60.5 is 25.25 on a scale of 0 to 100 and snaps to 25, 110.7 is 50.35
    // and gives 50, and 400 lies past the end and is held at 100. The release repeats the last
    // value with action 2. On -4 to 4, x = 70 is -1.6 and snaps to -2. The rows that set the
    // middle, start or end press far from that place, so the result can't come from the pointer's
    // position.
    const LightPress cases[] = {
        {"0..100 gives whole numbers",
         {0, 100, 0, 0},
         {60.5f, 1, 0, 1, {110.7f, 400}},
         {"fn 1 25", "fn 0 50", "fn 0 100", "fn 2 100"},
         100},
        {"-4..4 too", {-4, 4, 0, 0}, {70, 1, 0, 1, {}}, {"fn 1 -2"}, -2},
        {"0..1 does not snap",
         {0, 1, 0, 0},
         {70, 1, 0, 1, {130}},
         {"fn 1 0.3", "fn 0 0.6", "fn 2 0.6"},
         0.6f},
        {"a press that does not move reports no release",
         {0, 1, 0, 0},
         {110, 1, 0, 1, {}},
         {"fn 1 0.5"},
         0.5f},
        {"right sets the middle", {0, 10, 2, 0}, {30, 2, 0, 1, {}}, {"fn 0 5"}, 5},
        {"control-right sets the end", {0, 10, 2, 0}, {30, 2, 2, 1, {}}, {"fn 0 10"}, 10},
        {"control-left sets the start", {0, 10, 2, 0}, {190, 1, 2, 1, {}}, {"fn 0 0"}, 0},
        {"level control-left sets 0", {0, 1, 0.5f, kLightLevel}, {190, 1, 2, 1, {}}, {"fn 0 0"}, 0},
        {"other button taken over",
         {0, 10, 2, kLightOtherFunction},
         {30, 2, 0, 1, {}},
         {"other 1 0"},
         2},
        {"double click in level mode sets 0 dB",
         {0, 2, 0.2f, kLightLevel},
         {30, 1, 0, 2, {}},
         {"fn 0 1"},
         1},
        {"empty ignores presses", {0, 1, 4, kLightEmptyOutside}, {70, 1, 0, 1, {130}}, {}, 4},
    };
    for (const LightPress& c : cases) {
        SCOPED_TRACE(c.name);
        calls.Clear();
        UILightWeightSlider& slider = Slider();
        slider.fMinimum = c.start.minimum;
        slider.fMaximum = c.start.maximum;
        slider.fLevelMode = (c.start.kind & kLightLevel) != 0;
        slider.fEmptyOutsideRange = (c.start.kind & kLightEmptyOutside) != 0;
        // The bound variable starts at the same value, so rows in which nothing changes, such as
        // the empty slider, still pass the check on it below.
        slider.fValue = bound = c.start.value;
        // Cleared for every row; otherwise the function installed by an earlier row would still
        // take over the right button.
        slider.fOtherButtonFunction = nullptr;
        if ((c.start.kind & kLightOtherFunction) != 0) {
            slider.fOtherButtonFunction = [this](UILightWeightSlider*, int a, int b) {
                calls.Add("other " + std::to_string(a) + " " + std::to_string(b));
            };
        }
        const LightGesture& g = c.gesture;
        const float y = 18;
        if (g.clicks == 2) {
            // The first click of the two is a press of its own.
            window->Press(PPoint(g.press, y)).ReleaseButtons(PPoint(g.press, y));
            // The first click must be finished before the log is cleared, or its calls would be
            // mixed with those of the double click. It may also move the value away from the row's
            // start, which doesn't matter because the double click sets 1 regardless.
            Settle();
            calls.Clear();
        }
        window->SetCurrentModifiers(g.keys);
        // The move to the same point gives the slider a poll without movement. Rows without
        // further moves rely on it: they expect the report of the press and none for the release.
        window->Press(PPoint(g.press, y), g.buttons, 0, g.clicks).Move(PPoint(g.press, y));
        // Remembers the last place, so the button goes up where the pointer stopped, or at the
        // press itself when there are no moves.
        float x = g.press;
        for (float to : g.moves)
            window->Move(PPoint(x = to, y));
        window->ReleaseButtons(PPoint(x, y));
        Settle();
        // Put back to none so that a following row's first click of a double click runs without
        // modifier keys.
        window->SetCurrentModifiers(0);
        EXPECT_EQ(calls.Lines(), c.calls);
        EXPECT_FLOAT_EQ(slider.fValue, c.after);
        EXPECT_FLOAT_EQ(bound, c.after) << "the bound variable follows";
    }
}

// A fine drag differs from a plain press in its reports: the press itself logs nothing, not even
// action 1, because the value stays at the bar's end until the pointer moves.
TEST_F(LightSliderWindowTest, ShiftDragsFinelyFromTheBarEnd)
{
    UILightWeightSlider& slider = Slider();
    slider.fValue = bound = 0.5f; // bar end at x = 110
    window->SetCurrentModifiers(1);
    // Shift goes up after the first fine step, before the next poll.
    slider.fChangeFunction = [this](UILightWeightSlider*, ui_action action, float value) {
        // Replaces the fixture's callback but logs in the same form. Clearing the modifiers inside
        // the first report fixes the moment at which shift goes up, without depending on timing.
        calls.Add("fn " + std::to_string(action) + " " + LightNumber(value));
        window->SetCurrentModifiers(0);
    };
    // The press lies left of the bar's end: it still moves from there.
    window->Press(PPoint(60, 18)).Move(PPoint(60, 18)).Move(PPoint(160, 18)).Move(PPoint(150, 18));
    window->ReleaseButtons(PPoint(150, 18));
    Settle();
    // 110 + (160 - 110) / 50 = 111: 0.505; then 150 itself: 0.7.
    EXPECT_EQ(calls.Lines(), (LightLines{"fn 0 0.505", "fn 0 0.7", "fn 2 0.7"}));
}

TEST_F(LightSliderWindowTest, WheelSteps)
{
    struct Case {
        const char* name;
        float minimum, maximum, value;
        bool level, emptyOutside;
        float delta;
        float after;
        LightLines calls;
    };
    // Only the direction of the delta counts: -3 moves 5 down one step to 4. On 0 to 100, 10.5 + 1
    // = 11.5 is rounded down to 11. A value already at the end is reported again although it
    // doesn't change. With the limits reversed, 0 - 1 = -1 is still held at the lower of the two,
    // 0.
    const Case cases[] = {
        {"0..1 by a hundredth", 0, 1, 0.5f, false, false, 1, 0.51f, {"fn 2 0.51"}},
        {"0..10 by one, down", 0, 10, 5, false, false, -3, 4, {"fn 2 4"}},
        {"level mode by 0.05 of gain", 0, 2, 1, true, false, 1, 1.05f, {"fn 2 1.05"}},
        {"wide ranges round down", 0, 100, 10.5f, false, false, 1, 11, {"fn 2 11"}},
        {"held at the end", 0, 10, 10, false, false, 1, 10, {"fn 2 10"}},
        {"a reversed range clamps too", 10, 0, 0, false, false, -1, 0, {"fn 2 0"}},
        {"empty ignores the wheel", 0, 1, 3, false, true, 1, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.Clear();
        UILightWeightSlider& slider = Slider();
        slider.fMinimum = c.minimum;
        slider.fMaximum = c.maximum;
        slider.fValue = bound = c.value;
        slider.fLevelMode = c.level;
        slider.fEmptyOutsideRange = c.emptyOutside;
        // The point lies inside the host, which spans x 10 to 210 and y 10 to 26, so the wheel
        // event reaches the slider.
        window->Wheel(PPoint(100, 18), c.delta);
        Settle();
        EXPECT_FLOAT_EQ(slider.fValue, c.after);
        // Also checked for the empty slider, where both values have to keep the 3 they started
        // with.
        EXPECT_FLOAT_EQ(bound, c.after);
        EXPECT_EQ(calls.Lines(), c.calls);
    }
}

} // namespace
